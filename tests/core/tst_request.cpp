/*
 * Sends real commands through runCommand to a local HTTP server whose replies are scripted, and
 * checks what the caller gets back: a status, a payload, and the messages shown on the way. A
 * status of 0 stands for a request that brought no complete reply. Each test starts from a new
 * server and a reset client. The order within a test matters: runCommand waits for its reply, so
 * replies, the dialog script and any click on the wait dialog must be set up before the call.
 */
#include "support/testmain.h"

#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "core/frmurl.h"
#include "net/command.h"
#include "net/frmConnect.h"
#include "support/dialogscript.h"
#include "support/modalanswer.h"
#include "support/testhttpserver.h"

#include <QPushButton>

// Lets a whole scripted reply travel as a column of test data, which Qt Test stores in a QVariant.
Q_DECLARE_METATYPE(TestHttpServer::Reply)

class TestRequest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test and before each row of a data-driven one, so no queued
    // reply or recorded request carries over.
    void init();
    void failures_data();
    void failures();
    void trickleCountsAsSilence();
    void cancelEndsTheWait();
    void cancelWithoutRequestDoesNothing();
    void nestedRequestsReadTheirOwnReplies();
    void hugeReplyNeverCrashes();
    void requestHeaders();

private:
    TestHttpServer *m_server = nullptr;
};

void TestRequest::init()
{
    delete m_server;
    m_server = new TestHttpServer(this);
    // The id and the group come back in requestHeaders as id_user=17 and isgroup=no, so a change
    // here must be made there too.
    TestSupport::writeSettings({{QStringLiteral("url"), m_server->url()},
                                {QStringLiteral("id_user"), QStringLiteral("17")},
                                {QStringLiteral("group"), QStringLiteral("no")}});
    TestSupport::resetClient();
}

void TestRequest::failures_data()
{
    QTest::addColumn<TestHttpServer::Reply>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    using R = TestHttpServer::Reply;
    R ok;
    ok.body = TestHttpServer::envelope(QStringLiteral("OK"));
    // The body is a good envelope on purpose: the HTTP status alone has to turn it into a failure.
    R http500;
    http500.status = 500;
    http500.body = TestHttpServer::envelope(QStringLiteral("ok"));
    R noEnvelope;
    noEnvelope.body = "<html>maintenance</html>";
    // Both markers are present with nothing between them, which counts as a failure just like a
    // missing envelope.
    R emptyPayload;
    emptyPayload.body = "debut||fin";
    R dropped;
    dropped.drop = true;
    R cutAndClosed;
    cutAndClosed.body = TestHttpServer::envelope(QStringLiteral("ok"));
    cutAndClosed.cutAfter = 5;
    // A copy, so it keeps the body and the cut after 5. What changes is that the connection stays
    // open, and the client's own limit has to end the wait.
    R cutAndStalled = cutAndClosed;
    cutAndStalled.stallAfterCut = true;
    R silent;
    silent.neverReply = true;
    R zeroByte;
    // The length is given because the constructor would otherwise stop at the zero byte: 12
    // characters of envelope, the zero and 4 of junk make 17.
    zeroByte.body = QByteArray("debut|ok|fin\0junk", 17);

    // An empty message marks a row that must succeed without any dialog.
    const QString none;
    QTest::newRow("ok") << ok << 200 << none;
    QTest::newRow("http 500") << http500 << 500 << SharedMessages::connectionFailure();
    QTest::newRow("no envelope") << noEnvelope << 200 << SharedMessages::genericFailure();
    QTest::newRow("empty payload") << emptyPayload << 200 << SharedMessages::genericFailure();
    QTest::newRow("dropped connection") << dropped << 0 << SharedMessages::connectionFailure();
    QTest::newRow("body cut short") << cutAndClosed << 0 << SharedMessages::connectionFailure();
    // Headers arrived in time, the body never finished: a timeout, not a 200.
    QTest::newRow("body stalled") << cutAndStalled << 0 << SharedMessages::connectionFailure();
    QTest::newRow("no reply at all") << silent << 0 << SharedMessages::connectionFailure();
    QTest::newRow("zero byte") << zeroByte << 200 << none;
}

void TestRequest::failures()
{
    QFETCH(TestHttpServer::Reply, reply);
    QFETCH(int, status);
    QFETCH(QString, message);
    DialogScript script;
    // Short, because the silent and the stalled rows last until this limit runs out.
    FrmURL::setTimeoutMs(400);
    // Qt resends a request whose connection closed before any reply.
    m_server->setDefaultReply(reply);
    const CommandReply r = runCommand(QStringLiteral("login4"));
    QCOMPARE(r.status, status);
    if (message.isEmpty()) {
        QVERIFY(script.messages.isEmpty());
        QCOMPARE(r.payload, QStringLiteral("ok"));
    } else {
        QCOMPARE(script.texts(), QStringList {message});
        QCOMPARE(script.messages[0].title, QStringLiteral("رسالة"));
        QCOMPARE(script.messages[0].buttons, QList<QMessageBox::StandardButton> {QMessageBox::Ok});
    }
    // The wait dialog is deleted later through the event loop, so its pointer is checked after
    // pending deletions have run.
    TestSupport::flushDeletes();
    QVERIFY(!clientWindows().waitDialog);
    QVERIFY(!clientState().requestBusy);
}

