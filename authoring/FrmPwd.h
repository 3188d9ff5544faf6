#pragma once

#include "common/requestguard.h"

#include <QWidget>
#include <memory>

namespace Ui {
class FrmPwd;
}

// The supervisor login: user name and password checked by the server, then
// the exam composer. Stays hidden behind the composer while that is open.
class FrmPwd : public QWidget
{
    Q_OBJECT
public:
    explicit FrmPwd(QWidget *parent = nullptr);
    ~FrmPwd() override;

    // True from the press of the button until the composer is open (or the
    // check failed); a second check cannot start meanwhile.
    bool loginPending() const { return m_requests.any(); }

private slots:
    void on_Luser_returnPressed();
    void on_Lpwd_returnPressed();
    void on_pushButton_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::unique_ptr<Ui::FrmPwd> m_ui;
    // A close asked for while the login is pending is done once it is over.
    PendingRequests m_requests;
};
