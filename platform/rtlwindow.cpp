#include "platform/rtlwindow.h"

#include <QApplication>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Platform {

void setRightToLeftFrame(QWidget *window, QWidget *innerContainer)
{
#ifdef Q_OS_WIN
    HWND hwnd = reinterpret_cast<HWND>(window->winId());
    SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
    if (innerContainer) {
        HWND inner = reinterpret_cast<HWND>(innerContainer->winId());
        SetWindowLongW(inner, GWL_EXSTYLE, GetWindowLongW(inner, GWL_EXSTYLE) & ~WS_EX_LAYOUTRTL);
    }
#else
    // The window manager draws the frame from the layout direction; the inner
    // container keeps the toolkit's own right-to-left layout.
    window->setLayoutDirection(Qt::RightToLeft);
    Q_UNUSED(innerContainer);
#endif
}

} // namespace Platform
