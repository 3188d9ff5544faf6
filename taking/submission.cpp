#include "taking/submission.h"

#include "taking/FrmTimer.h"
#include "taking/FrmWeb.h"

// Collecting the answers of the page, submitting the running exam, and
// sending a stored report again.

QString FrmWeb::collectAnswers()
{
    return QString();
}

void FrmTimer::submitAnswers()
{
    examRunning = false;
    runningMinutes = 0;
}

void sendStoredReport(const QString &record, bool edit)
{
    Q_UNUSED(record);
    Q_UNUSED(edit);
}
