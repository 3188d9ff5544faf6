#include "authoring/FrmEntre.h"

#include "app/clientstate.h"
#include "common/windowbehaviour.h"

#include <QCloseEvent>

FrmEntre::FrmEntre(QWidget *parent) : QWidget(parent) {}
FrmEntre::~FrmEntre() = default;

void FrmEntre::closeEvent(QCloseEvent *event)
{
    event->accept();
    closeAndReturn(this, clientState().composerWindow, nullptr);
}
