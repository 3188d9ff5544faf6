/*
 * Turns the report folder into list rows and copies report files. scanFolder reads the report
 * files, splits them into fields, keeps the complete ones of one institute and hands them to
 * sortNewestFirst; the cell texts are built from the same fields by position. copyIntoFolder gets
 * its path from targetInside, which refuses names that could leave the folder, while copyReplacing
 * takes its target path as given.
 */
#include "reports/reportlist.h"

#include "reports/reportfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace ReportList {

namespace {
const QString lineBreakTag = QStringLiteral("<br />");
}

bool isComplete(const QStringList &fields)
{
    return fields.size() >= ReportFile::FieldCount;
}

QString recordInstitute(const QStringList &fields)
{
    // value() gives an empty text when the field is missing, so a short record can be asked too.
    return fields.value(4).replace(lineBreakTag, QStringLiteral("\n"));
}

QString examCellText(const QStringList &fields)
{
    return fields.value(9) + QStringLiteral("\n[ الفوج:") + fields.value(7)
           + QStringLiteral("  الفصل:") + fields.value(8) + QStringLiteral(" ]");
}

QString nameCellText(const QStringList &fields)
{
    return fields.value(1);
}

QString dateCellText(const QStringList &fields)
{
    QString text = fields.value(0);
    // The stamp 2024-05-03_09.15.00 is shown as 2024-05-03 09:15:00.
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    text.replace(QLatin1Char('.'), QLatin1Char(':'));
    return text;
}

void sortNewestFirst(QList<Entry> &entries)
{
    // The stamp "yyyy-MM-dd_hh.mm.ss" orders as text in time order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        // at(0) needs a first field; scanFolder passes complete records, and another caller has to
        // do the same.
        const QString &sa = a.fields.at(0);
        const QString &sb = b.fields.at(0);
        if (sa != sb)
            return sa > sb;
        return a.fileName < b.fileName;
    });
}

QList<Entry> scanFolder(const QString &folder, const QString &configuredInstitute)
{
    QString institute = configuredInstitute;
    institute.replace(lineBreakTag, QStringLiteral("\n"));

    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System,
                                            QDir::Unsorted);
    QList<Entry> entries;
    entries.reserve(names.size());
    for (const QString &name : names) {
        if (!name.endsWith(QLatin1String(".im")))
            continue;
        Entry entry;
        entry.fileName = name;
        entry.path = dir.filePath(name);
        entry.record = readReport(entry.path);
        entry.fields = ReportFile::splitRecord(entry.record);
        // A file that could not be read has an empty record and drops out here as incomplete.
        if (!isComplete(entry.fields) || recordInstitute(entry.fields) != institute)
            continue;
        entries.append(std::move(entry));
    }
    sortNewestFirst(entries);
    return entries;
}

QString targetInside(const QString &folder, const QString &fileName)
{
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")
        || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName.contains(QChar(0)))
        return QString();
    // Cleaned like the target below, so that the two folder paths can be compared as plain text.
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString target = QDir::cleanPath(base + QLatin1Char('/') + fileName);
    // Belt and braces: whatever the name held, the target's folder is the chosen one.
    if (QFileInfo(target).absolutePath() != base)
        return QString();
    return target;
}

bool copyIntoFolder(const QString &source, const QString &folder, const QString &fileName)
{
    const QString target = targetInside(folder, fileName);
    if (target.isEmpty())
        return false;
    // A link in the folder under that name (even a dangling one) is never followed.
    const QFileInfo existing(target);
    if (existing.exists() || existing.isSymLink())
        return false;
    // QFile::copy does not overwrite either, which covers a file that appears after the test
    // above.
    return QFile::copy(source, target);
}

bool copyReplacing(const QString &source, const QString &target)
{
    const QFileInfo sourceInfo(source);
    const QFileInfo targetInfo(target);
    // Two missing files would both have an empty canonical path and look equal, hence the exists()
    // tests.
    if (targetInfo.exists() && sourceInfo.exists()
        && sourceInfo.canonicalFilePath() == targetInfo.canonicalFilePath())
        return true;

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    // readAll() returns what it got even when reading broke off, so a cut file shows up just here.
    if (in.error() != QFileDevice::NoError)
        return false;
    in.close();

    // Written beside the target and renamed over it, so a failed copy leaves
    // the file the user chose to replace as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(bytes) != bytes.size()) {
        // After cancelWriting(), commit() discards the temporary file and leaves the target alone.
        out.cancelWriting();
        out.commit();
        return false;
    }
    return out.commit();
}

} // namespace ReportList
