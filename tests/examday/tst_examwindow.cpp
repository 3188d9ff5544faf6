/*
 * Checks the exam window, the page scripts inside its web view, the rules for closing it, and the
 * small window that lists the day's exams. Before a test runs, init() resets the client, starts a
 * new local HTTP server and writes settings that point to it. Tests of a loaded page get their
 * window from loadedExam() and then look into the page through frame() and js(). The windows find
 * one another through clientWindows(), so a test that needs a countdown registers and fills it
 * before it builds or drives the window that uses it. Results are read from the page, from the
 * countdown's fields, from clientState() and from the messages a DialogScript records.
 */
#include "support/testmain.h"

#include "common/clientwindows.h"
#include "common/exampagepage.h"
#include "core/clientstate.h"
#include "core/exampage.h"
#include "support/dialogscript.h"
#include "support/testhttpserver.h"
#include "taking/FrmStart2.h"
#include "taking/FrmTimer.h"
#include "taking/FrmWeb.h"
#include "taking/mywidget.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>
#include <QtTest/qtestspontaneevent.h>

namespace {
// Compared as one whole string in windowAtStart(). The adjacent literals join with nothing between
// them, so the spaces at their ends are part of the expected value: the pieces "0, " and "255)"
// become "0, 255)".
const QString conicalGradient = QStringLiteral(
    "background-color: qconicalgradient(cx:0, cy:0, angle:135, stop:0 rgba(255, 255, 0, 69), stop:0.375 "
    "rgba(255, 255, 0, 69), stop:0.423533 rgba(251, 255, 0, 145), stop:0.45 rgba(247, 255, 0, 208), "
    "stop:0.477581 rgba(255, 244, 71, 130), stop:0.518717 rgba(255, 218, 71, 130), stop:0.55 rgba(255, 255, "
    "0, "
    "255), stop:0.57754 rgba(255, 203, 0, 130), stop:0.625 rgba(255, 255, 0, 69), stop:1 rgba(255, 255, 0, "
    "69));");
// headerBlocks() looks for this text, followed by a line break, in the built page. Other tests
// reach the same link through the id total and the href #OpenKeyboard, so a change to either
// affects their selectors too.
const QString keyboardLink = QStringLiteral("<div id='total'><p align='center'><a href='#OpenKeyboard'><img "
                                            "border='0' src='qrc:/Resources/html/clavi.jpg' "
                                            "width='68' height='33' alt='إضغط هنا لفتح لوحة المفاتيح "
                                            "العربية'><br><b>لوحة المفاتيح العربية</b></a></p></div>");
// A limited text area (5), a free one, a choice question.
const QString document = QStringLiteral("3|اكتب|1|5|اشرح|1|-1|اختر|3|2|نعم|لا");
} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot ending in _data
// supplies the rows for the test of the same name, and init() runs again before each test and each
// of its rows. The helpers below are not slots, so they are not run as tests.
class TestExamWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void windowAtStart();
    void headerBlocks();
    void loadExamShowsThePage();
    void firstAnswerHasTheFocus_data();
    void firstAnswerHasTheFocus();
    void keyboardStaysInsideOnResize();
    void neverMinimised();
    void timeBox();
    void onlyTheKeyboardLinkActs();
    void pageScripts();
    void clientScriptsReachTheExamPage();
    void typingUpdatesRemainingCharacters();
    void getPosition();
    void sendButtonSubmits();
    void tabNeverReachesTheSendButton();
    void closing_data();
    void closing();
    void infoWindowAtStart();
    void infoWindowRowsAndCountdown();
    void closingInfoWindowEndsTheApplication();

private:
    FrmWeb *loadedExam();
    QWebFrame *frame(FrmWeb *w) const { return w->webView()->page()->mainFrame(); }
    // The result passes through a string: a script that returns undefined, such as a call to
    // blur(), gives an empty string. Scripts that count nodes wrap the number in String() so that
    // it arrives as plain text.
    QString js(FrmWeb *w, const QString &script) const
    {
        return frame(w)->evaluateJavaScript(script).toString();
    }
    // Null until the first init(), whose delete is then a no-op. Later servers are children of the
    // test object, so the last one is destroyed with it.
    TestHttpServer *m_server = nullptr;
};

// Qt Test calls this before each test and each data row. The new server starts with no recorded
// requests, which closing() needs when it checks that a refused close sent nothing.
void TestExamWindow::init()
{
    TestSupport::resetClient();
    delete m_server;
    m_server = new TestHttpServer(this);
    // The server must exist by now, because its address goes into the settings. The nickname, the
    // address and the institute name carry characters that are special in HTML, so headerBlocks()
    // can tell escaped text from raw text. The "::" in the institute name becomes a line break:
    // the value here reads as two lines, each ending in a break.
    TestSupport::writeSettings({{QStringLiteral("url"), m_server->url()},
                                {QStringLiteral("id_user"), QStringLiteral("17")},
                                {QStringLiteral("group"), QStringLiteral("no")},
                                {QStringLiteral("nickname"), QStringLiteral("علي <b>x</b>")},
                                {QStringLiteral("email"), QStringLiteral("a&b@x.org")},
                                {QStringLiteral("nameBrimol"), QStringLiteral("معهد A&B::الفرع::")}});
    TestSupport::resetClient();
}

