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

QString fallbackFolder()
{
    const QString desktop = ReportFile::desktopFolder();
    return desktop.isEmpty() ? QString() : desktop + QStringLiteral("/vorlesk-drafts/");
}

QStringList folders()
{
    QStringList list = {folder()};
    // Only a desktop that is there: the program does not make one.
    if (!fallbackFolder().isEmpty() && QFileInfo(ReportFile::desktopFolder()).isDir())
        list << fallbackFolder();
    return list;
}

namespace {
QString nameFor(int memberNumber, int examId)
{
    return QStringLiteral("%1_%2.draft").arg(memberNumber).arg(examId);
}

// The member and exam a draft's file name gives.
QString nameOf(const QStringList &fields)
{
    return fields.value(ReportFile::MemberNumber) + QLatin1Char('_') + fields.value(ReportFile::ExamId)
        + QStringLiteral(".draft");
}
} // namespace

QString pathFor(int memberNumber, int examId) { return folder() + nameFor(memberNumber, examId); }

QStringList pathsFor(int memberNumber, int examId)
{
    QStringList paths;
    for (const QString &dir : folders())
        paths << dir + nameFor(memberNumber, examId);
    return paths;
}

QByteArray encode(const Draft &draft)
{
    const QString text = magic + QStringLiteral("\nend ") + draft.end + QStringLiteral("\nserver ")
        + draft.serverTime + QStringLiteral("\nutc ") + QString::number(draft.utcMs)
        + QStringLiteral("\nboot ") + draft.bootId + QLatin1Char(' ') + QString::number(draft.bootMs)
        + QStringLiteral("\n\n") + draft.record;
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
    // Drafts of the first version have no boot line.
    if ((lines.size() != 4 && lines.size() != 5) || lines.at(0) != magic
        || !lines.at(1).startsWith(QLatin1String("end ")) || !lines.at(2).startsWith(QLatin1String("server "))
        || !lines.at(3).startsWith(QLatin1String("utc ")))
        return false;
    Draft d;
    d.end = lines.at(1).mid(4);
    d.serverTime = lines.at(2).mid(7);
    bool number = false;
    d.utcMs = lines.at(3).mid(4).toLongLong(&number);
    if (!number || !ExamList::readDateTime(d.end).isValid())
        return false;
    if (lines.size() == 5) {
        const QStringList boot = lines.at(4).split(QLatin1Char(' '));
        if (boot.size() != 3 || boot.at(0) != QLatin1String("boot"))
            return false;
        d.bootId = boot.at(1);
        d.bootMs = boot.at(2).toLongLong(&number);
        if (!number)
            return false;
    }
    d.record = text.mid(body + 2);
    d.fields = ReportFile::splitRecord(d.record);
    if (!Answers::isSendableRecord(d.fields))
        return false;
    *draft = d;
    return true;
}

Status inspect(const QString &path, Draft *draft)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QFileInfo::exists(path) ? Status::Damaged : Status::Missing;
    Draft d;
    if (file.size() > ReportFile::maxRecordBytes() || !decode(file.readAll(), &d))
        return Status::Damaged;
    d.path = path;
    *draft = d;
    // A draft copied in under another name must never fill another's page.
    return QFileInfo(path).fileName() == nameOf(d.fields) ? Status::Good : Status::Foreign;
}

bool read(const QString &path, Draft *draft)
{
    Draft d;
    if (inspect(path, &d) != Status::Good)
        return false;
    *draft = d;
    return true;
}

namespace {
QStringList draftFiles()
{
    QStringList paths;
    for (const QString &place : folders()) {
        const QDir dir(place);
        for (const QString &name : dir.entryList({QStringLiteral("*.draft")}, QDir::Files, QDir::Name))
            paths << dir.filePath(name);
    }
    return paths;
}
} // namespace

QList<Draft> all()
{
    QList<Draft> drafts;
    for (const QString &path : draftFiles()) {
        Draft draft;
        if (read(path, &draft))
            drafts << draft;
    }
    return drafts;
}

bool isNewer(const Draft &a, const Draft &b)
{
    // Within one run of the computer the boot clock orders them; the stamps
    // follow a wall clock that may have been wrong for one of them.
    if (!a.bootId.isEmpty() && a.bootId == b.bootId && a.bootMs >= 0 && b.bootMs >= 0)
        return a.bootMs > b.bootMs;
    return a.fields.value(ReportFile::Stamp) > b.fields.value(ReportFile::Stamp);
}

bool newestOf(int memberNumber, int examId, Draft *draft)
{
    bool found = false;
    for (const QString &path : pathsFor(memberNumber, examId)) {
        Draft d;
        // The first place wins a tie: it is where a draft goes while it can.
        if (read(path, &d) && (!found || isNewer(d, *draft))) {
            *draft = d;
            found = true;
        }
    }
    return found;
}

QStringList setAside()
{
    QStringList renamed;
    for (const QString &path : draftFiles()) {
        Draft draft;
        switch (inspect(path, &draft)) {
        case Status::Damaged: {
            QString aside = path + QStringLiteral(".damaged");
            for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
                aside = path + QStringLiteral(".damaged-") + QString::number(n);
            if (QFile::rename(path, aside)) {
                ReportFile::syncFolderOf(aside);
                renamed << aside;
            }
            break;
        }
        case Status::Foreign:
            toReport(draft);
            break;
        default:
            break;
        }
    }
    return renamed;
}

QDateTime estimatedServerNow(const Draft &draft, const QString &bootId, qint64 bootNowMs)
{
    const QDateTime then = ExamList::readDateTime(draft.serverTime);
    if (!then.isValid() || draft.bootId.isEmpty() || draft.bootId != bootId || draft.bootMs < 0
        || bootNowMs < draft.bootMs)
        return QDateTime();
    return then.addMSecs(bootNowMs - draft.bootMs);
}

bool isOver(const Draft &draft, const QString &bootId, qint64 bootNowMs)
{
    const QDateTime now = estimatedServerNow(draft, bootId, bootNowMs);
    return now.isValid() && now >= ExamList::readDateTime(draft.end);
}

ReportFile::Saved toReport(const Draft &draft)
{
    ReportFile::Saved saved = ReportFile::save(ReportFile::fileNameOf(draft.fields), draft.record);
    if (saved.any() && !draft.path.isEmpty())
        ReportFile::removeFile(draft.path);
    return saved;
}

bool remove(int memberNumber, int examId)
{
    bool ok = true;
    for (const QString &path : pathsFor(memberNumber, examId)) {
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            ok = ReportFile::removeFile(path) && ok;
    }
    return ok;
}

} // namespace Drafts
