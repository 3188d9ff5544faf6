// The exam day on a real desktop (see README.md): the exam window over the
// whole screen with the keyboard focus, real keys into every kind of answer
// field, messages above the exam that take the focus and give it back, and
// no message that ends the application or hands an exam in when it closes.
#include "desktopdriver.h"

#include "../e2e/e2eclient.h"

#include "common/dialogs.h"
#include "net/frmConnect.h"
#include "support/modalanswer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>

using namespace E2E;
using Desktop::Script;

namespace {
const int member = 1001;
// Free text, text of at most 60 letters, several choices, one choice.
const QString document = QStringLiteral("4|ما هو التوحيد|1|-1|اذكر ركنين|1|60|ما نواقض "
                                        "الوضوء|2|3|النوم|الأكل|الريح|كم عدد الصلوات|3|3|ثلاث|خمس|سبع");
const QString alertText = QStringLiteral("من فضلك : ضع المؤشر حيث تريد الكتابة");

bool boxSays(const QString &text)
{
    QMessageBox *box = TestSupport::activeMessageBox();
    return box && box->text() == text;
}

FrmWeb *exam() { return clientWindows().examWindow; }

// The centre of a page element on the screen, scrolled into view first.
QPoint onScreen(QWebElement element)
{
    element.evaluateJavaScript(QStringLiteral("this.scrollIntoView(false)"));
    const QPoint at = element.geometry().center() - examFrame()->scrollPosition();
    return exam()->webView()->mapToGlobal(at);
}

// A point inside a text area, near its left end: the on-screen keyboard,
// once open, covers the middle of the first areas.
QPoint intoArea(int n)
{
    QWebElement area = examElement(QStringLiteral("textarea"), n);
    area.evaluateJavaScript(QStringLiteral("this.scrollIntoView(false)"));
    const QRect box = area.geometry().translated(-examFrame()->scrollPosition());
    return exam()->webView()->mapToGlobal(QPoint(box.left() + 12, box.center().y()));
}

// The inside of a text area on the screen.
QRect areaOnScreen(int n)
{
    QWebElement area = examElement(QStringLiteral("textarea"), n);
    const QRect inside = area.geometry().adjusted(4, 4, -4, -4).translated(-examFrame()->scrollPosition());
    return QRect(exam()->webView()->mapToGlobal(inside.topLeft()), inside.size());
}

QPoint keyOnScreen(const char *name)
{
    auto *key = exam()->findChild<QWidget *>(QLatin1String(name));
    return key ? key->mapToGlobal(key->rect().center()) : QPoint();
}

bool checked(int input)
{
    return examScript(QStringLiteral("document.getElementsByTagName('input')[%1].checked").arg(input))
        .toBool();
}

// The exam window covers the screen and has the keyboard focus.
void expectExamOnTop(Script &s)
{
    s.waitFor(QStringLiteral("the exam window covers the screen"),
              [] { return exam() && Desktop::windowGeometry(exam()->winId()) == Desktop::screenGeometry(); });
    s.waitFor(QStringLiteral("the exam window has the keyboard focus"),
              [] { return exam() && Desktop::focusedWindow() == exam()->winId(); });
}

// A message open above `owner` with the keyboard focus.
bool boxOnTopOf(QWidget *owner, const QString &text)
{
    QMessageBox *box = TestSupport::activeMessageBox();
    return box && owner && box->text() == text && Desktop::isAbove(box->winId(), owner->winId())
        && Desktop::focusedWindow() == box->winId();
}

bool nothingOpen() { return !QApplication::activeModalWidget(); }

void clickSend()
{
    auto *send = exam()->findChild<QWidget *>(QStringLiteral("pushButton"));
    Desktop::click(send->mapToGlobal(send->rect().center()));
}

bool inFirstArea()
{
    return examScript(
               QStringLiteral("document.activeElement == document.getElementsByTagName('textarea')[0]"))
        .toBool();
}

// The exam over the whole screen, shown, with the keyboard focus in its
// first answer box.
bool examHeld()
{
    return exam() && Desktop::isViewable(exam()->winId())
        && Desktop::windowGeometry(exam()->winId()) == Desktop::screenGeometry()
        && Desktop::focusedWindow() == exam()->winId() && inFirstArea();
}

// The bottom of the screen, where panels and taskbars lie, shows the exam.
bool bottomShowsTheExam()
{
    const QRect screen = Desktop::screenGeometry();
    return Desktop::shownShare(exam(), QRect(0, screen.height() - 40, screen.width(), 40)) > 0.97;
}
} // namespace

