/*
 * Looks after answers that the server is not known to have received. Drafts of ended or unlisted
 * exams become reports, and reports without a receipt are offered to the student for sending;
 * those that do not get through join waiting(). Answers that could not be written to disk sit in
 * held(), in memory only. While either list has entries, a timer ticks each minute: retryRound
 * tries to send both, then offerHeld asks the student about what is still held. mayClose uses the
 * same offer before the program may end.
 */
#include "taking/keptanswers.h"

#include "common/clientwindows.h"
#include "common/dialogs.h"
#include "core/answers.h"
#include "core/clientstate.h"
#include "core/constants.h"
#include "core/receipts.h"
#include "platform/bootclock.h"
#include "platform/removabledisk.h"
#include "taking/FrmTimer.h"
#include "taking/FrmWeb.h"
#include "taking/submission.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace KeptAnswers {

namespace {

// Gives a report just written the same shape as one found by scanning the folder, so that
// offerAfterListing can mix the two.
ReportList::Entry entryOf(const ReportFile::Saved &saved)
{
    ReportList::Entry entry;
    entry.path = saved.where();
    entry.fileName = saved.name;
    entry.record = saved.record;
    entry.fields = ReportFile::splitRecord(saved.record);
    return entry;
}

QString examLine(const QStringList &fields)
{
    return QStringLiteral("- ") + fields.value(ReportFile::Title) + QStringLiteral(" [ الفوج:")
        + fields.value(ReportFile::Cohort) + QStringLiteral("  الفصل:") + fields.value(ReportFile::Class)
        + QStringLiteral(" ] ") + fields.value(ReportFile::StudentName)
        + QStringLiteral("  ")
        // Embedded left to right, or the date's parts swap places.
        + Answers::leftToRight(ReportList::dateCellText(fields));
}

// Answers that have no file of their own yet. An entry leaves when it was sent, was written
// somewhere, or the student agreed to lose it.
QList<ReportFile::Saved> &held()
{
    static QList<ReportFile::Saved> list;
    return list;
}

// Records to send again without asking. offerToSend and offerHeld put in only records that also
// lie in a file, so dropping this list loses no answers, only the automatic sending.
QStringList &waiting()
{
    static QStringList list;
    return list;
}

// The application object owns the timer; the guarded pointer turns null when the timer goes with
// it.
QPointer<QTimer> &retryTimer()
{
    static QPointer<QTimer> timer;
    return timer;
}

bool examOpen()
{
    const FrmTimer *countdown = clientWindows().countdownWindow;
    return clientWindows().examWindow || (countdown && countdown->examRunning);
}

// Every minute while answers wait: held ones offered again, and every one
// sent as soon as the server answers, while the student is not in an exam.
void scheduleRetries()
{
    QPointer<QTimer> &timer = retryTimer();
    if (!qApp)
        return;
    if (!timer) {
        timer = new QTimer(qApp);
        timer->setInterval(60 * 1000);
        QObject::connect(timer, &QTimer::timeout, [] {
            // The timer stops itself once both lists are empty; scheduleRetries starts it again
            // for the next entry.
            if (held().isEmpty() && waiting().isEmpty()) {
                retryTimer()->stop();
                return;
            }
            const ClientState &state = clientState();
            const FrmTimer *countdown = clientWindows().countdownWindow;
            // Ticks can arrive while a modal dialog is still open, and testing for one keeps a
            // second round from starting on top of it. A tick skipped here is simply made up for a
            // minute later.
            const bool busy = examOpen() || (countdown && countdown->isBusy()) || state.requestBusy
                || QApplication::activeModalWidget();
            if (busy)
                return;
            // Sending comes first, so the student is asked only about held answers that the server
            // did not take.
            retryRound();
            if (!held().isEmpty())
                offerHeld();
        });
    }
    // Starting a running timer would begin its minute anew, and frequent calls could put the next
    // round off again and again.
    if (!timer->isActive())
        timer->start();
}

struct Tally
{
    int sent = 0;
    int already = 0;
    int failed = 0;
    bool lineDown = false;
};

// Sends records one by one without messages; the first dead line ends the
// round (the rest would fail the same way) and counts the rest as failed.
Tally sendAll(const QStringList &records, SendTelling telling, QStringList *notSent)
{
    Tally tally;
    for (int i = 0; i < records.size(); ++i) {
        // A record settled meanwhile is neither counted nor added to notSent, so it also drops out
        // of waiting() when retryRound takes over that list.
        const QString &record = records.at(i);
        // A newer report of the same exam taken just now settles this one.
        if (Receipts::load().settled(ReportFile::splitRecord(record)))
            continue;
        // Once the line is down an empty result stands in for the send. With five records, two
        // accepted and the line lost at the third, the tally is 2 sent and 3 failed, and those
        // three go to notSent.
        const SendResult result = tally.lineDown ? SendResult() : sendStoredReport(record, false, telling);
        if (!result.connected)
            tally.lineDown = true;
        if (result.payload == QLatin1String("ok")) {
            ++tally.sent;
        } else if (result.payload == QLatin1String("deja")) {
            ++tally.already;
        } else {
            ++tally.failed;
            if (notSent)
                *notSent << record;
        }
    }
    return tally;
}

// One record that arrived gets its own message, and two or more get the summary. A single failure,
// or nothing at all, is passed over in silence.
void tell(const Tally &tally)
{
    if (tally.sent + tally.already + tally.failed == 1 && tally.failed == 0)
        showMessage(Vorlesk::titleMessage(),
                    tally.sent ? Answers::sentSuccessfully() : Answers::alreadyReceived());
    else if (tally.sent + tally.already + tally.failed > 1)
        showMessage(Vorlesk::titleMessage(), summaryText(tally.sent, tally.already, tally.failed));
}

// Called once the answers are delivered or stored as a report; a draft left behind could otherwise
// become a second report of the same exam.
void forgetDraftOf(const QStringList &fields)
{
    Drafts::remove(fields.value(ReportFile::MemberNumber).toInt(), fields.value(ReportFile::ExamId).toInt());
}

// Where a removable disk shows up, when there is one; the home folder otherwise.
QString removableStart()
{
    const QString disk = Platform::removableDiskFolder();
    return disk.isEmpty() ? QDir::homePath() : disk;
}

} // namespace

