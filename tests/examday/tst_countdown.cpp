#include "support/testmain.h"

#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/examlist.h"
#include "support/dialogscript.h"
#include "support/testhttpserver.h"
#include "taking/FrmStart2.h"
#include "taking/FrmTimer.h"
#include "taking/FrmWeb.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {
const QString base = QStringLiteral("2015-12-28 09:00:00");

// The server time `seconds` after base.
QString at(int seconds)
{
    return ExamList::readDateTime(base).addSecs(seconds).toString(Vorlesk::dateTimeFormat());
}

struct Exam
{
    QString id;
    int start; // seconds after base
    int minutes;
    bool withDocument = true;
};

QString lateText(int minutes, int remaining)
{
    return QStringLiteral("مدة الامتحان ") + QString::number(minutes)
        + QStringLiteral(" دقيقة ,بقي منها فقط  (") + QString::number(remaining) + QStringLiteral(")      ");
}

QString timeBox(int minutes, const QString &left)
{
    return QStringLiteral("مدة الامتحان (بالدقائق) : ") + QString::number(minutes) + QStringLiteral("\n")
        + left;
}

QStringList lateMessages(const DialogScript &script)
{
    QStringList out;
    for (const QString &t : script.texts())
        if (t.startsWith(QStringLiteral("مدة الامتحان ")))
            out << t;
    return out;
}
} // namespace

class TestCountdown : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void clockText_data();
    void clockText();
    void earlyStart_data();
    void earlyStart();
    void lateness_data();
    void lateness();
    void sameStartTimeOut();
    void sameStartSent_data();
    void sameStartSent();
    void dayListedAgainAfterItsLastExam_data();
    void dayListedAgainAfterItsLastExam();
    void ticksDuringTheSend();
    void examWithoutDocument();
    void exhaustedSchedule();
    void tickInsideLatenessMessage();
    void tickInsideEarlyStartMessage();
    void clockCatchesUp_data();
    void clockCatchesUp();
    void blockedEventLoopOpensExamOnTime();
    void closingStopsTheTick();

private:
    FrmTimer *schedule(const QList<Exam> &exams);
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            m_countdown->slotTime();
    }
    FrmStart2 *info() const { return clientWindows().examInfoWindow; }
    FrmWeb *exam() const { return clientWindows().examWindow; }
    QString timeBoxText() const { return exam()->findChild<QLabel *>(QStringLiteral("label"))->text(); }

    TestHttpServer *m_server = nullptr;
    QPointer<FrmTimer> m_countdown;
};

void TestCountdown::init()
{
    // Windows of the previous test go while its server still answers.
    TestSupport::resetClient();
    delete m_server;
    m_server = new TestHttpServer(this);
    TestSupport::writeSettings({{QStringLiteral("url"), m_server->url()},
                                {QStringLiteral("id_user"), QStringLiteral("17")},
                                {QStringLiteral("group"), QStringLiteral("no")}});
    TestSupport::resetClient();
    clientState().serverNow = base;
}

FrmTimer *TestCountdown::schedule(const QList<Exam> &exams)
{
    auto *countdown = new FrmTimer;
    clientWindows().countdownWindow = countdown;
    for (const Exam &e : exams) {
        countdown->examIds << e.id;
        countdown->examStarts << at(e.start);
        countdown->examMinutes << QString::number(e.minutes);
        countdown->examTitles << QStringLiteral("الفقه<:>3<:>2");
        countdown->examFifthFields << QStringLiteral("v");
        if (e.withDocument) {
            countdown->examDocumentOwners << e.id;
            countdown->examDocuments << QStringLiteral("1|سؤال ") + e.id + QStringLiteral("|1|-1");
        }
    }
    auto *window = new FrmStart2;
    clientWindows().examInfoWindow = window;
    window->show();
    // The tests drive the tick themselves.
    countdown->timer->stop();
    m_countdown = countdown;
    return countdown;
}

void TestCountdown::clockText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("59 s") << qint64(59) << "00:00:59";
    QTest::newRow("1 h 1 min 1 s") << qint64(3661) << "01:01:01";
    QTest::newRow("last second of a day") << qint64(86399) << "23:59:59";
    QTest::newRow("24 h wraps") << qint64(86400) << "00:00:00";
    QTest::newRow("25 h 1 min 1 s") << qint64(90061) << "01:01:01";
}

void TestCountdown::clockText()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(FrmTimer::clockText(seconds), text);
}

