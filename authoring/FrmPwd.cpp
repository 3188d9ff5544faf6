#include "authoring/FrmPwd.h"

#include "authoring/FrmEntre.h"
#include "authoring/supervisor.h"
#include "common/clientwindows.h"
#include "common/requestguard.h"
#include "common/windowbehaviour.h"
#include "core/clientstate.h"
#include "reports/frmOptions.h"
#include "ui_FrmPwd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>

FrmPwd::FrmPwd(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::FrmPwd)
{
    m_ui->setupUi(this);
    m_ui->frame->setStyleSheet(yellowPanelStyle(YellowSelector::FrameId));
    setLayoutDirection(QApplication::layoutDirection());
    setCustomisedTitleBar(this, Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    applyRightToLeftWindowStyle(this);
    applyBackground(this, QStringLiteral(":/Resources/bb.png"));
}

FrmPwd::~FrmPwd() = default;

void FrmPwd::on_Luser_returnPressed() { m_ui->Lpwd->setFocus(Qt::OtherFocusReason); }

void FrmPwd::on_Lpwd_returnPressed() { on_pushButton_clicked(); }

void FrmPwd::on_pushButton_clicked()
{
    if (m_requests.any())
        return;

    ClientState &state = clientState();
    const QString user = m_ui->Luser->text();
    const QString password = m_ui->Lpwd->text();
    bool accepted = false;
    bool leave = false;
    QPointer<FrmEntre> composer;
    {
        RequestGuard guard(this, m_requests);
        accepted = checkSupervisor(user, password);
        if (accepted) {
            state.supervisorUser = user;
            state.supervisorPassword = password;
            state.supervisorSession = true;
            if (!m_requests.closeDeferred()) {
                // The construction may wait for the teacher list; this window stays
                // open meanwhile but cannot start a second login or be disposed of.
                composer = new FrmEntre;
                clientWindows().composerWindow = composer;
            }
        }
        // A close asked for meanwhile is decided here, not by the guard.
        leave = m_requests.takeDeferredClose();
    }

    if (!accepted) {
        state.supervisorUser.clear();
        state.supervisorPassword.clear();
        state.supervisorSession = false;
        close();
        return;
    }
    if (leave) {
        // The supervisor left the login window while the composer was being
        // built: leave without it. Closing the composer closes this window.
        if (composer)
            composer->close(); // closes the login window in turn
        close();
        return;
    }
    composer->show();
    hide();
}

void FrmPwd::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (m_requests.deferClose())
        return;
    ClientWindows &windows = clientWindows();
    closeAndReturn(this, windows.supervisorLoginWindow, windows.reportsWindow.data());
}

void FrmPwd::keyPressEvent(QKeyEvent *event)
{
    if (isEscape(event))
        return;
    QWidget::keyPressEvent(event);
}
