#include "reports/FrmView.h"

#include "app/clientstate.h"
#include "common/windowbehaviour.h"
#include "student/FrmStart.h"
#include "reports/frmOptions.h"
#include "authoring/FrmEntre.h"

#include <QCloseEvent>

FrmView::FrmView(QWidget *parent) : QWidget(parent) {}
FrmView::~FrmView() = default;
void FrmView::loadReport(const QString &) {}
void FrmView::closeEvent(QCloseEvent *event)
{
    event->accept();
    closeAndReturn(this, clientState().reportViewerWindow, clientState().reportsWindow.data());
}
