// A damaged answers text rebuilt against its exam document.
#include "core/exampage.h"
#include "core/repair.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList in = Fuzz::texts(data, size, 2);
    const QString repaired = repairAnswers(in.at(0), in.at(1));
    Fuzz::check(repaired.startsWith(in.at(1).section(QLatin1Char('|'), 0, 0)), "the count comes first");
    // What it gives is shown like any answers text.
    renderAnsweredExam(repaired);
    return 0;
}
