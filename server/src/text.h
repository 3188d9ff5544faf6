// Small text helpers shared by the server and the admin tool.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlesk {

// Strict decimal integer: optional sign, digits only, no blanks, in range.
std::optional<int64_t> parseInt(std::string_view s);

bool validUtf8(std::string_view s);
std::string asciiLower(std::string_view s);
std::string trim(std::string_view s);
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string> &parts, std::string_view sep);
std::string replaceAll(std::string s, std::string_view from, std::string_view to);
// Removes every "|", "<" and ">": these separate the fields of the replies.
std::string stripReserved(std::string_view s);
bool hasReserved(std::string_view s);

// A free text as one field of a reply list: "|", "<" and ">" become blanks,
// as the client itself does with what a student types.
std::string listField(std::string_view s);
// An answers text as one field of a reply list: its own "<:>" separators
// stay, every other "|", "<" and ">" becomes a blank. What the client sends
// comes through unchanged; nothing else can split the list.
std::string listAnswers(std::string_view s);

// Control characters (C0, DEL, C1, line and paragraph separators, the bidi
// embeddings, overrides and isolates), the backslash and every ASCII
// character of alsoEscape written as visible escapes (\n, \t, \\, \x1b,
// \u{202e}). The text must be valid UTF-8; stray bytes come out as \xNN.
std::string escapeText(std::string_view s, std::string_view alsoEscape = {});
// True when escapeText would show a control character (see above).
bool hasControlCharacters(std::string_view s);
// Code points of a valid UTF-8 text.
size_t utf8Length(std::string_view s);
// The longest prefix of at most maxBytes that ends on a character boundary.
size_t utf8Prefix(std::string_view s, size_t maxBytes);

// A grade as the client stores it: "TOTAL" or "0::N1:N2:...", a total of
// 0 meaning "the sum of the questions' grades". gradeNumber reads a number
// as the client does (anything else is 0) in the single precision it adds in:
// Arabic-Indic digits count as their values; ",", "." and "٫" separate decimals.
float gradeNumber(std::string_view text);
// The grade text as the client stores it: ASCII digits and "." decimals.
std::string gradeAscii(std::string_view text);
std::string gradeFormat(float v);
// The grades of the questions, empty for a grade given as one total.
std::vector<std::string> questionGrades(std::string_view grade);
// The total a spreadsheet and the lists show; empty when not graded.
std::string gradeTotal(std::string_view grade);

// Date-times travel as "yyyy-MM-dd hh:mm:ss", local time.
std::string formatLocal(int64_t epochSeconds);
// Accepts "yyyy-MM-dd hh:mm" or "yyyy-MM-dd hh:mm:ss" (also with a "T");
// returns the normalised "yyyy-MM-dd hh:mm:ss" or nothing when invalid.
std::optional<std::string> normaliseDateTime(std::string_view s);
// Seconds since the epoch of a normalised local date-time, or nothing.
std::optional<int64_t> localEpoch(std::string_view dateTime);

// The server clock: system time plus a fixed offset (tests move it).
class Clock
{
public:
    explicit Clock(int64_t offsetSeconds = 0)
        : m_offset(offsetSeconds)
    { }
    int64_t epoch() const;
    std::string nowText() const { return formatLocal(epoch()); }
    std::string todayText() const { return nowText().substr(0, 10); }

private:
    int64_t m_offset;
};

} // namespace vorlesk
