#include "core/draftfile.h"

#include "core/answers.h"
#include "core/examlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Drafts {

namespace {
const QString magic = QStringLiteral("vorlesk-draft 1");
} // namespace

QString folder() { return ReportFile::folder() + QStringLiteral("drafts/"); }

QString pathFor(int memberNumber, int examId)
{
    return folder() + QStringLiteral("%1_%2.draft").arg(memberNumber).arg(examId);
}

QByteArray encode(const Draft &draft)
{
    const QString text = magic + QStringLiteral("\nend ") + draft.end + QStringLiteral("\nserver ")
        + draft.serverTime + QStringLiteral("\nutc ") + QString::number(draft.utcMs) + QStringLiteral("\n\n")
        + draft.record;
    return ReportFile::encode(text);
}

bool decode(const QByteArray &bytes, Draft *draft)
{
    bool ok = false;
    const QString text = ReportFile::decode(bytes, &ok);
    if (!ok)
        return false;
    const int body = text.indexOf(QStringLiteral("\n\n"));
    if (body < 0)
        return false;
    const QStringList lines = text.left(body).split(QLatin1Char('\n'));
    if (lines.size() != 4 || lines.at(0) != magic || !lines.at(1).startsWith(QLatin1String("end "))
        || !lines.at(2).startsWith(QLatin1String("server "))
        || !lines.at(3).startsWith(QLatin1String("utc ")))
        return false;
    Draft d;
    d.end = lines.at(1).mid(4);
    d.serverTime = lines.at(2).mid(7);
    bool number = false;
    d.utcMs = lines.at(3).mid(4).toLongLong(&number);
    if (!number || !ExamList::readDateTime(d.end).isValid())
        return false;
    d.record = text.mid(body + 2);
    d.fields = ReportFile::splitRecord(d.record);
    if (!Answers::isSendableRecord(d.fields))
        return false;
    *draft = d;
    return true;
}

bool read(const QString &path, Draft *draft)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > ReportFile::maxRecordBytes())
        return false;
    if (!decode(file.readAll(), draft))
        return false;
    draft->path = path;
    return true;
}

QList<Draft> all()
{
    QList<Draft> drafts;
    const QDir dir(folder());
    for (const QString &name : dir.entryList({QStringLiteral("*.draft")}, QDir::Files, QDir::Name)) {
        Draft draft;
        if (read(dir.filePath(name), &draft))
            drafts << draft;
    }
    return drafts;
}

QDateTime estimatedServerNow(const Draft &draft, qint64 utcNowMs)
{
    const QDateTime then = ExamList::readDateTime(draft.serverTime);
    if (!then.isValid())
        return QDateTime();
    return then.addMSecs(utcNowMs - draft.utcMs);
}

bool isOver(const Draft &draft, qint64 utcNowMs)
{
    const QDateTime now = estimatedServerNow(draft, utcNowMs);
    return now.isValid() && now >= ExamList::readDateTime(draft.end);
}

ReportFile::Saved toReport(const Draft &draft)
{
    ReportFile::Saved saved = ReportFile::save(ReportFile::fileNameOf(draft.fields), draft.record);
    if (saved.any() && !draft.path.isEmpty())
        QFile::remove(draft.path);
    return saved;
}

bool remove(int memberNumber, int examId)
{
    const QString path = pathFor(memberNumber, examId);
    return !QFileInfo::exists(path) || QFile::remove(path);
}

} // namespace Drafts
