/*
 * Parses, checks, escapes and formats the server's text: integers, UTF-8, separated fields, grades
 * and local date-times. The integer and date parsers answer bad input with an empty optional,
 * while a grade that cannot be read counts as 0. Escaping and the control-character check share
 * one decoder that falls back to single bytes on malformed input. A grade number is trimmed,
 * brought to ASCII digits and checked for its shape before strtod sees it, and the grade totals
 * build on that and on split. The conversions between epoch seconds and local time each keep their
 * last result per thread, so they need no lock.
 */
#include "text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace vorlesk {

// Collects the magnitude unsigned and applies the sign last, so that the smallest int64_t, whose
// magnitude is one more than the largest, can be read too.
std::optional<int64_t> parseInt(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    size_t i = 0;
    bool neg = false;
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        i = 1;
    }
    if (i == s.size())
        return std::nullopt;
    uint64_t v = 0;
    const uint64_t limit = neg ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                               : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        unsigned d = unsigned(c - '0');
        // Tests before multiplying, so v never wraps. For a positive number ending in 8,
        // (9223372036854775807 - 8) / 10 is 922337203685477579, so 9223372036854775808 is refused;
        // with a minus sign the limit is one higher and the same digits pass.
        if (v > (limit - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    // The magnitude of the minimum does not fit into int64_t, so negating it after a cast would
    // not work; it is returned as a constant instead.
    if (neg)
        return v == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                      : -int64_t(v);
    return int64_t(v);
}

bool validUtf8(std::string_view s)
{
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // A NUL byte is well-formed UTF-8 but is refused here all the same.
        if (c == 0)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        // Must come before the loop below, which reads len - 1 bytes after the lead byte without
        // checking the end again.
        if (i + size_t(len) > n)
            return false;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The bit patterns alone let through forms that UTF-8 forbids: overlong ones (C0 AF would
        // decode to 0x2F, "/"), surrogates (ED A0 80 gives U+D800) and values past U+10FFFF, which
        // the lead bytes F4 to F7 can reach.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += size_t(len);
    }
    return true;
}

// Changes A to Z alone, whatever the locale; bytes of multi-byte characters stay as they are, so
// valid UTF-8 remains valid.
std::string asciiLower(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

std::string trim(std::string_view s)
{
    const char *ws = " \t\r\n\f\v";
    size_t b = s.find_first_not_of(ws);
    // Empty or all-blank text ends here; past this point both b and e are real positions.
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

// Returns at least one part and keeps empty ones: "12::" split at "::" gives "12" and "", and an
// empty text gives one empty string. Callers may therefore read element 0 unchecked. sep must not
// be empty, since pos would then never advance.
std::vector<std::string> split(std::string_view s, std::string_view sep)
{
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t f = s.find(sep, pos);
        if (f == std::string_view::npos) {
            out.emplace_back(s.substr(pos));
            return out;
        }
        out.emplace_back(s.substr(pos, f - pos));
        pos = f + sep.size();
    }
}

std::string join(const std::vector<std::string> &parts, std::string_view sep)
{
    std::string r;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            r += sep;
        r += parts[i];
    }
    return r;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to)
{
    // An empty pattern is found at every position, so it is treated as nothing to replace.
    if (from.empty())
        return s;
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // Steps over the inserted text, so a replacement that contains the pattern is not replaced
        // again: "a" to "aa" turns "aa" into "aaaa" and ends.
        pos += to.size();
    }
    return s;
}

std::string stripReserved(std::string_view s)
{
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (c != '|' && c != '<' && c != '>')
            r += c;
    return r;
}

bool hasReserved(std::string_view s) { return s.find_first_of("|<>") != std::string_view::npos; }

// Swaps byte for byte, so the length stays the same and neighbouring words stay apart, unlike
// stripReserved, which closes the gap.
std::string listField(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        if (c == '|' || c == '<' || c == '>')
            c = ' ';
    return r;
}