// Makes the window the current exam window before loading, then runs the event loop until the page
// reports itself complete. The caller gets a window on the heap that stays registered in
// clientWindows().
FrmWeb *TestExamWindow::loadedExam()
{
    auto *w = new FrmWeb;
    clientWindows().examWindow = w;
    // The title holds markup to test escaping. The start time is given in UTC so that comparing it
    // later does not depend on the time zone of the machine. The last two numbers are the cohort,
    // 3, and the class, 2.
    w->loadExam(5, 30, QStringLiteral("الفقه <i>"), QDateTime(QDate(2015, 12, 28), QTime(9, 30), Qt::UTC),
                document, 3, 2);
    // The parser waits for the style sheet before it runs the page's script
    // (at once when the sheet is cached): the body may come a moment later.
    const bool complete = QTest::qWaitFor(
        [&] { return js(w, QStringLiteral("document.readyState")) == QLatin1String("complete"); }, 5000);
    // QVERIFY cannot be used here, since it returns without a value and this function returns a
    // pointer. After a timeout the window is still handed back, and the failure shows up in the
    // checks of the calling test.
    if (!complete)
        qWarning("exam page not loaded");
    return w;
}

// Looks at a window in which no exam has been loaded. There is no show() call before the
// visibility check: the constructor is expected to show the window.
void TestExamWindow::windowAtStart()
{
    FrmWeb w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Form"));
#ifdef Q_OS_WIN
    // Window types share bits, and Qt::SplashScreen contains the bit of Qt::Window. The type is
    // therefore cut out with the mask and compared as a whole; testing the flag with & alone would
    // also succeed for a plain window.
    QCOMPARE(w.windowFlags() & Qt::WindowType_Mask, Qt::SplashScreen);
    QVERIFY(w.windowState() & Qt::WindowMaximized);
#else
    // A frameless window over the whole screen: window managers give a splash
    // screen neither the focus nor the screen.
    QCOMPARE(w.windowFlags() & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w.windowState() & Qt::WindowFullScreen);
    QCOMPARE(w.geometry(), w.screen()->geometry());
    // Closing it at hand-in must not end the application.
    QVERIFY(!w.testAttribute(Qt::WA_QuitOnClose));
#endif
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(w.isVisible());
    QCOMPARE(w.layoutDirection(), Qt::RightToLeft);
    // An id of 0, an empty title and isLoaded() being false together mark a window that holds no
    // exam yet.
    QCOMPARE(w.examId, 0);
    QVERIFY(w.title.isEmpty());
    QVERIFY(!w.isLoaded());

    // Children are found by object name, so these names are part of what the tests rely on. The
    // check that all five pointers are set must come before their first use, as findChild()
    // returns null for a name it does not find.
    auto *web = w.findChild<QWebView *>(QStringLiteral("web"));
    auto *frame = w.findChild<QFrame *>(QStringLiteral("frame"));
    auto *label = w.findChild<QLabel *>(QStringLiteral("label"));
    auto *send = w.findChild<QPushButton *>(QStringLiteral("pushButton"));
    auto *panel = w.findChild<mywidget *>(QStringLiteral("widget"));
    QVERIFY(web && frame && label && send && panel);
    QCOMPARE(web, w.webView());
    QCOMPARE(web->geometry(), w.rect());
    QCOMPARE(web->contextMenuPolicy(), Qt::NoContextMenu);
    QVERIFY(!web->acceptDrops());
    QVERIFY(qobject_cast<ExamPagePage *>(web->page()));
    // With this policy WebKit emits linkClicked instead of following a link.
    // onlyTheKeyboardLinkActs() depends on it: otherwise a click could replace the exam page.
    QCOMPARE(web->page()->linkDelegationPolicy(), QWebPage::DelegateAllLinks);
    QCOMPARE(web->url(), QUrl(QStringLiteral("qrc:/Resources/html/index2.html")));
    QCOMPARE(frame->geometry(), QRect(40, 40, 200, 80));
    QCOMPARE(frame->frameShape(), QFrame::StyledPanel);
    QCOMPARE(frame->frameShadow(), QFrame::Sunken);
    QCOMPARE(label->parentWidget(), frame);
    QCOMPARE(label->geometry(), QRect(0, 0, 200, 80)); // the box, no wider: its text fits
    QCOMPARE(label->text(), QStringLiteral("مدة الامتحان (بالدقائق) : 60\n00:00:00"));
    QCOMPARE(label->styleSheet(), conicalGradient);
    QVERIFY(label->font().bold());
    QCOMPARE(label->font().pointSize(), 10);
    QCOMPARE(label->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    // Positions are relative to the frame, not to the window. The height of the button is left out
    // of the comparison because the style sheet influences it.
    QCOMPARE(send->parentWidget(), frame);
    // The application style sheet gives buttons at least 28 pixels of height.
    QCOMPARE(send->geometry().topLeft(), QPoint(50, 51));
    QCOMPARE(send->width(), 101);
    QCOMPARE(send->text(), QStringLiteral("إرسال"));
    QCOMPARE(panel->geometry(), QRect(220, 250, 421, 181));
    QVERIFY(!panel->isVisible());
    // Stacking: page at the bottom, then the time box, the keyboard on top;
    // the send button above the label.
    const QObjectList children = w.children();
    // Sibling widgets are painted in the order of children(), later ones over earlier ones, so
    // comparing indexes is a way to compare stacking.
    QVERIFY(children.indexOf(web) < children.indexOf(frame));
    QVERIFY(children.indexOf(frame) < children.indexOf(panel));
    QVERIFY(frame->children().indexOf(label) < frame->children().indexOf(send));

    // The expected size is read back from the window instead of being written as 500 by 400,
    // because a window manager may refuse that size to a window covering the screen. What matters
    // is that the web view follows whatever size results.
    w.resize(500, 400);
    QCOMPARE(web->geometry(), QRect(0, 0, w.width(), w.height()));
}

// examPage() is static, so the page text is checked without a window or WebKit. User data must
// arrive escaped, for example "<b>" as "&lt;b&gt;", while line breaks in the institute name turn
// into real br tags.
void TestExamWindow::headerBlocks()
{
    const QString page = FrmWeb::examPage(document, QStringLiteral("الفقه <i>"), 3, 2);
    QVERIFY(page.contains(QStringLiteral(
        "<div id='userinfo'>الاسم : علي &lt;b&gt;x&lt;/b&gt;<br />البريد: a&amp;b@x.org</div>\n")));
    QVERIFY(page.contains(QStringLiteral("<div id='brimolinfo'>معهد A&amp;B<br />الفرع<br /></div>\n")));
    QVERIFY(page.contains(QStringLiteral("<div id='mada'>الفقه &lt;i&gt; [ الفوح:3 - الفصل:2 ]</div>\n")));
    QVERIFY(page.contains(keyboardLink + QStringLiteral("\n")));
    // The markers in the page template must have been replaced. With its closing "#", the second
    // marker cannot be confused with the id total in the keyboard link.
    QVERIFY(!page.contains(QStringLiteral("#userinfo#")));
    QVERIFY(!page.contains(QStringLiteral("#total#")));
    // The institute name itself keeps its line breaks.
    QCOMPARE(clientState().instituteName, QStringLiteral("معهد A&B\nالفرع\n"));
}

// First checks that the arguments of loadExam() are kept in the window's fields, then that the
// page shows them. The document has three questions, which give three forms.
void TestExamWindow::loadExamShowsThePage()
{
    FrmWeb *w = loadedExam();
    QVERIFY(w->isLoaded());
    QCOMPARE(w->examId, 5);
    QCOMPARE(w->minutes, 30);
    QCOMPARE(w->title, QStringLiteral("الفقه <i>"));
    QCOMPARE(w->cohortNumber, 3);
    QCOMPARE(w->classNumber, 2);
    QCOMPARE(w->document, document);
    QCOMPARE(w->startTime, QDateTime(QDate(2015, 12, 28), QTime(9, 30), Qt::UTC));

    QWebFrame *f = frame(w);
    QCOMPARE(f->findAllElements(QStringLiteral("form")).count(), 3);
    // The same user data as in headerBlocks(), now seen after WebKit has parsed it. Escaped markup
    // reads as literal text, and the check below confirms that no b element was created from the
    // nickname.
    QCOMPARE(f->findFirstElement(QStringLiteral("#userinfo")).toPlainText(),
             QStringLiteral("الاسم : علي <b>x</b>\nالبريد: a&b@x.org"));
    QVERIFY(f->findFirstElement(QStringLiteral("#userinfo b")).isNull());
    QCOMPARE(f->findFirstElement(QStringLiteral("#brimolinfo")).toPlainText().trimmed(),
             QStringLiteral("معهد A&B\nالفرع"));
    QCOMPARE(f->findFirstElement(QStringLiteral("#mada")).toPlainText(),
             QStringLiteral("الفقه <i> [ الفوح:3 - الفصل:2 ]"));
    QVERIFY(!f->findFirstElement(QStringLiteral("#total a[href='#OpenKeyboard']")).isNull());
    // The start page had a qrc address; the exam page leaves the frame's address empty.
    // onlyTheKeyboardLinkActs() compares with the same empty address to show that a click did not
    // navigate.
    QCOMPARE(f->url(), QUrl());
    // Taskbars name the exam, not "Form".
    QCOMPARE(w->windowTitle(), QStringLiteral("الفقه <i> [ الفوج:3 - الفصل:2 ]"));
}

// The expected value is a tag name and the element's index among elements of that tag. The second
// row has a choice question first, yet expects "TEXTAREA 0": a text box is preferred to an earlier
// choice. With choices alone, the first input gets the focus.
void TestExamWindow::firstAnswerHasTheFocus_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("focused");
    QTest::newRow("a text box first") << document << "TEXTAREA 0";
    QTest::newRow("a choice before a text box") << "2|اختر|2|2|نعم|لا|اشرح|1|-1"
                                                << "TEXTAREA 0";
    QTest::newRow("choices only") << "1|اختر|3|2|نعم|لا"
                                  << "INPUT 0";
}

