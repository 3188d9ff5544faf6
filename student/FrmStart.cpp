/*
 * Runs the student's start dialog: it fills the fields from the shared client state, confirms who
 * the student is with the server, then fetches the exam list or the results. Both fetch buttons
 * store the typed member number, take a request guard and go through `fetch`, which identifies the
 * student and sends the command with the window hidden. The exam list goes to `parseExamList`, the
 * results reply to a new `FrmNataij`. Waiting for a reply can outlive the window, so pointers are
 * tested again afterwards.
 */
#include "student/FrmStart.h"

#include "common/clientwindows.h"
#include "common/dialogs.h"
#include "common/requestguard.h"
#include "common/windowbehaviour.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/numbers.h"
#include "grading/FrmNataij.h"
#include "net/command.h"
#include "net/frmConnect.h"
#include "reports/frmOptions.h"
#include "student/examretrieval.h"
#include "ui_FrmStart.h"

#include <QKeyEvent>
#include <QPointer>

FrmStart::FrmStart(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::FrmStart)
{
    m_ui->setupUi(this);
    removeContextHelpButton(this);
    applyRightToLeftWindowStyle(this);
    applyBackground(this, QStringLiteral(":/Resources/bb.png"));

    const ClientState &state = clientState();
    m_ui->Iduser->setText(QString::number(state.memberNumber));
    m_ui->Tmail->setText(state.studentEmail);
    m_ui->Tuser->setText(state.studentName);
    m_ui->LBrimol->setText(state.instituteName);

    // With group "no" the number field is hidden but keeps the number set above, and
    // `checkMemberNumber` still reads it from there. In a group the field is emptied, so each
    // student has to type a number.
    if (state.groupName == QLatin1String("no")) {
        m_ui->Luser->setText(QStringLiteral("الإسم :"));
        m_ui->LIduser->hide();
        m_ui->Iduser->hide();
    } else {
        m_ui->Luser->setText(QStringLiteral("إسم المجموعة :"));
        m_ui->LIduser->show();
        m_ui->Iduser->show();
        m_ui->Iduser->setReadOnly(false);
        m_ui->Iduser->clear();
        m_ui->Iduser->setFocus();
    }

    if (state.userType < 0) {
        m_ui->B_login->hide();
        m_ui->B_natija->hide();
    }
}

FrmStart::~FrmStart() = default;

bool FrmStart::checkMemberNumber()
{
    // Zero counts as "nothing entered", so a stored member number of 0 in the hidden field is
    // refused too.
    const int number = Numbers::readInt(m_ui->Iduser->text());
    if (number != 0) {
        clientState().memberNumber = number;
        return false;
    }
    showMessage(Vorlesk::titleMessage(), QStringLiteral("لم تقم بإدخال رقم العضوية    "));
    m_ui->Iduser->setFocus();
    return true;
}

bool FrmStart::identifyStudent()
{
    ClientState &state = clientState();
    CommandOptions options;
    options.showWaitDialog = false; // the caller's wait dialog stays open
    const CommandReply reply =
        runCommand(QStringLiteral("infousr"), {{QStringLiteral("namegroup"), m_ui->Tuser->text()}}, options);
    if (!reply.usable)
        return false;

    // Tested before the split, otherwise "no user" would be taken as the student's name.
    if (reply.payload == QLatin1String("no user")) {
        showMessage(Vorlesk::titleMessage(),
                    QStringLiteral("رقم العضوية الذي أدخلت لا ينتمي للمجموعة التالية       :\n")
                        + m_ui->Tuser->text() + QStringLiteral("      "));
        return false;
    }

    const QStringList parts = reply.payload.split(QStringLiteral("<:>"));
    state.studentName = parts.value(0);
    state.studentEmail = parts.value(1);

    // In a group a mistyped number can belong to another member, so the student confirms the name
    // found; a single student is accepted at once.
    if (state.groupName == QLatin1String("no"))
        return true;
    return askYesNo(Vorlesk::titleMessage(),
                    QStringLiteral("هل أنت الطالب :    \n") + state.studentName
                        + QStringLiteral("\nإن كنت أنت الطالب إضغط نعم     "));
}

void FrmStart::on_B_options_clicked()
{
    // The pending test comes first: a click during a running request then neither changes the
    // member number nor shows the message.
    if (m_requests.any() || checkMemberNumber())
        return;
    ClientWindows &windows = clientWindows();
    auto *reports = new frmOptions;
    windows.reportsWindow = reports;
    reports->show();
    hide();
}

void FrmStart::keyPressEvent(QKeyEvent *event)
{
    // `QDialog` would treat Escape as reject and hide the window.
    if (isEscape(event))
        return;
    QDialog::keyPressEvent(event);
}

std::optional<CommandReply> FrmStart::fetch(const QString &command, bool testWholeReply,
                                            QPointer<frmConnect> &wait)
{
    QPointer<FrmStart> self(this);
    wait = openWaitDialog();
    // `identifyStudent` runs first because the window may be destroyed while it waits; `self` is
    // then null and `hide()` must not be reached.
    if (!identifyStudent() || !self) {
        closeWaitDialog(wait);
        return std::nullopt;
    }
    hide();

    CommandOptions options;
    options.showWaitDialog = false;
    options.testWholeReply = testWholeReply;
    CommandReply reply = runCommand(command, {}, options);
    if (!reply.usable) {
        // Shown before the wait dialog closes, so that a window stays visible.
        if (self)
            show();
        closeWaitDialog(wait);
        return std::nullopt;
    }
    return reply;
}

void FrmStart::on_B_login_clicked()
{
    if (m_requests.any() || checkMemberNumber())
        return;
    RequestGuard guard(this, m_requests);
    QPointer<frmConnect> wait;
    const std::optional<CommandReply> reply = fetch(QStringLiteral("login4"), false, wait);
    if (!reply)
        return;
    // This may close the start window and schedule its deletion, so the next line uses just the
    // local `wait`.
    parseExamList(reply->payload);
    closeWaitDialog(wait);
}

void FrmStart::on_B_natija_clicked()
{
    if (m_requests.any() || checkMemberNumber())
        return;
    RequestGuard guard(this, m_requests);
    QPointer<FrmStart> self(this);
    ClientWindows &windows = clientWindows();
    QPointer<frmConnect> wait;
    const std::optional<CommandReply> reply = fetch(QStringLiteral("getvorlesk"), true, wait);
    if (!reply)
        return;

    // The results window is shown before the wait dialog closes: with the
    // start window hidden, closing the last visible window would end the application.
    QPointer<FrmNataij> results = new FrmNataij;
    windows.resultsWindow = results;
    results->show();
    closeWaitDialog(wait);
    // `fetch` also returns a usable reply when this window was destroyed meanwhile, hence the
    // test.
    if (self)
        hide();
    if (results)
        results->loadResults(reply->payload);
}
