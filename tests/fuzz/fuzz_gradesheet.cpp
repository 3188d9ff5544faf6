// Grade sheets built from the rows of a submissions list.
#include "core/gradesheet.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList in = Fuzz::texts(data, size, 3);
    const QString &rows = in.at(0);
    const QString page = gradeSheetPage(rows);
    Fuzz::check(page.contains(QLatin1String("#mada#")), "the title is left for the caller");
    gradeSheetWithTitle(rows, in.at(1), false);
    const QString bare = gradeSheetWithTitle(rows, in.at(1), true);
    Fuzz::check(!bare.contains(gradeSheetStyleLink()), "no style link in the PDF form");
    gradeSheetText(rows);

    // Rows from table cells (lines of tab-separated cells) and grade texts.
    QList<QStringList> cells;
    for (const QString &line : in.at(2).split(QLatin1Char('\n')))
        cells << line.split(QLatin1Char('\t'));
    const QString built = gradeTableRows(cells, in.at(1).split(QLatin1Char('\n')));
    gradeSheetPage(built);
    return 0;
}