// Keys typed before the first click land in the first answer.
void TestExamWindow::firstAnswerHasTheFocus()
{
    // The local name hides the file-level document, so the row's text is what gets loaded. That is
    // also why this test builds its own window: loadedExam() loads a fixed document.
    QFETCH(QString, document);
    QFETCH(QString, focused);
    auto *w = new FrmWeb;
    clientWindows().examWindow = w;
    w->loadExam(5, 30, QStringLiteral("الفقه"), QDateTime::currentDateTimeUtc(), document, 3, 2);
    // Polled, since the page takes over a moment after loadExam(). The script looks up the focused
    // element's position among the elements with its own tag name, giving text such as "INPUT 0".
    QTRY_COMPARE_WITH_TIMEOUT(js(w,
                                 QStringLiteral("var a=document.activeElement;a.tagName+' '+"
                                                "Array.prototype.indexOf.call("
                                                "document.getElementsByTagName(a.tagName),a)")),
                              focused, 5000);
    // Focus inside the page is not enough. The web view must also be the window's focus widget, or
    // key presses would not reach the page.
    QCOMPARE(w->focusWidget(), w->webView());
}

// The minutes go on the first line and the time left on the second. The label is updated even
// though no exam is loaded in this window.
void TestExamWindow::timeBox()
{
    FrmWeb w;
    w.showTimeLeft(QStringLiteral("00:29:59"), 30);
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("label"))->text(),
             QStringLiteral("مدة الامتحان (بالدقائق) : 30\n00:29:59"));
}