std::string listAnswers(std::string_view s)
{
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // compare clamps to the end of s, so a cut-off "<:" does not match and falls through to be
        // blanked. After a match, i moves by 2 here and by 1 in the loop header: "a<:>b<c" becomes
        // "a<:>b c".
        if (s.compare(i, 3, "<:>") == 0) {
            r += "<:>";
            i += 2;
            continue;
        }
        char c = s[i];
        r += (c == '|' || c == '<' || c == '>') ? ' ' : c;
    }
    return r;
}

namespace {

// Decodes one UTF-8 character at i; len 0 for a byte that starts none.
uint32_t decodeAt(std::string_view s, size_t i, size_t &len)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // Also covers a sequence cut off by the end of the text. With len 0 the caller has to step on
    // by itself, or its loop would stand still. Overlong forms and surrogates are not refused
    // here; validUtf8 does that.
    if (n == 0 || i + n > s.size()) {
        len = 0;
        return c;
    }
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            len = 0;
            return c;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    len = n;
    return cp;
}

bool invisibleControl(uint32_t cp)
{
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029
        || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

} // namespace

std::string escapeText(std::string_view s, std::string_view alsoEscape)
{
    std::string r;
    r.reserve(s.size());
    char buf[16];
    for (size_t i = 0; i < s.size();) {
        size_t len = 0;
        uint32_t cp = decodeAt(s, i, len);
        if (len == 0) {
            // Only one byte is consumed, so whatever follows a broken lead byte is decoded afresh:
            // E2 followed by "A" comes out as "\xe2A".
            snprintf(buf, sizeof buf, "\\x%02x", unsigned(static_cast<unsigned char>(s[i])));
            r += buf;
            ++i;
            continue;
        }
        if (cp == '\\') {
            // The backslash is doubled so that a typed "\n" of two characters stays distinct from
            // an escaped line break.
            r += "\\\\";
        } else if (cp == '\n') {
            r += "\\n";
        } else if (cp == '\r') {
            r += "\\r";
        } else if (cp == '\t') {
            r += "\\t";
        } else if (cp < 0x80
                   && (invisibleControl(cp) || alsoEscape.find(char(cp)) != std::string_view::npos)) {
            // The cp < 0x80 test above also guards the cast to char: U+017C cut down to one byte
            // would be 0x7C and be taken for a "|" in alsoEscape.
            snprintf(buf, sizeof buf, "\\x%02x", unsigned(cp));
            r += buf;
        } else if (invisibleControl(cp)) {
            snprintf(buf, sizeof buf, "\\u{%04x}", unsigned(cp));
            r += buf;
        } else {
            r.append(s.substr(i, len));
        }
        i += len;
    }
    return r;
}

// Malformed bytes count as well, and so do line breaks and tabs; a backslash does not, though
// escapeText rewrites it.
bool hasControlCharacters(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        size_t len = 0;
        uint32_t cp = decodeAt(s, i, len);
        if (len == 0 || invisibleControl(cp))
            return true;
        i += len;
    }
    return false;
}

