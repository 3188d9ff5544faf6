#pragma once

// A running exam day for the fault tests: one exam opened by the countdown,
// answered in its page, and handed in by the time-out tick.

#include "support/testmain.h"

#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "core/reportfile.h"
#include "net/frmConnect.h"
#include "taking/FrmStart2.h"
#include "taking/FrmTimer.h"
#include "taking/FrmWeb.h"

#include <QDir>
#include <QPointer>
#include <QStringList>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace Faults {

// A free text question, one limited to 4 letters, and one choice among three.
inline QString document()
{
    return QStringLiteral("3|اشرح الوضوء|1|-1|كلمة|1|4|القبلة|3|3|الشمال|الجنوب|الشرق");
}

// What answerPage() leaves in the page, as the answers text to send.
inline QString expectedAnswers()
{
    return QStringLiteral("3<:>اشرح الوضوء<:>1<:>النية ``شرط`` قبل التكبير"
                          "<:>كلمة<:>1<:>أبجد"
                          "<:>القبلة<:>3<:>3<:>[no]الشمال<:>[on]الجنوب<:>[no]الشرق");
}

inline QStringList reportNames(const QString &folder = ReportFile::folder())
{
    return QDir(folder).entryList({QStringLiteral("*.im")}, QDir::Files, QDir::Name);
}

class ExamDay
{
public:
    QPointer<FrmTimer> countdown;

    // The schedule as the exam retrieval leaves it, with the exam due now;
    // the tick is called by hand.
    void start(const QString &examId = QStringLiteral("41"))
    {
        ClientState &state = clientState();
        state.serverNow = QStringLiteral("2015-12-28 09:00:00");
        state.secondsSinceServerNow = 0;
        state.serverNowReceivedMs = -1;
        countdown = new FrmTimer;
        clientWindows().countdownWindow = countdown;
        countdown->examIds << examId;
        countdown->examStarts << QStringLiteral("2015-12-28 09:00:00");
        countdown->examMinutes << QStringLiteral("30");
        countdown->examTitles << QStringLiteral("الفقه<:>3<:>2");
        countdown->examFifthFields << QString();
        countdown->examDocumentOwners << examId;
        countdown->examDocuments << document();
        auto *info = new FrmStart2;
        clientWindows().examInfoWindow = info;
        info->show();
        countdown->timer->stop();
        countdown->slotTime(); // opens the exam
    }

    QVariant js(const QString &script) const
    {
        return clientWindows().examWindow->webView()->page()->mainFrame()->evaluateJavaScript(script);
    }

    // Text in both areas (the second one over its limit), the second choice.
    bool answerPage()
    {
        if (!clientWindows().examWindow || !clientWindows().examWindow->isLoaded())
            return false;
        // The exam page replaces the empty start page a moment after loadExam.
        QDeadlineTimer deadline(5000);
        while (js(QStringLiteral("document.forms.length")).toInt() != 3 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (deadline.hasExpired())
            return false;
        js(QStringLiteral("var t = document.getElementsByTagName('textarea');"
                          "t[0].value = 'النية \"شرط\" قبل التكبير';"
                          "t[1].value = 'أبجدهوز';"
                          "document.getElementsByTagName('input')[1].click();"));
        return true;
    }

    // The time is up: the next tick hands the exam in.
    void timeOut()
    {
        clientState().secondsSinceServerNow = 30 * 60 + 5;
        countdown->slotTime();
    }

    // Off the exam: nothing running, the information window back, no wait dialog.
    bool studentFree() const
    {
        const ClientWindows &windows = clientWindows();
        return countdown && !countdown->examRunning && !windows.examWindow && windows.examInfoWindow
            && windows.examInfoWindow->isVisible()
            && !(windows.waitDialog && windows.waitDialog->isVisible());
    }
};

} // namespace Faults
