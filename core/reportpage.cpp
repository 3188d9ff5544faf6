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
    page = fillPageHeader(page,
                          {studentLines(fields.value(1), fields.value(2)), instituteName,
                           Html::escape(fields.value(9)), notGradedText()});
    out.html = page;
    return out;
}
