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
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replaceAll(std::string s, std::string_view from, std::string_view to);
// Removes every "|", "<" and ">": these separate the fields of the replies.
std::string stripReserved(std::string_view s);
bool hasReserved(std::string_view s);

// Date-times travel as "yyyy-MM-dd hh:mm:ss", local time.
std::string formatLocal(int64_t epochSeconds);
// Accepts "yyyy-MM-dd hh:mm" or "yyyy-MM-dd hh:mm:ss" (also with a "T");
// returns the normalised "yyyy-MM-dd hh:mm:ss" or nothing when invalid.
std::optional<std::string> normaliseDateTime(std::string_view s);

// The server clock: system time plus a fixed offset (tests move it).
class Clock {
public:
    explicit Clock(int64_t offsetSeconds = 0) : m_offset(offsetSeconds) {}
    int64_t epoch() const;
    std::string nowText() const { return formatLocal(epoch()); }
    std::string todayText() const { return nowText().substr(0, 10); }
private:
    int64_t m_offset;
};

} // namespace vorlesk
