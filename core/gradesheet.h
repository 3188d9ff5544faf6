#pragma once

#include "core/lists.h"

#include <QList>
#include <QString>

// The grade sheet of the listed submissions: one row per student.
struct GradeSheetRow
{
    QString name;
    QString email;
    QString sentAt;
    QString number; // the submission's
    QString grade; // gradeTotal of its grade text; empty when ungraded
};

QString gradeSheetTemplate();
// The style-sheet link that the PDF and clipboard forms leave out.
QString gradeSheetStyleLink();

// The title over the submissions and their sheet: the exam's title and the
// count of the list reply, as received.
QString gradeSheetTitle(const QString &examTitle, const QString &count);

// The rows of the listed submissions, in their order.
QList<GradeSheetRow> gradeTableRows(const QList<GradingLists::SubmissionRecord> &submissions);
// The grade-sheet page with its title; cells and title are escaped.
// withoutStyleLink drops the link to the client's style sheet (PDF and
// clipboard). No rows still give one row: an empty grade cell.
QString gradeSheetPage(const QString &title, const QList<GradeSheetRow> &rows, bool withoutStyleLink = false);
// The plain-text form: a line per student, tabs between cells, no final line feed.
QString gradeSheetText(const QList<GradeSheetRow> &rows);
