#include "taking/FrmStart2.h"

#include "app/clientstate.h"
#include "common/windowbehaviour.h"

#include <QApplication>
#include <QCloseEvent>

FrmStart2::FrmStart2(QWidget *parent) : QWidget(parent) {}
FrmStart2::~FrmStart2() = default;
void FrmStart2::showCountdown(const QString &, const QString &) {}
void FrmStart2::removeFirstRow() {}
int FrmStart2::rowCount() const { return 0; }

void FrmStart2::closeEvent(QCloseEvent *event)
{
    event->accept();
    closeAndReturn(this, clientState().examInfoWindow);
    quitApplication();
}
