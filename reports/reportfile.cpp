/*
 * Builds the report folder's path from the user's home folder, ending in a slash for direct
 * appending.
 */
#include "reports/reportfile.h"

#include <QDir>

namespace ReportFile {
QString folder() { return QDir::homePath() + QStringLiteral("/.vorlesk/"); }
}

void saveReport(int, int, int, const QString &, const QString &) {}
QString readReport(const QString &) { return QString(); }
bool belongsToInstitute(const QString &) { return false; }