// Every link is handed to the window; the keyboard link opens the panel, any
// other link does nothing and the page stays.
void TestExamWindow::onlyTheKeyboardLinkActs()
{
    DialogScript script;
    FrmWeb *w = loadedExam();
    QWebView *view = w->webView();
    auto *panel = w->findChild<mywidget *>(QStringLiteral("widget"));
    // Counts signals from the view itself. The two direct slot calls below do not pass through it,
    // so the count is 1 after the real click.
    QSignalSpy links(view, &QWebView::linkClicked);
    const QString before = frame(w)->toHtml();

    // The slot is called through the meta-object by its name, so this string must match the slot's
    // name exactly. The two foreign links must leave the panel hidden.
    QMetaObject::invokeMethod(w, "on_web_linkClicked",
                              Q_ARG(QUrl, QUrl(QStringLiteral("http://127.0.0.1:1/x"))));
    QMetaObject::invokeMethod(w, "on_web_linkClicked",
                              Q_ARG(QUrl, QUrl(QStringLiteral("qrc:/Resources/x.html"))));
    QVERIFY(!panel->isVisible());

    // A real click on the header link.
    const QWebElement link = frame(w)->findFirstElement(QStringLiteral("#total a"));
    // The element's geometry is in page coordinates. They match the coordinates of the view
    // because the page has not been scrolled.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, link.geometry().center());
    QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, 2000);
    QVERIFY(links.at(0).at(0).toUrl().toString().contains(QStringLiteral("#OpenKeyboard")));
    QCOMPARE(frame(w)->url(), QUrl());
    QCOMPARE(frame(w)->toHtml(), before);
    // The keyboard's own tests cover the panel once its keys exist.
    if (!w->findChildren<mywidget *>(QRegularExpression(QStringLiteral("^map_"))).isEmpty())
        QVERIFY(panel->isVisible());
    QVERIFY(script.messages.isEmpty());
}

// keybordvr, keyborddel and textchange in a real page.
// The exam is loaded while the window's first, empty page still loads: the
// client's own page scripts (runs of mixed text split, the copies drawn over
// the text areas) must take the exam page, not the one it replaces.
void TestExamWindow::clientScriptsReachTheExamPage()
{
    // The document has two text areas, so two copies are expected, one for each. More than one
    // child node in the question text shows that its mixed text was split into runs.
    FrmWeb *w = loadedExam();
    QTRY_COMPARE_WITH_TIMEOUT(
        js(w, QStringLiteral("String(document.querySelectorAll('.vorlesk-area-copy').length)")),
        QStringLiteral("2"), 2000);
    QVERIFY(js(w, QStringLiteral("String(document.getElementById('soal').childNodes.length)")).toInt() > 1);
}

