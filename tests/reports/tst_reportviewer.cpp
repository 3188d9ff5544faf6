/*
 * Qt Test suite for the report viewer window, the HTML page built from a report record, and the
 * button that posts a report back for editing. Before each test function and data row, init starts
 * a new local HTTP server and points the client settings at it. The tests that open a viewer
 * register it in the shared clientWindows() structure, then feed it record text through loadReport
 * or close it. Results are read from the viewer's public fields, the text shown in its web frame,
 * the captured message boxes and the requests the server received.
 */
#include "support/testmain.h"

#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "core/frmurl.h"
#include "core/reportfile.h"
#include "core/reportlist.h"
#include "core/reportpage.h"
#include "net/command.h"
#include "net/frmConnect.h"
#include "reportfixture.h"
#include "reports/FrmView.h"
#include "reports/frmOptions.h"
#include "support/dialogscript.h"
#include "support/testhttpserver.h"

#include <QPushButton>
#include <QWebFrame>
#include <QWebView>

using ReportFixture::Record;

// Lets the server's reply travel through a QTest data column as a QVariant; addColumn and QFETCH
// need it, and the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TestHttpServer::Reply)

namespace {
const QString notGraded = QStringLiteral("<div id='total'>لم يتم تصحيح هذا الامتحان بعد</div>");
// The trailing spaces belong to the expected text, because the captured messages are compared
// exactly.
const QString damagedMessage = QStringLiteral("الامتحان معطوب    ");
} // namespace

class TestReportViewer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void pageHeader();
    void damagedOnlyWhenAnswersAreNotEmpty_data();
    void damagedOnlyWhenAnswersAreNotEmpty();
    void loadReportShowsTheRecord();
    void editSend_data();
    void editSend();
    void closingBringsBackTheReportsManager();

private:
    // Does not call show(): loadReportShowsTheRecord expects the viewer to be visible and
    // maximized straight after construction. The pointer is also stored in clientWindows(), which
    // the closing test expects to be empty again once the viewer is gone.
    FrmView *openViewer()
    {
        auto *viewer = new FrmView;
        clientWindows().reportViewerWindow = viewer;
        return viewer;
    }
    TestHttpServer *m_server = nullptr;
};

// The server has to exist before the settings are written, since its url() goes into them.
// Deleting the previous one first is harmless on the initial run, when the pointer is still null,
// and drops the requests recorded by an earlier row.
void TestReportViewer::init()
{
    delete m_server;
    m_server = new TestHttpServer(this);
    TestSupport::writeSettings({{QStringLiteral("url"), m_server->url()},
                                {QStringLiteral("nameBrimol"), ReportFixture::instituteSetting()},
                                {QStringLiteral("id_user"), QStringLiteral("17")},
                                {QStringLiteral("group"), QStringLiteral("no")},
                                {QStringLiteral("type_user"), QStringLiteral("-1")}});
    TestSupport::resetClient();
}

// Exercises splitRecord and buildReportPage directly, without a window or server. Markup in the
// name and title must come out escaped, so "<b>&</b>" is expected as "&lt;b&gt;&amp;&lt;/b&gt;".
void TestReportViewer::pageHeader()
{
    Record r;
    r.name = QStringLiteral("سعيد <b>&</b>");
    r.email = QStringLiteral("s@example.org");
    r.institute = QStringLiteral("معهد آخر"); // the header names the configured institute
    r.title = QStringLiteral("امتحان الفقه <script>");
    // The capital W matters: finding "wajib" further down proves the lower-casing.
    r.answers = QStringLiteral("1<:>ما حكم الوضوء<:>1<:>Wajib");
    const ReportPage page = buildReportPage(ReportFile::splitRecord(r.text()), ReportFixture::institute());
    QVERIFY(!page.damaged);
    QVERIFY(page.html.contains(QStringLiteral(
        "<div id='userinfo'>الاسم : سعيد &lt;b&gt;&amp;&lt;/b&gt;<br />البريد: s@example.org</div>")));
    QVERIFY(
        page.html.contains(QStringLiteral("<div id='brimolinfo'>معهد الفرقان<br />للعلوم الشرعية</div>")));
    QVERIFY(page.html.contains(QStringLiteral("<div id='mada'>امتحان الفقه &lt;script&gt;</div>")));
    QVERIFY(page.html.contains(notGraded));
    QVERIFY(page.html.contains(QStringLiteral("wajib"))); // the answered page reads lower case
    // Leftover placeholders would mean that part of the template was not filled in.
    QVERIFY(!page.html.contains(QStringLiteral("#userinfo#")));
    QVERIFY(!page.html.contains(QStringLiteral("#total#")));
}

