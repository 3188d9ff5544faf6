#include "audit.h"

#include "text.h"

#include <cstdio>
#include <mutex>

namespace vorlesk {
namespace {

std::mutex g_sinkMutex;
std::function<void(const std::string&)> g_sink;

const size_t kMaxValue = 96; // bytes of one value; a forged field cannot flood the journal

} // namespace

AuditLine::AuditLine(std::string_view event, std::string_view time, std::string_view source)
{
    m_line = "audit: ";
    m_line += time;
    m_line += ' ';
    m_line += escapeText(event, " =\"");
    add("from", source);
}

AuditLine& AuditLine::add(std::string_view name, std::string_view value)
{
    m_line += ' ';
    m_line += name;
    m_line += '=';
    if (value.empty()) {
        m_line += '-';
        return *this;
    }
    std::string_view cut = value.substr(0, utf8Prefix(value, kMaxValue));
    m_line += escapeText(cut, " =\"");
    if (cut.size() < value.size())
        m_line += "...";
    return *this;
}

AuditLine& AuditLine::add(std::string_view name, int64_t value)
{
    return add(name, std::to_string(value));
}

void AuditLine::write()
{
    if (m_written)
        return;
    m_written = true;
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    if (g_sink) {
        g_sink(m_line);
        return;
    }
    std::string line = m_line + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

AuditLine::~AuditLine()
{
    write();
}

void setAuditSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

} // namespace vorlesk
