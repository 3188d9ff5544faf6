/*
 * Runs a QTest object inside a live QApplication loop and lets it act on and look at real X
 * windows. The helpers start command-line tools such as xdotool, wmctrl, xprop and xwininfo
 * through one blocking function and parse their text, while pixels come from Qt's screen grabs. A
 * Script queues steps, and its run() spins a nested event loop in which a 10 ms timer polls them
 * one after another. runTests() has to be on the stack first, since it creates the application
 * those loops belong to. Once the application quits under a script, a shared flag makes each later
 * run() fail at once.
 */
#include "desktopdriver.h"

#include "app/startup.h"
#include "support/testmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>

#include <algorithm>

namespace Desktop {

namespace {
const int toolTimeoutMs = 10000;
// Once the application's loop has been told to end, every later loop returns
// at once: nothing after that can be driven.
bool g_applicationEnded = false;

// Blocks until the program ends, so this process handles no events or repaints meanwhile, also
// when a script's condition calls it. Only standard output comes back: a program that cannot be
// started or is killed on timeout leaves a warning and whatever it had printed, which callers
// parse as "not found" or zero.
QString tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(toolTimeoutMs)) {
        p.kill();
        p.waitForFinished();
        qWarning("%s did not finish", qPrintable(program));
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString xdotool(const QStringList &args) { return tool(QStringLiteral("xdotool"), args); }

// Ids keep the order of the text, which stackingOrder() relies on: "0x1400003, 0x1a00007" gives
// those two in that order.
QList<WId> windowIds(const QString &text)
{
    QList<WId> ids;
    const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    auto it = hex.globalMatch(text);
    while (it.hasNext())
        ids << WId(it.next().captured().toULongLong(nullptr, 16));
    return ids;
}
} // namespace

int runTests(QObject *testObject, int argc, char **argv)
{
    TestSupport::prepareEnvironment();
    // As the client starts: high-DPI scaling on.
    prepareApplicationAttributes();
    // Qt reads the high-DPI attributes while the application object is constructed, so they have
    // to be set before this line.
    QApplication app(argc, argv);
    TestSupport::prepareApplication(app);
    // As in the client: the application ends when its last window closes.
    app.setQuitOnLastWindowClosed(true);
    TestSupport::setInsideApplicationLoop(true);
    // Stands as a failure until qExec() has returned. It is this value that is returned, not the
    // result of exec(), which a closing last window can also end.
    int status = 1;
    // A zero timer fires only once exec() is running, so the tests start inside the application's
    // loop and a quit reaches them as it would reach the client.
    QTimer::singleShot(0, &app, [&] {
        status = QTest::qExec(testObject, argc, argv);
        QCoreApplication::exit(status);
    });
    QApplication::exec();
    return status;
}

void saveScreenshot(const QString &name)
{
    const QString folder = qEnvironmentVariable("VORLESK_DESKTOP_SHOTS");
    if (folder.isEmpty())
        return;
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + name
                                                         + QStringLiteral(".png"));
}

QString windowManager() { return qEnvironmentVariable("VORLESK_DESKTOP_WM", QStringLiteral("none")); }

void click(const QPoint &screen, int button)
{
    // "--sync" waits for the pointer to move, so never when it is there already.
    const QString here = xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    // The newline in the pattern ends the number: without it, X=12 would also be found in X=120.
    if (!here.contains(QStringLiteral("X=%1\n").arg(screen.x()))
        || !here.contains(QStringLiteral("Y=%1\n").arg(screen.y())))
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(screen.x()),
                 QString::number(screen.y())});
    xdotool({QStringLiteral("click"), QString::number(button)});
}

// Each space-separated part becomes its own argument, so "shift+Tab Return" is sent as two strokes
// in that order.
void key(const QString &keys) { xdotool(QStringList {QStringLiteral("key")} + keys.split(QLatin1Char(' '))); }

void type(const QString &text)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
}

void useArabicLayout()
{
    tool(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("ara")});
}

void askWindowManagerToClose(WId window)
{
    // With -i wmctrl takes its argument as a numeric window id, not as a title to search for.
    tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(window)});
}

// True says that the request was sent, not that the workspace has changed; wait for the effect
// separately. wmctrl counts desktops from 0, so its 1 is the second one, like i3's "2".
bool switchWorkspace()
{
    if (windowManager() == QLatin1String("none"))
        return false;
    if (windowManager() == QLatin1String("i3"))
        tool(QStringLiteral("i3-msg"), {QStringLiteral("workspace"), QStringLiteral("2")});
    else
        tool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("1")});
    return true;
}

