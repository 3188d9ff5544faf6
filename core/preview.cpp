#include "core/preview.h"

#include "core/exampage.h"

namespace Preview {

QString rebuildCohortLabel() { return QStringLiteral("<br />الفوج :"); }
QString fetchCohortLabel() { return QStringLiteral("<br />الفوح :"); }

QString buildPage(const QString &examText, const QString &cohortLabel, const Header &header)
{
    QString page = renderExam(examText);
    page =
        fillHeaderBlock(page, QStringLiteral("userinfo"), QStringLiteral("الاسم :<br /><br />البريد:<br />"));
    page = fillHeaderBlock(page, QStringLiteral("brimolinfo"), instituteNameForPage(header.instituteName));
    page = fillHeaderBlock(page, QStringLiteral("mada"),
                           header.subject + cohortLabel + header.cohort + QStringLiteral(" - الفصل : ")
                               + header.classNumber);
    page = fillHeaderBlock(page, QStringLiteral("total"), QString());
    return page;
}

} // namespace Preview
