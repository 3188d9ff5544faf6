#pragma once

#include "common/requestguard.h"

#include <QScopedPointer>
#include <QString>
#include <QWidget>

namespace Ui {
class FrmView;
}

// Shows one stored report as its answered page and sends it again as an edit.
class FrmView : public QWidget
{
    Q_OBJECT
public:
    explicit FrmView(QWidget *parent = nullptr);
    ~FrmView() override;

    void loadReport(const QString &record);

    // The report shown, whole and by field.
    QString reportRecord;
    QString stamp;
    QString studentName;
    QString email;
    int memberNumber = 0;
    QString institute;
    QString group;
    QString examId;
    int cohortNumber = 0;
    int classNumber = 0;
    QString title;
    QString answers;
    QString pageHtml;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pushButton_clicked();

private:
    QScopedPointer<Ui::FrmView> m_ui;
    PendingRequests m_requests;
    bool m_taken = false; // a send from here got "ok" or "deja"
};
