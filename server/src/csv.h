// CSV as spreadsheets write it (RFC 4180): the admin tool's imports and exports.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlesk {

using CsvRows = std::vector<std::vector<std::string>>;

// A leading byte-order mark is dropped; a first line without "," but with
// ";" switches the separator to ";". Blank lines are skipped. Nothing when a
// quoted field is not closed.
std::optional<CsvRows> parseCsv(std::string_view data);

// One field: quoted when it holds a separator, a quote, a line break or
// blanks at its ends.
std::string csvField(std::string_view s);
// The same for a spreadsheet: a text that starts like a formula ("=", "+",
// "-", "@", tab, carriage return) gets a leading apostrophe, so a cell never
// runs as one. Plain numbers stay numbers.
std::string sheetField(std::string_view s);
// A field read back from such a file: the apostrophe sheetField put before
// a formula-like text goes again.
std::string fromSheetField(std::string_view s);
std::string csvLine(const std::vector<std::string> &fields);

} // namespace vorlesk
