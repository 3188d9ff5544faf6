#include "platform/examwindow.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#ifndef Q_OS_WIN
#include <xcb/xcb.h>
#endif

#ifdef Q_OS_WIN
#include <QtPlatformHeaders/QWindowsWindowFunctions>
#include <windows.h>
#endif

namespace Platform {

Qt::WindowFlags examWindowFlags()
{
#ifdef Q_OS_WIN
    return Qt::SplashScreen | Qt::WindowStaysOnTopHint;
#else
    return Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
#endif
}

#ifndef Q_OS_WIN
namespace {

// What the window manager is asked through EWMH messages: a connection of
// our own to the same X display, since Qt's is not public.
class X11
{
public:
    static X11 *instance()
    {
        static X11 *const x = [] {
            X11 *made = QGuiApplication::platformName() == QLatin1String("xcb") ? new X11 : nullptr;
            if (made && !made->m_connection) {
                delete made;
                made = nullptr;
            }
            return made;
        }();
        return x;
    }

    // A request sent as a pager would send it: window managers obey those
    // at once, where they may refuse an application's (focus stealing).
    void send(xcb_window_t window, const char *type, uint32_t d0, uint32_t d1 = 0, uint32_t d2 = 0)
    {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(type);
        event.data.data32[0] = d0;
        event.data.data32[1] = d1;
        event.data.data32[2] = d2;
        xcb_send_event(m_connection, false, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    void setCardinal(xcb_window_t window, const char *name, uint32_t value)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(name), XCB_ATOM_CARDINAL, 32, 1,
                            &value);
        xcb_flush(m_connection);
    }

    // Interned once: each lookup is a round trip to the X server, and the
    // exam's check asks for the same few names again and again.
    uint32_t atom(const char *name)
    {
        const QByteArray key(name);
        if (const uint32_t known = m_atoms.value(key))
            return known;
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, false, qstrlen(name), name), nullptr);
        const uint32_t value = reply ? reply->atom : 0;
        free(reply);
        if (value)
            m_atoms.insert(key, value);
        return value;
    }

private:
    X11()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    QHash<QByteArray, uint32_t> m_atoms;
};

const uint32_t allDesktops = 0xFFFFFFFF;
const uint32_t fromPager = 2;
const uint32_t addState = 1;
// icewm's layer above its taskbar (a full-screen window is there only while
// it has the focus, which a message over it takes).
const uint32_t layerAboveDock = 10;

// Asks the window manager to keep the window on every workspace, above
// docks and panels.
void askEverywhereOnTop(QWidget *window, bool mapped)
{
    X11 *x = X11::instance();
    if (!x)
        return;
    const auto id = xcb_window_t(window->winId());
    if (!mapped) {
        // Read by the window manager when it takes the window on.
        x->setCardinal(id, "_NET_WM_DESKTOP", allDesktops);
        x->setCardinal(id, "_WIN_LAYER", layerAboveDock);
        return;
    }
    x->send(id, "_NET_WM_DESKTOP", allDesktops, fromPager);
    x->send(id, "_NET_WM_STATE", addState, x->atom("_NET_WM_STATE_STICKY"), 0);
    x->send(id, "_WIN_LAYER", layerAboveDock);
}

void activate(QWidget *window)
{
    window->raise();
    window->activateWindow();
    if (X11 *x = X11::instance())
        x->send(xcb_window_t(window->winId()), "_NET_ACTIVE_WINDOW", fromPager, XCB_CURRENT_TIME, 0);
}

// Keeps the exam window over the whole screen, on every workspace, with the
// keyboard focus in the client: whatever takes the focus away (another
// program, a workspace switch, a panel), the exam comes back within about a
// second. The client's own windows (its messages, the wait dialog) are left
// alone: they are the exam's.
class ExamHold : public QObject
{
public:
    explicit ExamHold(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("examHold"));
        window->installEventFilter(this);
        m_timer.setInterval(checkIntervalMs);
        connect(&m_timer, &QTimer::timeout, this, &ExamHold::check);
        // Only a window manager takes the focus away (not the offscreen
        // platform of the tests).
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            m_timer.start();
        if (QScreen *screen = window->screen())
            connect(screen, &QScreen::geometryChanged, this, &ExamHold::fitScreen);
    }

    static const int checkIntervalMs = 250;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, [this] {
                if (m_window)
                    askEverywhereOnTop(m_window, true);
            });
        return false;
    }

private:
    void fitScreen()
    {
        if (!m_window || !m_window->isVisible())
            return;
        QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        if (screen && m_window->geometry() != screen->geometry())
            m_window->setGeometry(screen->geometry());
        if (m_window->windowState() != Qt::WindowFullScreen)
            m_window->setWindowState(Qt::WindowFullScreen);
        m_window->show();
    }

    // The client holds the focus when one of its windows has it.
    static bool clientHasFocus() { return QGuiApplication::focusWindow() != nullptr; }

    void check()
    {
        if (!m_window || !m_window->isVisible())
            return;
        QScreen *screen = m_window->screen();
        const bool placed = !m_window->isMinimized() && (m_window->windowState() & Qt::WindowFullScreen)
            && (!screen || m_window->geometry() == screen->geometry());
        // Twice in a row: between two windows of the client (a message
        // closing) the focus is nowhere for a moment.
        m_misses = placed && clientHasFocus() ? 0 : m_misses + 1;
        if (m_misses < 2)
            return;
        m_misses = 0;
        if (!placed)
            fitScreen();
        QWidget *modal = QApplication::activeModalWidget();
        activate(modal && modal->isVisible() ? modal : m_window.data());
    }

    QPointer<QWidget> m_window;
    QTimer m_timer;
    int m_misses = 0;
};

} // namespace
#endif

void showExamWindow(QWidget *window)
{
    // A splash screen never counted as a window that keeps the application
    // running; this window must not either: closing it at hand-in, with the
    // information window still hidden, would end the application.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // Window managers fit a full-screen window to the screen themselves
    // (panels included); without one the geometry is all there is.
    if (screen)
        window->setGeometry(screen->geometry());
#ifdef Q_OS_WIN
    // Maximised, a window leaves the taskbar over the screen's foot: the
    // exam takes the whole monitor instead, which also makes Windows put the
    // taskbar behind it while it is the active window.
    window->showFullScreen();
    // Windows refuses the foreground to a window that opens on its own (the
    // exam starts at a tick, not at a click): Qt's forced activation takes it.
    QWindowsWindowFunctions::setWindowActivationBehavior(QWindowsWindowFunctions::AlwaysActivateWindow);
    window->activateWindow();
    QWindowsWindowFunctions::setWindowActivationBehavior(QWindowsWindowFunctions::DefaultActivateWindow);
    if (QWindow *handle = window->windowHandle())
        SetWindowPos(reinterpret_cast<HWND>(handle->winId()), HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
#else
    askEverywhereOnTop(window, false);
    if (!window->findChild<QObject *>(QStringLiteral("examHold"), Qt::FindDirectChildrenOnly))
        new ExamHold(window);
    window->showFullScreen();
    // Without a window manager nobody else gives it the focus.
    window->activateWindow();
#endif
}

} // namespace Platform
