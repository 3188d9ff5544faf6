/*
 * Builds the grade table of an exam and writes it out in two formats. gradeSheet settles the
 * columns and marks each cell as number or text; both writers rely on that mark and do not judge
 * the text again. gradeSheetCsv builds its text in memory, while gradeSheetXlsx goes through a
 * temporary file that it reads back. Each row must have its cells in the order of the head,
 * because the writers match them by position only.
 */
#include "grades.h"

#include "commands.h"
#include "csv.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <xlsxwriter.h>

namespace vorlesk {

namespace {

// strtod must read the whole text. It also accepts hexadecimal, "inf" and "nan", which the letter
// check turns away; "1e400" overflows to infinity and fails isfinite. "7.5" and "1e3" pass, "0x10"
// and "7 points" do not.
bool isNumber(const std::string &t)
{
    if (t.empty())
        return false;
    char *end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    return end && *end == '\0' && std::isfinite(v) && t.find_first_of("xXpPnNiI") == std::string::npos;
}

std::string num(int64_t v) { return std::to_string(v); }

} // namespace

GradeSheet gradeSheet(const Exam &exam, const std::vector<Submission> &subs, int64_t lateGraceSeconds)
{
    // The document's first field gives the number of questions, 0 when it does not parse. A
    // submission with more notes widens the table: 3 announced and 5 notes found make 5 question
    // columns, so no note is lost.
    size_t questions = size_t(std::max<int64_t>(0, parseInt(split(exam.document, "|")[0]).value_or(0)));
    // Runs parallel to subs: notes[i] belongs to subs[i].
    std::vector<std::vector<std::string>> notes;
    for (const Submission &s : subs) {
        notes.push_back(questionGrades(s.grade));
        questions = std::max(questions, notes.back().size());
    }
    GradeSheet sheet;
    sheet.head = {"العضو", "الاسم", "البريد الإلكتروني", "وقت الإرسال", "التأخير (دقائق)"};
    for (size_t q = 1; q <= questions; ++q)
        sheet.head.push_back("س" + num(int64_t(q)));
    sheet.head.push_back("المجموع");
    for (size_t i = 0; i < subs.size(); ++i) {
        const Submission &s = subs[i];
        const int64_t late = lateMinutes(s.lateSeconds, lateGraceSeconds);
        std::vector<SheetCell> row = {{num(s.member), true},
                                      {s.memberName, false},
                                      {s.memberEmail, false},
                                      {s.handedIn, false},
                                      {late ? num(late) : std::string(), late != 0}};
        for (size_t q = 0; q < questions; ++q) {
            // Missing notes become empty cells, which keeps the total in the last column of every
            // row.
            const std::string note = q < notes[i].size() ? trim(notes[i][q]) : std::string();
            row.push_back({note, isNumber(note)});
        }
        const std::string total = gradeTotal(s.grade); // empty: not graded
        row.push_back({total, !total.empty()});
        sheet.rows.push_back(std::move(row));
    }
    return sheet;
}

std::string gradeSheetCsv(const GradeSheet &sheet)
{
    std::string out = "\xEF\xBB\xBF";
    // The head goes in unquoted, so its titles must hold no separator, quote or line break.
    out += csvLine(sheet.head);
    for (const auto &row : sheet.rows) {
        std::vector<std::string> fields;
        for (const SheetCell &c : row)
            fields.push_back(c.number ? c.text : sheetField(c.text));
        out += csvLine(fields);
    }
    return out;
}

namespace {

// A column as wide as its longest text, within reason (Arabic letters
// count as one character each).
double columnWidth(size_t chars)
{
    // 10 characters give 10 * 1.2 + 2 = 14; 5 or fewer give 8, and 49 or more give 60.
    return std::min<double>(60, std::max<double>(8, double(chars) * 1.2 + 2));
}

// Removes the file when it goes out of scope, so it also goes when a later step throws.
struct TempFile
{
    std::string path;
    ~TempFile()
    {
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

} // namespace

std::string gradeSheetXlsx(const GradeSheet &sheet, const std::string &sheetName)
{
    // libxlsxwriter writes files only: one of our own, private, gone after.
    const char *tmpdir = std::getenv("TMPDIR");
    std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/vorlesk-grades-XXXXXX";
    // mkstemp replaces the X's in place, so it needs a writable buffer that ends in a NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw std::runtime_error("cannot create a temporary file for the workbook");
    ::close(fd);
    TempFile file {name.data()};

    lxw_workbook *wb = workbook_new(file.path.c_str());
    if (!wb)
        throw std::runtime_error("cannot start the workbook");
    // Sheet names may not hold []:*?/\ and are at most 31 characters.
    std::string title;
    // Going byte by byte does not harm Arabic names: every byte of a multi-byte UTF-8 character is
    // above 127 and matches none of these.
    for (char c : sheetName)
        if (std::string_view("[]:*?/\\'").find(c) == std::string_view::npos)
            title += c;
    // Cut after the cleaning, so dropped characters do not use up the 31.
    title = title.substr(0, utf8Prefix(title, 31));
    // A null name lets the library pick its default, also used when it refuses the title.
    lxw_worksheet *ws = workbook_add_worksheet(wb, title.empty() ? nullptr : title.c_str());
    if (!ws)
        ws = workbook_add_worksheet(wb, nullptr);
    worksheet_right_to_left(ws);
    worksheet_freeze_panes(ws, 1, 0);
    // Printed: A4 across, one page wide, the header on every page.
    worksheet_set_paper(ws, 9);
    worksheet_set_landscape(ws);
    // 0 pages high means as many as the rows need.
    worksheet_fit_to_pages(ws, 1, 0);
    worksheet_repeat_rows(ws, 0, 0);
    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);
    std::vector<size_t> widths(sheet.head.size(), 0);
    auto widen = [&](size_t col, const std::string &t) {
        if (col < widths.size())
            widths[col] = std::max(widths[col], utf8Length(t));
    };
    for (size_t c = 0; c < sheet.head.size(); ++c) {
        worksheet_write_string(ws, 0, lxw_col_t(c), sheet.head[c].c_str(), bold);
        widen(c, sheet.head[c]);
    }
    // Row 0 holds the head, so data row r is written to r + 1.
    for (size_t r = 0; r < sheet.rows.size(); ++r) {
        for (size_t c = 0; c < sheet.rows[r].size(); ++c) {
            const SheetCell &cell = sheet.rows[r][c];
            // Skipped cells stay blank; an ungraded total must not show as 0.
            if (cell.text.empty())
                continue;
            widen(c, cell.text);
            // A text cell is never read as a formula, whatever it starts with.
            if (cell.number)
                worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c),
                                       std::strtod(cell.text.c_str(), nullptr), nullptr);
            else
                worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), cell.text.c_str(), nullptr);
        }
    }
    for (size_t c = 0; c < widths.size(); ++c)
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), columnWidth(widths[c]), nullptr);
    // The file is written only here, so the widths must be set before and the reading must come
    // after. The call also frees the workbook: wb and ws must not be used from here on.
    if (workbook_close(wb) != LXW_NO_ERROR)
        throw std::runtime_error("cannot write the workbook");
    std::ifstream in(file.path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    if (!in)
        throw std::runtime_error("cannot read the workbook back");
    return data.str();
}

} // namespace vorlesk
