/*
 * Tests how the start window fetches the exam list and the results, and what the client shows,
 * stores or closes for good and bad replies. Most tests queue replies on a local server, press a
 * button and then look at the requests, the messages and the shared client state and windows; one
 * group hands payloads straight to the parser. The replies have to be queued before the click,
 * since the whole exchange has run by the time the click returns. init gives every data row a new
 * server, fresh settings and a new start window.
 */
#include "support/testmain.h"

#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "core/frmurl.h"
#include "grading/FrmNataij.h"
#include "net/command.h"
#include "net/frmConnect.h"
#include "student/FrmStart.h"
#include "student/examretrieval.h"
#include "support/dialogscript.h"
#include "support/testhttpserver.h"
#include "taking/FrmStart2.h"
#include "taking/FrmTimer.h"

#include <QPushButton>
#include <QTableWidget>

namespace {
// All payloads share this server time, so whether an exam is over depends only on its start and
// minutes.
const QString now = QStringLiteral("2015-12-28 09:00:00");
// Builds the head without a marker. Callers add "|<|||>", where the "|" is the one character that
// the split drops before the marker; without it the last field would lose a character.
QString head(const QString &status, const QString &time = now)
{
    return status + QStringLiteral("<>a<>b<>") + time + QStringLiteral("<>c<>d");
}
// Puts the five fixed fields first and then one further field per document, so an empty document
// list gives an entry that ends after its fifth field.
QString entry(const QString &id, const QString &start, int minutes, const QStringList &documents = {})
{
    QStringList f {id, start, QString::number(minutes), QStringLiteral("الفقه<:>3<:>2"), QStringLiteral("v")};
    return (f + documents).join(QStringLiteral("<||>"));
}
} // namespace

class TestExamRetrieval : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void loginFailures_data();
    void loginFailures();
    void loginAccepted();
    void parseExamList_data();
    void parseExamList();
    void results_data();
    void results();
    void doubleClickStartsOneFlow();

private:
    // Reads the shared pointer anew on each call, because it is null once an exam list has been
    // accepted.
    FrmStart *startWindow() const { return clientWindows().startWindow; }
    // Needs an existing start window, so it is called before the click that may replace it.
    QPushButton *button(const char *name) const
    {
        return startWindow()->findChild<QPushButton *>(QLatin1String(name));
    }
    TestHttpServer *m_server = nullptr;
};

// QTest calls this before each test function and again before each of its data rows, so no row
// sees the windows or requests of the one before.
void TestExamRetrieval::init()
{
    // Windows of the previous test go while its server still answers.
    TestSupport::resetClient();
    delete m_server;
    // The new server has its own url, so it must exist before the settings are written.
    m_server = new TestHttpServer(this);
    TestSupport::writeSettings({{QStringLiteral("url"), m_server->url()},
                                {QStringLiteral("id_user"), QStringLiteral("17")},
                                {QStringLiteral("group"), QStringLiteral("no")},
                                {QStringLiteral("nickname"), QStringLiteral("ahmad")},
                                {QStringLiteral("nameBrimol"), QStringLiteral("Institut")}});
    // The second reset comes after the new settings and before the start window is built, so the
    // window starts from a state that belongs to them.
    TestSupport::resetClient();
    auto *start = new FrmStart;
    clientWindows().startWindow = start;
    start->show();
}

