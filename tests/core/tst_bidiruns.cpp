#include "support/testmain.h"

#include "common/exampagepage.h"
#include "core/exampage.h"

#include <QImage>
#include <QPainter>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

// Arabic mixed with a colon and a number in the exam pages: every character
// must be laid out inside its own block, where it is drawn.
class TestBidiRuns : public QObject
{
    Q_OBJECT
private slots:
    void mixedTextStaysInItsBlock_data();
    void mixedTextStaysInItsBlock();
    void longLinesBreakInTheirBlock_data();
    void longLinesBreakInTheirBlock();
    void pageTextUnchanged();
    void textSetByThePageScript();
    void manyTextsSetInOneScript();
    void splitWithAStyleOfThePagesOwn();
    void bodyShownWhateverThePage_data();
    void bodyShownWhateverThePage();
    void areaTextShown_data();
    void areaTextShown();
    void longTypedLineShowsItsEnd();
};

namespace {
const QString exam =
    QStringLiteral("2|التوحيد لغة: جعل الشيء واحدا، واصطلاحا: إفراد الله بالعبادة|1|120|اذكر الأركان|1|-1");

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

// An 800 x 600 view of the exam page, with the page's own scripts.
bool loadExamView(QWebView &view, const QString &mada = QString())
{
    view.setPage(new ExamPagePage(&view));
    view.resize(800, 600);
    return load(view, pageWithHeader(mada));
}

// Each character of the element's text whose box is empty or lies outside
// the element, as "index:code".
QString misplacedCharacters(QWebElement element)
{
    return element
        .evaluateJavaScript(QStringLiteral(R"JS(
        (function (e) {
            var box = e.getBoundingClientRect(), bad = [];
            var w = document.createTreeWalker(e, NodeFilter.SHOW_TEXT, null, false), t, at = 0;
            while ((t = w.nextNode())) {
                for (var k = 0; k < t.length; ++k, ++at) {
                    // Blanks, and marks, which have no width of their own.
                    if (/[\s\u064B-\u065F\u0670]/.test(t.data.charAt(k))) continue;
                    var r = document.createRange();
                    r.setStart(t, k); r.setEnd(t, k + 1);
                    var c = r.getBoundingClientRect();
                    if (c.width < 1 || c.left < box.left - 1 || c.right > box.right + 1)
                        bad.push(at + ':' + t.data.charCodeAt(k).toString(16));
                }
            }
            return bad.join(' ');
        })(this))JS"))
        .toString();
}
// Dark pixels inside the text area's client box, as the view draws it.
int inkInArea(QWebView &view, QWebElement area)
{
    const QRect client = area.geometry().adjusted(4, 4, -4, -4);
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.render(&painter);
    painter.end();
    int ink = 0;
    for (int y = client.top(); y <= client.bottom(); ++y)
        for (int x = client.left(); x <= client.right(); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    return ink;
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
    QVERIFY(loadExamView(view, QStringLiteral("العقيدة [ الفوج:1  الفصل:1 ]")));
    QWebElement e = view.page()->mainFrame()->findAllElements(selector).at(index);
    QVERIFY(!e.isNull());
    // The element shrinks to its text, so a run measured short shows.
    e.setStyleProperty(QStringLiteral("display"), QStringLiteral("table"));
    QCOMPARE(misplacedCharacters(e), QString());
}

void TestBidiRuns::longLinesBreakInTheirBlock_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("selector");
    QString words;
    for (int i = 0; i < 40; ++i)
        words += QStringLiteral("الصلاة الطهارة ");
    QTest::newRow("a long question") << renderExam(QStringLiteral("1|") + words + QStringLiteral("|1|-1"))
                                     << QStringLiteral("#soal2");
    QTest::newRow("a long answer") << renderAnsweredExam(QStringLiteral("1<:>سؤال<:>1<:>") + words)
                                   << QStringLiteral("#soaltxt");
}

void TestBidiRuns::longLinesBreakInTheirBlock()
{
    QFETCH(QString, page);
    QFETCH(QString, selector);
    QWebView view;
    view.setPage(new ExamPagePage(&view));
    view.resize(800, 600);
    QVERIFY(load(view, page));
    QWebElement e = view.page()->mainFrame()->findFirstElement(selector);
    QVERIFY(!e.isNull());
    QCOMPARE(misplacedCharacters(e), QString());
    QVERIFY2(e.geometry().height() > 60, qPrintable(QString::number(e.geometry().height())));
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
    // The copies drawn over the text areas are the only addition.
    b->evaluateJavaScript(
        QStringLiteral("[].slice.call(document.querySelectorAll('.vorlesk-area-copy')).forEach(function (c) {"
                       "  c.parentNode.style.position = ''; c.parentNode.removeChild(c); });"
                       "[].slice.call(document.getElementsByTagName('textarea')).forEach(function (t) {"
                       "  t.style.webkitTextFillColor = ''; });"));
    // An emptied inline style stays as an empty attribute.
    QCOMPARE(b->toHtml().remove(QStringLiteral(" style=\"\"")), a->toHtml());
    QCOMPARE(b->toPlainText(), a->toPlainText());
    QCOMPARE(b->findFirstElement(QStringLiteral("#soal")).toPlainText(), QStringLiteral("السؤال رقم : 1"));
    QCOMPARE(b->findFirstElement(QStringLiteral("#mada")).toPlainText(),
             a->findFirstElement(QStringLiteral("#mada")).toPlainText());
}

void TestBidiRuns::textSetByThePageScript()
{
    QWebView view;
    QVERIFY(loadExamView(view));
    QWebFrame *f = view.page()->mainFrame();
    QWebElement area = f->findFirstElement(QStringLiteral("textarea"));
    area.evaluateJavaScript(QStringLiteral("this.value = 'أبت'; textchange(this)"));
    QWebElement msg = f->findFirstElement(QStringLiteral("#msgtxt"));
    QCOMPARE(msg.toPlainText(), QStringLiteral("عدد الحروف المتبقية :117"));
    msg.setStyleProperty(QStringLiteral("display"), QStringLiteral("table"));
    QTRY_COMPARE_WITH_TIMEOUT(misplacedCharacters(msg), QString(), 5000);
}

// One script that changes the text of many blocks at once (the grading
// writes every question's note): each is laid out afresh, all in one layout.
void TestBidiRuns::manyTextsSetInOneScript()
{
    QString document = QStringLiteral("6");
    for (int q = 0; q < 6; ++q)
        document += QStringLiteral("|سؤال|1|") + QString::number(50 + q);
    QWebView view;
    view.setPage(new ExamPagePage(&view));
    view.resize(800, 600);
    QVERIFY(load(view, renderExam(document)));
    QWebFrame *f = view.page()->mainFrame();
    f->evaluateJavaScript(
        QStringLiteral("var a = document.getElementsByTagName('textarea');"
                       "for (var i = 0; i < a.length; ++i) { a[i].value = 'ب'; textchange(a[i]); }"));
    const QWebElementCollection notes = f->findAllElements(QStringLiteral("#msgtxt"));
    QCOMPARE(notes.count(), 6);
    for (int i = 0; i < notes.count(); ++i) {
        QWebElement msg = notes.at(i);
        QCOMPARE(msg.toPlainText(), QStringLiteral("عدد الحروف المتبقية :") + QString::number(50 + i - 1));
        msg.setStyleProperty(QStringLiteral("display"), QStringLiteral("table"));
        QTRY_COMPARE_WITH_TIMEOUT(misplacedCharacters(msg), QString(), 5000);
    }
}

// A page with a user style of its own (printing sets one) is laid out as
// it loads: its split text is laid out afresh, and the style is kept.
void TestBidiRuns::splitWithAStyleOfThePagesOwn()
{
    QWebView view;
    view.setPage(new ExamPagePage(&view));
    view.resize(800, 600);
    const QUrl own(QStringLiteral("data:text/css;charset=utf-8;base64,")
                   + QString::fromLatin1(QByteArray("#note { color: green; }").toBase64()));
    view.page()->settings()->setUserStyleSheetUrl(own);
    QVERIFY(load(view, pageWithHeader(QStringLiteral("العقيدة [ الفوج:1  الفصل:1 ]"))));
    QCOMPARE(view.page()->settings()->userStyleSheetUrl(), own);
    for (const QString &selector :
         {QStringLiteral("#soal"), QStringLiteral("#mada"), QStringLiteral("#notetxt")}) {
        QWebElement e = view.page()->mainFrame()->findFirstElement(selector);
        e.setStyleProperty(QStringLiteral("display"), QStringLiteral("table"));
        QCOMPARE(misplacedCharacters(e), QString());
    }
}

// The body is kept out of the layout only until its text is split: it is
// shown once the page has loaded, whether or not the scripts ran.
void TestBidiRuns::bodyShownWhateverThePage_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("scripts");
    QTest::newRow("exam page") << pageWithHeader(QString()) << true;
    QTest::newRow("scripts off") << pageWithHeader(QString()) << false;
    QTest::newRow("no body") << QStringLiteral("<html><head><title>x</title></head></html>") << true;
    QTest::newRow("plain text") << QStringLiteral("نص: 1") << true;
}

void TestBidiRuns::bodyShownWhateverThePage()
{
    QFETCH(QString, html);
    QFETCH(bool, scripts);
    QWebView view;
    view.setPage(new ExamPagePage(&view));
    view.page()->settings()->setAttribute(QWebSettings::JavascriptEnabled, scripts);
    view.resize(800, 600);
    QVERIFY(load(view, html));
    QCOMPARE(view.page()->settings()->userStyleSheetUrl(), QUrl());
    const QWebElement body = view.page()->mainFrame()->findFirstElement(QStringLiteral("body"));
    if (!body.isNull())
        QVERIFY(body.styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle)
                != QLatin1String("none"));
    // And again: a second page in the same view.
    QVERIFY(load(view, pageWithHeader(QString())));
    QCOMPARE(view.page()
                 ->mainFrame()
                 ->findFirstElement(QStringLiteral("body"))
                 .styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle),
             QStringLiteral("block"));
}