void TestCountdown::earlyStart_data()
{
    QTest::addColumn<int>("distance"); // seconds to the exam at the first tick
    QTest::addColumn<QString>("message");
    const QString rule =
        QStringLiteral("\nالرجاء تشغيل البرنامج قبل ربع ساعة من موعد الاختبار, سيتوقف البرنامج الان.    ");
    QTest::newRow("1061 s") << 1061 << "";
    QTest::newRow("20 min") << 1200 << QStringLiteral("لديك اختبار بعد : 00:20:00") + rule;
    QTest::newRow("1062 s") << 1062 << QStringLiteral("لديك اختبار بعد : 00:17:42") + rule;
    QTest::newRow("25 h shown modulo a day") << 90000 << QStringLiteral("لديك اختبار بعد : 01:00:00") + rule;
    QTest::newRow("ten seconds") << 10 << "";
}

void TestCountdown::earlyStart()
{
    QFETCH(int, distance);
    QFETCH(QString, message);
    DialogScript script;
    FrmTimer *countdown = schedule({{QStringLiteral("5"), distance + 1, 30}});
    countdown->timer->start();
    QCOMPARE(info()->windowTitle(), QStringLiteral("الاختبارات"));
    tick();
    const bool refused = !message.isEmpty();
    QCOMPARE(clientState().secondsSinceServerNow, 1);
    QCOMPARE(info()->windowTitle(), QStringLiteral("لديك اختبار بعد : ") + FrmTimer::clockText(distance));
    QCOMPARE(script.texts(), refused ? QStringList {message} : QStringList());
    if (refused)
        QCOMPARE(script.messages[0].title, QStringLiteral("برنامج الاختبار"));
    QCOMPARE(clientState().quitRequests, refused ? 1 : 0);
    QCOMPARE(countdown->startChecked, !refused);
    QCOMPARE(countdown->timer->isActive(), !refused);
    QVERIFY(!exam());

    // The rule applies on the first tick only.
    if (!refused) {
        tick();
        QCOMPARE(script.messages.size(), 0);
    }
}

void TestCountdown::lateness_data()
{
    QTest::addColumn<int>("late"); // seconds after the start at the opening tick
    QTest::addColumn<QString>("message");
    QTest::newRow("on time") << 0 << "";
    QTest::newRow("59 s late") << 59 << "";
    QTest::newRow("60 s late") << 60 << lateText(30, 29);
    QTest::newRow("125 s late") << 125 << lateText(30, 28);
    QTest::newRow("a minute left") << 29 * 60 << lateText(30, 1);
    // Seconds left and nothing kept of it: opened, a choice can still be ticked.
    QTest::newRow("59 s left") << 29 * 60 + 1 << lateText(30, 1);
    // No time left: not opened, nothing sent, the student told.
    const QString noTime = FrmTimer::noTimeLeftMessage(QStringLiteral("الفقه"), 3, 2);
    QTest::newRow("none left") << 30 * 60 << noTime;
    QTest::newRow("an hour late") << 3600 << noTime;
}

void TestCountdown::lateness()
{
    QFETCH(int, late);
    QFETCH(QString, message);
    DialogScript script;
    FrmTimer *countdown = schedule({{QStringLiteral("5"), 1 - late, 30}, {QStringLiteral("6"), 4000, 60}});
    tick();
    QCOMPARE(script.texts(), message.isEmpty() ? QStringList() : QStringList {message});
    if (late >= 30 * 60) {
        QVERIFY(!exam());
        QVERIFY(!countdown->examRunning);
        QVERIFY(info()->isVisible());
        QCOMPARE(countdown->examIds, QStringList {QStringLiteral("6")});
        QCOMPARE(info()->rowCount(), 1);
        tick();
        QCOMPARE(m_server->requests.size(), 0);
        QCOMPARE(clientState().quitRequests, 0); // the next exam waits
        return;
    }
    QVERIFY(exam());
    QVERIFY(exam()->isVisible());
    QVERIFY(!info()->isVisible());
    QVERIFY(exam()->isLoaded());
    QCOMPARE(exam()->examId, 5);
    QCOMPARE(exam()->minutes, 30);
    QCOMPARE(exam()->title, QStringLiteral("الفقه"));
    QCOMPARE(exam()->cohortNumber, 3);
    QCOMPARE(exam()->classNumber, 2);
    QCOMPARE(exam()->document, QStringLiteral("1|سؤال 5|1|-1"));
    QCOMPARE(exam()->startTime.toString(Vorlesk::dateTimeFormat()), at(1 - late));
    QVERIFY(countdown->examRunning);
    QVERIFY(countdown->startChecked);
    QCOMPARE(countdown->runningMinutes, 30);
    QCOMPARE(countdown->examIds, QStringList {QStringLiteral("6")});
    QCOMPARE(countdown->examStarts, QStringList {at(4000)});
    QCOMPARE(countdown->examMinutes, QStringList {QStringLiteral("60")});
    QCOMPARE(countdown->examTitles.size(), 1);
    QCOMPARE(countdown->examFifthFields.size(), 1);
    QCOMPARE(countdown->examDocumentOwners, (QStringList {QStringLiteral("5"), QStringLiteral("6")}));
    QCOMPARE(info()->rowCount(), 1);

    // The time box counts down to the start plus the duration, not from the opening.
    tick();
    QCOMPARE(timeBoxText(), timeBox(30, FrmTimer::clockText(30 * 60 - late - 1)));
}