// Counts the bytes that are not continuation bytes, one per character in valid UTF-8.
size_t utf8Length(std::string_view s)
{
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

size_t utf8Prefix(std::string_view s, size_t maxBytes)
{
    if (s.size() <= maxBytes)
        return s.size();
    // s[n] is the first byte left out, and exists because the text is longer than maxBytes. While
    // it is a continuation byte the cut lies inside a character: "aé" with maxBytes 2 backs up to
    // 1.
    size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// The conversions of local time take the C library's time zone lock (and
// look at the zone file) every time; a stampede asks for the same second
// and the same exam start over and over, so each thread keeps its last one.
std::string formatLocal(int64_t epochSeconds)
{
    thread_local int64_t lastEpoch = 0;
    thread_local std::string lastText;
    // Empty text marks a cache not yet filled; without that test epoch 0 would match the initial
    // lastEpoch and return nothing.
    if (!lastText.empty() && lastEpoch == epochSeconds)
        return lastText;
    time_t t = time_t(epochSeconds);
    struct tm tmv;
    localtime_r(&t, &tmv);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
    lastEpoch = epochSeconds;
    lastText = buf;
    return lastText;
}

std::optional<std::string> normaliseDateTime(std::string_view in)
{
    std::string s = trim(in);
    // Fixed layout: yyyy-MM-dd hh:mm[:ss]
    auto digits = [&](size_t from, size_t count) -> std::optional<int> {
        if (from + count > s.size())
            return std::nullopt;
        int v = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    // The length has to be settled before the separators are read at fixed positions, the last of
    // them at 13, or 16 with seconds.
    if (s.size() != 16 && s.size() != 19)
        return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || (s[10] != ' ' && s[10] != 'T') || s[13] != ':')
        return std::nullopt;
    if (s.size() == 19 && s[16] != ':')
        return std::nullopt;
    auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2);
    std::optional<int> sec = s.size() == 19 ? digits(17, 2) : std::optional<int>(0);
    if (!y || !mo || !d || !h || !mi || !sec)
        return std::nullopt;
    if (*y < 1970 || *mo < 1 || *mo > 12 || *d < 1 || *h > 23 || *mi > 59 || *sec > 59)
        return std::nullopt;
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400: 2000-02-29 passes, 2100-02-29 does not.
    bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
    int maxd = mdays[*mo - 1] + ((*mo == 2 && leap) ? 1 : 0);
    if (*d > maxd)
        return std::nullopt;
    char buf[32];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", *y, *mo, *d, *h, *mi, *sec);
    return std::string(buf);
}

std::optional<int64_t> localEpoch(std::string_view dateTime)
{
    thread_local std::string lastText;
    thread_local std::optional<int64_t> lastEpoch;
    // The key is the text as passed in, not its normalised form. Text that fails normalising
    // returns before the cache is written, so the last entry survives it.
    if (!lastText.empty() && lastText == dateTime)
        return lastEpoch;
    auto norm = normaliseDateTime(dateTime);
    if (!norm)
        return std::nullopt;
    struct tm tmv
    { };
    if (sscanf(norm->c_str(), "%d-%d-%d %d:%d:%d", &tmv.tm_year, &tmv.tm_mon, &tmv.tm_mday, &tmv.tm_hour,
               &tmv.tm_min, &tmv.tm_sec)
        != 6)
        return std::nullopt;
    // struct tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4. The -1 for
    // tm_isdst leaves it to mktime to decide whether summer time applies on that date.
    tmv.tm_year -= 1900;
    tmv.tm_mon -= 1;
    tmv.tm_isdst = -1;
    time_t t = mktime(&tmv);
    lastText = dateTime;
    lastEpoch = t == time_t(-1) ? std::nullopt : std::optional<int64_t>(int64_t(t));
    return lastEpoch;
}

int64_t Clock::epoch() const { return int64_t(time(nullptr)) + m_offset; }

std::string gradeAscii(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        // 0 stands in at the end of the text and lies in none of the ranges below, so a lone lead
        // byte is copied as it is.
        const unsigned char next = i + 1 < text.size() ? text[i + 1] : 0;
        if (c == 0xD9 && next >= 0xA0 && next <= 0xA9) { // U+0660..U+0669
            out += char('0' + (next - 0xA0));
            ++i;
        } else if (c == 0xDB && next >= 0xB0 && next <= 0xB9) { // U+06F0..U+06F9
            out += char('0' + (next - 0xB0));
            ++i;
        } else if (c == 0xD9 && next == 0xAB) { // U+066B, the Arabic decimal separator
            out += '.';
            ++i;
        } else if (c == ',') {
            out += '.';
        } else {
            out += char(c);
        }
    }
    return out;
}

