/*
 * Checks the way of an exam's answers from the page's forms to the server. The build tests merge
 * an exam document with a list of forms and compare the resulting answer text. The stored report
 * tests pass one record to sendStoredReport() and look at the request a local test server
 * received, the messages the user was shown and the state of the wait dialog. A new server is made
 * before each row and its address put into the shared client state, and replies are queued before
 * the send.
 */
#include "support/dialogscript.h"
#include "support/testhttpserver.h"
#include "support/testmain.h"

#include "common/clientwindows.h"
#include "core/answers.h"
#include "core/clientstate.h"
#include "net/frmConnect.h"
#include "taking/submission.h"

#include <QApplication>

using Answers::PageForm;
// QTest keeps table cells as QVariant, which needs this to hold a list of forms. The macro must
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<PageForm>)

namespace {
// The form of a text question; its list of ticks stays empty.
PageForm text(const QString &value)
{
    PageForm f;
    f.hasTextArea = true;
    f.text = value;
    return f;
}

// Ticks are strings rather than booleans, so the tables can also pass an empty string or
// "undefined" and show that they count as not ticked.
PageForm choices(const QStringList &checked)
{
    PageForm f;
    f.checked = checked;
    return f;
}

// A record as the report file stores it.
QString record(const QString &id = QStringLiteral("31"), const QString &title = QStringLiteral("t"),
               const QString &answers = QStringLiteral("1<:>q<:>1<:>a"))
{
    // Eleven fields, and their order matters: storedReportBody expects the fourth (808) as
    // id_user, the sixth as the group, the seventh as the id, the tenth as the title and the last
    // as the answers.
    return QStringList {QStringLiteral("2015-12-28_14.05.09"),
                        QStringLiteral("name"),
                        QStringLiteral("e@x.org"),
                        QStringLiteral("808"),
                        QStringLiteral("brimol"),
                        QStringLiteral("الفوج 3"),
                        id,
                        QStringLiteral("3"),
                        QStringLiteral("2"),
                        title,
                        answers}
        .join(QStringLiteral("<::>"));
}

// The second argument lists characters that stay as they are. Spaces, backquotes and Arabic
// letters are still encoded, a space as %20 and a backquote as %60.
QByteArray enc(const QString &value) { return QUrl::toPercentEncoding(value, "!$'()*,;:@/?"); }
} // namespace

class TestAnswers : public QObject
{
    // The shared set of windows, used to see whether a wait dialog exists or is still visible
    // after a send.
    ClientWindows &windows = clientWindows();
    Q_OBJECT

    TestHttpServer *m_server = nullptr;

private slots:
    // Qt Test calls this before every row, so no queued reply or recorded request passes from one
    // to the next.
    void init()
    {
        TestSupport::resetClient();
        delete m_server;
        m_server = new TestHttpServer;
        // Must follow the creation of the server, whose address is only known then.
        clientState().serverUrl = m_server->url();
        // Number and group differ on purpose from the 808 and the group in record(), so
        // storedReportBody can tell whether the report's own values are sent.
        clientState().memberNumber = 17;
        clientState().groupName = QStringLiteral("no");
    }

    // Runs after a failed row too; clearing the pointer keeps the delete in init() from freeing
    // the server twice.
    void cleanup()
    {
        delete m_server;
        m_server = nullptr;
    }

