/*
 * Turns outside text into checked Member records. The CSV is split into rows, each row's fields
 * are trimmed and checked one by one, and the first bad field throws an InputError that passes
 * straight out, so a caller gets the whole list or nothing.
 */
#include "members.h"

#include "csv.h"
#include "text.h"

#include <algorithm>

namespace vorlesk {

int64_t wholeNumber(const std::string &what, const std::string &text)
{
    auto v = parseInt(trim(text));
    if (!v)
        throw InputError(what + " is not a whole number: " + escapeText(text));
    return *v;
}

std::string cleanText(const std::string &what, const std::string &text)
{
    std::string t = trim(text);
    if (!validUtf8(t))
        throw InputError(what + " is not UTF-8 text");
    if (hasReserved(t))
        throw InputError(what + " may not contain \"|\", \"<\" or \">\": " + escapeText(t));
    if (hasControlCharacters(t))
        throw InputError(what + " holds a control character: " + escapeText(t));
    return t;
}

Member memberFromRow(std::vector<std::string> row, const std::string &line)
{
    // Pads a short row so that the indexes below exist: a row of two fields gets four empty ones.
    // Fields after the sixth are not read.
    row.resize(std::max<size_t>(row.size(), 6));
    Member m;
    m.number = wholeNumber(line + "member number", row[0]);
    m.name = cleanText(line + "name", row[1]);
    m.email = cleanText(line + "e-mail", row[2]);
    m.groupName = cleanText(line + "group", row[3]);
    // A blank cohort or class counts as 0; anything else must be a number.
    m.cohort = trim(row[4]).empty() ? 0 : wholeNumber(line + "cohort", row[4]);
    m.klass = trim(row[5]).empty() ? 0 : wholeNumber(line + "class", row[5]);
    return m;
}

std::vector<Member> membersFromCsv(std::string_view data)
{
    auto rows = parseCsv(data);
    if (!rows)
        throw InputError("a quoted field is not closed");
    std::vector<Member> ms;
    for (size_t r = 0; r < rows->size(); ++r) {
        if (r == 0 && !parseInt(trim((*rows)[r][0])))
            continue; // a header line
        ms.push_back(memberFromRow((*rows)[r], "line " + std::to_string(r + 1) + ": "));
    }
    return ms;
}

} // namespace vorlesk