// The plain decimal form the client's number reading accepts: no hex, no
// "inf"/"nan" (those count 0 there anyway), digits on at least one side of
// the point, an exponent with digits.
static bool isPlainDecimal(const std::string &t)
{
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < t.size() && std::isdigit((unsigned char)t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit((unsigned char)t[i]))
            ++i, ++digits;
    }
    // Counts both sides of the point together, so "5." and ".5" pass while "." and "+" do not.
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        size_t exponent = 0;
        while (i < t.size() && std::isdigit((unsigned char)t[i]))
            ++i, ++exponent;
        if (exponent == 0)
            return false;
    }
    return i == t.size();
}

// Length of the blank (as Qt's QChar::isSpace counts them) at the start of s, 0 if none.
static size_t blankAt(std::string_view s)
{
    if (s.empty())
        return 0;
    const unsigned char a = s[0];
    if (a == ' ' || (a >= '\t' && a <= '\r'))
        return 1;
    const auto is = [&](std::string_view seq) { return s.substr(0, seq.size()) == seq; };
    // The first two of these take two bytes (lead C2), the others three (leads E1 to E3), which
    // the lead byte tells apart.
    if (is("\u0085") || is("\u00a0") || is("\u1680") || is("\u2028") || is("\u2029") || is("\u202f")
        || is("\u205f") || is("\u3000"))
        return a >= 0xE0 ? 3 : 2;
    if (s.size() >= 3 && a == 0xE2 && (unsigned char)s[1] == 0x80 && (unsigned char)s[2] >= 0x80
        && (unsigned char)s[2] <= 0x8A) // U+2000..U+200A
        return 3;
    return 0;
}

static size_t blankBefore(std::string_view s)
{
    // A blank has at most three bytes, so it tries the last one, two and three and accepts a blank
    // that fills that tail exactly.
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
        if (blankAt(s.substr(s.size() - n)) == n)
            return n;
    return 0;
}

// Blanks trimmed as the client trims them, Unicode spaces included.
static std::string_view gradeTrim(std::string_view s)
{
    for (size_t n; (n = blankAt(s)) > 0;)
        s.remove_prefix(n);
    for (size_t n; (n = blankBefore(s)) > 0;)
        s.remove_suffix(n);
    return s;
}

float gradeNumber(std::string_view text)
{
    const std::string t = gradeAscii(gradeTrim(text));
    // strtod alone would also take hex, "inf" and a number followed by other text, so the shape is
    // checked first.
    if (!isPlainDecimal(t))
        return 0;
    // Read in double, then narrowed, as the client reads it.
    const float v = float(std::strtod(t.c_str(), nullptr));
    // An exponent such as 1e999 reads as infinity and counts 0, which keeps it out of the sums.
    return std::isfinite(v) ? v : 0;
}

std::string gradeFormat(float v)
{
    char buf[32];
    // %g keeps six significant digits and drops trailing zeros: 12.50 gives "12.5", 7 gives "7".
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

std::vector<std::string> questionGrades(std::string_view grade)
{
    const auto parts = split(grade, "::");
    // "0::3:4.5" gives "3" and "4.5", while "12::" has a total of its own and gives nothing. A
    // first part that cannot be read also counts as 0, so the question grades are then used.
    if (!gradeTrim(grade).empty() && gradeNumber(parts[0]) == 0 && parts.size() > 1)
        return split(parts[1], ":");
    return {};
}

std::string gradeTotal(std::string_view grade)
{
    if (gradeTrim(grade).empty())
        return std::string(); // not graded
    const float given = gradeNumber(split(grade, "::")[0]);
    if (given != 0)
        return gradeFormat(given);
    float total = 0;
    // Reached when the total is 0 or unreadable: "0::3:4.5" sums to "7.5", and a plain "0" has no
    // question grades and stays "0", distinct from the empty result for ungraded.
    for (const std::string &q : questionGrades(grade))
        total += gradeNumber(q);
    return gradeFormat(total);
}

} // namespace vorlesk
