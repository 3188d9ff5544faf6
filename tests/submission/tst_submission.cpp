/*
 * Plays exam days against a local HTTP server: a tick opens an exam, its page is filled in, time
 * runs out or the window closes, and the tests compare messages, request bodies, report files and
 * the windows left. startDay() takes the part of the exam retrieval and stops the countdown's own
 * timer, so a test moves the clock in the client state and calls tick() itself. Submission asks
 * its questions and gets its replies inside one call, so replies have to be queued and the
 * DialogScript built before it. init() and cleanup() reset the shared client state around each
 * test.
 */
#include "support/dialogscript.h"
#include "support/testhttpserver.h"
#include "support/testmain.h"

#include "common/clientwindows.h"
#include "core/answers.h"
#include "core/clientstate.h"
#include "core/reportfile.h"
#include "net/frmConnect.h"
#include "taking/FrmStart2.h"
#include "taking/FrmTimer.h"
#include "taking/FrmWeb.h"
#include "taking/keptanswers.h"
#include "taking/submission.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

namespace {
// Messages are compared as exact text, trailing spaces included. This one is asked when the HTTP
// status is an error, as 404, 500 and 503 are below; the next one when the status is 200 but the
// reply is neither ok nor deja.
const QString retryConnection = QStringLiteral("فشل الاتصال لانقطاع الخط هل تريد المحاولة من جديد    ");
const QString retryBadReply =
    QStringLiteral("حدث خلل ما الرجاء المحاولة من جديد هل تريد المحاولة من جديد    ");
const QString sent = QStringLiteral("تم بحمد الله إرسال الامتحان بنجاح    ");
const QString already = QStringLiteral("لقد تم استقبال امتحانك من قبل لا يمكنك إرساله مجددا    ");

// A free text question, one limited to 4 letters, several choices, a record
// of an unknown kind, and one choice among three.
const QString document =
    QStringLiteral("5|اشرح الوضوء|1|-1|كلمة|1|4|أركان "
                   "الصلاة|2|3|النية|التكبير|السواك|غريب|7|القبلة|3|3|الشمال|الجنوب|الشرق");

struct Exam
{
    QString id;
    QString start;
    QString minutes;
    QString title; // title<:>cohort<:>class
    QString document;
};

// Leaves the listed characters as they are, since request bodies are compared byte by byte: <:>
// becomes %3C:%3E, with its colon kept, while a double quote becomes %22.
QByteArray enc(const QString &value) { return QUrl::toPercentEncoding(value, "!$'()*,;:@/?"); }

QString desktop() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

QStringList reports(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.im")}, QDir::Files);
}
} // namespace

class TestSubmission : public QObject
{
    // A reference, so a test sees at once when a submission clears or replaces a window.
    ClientWindows &windows = clientWindows();
    Q_OBJECT

    TestHttpServer *m_server = nullptr;
    QPointer<FrmTimer> m_countdown;

    // The day's schedule as the exam retrieval leaves it; ticks are called by hand.
    void startDay(const QList<Exam> &exams)
    {
        ClientState &state = clientState();
        state.serverNow = QStringLiteral("2015-12-28 09:00:00");
        state.secondsSinceServerNow = 0;
        state.serverNowReceivedMs = -1;
        m_countdown = new FrmTimer;
        windows.countdownWindow = m_countdown;
        for (const Exam &e : exams) {
            // These lists run in parallel: one index means the same exam in each, so an exam adds
            // an entry to all five, even an empty fifth field. Documents carry their exam's id in
            // a list of their own and may be fewer.
            m_countdown->examIds << e.id;
            m_countdown->examStarts << e.start;
            m_countdown->examMinutes << e.minutes;
            m_countdown->examTitles << e.title;
            m_countdown->examFifthFields << QString();
            if (!e.document.isEmpty()) {
                m_countdown->examDocumentOwners << e.id;
                m_countdown->examDocuments << e.document;
            }
        }
        auto *info = new FrmStart2;
        windows.examInfoWindow = info;
        info->show();
        // Without this the timer could tick on its own while answerPage() waits in the event loop,
        // and a test would no longer decide when an exam opens or ends.
        m_countdown->timer->stop();
    }

    static Exam exam(const QString &id, const QString &start, const QString &title = QStringLiteral("الفقه"))
    {
        return {id, start, QStringLiteral("30"), title + QStringLiteral("<:>3<:>2"), document};
    }