void TestExamWindow::pageScripts()
{
    DialogScript script;
    FrmWeb *w = loadedExam();
    QWebFrame *f = frame(w);
    const QWebElementCollection areas = f->findAllElements(QStringLiteral("textarea"));
    QCOMPARE(areas.count(), 2);
    // Index 0 is the area limited to 5 characters and index 1 the one without a limit. The id
    // msgtxt occurs more than once in the page, so its elements are also taken by index from
    // findAllElements().
    QWebElement limited = areas.at(0);
    QWebElement free = areas.at(1);
    const QWebElement remaining = f->findAllElements(QStringLiteral("#msgtxt")).at(0);

    // Nothing focused (the student clicked beside the fields): the alert
    // goes through the message dialog.
    js(w, QStringLiteral("document.activeElement.blur()"));
    QCOMPARE(js(w, QStringLiteral("keybordvr('ب')")), QStringLiteral("no"));
    QCOMPARE(script.texts(), QStringList {QStringLiteral("من فضلك : ضع المؤشر حيث تريد الكتابة")});
    QCOMPARE(script.messages[0].title, QStringLiteral("برنامج الاختبار"));
    QCOMPARE(script.messages[0].buttons, QList<QMessageBox::StandardButton> {QMessageBox::Ok});
    QCOMPARE(js(w, QStringLiteral("keyborddel()")), QStringLiteral("no"));
    QCOMPARE(script.messages.size(), 1);

    limited.setFocus();
    // Deleting from an empty field counts as success and leaves it empty: the answer depends on
    // there being a focused text field, not on whether a character was removed.
    QCOMPARE(js(w, QStringLiteral("keyborddel()")), QStringLiteral("ok")); // empty field
    QCOMPARE(limited.evaluateJavaScript(QStringLiteral("this.value")).toString(), QString());
    // Worked through with the limit of 5: three letters leave 2. Three more are then sent but just
    // two fit, so the text has 5 letters and 0 remain. One deletion gives 4 letters and 1
    // remaining.
    QCOMPARE(js(w, QStringLiteral("keybordvr('أبت')")), QStringLiteral("ok"));
    QCOMPARE(limited.evaluateJavaScript(QStringLiteral("this.value")).toString(), QStringLiteral("أبت"));
    QCOMPARE(remaining.toPlainText(), QStringLiteral("عدد الحروف المتبقية :2"));
    QCOMPARE(js(w, QStringLiteral("keybordvr('ثجح')")), QStringLiteral("ok"));
    QCOMPARE(limited.evaluateJavaScript(QStringLiteral("this.value")).toString(), QStringLiteral("أبتثج"));
    QCOMPARE(remaining.toPlainText(), QStringLiteral("عدد الحروف المتبقية :0"));
    QCOMPARE(js(w, QStringLiteral("keyborddel()")), QStringLiteral("ok"));
    QCOMPARE(limited.evaluateJavaScript(QStringLiteral("this.value")).toString(), QStringLiteral("أبتث"));
    QCOMPARE(remaining.toPlainText(), QStringLiteral("عدد الحروف المتبقية :1"));

    // No limit: nothing is cut and no remaining-characters line appears.
    free.setFocus();
    // Forty letters, well beyond the other area's limit, must all arrive. The space sent
    // afterwards must be kept at the end of the text.
    const QString longText(40, QChar(0x0633));
    QCOMPARE(js(w, QStringLiteral("keybordvr('%1')").arg(longText)), QStringLiteral("ok"));
    QCOMPARE(js(w, QStringLiteral("keybordvr(' ')")), QStringLiteral("ok"));
    QCOMPARE(free.evaluateJavaScript(QStringLiteral("this.value")).toString(), longText + QLatin1Char(' '));
    QCOMPARE(f->findAllElements(QStringLiteral("#msgtxt")).at(1).toPlainText(), QString());

    // A radio button has the focus: not a text field.
    f->findFirstElement(QStringLiteral("input")).setFocus();
    // The message appears a second time, bringing the count to 2, since a focused radio button is
    // treated like no focus at all.
    QCOMPARE(js(w, QStringLiteral("keybordvr('x')")), QStringLiteral("no"));
    QCOMPARE(script.messages.size(), 2);
}

// Unlike pageScripts(), this goes through real mouse and key events. Seven keys are sent to an
// area that holds five, so "abcde" remains and the counter shows 0.
void TestExamWindow::typingUpdatesRemainingCharacters()
{
    FrmWeb *w = loadedExam();
    QWebElement limited = frame(w)->findFirstElement(QStringLiteral("textarea"));
    // The student clicks into the text area and types; the area's own limit
    // and the page's key-release script do the rest.
    QTest::mouseClick(w->webView(), Qt::LeftButton, Qt::NoModifier, limited.geometry().center());
    QTest::keyClicks(w->webView(), QStringLiteral("abcdefg"));
    QCOMPARE(limited.evaluateJavaScript(QStringLiteral("this.value")).toString(), QStringLiteral("abcde"));
    QCOMPARE(frame(w)->findFirstElement(QStringLiteral("#msgtxt")).toPlainText(),
             QStringLiteral("عدد الحروف المتبقية :0"));
}