class TestDesktopExamDay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void keysReachEveryField();
    void alertAboveTheExam();
    void blankBox();
    void latenessAndRetryAboveTheExam();
    void escapesLeaveTheExam();

private:
    // A day of two exams (the second keeps the application running after
    // the first is handed in); opens the first at `lateSeconds` after its start.
    void startDay(int lateSeconds = 0);
    // The send button, while the exam runs on the server's clock (which
    // takes answers only then).
    void sendDuringTheExam()
    {
        moveServerClock(*m_server, 6 * 60);
        clickSend();
    }

    std::unique_ptr<Server> m_server;
    QDateTime m_start;
};

void TestDesktopExamDay::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run me through desktop-session.sh");
    // Arabic is typed on an Arabic keyboard layout, as a student does.
    Desktop::useArabicLayout();
}

void TestDesktopExamDay::init()
{
    m_server.reset(new Server(Backend::SQLite));
    E2E_CREATE_SERVER(*m_server);
    QVERIFY(m_server
                ->admin({QStringLiteral("add-member"), QString::number(member), QStringLiteral("أحمد"),
                         QStringLiteral("--cohort"), QStringLiteral("1"), QStringLiteral("--class"),
                         QStringLiteral("1")})
                .ok());
    QVERIFY2(m_server->addSupervisor(QStringLiteral("ali"), QStringLiteral("Ali"), -101,
                                     QStringLiteral("pw-ali-1234")),
             qPrintable(m_server->error));
    m_start = m_server->at(12, 5);
    QVERIFY2(m_server->addExam(QStringLiteral("الفقه"), 1, 1, QStringLiteral("Ali"), m_start, 30, document),
             qPrintable(m_server->error));
    QVERIFY2(m_server->addExam(QStringLiteral("النحو"), 1, 1, QStringLiteral("Ali"), m_server->at(12, 50), 30,
                               QStringLiteral("1|سؤال|1|-1")),
             qPrintable(m_server->error));
    QVERIFY2(m_server->start(), qPrintable(m_server->error));
    E2E_STEP(startStudent(*m_server, member, QStringLiteral("أحمد")));
    emptyReportFolders();
}

void TestDesktopExamDay::cleanup()
{
    TestSupport::resetClient();
    m_server.reset();
}

void TestDesktopExamDay::startDay(int lateSeconds)
{
    E2E_STEP(fetchExams(2));
    if (lateSeconds == 0)
        E2E_STEP(openExam(m_start, 4));
}