    void tick() { m_countdown->slotTime(); }
    // Sets the clock and nothing else; the next tick acts on it. Thirty minutes give 1805 seconds,
    // five past the end of an exam that began at zero.
    void timeOut(int minutes = 30) { clientState().secondsSinceServerNow = minutes * 60 + 5; }

    QVariant js(const QString &script)
    {
        return windows.examWindow->webView()->page()->mainFrame()->evaluateJavaScript(script);
    }

    // Answers given in the page: text in both areas, two boxes, one radio.
    void answerPage()
    {
        QVERIFY(windows.examWindow);
        QVERIFY(windows.examWindow->isLoaded());
        // The exam page replaces the empty start page a moment after loadExam.
        QTRY_COMPARE_WITH_TIMEOUT(js(QStringLiteral("document.forms.length")).toInt(), 4, 5000);
        // Inputs are counted across the page: 0 to 2 are the check boxes and 3 to 5 the radio
        // buttons, so the clicks pick the first and third box and the second direction. The second
        // text has seven letters though its limit is four, to show the cut.
        js(QStringLiteral("var t = document.getElementsByTagName('textarea');"
                          "t[0].value = 'النية \"شرط\" it\\'s a|b<c>d';"
                          "t[1].value = 'أبجدهوز';"
                          "var i = document.getElementsByTagName('input');"
                          "i[0].click(); i[2].click(); i[4].click();"));
    }

    static QString expectedAnswers()
    {
        // Cleaning turns a double quote into two backticks, an apostrophe into one, | into a colon
        // and < or > into a space. The limited text is cut to four letters. The question of
        // unknown kind 7 sends its text and kind with no answer after them. Choices are sent in
        // full, with [on] or [no] before each.
        return QStringLiteral("5<:>اشرح الوضوء<:>1<:>النية ``شرط`` it`s a:b c d"
                              "<:>كلمة<:>1<:>أبجد"
                              "<:>أركان الصلاة<:>2<:>3<:>[on]النية<:>[no]التكبير<:>[on]السواك"
                              "<:>غريب<:>7"
                              "<:>القبلة<:>3<:>3<:>[no]الشمال<:>[on]الجنوب<:>[no]الشرق");
    }

    QByteArray expectedBody(const QString &answers, const QString &id, const QString &title)
    {
        // The body starts with a question mark and the server address, then the fields in fixed
        // order; comparing the whole text also catches a field that moved. 17 and no are the
        // student's number and group from useStudent().
        return "?" + m_server->url().toUtf8() + "&cmd=send&id_user=17&isgroup=no&txt=" + enc(answers)
            + "&id=" + id.toUtf8() + "&titre=" + enc(title);
    }

    bool waitDialogOpen() const { return windows.waitDialog && windows.waitDialog->isVisible(); }

private slots:
    void init()
    {
        TestSupport::resetClient();
        delete m_server;
        // A new server for each test, so no queued reply or recorded request carries over. It has
        // to exist before useStudent() takes its address.
        m_server = new TestHttpServer;
        TestSupport::useStudent(m_server->url());
        QFile::remove(TestSupport::homePath() + QStringLiteral("/.vorlesk"));
        QDir(ReportFile::folder()).removeRecursively();
        QDir(desktop()).removeRecursively();
        QDir().mkpath(ReportFile::folder());
        QDir().mkpath(desktop());
    }

    void cleanup()
    {
        // A test that failed half-way must not submit (and ask) on its way out.
        if (m_countdown)
            m_countdown->examRunning = false;
        TestSupport::resetClient();
        delete m_server;
        m_server = nullptr;
    }

    void collectFromPage()
    {
        startDay({exam(QStringLiteral("41"), QStringLiteral("2015-12-28 09:00:00"))});
        tick();
        answerPage();
        // The page keeps the typed texts; only the answers text is cleaned.
        QCOMPARE(Answers::quoteForSubmission(windows.examWindow->collectAnswers()), expectedAnswers());
        // Texts that look like the page read's own framing read as typed.
        js(QStringLiteral("var t = document.getElementsByTagName('textarea');"
                          "t[0].value = 't12:c01;\\nt3:'; t[1].value = '';"));
        // Sections 0 to 6 are the question count and the first two questions: text, kind 1 and
        // answer for each. The last is empty because the second area was cleared, so the string
        // ends in a separator.
        QCOMPARE(windows.examWindow->collectAnswers().section(QStringLiteral("<:>"), 0, 6),
                 QStringLiteral("5<:>اشرح الوضوء<:>1<:>t12:c01;\nt3:<:>كلمة<:>1<:>"));
    }

