#pragma once

#include "core/commands.h"

#include <QString>
#include <QStringList>

// The command "send" on its two roads: the hand-in of the running exam, and
// the re-send of a stored report (reports manager, report viewer, answers
// kept for later).
enum class SendRoad {
    Live, // the running exam, as it is handed in
    Stored, // a report sent again
    StoredEdit, // a report sent again as an edit ("cmd2" = "edit")
};

// What one send carries, as the report of the exam holds it.
struct SendContent
{
    QString member; // decimal
    QString group;
    QString examId; // decimal
    QString title; // as received
    QString answers; // the collected answers after Answers::quoteForSubmission

    // Fields 3, 5, 6, 9 and 10 of a split report record; missing ones read as empty.
    static SendContent ofRecord(const QStringList &record);
};

// The fields of "send" after the server-URL item, for one road.
CommandFields sendFields(SendRoad road, const SendContent &content);
