#pragma once

class QWidget;

namespace Platform {
// Right-to-left frame for the window; the inner container stays unmirrored.
// On Windows this sets WS_EX_LAYOUTRTL on the window and clears it on the
// container; elsewhere the window manager follows the layout direction.
void setRightToLeftFrame(QWidget *window, QWidget *innerContainer);
} // namespace Platform
