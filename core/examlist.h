#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The exam list of "login4", taken apart without any window.
namespace ExamList {

// A date-time in "yyyy-MM-dd hh:mm:ss" on the server's calendar. It is kept
// free of the computer's time zone, so a daylight-saving change on this
// computer never shifts the schedule; invalid when the text does not match.
QDateTime readDateTime(const QString &text);

// The payload cut at its first "<|||>".
struct Parts
{
    QString head; // before the marker, without the character just before it
    QString listText; // after the marker
    bool markerMissing = false;
};
Parts splitPayload(const QString &payload);

// Head fields: status first, the server's current time fourth.
struct Head
{
    bool blank = true; // nothing but white space: status and time are not read
    QString status;
    QString serverNow;
};
Head readHead(const QString &head);

struct Entry
{
    QString id;
    QString start;
    QString minutes;
    QString title; // subject, cohort and class joined by "<:>"
    QString fifth;
    QStringList documents;
};
// Every entry of the list text, missing fields empty.
QList<Entry> readEntries(const QString &listText);

// Seconds from serverNow to start + minutes; 0 when a date-time is invalid.
qint64 secondsUntilEnd(int minutes, const QDateTime &start, const QString &serverNow);

// The entries that end after serverNow, in order of their start; entries with
// the same start keep the server's order.
QList<Entry> acceptedEntries(const QList<Entry> &entries, const QString &serverNow);

} // namespace ExamList
