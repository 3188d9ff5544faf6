#include "reports/frmOptions.h"

#include "app/clientstate.h"
#include "common/windowbehaviour.h"
#include "student/FrmStart.h"
#include "reports/frmOptions.h"
#include "authoring/FrmEntre.h"

#include <QCloseEvent>

frmOptions::frmOptions(QWidget *parent) : QWidget(parent) {}
frmOptions::~frmOptions() = default;
void frmOptions::refreshReports() {}
void frmOptions::importReport(const QString &) {}
void frmOptions::closeEvent(QCloseEvent *event)
{
    event->accept();
    closeAndReturn(this, clientState().reportsWindow, clientState().startWindow.data());
}
