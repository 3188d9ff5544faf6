// Lines of one kind beyond the first of a minute are only counted; when the
// minute is over one line tells how many there were. A flood of refusals or
// cut connections then costs the log a line or two per kind and minute.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vorlesk {

class LogLimit
{
public:
    // write: where the summaries go.
    explicit LogLimit(std::function<void(const std::string &line)> write);
    // True when a line of this kind may be written at nowMs (steady clock).
    bool allow(std::string_view kind, int64_t nowMs);
    // Writes the summaries of the minutes that are over by nowMs.
    void flush(int64_t nowMs);

private:
    struct Minute
    {
        int64_t start = 0;
        uint64_t held = 0; // lines counted, not written
    };
    void summarise(const std::string &kind, Minute &m);

    std::function<void(const std::string &)> m_write;
    std::mutex m_mutex;
    std::map<std::string, Minute, std::less<>> m_kinds;
};

// The server's own: summaries to standard error.
LogLimit &serverLog();
int64_t logClockMs();
// Writes text (a whole line) to standard error unless its kind had its line
// this minute.
void logLimited(std::string_view kind, const std::string &text);

} // namespace vorlesk