Source newestFor(int memberNumber, int examId, int cohortNumber, int classNumber)
{
    Source source;
    Drafts::Draft draft;
    if (Drafts::newestOf(memberNumber, examId, &draft)) {
        source.fields = draft.fields;
        source.isDraft = true;
        source.draft = draft;
    }
    // Reports of this exam that the server has not taken (a send that failed,
    // a draft made a report); they carry the cohort and class in their names,
    // and only those are read.
    const Receipts::Book book = Receipts::load();
    // The underscore after the class number matters: without it the mark for class 1 would also
    // match files of class 12.
    const QString mark = QStringLiteral("_الفوج%1_الفصل%2_").arg(cohortNumber).arg(classNumber);
    const QDir dir(ReportFile::folder());
    const QString member = QString::number(memberNumber);
    const QString exam = QString::number(examId);
    for (const QString &name : dir.entryList({QStringLiteral("*.im")}, QDir::Files, QDir::Unsorted)) {
        if (!name.contains(mark))
            continue;
        const QStringList fields = ReportFile::splitRecord(readReport(dir.filePath(name)));
        // isSendableRecord has to come first in this test, because at() must not be called with an
        // index the list does not have.
        if (!Answers::isSendableRecord(fields) || fields.at(ReportFile::MemberNumber) != member
            || fields.at(ReportFile::ExamId) != exam || book.settled(fields))
            continue;
        // Stamps order as text in time order; a draft wins a tie.
        if (source.fields.isEmpty() || fields.at(ReportFile::Stamp) > source.fields.at(ReportFile::Stamp)) {
            source.fields = fields;
            // source.draft may still hold the older draft here, so a caller has to look at isDraft
            // before using it.
            source.isDraft = false;
        }
    }
    return source;
}

QList<ReportList::Entry> unsentReports(const QString &since, int memberNumber)
{
    const Receipts::Book book = Receipts::load();
    const QString member = QString::number(memberNumber);
    QList<ReportList::Entry> unsent;
    for (const ReportList::Entry &entry :
         ReportList::scanFolder(ReportFile::folder(), clientState().instituteName)) {
        if (!Answers::isSendableRecord(entry.fields) || book.settled(entry.fields))
            continue;
        // Stamps compare as text, and one equal to since is still taken. A memberNumber of 0 lets
        // the reports of every member through.
        if (entry.fields.at(ReportFile::Stamp) < since
            || (memberNumber != 0 && entry.fields.at(ReportFile::MemberNumber) != member))
            continue;
        unsent << entry;
    }
    return unsent;
}

