#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The grade sheet of the listed submissions: one row per student, five cells
// (name, e-mail, date sent, submission number, grade). Rows are joined by
// "<::>", cells by "<:>".

QString gradeSheetTemplate();
// The style-sheet link that the PDF and clipboard forms leave out.
QString gradeSheetStyleLink();

// Rows text from the four cells of each table row and the grade texts, in row order.
QString gradeTableRows(const QList<QStringList> &cells, const QStringList &gradeTexts);
// The grade-sheet page of a rows text; the title "#mada#" is left for the caller.
QString gradeSheetPage(const QString &rows);
// The page with the title filled in (escaped); withoutStyleLink drops the
// link to the client's style sheet (PDF and clipboard).
QString gradeSheetWithTitle(const QString &rows, const QString &title, bool withoutStyleLink);
// The plain-text form: a line per student, tabs between cells, no final line feed.
QString gradeSheetText(const QString &rows);
