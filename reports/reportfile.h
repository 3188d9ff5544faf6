#pragma once

#include <QString>

// The local report of one submission: eleven "<::>"-separated fields, UTF-8,
// compressed as qCompress does, in a ".im" file of ~/.vorlesk.
namespace ReportFile {
QString folder(); // home path + "/.vorlesk/"
}

void saveReport(int examId, int cohortNumber, int classNumber, const QString &title,
                const QString &answers);
// The record text; empty when the file cannot be read or decompressed.
QString readReport(const QString &path);
bool belongsToInstitute(const QString &record);
