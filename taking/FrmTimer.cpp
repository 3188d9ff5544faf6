#include "taking/FrmTimer.h"

#include "common/clientwindows.h"
#include "common/dialogs.h"
#include "common/windowbehaviour.h"
#include "core/answers.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/examlist.h"
#include "core/receipts.h"
#include "core/reportfile.h"
#include "core/sendfields.h"
#include "net/command.h"
#include "net/frmConnect.h"
#include "platform/bootclock.h"
#include "student/examretrieval.h"
#include "taking/FrmStart2.h"
#include "taking/FrmWeb.h"
#include "taking/drafts.h"
#include "taking/keptanswers.h"

#include <QCloseEvent>
#include <QLocale>
#include <QPointer>
#include <QTime>
#include <QTimer>

#include <climits>

namespace {

// The exams this run has opened or passed over: a later list brings them
// again while they run.
QStringList &takenExams()
{
    static QStringList ids;
    return ids;
}

} // namespace

FrmTimer::FrmTimer(QWidget *parent)
    : QWidget(parent)
    , timer(new QTimer(this))
{
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &FrmTimer::slotTime);
}

FrmTimer::~FrmTimer() = default;

void FrmTimer::startCountdown() { timer->start(1000); }

qint64 FrmTimer::monotonicMs() { return Platform::bootClockMs(); }

QDateTime FrmTimer::serverClock() const
{
    const ClientState &state = clientState();
    return ExamList::readDateTime(state.serverNow).addSecs(state.secondsSinceServerNow);
}

qint64 FrmTimer::secondsLeft() const
{
    return serverClock().secsTo(runningStart.addSecs(qint64(runningMinutes) * 60));
}

qint64 FrmTimer::secondsToNext() const
{
    if (examStarts.isEmpty())
        return 0;
    return serverClock().secsTo(ExamList::readDateTime(examStarts.first()));
}

QString FrmTimer::clockText(qint64 seconds)
{
    const QTime midnight = QTime::fromString(QStringLiteral("00:00:00"), QStringLiteral("hh:mm:ss"));
    // The digits of the server's times beside it, whatever the system's language.
    return QLocale::c().toString(midnight.addSecs(int(seconds % 86400)), QStringLiteral("hh:mm:ss"));
}

// Ticks are lost whenever the event loop cannot deliver them (the GUI thread
// busy in layout or printing, a suspended computer); a clock that counts
// through suspends makes up for them so that exams neither open nor end late.
void FrmTimer::advanceClock()
{
    ClientState &state = clientState();
    qint64 seconds = qint64(state.secondsSinceServerNow) + 1;
    if (state.serverNowReceivedMs >= 0)
        seconds = qMax(seconds, (monotonicMs() - state.serverNowReceivedMs) / 1000);
    state.secondsSinceServerNow = int(qMin<qint64>(seconds, INT_MAX));
}

void FrmTimer::slotTime()
{
    advanceClock();
    // An earlier tick (or a submission) still waits in a message or a request:
    // acting again would stack messages and open the same exam twice.
    if (isBusy())
        return;
    RequestGuard busy(this, m_work);
    QPointer<FrmTimer> self(this);
    ClientWindows &windows = clientWindows();

    if (examRunning) {
        const qint64 left = secondsLeft();
        if (left > 0) {
            if (windows.examWindow)
                windows.examWindow->showTimeLeft(clockText(left), runningMinutes);
        } else {
            submitAnswers();
            if (!self)
                return;
        }
        if (examRunning)
            return;
    }

    const qint64 next = secondsToNext();
    if (examStarts.isEmpty())
        return;

    if (next > 0) {
        const QString countdown = clockText(next);
        if (windows.examInfoWindow)
            windows.examInfoWindow->showCountdown(Vorlesk::dateTimeText(serverClock()), countdown);
        if (!startChecked) {
            if (next <= 1061) {
                startChecked = true;
            } else {
                showMessage(Vorlesk::titleProgram(),
                            QStringLiteral("لديك اختبار بعد : ") + countdown + QStringLiteral("\n")
                                + QStringLiteral("الرجاء تشغيل البرنامج قبل ربع ساعة من موعد الاختبار, "
                                                 "سيتوقف البرنامج الان.    "));
                if (self)
                    timer->stop();
                quitApplication();
            }
        }
        return;
    }

    openNextExam(next);
}

