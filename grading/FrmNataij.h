#pragma once

#include <QDialog>
#include <QModelIndex>
#include <QStringList>
#include <memory>

class QPrinter;

namespace Ui {
class FrmNataij;
}

// The student's results: the exams the administration received from him and,
// for a chosen one, his answers with their grading.
class FrmNataij : public QDialog
{
    Q_OBJECT
public:
    explicit FrmNataij(QWidget *parent = nullptr);
    ~FrmNataij() override;

    // The "getvorlesk" payload; without a received exam the window closes itself.
    void loadResults(const QString &payload);

    QStringList resultsHeader() const { return m_resultsHeader; }
    QString gradeText() const { return m_gradeText; }
    QString pageHtml() const { return m_pageHtml; }

public slots:
    void printPreview(QPrinter *printer);

private slots:
    void on_table1_clicked(const QModelIndex &index);
    void on_B_print_clicked();
    void on_B_pdf_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::FrmNataij> m_ui;
    QStringList m_resultsHeader; // name, e-mail
    QString m_gradeText;
    QString m_pageHtml;
};
