#pragma once

#include "core/reportfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The answers of a running exam kept on disk while the student works: one
// draft per member and exam in the report folder's "drafts" folder, written
// whole (synced and renamed into place) and holding the report record that a
// submission at that moment would have written, with the exam's end on the
// server's clock.
namespace Drafts {

struct Draft
{
    QString end; // the exam's end, server clock, "yyyy-MM-dd hh:mm:ss"
    QString serverTime; // the server clock when it was written (empty: unknown)
    qint64 utcMs = 0; // this computer's clock (UTC, ms) when it was written
    QString bootId; // the run of the computer it was written in (empty: unknown)
    qint64 bootMs = -1; // the boot clock when it was written
    QString record; // the report record
    QStringList fields; // the record split (set when read back)
    QString path; // where it was read from
};

QString folder(); // the report folder + "drafts/"
// Where drafts go when the report folder refuses them: a folder on the desktop.
QString fallbackFolder();
// The places a draft may be written, in the order tried.
QStringList folders();
QString pathFor(int memberNumber, int examId);
// The same draft in every place, in the order tried.
QStringList pathsFor(int memberNumber, int examId);

// The file: a small header, then the record, compressed as a report is.
QByteArray encode(const Draft &draft);

// Encodes draft after draft as encode() does (the same bytes), compressing
// again only the pieces of the text that changed since the one before: a
// draft is rewritten every time a letter is typed, and the compression of
// the whole of a long exam's answers costs many times its write.
class Encoder
{
public:
    Encoder();
    ~Encoder();
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;
    QByteArray encode(const Draft &draft);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
// False when the bytes are not a whole draft with a sendable record.
bool decode(const QByteArray &bytes, Draft *draft);

enum class Status { Good, Missing, Damaged, Foreign };
// Reads a draft: Damaged when the file is not a whole draft, Foreign when its
// record names another member or exam than its file name.
Status inspect(const QString &path, Draft *draft);

// Every draft of every place that reads back whole and is its name's.
QList<Draft> all();
// True for a good draft of the member and exam its name gives.
bool read(const QString &path, Draft *draft);
// True when a was written after b.
bool isNewer(const Draft &a, const Draft &b);
// The newest good draft of a member's exam in any place; false when none.
bool newestOf(int memberNumber, int examId, Draft *draft);

// Drafts that cannot be used are never written over: a damaged one is
// renamed aside (the new paths returned), a foreign one becomes a report of
// the member its record names.
QStringList setAside();

// The server's clock now, reckoned on the boot clock from the server's
// clock seen at the last write; invalid when unknown, when the computer has
// started again since (another boot id) or the boot clock went back. The
// wall clock plays no part: it can be wrong or changed at any moment.
QDateTime estimatedServerNow(const Draft &draft, const QString &bootId, qint64 bootNowMs);
// True when the exam of the draft has surely ended (the estimate is past its end).
bool isOver(const Draft &draft, const QString &bootId, qint64 bootNowMs);

// Turns a draft into an ordinary report (the report folder and the desktop
// copy); the draft goes once the report exists somewhere.
ReportFile::Saved toReport(const Draft &draft);

// Removes the draft from every place, syncing each folder.
bool remove(int memberNumber, int examId);

} // namespace Drafts