// The failure table of the exam retrieval, each through the start window.
void TestExamRetrieval::loginFailures_data()
{
    // A status of 0 is no HTTP code here but tells the test to queue a server that never replies.
    // "ends" marks the outcomes where the client asks to quit and hides the start window; after
    // the others the student can try again.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("ends");
    // The body would by itself give the "no exam today" message, so this row also shows that the
    // HTTP status is looked at first.
    QTest::newRow("http error") << 500 << head(QStringLiteral("0"))
                                << QStringLiteral("فشل الاتصال لانقطاع الخط حاول من جديد    ") << false;
    QTest::newRow("timeout") << 0 << ""
                             << "فشل الاتصال لانقطاع الخط حاول من جديد    " << false;
    // The reply has an envelope, but with nothing inside it.
    QTest::newRow("empty payload") << 200 << ""
                                   << "حدث خلل ما الرجاء المحاولة من جديد    " << false;
    // The exam runs until 09:40 and would be accepted; status 1 alone holds it back from a
    // student.
    QTest::newRow("later") << 200
                           << head(QStringLiteral("1")) + QStringLiteral("|<|||>")
            + entry(QStringLiteral("5"), QStringLiteral("2015-12-28 09:10:00"), 30)
                           << QStringLiteral("سيتم عرض الامتحان لاحقا إن شاء الله    ") << true;
    // The head stands alone without a marker, which is told apart from a list whose exams are all
    // over.
    QTest::newRow("no exam today") << 200 << head(QStringLiteral("0"))
                                   << QStringLiteral("لا يوجد أي اختبار هذا اليوم    ") << true;
    // Exam 5 ends at 09:00:00, exactly the server time, and exam 6 at 08:59:00; both count as
    // over.
    QTest::newRow("exams over") << 200
                                << head(QStringLiteral("0")) + QStringLiteral("|<|||>")
            + entry(QStringLiteral("5"), QStringLiteral("2015-12-28 08:00:00"), 60) + QStringLiteral("<|||>")
            + entry(QStringLiteral("6"), QStringLiteral("2015-12-28 08:30:00"), 29)
                                << QStringLiteral("عفوا امتحانات اليوم انتهت.    ") << true;
}

void TestExamRetrieval::loginFailures()
{
    ClientWindows &windows = clientWindows();
    QFETCH(int, status);
    QFETCH(QString, payload);
    QFETCH(QString, message);
    QFETCH(bool, ends);
    DialogScript script;
    // The first request succeeds in every row, so the failure under test is that of the second,
    // "login4".
    m_server->enqueuePayload(QStringLiteral("ahmad<:>a@b.c"));
    if (status == 0) {
        // A short time limit lets the silent reply run into the time-out quickly.
        FrmURL::setTimeoutMs(200);
        TestHttpServer::Reply silent;
        silent.neverReply = true;
        m_server->enqueue(silent);
    } else {
        m_server->enqueueStatus(status, TestHttpServer::envelope(payload));
    }
    QPointer<FrmStart> start = startWindow();
    QTest::mouseClick(button("B_login"), Qt::LeftButton);

    QCOMPARE(m_server->requests.size(), 2);
    const TestHttpServer::Request &login = m_server->requests[1];
    // The first field is named after the server's url. The comparison covers the order of the
    // fields as well as their names.
    QCOMPARE(login.fieldNames(),
             (QStringList {m_server->url(), QStringLiteral("cmd"), QStringLiteral("id_user"),
                           QStringLiteral("isgroup")}));
    QCOMPARE(login.field(QStringLiteral("cmd")), QStringLiteral("login4"));
    QCOMPARE(login.field(QStringLiteral("id_user")), QStringLiteral("17"));
    QCOMPARE(login.field(QStringLiteral("isgroup")), QStringLiteral("no"));

    // Comparing the whole list also proves that no second message follows the first.
    QCOMPARE(script.texts(), QStringList {message});
    QCOMPARE(script.messages[0].title, QStringLiteral("رسالة"));
    QCOMPARE(script.messages[0].icon, QMessageBox::Information);
    QCOMPARE(script.messages[0].buttons, QList<QMessageBox::StandardButton> {QMessageBox::Ok});
    QCOMPARE(clientState().quitRequests, ends ? 1 : 0);
    QVERIFY(!windows.examInfoWindow);
    // Even when the client asks to quit, the start window is only hidden and not deleted.
    QVERIFY(start);
    QCOMPARE(start->isVisible(), !ends);
    // The wait dialog may be gone or just hidden; both are fine as long as it does not cover the
    // start window.
    QVERIFY(!windows.waitDialog || !windows.waitDialog->isVisible());
    // A request still marked as pending would block the next try.
    QVERIFY(!start->requestPending());
}