// What a student types into a text area stays visible inside it: QtWebKit
// draws a right-to-left line that ends in a blank, a colon, a comma or a mark
// on a blank, or that holds digits, past the area's edge (an empty box).
void TestBidiRuns::areaTextShown_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("a fatha on a blank") << QStringLiteral("العلم: نوربسم َ");
    QTest::newRow("colon and blank last") << QStringLiteral("العلم: ");
    QTest::newRow("comma last") << QStringLiteral("نور،");
    QTest::newRow("digits") << QStringLiteral("كم 5 صلوات في اليوم");
    QTest::newRow("Latin first") << QStringLiteral("Wudu is فرض");
    QTest::newRow("two lines") << QStringLiteral("سطر أول:\nسطر ثان، ");
}

void TestBidiRuns::areaTextShown()
{
    QFETCH(QString, typed);
    QWebView view;
    QVERIFY(loadExamView(view));
    QWebFrame *f = view.page()->mainFrame();
    QWebElement area = f->findFirstElement(QStringLiteral("textarea"));
    // As the keyboard of the page writes: the value, then its note.
    area.evaluateJavaScript(QStringLiteral("this.focus(); this.value = '%1'; textchange(this)")
                                .arg(QString(typed).replace(QLatin1Char('\n'), QLatin1String("\\n"))));
    QWebElement copy = f->findFirstElement(QStringLiteral(".vorlesk-area-copy"));
    QVERIFY(!copy.isNull());
    const QString value = area.evaluateJavaScript(QStringLiteral("this.value")).toString();
    QCOMPARE(copy.toPlainText().remove(QChar(0x200b)), value);
    QCOMPARE(area.evaluateJavaScript(QStringLiteral("this.style.webkitTextFillColor")).toString(),
             QStringLiteral("transparent"));
    // The copy covers the inside of the area, and every letter lies in it.
    const QString placed =
        area
            .evaluateJavaScript(QStringLiteral(
                "(function (t, c) { var a = t.getBoundingClientRect(), b = c.getBoundingClientRect();"
                " return [b.left - a.left - t.clientLeft, b.top - a.top - t.clientTop,"
                " b.width - t.clientWidth, b.height - t.clientHeight].join(' '); })"
                "(this, document.querySelector('.vorlesk-area-copy'))"))
            .toString();
    QCOMPARE(placed, QStringLiteral("0 0 0 0"));
    QCOMPARE(misplacedCharacters(copy), QString());

    // On screen: as much ink as the area's own drawing of the same text
    // aligned left, which QtWebKit keeps inside the box.
    // The copy is drawn from the next turn of the event loop on.
    int shown = 0;
    QTRY_VERIFY_WITH_TIMEOUT((shown = inkInArea(view, area)) > 30, 5000);
    copy.setStyleProperty(QStringLiteral("display"), QStringLiteral("none"));
    area.evaluateJavaScript(
        QStringLiteral("this.style.webkitTextFillColor = ''; this.style.textAlign = 'left'; this.blur()"));
    const int reference = inkInArea(view, area);
    QVERIFY2(reference > 30, qPrintable(QString::number(reference)));
    QVERIFY2(shown * 10 >= reference * 7, qPrintable(QStringLiteral("%1 of %2").arg(shown).arg(reference)));
}

