#include "core/gradesheet.h"

#include "core/exampage.h"
#include "core/gradetext.h"

QString gradeSheetStyleLink()
{
    return QStringLiteral("<link rel='stylesheet' type='text/css' href='qrc:/Resources/html/style.css'/>");
}

QString gradeSheetTemplate()
{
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

QString gradeTableRows(const QList<QStringList> &cells, const QStringList &gradeTexts)
{
    QStringList rows;
    for (int i = 0; i < cells.size(); ++i) {
        const QStringList &row = cells.at(i);
        QStringList five;
        for (int c = 0; c < 4; ++c)
            five << row.value(c);
        five << GradeText::gradeTotal(gradeTexts.value(i));
        rows << five.join(QStringLiteral("<:>"));
    }
    return rows.join(QStringLiteral("<::>"));
}

QString gradeSheetPage(const QString &rows)
{
    QString body;
    const QStringList lines = rows.split(QStringLiteral("<::>"));
    for (int i = 0; i < lines.size(); ++i) {
        body += (i % 2 == 0) ? QStringLiteral("  <tr align='center'>\n")
                             : QStringLiteral("  <tr align='center' bgcolor='#99CCFF'>\n");
        const QStringList cells = lines.at(i).split(QStringLiteral("<:>"));
        for (int c = 0; c < cells.size(); ++c) {
            const QString cell = Html::escape(cells.at(c));
            body += c + 1 < cells.size()
                ? QStringLiteral("    <td>") + cell + QStringLiteral("</td>\n")
                : QStringLiteral("    <td id='note'>") + cell + QStringLiteral("</td>\n");
        }
        body += QStringLiteral("  </tr>\n");
    }
    QString page = gradeSheetTemplate();
    page.replace(QStringLiteral("<div id='tr'></div>\n"), body);
    return page;
}

QString gradeSheetWithTitle(const QString &rows, const QString &title, bool withoutStyleLink)
{
    QString page = gradeSheetPage(rows);
    page.replace(QStringLiteral("<div align='center'><strong>#mada#</strong></div>"),
                 QStringLiteral("<div align='center'><strong>") + Html::escape(title)
                     + QStringLiteral("</strong></div>"));
    if (withoutStyleLink)
        page.remove(gradeSheetStyleLink());
    return page;
}

QString gradeSheetText(const QString &rows)
{
    QString text = rows;
    text.replace(QStringLiteral("<::>"), QStringLiteral("\n"));
    text.replace(QStringLiteral("<:>"), QStringLiteral("\t"));
    return text;
}
