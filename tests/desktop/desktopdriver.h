#pragma once

// The real-desktop layer of the tests: the client in the application's own
// event loop, with Qt's default quit-on-last-window-closed, real dialogs, and
// real X input (xdotool) on a desktop made by desktop-session.sh (Xvfb and a
// window manager, or none). See README.md beside this file.

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

class QApplication;
class QProcess;

namespace Desktop {

// main(): like VORLESK_TEST_MAIN, but the tests run inside QApplication::exec()
// and the application quits when its last window closes, as the client does.
int runTests(QObject *testObject, int argc, char **argv);

// The window manager the session runs ("openbox", "xfwm4", "icewm", "i3", "none").
QString windowManager();

// Saves the whole screen as NAME.png in $VORLESK_DESKTOP_SHOTS, when set
// (for a person to look at); nothing otherwise.
void saveScreenshot(const QString &name);

// ---- Real X input (XTEST through xdotool); each returns once sent.
void click(const QPoint &screen, int button = 1);
void key(const QString &keys); // xdotool key names: "Escape", "Return", "shift+Tab"
// Types text with the keyboard layout of the session: Arabic after useArabicLayout().
void type(const QString &text);
// The Arabic layout (xkb "ara"), as on a student's own keyboard; Latin letters
// then need a remapped key each, which xdotool cannot send reliably.
void useArabicLayout();

// ---- What a window manager or another program does.
// The window manager's close request (wmctrl, as its frame's close button).
void askWindowManagerToClose(WId window);
// Shows the next workspace (i3: workspace 2); false without a window manager.
bool switchWorkspace();
// Asks the window manager to iconify the window (as its minimise button).
void minimise(WId window);
// The window manager's keys that close the focused window: Alt+F4; under i3
// its kill binding (Alt+Shift+q on a Latin layout; the test types Arabic).
void pressCloseKeys();
// Another program's window (xmessage; xev under i3), its title in
// windowTitle; the process is returned running.
QProcess *otherProgramWindow(const QString &text, QString *windowTitle);

// ---- What the X server says.
// The window is mapped and on the shown workspace.
bool isViewable(WId window);
// A window with that title (WM_NAME), 0 when none.
WId findWindowNamed(const QString &title);
// The share (0 to 1) of the rectangle of the screen that shows what the
// window itself draws there: 1 when nothing covers it.
double shownShare(QWidget *window, const QRect &screenRect);
// The window's name as taskbars read it (_NET_WM_NAME).
QString windowName(WId window);
WId focusedWindow();
// Client windows from the bottom to the top of the stack (the window
// manager's list, or the root's children without one).
QList<WId> stackingOrder();
bool isAbove(WId upper, WId lower);
QRect windowGeometry(WId window); // on the screen, without a frame
QRect screenGeometry();
// Dark pixels of the screen inside the rectangle.
int inkOnScreen(const QRect &rect);

// ---- A script of steps run from the event loop, whichever loop runs: a
// step's action may open a modal dialog, and the next steps still run (they
// answer it with real keys). Each step waits for its condition with a bound.
class Script : public QObject
{
public:
    using Action = std::function<void()>;
    using Condition = std::function<bool()>;

    // Runs `act` (when given), then waits until `until` holds (when given;
    // otherwise until the action has returned).
    Script &step(const QString &what, Action act, Condition until = {}, int boundMs = 10000);
    Script &waitFor(const QString &what, Condition until, int boundMs = 10000)
    {
        return step(what, {}, std::move(until), boundMs);
    }
    // The last step's action is sent again when its condition has not come
    // true after `ms` (a click that a loaded machine may drop); only for
    // actions that may safely happen twice.
    Script &again(int ms);

    // Runs every step. False with `failure` set when a step did not complete
    // in time, or when the event loop was ended under the script (the
    // application quit). Dialogs left open by a failed step are closed.
    bool run();
    QString failure;
    // Times the application said its last window had closed meanwhile.
    int lastWindowClosed = 0;

private:
    struct Entry
    {
        QString what;
        Action act;
        Condition until;
        int boundMs;
        int againMs = 0;
    };
    void poll();
    void fail(const QString &why);

    QList<Entry> m_steps;
    int m_current = -1;
    bool m_started = false;
    bool m_actReturned = false;
    bool m_done = false;
    qint64 m_stepStart = 0;
    qint64 m_actStart = 0;
    QTimer m_timer;
};

} // namespace Desktop

// One test object per binary; the desktop comes from desktop-session.sh.
#define VORLESK_DESKTOP_TEST_MAIN(TestObject)                                                                \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        TestObject tc;                                                                                       \
        return Desktop::runTests(&tc, argc, argv);                                                           \
    }
