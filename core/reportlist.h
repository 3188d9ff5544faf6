#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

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

// One report of the folder, read whole.
struct Entry
{
    QString path; // folder + "/" + file name
    QString fileName;
    QString record;
    QStringList fields;
};

// One row of the reports manager, as the reading hands it over. The window
// keeps only the cells and what keys the row; the record is read again from
// the file when a report is used, so that a large folder costs the list's
// texts and not its answers.
struct Row
{
    QString path; // folder + "/" + file name
    QString fileName;
    QStringList head; // fields 0 to 9
    QString examCell;
    QString nameCell;
    QString dateCell;
};

// Reads one report file into row: true when its record has eleven fields
// whose institute is this one (compared after turning "<br />" into line
// breaks on both sides). Only the fields before the answers are decompressed
// and decoded: a file damaged further on is listed, and tells so when used.
bool readRow(const QString &folder, const QString &fileName, const QString &configuredInstitute, Row *row);

// The ".im" files of the folder (hidden ones too, never folders), newest
// first by the stamp their names end with, as the client names them; names
// without a stamp come last. Reading in this order lists the newest first.
QStringList reportFileNames(const QString &folder);
// Names in that order.
QStringList newestFirstNames(QStringList names);
// The ".im" names of the folder as its listing gives them, at most limit of
// them (all for a negative limit); *more tells whether the folder holds
// others beyond them. Stops early, so that a huge folder costs no more than
// the limit, and when cancelled() says so (it is asked now and then).
QStringList firstReportFileNames(const QString &folder, int limit, bool *more,
                                 const std::function<bool()> &cancelled = {});
// The "yyyy-MM-dd_hh.mm.ss" the file name carries (the last one), or "".
QString stampInName(const QString &fileName);

// The order of the list: newest first by the stamp of field 0; equal stamps
// by file name, so that it does not depend on the file system's listing.
// The result lists the indices of the items in that order.
QVector<int> newestFirstOrder(const QStringList &stamps, const QStringList &fileNames);
// True when a (stamp, file name) belongs after b in that order.
bool comesAfter(const QString &stampA, const QString &fileA, const QString &stampB, const QString &fileB);

// The ".im" files of the folder whose record, read whole, is complete and
// belongs to the institute, in the order of the list.
QList<Entry> scanFolder(const QString &folder, const QString &configuredInstitute);

// The record texts of the listed reports, read from their files when asked
// for: the list holds only their paths.
class RecordList
{
public:
    int size() const { return m_paths.size(); }
    bool isEmpty() const { return m_paths.isEmpty(); }
    // The record as readReport reads it now: "" for a file damaged or gone.
    QString at(int i) const;
    QString value(int i) const; // "" when i is out of range
    QStringList toList() const;
    void append(const QString &path) { m_paths.append(path); }
    void reserve(int n) { m_paths.reserve(n); }
    void clear() { m_paths.clear(); }
    // The records rearranged: record i becomes the one at order[i].
    void reorder(const QVector<int> &order);

private:
    QVector<QString> m_paths;
};

// The path of fileName inside folder, or empty when the name could reach
// outside it (a separator, "." or ".." as the name, nothing left).
QString targetInside(const QString &folder, const QString &fileName);

// Copies source into folder under fileName without replacing an existing file.
// False when the name is refused, the target exists or the copy fails.
bool copyIntoFolder(const QString &source, const QString &folder, const QString &fileName);

// How a report copied into a folder that may hold one of the same name went.
enum class CopyOutcome {
    Copied, // under its own name, or a distinct one
    AlreadyThere, // a file of that name with the same bytes is there
    Failed // the name is refused or the folder cannot be written
};

// Copies source into folder under fileName. A file of that name with other
// bytes is kept and the copy takes a distinct name instead: tag() (the
// student's member number, asked only then) before ".im", then a counter.
// Names are only changed on such a clash.
CopyOutcome copyKeepingBoth(const QString &source, const QString &folder, const QString &fileName,
                            const std::function<QString()> &tag, QString *copiedAs = nullptr);
// fileName with "_" + tag (and "-" + n from 2 on) before ".im", within the
// length a file name may have.
QString distinctName(const QString &fileName, const QString &tag, int n);

// Copies source to target, replacing target when it exists; the old target stays
// intact when the copy fails. Copying a file onto itself succeeds and changes nothing.
bool copyReplacing(const QString &source, const QString &target);

} // namespace ReportList
