#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The plain side of the reports manager: reading the report folder into rows,
// the texts of each row, the order of the list, and copies that stay inside
// the folder they are meant for.
namespace ReportList {

// A record holds eleven fields; a shorter one is not a report we can use.
bool isComplete(const QStringList &fields);
// Field 4 with every "<br />" turned back into a line break.
QString recordInstitute(const QStringList &fields);

// The three cells of a row.
QString examCellText(const QStringList &fields); // title, cohort and class
QString nameCellText(const QStringList &fields); // student name
QString dateCellText(const QStringList &fields); // "yyyy-MM-dd hh:mm:ss" from the stamp

struct Entry
{
    QString path;     // folder + "/" + file name
    QString fileName;
    QString record;
    QStringList fields;
};

// The ".im" files of the folder whose complete record belongs to the institute
// (compared after turning "<br />" into line breaks on both sides), newest first.
QList<Entry> scanFolder(const QString &folder, const QString &configuredInstitute);

// Newest first by the stamp of field 0; equal stamps by file name, so the
// order does not depend on the file system's listing.
void sortNewestFirst(QList<Entry> &entries);

// The path of fileName inside folder, or empty when the name could reach
// outside it (a separator, "." or ".." as the name, nothing left).
QString targetInside(const QString &folder, const QString &fileName);

// Copies source into folder under fileName without replacing an existing file.
// False when the name is refused, the target exists or the copy fails.
bool copyIntoFolder(const QString &source, const QString &folder, const QString &fileName);

// Copies source to target, replacing target when it exists; the old target stays
// intact when the copy fails. Copying a file onto itself succeeds and changes nothing.
bool copyReplacing(const QString &source, const QString &target);

} // namespace ReportList