// The rows separate three cases: text with "<:>" separators, no text at all, and text without a
// separator. Only the last counts as damaged; empty answers give neither a message nor a page.
void TestReportViewer::damagedOnlyWhenAnswersAreNotEmpty_data()
{
    QTest::addColumn<QString>("answers");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("answers") << QStringLiteral("1<:>سؤال<:>3<:>2<:>[on]نعم<:>[no]لا") << false;
    QTest::newRow("empty answers") << QString() << false;
    QTest::newRow("one field") << QStringLiteral("معطوب") << true;
}

void TestReportViewer::damagedOnlyWhenAnswersAreNotEmpty()
{
    QFETCH(QString, answers);
    QFETCH(bool, damaged);
    // Created before loadReport so that a message box raised during loading is captured.
    DialogScript script;
    Record r;
    r.answers = answers;
    FrmView *viewer = openViewer();
    viewer->loadReport(r.text());
    if (damaged) {
        // Comparing the whole list also proves there was exactly one message, which makes
        // messages[0] valid below.
        QCOMPARE(script.texts(), QStringList {damagedMessage});
        QCOMPARE(script.messages[0].title, QStringLiteral("رسالة"));
        QCOMPARE(script.messages[0].buttons, QList<QMessageBox::StandardButton> {QMessageBox::Ok});
    } else {
        QVERIFY(script.messages.isEmpty());
    }
    // No page: the view is blank rather than a header without an exam.
    const bool rendered = !answers.isEmpty() && !damaged;
    // The row "answers" gives rendered = true and so a non-empty pageHtml; "empty answers" and
    // "one field" both give false and must leave it empty.
    QCOMPARE(viewer->pageHtml.isEmpty(), !rendered);
    QWebFrame *frame = viewer->findChild<QWebView *>(QStringLiteral("web"))->page()->mainFrame();
    // Page loading is asynchronous, so the rendered text is polled for up to five seconds.
    if (rendered)
        QTRY_VERIFY_WITH_TIMEOUT(
            frame->toPlainText().contains(QStringLiteral("لم يتم تصحيح هذا الامتحان بعد")), 5000);
    else
        QCOMPARE(frame->toPlainText(), QString());
}

