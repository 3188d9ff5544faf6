/*
 * Lists the ".im" reports of a folder newest first, turns them into rows or whole entries, and
 * copies report files. Names go through firstReportFileNames and newestFirstNames; readRow then
 * decompresses just the head of one file, while scanFolder reads whole records and sorts again by
 * the stamp inside them. Both sorts rest on comesAfter. copyIntoFolder and copyKeepingBoth pass
 * the name through targetInside before touching the disk, whereas copyReplacing takes a finished
 * target path.
 */
#include "core/reportlist.h"

#include "core/reportfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <numeric>

namespace ReportList {

namespace {
const QString lineBreakTag = QStringLiteral("<br />");
}

// Answers that themselves hold "<::>" split into more than eleven fields, so a larger count is
// accepted too.
bool isComplete(const QStringList &fields) { return fields.size() >= ReportFile::FieldCount; }

QString recordInstitute(const QStringList &fields)
{
    // value() returns a copy, so the replacing leaves the list as it was, and a missing field 4
    // gives an empty text.
    return fields.value(4).replace(lineBreakTag, QStringLiteral("\n"));
}

QString examCellText(const QStringList &fields)
{
    return fields.value(9) + QStringLiteral("\n[ الفوج:") + fields.value(7) + QStringLiteral("  الفصل:")
        + fields.value(8) + QStringLiteral(" ]");
}

QString nameCellText(const QStringList &fields) { return fields.value(1); }

QString dateCellText(const QStringList &fields)
{
    // Works on a copy, since the field itself must keep its form for sorting:
    // "2024-03-05_14.07.09" is shown as "2024-03-05 14:07:09".
    QString text = fields.value(0);
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    text.replace(QLatin1Char('.'), QLatin1Char(':'));
    return text;
}

bool readRow(const QString &folder, const QString &fileName, const QString &configuredInstitute, Row *row)
{
    const QString path = folder.endsWith(QLatin1Char('/')) ? QString(folder + fileName)
                                                           : QString(folder + QLatin1Char('/') + fileName);
    QFile file(path);
    // Unbuffered: the file is read whole in one go.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const qint64 size = file.size();
    // Checked before reading, so an oversized file is never loaded. The 4 is the length header in
    // front of the zlib data.
    if (size > ReportFile::maxRecordBytes() + 4)
        return false;
    const QByteArray bytes = file.read(size);
    file.close();
    bool ok = false;
    // Success means the separator before the answers was reached, so fields 0 to 9 exist and
    // isComplete is not needed here.
    const QByteArray utf8 = ReportFile::decompressHead(bytes, &ok);
    if (!ok)
        return false;
    const QStringList head = ReportFile::splitRecord(ReportFile::decodeUtf8(utf8, &ok));
    if (!ok)
        return false;
    QString institute = configuredInstitute;
    if (institute.contains(lineBreakTag))
        institute.replace(lineBreakTag, QStringLiteral("\n"));
    if (recordInstitute(head) != institute)
        return false;
    // The row is filled only after the last check, so a false return leaves the caller's row
    // untouched.
    row->path = path;
    row->fileName = fileName;
    row->head = head;
    row->examCell = examCellText(head);
    row->nameCell = nameCellText(head);
    row->dateCell = dateCellText(head);
    return true;
}

QString stampInName(const QString &fileName)
{
    // "yyyy-MM-dd_hh.mm.ss": digits, with these at their places.
    static const QString shape = QStringLiteral("0000-00-00_00.00.00");
    // Searched from the right, so a date inside the title loses to the stamp at the end. With
    // ".im" after the stamp, the fourth position tried fits. A name shorter than the 19 characters
    // starts below zero and skips the loop.
    for (int at = fileName.size() - shape.size(); at >= 0; --at) {
        bool fits = true;
        for (int i = 0; i < shape.size() && fits; ++i) {
            const QChar c = fileName.at(at + i);
            fits = shape.at(i) == QLatin1Char('0') ? (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                                                   : c == shape.at(i);
        }
        if (fits)
            return fileName.mid(at, shape.size());
    }
    return QString();
}

bool comesAfter(const QString &stampA, const QString &fileA, const QString &stampB, const QString &fileB)
{
    // The stamp orders as text in time order.
    if (stampA != stampB)
        return stampA < stampB;
    // With equal stamps the greater name comes later, so names ascend while stamps descend.
    return fileA > fileB;
}

QVector<int> newestFirstOrder(const QStringList &stamps, const QStringList &fileNames)
{
    QVector<int> order(stamps.size());
    std::iota(order.begin(), order.end(), 0);
    // The sort asks whether a goes before b, hence the swapped arguments: b comes after a. Stamps
    // of 2023 and 2024, in that order, give the indices 1, 0.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return comesAfter(stamps.at(b), fileNames.value(b), stamps.at(a), fileNames.value(a));
    });
    return order;
}

