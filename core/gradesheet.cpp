/*
 * Turns submission records into grade rows, and the rows into either an HTML page or tab-separated
 * text. The page starts as a fixed template, and markers in it are then replaced by the table rows
 * and the title. Those replacements look for exact strings, so a change to the template's markers,
 * even to a line feed, must be repeated in gradeSheetPage.
 */
#include "core/gradesheet.h"

#include "core/exampage.h"
#include "core/gradetext.h"

// gradeSheetTemplate puts this text in and gradeSheetPage searches for the same text to take it
// out, so both must go on calling this one function.
QString gradeSheetStyleLink()
{
    return QStringLiteral("<link rel='stylesheet' type='text/css' href='qrc:/Resources/html/style.css'/>");
}

QString gradeSheetTemplate()
{
    // Built once and shared; callers receive their own QString, so their replacements leave this
    // one as it is.
    static const QString page =
        QStringLiteral("<!DOCTYPE html>\n"
                       "<html dir='rtl'>\n"
                       "<head>\n"
                       "<meta http-equiv='Content-Type' content='text/html; charset=utf-8' />\n"
                       "<title></title>\n")
        + gradeSheetStyleLink()
        + QStringLiteral("\n"
                         "<style type='text/css'>\n"
                         "table { border-collapse: collapse; border-spacing: 0px; background-color: #FFC; }\n"
                         "td { border: 1px solid #006; }\n"
                         "body { font-family: tahoma; font-size: 12px; }\n"
                         "#note { color: #F00; font-weight: bold; }\n"
                         "</style>\n"
                         "</head>\n"
                         "<body dir='rtl'>\n"
                         "<div align='center'><strong>#mada#</strong></div>\n"
                         "<br />\n"
                         "<table width='600' border='0' align='center'>\n"
                         "  <tr align='center' bgcolor='#0099FF'>\n"
                         "    <td width='260'><strong>الاسم</strong></td>\n"
                         "    <td width='140'><strong>البريد</strong></td>\n"
                         "    <td width='100'><strong>التاريخ</strong></td>\n"
                         "    <td width='50'><strong>رقمه</strong></td>\n"
                         "    <td width='50' height='40'><strong>النقطة</strong></td>\n"
                         "  </tr>\n"
                         "<div id='tr'></div>\n"
                         "</table>\n"
                         "</body>\n"
                         "</html>\n");
    return page;
}

// Plain text, not HTML: gradeSheetPage escapes it, so escaping here as well would show entities in
// the heading.
QString gradeSheetTitle(const QString &examTitle, const QString &count)
{
    return QStringLiteral("  ") + examTitle + QStringLiteral("  عدد التقارير: ") + count
        + QStringLiteral("  ");
}

QList<GradeSheetRow> gradeTableRows(const QList<GradingLists::SubmissionRecord> &submissions)
{
    QList<GradeSheetRow> rows;
    rows.reserve(submissions.size());
    // The braces fill GradeSheetRow by position, so the values must keep the order in which the
    // struct declares its fields.
    for (const GradingLists::SubmissionRecord &s : submissions)
        rows << GradeSheetRow {s.name, s.email, s.sentAt, s.number, GradeText::gradeTotal(s.gradeText)};
    return rows;
}

namespace {
QString cell(const QString &text)
{
    return QStringLiteral("    <td>") + Html::escape(text) + QStringLiteral("</td>\n");
}
// The id ties the cell to the "#note" rule in the template, which shows the grade bold and red.
QString gradeCell(const QString &text)
{
    return QStringLiteral("    <td id='note'>") + Html::escape(text) + QStringLiteral("</td>\n");
}
} // namespace

QString gradeSheetPage(const QString &title, const QList<GradeSheetRow> &rows, bool withoutStyleLink)
{
    QString body;
    for (int i = 0; i < rows.size(); ++i) {
        const GradeSheetRow &row = rows.at(i);
        // Rows alternate: i = 0 has no colour of its own and shows the table's, i = 1 is blue, i =
        // 2 is plain again.
        body += (i % 2 == 0) ? QStringLiteral("  <tr align='center'>\n")
                             : QStringLiteral("  <tr align='center' bgcolor='#99CCFF'>\n");
        body += cell(row.name) + cell(row.email) + cell(row.sentAt) + cell(row.number) + gradeCell(row.grade)
            + QStringLiteral("  </tr>\n");
    }
    // The sheet of no submissions has always shown one row: an empty grade.
    if (rows.isEmpty())
        body = QStringLiteral("  <tr align='center'>\n") + gradeCell(QString()) + QStringLiteral("  </tr>\n");

    QString page = gradeSheetTemplate();
    // The rows go in before the title is looked for. This works because cells are escaped: a name
    // typed like one of the markers has no "<" left and cannot match the replacements below.
    page.replace(QStringLiteral("<div id='tr'></div>\n"), body);
    page.replace(QStringLiteral("<div align='center'><strong>#mada#</strong></div>"),
                 QStringLiteral("<div align='center'><strong>") + Html::escape(title)
                     + QStringLiteral("</strong></div>"));
    if (withoutStyleLink)
        page.remove(gradeSheetStyleLink());
    return page;
}

// Cells are written as they are, without HTML escaping, in the same column order as the page.
// There is no heading line, and no rows give an empty string.
QString gradeSheetText(const QList<GradeSheetRow> &rows)
{
    QStringList lines;
    lines.reserve(rows.size());
    for (const GradeSheetRow &row : rows)
        lines << QStringList {row.name, row.email, row.sentAt, row.number, row.grade}.join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n'));
}