void TestDesktopExamDay::keysReachEveryField()
{
    E2E_STEP(startDay());
    const QString free = QStringLiteral("التوحيد إفراد الله بالعبادة");
    const QString limited = QStringLiteral("الصلاة والزكاة");
    Script s;
    expectExamOnTop(s);
    s.step(
        QStringLiteral("a free text area"), [] { Desktop::click(intoArea(0)); },
        [] {
            return examScript(QStringLiteral("document.activeElement.tagName")).toString()
                == QStringLiteral("TEXTAREA");
        });
    s.step(
        QStringLiteral("typed into it"), [&] { Desktop::type(free); }, [&] { return areaText(0) == free; });
    s.step(
        QStringLiteral("a limited text area"), [] { Desktop::click(intoArea(1)); },
        [] {
            return examScript(QStringLiteral(
                                  "document.activeElement == document.getElementsByTagName('textarea')[1]"))
                .toBool();
        });
    s.step(
        QStringLiteral("typed into it"), [&] { Desktop::type(limited); },
        [&] { return areaText(1) == limited; });
    s.step(
        QStringLiteral("a choice ticked"),
        [] { Desktop::click(onScreen(examElement(QStringLiteral("input"), 0))); }, [] { return checked(0); });
    s.step(
        QStringLiteral("a second choice ticked by the keyboard"),
        [] { Desktop::key(QStringLiteral("Tab Tab space")); }, [] { return checked(2); });
    s.step(
        QStringLiteral("one choice picked"),
        [] { Desktop::click(onScreen(examElement(QStringLiteral("input"), 4))); }, [] { return checked(4); });
    // Handed in by the send button: the answers as typed reach the server.
    s.step(
        QStringLiteral("the send button"), [this] { sendDuringTheExam(); },
        [] { return boxSays(sent) && Desktop::focusedWindow() == TestSupport::activeMessageBox()->winId(); });
    s.step(
        QStringLiteral("the message closed with Return"), [] { Desktop::key(QStringLiteral("Return")); },
        [] {
            return nothingOpen() && clientWindows().examInfoWindow
                && clientWindows().examInfoWindow->isVisible();
        });
    QVERIFY2(s.run(), qPrintable(s.failure));
    QCOMPARE(s.lastWindowClosed, 0);
    QCOMPARE(clientState().quitRequests, 0);
    const QList<StoredSubmission> stored = m_server->submissions();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).answers,
             QStringLiteral("4<:>ما هو التوحيد<:>1<:>") + free + QStringLiteral("<:>اذكر ركنين<:>1<:>")
                 + limited
                 + QStringLiteral("<:>ما نواقض الوضوء<:>2<:>3<:>[on]النوم<:>[no]الأكل<:>[on]الريح"
                                  "<:>كم عدد الصلوات<:>3<:>3<:>[no]ثلاث<:>[on]خمس<:>[no]سبع"));
}