    // Time-out, the server refuses once (500), the student says Yes, then it accepts.
    void timeOutRetryThenAccepted()
    {
        const QString title = QStringLiteral("الفقه \"1\": الجزء 'أ'");
        startDay({exam(QStringLiteral("41"), QStringLiteral("2015-12-28 09:00:00"), title)});
        tick();
        answerPage();
        // Replies are used in the order queued. The upper-case OK counts the same as the ok of
        // other tests.
        m_server->enqueueStatus(500);
        m_server->enqueuePayload(QStringLiteral("OK"));
        DialogScript script;
        script.onMessage = [&](const Dialogs::MessageCall &) {
            // The report is on disk before anything was sent.
            QCOMPARE(reports(ReportFile::folder()).size(), 1);
        };
        timeOut();
        tick();

        QCOMPARE(script.texts(), (QStringList {retryConnection, sent}));
        QCOMPARE(script.messages[0].buttons,
                 (QList<QMessageBox::StandardButton> {QMessageBox::Yes, QMessageBox::No}));
        QCOMPARE(script.messages[0].title, QStringLiteral("رسالة"));
        // The wait dialog stays through the question, and is gone before the outcome.
        QCOMPARE(script.waitDialogShown, (QList<bool> {true, false}));
        QCOMPARE(m_server->count(QStringLiteral("send")), 2);
        QCOMPARE(m_server->count(QStringLiteral("login4")), 1); // the day's exams asked for once more
        const QByteArray body = expectedBody(expectedAnswers(), QStringLiteral("41"), title);
        // The two sends come before the login4 request, so they are requests 0 and 1. A retry
        // repeats the first body unchanged.
        QCOMPARE(m_server->requests[0].body, body);
        QCOMPARE(m_server->requests[1].body, body);

        const QStringList names = reports(ReportFile::folder());
        QCOMPARE(names.size(), 1);
        QVERIFY(names[0].startsWith(QStringLiteral("الفقه_\"1\"__الجزء_'أ'_الفوج3_الفصل2_")));
        QVERIFY(QFile::exists(desktop() + QLatin1Char('/') + names[0]));
        const QStringList fields = ReportFile::splitRecord(readReport(ReportFile::folder() + names[0]));
        QCOMPARE(fields.size(), 11);
        // The first field, the stamp, is not known beforehand; it is checked below by building the
        // file name from it.
        QCOMPARE(fields.mid(1),
                 (QStringList {QStringLiteral("أحمد"), QStringLiteral("a@x.org"), QStringLiteral("17"),
                               QStringLiteral("معهد النور"), QStringLiteral("no"), QStringLiteral("41"),
                               QStringLiteral("3"), QStringLiteral("2"), title, expectedAnswers()}));
        QCOMPARE(names[0], ReportFile::fileName(title, 3, 2, fields[0]));

        // The last exam is in: the application ends; nothing runs any more.
        QCOMPARE(clientState().quitRequests, 1);
        QVERIFY(!m_countdown->examRunning);
        QVERIFY(!windows.examWindow);
        QVERIFY(!waitDialogOpen());
    }

    // No to the retry question: the student is told where the report waits,
    // ready to be sent.
    void refusedRetryLeavesReport()
    {
        startDay({exam(QStringLiteral("41"), QStringLiteral("2015-12-28 09:00:00"))});
        tick();
        answerPage();
        m_server->enqueueStatus(503);
        DialogScript script;
        script.answers = {QMessageBox::No};
        timeOut();
        tick();

        const QStringList names = reports(ReportFile::folder());
        QCOMPARE(names.size(), 1);
        QCOMPARE(script.texts(),
                 (QStringList {retryConnection, Answers::keptNotSent(ReportFile::folder() + names[0])}));
        // One send and no login4: without a success the day's exams are not asked for again and
        // the application stays open.
        QCOMPARE(m_server->requests.size(), 1);
        QCOMPARE(clientState().quitRequests, 0);
        QVERIFY(windows.examInfoWindow->isVisible());
        QVERIFY(!waitDialogOpen());
        QVERIFY(!windows.examWindow);

        const QString record = readReport(ReportFile::folder() + names[0]);
        QCOMPARE(ReportFile::splitRecord(record).size(), 11);

        m_server->enqueuePayload(QStringLiteral("ok"));
        sendStoredReport(record, false);
        QCOMPARE(m_server->requests.size(), 2);
        // The stored report gives the same bytes as the live send because the title has no quotes
        // to change and no cmd2 field is added.
        QCOMPARE(m_server->requests[1].body, m_server->requests[0].body);
        QCOMPARE(script.texts().last(), sent);
    }