void TestRequest::trickleCountsAsSilence()
{
    // A byte now and then restarts nothing: the limit holds. (A slow line
    // that moves whole KiBs gets through: tests/faults.)
    DialogScript script;
    FrmURL::setTimeoutMs(400);
    TestHttpServer::Reply slow;
    slow.body = "debut|slow but alive|fin";
    slow.trickleMs = 60; // 24 bytes: about 1.4 s, far beyond the 0.4 s limit
    m_server->enqueue(slow);
    QElapsedTimer clock;
    clock.start();
    const CommandReply r = runCommand(QStringLiteral("login4"));
    // The full reply needs 24 times 60 ms, about 1440 ms. Ending before 1300 ms shows the limit
    // cut it off, with 900 ms to spare for a slow machine.
    QVERIFY(clock.elapsed() < 1300);
    QCOMPARE(r.status, 0);
    QCOMPARE(script.texts(), QStringList {SharedMessages::connectionFailure()});
}

void TestRequest::cancelEndsTheWait()
{
    DialogScript script;
    TestHttpServer::Reply silent;
    silent.neverReply = true;
    m_server->enqueue(silent);
    // The wait dialog of a request under way, cancelled.
    TestSupport::ModalAnswer cancel(
        []() -> QWidget * { return clientState().requestBusy ? clientWindows().waitDialog.data() : nullptr; },
        [](QWidget *dialog) { dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))->click(); });
    QElapsedTimer clock;
    clock.start();
    const CommandReply r = runCommand(QStringLiteral("login4"));
    VERIFY_ANSWERED(cancel);
    // The server would stay silent, so it is the click that ends the wait. To the caller a
    // cancelled request looks like a lost connection: status 0 and the same message.
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(r.status, 0);
    QCOMPARE(script.texts(), QStringList {SharedMessages::connectionFailure()});
}

void TestRequest::cancelWithoutRequestDoesNothing()
{
    // A wait dialog opened by hand, with no request behind it. The button must neither close it
    // nor mark the client busy.
    frmConnect dialog;
    dialog.show();
    dialog.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    QVERIFY(!clientState().requestBusy);
    QVERIFY(dialog.isVisible());
}

void TestRequest::nestedRequestsReadTheirOwnReplies()
{
    DialogScript script;
    TestHttpServer::Reply slow;
    slow.body = TestHttpServer::envelope(QStringLiteral("first"));
    // Holds the first reply back long enough for the inner request to start and finish while the
    // outer one still waits.
    slow.delayMs = 400;
    m_server->enqueue(slow);
    m_server->enqueuePayload(QStringLiteral("second"));
    CommandReply inner;
    QPointer<frmConnect> outerDialog;
    bool outerUpAfterInner = false;
    // Once the outer request has reached the server, so that the replies
    // cannot swap.
    TestSupport::ModalAnswer nested(
        [this]() -> QWidget * {
            // Returning null means "not yet"; the dialog is handed over once the server has
            // recorded the outer request.
            return m_server->requests.size() == 1 ? clientWindows().waitDialog.data() : nullptr;
        },
        [&](QWidget *) {
            // Remembered before the inner call, which brings up a wait dialog of its own. The
            // QPointer also shows later that the outer dialog was destroyed.
            outerDialog = clientWindows().waitDialog;
            inner = runCommand(QStringLiteral("getvor"));
            // The inner request closed its own dialog, not the outer one.
            outerUpAfterInner = outerDialog && outerDialog->isVisible();
        });
    const CommandReply outer = runCommand(QStringLiteral("login4"));
    VERIFY_ANSWERED(nested);
    QVERIFY(outerUpAfterInner);
    QCOMPARE(inner.payload, QStringLiteral("second"));
    QCOMPARE(outer.payload, QStringLiteral("first"));
    QVERIFY(script.messages.isEmpty());
    TestSupport::flushDeletes();
    QVERIFY(!outerDialog);
    QVERIFY(!clientState().requestBusy);
}

void TestRequest::hugeReplyNeverCrashes()
{
    DialogScript script;
    TestHttpServer::Reply huge;
    // 50 MiB without any envelope marker. It arrives whole, hence status 200, and fails for its
    // content.
    huge.body = QByteArray(50 * 1024 * 1024, 'x');
    m_server->enqueue(huge);
    const CommandReply r = runCommand(QStringLiteral("login4"));
    QCOMPARE(r.status, 200);
    QCOMPARE(script.texts(), QStringList {SharedMessages::genericFailure()});
}

void TestRequest::requestHeaders()
{
    DialogScript script;
    m_server->enqueuePayload(QStringLiteral("ok"));
    runCommand(QStringLiteral("login4"));
    // Checked first, because the next line reads element 0.
    QCOMPARE(m_server->requests.size(), 1);
    const auto &request = m_server->requests[0];
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/brimol.php"));
    QCOMPARE(request.headers.value("content-type"),
             QByteArray("application/x-www-form-urlencoded;charset=utf8"));
    // The body starts with a question mark and the server's own address, ahead of the usual name
    // and value pairs.
    QCOMPARE(request.body,
             (QStringLiteral("?") + m_server->url() + QStringLiteral("&cmd=login4&id_user=17&isgroup=no"))
                 .toUtf8());
}

VORLESK_TEST_MAIN(TestRequest)
#include "tst_request.moc"
