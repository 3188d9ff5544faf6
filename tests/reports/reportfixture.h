/*
 * Builds exam report files for the tests and reads folders back. A Record starts with defaults
 * that make it a complete report of the institute named by institute(), so a test changes only the
 * field it is about. text() joins the fields, writeReport and writeRaw compress the result into a
 * file, and the remaining helpers return raw bytes, list a folder or empty it.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// Report files written the way the client writes them: the UTF-8 record,
// compressed as qCompress does (4-byte big-endian length, then zlib).
namespace ReportFixture {

inline QString institute() { return QStringLiteral("معهد الفرقان\nللعلوم الشرعية"); }
// The settings form of institute(): "::" stands for the line break.
inline QString instituteSetting() { return QStringLiteral("معهد الفرقان::للعلوم الشرعية"); }

struct Record
{
    QString stamp = QStringLiteral("2015-12-28_14.05.09");
    QString name = QStringLiteral("أحمد بن علي");
    QString email = QStringLiteral("ahmad@example.org");
    QString member = QStringLiteral("17");
    QString institute = QStringLiteral("معهد الفرقان<br />للعلوم الشرعية");
    QString group = QStringLiteral("no");
    QString examId = QStringLiteral("42");
    QString cohort = QStringLiteral("3");
    QString classNumber = QStringLiteral("2");
    QString title = QStringLiteral("امتحان الفقه: الجزء 1/2");
    QString answers = QStringLiteral("1<:>ما حكم الوضوء<:>1<:>واجب");

    // Position is what identifies a field: the institute must stay fifth and the answers eleventh,
    // after the ten fields of the head.
    QString text() const
    {
        return QStringList {stamp,  name,   email,       member, institute, group,
                            examId, cohort, classNumber, title,  answers}
            .join(QStringLiteral("<::>"));
    }
};

// Accepts text that is no complete record, so tests can also store reports with too few fields.
inline bool writeRaw(const QString &path, const QString &recordText)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(qCompress(recordText.toUtf8())) > 0;
}

inline QString writeReport(const QString &folder, const QString &fileName, const Record &record)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(fileName);
    return writeRaw(path, record.text()) ? path : QString();
}

// A file that cannot be opened reads as empty, so two missing files compare equal.
inline QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and system entries are included, so leftover temporary files and dangling links are
// counted too.
inline QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

inline void emptyFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

} // namespace ReportFixture
