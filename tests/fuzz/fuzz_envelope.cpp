// Reply bytes of the server: decoding, the envelope and the junk-line filter.
#include "core/envelope.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    const QString reply = Envelope::decodeReply(body);
    Fuzz::check(!reply.contains(QChar(0)), "the decoded reply stops at the first zero byte");

    const QString payload = extractPayload(reply);
    if (!reply.contains(QLatin1String("debut|")) || !reply.contains(QLatin1String("|fin")))
        Fuzz::check(payload.isEmpty(), "a reply without both markers has no payload");

    // Payload texts reach the filter directly too (answers, exam lists).
    filterPayload(reply);
    return 0;
}