    void build_data()
    {
        // A document is a count followed by records split by |. Kind 1 has question, kind and
        // letter limit; kinds 2 and 3 have question, kind, number of choices and the choices. The
        // result uses <:> instead and puts the answer in place of the limit.
        QTest::addColumn<QString>("document");
        QTest::addColumn<QList<PageForm>>("forms");
        QTest::addColumn<QString>("expected");

        // The separators' characters must not survive in an answer: | turns into a colon, < and >
        // into spaces, so a|b<c>d is sent as a:b c d.
        QTest::newRow("reserved characters")
            << QStringLiteral("1|q|1|-1") << QList<PageForm> {text(QStringLiteral("a|b<c>d"))}
            << QStringLiteral("1<:>q<:>1<:>a:b c d");
        QTest::newRow("limit 5 of 8 letters")
            << QStringLiteral("1|q|1|5") << QList<PageForm> {text(QStringLiteral("abcdefgh"))}
            << QStringLiteral("1<:>q<:>1<:>abcde");
        // -1 means no limit, whereas 0 in the next row is a real limit that leaves no letter.
        QTest::newRow("limit -1 keeps all")
            << QStringLiteral("1|q|1|-1") << QList<PageForm> {text(QStringLiteral("abcdefgh"))}
            << QStringLiteral("1<:>q<:>1<:>abcdefgh");
        QTest::newRow("limit 0 empties")
            << QStringLiteral("1|q|1|0") << QList<PageForm> {text(QStringLiteral("abcdefgh"))}
            << QStringLiteral("1<:>q<:>1<:>");
        QTest::newRow("second of three ticked")
            << QStringLiteral("1|q|2|3|a|b|c")
            << QList<PageForm> {choices(
                   {QStringLiteral("false"), QStringLiteral("true"), QStringLiteral("false")})}
            << "1<:>q<:>2<:>3<:>[no]a<:>[on]b<:>[no]c";
        QTest::newRow("only true ticks")
            << QStringLiteral("1|q|3|3|a|b|c")
            << QList<PageForm> {choices(
                   {QStringLiteral(""), QStringLiteral("undefined"), QStringLiteral("true")})}
            << "1<:>q<:>3<:>3<:>[no]a<:>[no]b<:>[on]c";
        // Forms are used up in order: the text question takes the first, the choice question the
        // second.
        QTest::newRow("unanswered") << "2|q1|1|-1|q2|3|2|yes|no"
                                    << QList<PageForm> {text(QStringLiteral("")),
                                                        choices({QStringLiteral("false"),
                                                                 QStringLiteral("false")})}
                                    << "2<:>q1<:>1<:><:>q2<:>3<:>2<:>[no]yes<:>[no]no";
        // A record of another kind is not on the page: the forms stay aligned.
        QTest::newRow("other kind uses no form")
            << QStringLiteral("3|odd|9|q2|1|-1|q3|3|2|y|n")
            << QList<PageForm> {text(QStringLiteral("hello")),
                                choices({QStringLiteral("false"), QStringLiteral("true")})}
            << "3<:>odd<:>9<:>q2<:>1<:>hello<:>q3<:>3<:>2<:>[no]y<:>[on]n";
        // The claimed number 5 is passed on unchanged, but only the two choices present are
        // written.
        QTest::newRow("more choices claimed than present")
            << QStringLiteral("1|q|2|5|a|b")
            << QList<PageForm> {choices({QStringLiteral("true"), QStringLiteral("true")})}
            << "1<:>q<:>2<:>5<:>[on]a<:>[on]b";
        // Questions without a form count as unanswered: empty text, and [no] before each choice.
        QTest::newRow("page without forms")
            << "2|q1|1|3|q2|2|1|x" << QList<PageForm> {} << "2<:>q1<:>1<:><:>q2<:>2<:>1<:>[no]x";
        // With the limit missing the record is incomplete, and the typed abc is not taken over.
        QTest::newRow("text record cut short")
            << QStringLiteral("1|q|1") << QList<PageForm> {text(QStringLiteral("abc"))}
            << QStringLiteral("1<:>q<:>1<:>");
        // The count decides how many records are read, so nothing after the 0 is written.
        QTest::newRow("count 0 renders nothing")
            << QStringLiteral("0|q|1|-1") << QList<PageForm> {text(QStringLiteral("abc"))}
            << QStringLiteral("0");
        QTest::newRow("empty document") << "" << QList<PageForm> {} << "";
    }

    void build()
    {
        QFETCH(QString, document);
        QFETCH(QList<PageForm>, forms);
        QFETCH(QString, expected);
        QCOMPARE(Answers::build(document, forms), expected);
    }

    void quoting()
    {
        // A single quote becomes one backquote and a double quote becomes two.
        QCOMPARE(Answers::quoteForSubmission(QStringLiteral("it's \"x\"")), QStringLiteral("it`s ``x``"));
    }