void TestDesktopExamDay::alertAboveTheExam()
{
    E2E_STEP(startDay());
    Script s;
    expectExamOnTop(s);
    s.step(
        QStringLiteral("typing in the first area"),
        [] {
            Desktop::click(intoArea(0));
            Desktop::type(QStringLiteral("بسم"));
        },
        [] { return areaText(0) == QStringLiteral("بسم"); });
    s.step(
         QStringLiteral("the on-screen keyboard"),
         [] {
             Desktop::click(
                 onScreen(examFrame()->findFirstElement(QStringLiteral("a[href='#OpenKeyboard']"))));
         },
         [] { return exam()->findChild<QWidget *>(QStringLiteral("widget"))->isVisible(); })
        .again(3000);
    // The link has the focus now, not an answer field: the page's alert.
    for (const char *closing : {"Escape", "Return"}) {
        s.step(
            QStringLiteral("a key with no field to type into"), [] { Desktop::click(keyOnScreen("map_22")); },
            [] { return boxOnTopOf(exam(), alertText); });
        s.step(
            QStringLiteral("the alert closed with %1").arg(QLatin1String(closing)),
            [closing] { Desktop::key(QLatin1String(closing)); },
            [] { return nothingOpen() && exam() && Desktop::focusedWindow() == exam()->winId(); });
    }
    s.step(
        QStringLiteral("typing goes on"),
        [] {
            Desktop::click(intoArea(0));
            Desktop::key(QStringLiteral("End"));
            Desktop::type(QStringLiteral(" الله"));
        },
        [] { return areaText(0) == QStringLiteral("بسم الله"); });
    // A message while the student writes gives the focus back to the field.
    s.step(
        QStringLiteral("writing in the second area"),
        [] {
            Desktop::click(intoArea(1));
            Desktop::type(QStringLiteral("صلاة"));
        },
        [] { return areaText(1) == QStringLiteral("صلاة"); });
    s.step(
        QStringLiteral("a message of the program"),
        [] { showMessage(Vorlesk::titleProgram(), QStringLiteral("تنبيه")); },
        [] { return boxOnTopOf(exam(), QStringLiteral("تنبيه")); });
    s.step(
        QStringLiteral("closed"), [] { Desktop::key(QStringLiteral("Return")); },
        [] { return nothingOpen() && Desktop::focusedWindow() == exam()->winId(); });
    s.step(
        QStringLiteral("the same field goes on"), [] { Desktop::type(QStringLiteral(" زكاة")); },
        [] { return areaText(1) == QStringLiteral("صلاة زكاة"); });
    s.waitFor(QStringLiteral("still running"),
              [] { return exam() && clientWindows().countdownWindow->examRunning; });
    QVERIFY2(s.run(), qPrintable(s.failure));
    QCOMPARE(s.lastWindowClosed, 0);
    QCOMPARE(clientState().quitRequests, 0);
    QVERIFY(m_server->submissions().isEmpty());

    // Handed in at its time-out, with every answer as typed.
    Script end;
    end.step(
        QStringLiteral("the time is up"),
        [this] {
            moveServerClock(*m_server, 35 * 60);
            tickAt(m_start.addSecs(30 * 60));
        },
        [] { return boxSays(sent) && Desktop::focusedWindow() == TestSupport::activeMessageBox()->winId(); });
    end.step(
        QStringLiteral("closed"), [] { Desktop::key(QStringLiteral("Return")); },
        [] { return nothingOpen(); });
    QVERIFY2(end.run(), qPrintable(end.failure));
    const QList<StoredSubmission> stored = m_server->submissions();
    QCOMPARE(stored.size(), 1);
    QVERIFY2(stored.at(0).answers.startsWith(
                 QStringLiteral("4<:>ما هو التوحيد<:>1<:>بسم الله<:>اذكر ركنين<:>1<:>صلاة زكاة<:>")),
             qPrintable(stored.at(0).answers));
    QCOMPARE(clientState().quitRequests, 0);
    QVERIFY(clientWindows().examInfoWindow && clientWindows().examInfoWindow->isVisible());
}

// Typed "العلم: نور", then ب س م, the space bar, shift and ض on the
// on-screen keyboard: the whole text stays visible in the box.
void TestDesktopExamDay::blankBox()
{
    E2E_STEP(startDay());
    const QString typed = QStringLiteral("العلم: نور");
    const QString expected = typed + QStringLiteral("بسم َ");
    Script s;
    expectExamOnTop(s);
    s.step(
        QStringLiteral("typed"),
        [&] {
            Desktop::click(intoArea(0));
            Desktop::type(typed);
        },
        [&] { return areaText(0) == typed; });
    s.step(
         QStringLiteral("the on-screen keyboard"),
         [] {
             Desktop::click(
                 onScreen(examFrame()->findFirstElement(QStringLiteral("a[href='#OpenKeyboard']"))));
         },
         [] { return exam()->findChild<QWidget *>(QStringLiteral("widget"))->isVisible(); })
        .again(3000);
    s.step(
        QStringLiteral("back into the area"), [] { Desktop::click(intoArea(0)); },
        [] {
            return examScript(QStringLiteral("document.activeElement.tagName")).toString()
                == QStringLiteral("TEXTAREA");
        });
    s.step(
        QStringLiteral("ب س م, space, shift, ض"),
        [] {
            for (const char *key : {"map_28", "map_32", "map_29", "map_50", "map_48", "map_22"})
                Desktop::click(keyOnScreen(key));
        },
        [&] { return areaText(0) == expected; });
    int shown = 0;
    s.waitFor(
        QStringLiteral("the text on the screen"),
        [&] { return (shown = Desktop::inkOnScreen(areaOnScreen(0))) > 60; }, 5000);
    QVERIFY2(s.run(), qPrintable(s.failure));
    // As much ink as the area's own drawing of the text aligned left, which
    // QtWebKit keeps inside the box.
    examScript(QStringLiteral(
        "var a = document.getElementsByTagName('textarea')[0]; a.style.webkitTextFillColor = '';"
        "a.style.textAlign = 'left'; a.blur(); "
        "document.querySelector('.vorlesk-area-copy').style.display = 'none';"));
    int reference = 0;
    Script ref;
    ref.waitFor(
        QStringLiteral("the reference drawn"),
        [&] { return (reference = Desktop::inkOnScreen(areaOnScreen(0))) > 60; }, 5000);
    QVERIFY2(ref.run(), qPrintable(ref.failure));
    QVERIFY2(shown * 10 >= reference * 7, qPrintable(QStringLiteral("%1 of %2").arg(shown).arg(reference)));
}