void settleEndedDrafts(const QString &bootId, qint64 bootNowMs)
{
    // All drafts are judged against the same boot id and clock value; those not surely over stay
    // drafts.
    for (const Drafts::Draft &draft : Drafts::all()) {
        if (Drafts::isOver(draft, bootId, bootNowMs))
            Drafts::toReport(draft);
    }
}

QList<ReportList::Entry> settleUnlistedDrafts(int memberNumber, const QStringList &listedExamIds)
{
    QList<ReportList::Entry> made;
    const QString member = QString::number(memberNumber);
    QStringList done;
    for (const Drafts::Draft &found : Drafts::all()) {
        const QString exam = found.fields.value(ReportFile::ExamId);
        if (found.fields.value(ReportFile::MemberNumber) != member || listedExamIds.contains(exam)
            || done.contains(exam))
            continue;
        // settleDraftOf deals with every copy of an exam's draft at once, so a second copy in this
        // loop must not settle it again. With drafts for exams 12, 12 and 15 and only 15 listed,
        // one call is made for 12, and 15 stays a draft.
        done << exam;
        made << settleDraftOf(memberNumber, exam.toInt());
    }
    return made;
}

QList<ReportList::Entry> settleDraftOf(int memberNumber, int examId)
{
    Drafts::Draft draft;
    if (!Drafts::newestOf(memberNumber, examId, &draft))
        return {};
    // The report is written before any draft is removed. If that fails, the remove below is not
    // reached and the caller gets an empty list.
    const ReportFile::Saved saved = Drafts::toReport(draft);
    if (!saved.any())
        return {};
    // An older copy in the other place would come back as a report of its own.
    Drafts::remove(memberNumber, examId);
    return {entryOf(saved)};
}

QString offerText(const QList<ReportList::Entry> &reports)
{
    const int shown = 8;
    QString text = reports.size() == 1
        ? QStringLiteral("أجوبتك في الامتحان التالي محفوظة على هذا الجهاز ولم يتأكد وصولها إلى الإدارة :\n")
        : QStringLiteral(
            "أجوبتك في الامتحانات التالية محفوظة على هذا الجهاز ولم يتأكد وصولها إلى الإدارة :\n");
    for (int i = 0; i < reports.size() && i < shown; ++i)
        text += examLine(reports.at(i).fields) + QLatin1Char('\n');
    // Keeps the dialog short: with 11 reports, eight are listed and the last line speaks of 3
    // others.
    if (reports.size() > shown)
        text += QStringLiteral("وتقارير أخرى عددها ") + QString::number(reports.size() - shown)
            + QLatin1Char('\n');
    return text + QStringLiteral("هل تريد إرسالها الآن ؟    ");
}

QString summaryText(int sent, int already, int failed)
{
    QString text = QStringLiteral("نتيجة إرسال أجوبتك المحفوظة :\n");
    text += QStringLiteral("وصلت إلى الإدارة الآن : ") + QString::number(sent) + QLatin1Char('\n');
    text += QStringLiteral("كانت قد وصلتها من قبل : ") + QString::number(already) + QLatin1Char('\n');
    text += QStringLiteral("لم ترسل، وهي محفوظة على هذا الجهاز وسترسل حين يجيب موقع المعهد : ")
        + QString::number(failed);
    return text + QStringLiteral("    ");
}

// A single report is sent by a call that tells its own outcome, while several are sent quietly and
// summed up in one message. Whatever is not delivered goes to the retry list. If the student says
// no, nothing is sent or queued, and the reports stay in their files.
void offerToSend(const QList<ReportList::Entry> &reports)
{
    if (reports.isEmpty() || !askYesNo(Vorlesk::titleMessage(), offerText(reports)))
        return;
    QStringList notSent;
    if (reports.size() == 1) {
        const SendResult result = sendStoredReport(reports.first().record, false);
        if (!result.delivered())
            notSent << reports.first().record;
    } else {
        QStringList records;
        for (const ReportList::Entry &entry : reports)
            records << entry.record;
        tell(sendAll(records, SendTelling::WaitOnly, &notSent));
    }
    for (const QString &record : notSent)
        sendWhenBack(record);
}

