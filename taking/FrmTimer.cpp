#include "taking/FrmTimer.h"

#include "app/clientstate.h"
#include "common/dialogs.h"
#include "common/windowbehaviour.h"
#include "student/examlist.h"
#include "taking/FrmStart2.h"
#include "taking/FrmWeb.h"

#include <QCloseEvent>
#include <QElapsedTimer>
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

FrmTimer::BusyScope::BusyScope(FrmTimer *timer) : m_timer(timer)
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

qint64 FrmTimer::monotonicMs()
{
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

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
// busy in layout or printing, a suspended computer); the monotonic clock makes
// up for them so that exams neither open nor end late.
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
            state.examInfoWindow->showCountdown(QLocale::c().toString(serverClock(), Vorlesk::dateTimeFormat()),
                                                countdown);
        if (!startChecked) {
            if (next <= 1061) {
                startChecked = true;
            } else {
                showMessage(Vorlesk::titleProgram(),
                            QStringLiteral("لديك اختبار بعد : ") + countdown + QStringLiteral("\n")
                                + QStringLiteral("الرجاء تشغيل البرنامج قبل ربع ساعة من موعد الاختبار, سيتوقف البرنامج الان.    "));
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

    const qint64 lateMinutes = -(next / 60);
    if (lateMinutes > 0) {
        showMessage(Vorlesk::titleProgram(),
                    QStringLiteral("مدة الامتحان ") + QString::number(minutes)
                        + QStringLiteral(" دقيقة ,بقي منها فقط  (")
                        + QString::number(minutes - lateMinutes) + QStringLiteral(")      "));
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
        web->loadExam(id, minutes, title, runningStart, examDocuments.at(document), cohort,
                      classNumber);

    // Also without a document: the exam has started, and keeping its entry
    // would reopen it, with a message, on every tick.
    removeFirstEntry();
    if (state.examInfoWindow)
        state.examInfoWindow->removeFirstRow();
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