void TestDesktopExamDay::latenessAndRetryAboveTheExam()
{
    E2E_STEP(startDay(125));
    QPointer<FrmStart2> info = clientWindows().examInfoWindow;
    const QString late = QStringLiteral("مدة الامتحان 30 دقيقة ,بقي منها فقط  (28)      ");
    Script s;
    s.step(
        QStringLiteral("the exam opens two minutes late"), [this] { tickAt(m_start.addSecs(125)); },
        [&] { return boxOnTopOf(info, late); });
    s.step(
        QStringLiteral("the message closed"), [] { Desktop::key(QStringLiteral("Return")); },
        [] { return nothingOpen() && exam(); });
    expectExamOnTop(s);
    s.step(
        QStringLiteral("typed"),
        [] {
            Desktop::click(intoArea(0));
            Desktop::type(QStringLiteral("جواب"));
        },
        [] { return areaText(0) == QStringLiteral("جواب"); });
    // The server is gone: the send asks whether to try again.
    s.step(
        QStringLiteral("sent with the server down"),
        [this] {
            m_server->stop();
            clickSend();
        },
        [] { return clientWindows().waitDialog && boxOnTopOf(clientWindows().waitDialog, retryConnection); },
        15000);
    // Declined: where the answers wait is told, above the window, too.
    s.step(
        QStringLiteral("no more tries (Escape)"), [] { Desktop::key(QStringLiteral("Escape")); },
        [] {
            QMessageBox *box = TestSupport::activeMessageBox();
            QWidget *wait = clientWindows().waitDialog;
            return box && wait && box->text().startsWith(QStringLiteral("لم تصل أجوبتك إلى الإدارة"))
                && Desktop::isAbove(box->winId(), wait->winId()) && Desktop::focusedWindow() == box->winId();
        });
    s.step(
        QStringLiteral("closed"), [] { Desktop::key(QStringLiteral("Return")); },
        [&] { return nothingOpen() && info && info->isVisible() && !exam(); });
    QVERIFY2(s.run(), qPrintable(s.failure));
    QCOMPARE(s.lastWindowClosed, 0);
    QCOMPARE(clientState().quitRequests, 0);
    QCOMPARE(reportFiles(ReportFile::folder()).size(), 1);
}

