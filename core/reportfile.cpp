#include "core/reportfile.h"

#include "core/clientstate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTextCodec>
#include <QtEndian>

#include <zlib.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace ReportFile {

namespace {

const QString lineBreakTag = QStringLiteral("<br />");

// Deflate never packs more than 1032 bytes into one; a header that claims
// more than that is not a file any writer could have produced.
constexpr qint64 maxDeflateRatio = 1032;

bool isControl(QChar ch)
{
    const ushort u = ch.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// The longest start of text whose UTF-8 form fits in maxBytes, cut between
// code points (never inside a surrogate pair).
QString fitUtf8(const QString &text, int maxBytes)
{
    int bytes = 0;
    int i = 0;
    while (i < text.size()) {
        int units = 1;
        int size;
        const ushort u = text.at(i).unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            units = 2;
            size = 4;
        } else if (u < 0x80) {
            size = 1;
        } else if (u < 0x800) {
            size = 2;
        } else {
            size = 3;
        }
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += units;
    }
    return text.left(i);
}

QString sanitise(QString name)
{
#ifdef Q_OS_WIN
    // Windows also refuses these in a file name (a title may hold quotes).
    static const QString reserved = QStringLiteral(":;,\\?/\"*<>|");
#else
    static const QString reserved = QStringLiteral(":;,\\?/");
#endif
    for (QChar &ch : name) {
        if (reserved.contains(ch) || isControl(ch))
            ch = QLatin1Char('_');
    }
    return name;
}

#ifdef Q_OS_WIN
// MoveFileExW, write-through: the move is on the disk when it returns. A file
// that someone holds open (the reports manager reading it, a virus scanner)
// cannot be replaced on Windows; such readers let go within moments, so the
// move is tried again for about half a second before it counts as failed.
bool moveFile(const QString &from, const QString &to, DWORD flags)
{
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    for (int attempt = 0; attempt < 25; ++attempt) {
        if (MoveFileExW(reinterpret_cast<const wchar_t *>(source.utf16()),
                        reinterpret_cast<const wchar_t *>(target.utf16()), flags))
            return true;
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION)
            return false;
        Sleep(20);
    }
    return false;
}
#endif

bool replaceFile(const QString &from, const QString &to)
{
#if defined(Q_OS_UNIX)
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#elif defined(Q_OS_WIN)
    return moveFile(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
    QFile::remove(to);
    return QFile::rename(from, to);
#endif
}

// Puts from in place under the name to unless a file of that name exists.
bool placeFileIfAbsent(const QString &from, const QString &to)
{
#if defined(Q_OS_UNIX)
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // A hard link fails on an existing name, with no moment in which a file
    // of that name could be replaced.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    // File systems without links (a FAT stick): the small gap is acceptable there.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return false;
    return ::rename(source.constData(), target.constData()) == 0;
#elif defined(Q_OS_WIN)
    return moveFile(from, to, MOVEFILE_WRITE_THROUGH);
#else
    return !QFileInfo::exists(to) && QFile::rename(from, to);
#endif
}

void syncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    // Makes the rename itself survive a power cut.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

} // namespace

QString folder() { return QDir::homePath() + QStringLiteral("/.vorlesk/"); }

QString separator() { return QStringLiteral("<::>"); }

int maxFileNameBytes() { return 255; }

qint64 maxRecordBytes() { return 64ll * 1024 * 1024; }