void TestExamRetrieval::loginAccepted()
{
    DialogScript script;
    m_server->enqueuePayload(QStringLiteral("ahmad<:>a@b.c"));
    // Exam 6 is sent before exam 5, so the lists checked below show the sorting by start and not
    // the order of arrival.
    m_server->enqueuePayload(
        head(QStringLiteral("0")) + QStringLiteral("|<|||>")
        + entry(QStringLiteral("6"), QStringLiteral("2015-12-28 10:00:00"), 60, {QStringLiteral("1|b|1|-1")})
        + QStringLiteral("<|||>")
        + entry(QStringLiteral("5"), QStringLiteral("2015-12-28 09:30:00"), 30,
                {QStringLiteral("1|a|1|-1"), QStringLiteral("1|c|1|-1")}));
    QPointer<FrmStart> start = startWindow();
    // A leftover count from an earlier clock; accepting a new server time has to set it back to 0.
    clientState().secondsSinceServerNow = 77;
    QTest::mouseClick(button("B_login"), Qt::LeftButton);

    QVERIFY(script.messages.isEmpty());
    ClientState &state = clientState();
    ClientWindows &windows = clientWindows();
    QCOMPARE(state.serverNow, now);
    QCOMPARE(state.secondsSinceServerNow, 0);
    QVERIFY(state.serverNowReceivedMs >= 0);
    // The moment of receipt is kept on the monotonic clock, so it is compared with that clock,
    // with five seconds of room for a slow machine.
    QVERIFY(qAbs(FrmTimer::monotonicMs() - state.serverNowReceivedMs) < 5000);

    FrmTimer *countdown = windows.countdownWindow;
    QVERIFY(countdown);
    // The countdown works without being shown; the information window is what the student sees.
    QVERIFY(!countdown->isVisible());
    // Sorted by start.
    QCOMPARE(countdown->examIds, (QStringList {QStringLiteral("5"), QStringLiteral("6")}));
    // These lists run in parallel: the same index in each one belongs to the same exam.
    QCOMPARE(countdown->examStarts,
             (QStringList {QStringLiteral("2015-12-28 09:30:00"), QStringLiteral("2015-12-28 10:00:00")}));
    QCOMPARE(countdown->examMinutes, (QStringList {QStringLiteral("30"), QStringLiteral("60")}));
    QCOMPARE(countdown->examTitles,
             (QStringList {QStringLiteral("الفقه<:>3<:>2"), QStringLiteral("الفقه<:>3<:>2")}));
    QCOMPARE(countdown->examFifthFields, (QStringList {QStringLiteral("v"), QStringLiteral("v")}));
    // Documents lie in one flat list, and the owner at the same index names the exam. Exam 5 has
    // two, so its id stands twice and these lists are longer than the exam lists.
    QCOMPARE(countdown->examDocumentOwners,
             (QStringList {QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("6")}));
    QCOMPARE(
        countdown->examDocuments,
        (QStringList {QStringLiteral("1|a|1|-1"), QStringLiteral("1|c|1|-1"), QStringLiteral("1|b|1|-1")}));
    QVERIFY(countdown->timer->isActive());

    QVERIFY(windows.examInfoWindow);
    QVERIFY(windows.examInfoWindow->isVisible());
    QCOMPARE(windows.examInfoWindow->rowCount(), 2);
    QVERIFY(!windows.startWindow);
    // The shared pointer is already null, but the window itself goes only when pending deletions
    // run.
    TestSupport::flushDeletes();
    QVERIFY(!start);
    QVERIFY(!windows.waitDialog);
    QCOMPARE(state.quitRequests, 0);
}

