// The grade export of one exam, as CSV and as an .xlsx workbook: one table
// for the admin tool and the console alike.
#pragma once
#include <string>
#include <vector>

#include "store.h"

namespace vorlesk {

struct SheetCell
{
    std::string text;
    bool number = false; // a number in the workbook, not a text
};

struct GradeSheet
{
    std::vector<std::string> head;
    std::vector<std::vector<SheetCell>> rows;
};

// Member, name, e-mail, time of the send, minutes late, each question's
// note and the total (empty while not graded).
GradeSheet gradeSheet(const Exam &exam, const std::vector<Submission> &subs, int64_t lateGraceSeconds);
// UTF-8 with a byte-order mark; texts that look like formulas neutralised.
std::string gradeSheetCsv(const GradeSheet &sheet);
// A workbook that opens right to left: the header row bold and frozen,
// widths that fit, numbers as numbers and every other cell a plain text
// (never a formula). Throws std::runtime_error when it cannot be written.
std::string gradeSheetXlsx(const GradeSheet &sheet, const std::string &sheetName);

} // namespace vorlesk