void FrmTimer::openNextExam(qint64 next)
{
    QPointer<FrmTimer> self(this);
    ClientWindows &windows = clientWindows();

    const int id = examIds.value(0).toInt();
    const QString startText = examStarts.value(0);
    const int minutes = examMinutes.value(0).toInt();
    const QStringList titleParts = examTitles.value(0).split(QStringLiteral("<:>"));
    const QString title = titleParts.value(0);
    const int cohort = titleParts.value(1).toInt();
    const int classNumber = titleParts.value(2).toInt();

    takenExams() << QString::number(id);
    // An exam reached with no time left (it waited behind another one) would
    // be handed in blank at once, and the server would then refuse every
    // later send of it. With answers kept from an earlier run, under a minute
    // is not enough either: the blank hand-in would beat them to the server.
    // Otherwise even a few seconds let the student tick a choice.
    const QDateTime start = ExamList::readDateTime(startText);
    const qint64 left = serverClock().secsTo(start.addSecs(qint64(minutes) * 60));
    if (left <= 0
        || (left < minimumSecondsToOpen()
            && !KeptAnswers::newestFor(clientState().memberNumber, id, cohort, classNumber)
                    .fields.isEmpty())) {
        skipExam(id, title, cohort, classNumber);
        return;
    }

    const qint64 lateMinutes = -(next / 60);
    if (lateMinutes > 0) {
        showMessage(Vorlesk::titleProgram(),
                    QStringLiteral("مدة الامتحان ") + QString::number(minutes)
                        + QStringLiteral(" دقيقة ,بقي منها فقط  (") + QString::number(minutes - lateMinutes)
                        + QStringLiteral(")      "));
        if (!self)
            return;
    }

    if (windows.examWindow)
        windows.examWindow->close();
    // Showing the new window runs the posted deletions (the old window goes here).
    QPointer<FrmWeb> web = new FrmWeb;
    windows.examWindow = web;
    web->show();
    if (!self || !web)
        return;
    if (windows.examInfoWindow)
        windows.examInfoWindow->hide();

    runningStart = ExamList::readDateTime(startText);
    runningMinutes = minutes;
    examRunning = true;
    startChecked = true;

    int document = -1;
    for (int i = 0; i < examDocumentOwners.size(); ++i) {
        if (examDocumentOwners.at(i).toInt() == id) {
            document = i;
            break;
        }
    }
    if (document >= 0)
        web->loadExam(id, minutes, title, runningStart, examDocuments.at(document), cohort, classNumber);

    // Also without a document: the exam has started, and keeping its entry
    // would reopen it, with a message, on every tick.
    removeFirstEntry();
    if (windows.examInfoWindow)
        windows.examInfoWindow->removeFirstRow();
}

namespace {

// After a send attempt ends: the information window comes back unless an
// exam has opened meanwhile; the application ends after a delivered exam
// only when nothing runs or waits.
void finishSubmission(const QPointer<FrmTimer> &countdown, const QPointer<frmConnect> &wait, bool delivered)
{
    ClientWindows &windows = clientWindows();
    const bool examOpen = (countdown && countdown->examRunning) || windows.examWindow;
    if (!examOpen && windows.examInfoWindow)
        windows.examInfoWindow->show();
    closeWaitDialog(wait);
    if (!delivered)
        return;
    const bool waiting = (countdown && !countdown->examStarts.isEmpty())
        || (windows.examInfoWindow && windows.examInfoWindow->rowCount() > 0);
    if (!examOpen && !waiting)
        listAgainOrEnd(takenExams());
}

void closeExamWindow(FrmWeb *exam)
{
    // Hidden first: when the close comes from the window itself (the window
    // system closing it), that close is still under way and would keep the
    // window on screen while the answers are sent.
    exam->hide();
    exam->close();
    ClientWindows &windows = clientWindows();
    if (windows.examWindow == exam)
        windows.examWindow.clear();
}

} // namespace