// Compares the page's own getPosition() with the geometry WebKit reports, for three kinds of
// element, and then checks that it follows scrolling.
void TestExamWindow::getPosition()
{
    FrmWeb *w = loadedExam();
    QWebFrame *f = frame(w);
    for (const QString &selector :
         {QStringLiteral("textarea"), QStringLiteral("#note"), QStringLiteral("#mada")}) {
        QWebElement element = f->findFirstElement(selector);
        const QVariantMap p = element.evaluateJavaScript(QStringLiteral("getPosition(this)")).toMap();
        const QPoint expected = element.geometry().topLeft();
        // The two measurements may differ by the element's border, so that width is allowed, plus
        // one pixel for rounding. The check that y is above 0 keeps a function that returns zeros
        // from passing unnoticed.
        const int border = element.evaluateJavaScript(QStringLiteral("this.clientLeft")).toInt();
        QVERIFY2(qAbs(p.value(QStringLiteral("x")).toInt() - expected.x()) <= border + 1,
                 qPrintable(selector));
        QVERIFY2(qAbs(p.value(QStringLiteral("y")).toInt() - expected.y()) <= border + 1,
                 qPrintable(selector));
        QVERIFY(expected.y() > 0);
    }
    // Scrolled by 100 pixels, the elements stand 100 pixels higher.
    QWebElement note = f->findFirstElement(QStringLiteral("#note"));
    // Read before the window is resized and scrolled, so the later comparison also needs the note
    // to keep its place in the page when the window changes width. The tall body gives the page
    // room to scroll; the check on scrollPosition() confirms that it really moved by 100.
    const int y = note.evaluateJavaScript(QStringLiteral("getPosition(this).y")).toInt();
    w->resize(400, 150);
    f->evaluateJavaScript(QStringLiteral("document.body.style.height = '3000px';"));
    f->setScrollPosition(QPoint(0, 100));
    QCOMPARE(f->scrollPosition().y(), 100);
    QCOMPARE(note.evaluateJavaScript(QStringLiteral("getPosition(this).y")).toInt(), y - 100);
}

// The click is expected to end the exam in the registered countdown: examRunning goes false, the
// running minutes drop from 30 to 0, and the countdown is not left busy. The countdown is set up
// first so that there is a running exam to hand in.
void TestExamWindow::sendButtonSubmits()
{
    DialogScript script;
    auto *countdown = new FrmTimer;
    clientWindows().countdownWindow = countdown;
    countdown->examRunning = true;
    countdown->runningMinutes = 30;
    FrmWeb *w = loadedExam();
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("pushButton")), Qt::LeftButton);
    QVERIFY(!countdown->examRunning);
    QCOMPARE(countdown->runningMinutes, 0);
    QVERIFY(!countdown->isBusy());
}

// Tab out of the page's last field, then a space, must not hand the exam in.
void TestExamWindow::tabNeverReachesTheSendButton()
{
    FrmWeb *w = loadedExam();
    auto *send = w->findChild<QPushButton *>(QStringLiteral("pushButton"));
    QWidget *web = w->findChild<QWebView *>(QStringLiteral("web"));
    QWidget *next = web;
    do {
        QVERIFY2(next != send || !(next->focusPolicy() & Qt::TabFocus),
                 "the send button takes the Tab focus");
        next = next->nextInFocusChain();
    } while (next != web);
}

// The first three columns set the situation: whether an exam is running, whether the closed window
// is still the current one, and whether the close comes from the window system. The last two are
// the expected outcome. Just one row submits, the client closing the current window of a running
// exam, and just one row refuses to close, the same case with Alt+F4.
void TestExamWindow::closing_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("windowSystem");
    QTest::addColumn<bool>("submits");
    QTest::addColumn<bool>("closes");
    QTest::newRow("the client closes a running exam") << true << true << false << true << true;
    QTest::newRow("the client closes, no exam running") << false << true << false << false << true;
    QTest::newRow("the client closes an older exam window") << true << false << false << false << true;
    QTest::newRow("Alt+F4 on a running exam") << true << true << true << false << false;
    QTest::newRow("Alt+F4, no exam running") << false << true << true << false << true;
    QTest::newRow("Alt+F4 on an older exam window") << true << false << true << false << true;
}

