#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// What the server answered when a report was sent: "ok" (stored) or "deja"
// (it held answers of that exam already). Kept beside the reports in a file
// of their own, so the report files stay as they are; a report is known by
// its member number, exam id and stamp.
namespace Receipts {

QString path(); // the report folder + "received"

// The server has the answers: "ok" (taken now) or "deja" (it had them).
bool isTaken(const QString &payload);

// "ok" or "deja" once the server took a report of these fields; empty otherwise.
struct Book
{
    QHash<QString, QString> replies; // key of a report -> reply
    // Per member and exam: the newest stamp the server took.
    QHash<QString, QString> newestTaken;

    QString replyFor(const QStringList &fields) const;
    // True when the server took this report, or a report of the same member
    // and exam made at the same time or later: sending it again could only
    // replace newer answers with older ones.
    bool settled(const QStringList &fields) const;
};

// Reads the file; a line cut short by a crash is skipped.
Book load();

// Notes the reply of a sent report when it is "ok" or "deja"; other replies
// are not kept. False when the note could not be written.
bool record(const QStringList &fields, const QString &payload);

} // namespace Receipts
