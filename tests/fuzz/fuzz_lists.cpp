// The list replies of the submissions browser and the results window.
#include "core/lists.h"
#include "fuzzinput.h"

// Gives the same first part to the readers of all three lists, whichever reply it resembles; the
// second part serves as the new teacher in each exam header.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList in = Fuzz::texts(data, size, 2);
    const QString &payload = in.at(0);

    const GradingLists::ExamList exams = GradingLists::parseExamList(payload);
    for (const GradingLists::ExamListEntry &e : exams.entries) {
        const GradingLists::ExamHeader h = GradingLists::ExamHeader::parse(e.header);
        h.listTitle();
        const QString replaced = GradingLists::replaceHeaderTeacher(e.header, in.at(1));
        const GradingLists::ExamHeader again = GradingLists::ExamHeader::parse(replaced);
        // A name holding "<>" still goes through the replacement, but its result is not compared.
        if (!in.at(1).contains(QLatin1String("<>")))
            Fuzz::check(again.teacher == in.at(1) && again.subject == h.subject
                            && again.document == h.document,
                        "only the teacher changes");
    }
    GradingLists::parseSubmissionList(payload);
    // The loop binds to a member of the returned temporary, which keeps the whole result alive
    // until the loop ends.
    for (const GradingLists::ResultRecord &r : GradingLists::parseResultList(payload).records)
        r.title();
    return 0;
}
