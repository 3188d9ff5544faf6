// The "login4" payload: head, exam entries, the schedule check and its order.
#include "core/examlist.h"
#include "fuzzinput.h"

// Takes the raw input through the reading steps in order: split, head, entries, then the schedule
// check against the server time read from the head. The accepted entries are dated again here, so
// the check's result is tested apart from its own working.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString payload = Fuzz::text(std::string(reinterpret_cast<const char *>(data), size));
    const ExamList::Parts parts = ExamList::splitPayload(payload);
    const ExamList::Head head = ExamList::readHead(parts.head);
    const QList<ExamList::Entry> entries = ExamList::readEntries(parts.listText);
    const QList<ExamList::Entry> accepted = ExamList::acceptedEntries(entries, head.serverNow);
    Fuzz::check(accepted.size() <= entries.size(), "the schedule check adds no entry");

    QDateTime previous;
    for (const ExamList::Entry &e : accepted) {
        const QDateTime start = ExamList::readDateTime(e.start);
        Fuzz::check(start.isValid(), "an accepted entry has a valid start");
        Fuzz::check(ExamList::secondsUntilEnd(e.minutes.toInt(), start, head.serverNow) > 0,
                    "an accepted entry ends after the server time");
        // Two entries may start at the same time, so only a step backwards fails; the first entry
        // has no valid predecessor to compare with.
        Fuzz::check(!previous.isValid() || !(start < previous), "accepted entries in start order");
        previous = start;
    }
    return 0;
}
