#include "authoring/FrmPwd.h"

#include "authoring/FrmEntre.h"
#include "authoring/supervisor.h"
#include "common/clientwindows.h"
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
    if (m_loginPending)
        return;
    m_loginPending = true;

    ClientState &state = clientState();
    const QString user = m_ui->Luser->text();
    const QString password = m_ui->Lpwd->text();
    const bool accepted = checkSupervisor(user, password);

    if (!accepted) {
        state.supervisorUser.clear();
        state.supervisorPassword.clear();
        state.supervisorSession = false;
        m_loginPending = false;
        m_closeRequested = false;
        close();
        return;
    }

    state.supervisorUser = user;
    state.supervisorPassword = password;
    state.supervisorSession = true;

    QPointer<FrmEntre> composer;
    if (!m_closeRequested) {
        // The construction may wait for the teacher list; this window stays
        // open meanwhile but cannot start a second login or be disposed of.
        composer = new FrmEntre;
        clientWindows().composerWindow = composer;
    }
    m_loginPending = false;

    if (m_closeRequested) {
        // The supervisor left the login window while the composer was being
        // built: leave without it. Closing the composer closes this window.
        m_closeRequested = false;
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
    if (m_loginPending) {
        m_closeRequested = true;
        return;
    }
    ClientWindows &windows = clientWindows();
    closeAndReturn(this, windows.supervisorLoginWindow, windows.reportsWindow.data());
}

void FrmPwd::keyPressEvent(QKeyEvent *event)
{
    if (isEscape(event))
        return;
    QWidget::keyPressEvent(event);
}