void TestBidiRuns::longTypedLineShowsItsEnd()
{
    QWebView view;
    QVERIFY(loadExamView(view));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QWebFrame *f = view.page()->mainFrame();
    // The second question's area, which has no limit.
    QWebElement area = f->findAllElements(QStringLiteral("textarea")).at(1);
    area.evaluateJavaScript(QStringLiteral("this.focus()"));
    QString words;
    for (int i = 0; i < 40; ++i)
        words += QStringLiteral("الصلاة الطهارة ");
    TestSupport::typeText(&view, words + QStringLiteral("والزكاة"));
    // The copy scrolls with the area: the word typed last is in sight.
    const auto lastLetter = [&area]() -> QString {
        return area
            .evaluateJavaScript(QStringLiteral(R"JS(
            (function (t) {
                var c = t.parentNode.querySelector('.vorlesk-area-copy'), n = c ? c.lastChild : null;
                while (n && n.nodeType != 3) n = n.previousSibling;
                if (!n) return 'no copy';
                var r = document.createRange();
                r.setStart(n, n.length - 1); r.setEnd(n, n.length);
                var a = t.getBoundingClientRect(), b = r.getBoundingClientRect();
                var x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
                return b.width > 0 && x > a.left && x < a.right && y > a.top && y < a.bottom
                    ? 'shown' : [a.left, a.top, a.right, a.bottom, x, y].join(' ');
            })(this))JS"))
            .toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(lastLetter(), QStringLiteral("shown"), 5000);
}

VORLESK_TEST_MAIN(TestBidiRuns)
#include "tst_bidiruns.moc"
