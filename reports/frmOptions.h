#pragma once

#include <QScopedPointer>
#include <QStringList>
#include <QWidget>

namespace Ui {
class frmOptions;
}

// The reports manager: lists the report files of the configured institute and
// sends, imports, saves, shows and deletes them; the way to the supervisor login.
class frmOptions : public QWidget
{
    Q_OBJECT
public:
    explicit frmOptions(QWidget *parent = nullptr);
    ~frmOptions() override;

    void refreshReports();
    // Marks the rows the server received (an icon, and a tooltip on every row).
    void showReceipts();
    static QString receiptText(const QString &reply, bool settled);
    void importReport(const QString &path);

    // Kept in step with the rows of table1.
    QStringList reportRecords;
    QStringList reportPaths;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();
    void on_pushButton_4_clicked();
    void on_pushButton_5_clicked();
    void on_pushButton_6_clicked();
    void on_pushButton_7_clicked();

private:
    // The selected row, or -1 when none (or when the lists lag behind the table).
    int selectedRow() const;

    QScopedPointer<Ui::frmOptions> m_ui;
    bool m_requestPending = false;
};