    void storedReportBody_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::newRow("manager") << false;
        QTest::newRow("viewer edit") << true;
    }

    // The member number and group of the report are sent, not the current ones.
    void storedReportBody()
    {
        QFETCH(bool, edit);
        DialogScript script;
        // The reply is queued first because the checks follow straight after the call, which must
        // have dealt with the answer by the time it returns.
        m_server->enqueuePayload(QStringLiteral("OK"));
        sendStoredReport(record(QStringLiteral("31"), QStringLiteral("امتحان 'الفقه' \"1\""),
                                QStringLiteral("1<:>q<:>1<:>it's \"so\"")),
                         edit);
        QCOMPARE(m_server->requests.size(), 1);
        // Quotes are treated differently by field: in the answers it's "so" becomes it-s ``so``,
        // while the title loses its single quotes altogether. Only the edit case adds cmd2=edit,
        // directly after cmd.
        const QByteArray expected = "?" + m_server->url().toUtf8() + "&cmd=send" + (edit ? "&cmd2=edit" : "")
            + "&id_user=808&isgroup=" + enc(QStringLiteral("الفوج 3"))
            + "&txt=" + enc(QStringLiteral("1<:>q<:>1<:>it-s ``so``"))
            + "&id=31&titre=" + enc(QStringLiteral("امتحان الفقه ``1``"));
        QCOMPARE(m_server->requests[0].body, expected);
        QCOMPARE(script.texts(), QStringList {QStringLiteral("تم بحمد الله إرسال الامتحان بنجاح    ")});
        QCOMPARE(script.messages[0].title, QStringLiteral("رسالة"));
        // The dialog may never have been made or may still exist hidden; both are accepted.
        QVERIFY(!windows.waitDialog || !windows.waitDialog->isVisible());
    }

    void storedReportReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("texts");
        const QString failed = QStringLiteral("فشل الاتصال لانقطاع الخط حاول من جديد    ");
        const QString generic = QStringLiteral("حدث خلل ما الرجاء المحاولة من جديد    ");
        // A failed request and a reply that arrives without a usable word between debut| and |fin
        // lead to different messages.
        QTest::newRow("500") << 500 << QByteArray() << QStringList {failed};
        QTest::newRow("no envelope") << 200 << QByteArray("<html>oops</html>") << QStringList {generic};
        QTest::newRow("empty envelope") << 200 << QByteArray("debut||fin") << QStringList {generic};
        QTest::newRow("deja") << 200 << QByteArray("debut|Deja|fin")
                              << QStringList {QStringLiteral(
                                     "لقد تم استقبال امتحانك من قبل لا يمكنك إرساله مجددا    ")};
        // A word the client does not know produces no message at all.
        QTest::newRow("other word") << 200 << QByteArray("debut|warning|fin") << QStringList {};
        QTest::newRow("no supervisor logged in")
            << 200 << QByteArray("debut|no admin|fin")
            << QStringList {
                   QStringLiteral("يجب أن يسجل مشرف دخوله على هذا الحاسوب أولا، ثم أعد المحاولة    ")};
    }

    void storedReportReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, texts);
        DialogScript script;
        TestHttpServer::Reply reply;
        reply.status = status;
        reply.body = body;
        // The raw body is queued, so that rows can leave out the envelope.
        m_server->enqueue(reply);
        sendStoredReport(record(), false);
        // One request even after status 500: a failed send is not repeated by itself.
        QCOMPARE(m_server->requests.size(), 1);
        QCOMPARE(script.texts(), texts);
        QVERIFY(!windows.waitDialog || !windows.waitDialog->isVisible());
    }

    void storedReportRefused_data()
    {
        QTest::addColumn<QString>("rec");
        // section() with 0 to 9 keeps the first ten fields and so cuts off the answers.
        QTest::newRow("ten fields") << record().section(QStringLiteral("<::>"), 0, 9);
        QTest::newRow("twelve fields") << record() + QStringLiteral("<::>x");
        QTest::newRow("id not a number") << record(QStringLiteral("12a"));
        QTest::newRow("id empty") << record(QString());
        QTest::newRow("id negative") << record(QStringLiteral("-3"));
        QTest::newRow("empty") << QString();
    }

    void storedReportRefused()
    {
        QFETCH(QString, rec);
        DialogScript script;
        sendStoredReport(rec, true);
        QCOMPARE(script.texts(), QStringList {QStringLiteral("حدث خلل ما الرجاء المحاولة من جديد    ")});
        QVERIFY(m_server->requests.isEmpty());
        // Stricter than in the other tests: a bad record is turned away before a wait dialog is
        // even created, and no request is made.
        QVERIFY(!windows.waitDialog);
    }
};

VORLESK_TEST_MAIN(TestAnswers)
#include "tst_answers.moc"
