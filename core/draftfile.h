#pragma once

#include "core/reportfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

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
    QString record; // the report record
    QStringList fields; // the record split (set when read back)
    QString path; // where it was read from
};

QString folder(); // the report folder + "drafts/"
QString pathFor(int memberNumber, int examId);

// The file: a small header, then the record, compressed as a report is.
QByteArray encode(const Draft &draft);
// False when the bytes are not a whole draft with a sendable record.
bool decode(const QByteArray &bytes, Draft *draft);

// Every draft of the folder that reads back whole.
QList<Draft> all();
bool read(const QString &path, Draft *draft);

// The server's clock now, reckoned from this computer's clock and the
// difference seen when the draft was written; invalid when unknown.
QDateTime estimatedServerNow(const Draft &draft, qint64 utcNowMs);
// True when the exam of the draft has surely ended (the estimate is past its end).
bool isOver(const Draft &draft, qint64 utcNowMs);

// Turns a draft into an ordinary report (the report folder and the desktop
// copy); the draft goes once the report exists somewhere.
ReportFile::Saved toReport(const Draft &draft);

bool remove(int memberNumber, int examId);

} // namespace Drafts