void TestReportViewer::loadReportShowsTheRecord()
{
    DialogScript script;
    Record r;
    FrmView *viewer = openViewer();
    QCOMPARE(viewer->windowTitle(), QStringLiteral("عرض التقارير"));
    QVERIFY(viewer->isVisible());
    QVERIFY(viewer->windowState() & Qt::WindowMaximized);
    QVERIFY(!(viewer->windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(viewer->findChild<QPushButton *>(QStringLiteral("pushButton"))->text(),
             QStringLiteral("إرسال التقرير لتعديله"));

    // The default fixture record supplies the expected values, including the numbers 17, 3 and 2.
    viewer->loadReport(r.text());
    QCOMPARE(viewer->reportRecord, r.text());
    QCOMPARE(viewer->stamp, r.stamp);
    QCOMPARE(viewer->studentName, r.name);
    QCOMPARE(viewer->memberNumber, 17);
    QCOMPARE(viewer->cohortNumber, 3);
    QCOMPARE(viewer->classNumber, 2);
    QCOMPARE(viewer->title, r.title);
    QCOMPARE(viewer->answers, r.answers);
    QVERIFY(viewer->pageHtml.contains(notGraded));
    QWebFrame *frame = viewer->findChild<QWebView *>(QStringLiteral("web"))->page()->mainFrame();
    // The page waits for its style sheet before the body is parsed.
    QTRY_VERIFY_WITH_TIMEOUT(frame->toPlainText().contains(QStringLiteral("واجب")), 5000);
    QVERIFY(frame->toPlainText().contains(r.name));
    QCOMPARE(clientState().instituteName, ReportFixture::institute());
    QVERIFY(script.messages.isEmpty());
}

// Pairs a server reply with the message the user should see: two differing answers in the body,
// and a dropped connection that must end in the shared connection failure text.
void TestReportViewer::editSend_data()
{
    QTest::addColumn<TestHttpServer::Reply>("reply");
    QTest::addColumn<QString>("message");
    TestHttpServer::Reply ok;
    ok.body = TestHttpServer::envelope(QStringLiteral("ok"));
    TestHttpServer::Reply deja;
    deja.body = TestHttpServer::envelope(QStringLiteral("DEJA"));
    TestHttpServer::Reply down;
    down.drop = true;
    QTest::newRow("ok") << ok << QStringLiteral("تم بحمد الله إرسال الامتحان بنجاح    ");
    QTest::newRow("deja") << deja
                          << QStringLiteral("لقد تم استقبال امتحانك من قبل لا يمكنك إرساله مجددا    ");
    QTest::newRow("failure") << down << SharedMessages::connectionFailure();
}

void TestReportViewer::editSend()
{
    QFETCH(TestHttpServer::Reply, reply);
    QFETCH(QString, message);
    DialogScript script;
    // Caps the wait for a reply at two seconds.
    FrmURL::setTimeoutMs(2000);
    m_server->setDefaultReply(reply);
    Record r;
    // Differs from the id_user of 17 that init writes to the settings, so finding 99 in the
    // request shows that the id comes from the record.
    r.member = QStringLiteral("99");
    FrmView *viewer = openViewer();
    viewer->loadReport(r.text());
    // The checks below do not wait, so the request, its reply and the resulting message must all
    // be finished when click() returns.
    viewer->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();

    QVERIFY(!m_server->requests.isEmpty());
    const auto &request = m_server->requests[0];
    // Skips the first field and checks the remaining names in their exact order.
    QCOMPARE(request.fieldNames().mid(1),
             (QStringList {QStringLiteral("cmd"), QStringLiteral("cmd2"), QStringLiteral("id_user"),
                           QStringLiteral("isgroup"), QStringLiteral("txt"), QStringLiteral("id"),
                           QStringLiteral("titre")}));
    QCOMPARE(request.field(QStringLiteral("cmd")), QStringLiteral("send"));
    QCOMPARE(request.field(QStringLiteral("cmd2")), QStringLiteral("edit"));
    QCOMPARE(request.field(QStringLiteral("id_user")), QStringLiteral("99"));
    QCOMPARE(script.texts(), QStringList {message});
    // Deferred deletions have to run before the wait dialog pointer can be expected to be null.
    TestSupport::flushDeletes();
    QVERIFY(!clientWindows().waitDialog);
}

void TestReportViewer::closingBringsBackTheReportsManager()
{
    ClientWindows &windows = clientWindows();
    DialogScript script;
    auto *reports = new frmOptions;
    windows.reportsWindow = reports;
    // A QPointer turns null when the viewer is destroyed, so it can be tested after close(), where
    // a raw pointer would dangle.
    QPointer<FrmView> viewer = openViewer();
    // The manager starts hidden, so its being visible later must result from closing the viewer.
    QVERIFY(!reports->isVisible());
    viewer->close();
    TestSupport::flushDeletes();
    QVERIFY(!viewer);
    QVERIFY(!windows.reportViewerWindow);
    QVERIFY(reports->isVisible());

    // Without a reports manager the viewer simply goes.
    reports->close();
    // Finishes the manager's pending deletion before the second viewer is opened.
    TestSupport::flushDeletes();
    viewer = openViewer();
    viewer->close();
    TestSupport::flushDeletes();
    QVERIFY(!viewer);
    QVERIFY(!windows.reportViewerWindow);
}

// The moc include that follows is needed because the Q_OBJECT class is defined in this .cpp rather
// than in a header.
VORLESK_TEST_MAIN(TestReportViewer)
#include "tst_reportviewer.moc"
