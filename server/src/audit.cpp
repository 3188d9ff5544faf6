#include "audit.h"

#include "text.h"

#include <cstdio>
#include <mutex>

namespace vorlesk {
namespace {

std::mutex g_sinkMutex;
std::function<void(const std::string &)> g_sink;

const size_t kMaxValue = 96; // bytes of one value; a forged field cannot flood the journal

thread_local std::string *t_batch = nullptr; // the outermost AuditBatch's lines

void writeOut(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stderr); }

} // namespace

AuditLine::AuditLine(std::string_view event, std::string_view time, std::string_view source)
{
    m_line = "audit: ";
    m_line += time;
    m_line += ' ';
    m_line += escapeText(event, " =\"");
    add("from", source);
}

AuditLine &AuditLine::add(std::string_view name, std::string_view value)
{
    m_line += ' ';
    m_line += name;
    m_line += '=';
    if (value.empty()) {
        m_line += '-';
        return *this;
    }
    // A blank stays a blank inside quotes; only what could end the quotes,
    // the line or the field is escaped.
    std::string_view cut = value.substr(0, utf8Prefix(value, kMaxValue));
    const bool quoted = cut.find(' ') != std::string_view::npos;
    if (quoted)
        m_line += '"';
    m_line += escapeText(cut, "\"");
    if (cut.size() < value.size())
        m_line += "...";
    if (quoted)
        m_line += '"';
    return *this;
}

AuditLine &AuditLine::add(std::string_view name, int64_t value) { return add(name, std::to_string(value)); }

void AuditLine::write()
{
    if (m_written)
        return;
    m_written = true;
    std::unique_lock<std::mutex> lock(g_sinkMutex);
    if (g_sink) {
        g_sink(m_line);
        return;
    }
    m_line += '\n';
    if (t_batch) {
        lock.unlock();
        try {
            t_batch->append(m_line);
            return;
        } catch (...) {
            lock.lock(); // no memory to keep it: written alone
        }
    }
    writeOut(m_line);
}

AuditBatch::AuditBatch()
    : m_outermost(t_batch == nullptr)
{
    if (m_outermost)
        t_batch = &m_lines;
}

AuditBatch::~AuditBatch()
{
    if (!m_outermost)
        return;
    t_batch = nullptr;
    if (m_lines.empty())
        return;
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    writeOut(m_lines);
}

AuditLine::~AuditLine() { write(); }

void setAuditSink(std::function<void(const std::string &)> sink)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

} // namespace vorlesk