// Two exams with the same start and duration: when the first times out, the
// second has no time left. It is not opened and nothing is sent for it.
void TestCountdown::sameStartTimeOut()
{
    DialogScript script;
    FrmTimer *countdown = schedule({{QStringLiteral("5"), 1, 1}, {QStringLiteral("6"), 1, 1}});
    m_server->enqueuePayload(QStringLiteral("ok"));
    tick();
    QPointer<FrmWeb> first = exam();
    QCOMPARE(first->examId, 5);
    tick(59);
    QVERIFY(countdown->examRunning);
    QCOMPARE(timeBoxText(), timeBox(1, QStringLiteral("00:00:01")));
    tick(); // 60 s after the start: time-out of the first
    QVERIFY(!countdown->examRunning);
    QVERIFY(!exam());
    QCOMPARE(script.texts(),
             (QStringList {QStringLiteral("تم بحمد الله إرسال الامتحان بنجاح    "),
                           FrmTimer::noTimeLeftMessage(QStringLiteral("الفقه"), 3, 2)}));
    QVERIFY(countdown->examIds.isEmpty());
    QCOMPARE(info()->rowCount(), 0);
    tick();
    QCOMPARE(m_server->count(QStringLiteral("send")), 1);
    QCOMPARE(m_server->count(QStringLiteral("login4")), 1); // the day's exams asked for once more
    QCOMPARE(m_server->requests[0].field(QStringLiteral("id")), QStringLiteral("5"));
    QCOMPARE(clientState().quitRequests, 1); // nothing is left of the day
    TestSupport::flushDeletes();
    QVERIFY(!first);
}

void TestCountdown::sameStartSent_data()
{
    QTest::addColumn<int>("sentAfter"); // seconds after the start
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("sent after 30 s") << 30 << QStringList();
    QTest::newRow("sent after 90 s") << 90 << QStringList {lateText(30, 29)};
}

void TestCountdown::sameStartSent()
{
    QFETCH(int, sentAfter);
    QFETCH(QStringList, messages);
    DialogScript script;
    script.defaultNo = true;
    FrmTimer *countdown = schedule({{QStringLiteral("5"), 1, 30}, {QStringLiteral("6"), 1, 30}});
    tick(sentAfter); // the first opens at the first tick
    QPointer<FrmWeb> first = exam();
    QCOMPARE(first->examId, 5);
    QTest::mouseClick(first->findChild<QPushButton *>(QStringLiteral("pushButton")), Qt::LeftButton);
    QVERIFY(!countdown->examRunning);
    QCOMPARE(countdown->examIds, QStringList {QStringLiteral("6")});
    QVERIFY(lateMessages(script).isEmpty());

    tick();
    QVERIFY(countdown->examRunning);
    QCOMPARE(exam()->examId, 6);
    QCOMPARE(lateMessages(script), messages);
    QVERIFY(countdown->examIds.isEmpty());
}

// An exam is listed only shortly before its start: after the last exam it
// listed, the client asks for the day's exams once more and goes on with
// one it has not reached yet.
void TestCountdown::dayListedAgainAfterItsLastExam_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("messages"); // after the send's
    QTest::addColumn<bool>("goesOn");
    const QString head = QStringLiteral("0<>17<>1<>") + at(60) + QStringLiteral("<>3<>2\n");
    const QString entry = QStringLiteral("<|||>%1<||>") + at(1200)
        + QStringLiteral("<||>60<||>السيرة<:>3<:>2<||>Tahir<||>1|سؤال|1|-1");
    QTest::newRow("a later exam listed now") << head + entry.arg(9) << QStringList() << true;
    QTest::newRow("later") << QStringLiteral("1<>17<>0<>") + at(60) + QStringLiteral("<>3<>2")
                           << QStringList {QStringLiteral("سيتم عرض الامتحان لاحقا إن شاء الله    ")}
                           << false;
    QTest::newRow("only the exam taken") << head + entry.arg(5) << QStringList() << false;
    QTest::newRow("the day's exams over")
        << head.left(head.size() - 1) + QStringLiteral("\n<|||>") << QStringList() << false;
    QTest::newRow("no answer") << QString() << QStringList() << false;
}