// parseExamList on its own: the head rules and the lists.
void TestExamRetrieval::parseExamList_data()
{
    // "storedNow" is the server time known before the call and "serverNow" the one expected after
    // it. An empty "message" means that the list is accepted.
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("supervisor");
    QTest::addColumn<QString>("storedNow");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("serverNow");
    const QString none;
    // The space is the character dropped before the marker, so the head is blank. A supervisor
    // then goes on with the stored time, by which exam 5 still has 40 minutes.
    QTest::newRow("blank head, supervisor, earlier clock")
        << QStringLiteral(" <|||>") + entry(QStringLiteral("5"), QStringLiteral("2015-12-28 09:10:00"), 30)
        << true << now << none << QStringList {QStringLiteral("5")} << now;
    // Without any server time the remaining seconds come out as 0, so the exam counts as over
    // although its entry is sound.
    QTest::newRow("blank head, supervisor, no clock yet")
        << QStringLiteral("\r\n<|||>") + entry(QStringLiteral("5"), QStringLiteral("2015-12-28 09:10:00"), 30)
        << true << none << QStringLiteral("عفوا امتحانات اليوم انتهت.    ") << QStringList() << none;
    // For a student a blank head gives the "later" message, and the stored time stays as it was.
    QTest::newRow("blank head, student")
        << QStringLiteral(" <|||>") + entry(QStringLiteral("5"), QStringLiteral("2015-12-28 09:10:00"), 30)
        << false << now << QStringLiteral("سيتم عرض الامتحان لاحقا إن شاء الله    ") << QStringList() << now;
    // Status 1 does not hold back a supervisor, and the time in the head is still taken over.
    QTest::newRow("status later, supervisor")
        << head(QStringLiteral("1")) + QStringLiteral("|<|||>")
            + entry(QStringLiteral("5"), QStringLiteral("2015-12-28 09:10:00"), 30)
        << true << none << none << QStringList {QStringLiteral("5")} << now;
    // This row and the next differ only in the marker: without it there is no exam today, while
    // with it the empty list reads as exams that are over.
    QTest::newRow("head only, status 0")
        << head(QStringLiteral("0")) << false << none << QStringLiteral("لا يوجد أي اختبار هذا اليوم    ")
        << QStringList() << now;
    QTest::newRow("marker, empty list")
        << head(QStringLiteral("0")) + QStringLiteral("|<|||>") << false << none
        << QStringLiteral("عفوا امتحانات اليوم انتهت.    ") << QStringList() << now;
    // The ends are 09:00:00 and 09:00:01 against a server time of 09:00:00, so one second decides.
    QTest::newRow("ends now skipped, one second later kept")
        << head(QStringLiteral("0")) + QStringLiteral("|<|||>")
            + entry(QStringLiteral("5"), QStringLiteral("2015-12-28 08:00:00"), 60) + QStringLiteral("<|||>")
            + entry(QStringLiteral("6"), QStringLiteral("2015-12-28 08:00:01"), 60)
        << false << none << none << QStringList {QStringLiteral("6")} << now;
    // A start that can't be read gives 0 remaining seconds and is dropped like an exam that is
    // over.
    QTest::newRow("start not in format")
        << head(QStringLiteral("0")) + QStringLiteral("|<|||>")
            + entry(QStringLiteral("5"), QStringLiteral("28-12-2015 10:00:00"), 60)
        << false << none << QStringLiteral("عفوا امتحانات اليوم انتهت.    ") << QStringList() << now;
}

// Calls the parser with a leading "::", since the plain name inside this class would find the test
// slot itself.
void TestExamRetrieval::parseExamList()
{
    QFETCH(QString, payload);
    QFETCH(bool, supervisor);
    QFETCH(QString, storedNow);
    QFETCH(QString, message);
    QFETCH(QStringList, ids);
    QFETCH(QString, serverNow);
    DialogScript script;
    ClientState &state = clientState();
    ClientWindows &windows = clientWindows();
    // The parser works on the shared state, so session kind and stored time must be in place
    // before the call.
    state.supervisorSession = supervisor;
    state.serverNow = storedNow;
    ::parseExamList(payload);
    QCOMPARE(script.texts(), message.isEmpty() ? QStringList() : QStringList {message});
    // In these rows each message comes with exactly one request to quit, unlike the connection
    // failures of the login.
    QCOMPARE(state.quitRequests, message.isEmpty() ? 0 : 1);
    QCOMPARE(state.serverNow, serverNow);
    if (ids.isEmpty()) {
        QVERIFY(!windows.examInfoWindow);
        // A refused list leaves the start window in place, as only an accepted one replaces it.
        QVERIFY(windows.startWindow);
    } else {
        QCOMPARE(windows.countdownWindow->examIds, ids);
        QVERIFY(windows.examInfoWindow && windows.examInfoWindow->isVisible());
        QVERIFY(!windows.startWindow);
    }
}

void TestExamRetrieval::results_data()
{
    // "opens" says whether the results window was on screen when the wait dialog went away,
    // "remains" whether it is still there after the click.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("remains");
    QTest::newRow("payload") << 200
                             << TestHttpServer::envelope(
                                    QStringLiteral("ahmad|a@b.c<|>x<:>1<:>2|5|2015-12-28|1<:>q<:>1<:>a|15::"))
                             << QStringLiteral("") << true << true;
    // The results window opens with the empty payload and closes itself with its message.
    QTest::newRow("reply without envelope")
        << 200 << QByteArray("<html>x</html>") << "عذرا .. لم تستقبل منك الإدارة أي امتحان من قبل   " << true
        << false;
    // No body at all is reported as a fault and opens nothing, unlike a body that merely lacks the
    // envelope.
    QTest::newRow("empty reply") << 200 << QByteArray() << "حدث خلل ما الرجاء المحاولة من جديد    " << false
                                 << false;
    QTest::newRow("http error") << 404 << TestHttpServer::envelope(QStringLiteral("x"))
                                << QStringLiteral("فشل الاتصال لانقطاع الخط حاول من جديد    ") << false
                                << false;
}

