#include "support/testmain.h"

#include "common/exampage.h"
#include "common/exampagepage.h"

#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

// Arabic mixed with a colon and a number in the exam pages: every character
// must be laid out inside its own block, where it is drawn.
class TestBidiRuns : public QObject
{
    Q_OBJECT
private slots:
    void mixedTextStaysInItsBlock_data();
    void mixedTextStaysInItsBlock();
    void pageTextUnchanged();
    void textSetByThePageScript();
};

namespace {
const QString exam = QStringLiteral("2|التوحيد لغة: جعل الشيء واحدا، واصطلاحا: إفراد الله بالعبادة|1|120|اذكر الأركان|1|-1");

QString pageWithHeader(const QString &mada)
{
    QString page = renderExam(exam);
    page = fillHeaderBlock(page, QStringLiteral("mada"), mada);
    page = fillHeaderBlock(page, QStringLiteral("userinfo"), QStringLiteral("البريد: a@example.org"));
    page = fillHeaderBlock(page, QStringLiteral("brimolinfo"), QStringLiteral("معهد النور"));
    return fillHeaderBlock(page, QStringLiteral("total"), QString());
}

bool load(QWebView &view, const QString &html)
{
    QSignalSpy done(&view, &QWebView::loadFinished);
    view.setHtml(html, QUrl());
    return done.count() > 0 || done.wait(10000);
}

// Each character of the element's text whose box is empty or lies outside
// the element, as "index:code".
QString misplacedCharacters(QWebElement element)
{
    return element.evaluateJavaScript(QStringLiteral(R"JS(
        (function (e) {
            var box = e.getBoundingClientRect(), bad = [];
            var w = document.createTreeWalker(e, NodeFilter.SHOW_TEXT, null, false), t, at = 0;
            while ((t = w.nextNode())) {
                for (var k = 0; k < t.length; ++k, ++at) {
                    if (/\s/.test(t.data.charAt(k))) continue;
                    var r = document.createRange();
                    r.setStart(t, k); r.setEnd(t, k + 1);
                    var c = r.getBoundingClientRect();
                    if (c.width < 1 || c.left < box.left - 1 || c.right > box.right + 1)
                        bad.push(at + ':' + t.data.charCodeAt(k).toString(16));
                }
            }
            return bad.join(' ');
        })(this))JS")).toString();
}
} // namespace

void TestBidiRuns::mixedTextStaysInItsBlock_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<int>("index");
    QTest::newRow("question number") << "#soal" << 0;
    QTest::newRow("second question number") << "#soal" << 1;
    QTest::newRow("subject line") << "#mada" << 0;
    QTest::newRow("e-mail line") << "#userinfo" << 0;
    QTest::newRow("limit note") << "#notetxt" << 0;
    QTest::newRow("Arabic with colons and a comma") << "#soal2" << 0;
}

void TestBidiRuns::mixedTextStaysInItsBlock()
{
    QFETCH(QString, selector);
    QFETCH(int, index);
    QWebView view;
    view.setPage(new ExamPagePage(&view));
    view.resize(800, 600);
    QVERIFY(load(view, pageWithHeader(QStringLiteral("العقيدة [ الفوج:1  الفصل:1 ]"))));
    QWebElement e = view.page()->mainFrame()->findAllElements(selector).at(index);
    QVERIFY(!e.isNull());
    // The element shrinks to its text, so a run measured short shows.
    e.setStyleProperty(QStringLiteral("display"), QStringLiteral("table"));
    QCOMPARE(misplacedCharacters(e), QString());
}

void TestBidiRuns::pageTextUnchanged()
{
    const QString html = pageWithHeader(QStringLiteral("العقيدة [ الفوج:1  الفصل:1 ]"));
    QWebView plain;
    QWebView exam;
    exam.setPage(new ExamPagePage(&exam));
    QVERIFY(load(plain, html));
    QVERIFY(load(exam, html));
    QWebFrame *a = plain.page()->mainFrame();
    QWebFrame *b = exam.page()->mainFrame();
    QCOMPARE(b->toHtml(), a->toHtml());
    QCOMPARE(b->toPlainText(), a->toPlainText());
    QCOMPARE(b->findFirstElement(QStringLiteral("#soal")).toPlainText(), QStringLiteral("السؤال رقم : 1"));
    QCOMPARE(b->findFirstElement(QStringLiteral("#mada")).toPlainText(),
             a->findFirstElement(QStringLiteral("#mada")).toPlainText());
}

void TestBidiRuns::textSetByThePageScript()
{
    QWebView view;
    view.setPage(new ExamPagePage(&view));
    view.resize(800, 600);
    QVERIFY(load(view, pageWithHeader(QString())));
    QWebFrame *f = view.page()->mainFrame();
    QWebElement area = f->findFirstElement(QStringLiteral("textarea"));
    area.evaluateJavaScript(QStringLiteral("this.value = 'أبت'; textchange(this)"));
    QWebElement msg = f->findFirstElement(QStringLiteral("#msgtxt"));
    QCOMPARE(msg.toPlainText(), QStringLiteral("عدد الحروف المتبقية :117"));
    msg.setStyleProperty(QStringLiteral("display"), QStringLiteral("table"));
    QTRY_COMPARE_WITH_TIMEOUT(misplacedCharacters(msg), QString(), 5000);
}

VORLESK_TEST_MAIN(TestBidiRuns)
#include "tst_bidiruns.moc"
