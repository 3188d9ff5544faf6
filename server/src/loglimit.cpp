/*
 * Thins out log lines by kind, using a table of one-minute windows. logLimited writes the text
 * itself when allow agrees; allow otherwise just counts. The count comes out through summarise, at
 * the kind's next line after the minute or at flush, so a kind that falls silent depends on flush.
 */
#include "loglimit.h"

#include <chrono>
#include <cstdio>

namespace vorlesk {

namespace {
const int64_t kMinuteMs = 60000;
const size_t kMaxKinds = 1000; // kinds are a fixed set; a bound all the same
} // namespace

LogLimit::LogLimit(std::function<void(const std::string &line)> write)
    : m_write(std::move(write))
{ }

bool LogLimit::allow(std::string_view kind, int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_kinds.find(kind);
    if (it == m_kinds.end()) {
        // A new kind beyond the bound is refused without being counted, until flush has removed
        // old ones.
        if (m_kinds.size() >= kMaxKinds)
            return false;
        m_kinds.emplace(std::string(kind), Minute {nowMs, 0});
        return true;
    }
    Minute &m = it->second;
    // The minute starts with a line that was let through: after one at 0 s, those at 10 s and 59 s
    // are held, and one at 60 s first brings out "2 more".
    if (nowMs - m.start >= kMinuteMs) {
        summarise(it->first, m);
        m.start = nowMs;
        return true;
    }
    ++m.held;
    return false;
}

void LogLimit::flush(int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_kinds.begin(); it != m_kinds.end();) {
        if (nowMs - it->second.start < kMinuteMs) {
            ++it;
            continue;
        }
        summarise(it->first, it->second);
        it = m_kinds.erase(it); // the next line of the kind is written again
    }
}

// Runs with m_mutex held, so m_write must not call back into the same LogLimit.
void LogLimit::summarise(const std::string &kind, Minute &m)
{
    if (m.held)
        m_write("vorlesk-server: " + std::to_string(m.held) + " more of \"" + kind + "\" in the minute\n");
    m.held = 0;
}

LogLimit &serverLog()
{
    static LogLimit log([](const std::string &line) { std::fwrite(line.data(), 1, line.size(), stderr); });
    return log;
}

int64_t logClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void logLimited(std::string_view kind, const std::string &text)
{
    if (serverLog().allow(kind, logClockMs()))
        std::fwrite(text.data(), 1, text.size(), stderr);
}

} // namespace vorlesk
