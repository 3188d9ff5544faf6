#pragma once

#include "core/frmurl.h"
#include "core/receipts.h"

#include <QString>

struct SendResult
{
    bool connected = false; // status 200
    QString payload; // the reply word, when there was one
    FrmURL::Failure failure = FrmURL::Failure::None;
    bool delivered() const { return Receipts::isTaken(payload); }
};

// What a send shows: its messages; only its wait dialog (the caller sums
// several sends up); nothing at all (a try in the background).
enum class SendTelling { Messages, WaitOnly, Nothing };

// Sends the answers held in a report record again; edit adds "cmd2" = "edit".
// A reply "ok" or "deja" is noted as the report's receipt.
SendResult sendStoredReport(const QString &record, bool edit, SendTelling telling = SendTelling::Messages);
