/*
 * Turns the exam list reply of "login4" into the exam windows, or ends the program when there is
 * nothing to show. `parseExamList` records the server's time, settles kept drafts, fills a new
 * `FrmTimer` with the accepted exams and replaces the start window with `FrmStart2`.
 * `listAgainOrEnd` requests the list once more and passes it on if something other than the taken
 * exams remains.
 */
#include "student/examretrieval.h"

#include "common/clientwindows.h"
#include "common/dialogs.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/examlist.h"
#include "net/command.h"
#include "student/FrmStart.h"
#include "taking/FrmStart2.h"
#include "taking/FrmTimer.h"
#include "taking/keptanswers.h"

#include <QPointer>

// What the start window does with the exam list of "login4".

namespace {

// Each call in `parseExamList` is followed by a return, so no exam windows are built after
// quitting was asked for.
void endWithMessage(const QString &text)
{
    showMessage(Vorlesk::titleMessage(), text);
    quitApplication();
}

} // namespace

void listAgainOrEnd(const QStringList &takenIds)
{
    if (clientState().supervisorSession) {
        quitApplication();
        return;
    }
    // The repeated request stays quiet: a failed one falls through to the quit at the end.
    CommandOptions options;
    options.showWaitDialog = false;
    options.reportConnectionFailure = false;
    options.reportEmptyPayload = false;
    const CommandReply reply = runCommand(QStringLiteral("login4"), {}, options);
    if (reply.usable) {
        const ExamList::Parts parts = ExamList::splitPayload(reply.payload);
        const ExamList::Head head = ExamList::readHead(parts.head);
        // "1": the server's own "later" (anything else is no exam list).
        bool later = !head.blank && head.status == QLatin1String("1");
        // With exam 7 taken, a list of 7 and 9 sets `later` through 9, while a list of 7 alone
        // leaves it false and the program quits.
        if (!head.blank && head.status == QLatin1String("0") && !parts.markerMissing) {
            for (const ExamList::Entry &e :
                 ExamList::acceptedEntries(ExamList::readEntries(parts.listText), head.serverNow))
                later = later || !takenIds.contains(e.id);
        }
        // Status "1" goes this way too, so that outside a supervisor session the student reads the
        // "shown later" message before the end.
        if (later) {
            parseExamList(reply.payload);
            return;
        }
    }
    quitApplication();
}

qint64 secondsUntilExamEnd(int minutes, const QDateTime &start)
{
    return ExamList::secondsUntilEnd(minutes, start, clientState().serverNow);
}

void parseExamList(const QString &payload)
{
    ClientState &state = clientState();
    ClientWindows &windows = clientWindows();
    const ExamList::Parts parts = ExamList::splitPayload(payload);
    const ExamList::Head head = ExamList::readHead(parts.head);
    // The three values belong together: the server's time, no seconds elapsed yet, and the timer
    // reading at that moment. A blank head leaves the earlier ones in place.
    if (!head.blank) {
        state.serverNow = head.serverNow;
        state.secondsSinceServerNow = 0;
        state.serverNowReceivedMs = FrmTimer::monotonicMs();
    }

    // Returns before any draft is settled, since this reply has not told which exams are still
    // listed.
    if (head.status != QLatin1String("0") && !state.supervisorSession) {
        endWithMessage(QStringLiteral("سيتم عرض الامتحان لاحقا إن شاء الله    "));
        return;
    }
    // Drafts of this member's exams that the server no longer lists (over,
    // or handed in) become reports, and the student is offered to send them.
    auto settleDrafts = [&state](const QStringList &listedIds) {
        KeptAnswers::offerAfterListing(state.memberNumber, listedIds);
    };
    if (parts.markerMissing) {
        // No list means no listed exam, so the empty list is passed; it has to happen before the
        // message, which ends the program.
        settleDrafts({});
        endWithMessage(QStringLiteral("لا يوجد أي اختبار هذا اليوم    "));
        return;
    }

    if (windows.countdownWindow)
        windows.countdownWindow->close();
    auto *countdown = new FrmTimer;
    windows.countdownWindow = countdown;

    const QList<ExamList::Entry> accepted =
        ExamList::acceptedEntries(ExamList::readEntries(parts.listText), state.serverNow);
    QStringList listedIds;
    for (const ExamList::Entry &e : accepted) {
        listedIds << e.id;
        // These lists run in parallel: one index must describe the same exam in all of them.
        countdown->examIds << e.id;
        countdown->examStarts << e.start;
        countdown->examMinutes << e.minutes;
        countdown->examTitles << e.title;
        countdown->examFifthFields << e.fifth;
        // Documents are kept as flat pairs: exam 7 with documents a and b adds the owners 7, 7 and
        // the documents a, b.
        for (const QString &document : e.documents) {
            countdown->examDocumentOwners << e.id;
            countdown->examDocuments << document;
        }
    }

    // The offer to send drafts can keep the student busy while the countdown window is destroyed;
    // `countdown` would then dangle.
    QPointer<FrmTimer> kept(countdown);
    settleDrafts(listedIds);
    if (!kept)
        return;
    if (countdown->examStarts.isEmpty()) {
        endWithMessage(QStringLiteral("عفوا امتحانات اليوم انتهت.    "));
        return;
    }

    if (windows.examInfoWindow) {
        // Emptying the slot first: a replaced information window does not end the application.
        QPointer<FrmStart2> old = windows.examInfoWindow;
        windows.examInfoWindow.clear();
        old->close();
    }
    auto *info = new FrmStart2;
    windows.examInfoWindow = info;
    info->show();

    // Closed only after the information window is shown. `deleteLater` is needed because this can
    // run inside the start window's own login slot, which still has to return.
    if (FrmStart *start = windows.startWindow) {
        windows.startWindow.clear();
        start->close();
        start->deleteLater();
    }
}