void TestExamRetrieval::results()
{
    ClientWindows &windows = clientWindows();
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(bool, opens);
    QFETCH(bool, remains);
    DialogScript script;
    m_server->enqueuePayload(QStringLiteral("ahmad<:>a@b.c"));
    m_server->enqueueStatus(status, body);

    // Whether the results window is on screen when the wait dialog goes.
    struct WaitWatcher : QObject
    {
        // Counts the hides, so that a wait dialog that is closed and shown again would be noticed.
        int hides = 0;
        bool resultsShown = false;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            // The filter sees every event of the application, so it picks out the hiding of this
            // one dialog class.
            if (e->type() == QEvent::Hide && qobject_cast<frmConnect *>(o)) {
                ++hides;
                resultsShown = clientWindows().resultsWindow && clientWindows().resultsWindow->isVisible();
            }
            // Returning false passes the event on, so that watching does not change what happens.
            return false;
        }
    } watcher;
    // The results window may open and close within the click, so only a watcher installed
    // beforehand can see it.
    qApp->installEventFilter(&watcher);
    QTest::mouseClick(button("B_natija"), Qt::LeftButton);
    // Taken off at once, so that hides after the click are not counted.
    qApp->removeEventFilter(&watcher);

    QCOMPARE(m_server->requests.size(), 2);
    const TestHttpServer::Request &request = m_server->requests[1];
    QCOMPARE(request.fieldNames(),
             (QStringList {m_server->url(), QStringLiteral("id_user"), QStringLiteral("cmd"),
                           QStringLiteral("isgroup")}));
    QCOMPARE(request.field(QStringLiteral("cmd")), QStringLiteral("getvorlesk"));
    QCOMPARE(request.field(QStringLiteral("id_user")), QStringLiteral("17"));
    QCOMPARE(script.texts(), message.isEmpty() ? QStringList() : QStringList {message});
    QCOMPARE(bool(windows.resultsWindow), remains);
    // The start window gives way only to a results window that stays; otherwise it is there for
    // another try.
    QCOMPARE(startWindow()->isVisible(), !remains);
    QCOMPARE(watcher.hides, 1);
    QCOMPARE(watcher.resultsShown, opens);
    if (remains)
        QVERIFY(windows.resultsWindow->isVisible());
    // None of these failures ends the client, so the count stays at 0 in every row.
    QCOMPARE(clientState().quitRequests, 0);
}

// Presses the login button a second time while the first flow still waits for its reply, and
// expects the second press to have no effect.
void TestExamRetrieval::doubleClickStartsOneFlow()
{
    DialogScript script;
    m_server->enqueuePayload(QStringLiteral("ahmad<:>a@b.c"));
    TestHttpServer::Reply slow;
    // The delay keeps "login4" open long enough for the second press to fall into the wait.
    slow.delayMs = 300;
    slow.body = TestHttpServer::envelope(head(QStringLiteral("0")));
    m_server->enqueue(slow);
    // A second press while "login4" waits.
    connect(m_server, &TestHttpServer::requestReceived, this, [this] {
        // The second request is "login4", so the press happens once and at the right moment.
        // Calling the slot by name reaches it even if the button itself takes no clicks.
        if (m_server->requests.size() == 2 && startWindow())
            QMetaObject::invokeMethod(startWindow(), "on_B_login_clicked");
    });
    QTest::mouseClick(button("B_login"), Qt::LeftButton);
    disconnect(m_server, nullptr, this, nullptr);
    // A second flow would show up here as a third request, and below as a second message.
    QCOMPARE(m_server->requests.size(), 2);
    QCOMPARE(script.texts(), QStringList {QStringLiteral("لا يوجد أي اختبار هذا اليوم    ")});
}

VORLESK_TEST_MAIN(TestExamRetrieval)
#include "tst_examretrieval.moc"
