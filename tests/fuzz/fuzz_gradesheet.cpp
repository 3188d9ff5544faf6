// Grade sheets built from the rows of a submissions list.
#include "core/gradesheet.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList in = Fuzz::texts(data, size, 3);
    // Submissions from lines of tab-separated fields (name, e-mail, date,
    // number, grade text) and a title.
    QList<GradingLists::SubmissionRecord> submissions;
    for (const QString &line : in.at(0).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('\t'));
        submissions << GradingLists::SubmissionRecord {in.at(2),   f.value(2), f.value(0),
                                                       f.value(1), f.value(3), f.value(4)};
    }
    const QList<GradeSheetRow> rows = gradeTableRows(submissions);
    Fuzz::check(rows.size() == submissions.size(), "a row per submission");
    const QString page = gradeSheetPage(in.at(1), rows, false);
    Fuzz::check(!page.contains(QLatin1String("<div id='tr'>")), "the rows are filled in");
    const QString bare = gradeSheetPage(in.at(1), rows, true);
    Fuzz::check(!bare.contains(gradeSheetStyleLink()), "no style link in the PDF form");
    Fuzz::check(gradeSheetText(rows).count(QLatin1Char('\n')) == rows.size() - 1, "a line per student");
    return 0;
}