QStringList newestFirstNames(QStringList names)
{
    QStringList stamps;
    stamps.reserve(names.size());
    for (const QString &name : qAsConst(names))
        stamps << stampInName(name);
    // An empty stamp is less than any other text, which puts names without one at the end.
    const QVector<int> order = newestFirstOrder(stamps, names);
    QStringList sorted;
    sorted.reserve(names.size());
    for (int i : order)
        sorted << names.at(i);
    return sorted;
}

QStringList reportFileNames(const QString &folder)
{
    bool more = false;
    return newestFirstNames(firstReportFileNames(folder, -1, &more));
}

QStringList firstReportFileNames(const QString &folder, int limit, bool *more,
                                 const std::function<bool()> &cancelled)
{
    QStringList names;
    *more = false;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    for (int seen = 1; it.hasNext(); ++seen) {
        it.next();
        // Counts every file seen, not only reports, so a folder full of other files can be
        // cancelled too. The names gathered so far are returned with *more still false; the caller
        // must check its own cancel flag.
        if (cancelled && seen % 1024 == 0 && cancelled())
            break;
        const QString name = it.fileName();
        if (!name.endsWith(QLatin1String(".im")))
            continue;
        // Tested before adding: with a limit of 200, exactly 200 reports leave *more false and the
        // 201st sets it. A negative limit never equals the size.
        if (names.size() == limit) {
            *more = true;
            break;
        }
        names << name;
    }
    return names;
}

QList<Entry> scanFolder(const QString &folder, const QString &configuredInstitute)
{
    QString institute = configuredInstitute;
    institute.replace(lineBreakTag, QStringLiteral("\n"));
    QList<Entry> entries;
    QStringList stamps;
    QStringList names;
    const QDir dir(folder);
    for (const QString &name : reportFileNames(folder)) {
        Entry entry;
        entry.fileName = name;
        entry.path = dir.filePath(name);
        entry.record = readReport(entry.path);
        entry.fields = ReportFile::splitRecord(entry.record);
        // An unreadable file yields an empty record, which has too few fields and is dropped here.
        if (!isComplete(entry.fields) || recordInstitute(entry.fields) != institute)
            continue;
        stamps << entry.fields.at(ReportFile::Stamp);
        names << name;
        entries.append(std::move(entry));
    }
    QList<Entry> sorted;
    sorted.reserve(entries.size());
    // stamps, names and entries grow together, so one index means the same report in each. Every
    // index occurs once in the order, so no entry is moved from twice.
    for (int i : newestFirstOrder(stamps, names))
        sorted.append(std::move(entries[i]));
    return sorted;
}

QString RecordList::at(int i) const { return readReport(m_paths.at(i)); }

QString RecordList::value(int i) const { return i >= 0 && i < m_paths.size() ? at(i) : QString(); }

QStringList RecordList::toList() const
{
    QStringList out;
    out.reserve(m_paths.size());
    for (int i = 0; i < m_paths.size(); ++i)
        out << at(i);
    return out;
}

void RecordList::reorder(const QVector<int> &order)
{
    QVector<QString> sorted;
    sorted.reserve(order.size());
    // order must name each index exactly once: a repeated one would find its path already moved
    // away, an omitted one would lose its path. Paths A, B, C with order 2, 0, 1 become C, A, B.
    for (int i : order)
        sorted.append(std::move(m_paths[i]));
    m_paths = std::move(sorted);
}