void minimise(WId window) { xdotool({QStringLiteral("windowminimize"), QString::number(window)}); }

void pressCloseKeys()
{
    if (windowManager() == QLatin1String("i3"))
        tool(QStringLiteral("i3-msg"), {QStringLiteral("kill")});
    else
        key(QStringLiteral("alt+F4"));
}

// The process has no parent, so the caller owns it and must end and delete it. Under xmessage the
// title is the fixed program name and the text appears only inside the window; xev carries the
// text as its title.
QProcess *otherProgramWindow(const QString &text, QString *windowTitle)
{
    auto *p = new QProcess;
    // i3 configures a window opened behind a full-screen one to 0 x 0, which
    // Xaw answers with a BadValue that ends xmessage: xev takes it.
    if (windowManager() == QLatin1String("i3")) {
        *windowTitle = text;
        p->start(QStringLiteral("xev"), {QStringLiteral("-name"), text});
    } else {
        *windowTitle = QStringLiteral("xmessage");
        p->start(QStringLiteral("xmessage"), {QStringLiteral("-center"), text});
    }
    p->waitForStarted(toolTimeoutMs);
    return p;
}

// False also when the id no longer exists or the tool fails, because the phrase is then missing
// from the output.
bool isViewable(WId window)
{
    return tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)})
        .contains(QStringLiteral("Map State: IsViewable"));
}

WId findWindowNamed(const QString &title)
{
    // xdotool reads the title as a regular expression and may print several ids, one per line; the
    // first is taken, and empty output converts to 0.
    const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--name"), title});
    return WId(found.section(QLatin1Char('\n'), 0, 0).trimmed().toULongLong());
}

double shownShare(QWidget *window, const QRect &screenRect)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QImage shown =
        screen->grabWindow(0, screenRect.x(), screenRect.y(), screenRect.width(), screenRect.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    const QRect inWindow(window->mapFromGlobal(screenRect.topLeft()), screenRect.size());
    // The window's own rendering is scaled to the size of the screen grab, so that both images can
    // be compared pixel by pixel even when their densities differ.
    const QImage drawn =
        window->grab(inWindow).toImage().convertToFormat(QImage::Format_RGB32).scaled(shown.size());
    int same = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = drawn.pixel(x, y);
            // Adds 1 when the three channel differences sum to less than 48: grey 250 against 240
            // differs by 30 and counts as the same, 250 against 230 differs by 60 and does not.
            same += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) < 48;
        }
    // An empty grab has no pixels to divide by and counts as nothing shown.
    return shown.isNull() ? 0 : double(same) / (shown.width() * shown.height());
}

