#include "authoring/FrmPwd.h"

#include "app/clientstate.h"
#include "common/windowbehaviour.h"
#include "student/FrmStart.h"
#include "reports/frmOptions.h"
#include "authoring/FrmEntre.h"

#include <QCloseEvent>

FrmPwd::FrmPwd(QWidget *parent) : QWidget(parent) {}
FrmPwd::~FrmPwd() = default;

void FrmPwd::closeEvent(QCloseEvent *event)
{
    event->accept();
    closeAndReturn(this, clientState().supervisorLoginWindow, clientState().reportsWindow.data());
}