// What a student may press, or meet, during the exam leaves it on the screen
// with the focus in the answer box, and hands nothing in: the window
// manager's close and its keys, a workspace switch, another program's
// window, a message minimised over the exam.
void TestDesktopExamDay::escapesLeaveTheExam()
{
    E2E_STEP(startDay());
    const bool withWindowManager = Desktop::windowManager() != QLatin1String("none");
    const QString title = QStringLiteral("الفقه [ الفوج:1 - الفصل:1 ]");
    QString typed;
    const auto typeOn = [&typed](Script &s, const QString &more) {
        s.step(
            QStringLiteral("typing goes on in the first box"),
            [&typed, more] {
                typed += more;
                Desktop::type(more);
            },
            [&typed] { return areaText(0) == typed; });
    };
    const auto refused = [] {
        return boxOnTopOf(exam(), FrmWeb::closeRefusedText())
            && Desktop::windowGeometry(exam()->winId()) == Desktop::screenGeometry();
    };
    const auto closedBack = [] { return nothingOpen() && examHeld(); };

    Script s;
    expectExamOnTop(s);
    s.waitFor(QStringLiteral("the first answer box has the focus"), [] { return inFirstArea(); });
    // No click first.
    typeOn(s, QStringLiteral("سلام"));
    s.waitFor(QStringLiteral("the title is the exam's"), [&] {
        return exam()->windowTitle() == title && Desktop::windowName(exam()->winId()) == title;
    });
    if (withWindowManager) {
        s.step(
            QStringLiteral("the window manager's close"),
            [] { Desktop::askWindowManagerToClose(exam()->winId()); }, refused);
        s.step(
            QStringLiteral("the message closed"), [] { Desktop::key(QStringLiteral("Return")); }, closedBack);
        s.step(
            QStringLiteral("the window manager's close keys"), [] { Desktop::pressCloseKeys(); }, refused);
        s.step(
            QStringLiteral("the message closed"), [] { Desktop::key(QStringLiteral("Return")); }, closedBack);
        typeOn(s, QStringLiteral(" عليكم"));
        s.step(
            QStringLiteral("a workspace switch"), [] { Desktop::switchWorkspace(); }, examHeld, 5000);
    }
    QProcess *other = nullptr;
    QString otherTitle;
    bool otherSeen = false;
    s.step(
        QStringLiteral("another program's window"),
        [&] { other = Desktop::otherProgramWindow(QStringLiteral("another program"), &otherTitle); },
        [&] {
            otherSeen = otherSeen || (other && Desktop::findWindowNamed(otherTitle));
            return otherSeen && examHeld() && bottomShowsTheExam();
        },
        5000);
    typeOn(s, QStringLiteral(" و"));
    s.step(
        QStringLiteral("a message of the program"),
        [] { showMessage(Vorlesk::titleProgram(), QStringLiteral("تنبيه")); },
        [] { return boxOnTopOf(exam(), QStringLiteral("تنبيه")); });
    QElapsedTimer sinceMinimised;
    s.step(
        QStringLiteral("the message minimised"),
        [&sinceMinimised] {
            Desktop::minimise(TestSupport::activeMessageBox()->winId());
            sinceMinimised.start();
        },
        [&sinceMinimised] {
            // Back, or never gone: either way shown once the window manager
            // has had time to act.
            return sinceMinimised.isValid() && sinceMinimised.elapsed() > 700
                && boxOnTopOf(exam(), QStringLiteral("تنبيه")) && Desktop::isViewable(exam()->winId())
                && bottomShowsTheExam();
        },
        5000);
    s.step(
        QStringLiteral("the message closed"), [] { Desktop::key(QStringLiteral("Return")); }, closedBack);
    typeOn(s, QStringLiteral("رحمة"));
    s.waitFor(QStringLiteral("nothing handed in"), [this] { return m_server->submissions().isEmpty(); });
    s.step(
        QStringLiteral("the send button"), [this] { sendDuringTheExam(); }, [] { return boxSays(sent); });
    s.step(
        QStringLiteral("closed"), [] { Desktop::key(QStringLiteral("Return")); },
        [] { return nothingOpen(); });
    const bool ran = s.run();
    if (other) {
        other->kill();
        other->waitForFinished();
        delete other;
    }
    QVERIFY2(ran, qPrintable(s.failure));
    QCOMPARE(s.lastWindowClosed, 0);
    const QList<StoredSubmission> stored = m_server->submissions();
    QCOMPARE(stored.size(), 1);
    QVERIFY2(stored.at(0).answers.startsWith(QStringLiteral("4<:>ما هو التوحيد<:>1<:>") + typed
                                             + QStringLiteral("<:>")),
             qPrintable(stored.at(0).answers));
}

VORLESK_DESKTOP_TEST_MAIN(TestDesktopExamDay)
#include "desk_examday.moc"
