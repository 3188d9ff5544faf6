#pragma once

#include <QDateTime>
#include <QString>

// Takes the "login4" payload: stores the server clock, ends the application
// when there is nothing to take, otherwise hands the remaining exams to a new
// countdown window and opens the exam information window.
void parseExamList(const QString &payload);

// Seconds from serverNow to start + minutes; 0 when a date-time is invalid.
qint64 secondsUntilExamEnd(int minutes, const QDateTime &start);
