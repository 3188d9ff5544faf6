#include "grading/FrmDisplay.h"

#include "app/clientstate.h"
#include "common/windowbehaviour.h"
#include "student/FrmStart.h"
#include "reports/frmOptions.h"
#include "authoring/FrmEntre.h"

#include <QCloseEvent>

FrmDisplay::FrmDisplay(QWidget *parent) : QWidget(parent) {}
FrmDisplay::~FrmDisplay() = default;

void FrmDisplay::closeEvent(QCloseEvent *event)
{
    event->accept();
    closeAndReturn(this, clientState().submissionsWindow, clientState().composerWindow.data());
}
