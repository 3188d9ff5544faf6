// An exam document as the server hands it out, rendered for taking.
#include "core/exampage.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList in = Fuzz::texts(data, size, 2);
    const QString page = renderExam(in.at(0));
    if (page.isEmpty())
        return 0;
    Fuzz::check(page.startsWith(ExamTemplates::examPageTemplate().left(40)), "the page is the exam page");
    // The header as the exam window fills it, with data from the second part.
    QString filled = fillHeaderBlock(page, QStringLiteral("userinfo"), Html::escape(in.at(1)));
    filled = fillHeaderBlock(filled, QStringLiteral("brimolinfo"), instituteNameForPage(in.at(1)));
    filled = fillHeaderBlock(filled, QStringLiteral("mada"), Html::escape(in.at(1)));
    return 0;
}
