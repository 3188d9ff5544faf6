#include "taking/FrmWeb.h"

// The on-screen Arabic keyboard of the exam window.

void FrmWeb::setupKeyboard() {}
void FrmWeb::openKeyboard() {}
void FrmWeb::mapkey(QMouseEvent *) {}
void FrmWeb::on_widget_mouseMove(QMouseEvent *) {}
void FrmWeb::on_widget_mousePress(QMouseEvent *) {}
void FrmWeb::on_widget_mouseRelease(QMouseEvent *) {}
