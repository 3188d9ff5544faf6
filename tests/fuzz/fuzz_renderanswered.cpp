// An answers text (report file, server lists) rendered read-only.
#include "core/exampage.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString answers = Fuzz::text(std::string(reinterpret_cast<const char *>(data), size));
    const QString page = renderAnsweredExam(answers);
    if (!page.isEmpty())
        Fuzz::check(page.contains(QLatin1String("<div id='txtab'>\n")), "the questions are in the page");
    return 0;
}