bool isGroupComputer() { return clientState().groupName != QLatin1String("no"); }

// The order matters: damaged drafts are set aside before the others are read, and ended drafts are
// made reports before unsentReports scans the folder, so that the new reports are part of the same
// offer. The clean-up and settling run on every computer, the offer only where one student is
// known.
void offerAtStart()
{
    for (const QString &place : Drafts::folders())
        ReportFile::removeLeftovers(place);
    ReportFile::removeLeftovers(ReportFile::folder());
    const QStringList aside = Drafts::setAside();
    if (!aside.isEmpty())
        showMessage(Vorlesk::titleMessage(), DraftKeeper::damagedSetAside(aside) + QStringLiteral("    "));
    settleEndedDrafts(Platform::bootId(), Platform::bootClockMs());
    const QString since = ReportFile::keptSince(ReportFile::stamp(QDateTime::currentDateTime()));
    // A supervisor's computer holds the reports of others: they are sent by
    // hand. On a group computer nobody has said who he is yet.
    if (clientState().userType < 0 || isGroupComputer())
        return;
    offerToSend(unsentReports(since));
}

void offerAfterListing(int memberNumber, const QStringList &listedExamIds)
{
    QList<ReportList::Entry> offered = settleUnlistedDrafts(memberNumber, listedExamIds);
    // On a group computer offerAtStart has offered nothing, so the member's older reports are
    // added now that his number is known. Elsewhere only the reports just made from drafts are
    // offered.
    if (isGroupComputer() && clientState().userType >= 0) {
        const QString since = ReportFile::keptSince(ReportFile::stamp(QDateTime::currentDateTime()));
        for (const ReportList::Entry &entry : unsentReports(since, memberNumber)) {
            bool known = false;
            // The reports just made already lie in the folder, so the scan can find them again;
            // the file name keeps them from being offered twice.
            for (const ReportList::Entry &made : offered)
                known = known || made.fileName == entry.fileName;
            if (!known)
                offered << entry;
        }
        // Newest first: once the server takes the latest report of an exam, sendAll can pass over
        // older ones that its receipt settles.
        std::sort(offered.begin(), offered.end(), [](const ReportList::Entry &a, const ReportList::Entry &b) {
            return a.fields.value(ReportFile::Stamp) > b.fields.value(ReportFile::Stamp);
        });
    }
    offerToSend(offered);
}

void sendWhenBack(const QString &record)
{
    // The same record may come from several paths, for example an offer and a later save; it is
    // queued once. The timer is started in either case, as it may have stopped.
    if (!waiting().contains(record))
        waiting() << record;
    scheduleRetries();
}

int waitingCount() { return waiting().size(); }

// Returns how many records the server is now known to have, counting those it had before. When
// that is 0, the student is told nothing.
int retryRound()
{
    Tally all;
    // Held answers: written nowhere, so sending them is all that saves them.
    const QList<ReportFile::Saved> heldNow = held();
    // Runs over a copy, because delivered entries are taken out of held() inside the loop.
    for (const ReportFile::Saved &answers : heldNow) {
        const SendResult result = sendStoredReport(answers.record, false, SendTelling::Nothing);
        if (!result.connected) {
            all.lineDown = true;
            break;
        }
        // The server answered but did not take the record. It stays held, and the timer's next
        // step, offerHeld, asks the student about it.
        if (!result.delivered())
            continue;
        result.payload == QLatin1String("ok") ? ++all.sent : ++all.already;
        held().removeAll(answers);
        forgetDraftOf(ReportFile::splitRecord(answers.record));
    }
    // A line found dead with the held answers would be dead for the waiting ones too, so they are
    // left for the next round.
    if (!all.lineDown) {
        QStringList notSent;
        const Tally reports = sendAll(waiting(), SendTelling::Nothing, &notSent);
        // Only undelivered records stay queued; those taken or settled in this round are gone from
        // the list.
        waiting() = notSent;
        all.sent += reports.sent;
        all.already += reports.already;
        // Counted as failed only when the server answered and refused.
        all.failed = reports.lineDown ? 0 : reports.failed;
    }
    // Nothing to say while the server stays silent: a minute later again.
    if (all.sent + all.already > 0)
        tell(all);
    return all.sent + all.already;
}

