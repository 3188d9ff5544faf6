#include "platform/examwindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#ifdef Q_OS_WIN
#include <QWindow>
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

void showExamWindow(QWidget *window)
{
#ifdef Q_OS_WIN
    // Maximised, a window leaves the taskbar over the screen's foot: the
    // exam takes the whole monitor instead, which also makes Windows put the
    // taskbar behind it while it is the active window.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        window->setGeometry(screen->geometry());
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
    // A splash screen never counted as a window that keeps the application
    // running; this window must not either: closing it at hand-in, with the
    // information window still hidden, would end the application.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // Window managers fit a full-screen window to the screen themselves
    // (panels included); without one the geometry is all there is.
    if (screen)
        window->setGeometry(screen->geometry());
    window->showFullScreen();
    // Without a window manager nobody else gives it the focus.
    window->activateWindow();
#endif
}

} // namespace Platform
