#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class QFile;

struct ClientState;

// The local report of one submission: eleven "<::>"-separated fields, UTF-8,
// compressed as qCompress does, in a ".im" file of ~/.vorlesk.
namespace ReportFile {
QString folder(); // home path + "/.vorlesk/"

// Fields of the record, by number.
enum Field {
    Stamp = 0,
    StudentName,
    Email,
    MemberNumber,
    Institute,
    Group,
    ExamId,
    Cohort,
    Class,
    Title,
    Answers,
    FieldCount
};

QString separator(); // "<::>"

// "yyyy-MM-dd_hh.mm.ss" of a local date-time.
QString stamp(const QDateTime &localTime);

// The file name (with ".im", without folder) of a report. Blanks become "_";
// ":", ";", ",", "\", "?", "/" and control characters become "_"; a title too
// long for a 255-byte name is shortened, the stamp and ".im" are kept.
QString fileName(const QString &title, int cohortNumber, int classNumber, const QString &stamp);
int maxFileNameBytes(); // 255

// The record of the state's student for one exam.
QString buildRecord(const ClientState &state, const QString &stamp, int examId, int cohortNumber,
                    int classNumber, const QString &title, const QString &answers);

// The record split at "<::>", empty fields kept.
QStringList splitRecord(const QString &record);
// Field n of a split record; empty when missing.
QString field(const QStringList &fields, int n);

// qCompress layout: 4-byte big-endian length of the UTF-8 bytes, then zlib.
QByteArray encode(const QString &record);
// The record, or an empty text with ok false when the bytes are not a whole,
// sane compressed UTF-8 text. Never allocates more than the data can hold.
QString decode(const QByteArray &bytes, bool *ok = nullptr);
// The two steps of decode: the decompressed bytes (exactly as many as the
// header declares, or none with ok false), and their text (none with ok
// false when they are not well-formed UTF-8).
QByteArray decompress(const QByteArray &bytes, bool *ok = nullptr);
QString decodeUtf8(const QByteArray &utf8, bool *ok = nullptr);
// Fields 0 to 9 of a compressed record, decompressed only as far as the
// separator before the answers; ok false when the record ends first or the
// bytes are not a compressed record. The rest of the file is not checked.
QByteArray decompressHead(const QByteArray &bytes, bool *ok = nullptr);
// Largest record a reader accepts (uncompressed bytes).
qint64 maxRecordBytes();

// Writes bytes to path through a temporary file of the same folder, synced and
// renamed into place, so a crash leaves either the old file or the new one.
// Without replace an existing file of that name is kept and false returned.
// Owner-only files can be read by this account alone (answers are).
bool writeFileAtomically(const QString &path, const QByteArray &bytes, bool replace = true,
                         bool ownerOnly = true);

// Creates a folder for answers (and its parents): only this account may
// enter it. False when it is not a folder afterwards.
bool makePrivateFolder(const QString &path);
// Makes a rename or removal in the folder of path survive a power cut.
void syncFolderOf(const QString &path);
// Removes a file and syncs its folder; true when it is gone.
bool removeFile(const QString &path);
// Pushes what was written to the open file down to the disk itself (fsync;
// FlushFileBuffers on Windows).
bool syncToDisk(QFile &file);

QString desktopFolder();

// Removes the temporary files that writes cut short by a crash left in folder.
void removeLeftovers(const QString &folder);

// The stamp from which reports are this version's: written the first time
// this version starts or saves a report (then no later than that report's
// stamp), so the reports of years before are never offered again.
QString keptSince(const QString &stampIfFirst);

// Where a report was written; both empty when it is nowhere.
struct Saved
{
    QString name; // the file name
    QString record; // what was (or was to be) written
    QString folderPath; // in the report folder
    QString desktopPath; // the desktop copy
    bool any() const { return !folderPath.isEmpty() || !desktopPath.isEmpty(); }
    QString where() const { return folderPath.isEmpty() ? desktopPath : folderPath; }
    bool operator==(const Saved &o) const
    {
        return name == o.name && record == o.record && folderPath == o.folderPath
            && desktopPath == o.desktopPath;
    }
};

// Writes a report record under name into the report folder and its copy on
// the desktop (which never replaces a file there); when the report folder
// refuses it, the desktop copy is still attempted.
Saved save(const QString &name, const QString &record);
// Writes it into a folder the student chose; the path, empty when that failed
// or a file of that name is there.
QString saveIn(const QString &chosenFolder, const QString &name, const QString &record);

// The file name of a record, from its title, cohort, class and stamp.
QString fileNameOf(const QStringList &fields);

} // namespace ReportFile

// Writes the report of the current student's submission, stamped with the
// local time (now). Nothing is shown on failure.
ReportFile::Saved saveReport(int examId, int cohortNumber, int classNumber, const QString &title,
                             const QString &answers,
                             const QDateTime &localTime = QDateTime::currentDateTime());
// The record text; empty when the file cannot be read or decompressed.
QString readReport(const QString &path);
// Field 4 of the record, its "<br />" read as line breaks, is the institute name.
bool belongsToInstitute(const QString &record, const QString &instituteName);
