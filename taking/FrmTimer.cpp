#include "taking/FrmTimer.h"

#include "app/clientstate.h"
#include "common/windowbehaviour.h"

#include <QCloseEvent>
#include <QTimer>

FrmTimer::FrmTimer(QWidget *parent)
    : QWidget(parent)
    , timer(new QTimer(this))
{
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &FrmTimer::slotTime);
}

FrmTimer::~FrmTimer() = default;

void FrmTimer::startCountdown() { timer->start(1000); }
QDateTime FrmTimer::serverClock() const { return {}; }
qint64 FrmTimer::secondsLeft() const { return 0; }
qint64 FrmTimer::secondsToNext() const { return 0; }
QString FrmTimer::clockText(qint64) { return {}; }
void FrmTimer::slotTime() {}

void FrmTimer::closeEvent(QCloseEvent *event)
{
    event->accept();
    closeAndReturn(this, clientState().countdownWindow);
}
