#include "core/receipts.h"

#include "core/reportfile.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace Receipts {

bool isTaken(const QString &payload)
{
    return payload == QLatin1String("ok") || payload == QLatin1String("deja");
}

namespace {

QString reportKey(const QStringList &fields)
{
    return fields.value(ReportFile::MemberNumber) + QLatin1Char('\t') + fields.value(ReportFile::ExamId)
        + QLatin1Char('\t') + fields.value(ReportFile::Stamp);
}

QString examKey(const QStringList &fields)
{
    return fields.value(ReportFile::MemberNumber) + QLatin1Char('\t') + fields.value(ReportFile::ExamId);
}

// A tab or line break inside a field would break the line; no field of a
// sendable report holds one, but an imported file could.
bool fitsOnALine(const QStringList &fields)
{
    for (int n : {int(ReportFile::MemberNumber), int(ReportFile::ExamId), int(ReportFile::Stamp)}) {
        const QString &f = fields.value(n);
        if (f.contains(QLatin1Char('\t')) || f.contains(QLatin1Char('\n')) || f.contains(QLatin1Char('\r')))
            return false;
    }
    return true;
}

} // namespace

QString path() { return ReportFile::folder() + QStringLiteral("received"); }

QString Book::replyFor(const QStringList &fields) const { return replies.value(reportKey(fields)); }

bool Book::settled(const QStringList &fields) const
{
    if (replies.contains(reportKey(fields)))
        return true;
    const auto newest = newestTaken.constFind(examKey(fields));
    // Stamps "yyyy-MM-dd_hh.mm.ss" order as text in time order.
    return newest != newestTaken.constEnd() && *newest >= fields.value(ReportFile::Stamp);
}

Book load()
{
    Book book;
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return book;
    const QByteArray bytes = file.readAll();
    for (const QByteArray &raw : bytes.split('\n')) {
        const QStringList parts = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        if (parts.size() != 4 || !isTaken(parts.at(3)))
            continue; // also the last line, when a crash cut it short
        const QStringList fields = [&] {
            QStringList f;
            for (int i = 0; i < ReportFile::FieldCount; ++i)
                f << QString();
            f[ReportFile::MemberNumber] = parts.at(0);
            f[ReportFile::ExamId] = parts.at(1);
            f[ReportFile::Stamp] = parts.at(2);
            return f;
        }();
        book.replies.insert(reportKey(fields), parts.at(3));
        QString &newest = book.newestTaken[examKey(fields)];
        if (newest < parts.at(2))
            newest = parts.at(2);
    }
    return book;
}

bool record(const QStringList &fields, const QString &payload)
{
    if (!isTaken(payload) || !fitsOnALine(fields))
        return false;
    ReportFile::makePrivateFolder(ReportFile::folder());
    QFile file(path());
    const bool existed = file.exists();
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return false;
#ifdef Q_OS_UNIX
    if (!existed)
        ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
#endif
    const qint64 size = file.size();
    QByteArray line = (reportKey(fields) + QLatin1Char('\t') + payload + QLatin1Char('\n')).toUtf8();
    // A line a crash cut short is closed first, so that it spoils only itself.
    if (size > 0 && file.seek(size - 1) && file.read(1) != "\n")
        line.prepend('\n');
    const bool ok = file.write(line) == line.size() && ReportFile::syncToDisk(file);
    if (!ok) {
        // A full disk: nothing half written stays behind.
        file.resize(size);
        file.close();
        if (!existed)
            QFile::remove(path());
    } else if (!existed) {
        // The new file's name must survive a power cut as its line does.
        ReportFile::syncFolderOf(path());
    }
    return ok;
}

} // namespace Receipts
