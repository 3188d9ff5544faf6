#include "core/reportpage.h"

#include "core/exampage.h"

ReportPage buildReportPage(const QStringList &fields, const QString &instituteName)
{
    const QString answers = fields.value(10);
    ReportPage out;
    QString page = renderAnsweredExam(answers);
    out.damaged = page.isEmpty() && !answers.isEmpty();

    // Names, e-mail and title come from a file that may have been brought in
    // from elsewhere: they go into the page as text.
    page = fillHeaderBlock(page, QStringLiteral("userinfo"),
                           QStringLiteral("الاسم : ") + Html::escape(fields.value(1))
                               + QStringLiteral("<br />البريد: ") + Html::escape(fields.value(2)));
    page = fillHeaderBlock(page, QStringLiteral("brimolinfo"), instituteNameForPage(instituteName));
    page = fillHeaderBlock(page, QStringLiteral("mada"), Html::escape(fields.value(9)));
    page = fillHeaderBlock(page, QStringLiteral("total"), QStringLiteral("لم يتم تصحيح هذا الامتحان بعد"));
    out.html = page;
    return out;
}
