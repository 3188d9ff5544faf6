#pragma once

#include <Qt>

class QWidget;

namespace Platform {
// The flags of the exam window: no frame, above every other window.
// On Windows a splash-screen window; elsewhere a plain frameless window, since
// X window managers never give a splash screen the keyboard focus, nor
// maximise it.
Qt::WindowFlags examWindowFlags();

// Shows the exam window over the whole screen, activated and with the
// keyboard focus.
void showExamWindow(QWidget *window);
} // namespace Platform
