#pragma once

#include "core/reportfile.h"
#include "core/reportlist.h"
#include "taking/drafts.h"

#include <QList>
#include <QString>
#include <QStringList>

// Answers that this computer holds but the server has not confirmed: drafts
// of exams that are over, reports not known as received, and answers that
// could be written nowhere and live in memory only. The student is told of
// them and offered to send them in one step.
namespace KeptAnswers {

// The newest answers kept for a member's exam: its draft, or a report of it
// that the server has not taken.
struct Source
{
    QStringList fields; // the record; empty when nothing is kept
    bool isDraft = false;
    Drafts::Draft draft; // when isDraft
};
Source newestFor(int memberNumber, int examId, int cohortNumber, int classNumber);

// The reports of the institute in the report folder that the server has not
// taken (neither them nor a later report of the same member and exam), newest
// first; with since, only those stamped from then on; with a member, only his.
QList<ReportList::Entry> unsentReports(const QString &since = QString(), int memberNumber = 0);

// Drafts whose exam has surely ended become reports: the boot clock since the
// draft, counted from the server's clock then, is past the exam's end (the
// computer has not started again). The wall clock never settles a draft.
void settleEndedDrafts(const QString &bootId, qint64 bootNowMs);
// After the day's list arrived: this member's drafts of exams it no longer
// lists become reports. Returns those reports.
QList<ReportList::Entry> settleUnlistedDrafts(int memberNumber, const QStringList &listedExamIds);
// A draft of this member's exam becomes a report now (the exam cannot be
// taken any more); the report, when there was a draft.
QList<ReportList::Entry> settleDraftOf(int memberNumber, int examId);

// Tells which answers wait unsent and, on Yes, sends them newest first: one
// report with the normal send's messages, several in one step with one
// summary at the end. Stops at the first failed connection; what was not
// sent is sent again as soon as the server answers.
void offerToSend(const QList<ReportList::Entry> &reports);
// The start of the program: damaged drafts set aside and told, ended drafts
// settled, then the unsent reports of this version offered (not on a group
// computer, where nobody has identified yet, nor on a supervisor's).
void offerAtStart();
// A member has identified and the day's list arrived: his drafts of exams no
// longer listed become reports and are offered, on a group computer with his
// other unsent reports.
void offerAfterListing(int memberNumber, const QStringList &listedExamIds);
bool isGroupComputer();

// Answers the server has not taken in this run; they are sent again as soon
// as the server answers, while no exam is open.
void sendWhenBack(const QString &record);
int waitingCount();
// One round of that: held answers first, then waiting reports, each sent
// without a wait dialog or a message of its own; what the server took is
// told once at the end, a dead line nothing. Returns how many it took.
int retryRound();

// The folder dialog for answers that could not be written on this computer;
// the path written, empty when the student cancelled.
QString saveElsewhere(const ReportFile::Saved &unsaved);

// Answers written nowhere stay in memory; they are written as soon as the
// disk takes them and offered again until they are saved or sent.
void hold(const ReportFile::Saved &unsaved);
int heldCount();
// One round of offers (the repeating timer, or a closing window): a silent
// write first, then the folder dialog, then a send. True when none is left.
bool offerHeld();
// The information window is being closed: true when it may close.
bool mayClose();
// Drops what is held and what waits to be sent again (tests).
void clearHeld();

// A request to end the program (shutdown): the running exam's draft written
// now and held answers written where they can be.
void saveEverythingNow();

// Texts.
QString offerText(const QList<ReportList::Entry> &reports);
QString summaryText(int sent, int already, int failed);
QString elsewhereCaption();
QString elsewhereFailed(const QString &folder);
QString savedAt(const QString &path);
QString closingLosesAnswers();

} // namespace KeptAnswers