QString windowName(WId window)
{
    const QString line =
        tool(QStringLiteral("xprop"),
             {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_NAME")});
    // xprop prints the value in quotes after the property's name; a window without the property
    // has no quote in its line and gives an empty string.
    const int quote = line.indexOf(QLatin1Char('"'));
    return quote < 0 ? QString() : line.mid(quote + 1).section(QLatin1Char('"'), 0, 0);
}

WId focusedWindow() { return WId(xdotool({QStringLiteral("getwindowfocus")}).trimmed().toULongLong()); }

QList<WId> stackingOrder()
{
    if (windowManager() != QLatin1String("none"))
        return windowIds(tool(QStringLiteral("xprop"),
                              {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")})
                             .section(QLatin1Char('#'), 1));
    // The root's children; xwininfo lists them from the top down.
    const QString tree =
        tool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    // The lines before "children:" hold the ids of the root and its parent, which must not enter
    // the order.
    QList<WId> order = windowIds(tree.section(QStringLiteral("children:"), 1));
    std::reverse(order.begin(), order.end());
    return order;
}

// False as well when either window is missing from the list, so a false result does not prove that
// the order is the reverse.
bool isAbove(WId upper, WId lower)
{
    const QList<WId> order = stackingOrder();
    const int u = order.indexOf(upper);
    const int l = order.indexOf(lower);
    return u >= 0 && l >= 0 && u > l;
}

QRect windowGeometry(WId window)
{
    const QString shell =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    // The pattern is anchored to a whole line of the NAME=number output. A missing line gives 0,
    // so a failed query ends as an empty rectangle at 0,0.
    auto value = [&](const char *name) {
        const QRegularExpression re(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(name)),
                                    QRegularExpression::MultilineOption);
        return re.match(shell).captured(1).toInt();
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

QRect screenGeometry()
{
    // The output is like "1920 1080" with a line end, hence the trim on the second part; missing
    // parts become 0.
    const QStringList size = xdotool({QStringLiteral("getdisplaygeometry")}).split(QLatin1Char(' '));
    return QRect(0, 0, size.value(0).toInt(), size.value(1).trimmed().toInt());
}

int inkOnScreen(const QRect &rect)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QImage image = screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
    int ink = 0;
    // Darkness is judged by weighted grey, not by colour: pure red has grey 87 and counts as ink,
    // yellow has 215 and does not.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    return ink;
}

Script &Script::step(const QString &what, Action act, Condition until, int boundMs)
{
    m_steps << Entry {what, std::move(act), std::move(until), boundMs};
    return *this;
}

Script &Script::again(int ms)
{
    if (!m_steps.isEmpty())
        m_steps.last().againMs = ms;
    return *this;
}

bool Script::run()
{
    if (g_applicationEnded) {
        failure = QStringLiteral("the application had ended in an earlier step");
        return false;
    }
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    bool ended = false;
    auto counter = connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] { ++lastWindowClosed; });
    m_timer.setInterval(10);
    // Runs on every tick, in whichever loop is innermost. After the script is done it closes one
    // active modal dialog per tick and quits only when none is left, since loop.exec() cannot
    // return while a dialog's loop is still above it on the stack.
    connect(&m_timer, &QTimer::timeout, this, [&] {
        poll();
        if (!m_done)
            return;
        // A failed step may leave dialogs open: close them so every loop ends.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->close();
            return;
        }
        // Set nowhere else, so a false value after exec() means that something other than the
        // script ended the loop.
        ended = true;
        m_timer.stop();
        loop.quit();
    });
    m_current = 0;
    m_timer.start();
    loop.exec();
    // The handler refers to locals of this call, so the timer must not tick after it returns; when
    // the application quit, the handler has not stopped it.
    m_timer.stop();
    disconnect(counter);
    if (!ended)
        g_applicationEnded = true;
    if (!ended && failure.isEmpty())
        failure =
            QStringLiteral("the event loop ended under the script (the application quit) at step %1: %2")
                .arg(m_current + 1)
                .arg(m_current < m_steps.size() ? m_steps.at(m_current).what : QString());
    return ended && failure.isEmpty();
}

void Script::fail(const QString &why)
{
    // The first reason is kept, as later ones tend to be its consequences.
    if (failure.isEmpty())
        failure = why;
    m_done = true;
}

// One tick does one stage: it starts the current step, or moves past it, or else checks for a
// repeat and the time limit. The step after a met one therefore starts on the next tick.
void Script::poll()
{
    if (m_done)
        return;
    if (m_current >= m_steps.size()) {
        m_done = true;
        return;
    }
    Entry &step = m_steps[m_current];
    if (!m_started) {
        m_started = true;
        // A step without an action counts as returned from the start, so with no condition either
        // it is met on the next tick.
        m_actReturned = !step.act;
        m_stepStart = m_actStart = QDateTime::currentMSecsSinceEpoch();
        if (step.act) {
            // Posted, so that an action that opens a modal dialog does not
            // block this timer: its loop delivers the next polls.
            const int index = m_current;
            // The index is captured because the script may move on before the action returns. If
            // step 0 opens a dialog that steps 1 and 2 answer, the action returns with m_current
            // at 2 and must not mark step 2 as returned.
            QTimer::singleShot(0, this, [this, index] {
                m_steps[index].act();
                if (m_current == index)
                    m_actReturned = true;
            });
        }
        return;
    }
    // A given condition decides alone, even while the action is still inside a modal dialog; that
    // is what lets the following steps answer it.
    const bool met = step.until ? step.until() : m_actReturned;
    if (met) {
        ++m_current;
        m_started = false;
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Sent again only after the previous call returned, so calls of one action never nest.
    // m_actStart restarts but m_stepStart does not: with again(2000) and a 10000 ms bound, repeats
    // go out after about 2, 4, 6 and 8 seconds, and the step still fails just past 10.
    if (step.act && step.againMs > 0 && m_actReturned && now - m_actStart > step.againMs) {
        m_actStart = now;
        m_actReturned = false;
        const int index = m_current;
        QTimer::singleShot(0, this, [this, index] {
            m_steps[index].act();
            if (m_current == index)
                m_actReturned = true;
        });
    }
    // Checked after the condition, so a step found true on a late tick still passes.
    if (now - m_stepStart > step.boundMs)
        fail(QStringLiteral("step %1 (%2) not done within %3 ms")
                 .arg(m_current + 1)
                 .arg(step.what)
                 .arg(step.boundMs));
}

} // namespace Desktop