QString targetInside(const QString &folder, const QString &fileName)
{
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")
        || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName.contains(QChar(0)))
        return QString();
    // Made absolute and cleaned so that it has the same form as the path it is compared with
    // below.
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
    return QFile::copy(source, target);
}

QString distinctName(const QString &fileName, const QString &tag, int n)
{
    const QString ending = QStringLiteral(".im");
    QString base = fileName.endsWith(ending) ? fileName.chopped(ending.size()) : fileName;
    QString suffix;
    // "A.im" with tag "123" becomes "A_123.im" for n 1 and "A_123-2.im" for n 2; without a tag,
    // "A_1.im" and "A_2.im".
    if (!tag.isEmpty())
        suffix = QLatin1Char('_') + tag + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString());
    else
        suffix = QLatin1Char('_') + QString::number(n);
    // The title begins the name: it gives way, never the numbers or the stamp.
    const int room = ReportFile::maxFileNameBytes() - (suffix + ending).toUtf8().size();
    // Room is counted in UTF-8 bytes, not characters: "_123-2.im" takes 9 of 255 and leaves 246. A
    // surrogate pair is removed as a whole, so no half character remains.
    while (!base.isEmpty() && base.toUtf8().size() > room)
        base.remove(0, base.at(0).isHighSurrogate() && base.size() > 1 ? 2 : 1);
    return base + suffix + ending;
}

CopyOutcome copyKeepingBoth(const QString &source, const QString &folder, const QString &fileName,
                            const std::function<QString()> &tag, QString *copiedAs)
{
    QString safeTag;
    QByteArray bytes;
    // Round 0 tries the report's own name, later rounds distinct ones; after 1000 taken names the
    // copy fails.
    for (int n = 0; n < 1000; ++n) {
        // The tag is asked once, on the first clash. Only ASCII letters and digits are kept, so it
        // cannot bring in a separator; if none remain, distinctName falls back to the plain
        // counter.
        if (n == 1) {
            for (const QChar c : tag())
                if (c.unicode() < 128 && c.isLetterOrNumber())
                    safeTag += c;
            safeTag.truncate(20);
        }
        const QString name = n == 0 ? fileName : distinctName(fileName, safeTag, n);
        const QString target = targetInside(folder, name);
        if (target.isEmpty())
            return CopyOutcome::Failed;
        const QFileInfo existing(target);
        if (!existing.exists() && !existing.isSymLink()) {
            if (!QFile::copy(source, target))
                return CopyOutcome::Failed;
            if (copiedAs)
                *copiedAs = name;
            return CopyOutcome::Copied;
        }
        // A link, folder or other special file holds the name without being compared, so the next
        // name is tried.
        if (existing.isSymLink() || !existing.isFile())
            continue;
        if (bytes.isNull()) {
            QFile in(source);
            if (!in.open(QIODevice::ReadOnly))
                return CopyOutcome::Failed;
            bytes = in.readAll();
        }
        QFile there(target);
        // Sizes are compared first to spare reading a file that must differ. Distinct names are
        // compared as well, so copying the same report again finds its earlier copy instead of
        // adding another.
        if (existing.size() == bytes.size() && there.open(QIODevice::ReadOnly) && there.readAll() == bytes) {
            if (copiedAs)
                *copiedAs = name;
            return CopyOutcome::AlreadyThere;
        }
    }
    return CopyOutcome::Failed;
}

bool copyReplacing(const QString &source, const QString &target)
{
    const QFileInfo sourceInfo(source);
    const QFileInfo targetInfo(target);
    // Canonical paths resolve links and different spellings of one file. Both must exist, as a
    // missing file has an empty canonical path and two of those would match.
    if (targetInfo.exists() && sourceInfo.exists()
        && sourceInfo.canonicalFilePath() == targetInfo.canonicalFilePath())
        return true;

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    // readAll returns what it got even after an error; without this check a partial copy would
    // replace the target.
    if (in.error() != QFileDevice::NoError)
        return false;
    in.close();

    // Written beside the target and renamed over it, so a failed copy leaves
    // the file the user chose to replace as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        // After cancelWriting, commit discards the temporary file instead of renaming it.
        out.commit();
        return false;
    }
    // The rename happens here, so only this result tells whether the target was replaced.
    return out.commit();
}

} // namespace ReportList
