/*
 * Joins the subject, cohort label, cohort and class number into one header block, then fills the
 * rendered exam with it, blank student lines and the institute name; the fourth block stays empty.
 */
#include "core/preview.h"

#include "core/exampage.h"

namespace Preview {

QString rebuildCohortLabel() { return QStringLiteral("<br />الفوج :"); }
QString fetchCohortLabel() { return QStringLiteral("<br />الفوح :"); }

QString buildPage(const QString &examText, const QString &cohortLabel, const Header &header)
{
    const QString subject =
        header.subject + cohortLabel + header.cohort + QStringLiteral(" - الفصل : ") + header.classNumber;
    return fillPageHeader(renderExam(examText),
                          {blankStudentLines(), header.instituteName, subject, QString()});
}

} // namespace Preview