// Only the client's own close hands a running exam in; the window system's
// (Alt+F4, the frame, a tiling manager's kill) leaves it open, with a word
// on how it is handed in.
void TestExamWindow::closing()
{
    ClientWindows &windows = clientWindows();
    QFETCH(bool, running);
    QFETCH(bool, current);
    QFETCH(bool, windowSystem);
    QFETCH(bool, submits);
    QFETCH(bool, closes);
    DialogScript script;
    script.defaultNo = true;
    auto *countdown = new FrmTimer;
    windows.countdownWindow = countdown;
    countdown->examRunning = running;
    countdown->runningMinutes = 30;
    // A QPointer turns null when its object is deleted, which lets the end of the test check that
    // the closed window is really gone.
    QPointer<FrmWeb> w = loadedExam();
    // Registering a second window makes the first an older one. It is remembered as other, the
    // value the registration must still have after the close; for a current window that expected
    // value is null.
    if (!current)
        windows.examWindow = new FrmWeb;
    FrmWeb *other = current ? nullptr : windows.examWindow.data();
    if (windowSystem) {
        QCloseEvent event;
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(w, &event); // sendEvent would take the flag off
        if (event.isAccepted())
            w->hide(); // what Qt does after an accepted close
    } else {
        // close() sends a close event without the spontaneous flag, which is what distinguishes
        // the client's own close from the window system's.
        w->close();
    }
    // For a running exam closed by the client, running && !submits is false and the minutes become
    // 0. For Alt+F4 on the same exam it is true and the 30 minutes stay.
    QCOMPARE(countdown->examRunning, running && !submits);
    QCOMPARE(countdown->runningMinutes, submits ? 0 : 30);
    QVERIFY(!countdown->isBusy());
    if (!closes) {
        // The explanation may appear after the event handler has returned, so it is waited for.
        // The window must remain visible and registered, and no request may have reached the
        // server.
        QTRY_COMPARE(script.texts(), QStringList {FrmWeb::closeRefusedText()});
        QVERIFY(w && w->isVisible());
        QCOMPARE(windows.examWindow.data(), w.data());
        QVERIFY(m_server->requests.isEmpty());
        return;
    }
    // Closing the current window clears its registration, while closing an older one must leave
    // the newer window's in place. Deletion is deferred, so pending deletes are run before the
    // pointer is checked.
    QCOMPARE(windows.examWindow.data(), other);
    TestSupport::flushDeletes();
    QVERIFY(!w);
    QVERIFY(script.texts().isEmpty() || submits);
}

// The open on-screen keyboard stays inside the window when the screen
// changes size, at the same place relative to it.
void TestExamWindow::keyboardStaysInsideOnResize()
{
    FrmWeb *w = loadedExam();
    // The window starts out covering the screen, so it goes back to the normal state before it is
    // given a fixed size.
    w->showNormal();
    w->setGeometry(0, 0, 1280, 1024);
    auto *panel = w->findChild<mywidget *>(QStringLiteral("widget"));
    frame(w)
        ->findFirstElement(QStringLiteral("a[href='#OpenKeyboard']"))
        .evaluateJavaScript(QStringLiteral("this.click()"));
    QTRY_VERIFY(panel->isVisible());
    // With the panel at 421 by 181 pixels, this position fits in 1280 by 1024 but lies wholly
    // outside 800 by 600. The smaller window must push the panel into its bottom right corner, at
    // 379,419. After growing back, x above 400 and y above 500 show that it moved outwards again
    // instead of staying there.
    panel->move(800, 800);
    w->resize(800, 600);
    QVERIFY2(w->rect().contains(panel->geometry()),
             qPrintable(QStringLiteral("%1,%2").arg(panel->x()).arg(panel->y())));
    QCOMPARE(panel->geometry().bottomRight(), w->rect().bottomRight());
    w->resize(1280, 1024);
    QVERIFY(w->rect().contains(panel->geometry()));
    QVERIFY(panel->x() > 400 && panel->y() > 500); // not back at the top
}

// Iconified by the window manager (a message minimised with it), the exam
// comes back over the whole screen.
void TestExamWindow::neverMinimised()
{
    FrmWeb w;
    // Recorded instead of written out, because the initial state depends on the platform:
    // maximized on Windows, full screen elsewhere. The return from the minimized state is polled,
    // as it may take a turn of the event loop.
    const Qt::WindowStates before = w.windowState();
    w.setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(!w.isMinimized());
    QCOMPARE(w.windowState(), before);
    QVERIFY(w.isVisible());
}

