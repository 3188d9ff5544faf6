#include "grading/FrmNataij.h"

#include "app/clientstate.h"
#include "common/windowbehaviour.h"
#include "student/FrmStart.h"
#include "reports/frmOptions.h"
#include "authoring/FrmEntre.h"

#include <QCloseEvent>

FrmNataij::FrmNataij(QWidget *parent) : QDialog(parent) {}
FrmNataij::~FrmNataij() = default;
void FrmNataij::loadResults(const QString &) {}
void FrmNataij::closeEvent(QCloseEvent *event)
{
    event->accept();
    closeAndReturn(this, clientState().resultsWindow, clientState().startWindow.data());
}
