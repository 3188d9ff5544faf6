#pragma once

#include <QDateTime>
#include <QString>

// Takes the "login4" payload: stores the server clock, ends the application
// when there is nothing to take, otherwise hands the remaining exams to a new
// countdown window and opens the exam information window.
void parseExamList(const QString &payload);

// The day ends after its last listed exam, but an exam is listed only
// shortly before its start: the server is asked once more ("login4"), and
// the day goes on when it lists an exam this run has not reached yet (its
// "later" ends the day with its message); otherwise, or without an answer,
// the application ends. takenIds: the exams this run opened or passed.
void listAgainOrEnd(const QStringList &takenIds);

// Seconds from serverNow to start + minutes; 0 when a date-time is invalid.
qint64 secondsUntilExamEnd(int minutes, const QDateTime &start);