void FrmTimer::submitAnswers()
{
    examRunning = false;
    runningMinutes = 0;

    ClientState &state = clientState();
    const QPointer<FrmTimer> self(this);
    const QPointer<FrmWeb> exam = clientWindows().examWindow;
    if (!exam) {
        // The exam window is gone: there is nothing left to collect.
        finishSubmission(self, nullptr, false);
        return;
    }

    if (!exam->isLoaded()) {
        // Opened for an exam without a document: no answers exist, and an
        // exam id of 0 is nothing the server or a report could use.
        closeExamWindow(exam);
        finishSubmission(self, nullptr, false);
        return;
    }

    // No draft may be written after the answers are read for good.
    if (DraftKeeper *keeper = exam->drafts())
        keeper->stop();
    const QString answers = Answers::quoteForSubmission(exam->collectAnswers());
    const int examId = exam->examId;
    const QString idText = QString::number(examId);
    const QString titleText = exam->title;
    const ReportFile::Saved saved =
        saveReport(examId, exam->cohortNumber, exam->classNumber, titleText, answers);
    const QStringList recordFields = ReportFile::splitRecord(saved.record);
    const int member = state.memberNumber;
    // The draft goes once the answers are in a report.
    if (saved.any())
        Drafts::remove(member, examId);

    closeExamWindow(exam);

    const CommandFields fields =
        sendFields(SendRoad::Live, {QString::number(member), state.groupName, idText, titleText, answers});
    CommandOptions options;
    options.waitText = Answers::waitText();
    options.closeWaitDialog = false;
    options.reportConnectionFailure = false;
    options.reportEmptyPayload = false;

    QPointer<frmConnect> wait;
    for (;;) {
        const CommandReply reply = runCommand(QStringLiteral("send"), fields, options);
        if (options.showWaitDialog) {
            // One wait dialog for every attempt.
            wait = reply.waitDialog;
            options.showWaitDialog = false;
        }

        const bool delivered = reply.connected() && Receipts::isTaken(reply.payload);
        if (delivered) {
            Receipts::record(recordFields, reply.payload);
            Drafts::remove(member, examId);
            // The outcome is told once the wait dialog is gone, not behind it.
            closeWaitDialog(wait);
            showMessage(Vorlesk::titleMessage(),
                        reply.payload == QLatin1String("ok") ? Answers::sentSuccessfully()
                                                             : Answers::alreadyReceived());
            finishSubmission(self, wait, true);
            return;
        }

        const QString question =
            reply.connected() ? Answers::retryAfterBadReply() : Answers::retryAfterNoStatus(reply.failure);
        if (askYesNo(Vorlesk::titleMessage(), question))
            continue;
        if (saved.any()) {
            // Where the answers wait, and that they will be offered again.
            showMessage(Vorlesk::titleMessage(), Answers::keptNotSent(saved.where()));
            KeptAnswers::sendWhenBack(saved.record);
            finishSubmission(self, wait, false);
            return;
        }
        // Written nowhere on this computer: another place first, before any
        // word of losing them.
        const QString elsewhere = KeptAnswers::saveElsewhere(saved);
        if (!elsewhere.isEmpty()) {
            Drafts::remove(member, examId);
            showMessage(Vorlesk::titleMessage(), Answers::savedElsewhere(elsewhere));
            KeptAnswers::sendWhenBack(saved.record);
            finishSubmission(self, wait, false);
            return;
        }
        if (askYesNo(Vorlesk::titleMessage(), Answers::notSavedWarning()))
            continue;
        KeptAnswers::hold(saved);
        finishSubmission(self, wait, false);
        return;
    }
}

QString FrmTimer::noTimeLeftMessage(const QString &title, int cohort, int classNumber)
{
    return QStringLiteral("عفوا، انتهى وقت امتحان : ") + title + QStringLiteral(" [ الفوج:")
        + QString::number(cohort) + QStringLiteral("  الفصل:") + QString::number(classNumber)
        + QStringLiteral(" ]\nقبل أن يفتح لك، فلم يفتح ولم يرسل عنه شيء.    ");
}

void FrmTimer::skipExam(int id, const QString &title, int cohort, int classNumber)
{
    QPointer<FrmTimer> self(this);
    ClientState &state = clientState();
    startChecked = true; // the schedule has reached an exam
    removeFirstEntry();
    if (clientWindows().examInfoWindow)
        clientWindows().examInfoWindow->removeFirstRow();
    // Answers kept from an earlier run of this exam become a report.
    const QList<ReportList::Entry> kept = KeptAnswers::settleDraftOf(state.memberNumber, id);
    showMessage(Vorlesk::titleProgram(), noTimeLeftMessage(title, cohort, classNumber));
    if (!self)
        return;
    KeptAnswers::offerToSend(kept);
    if (!self)
        return;
    if (examStarts.isEmpty() && !examRunning && KeptAnswers::heldCount() == 0)
        listAgainOrEnd(takenExams());
}

void FrmTimer::removeFirstEntry()
{
    for (QStringList *list : {&examIds, &examStarts, &examMinutes, &examTitles, &examFifthFields}) {
        if (!list->isEmpty())
            list->removeFirst();
    }
}

void FrmTimer::closeEvent(QCloseEvent *event)
{
    event->accept();
    // No tick may run on a countdown that waits for its deferred deletion.
    timer->stop();
    closeAndReturn(this, clientWindows().countdownWindow);
}