void TestExamWindow::infoWindowAtStart()
{
    // The countdown must be registered and its lists filled before the window is built, as the
    // table gets its rows from them.
    auto *countdown = new FrmTimer;
    clientWindows().countdownWindow = countdown;
    countdown->examStarts << QStringLiteral("2015-12-28 09:30:00");
    countdown->examTitles << QStringLiteral("الفقه<:>3<:>2");
    FrmStart2 window;
    QCOMPARE(window.windowTitle(), QStringLiteral("الاختبارات"));
    QCOMPARE(window.size(), QSize(329, 409));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(window.layoutDirection(), Qt::RightToLeft);
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("LBrimol"))->text(),
             QStringLiteral("معهد A&B\nالفرع\n"));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("Ldate"))->text(), QString());
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("#"));
    QVERIFY(countdown->timer->isActive());
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("table1"));
    QCOMPARE(table->columnCount(), 2);
    // The start time keeps what it needs; the titles take the rest.
    window.show();
    // In the middle of the screen (no start window to take the place of).
    QVERIFY(
        (window.frameGeometry().center() - window.screen()->availableGeometry().center()).manhattanLength()
        <= 4);
    // Column widths settle after the window is shown, so they are polled. Together they must fill
    // the viewport exactly, leaving neither a gap nor a need to scroll sideways, and the time
    // column must be wide enough for a text such as "09:30".
    QTRY_COMPARE(table->columnWidth(0) + table->columnWidth(1), table->viewport()->width());
    QVERIFY(table->columnWidth(1) >= 40);
    QVERIFY(table->columnWidth(1) >= QFontMetrics(table->font()).horizontalAdvance(QStringLiteral("09:30")));
    QVERIFY(table->horizontalHeader()->isHidden());
    QVERIFY(table->verticalHeader()->isHidden());
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("الاختبارات"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("تاريخه"));
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(table->styleSheet(),
             QStringLiteral(
                 "background-color: qlineargradient(spread:reflect, x1:0, y1:0.512, x2:0, y2:1, stop:0 "
                 "rgba(170, 255, 127, 255), stop:1 rgba(255, 255, 255, 255));\t\nselection-background-color: "
                 "qlineargradient(spread:reflect, x1:0, y1:0.512, x2:0, y2:1, stop:0 rgba(0, 85, 0, 255), "
                 "stop:1 rgba(255, 255, 255, 255));"));
}

// A title entry holds the title, cohort and class, separated by "<:>". The first gives 3 and 2;
// the second has no separators, so both places stay empty but the row still appears. Of the start
// time, the hours and minutes are shown.
void TestExamWindow::infoWindowRowsAndCountdown()
{
    auto *countdown = new FrmTimer;
    clientWindows().countdownWindow = countdown;
    countdown->examStarts << QStringLiteral("2015-12-28 09:30:00") << QStringLiteral("2015-12-28 14:05:00");
    countdown->examTitles << QStringLiteral("الفقه<:>3<:>2") << QStringLiteral("السيرة");
    FrmStart2 window;
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("table1"));
    QCOMPARE(window.rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("الفقه\n[ الفوج:3 الفصل:2 ]"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("09:30"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("السيرة\n[ الفوج: الفصل: ]"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("14:05"));
    QCOMPARE(table->item(0, 1)->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));

    // The time left goes into both the window title and the label. The server's date and time are
    // split at the space and shown on separate lines in Ldate.
    window.showCountdown(QStringLiteral("2015-12-28 09:10:00"), QStringLiteral("00:20:00"));
    QCOMPARE(window.windowTitle(), QStringLiteral("لديك اختبار بعد : 00:20:00"));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("00:20:00"));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("Ldate"))->text(),
             QStringLiteral("<html><head/><body><div align='center'>2015-12-28<br><span style=' "
                            "color:#0000ff;'>09:10:00</span></div></body></html>"));

    // Removing the first row moves the second one up, so 14:05 is then in row 0. The calls take
    // the count from 2 to 1 to 0, and the third, on an empty table, must change nothing.
    window.removeFirstRow();
    QCOMPARE(window.rowCount(), 1);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("14:05"));
    window.removeFirstRow();
    window.removeFirstRow();
    QCOMPARE(window.rowCount(), 0);
}

// Quitting is observed through the counter in clientState(). Closing the registered window adds
// one request and clears the registration at once, while the object itself goes away when the
// deferred deletes run.
void TestExamWindow::closingInfoWindowEndsTheApplication()
{
    ClientWindows &windows = clientWindows();
    windows.countdownWindow = new FrmTimer;
    QPointer<FrmStart2> first = new FrmStart2;
    windows.examInfoWindow = first;
    first->show();
    first->close();
    QCOMPARE(clientState().quitRequests, 1);
    QVERIFY(!windows.examInfoWindow);
    TestSupport::flushDeletes();
    QVERIFY(!first);

    // A window replaced by a newer one ends nothing.
    QPointer<FrmStart2> old = new FrmStart2;
    // Registering a newer window first makes old a replaced one. Closing it must leave the counter
    // at 1 and must not clear the newer window's registration.
    windows.examInfoWindow = new FrmStart2;
    old->close();
    QCOMPARE(clientState().quitRequests, 1);
    QVERIFY(windows.examInfoWindow);
}

// The class with Q_OBJECT is defined in a source file and not in a header, so the generated moc
// code is included here at the end, where the class definition is already known.
VORLESK_TEST_MAIN(TestExamWindow)
#include "tst_examwindow.moc"
