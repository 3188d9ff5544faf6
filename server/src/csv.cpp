/*
 * Turns CSV text into rows of strings, and strings back into CSV text. Reading settles the
 * separator from the first line, then walks the bytes once as a small state machine, inside or
 * outside quotes. Writing takes two steps: csvField or sheetField makes each field ready, then
 * csvLine joins the ready fields without looking into them. fromSheetField works on a field that
 * parseCsv has already unquoted.
 */
#include "csv.h"

#include <cstdlib>

namespace vorlesk {

std::optional<CsvRows> parseCsv(std::string_view data)
{
    if (data.substr(0, 3) == "\xEF\xBB\xBF")
        data.remove_prefix(3);
    // The separator of the first line, outside quotes.
    bool commas = false, semicolons = false, inQuotes = false;
    // Line breaks inside quotes do not end the first line. A doubled quote flips inQuotes twice
    // and so changes nothing.
    for (size_t i = 0; i < data.size() && (inQuotes || (data[i] != '\n' && data[i] != '\r')); ++i) {
        if (data[i] == '"')
            inQuotes = !inQuotes;
        else if (!inQuotes && data[i] == ',')
            commas = true;
        else if (!inQuotes && data[i] == ';')
            semicolons = true;
    }
    // "a;b" gives ";", but "a;b,c" and a line with neither give ",".
    const char sep = !commas && semicolons ? ';' : ',';
    CsvRows rows;
    std::vector<std::string> row;
    std::string field;
    // any tells a blank line from a row of empty fields: a line holding only "" gives one empty
    // field and "a," gives two, while an empty line gives no row.
    bool quoted = false, any = false;
    for (size_t i = 0; i < data.size(); ++i) {
        char c = data[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < data.size() && data[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == sep) {
            row.push_back(field);
            field.clear();
            any = true;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
                ++i;
            if (any || !field.empty()) {
                row.push_back(field);
                rows.push_back(row);
            }
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (quoted)
        return std::nullopt;
    // The last line may end without a line break.
    if (any || !field.empty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

std::string csvField(std::string_view s)
{
    // A field that starts with the byte-order mark's bytes is quoted, or parseCsv would drop them
    // when the field opens the data.
    bool quote = !s.empty() && (s.front() == ' ' || s.back() == ' ' || s.substr(0, 3) == "\xEF\xBB\xBF");
    for (char c : s)
        quote = quote || c == ',' || c == ';' || c == '"' || c == '\n' || c == '\r';
    if (!quote)
        return std::string(s);
    std::string r = "\"";
    for (char c : s) {
        if (c == '"')
            r += '"';
        r += c;
    }
    return r + "\"";
}

std::string sheetField(std::string_view s)
{
    if (s.empty())
        return {};
    const char c = s.front();
    // "-5" stays bare because strtod reads it to its end; "-5+A1" stops at the "+" and becomes
    // "'-5+A1". The apostrophe goes in before csvField, so it ends up inside any quotes.
    if (c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r') {
        std::string text(s);
        char *end = nullptr;
        std::strtod(text.c_str(), &end);
        if (c == '-' && end && *end == '\0' && end != text.c_str())
            return text; // a negative number
        return csvField("'" + text);
    }
    return csvField(s);
}

std::string fromSheetField(std::string_view s)
{
    if (s.size() >= 2 && s[0] == '\'' && std::string_view("=+-@\t\r").find(s[1]) != std::string_view::npos)
        s.remove_prefix(1);
    return std::string(s);
}

std::string csvLine(const std::vector<std::string> &fields)
{
    std::string r;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            r += ',';
        r += fields[i];
    }
    return r + "\r\n";
}

} // namespace vorlesk