void TestCountdown::dayListedAgainAfterItsLastExam()
{
    QFETCH(QString, list);
    QFETCH(QStringList, messages);
    QFETCH(bool, goesOn);
    DialogScript script;
    FrmTimer *countdown = schedule({{QStringLiteral("5"), 1, 30}});
    m_server->enqueuePayload(QStringLiteral("ok"));
    if (list.isEmpty())
        m_server->enqueueStatus(500);
    else
        m_server->enqueuePayload(list);
    tick(); // the exam opens
    QTest::mouseClick(exam()->findChild<QPushButton *>(QStringLiteral("pushButton")), Qt::LeftButton);
    QCOMPARE(m_server->count(QStringLiteral("login4")), 1);
    QCOMPARE(script.texts(),
             QStringList {QStringLiteral("تم بحمد الله إرسال الامتحان بنجاح    ")} + messages);
    QCOMPARE(clientState().quitRequests, goesOn ? 0 : 1);
    FrmTimer *next = clientWindows().countdownWindow;
    QCOMPARE(next && next != countdown, goesOn);
    if (goesOn) {
        QCOMPARE(next->examIds, QStringList {QStringLiteral("9")});
        QVERIFY(info() && info()->isVisible());
        QCOMPARE(info()->rowCount(), 1);
        next->timer->stop();
    }
}

// Ticks that fire while the send waits for the server only advance the
// clock; the next exam opens at the first tick after the send.
void TestCountdown::ticksDuringTheSend()
{
    DialogScript script;
    script.defaultNo = true;
    FrmTimer *countdown = schedule({{QStringLiteral("5"), 1, 30}, {QStringLiteral("6"), 1, 30}});
    tick(10);
    QPointer<FrmWeb> first = exam();
    connect(m_server, &TestHttpServer::requestReceived, this, [this] {
        if (m_server->requests.last().field(QStringLiteral("cmd")) == QLatin1String("send"))
            tick(2);
    });
    QTest::mouseClick(first->findChild<QPushButton *>(QStringLiteral("pushButton")), Qt::LeftButton);
    disconnect(m_server, nullptr, this, nullptr);
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(clientState().secondsSinceServerNow, 12);
    QVERIFY(!countdown->examRunning);
    QCOMPARE(countdown->examIds, QStringList {QStringLiteral("6")});
    QVERIFY(!exam());
    QVERIFY(info()->isVisible());
    QCOMPARE(script.texts(), QStringList {QStringLiteral("تم بحمد الله إرسال الامتحان بنجاح    ")});

    tick();
    QVERIFY(countdown->examRunning);
    QCOMPARE(exam()->examId, 6);
    QVERIFY(!info()->isVisible());
}

// An exam owning no document opens an empty exam window once; its entry and
// row go as for any started exam.
void TestCountdown::examWithoutDocument()
{
    DialogScript script;
    script.defaultNo = true;
    FrmTimer *countdown = schedule({{QStringLiteral("7"), 1, 1, false}, {QStringLiteral("8"), 120, 1}});
    tick();
    QPointer<FrmWeb> empty = exam();
    QVERIFY(empty);
    QVERIFY(!empty->isLoaded());
    QCOMPARE(empty->examId, 0);
    QVERIFY(countdown->examRunning);
    QCOMPARE(countdown->examIds, QStringList {QStringLiteral("8")});
    QCOMPARE(info()->rowCount(), 1);
    tick(10);
    QCOMPARE(exam(), empty.data());
    QVERIFY(script.messages.isEmpty());
    QCOMPARE(countdown->examIds, QStringList {QStringLiteral("8")});

    tick(50); // time-out of the empty exam
    QVERIFY(!countdown->examRunning);
    QCOMPARE(countdown->examIds, QStringList {QStringLiteral("8")});
    tick(59); // 120 s: the next one opens
    QVERIFY(countdown->examRunning);
    QCOMPARE(exam()->examId, 8);
    QVERIFY(exam()->isLoaded());
}