QString stamp(const QDateTime &localTime)
{
    // ASCII digits whatever the system's language: reports of several
    // computers sort and compare by this text.
    return QLocale::c().toString(localTime, QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
}

QString fileName(const QString &title, int cohortNumber, int classNumber, const QString &stamp)
{
    QString t = title;
    t.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString numbers = QStringLiteral("_الفوج") + QString::number(cohortNumber)
        + QStringLiteral("_الفصل") + QString::number(classNumber);
    const QString tail = QLatin1Char('_') + stamp + QStringLiteral(".im");
    const int room = maxFileNameBytes() - (numbers + tail).toUtf8().size();
    // Only the title gives way: the numbers and the stamp tell reports apart.
    return fitUtf8(sanitise(t), qMax(0, room)) + sanitise(numbers) + tail;
}

QString buildRecord(const ClientState &state, const QString &stamp, int examId, int cohortNumber,
                    int classNumber, const QString &title, const QString &answers)
{
    QString institute = state.instituteName;
    institute.replace(QLatin1Char('\n'), lineBreakTag);
    const QStringList fields = {
        stamp,
        state.studentName,
        state.studentEmail,
        QString::number(state.memberNumber),
        institute,
        state.groupName,
        QString::number(examId),
        QString::number(cohortNumber),
        QString::number(classNumber),
        title,
        answers,
    };
    return fields.join(separator());
}

QStringList splitRecord(const QString &record) { return record.split(separator(), Qt::KeepEmptyParts); }

QString field(const QStringList &fields, int n) { return fields.value(n); }

QByteArray encode(const QString &record) { return qCompress(record.toUtf8()); }

QString decode(const QByteArray &bytes, bool *ok)
{
    bool whole = false;
    const QByteArray utf8 = decompress(bytes, &whole);
    if (!whole) {
        if (ok)
            *ok = false;
        return QString();
    }
    return decodeUtf8(utf8, ok);
}

namespace {
// Inflates a qCompress block. With stopAt > 0 it stops as soon as that many
// record separators have come out and returns what precedes the last of
// them; otherwise it returns the whole block, exactly as long as declared.
QByteArray inflateBlock(const QByteArray &bytes, int stopAt, bool *ok)
{
    *ok = false;
    if (bytes.size() < 4)
        return QByteArray();
    const quint32 declared = qFromBigEndian<quint32>(bytes.constData());
    const qint64 packed = bytes.size() - 4;
    if (declared == 0) {
        // qCompress writes an empty text as its four zero bytes alone.
        *ok = packed == 0 && stopAt == 0;
        return QByteArray();
    }
    if (qint64(declared) > maxRecordBytes() || qint64(declared) > packed * maxDeflateRatio)
        return QByteArray();

    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return QByteArray();
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData() + 4));
    stream.avail_in = uInt(packed);

    // Grow with what actually comes out, never by what the header says; the
    // head of a record is a few hundred bytes.
    static const QByteArray mark = QByteArrayLiteral("<::>");
    QByteArray out;
    const int chunk = stopAt > 0 ? 1024 : 64 * 1024;
    int found = 0;
    int searched = 0; // separators are looked for from here on
    int status = Z_OK;
    while (status == Z_OK) {
        const qint64 used = out.size();
        const qint64 want = qMin<qint64>(chunk, qint64(declared) + 1 - used);
        if (want <= 0)
            break; // more than declared: not a file of ours
        out.resize(int(used + want));
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + used);
        stream.avail_out = uInt(want);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(int(used + want - stream.avail_out));
        if (stopAt > 0) {
            for (int at = out.indexOf(mark, searched); at >= 0; at = out.indexOf(mark, at + mark.size())) {
                searched = at + mark.size();
                if (++found == stopAt) {
                    inflateEnd(&stream);
                    out.truncate(at);
                    *ok = true;
                    return out;
                }
            }
            searched = qMax(searched, int(out.size()) - int(mark.size()) + 1);
        }
    }
    inflateEnd(&stream);
    if (stopAt > 0 || status != Z_STREAM_END || out.size() != qint64(declared))
        return QByteArray();
    *ok = true;
    return out;
}
} // namespace

QByteArray decompress(const QByteArray &bytes, bool *ok)
{
    bool whole = false;
    const QByteArray out = inflateBlock(bytes, 0, &whole);
    if (ok)
        *ok = whole;
    return out;
}

QByteArray decompressHead(const QByteArray &bytes, bool *ok)
{
    bool found = false;
    const QByteArray out = inflateBlock(bytes, Answers, &found);
    if (ok)
        *ok = found;
    return out;
}

QString decodeUtf8(const QByteArray &utf8, bool *ok)
{
    // Looked up once: the lookup takes a lock that the reading thread of the
    // reports manager would share with the windows.
    static QTextCodec *const codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(utf8.constData(), utf8.size(), &state);
    const bool good = state.invalidChars == 0 && state.remainingChars == 0;
    if (ok)
        *ok = good;
    return good ? text : QString();
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes, bool replace, bool ownerOnly)
{
    const QString dir = QFileInfo(path).absolutePath();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString temporary = dir
            + QStringLiteral("/.report-%1.part")
                  .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(temporary))
                continue;
            return false;
        }
        bool ok = true;
#ifdef Q_OS_UNIX
        // Before any byte is in it: other accounts of the computer never read the answers.
        if (ownerOnly)
            ok = ::fchmod(file.handle(), S_IRUSR | S_IWUSR) == 0;
