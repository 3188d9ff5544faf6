#include "core/draftfile.h"

#include "core/answers.h"
#include "core/examlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVector>
#include <QtEndian>

#include <zlib.h>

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

namespace {
QString headerOf(const Draft &draft)
{
    return magic + QStringLiteral("\nend ") + draft.end + QStringLiteral("\nserver ") + draft.serverTime
        + QStringLiteral("\nutc ") + QString::number(draft.utcMs) + QStringLiteral("\nboot ") + draft.bootId
        + QLatin1Char(' ') + QString::number(draft.bootMs) + QStringLiteral("\n\n");
}

// The text is compressed in pieces that end at a field separator once they
// hold this many characters: a letter typed changes one piece.
const int pieceCharacters = 4096;
} // namespace

// The qCompress layout (the UTF-8 length, then a zlib stream), with each
// piece a run of deflate blocks of its own that ends byte-aligned, as a
// parallel compressor writes them: any inflater reads the stream whole.
struct Encoder::State
{
    struct Piece
    {
        int from = 0; // in record (the first piece is the header)
        int length = 0;
        QByteArray deflated;
        uLong adler = 1;
        qint64 utf8Size = 0;
    };
    z_stream stream {};
    bool ready = false;
    QString record; // the record of the last draft encoded
    QVector<Piece> pieces;

    State()
    {
        ready = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~State()
    {
        if (ready)
            deflateEnd(&stream);
    }

    bool compress(const QString &text, Piece *piece)
    {
        const QByteArray utf8 = text.toUtf8();
        piece->utf8Size = utf8.size();
        piece->adler = adler32(1, reinterpret_cast<const Bytef *>(utf8.constData()), uInt(utf8.size()));
        if (!ready || deflateReset(&stream) != Z_OK)
            return false;
        QByteArray out(int(deflateBound(&stream, uLong(utf8.size())) + 16), Qt::Uninitialized);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(utf8.constData()));
        stream.avail_in = uInt(utf8.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        // A sync flush ends the piece on a byte with no block marked last.
        if (deflate(&stream, Z_SYNC_FLUSH) != Z_OK || stream.avail_in != 0 || stream.avail_out == 0)
            return false;
        out.truncate(out.size() - int(stream.avail_out));
        piece->deflated = out;
        return true;
    }
};

Encoder::Encoder()
    : m_state(std::make_unique<State>())
{ }

Encoder::~Encoder() = default;

QByteArray Encoder::encode(const Draft &draft)
{
    State &s = *m_state;
    const QString &record = draft.record;
    const QVector<State::Piece> before = s.record.isNull() ? QVector<State::Piece>() : s.pieces;
    // The header changes with every draft: a piece of its own, always new.
    QVector<State::Piece> pieces(1);
    for (int from = 0; from < record.size();) {
        int end = record.indexOf(QLatin1String("<:>"), qMin(from + pieceCharacters, int(record.size())));
        end = end < 0 ? int(record.size()) : end;
        State::Piece piece;
        piece.from = from;
        piece.length = end - from;
        pieces << piece;
        from = end;
    }
    // A piece found unchanged where it was, or as far from the end as it
    // was, keeps its compressed bytes.
    const auto same = [&](int i, int j) {
        return i > 0 && j > 0 && j < before.size() && before.at(j).length == pieces.at(i).length
            && QStringView(record).mid(pieces.at(i).from, pieces.at(i).length)
            == QStringView(s.record).mid(before.at(j).from, before.at(j).length);
    };
    const int shift = int(before.size()) - int(pieces.size());
    for (int i = 0; i < pieces.size(); ++i) {
        State::Piece &piece = pieces[i];
        const int j = same(i, i) ? i : same(i, i + shift) ? i + shift : -1;
        if (j > 0) {
            piece.deflated = before.at(j).deflated;
            piece.adler = before.at(j).adler;
            piece.utf8Size = before.at(j).utf8Size;
            continue;
        }
        const QString text = i == 0 ? headerOf(draft) : record.mid(piece.from, piece.length);
        if (!s.compress(text, &piece)) {
            s.record = QString();
            s.pieces.clear();
            return ReportFile::encode(headerOf(draft) + record);
        }
    }
    qint64 size = 0, total = 0;
    uLong adler = 1;
    for (const State::Piece &piece : pieces) {
        size += piece.deflated.size();
        total += piece.utf8Size;
        adler = adler32_combine(adler, piece.adler, z_off_t(piece.utf8Size));
    }
    QByteArray out;
    out.reserve(int(size) + 12);
    const auto appendBigEndian = [&out](quint32 v) {
        char b[4];
        qToBigEndian(v, b);
        out.append(b, 4);
    };
    appendBigEndian(quint32(total));
    out.append("\x78\x9c", 2); // zlib, deflate with a 32 KB window
    for (const State::Piece &piece : pieces)
        out += piece.deflated;
    out.append("\x03\x00", 2); // an empty last block
    appendBigEndian(quint32(adler));
    s.record = record;
    s.pieces = pieces;
    return out;
}

QByteArray encode(const Draft &draft) { return Encoder().encode(draft); }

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
