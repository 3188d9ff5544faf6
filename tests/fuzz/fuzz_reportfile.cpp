// A report file of any origin: the reader on its bytes, the reports list
// and the viewer's page. The first byte picks the form of the rest: even,
// the file bytes themselves; odd, a record text that is written the way the
// client writes it (so the fuzzer reaches the record past the decompression).
#include "core/reportfile.h"
#include "core/reportlist.h"
#include "core/reportpage.h"
#include "fuzzinput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
QTemporaryDir &folder()
{
    // In memory when the system offers it: one file is written per input.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/vorlesk-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/vorlesk-fuzz-XXXXXX"));
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QByteArray bytes = rest;
    if (data[0] & 1) {
        const QString record = QString::fromUtf8(rest);
        bytes = ReportFile::encode(record);
        bool ok = false;
        const QString back = ReportFile::decode(bytes, &ok);
        Fuzz::check(ok && back == record, "a written record reads back whole");
    }

    bool ok = false;
    const QString decoded = ReportFile::decode(bytes, &ok);
    Fuzz::check(ok || decoded.isEmpty(), "a refused file gives no text");
    Fuzz::check(folder().isValid(), "temporary folder");
    const QString path = folder().filePath(QStringLiteral("r.im"));
    {
        QFile file(path);
        Fuzz::check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "temporary file");
        file.write(bytes);
    }
    const QString record = readReport(path);
    Fuzz::check(record == decoded, "the file reads as its bytes decode");

    const QStringList fields = ReportFile::splitRecord(record);
    // The configured institute matches this record, so the list takes it.
    const QString institute = ReportList::recordInstitute(fields);
    Fuzz::check(belongsToInstitute(record, institute), "the record's own institute");
    // The whole read lists a complete record; the list's read of the head
    // lists it too, and perhaps a record damaged past its head.
    const QList<ReportList::Entry> whole = ReportList::scanFolder(folder().path(), institute);
    Fuzz::check(whole.size() == (ReportList::isComplete(fields) ? 1 : 0), "a complete record, read whole");
    for (const ReportList::Entry &e : whole) {
        const ReportPage page = buildReportPage(e.fields, institute);
        Fuzz::check(!page.html.isEmpty() || page.damaged || e.fields.value(10).isEmpty(),
                    "a page or a damage mark");
    }
    ReportList::Row row;
    const bool listed = ReportList::readRow(folder().path(), QStringLiteral("r.im"), institute, &row);
    Fuzz::check(!ReportList::isComplete(fields) || listed, "a complete record is listed");
    if (listed) {
        ReportList::RecordList records;
        records.append(row.path);
        Fuzz::check(records.at(0) == record, "the listed record is the file's");
        Fuzz::check(row.head.size() == ReportFile::Answers, "ten fields before the answers");
        Fuzz::check(record.isEmpty() || row.head == fields.mid(0, ReportFile::Answers),
                    "the head is the record's");
        Fuzz::check(row.examCell == ReportList::examCellText(row.head)
                        && row.nameCell == ReportList::nameCellText(row.head)
                        && row.dateCell == ReportList::dateCellText(row.head),
                    "the row shows the record");
    }
    return 0;
}
