#pragma once

#include <QString>

// Sends the answers held in a report record again; edit adds "cmd2" = "edit".
void sendStoredReport(const QString &record, bool edit);