void TestCountdown::exhaustedSchedule()
{
    DialogScript script;
    script.defaultNo = true;
    FrmTimer *countdown = schedule({{QStringLiteral("5"), 1, 1}});
    tick(61);
    QVERIFY(!countdown->examRunning);
    QVERIFY(countdown->examStarts.isEmpty());
    const int shown = script.messages.size();
    const QString title = info()->windowTitle();
    QPointer<FrmWeb> window = exam();
    const int clock = clientState().secondsSinceServerNow;
    tick(5);
    QCOMPARE(clientState().secondsSinceServerNow, clock + 5);
    QVERIFY(!countdown->examRunning);
    QCOMPARE(exam(), window.data());
    QCOMPARE(script.messages.size(), shown);
    QCOMPARE(info()->windowTitle(), title);
}

// A tick that fires while the lateness message of an earlier tick is open
// only advances the clock: one message, one exam opened, none dropped.
void TestCountdown::tickInsideLatenessMessage()
{
    DialogScript script;
    FrmTimer *countdown = schedule({{QStringLiteral("5"), -99, 30}, {QStringLiteral("6"), -99, 30}});
    int nested = 0;
    script.onMessage = [&](const Dialogs::MessageCall &) {
        if (nested++ == 0) {
            tick();
            tick();
        }
    };
    tick();
    QCOMPARE(clientState().secondsSinceServerNow, 3);
    QCOMPARE(script.texts(), QStringList {lateText(30, 29)});
    QVERIFY(exam());
    QCOMPARE(exam()->examId, 5);
    QCOMPARE(countdown->examIds, QStringList {QStringLiteral("6")});
    QCOMPARE(info()->rowCount(), 1);
    tick();
    QCOMPARE(script.messages.size(), 1);
    QCOMPARE(exam()->examId, 5);
}

void TestCountdown::tickInsideEarlyStartMessage()
{
    DialogScript script;
    schedule({{QStringLiteral("5"), 5000, 30}});
    script.onMessage = [&](const Dialogs::MessageCall &) { tick(); };
    tick();
    QCOMPARE(script.messages.size(), 1);
    QCOMPARE(clientState().quitRequests, 1);
    QCOMPARE(clientState().secondsSinceServerNow, 2);
}

void TestCountdown::clockCatchesUp_data()
{
    QTest::addColumn<int>("since"); // secondsSinceServerNow before the tick
    QTest::addColumn<int>("receivedAgo"); // ms since serverNow arrived; -1 never
    QTest::addColumn<int>("after");
    QTest::newRow("no arrival time: one second") << 0 << -1 << 1;
    QTest::newRow("ticks on time") << 0 << 900 << 1;
    QTest::newRow("two seconds passed") << 1 << 2100 << 2;
    QTest::newRow("4.5 s passed, no tick delivered") << 0 << 4500 << 4;
    QTest::newRow("ticks ahead of the clock still advance") << 10 << 4500 << 11;
    QTest::newRow("a minute without ticks") << 20 << 60 * 1000 + 300 << 60;
}

void TestCountdown::clockCatchesUp()
{
    QFETCH(int, since);
    QFETCH(int, receivedAgo);
    QFETCH(int, after);
    schedule({{QStringLiteral("5"), 90000, 30}});
    ClientState &state = clientState();
    state.secondsSinceServerNow = since;
    state.serverNowReceivedMs = receivedAgo < 0 ? -1 : FrmTimer::monotonicMs() - receivedAgo;
    m_countdown->startChecked = true;
    tick();
    QCOMPARE(state.secondsSinceServerNow, after);
}

// The GUI thread busy for three seconds (layout, printing): the timer delivers
// one late tick, and the exam due meanwhile still opens at that tick.
void TestCountdown::blockedEventLoopOpensExamOnTime()
{
    DialogScript script;
    FrmTimer *countdown = schedule({{QStringLiteral("5"), 3, 30}});
    clientState().serverNowReceivedMs = FrmTimer::monotonicMs();
    countdown->startCountdown();
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 3200) { }
    QTRY_VERIFY_WITH_TIMEOUT(clientState().secondsSinceServerNow >= 1, 3000);
    countdown->timer->stop();
    QVERIFY2(clientState().secondsSinceServerNow >= 3,
             qPrintable(QString::number(clientState().secondsSinceServerNow)));
    QVERIFY(countdown->examRunning);
    QVERIFY(script.messages.isEmpty());
}

void TestCountdown::closingStopsTheTick()
{
    FrmTimer *countdown = schedule({{QStringLiteral("5"), 500, 30}});
    countdown->startCountdown();
    countdown->close();
    QVERIFY(!countdown->timer->isActive());
    QVERIFY(!clientWindows().countdownWindow);
    TestSupport::flushDeletes();
    QVERIFY(!m_countdown);
}

VORLESK_TEST_MAIN(TestCountdown)
#include "tst_countdown.moc"