#else
        // A profile's files are its user's alone on Windows already.
        Q_UNUSED(ownerOnly);
#endif
        ok = ok && file.write(bytes) == bytes.size() && syncToDisk(file);
        file.close();
        ok = ok && file.error() == QFileDevice::NoError
            && (replace ? replaceFile(temporary, path) : placeFileIfAbsent(temporary, path));
        if (!ok) {
            QFile::remove(temporary);
            return false;
        }
        syncFolder(dir);
        return true;
    }
    return false;
}

bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#if defined(Q_OS_UNIX)
    return ::fsync(file.handle()) == 0;
#elif defined(Q_OS_WIN)
    // Qt's handle is a C runtime descriptor over the file's own handle.
    const intptr_t handle = _get_osfhandle(file.handle());
    return handle != intptr_t(-1) && FlushFileBuffers(reinterpret_cast<HANDLE>(handle));
#else
    return true;
#endif
}

bool makePrivateFolder(const QString &path)
{
    QDir().mkpath(path);
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
#ifdef Q_OS_UNIX
    // Also a folder an earlier version made open to everyone.
    if ((info.permissions()
         & (QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther
            | QFileDevice::WriteGroup | QFileDevice::WriteOther))
        && info.ownerId() == ::getuid())
        ::chmod(QFile::encodeName(path).constData(), S_IRWXU);
#endif
    return true;
}

void syncFolderOf(const QString &path) { syncFolder(QFileInfo(path).absolutePath()); }

bool removeFile(const QString &path)
{
    if (!QFile::remove(path) && (QFileInfo::exists(path) || QFileInfo(path).isSymLink()))
        return false;
    syncFolderOf(path);
    return true;
}

void removeLeftovers(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral(".report-*.part")}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
}

QString desktopFolder() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

QString keptSince(const QString &stampIfFirst)
{
    // A folder of its own: the report folder holds reports only.
    const QString dir = folder() + QStringLiteral("kept/");
    const QString path = dir + QStringLiteral("since");
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QString known = QString::fromLatin1(file.read(64)).trimmed();
        if (!known.isEmpty())
            return known;
    }
    makePrivateFolder(dir);
    writeFileAtomically(path, stampIfFirst.toLatin1() + '\n');
    return stampIfFirst;
}

Saved save(const QString &name, const QString &record)
{
    Saved saved;
    saved.name = name;
    saved.record = record;
    makePrivateFolder(folder());
    const QString now = stamp(QDateTime::currentDateTime());
    const QString own = splitRecord(record).value(Stamp);
    keptSince(own.isEmpty() ? now : qMin(own, now));
    const QByteArray bytes = encode(record);
    if (writeFileAtomically(folder() + name, bytes))
        saved.folderPath = folder() + name;
    // The desktop copy, synced like the report and never replacing a file of
    // that name; written on its own when the report folder refused it.
    const QString desktop = desktopFolder();
    if (!desktop.isEmpty() && writeFileAtomically(desktop + QLatin1Char('/') + name, bytes, false))
        saved.desktopPath = desktop + QLatin1Char('/') + name;
    return saved;
}

QString saveIn(const QString &chosenFolder, const QString &name, const QString &record)
{
    const QString path = chosenFolder + QLatin1Char('/') + name;
    return writeFileAtomically(path, encode(record), false) ? path : QString();
}

QString fileNameOf(const QStringList &fields)
{
    return fileName(fields.value(Title), fields.value(Cohort).toInt(), fields.value(Class).toInt(),
                    fields.value(Stamp));
}

} // namespace ReportFile

ReportFile::Saved saveReport(int examId, int cohortNumber, int classNumber, const QString &title,
                             const QString &answers, const QDateTime &localTime)
{
    const QString stamp = ReportFile::stamp(localTime);
    return ReportFile::save(
        ReportFile::fileName(title, cohortNumber, classNumber, stamp),
        ReportFile::buildRecord(clientState(), stamp, examId, cohortNumber, classNumber, title, answers));
}

QString readReport(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // A file larger than any report could compress to is not read at all.
    if (file.size() > ReportFile::maxRecordBytes() + 4)
        return QString();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QString();
    return ReportFile::decode(bytes);
}

bool belongsToInstitute(const QString &record, const QString &instituteName)
{
    QString institute = ReportFile::field(ReportFile::splitRecord(record), ReportFile::Institute);
    institute.replace(QStringLiteral("<br />"), QStringLiteral("\n"));
    return institute == instituteName;
}
