// A draft file as a crash, a full disk or another program may have left it:
// read whole or refused, written again the same, and its clock reckoning
// defined for any time. The first byte picks the form of the rest: even, the
// file bytes; odd, the text inside the compression.
#include "core/draftfile.h"
#include "core/reportfile.h"
#include "fuzzinput.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const QByteArray bytes = (data[0] & 1) ? ReportFile::encode(QString::fromUtf8(rest)) : rest;

    Drafts::Draft draft;
    if (!Drafts::decode(bytes, &draft))
        return 0;
    Fuzz::check(draft.fields.size() == ReportFile::FieldCount, "a draft holds a whole record");
    Drafts::Draft again;
    Fuzz::check(Drafts::decode(Drafts::encode(draft), &again), "a draft written again reads back");
    Fuzz::check(again.record == draft.record && again.end == draft.end && again.serverTime == draft.serverTime
                    && again.utcMs == draft.utcMs && again.bootId == draft.bootId
                    && again.bootMs == draft.bootMs,
                "and reads back the same");
    for (qint64 now : {qint64(0), draft.bootMs, draft.bootMs + 1, std::numeric_limits<qint64>::max() / 2,
                       std::numeric_limits<qint64>::min() / 2}) {
        Drafts::estimatedServerNow(draft, draft.bootId, now);
        Drafts::isOver(draft, draft.bootId, now);
    }
    ReportFile::fileNameOf(draft.fields);
    return 0;
}