QString elsewhereCaption()
{
    return QStringLiteral("تعذر حفظ أجوبتك على هذا الجهاز : اختر مكانا آخر لحفظها (ذاكرة USB مثلا)   ");
}

QString elsewhereFailed(const QString &folder)
{
    return QStringLiteral("تعذر حفظ أجوبتك في المكان المحدد :\n") + Answers::leftToRight(folder)
        + QStringLiteral("\nاختر مكانا آخر    ");
}

QString savedAt(const QString &path)
{
    return QStringLiteral("تم حفظ أجوبتك التي لم ترسل في الملف :\n") + Answers::leftToRight(path)
        + QStringLiteral("\nسيعرض عليك البرنامج إرسالها عند تشغيله من جديد.    ");
}

QString closingLosesAnswers()
{
    return QStringLiteral("أجوبتك لم ترسل ولم تحفظ في أي مكان، وإن أغلقت البرنامج الآن ضاعت نهائيا.\n"
                          "هل تريد إغلاقه رغم ذلك ؟    ");
}

// Asks again after each folder that cannot be written to. The loop ends with the path of the
// written file, or with an empty text when the student cancels the choice.
QString saveElsewhere(const ReportFile::Saved &unsaved)
{
    for (;;) {
        const QString folder = Dialogs::getExistingDirectory(nullptr, elsewhereCaption(), removableStart());
        if (folder.isEmpty())
            return QString();
        const QString path = ReportFile::saveIn(folder, unsaved.name, unsaved.record);
        if (!path.isEmpty())
            return path;
        showMessage(Vorlesk::titleMessage(), elsewhereFailed(folder));
    }
}

void hold(const ReportFile::Saved &unsaved)
{
    held() << unsaved;
    scheduleRetries();
}

int heldCount() { return held().size(); }

// Forgets both lists and stops the retries. Files already written are not touched, so only answers
// that were merely held are lost.
void clearHeld()
{
    held().clear();
    waiting().clear();
    if (retryTimer())
        retryTimer()->stop();
}

bool offerHeld()
{
    // A copy, because entries leave held() below. Within this function the name hides the
    // waiting() list, which is reached through sendWhenBack.
    const QList<ReportFile::Saved> waiting = held();
    for (const ReportFile::Saved &answers : waiting) {
        QString message;
        bool safe = false;
        // The disk may have room again.
        const ReportFile::Saved saved = ReportFile::save(answers.name, answers.record);
        if (saved.any()) {
            safe = true;
            message = savedAt(saved.where());
            sendWhenBack(answers.record);
        } else {
            // Three ways out are tried in turn: the usual folder, a folder the student picks, and,
            // if he cancels that and agrees, sending at once.
            const QString elsewhere = saveElsewhere(answers);
            if (!elsewhere.isEmpty()) {
                safe = true;
                message = Answers::savedElsewhere(elsewhere);
                sendWhenBack(answers.record);
            } else if (askYesNo(Vorlesk::titleMessage(), Answers::notSavedWarning())) {
                // The send tells its own outcome.
                safe = sendStoredReport(answers.record, false).delivered();
            }
        }
        // Answers neither written nor delivered stay held with their draft untouched, which makes
        // the function return false.
        if (!safe)
            continue;
        held().removeAll(answers);
        forgetDraftOf(ReportFile::splitRecord(answers.record));
        if (!message.isEmpty())
            showMessage(Vorlesk::titleMessage(), message);
    }
    return held().isEmpty();
}

// Only held answers can stop the closing, as they exist in memory alone. The student may still
// save or send them through offerHeld; failing that, he must confirm the loss, and a no returns
// false.
bool mayClose()
{
    if (held().isEmpty() || offerHeld())
        return true;
    if (!askYesNo(Vorlesk::titleMessage(), closingLosesAnswers()))
        return false;
    clearHeld();
    return true;
}

// Asks nothing and does not look at the results: the open exam page goes to its draft, then each
// held answer is tried once more in the usual folder. held() keeps its entries whatever the
// outcome.
void saveEverythingNow()
{
    if (DraftKeeper *keeper = DraftKeeper::current())
        keeper->flush();
    for (const ReportFile::Saved &answers : held())
        ReportFile::save(answers.name, answers.record);
}

} // namespace KeptAnswers
