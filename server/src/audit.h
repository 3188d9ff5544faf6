// The audit log: one line per event on standard error (the journal under
// systemd), with the server time, the event, the source address, who acted
// and on what. Values are escaped so that nothing a request carries can
// start a line or a field of its own.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vorlesk {

class AuditLine
{
public:
    // "audit: TIME EVENT from=SOURCE", then the fields added.
    AuditLine(std::string_view event, std::string_view time, std::string_view source);
    AuditLine &add(std::string_view name, std::string_view value);
    AuditLine &add(std::string_view name, int64_t value);
    // Writes the line once (also on destruction if not written yet).
    void write();
    ~AuditLine();
    AuditLine(const AuditLine &) = delete;
    AuditLine &operator=(const AuditLine &) = delete;

private:
    std::string m_line;
    bool m_written = false;
};

// Where the lines go (standard error by default); tests and fuzzing replace it.
void setAuditSink(std::function<void(const std::string &line)> sink);

// While one lives on a thread, the lines written on it to standard error
// are kept and go out in one write when the outermost one ends (a batch of
// sends: one system call and one lock instead of one per line). The lines
// are written by then; the replies they tell of must wait for it.
class AuditBatch
{
public:
    AuditBatch();
    ~AuditBatch();
    AuditBatch(const AuditBatch &) = delete;
    AuditBatch &operator=(const AuditBatch &) = delete;

private:
    std::string m_lines;
    bool m_outermost;
};

} // namespace vorlesk
