#include "platform/examwindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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
    window->showMaximized();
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