    // A reply other than "ok" or "deja" is a failed attempt.
    void otherRepliesAreRetried_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("warning word") << 200 << QByteArray("debut|Warning: mysql_query()|fin");
        QTest::newRow("error page") << 200 << QByteArray("<html><body>Fatal error</body></html>");
        QTest::newRow("empty envelope") << 200 << QByteArray("debut||fin");
        // The body holds a good ok, yet the 404 status alone makes this a failed attempt.
        QTest::newRow("status 404") << 404 << QByteArray("debut|ok|fin");
    }

    void otherRepliesAreRetried()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        startDay({exam(QStringLiteral("41"), QStringLiteral("2015-12-28 09:00:00"))});
        tick();
        TestHttpServer::Reply reply;
        reply.status = status;
        reply.body = body;
        m_server->enqueue(reply);
        m_server->enqueuePayload(QStringLiteral("deja"));
        DialogScript script;
        timeOut();
        tick();
        QCOMPARE(script.texts(), (QStringList {status == 200 ? retryBadReply : retryConnection, already}));
        QCOMPARE(m_server->count(QStringLiteral("send")), 2);
        QCOMPARE(clientState().quitRequests, 1);
    }

    // Neither the report folder nor the desktop takes the report: a No first
    // offers another place, then warns and asks again; refused twice, the
    // answers stay in memory.
    void unsavedAnswersWarn()
    {
        startDay({exam(QStringLiteral("41"), QStringLiteral("2015-12-28 09:00:00"))});
        tick();
        QList<QFile *> blockers;
        for (const QString &folder : {ReportFile::folder(), desktop()}) {
            QDir(folder).removeRecursively();
            // A plain file at the folder's own path keeps the folder from being created.
            // cleanPath() removes the trailing slash, with which the path could not name a file.
            auto *blocker = new QFile(QDir::cleanPath(folder), this);
            QVERIFY(blocker->open(QIODevice::WriteOnly));
            blocker->close();
            blockers << blocker;
        }
        TestHttpServer::Reply refused;
        refused.status = 500;
        m_server->setDefaultReply(refused);
        DialogScript script;
        // In order: No to the retry, Yes to the first warning, which starts another attempt, then
        // No to the retry and No to the second warning, which ends it. The folder dialog before
        // each warning yields no place to save, so the answers stay unsaved.
        script.answers = {QMessageBox::No, QMessageBox::Yes, QMessageBox::No, QMessageBox::No};
        timeOut();
        tick();
        QCOMPARE(script.texts(),
                 (QStringList {retryConnection, Answers::notSavedWarning(), retryConnection,
                               Answers::notSavedWarning()}));
        QCOMPARE(script.fileCalls.size(), 2);
        QCOMPARE(script.fileCalls[0].kind, Dialogs::FileDialogCall::ExistingDirectory);
        QCOMPARE(script.fileCalls[0].caption, KeptAnswers::elsewhereCaption());
        QCOMPARE(m_server->requests.size(), 2);
        QCOMPARE(KeptAnswers::heldCount(), 1);
        QCOMPARE(clientState().quitRequests, 0);
        QVERIFY(!waitDialogOpen());
        // A file left here would stop init() from making the folders for the next test.
        for (QFile *blocker : blockers)
            QVERIFY(blocker->remove());
        KeptAnswers::clearHeld();
    }

    // The send button with a later exam waiting: no quit, the information window is back.
    void sendButtonWithExamWaiting()
    {
        startDay({exam(QStringLiteral("41"), QStringLiteral("2015-12-28 09:00:00")),
                  exam(QStringLiteral("42"), QStringLiteral("2015-12-28 11:00:00"))});
        tick();
        QVERIFY(!windows.examInfoWindow->isVisible());
        m_server->enqueuePayload(QStringLiteral("ok"));
        DialogScript script;
        windows.examWindow->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        QCOMPARE(script.texts(), QStringList {sent});
        QCOMPARE(script.waitDialogShown, QList<bool> {false}); // not left behind the message
        // Just the send: with exam 42 still to come, the day's exams are not asked for again,
        // unlike after the last one.
        QCOMPARE(m_server->requests.size(), 1);
        QCOMPARE(m_server->requests[0].field(QStringLiteral("id")), QStringLiteral("41"));
        QCOMPARE(clientState().quitRequests, 0);
        QVERIFY(windows.examInfoWindow->isVisible());
        QCOMPARE(windows.examInfoWindow->rowCount(), 1);
    }

    // The next exam opens while a send still waits for a Yes: its success
    // neither ends the application nor covers the new exam.
    void nextExamOpensDuringRetry()
    {
        startDay({exam(QStringLiteral("41"), QStringLiteral("2015-12-28 09:00:00")),
                  exam(QStringLiteral("42"), QStringLiteral("2015-12-28 09:00:00"))});
        // Both exams have reached their start, but this tick opens just the first of them.
        tick();
        QPointer<FrmWeb> first = windows.examWindow;
        m_server->enqueueStatus(500);
        m_server->enqueuePayload(QStringLiteral("ok"));
        DialogScript script;
        script.onMessage = [&](const Dialogs::MessageCall &call) {
            if (call.text == retryConnection)
                tick(); // the second exam's start has been reached
        };
        // Called directly instead of timeOut() and a tick: moving the clock past 09:30 would also
        // end exam 42.
        m_countdown->submitAnswers();
        QCOMPARE(script.texts(), (QStringList {retryConnection, sent}));
        QVERIFY(windows.examWindow);
        QVERIFY(windows.examWindow != first);
        QVERIFY(windows.examWindow->isVisible());
        QVERIFY(m_countdown->examRunning);
        QVERIFY(!windows.examInfoWindow->isVisible());
        QCOMPARE(clientState().quitRequests, 0);
    }

    // The window system closes the exam window: the answers are sent first.
    void closedByWindowSystem()
    {
        startDay({exam(QStringLiteral("41"), QStringLiteral("2015-12-28 09:00:00"))});
        tick();
        answerPage();
        QPointer<FrmWeb> web = windows.examWindow;
        m_server->enqueuePayload(QStringLiteral("ok"));
        DialogScript script;
        bool hiddenWhileSending = false;
        script.onMessage = [&](const Dialogs::MessageCall &) {
            // At the moment of the message the window has to be hidden but not yet deleted.
            hiddenWhileSending = web && !web->isVisible();
        };
        // close() returns true when the window accepts it, and the send has finished by then, so
        // the checks can follow at once.
        QVERIFY(web->close());
        QCOMPARE(m_server->count(QStringLiteral("send")), 1);
        QCOMPARE(m_server->requests[0].field(QStringLiteral("txt")), expectedAnswers());
        QCOMPARE(script.texts(), QStringList {sent});
        QVERIFY(hiddenWhileSending);
        QVERIFY(!m_countdown->examRunning);
        QVERIFY(!windows.examWindow);
        QCOMPARE(reports(ReportFile::folder()).size(), 1);
        // The shared pointer is already clear, but the window object itself goes away when the
        // deferred deletes are run.
        TestSupport::flushDeletes();
        QVERIFY(!web);
        // The tick after it has nothing to submit.
        tick();
        QCOMPARE(m_server->count(QStringLiteral("send")), 1);
    }

    void noExamWindow()
    {
        startDay({exam(QStringLiteral("41"), QStringLiteral("2015-12-28 09:00:00"))});
        tick();
        // Deleting the object skips close(), so nothing is submitted and the countdown still holds
        // the exam as running when the time runs out.
        delete windows.examWindow.data();
        QVERIFY(m_countdown->examRunning);
        DialogScript script;
        timeOut();
        tick();
        QVERIFY(!m_countdown->examRunning);
        QVERIFY(m_server->requests.isEmpty());
        QVERIFY(script.messages.isEmpty());
        QVERIFY(windows.examInfoWindow->isVisible());
        QVERIFY(reports(ReportFile::folder()).isEmpty());
    }

    // An exam whose document never came: nothing to save or send.
    void examWithoutDocument()
    {
        Exam e = exam(QStringLiteral("41"), QStringLiteral("2015-12-28 09:00:00"));
        // startDay() leaves an exam with an empty document out of the document lists, so the
        // window opens with nothing loaded.
        e.document.clear();
        startDay({e});
        tick();
        QVERIFY(windows.examWindow);
        QVERIFY(!windows.examWindow->isLoaded());
        DialogScript script;
        timeOut();
        tick();
        QVERIFY(!m_countdown->examRunning);
        QVERIFY(!windows.examWindow);
        QVERIFY(m_server->requests.isEmpty());
        QVERIFY(reports(ReportFile::folder()).isEmpty());
        QVERIFY(windows.examInfoWindow->isVisible());
    }
};

VORLESK_TEST_MAIN(TestSubmission)
#include "tst_submission.moc"
