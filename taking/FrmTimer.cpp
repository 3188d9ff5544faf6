#include "taking/FrmTimer.h"

#include "app/clientstate.h"
#include "common/dialogs.h"
#include "common/windowbehaviour.h"
#include "platform/bootclock.h"
#include "student/examlist.h"
#include "taking/FrmStart2.h"
#include "taking/FrmWeb.h"
#include "taking/keptanswers.h"

#include <QCloseEvent>
#include <QLocale>
#include <QTime>
#include <QTimer>

#include <climits>

FrmTimer::FrmTimer(QWidget *parent)
    : QWidget(parent)
    , timer(new QTimer(this))
{
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &FrmTimer::slotTime);
}

FrmTimer::~FrmTimer() = default;

FrmTimer::BusyScope::BusyScope(FrmTimer *timer)
    : m_timer(timer)
{
    if (m_timer)
        ++m_timer->m_busy;
}

FrmTimer::BusyScope::~BusyScope()
{
    if (m_timer)
        --m_timer->m_busy;
}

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
    BusyScope busy(this);
    QPointer<FrmTimer> self(this);
    ClientState &state = clientState();

    if (examRunning) {
        const qint64 left = secondsLeft();
        if (left > 0) {
            if (state.examWindow)
                state.examWindow->showTimeLeft(clockText(left), runningMinutes);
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
        if (state.examInfoWindow)
            state.examInfoWindow->showCountdown(
                QLocale::c().toString(serverClock(), Vorlesk::dateTimeFormat()), countdown);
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
    ClientState &state = clientState();

    const int id = examIds.value(0).toInt();
    const QString startText = examStarts.value(0);
    const int minutes = examMinutes.value(0).toInt();
    const QStringList titleParts = examTitles.value(0).split(QStringLiteral("<:>"));
    const QString title = titleParts.value(0);
    const int cohort = titleParts.value(1).toInt();
    const int classNumber = titleParts.value(2).toInt();

    // An exam reached with less than a minute left (it waited behind another
    // one, or the program started again too late) cannot be answered: opened,
    // it would be handed in blank at once, and the server would then refuse
    // every later send of it.
    const QDateTime start = ExamList::readDateTime(startText);
    const qint64 left = serverClock().secsTo(start.addSecs(qint64(minutes) * 60));
    if (left < minimumSecondsToOpen()) {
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

    if (state.examWindow)
        state.examWindow->close();
    // Showing the new window runs the posted deletions (the old window goes here).
    QPointer<FrmWeb> web = new FrmWeb;
    state.examWindow = web;
    web->show();
    if (!self || !web)
        return;
    if (state.examInfoWindow)
        state.examInfoWindow->hide();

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
    if (state.examInfoWindow)
        state.examInfoWindow->removeFirstRow();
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
    if (state.examInfoWindow)
        state.examInfoWindow->removeFirstRow();
    // Answers kept from an earlier run of this exam become a report.
    const QList<ReportList::Entry> kept = KeptAnswers::settleDraftOf(state.memberNumber, id);
    showMessage(Vorlesk::titleProgram(), noTimeLeftMessage(title, cohort, classNumber));
    if (!self)
        return;
    KeptAnswers::offerToSend(kept);
    if (!self)
        return;
    if (examStarts.isEmpty() && !examRunning && KeptAnswers::heldCount() == 0)
        quitApplication();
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
    closeAndReturn(this, clientState().countdownWindow);
}
