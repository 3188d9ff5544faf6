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

class AuditLine {
public:
    // "audit: TIME EVENT from=SOURCE", then the fields added.
    AuditLine(std::string_view event, std::string_view time, std::string_view source);
    AuditLine& add(std::string_view name, std::string_view value);
    AuditLine& add(std::string_view name, int64_t value);
    // Writes the line once (also on destruction if not written yet).
    void write();
    ~AuditLine();
    AuditLine(const AuditLine&) = delete;
    AuditLine& operator=(const AuditLine&) = delete;

private:
    std::string m_line;
    bool m_written = false;
};

// Where the lines go (standard error by default); tests and fuzzing replace it.
void setAuditSink(std::function<void(const std::string& line)> sink);

} // namespace vorlesk
