#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Publishing an exam ("sendim"), the teacher list ("listostad") and the exam
// display switch ("changetat").

// Sends the exam; true only when the server accepted it. The title and the
// teacher lose their reserved characters ("|", "<", ">"). Every outcome is
// told in a message except an unknown answer.
bool sendExam(const QString &examText, int memberNumber, const QString &teacher, const QString &dateText,
              int cohort, int classNumber, int duration, const QString &title);

// The message for a "sendim" payload (empty: none) and whether it accepted.
QString sendimMessage(const QString &payload, bool *accepted = nullptr);

struct TeacherEntry
{
    QString name;
    int type = 0;
    bool hasType = false; // false when the entry has no "<:>" part
};

// Splits a "listostad" payload into its "<|>"-separated entries, kept as they
// are (an empty payload gives one empty entry).
QStringList splitTeacherList(const QString &payload);
// One entry: name "<:>" type.
TeacherEntry parseTeacherEntry(const QString &entry);
// The icon beside a teacher: msn0..msn4 for -100..-104, msn5 for every other
// type and for an entry without a type.
QString teacherIconPath(const TeacherEntry &entry);

// The display flag after a "changetat" answer that began with "ok": the
// second "|"-part, not 0. An "ok" without a second part confirms the change
// asked for, so the requested value is taken.
bool displayFlagFromChangetat(const QString &payload, bool requested);

// Caption and style sheet of the exam-display button for the flag.
QString examDisplayCaption(bool withheld);
QString examDisplayStyle(bool withheld);
