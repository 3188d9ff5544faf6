#include "authoring/preview.h"

#include "common/exampage.h"

#include <QLocale>

namespace Preview {

QString rebuildCohortLabel() { return QStringLiteral("<br />الفوج :"); }
QString fetchCohortLabel() { return QStringLiteral("<br />الفوح :"); }

QString buildPage(const QString &examText, const QString &cohortLabel, const Header &header)
{
    QString page = renderExam(examText);
    page = fillHeaderBlock(page, QStringLiteral("userinfo"),
                           QStringLiteral("الاسم :<br /><br />البريد:<br />"));
    QString institute = header.instituteName;
    institute.replace(QLatin1Char('\n'), QStringLiteral("<br />"));
    page = fillHeaderBlock(page, QStringLiteral("brimolinfo"), institute);
    page = fillHeaderBlock(page, QStringLiteral("mada"),
                           header.subject + cohortLabel + header.cohort
                               + QStringLiteral(" - الفصل : ") + header.classNumber);
    page = fillHeaderBlock(page, QStringLiteral("total"), QString());
    return page;
}

QString defaultPdfName(const QString &home, const QDateTime &now)
{
    // C locale: ASCII digits whatever the system language.
    const QLocale c = QLocale::c();
    return home + QStringLiteral("/vorlesk_") + c.toString(now.date(), QStringLiteral("yyyy-MM-dd"))
           + QLatin1Char('_') + c.toString(now.time(), QStringLiteral("hh.mm.ss"))
           + QStringLiteral(".pdf");
}

} // namespace Preview
