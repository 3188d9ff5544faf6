/*
 * Attendance notes are collected in memory, one row per exam, member and kind, and written to the
 * store in batches. noteAttendance passes each call to the registered recorder, whose note()
 * merges it into m_waiting. The recorder's thread swaps that map out every m_every and writes it
 * with the lock released; flush() does the same on the caller's thread. m_mutex guards the map and
 * both flags.
 */
#include "attendance.h"

#include <atomic>
#include <cstdio>
#include <vector>

namespace vorlesk {

namespace {
std::atomic<AttendanceRecorder *> g_recorder {nullptr};

// More of one row: the earliest first and latest last kept, counts added.
void merge(AttendanceRow &into, const std::string &first, const std::string &last, int64_t count)
{
    // Compared as text, so the strings must sort in time order: 09:00 to 09:05 with count 2,
    // merged with a single 08:58, gives 08:58 to 09:05 with count 3.
    if (first < into.first)
        into.first = first;
    if (last > into.last)
        into.last = last;
    into.count += count;
}
} // namespace

// The pointer is not owned: set another or null before the recorder is destroyed.
void setAttendanceRecorder(AttendanceRecorder *recorder) { g_recorder = recorder; }

void noteAttendance(int64_t examId, int64_t member, const char *kind, const std::string &at)
{
    if (AttendanceRecorder *r = g_recorder.load())
        r->note(examId, member, kind, at);
}

// m_thread is declared last in the class, so work() starts only once the mutex, map and flags
// exist.
AttendanceRecorder::AttendanceRecorder(std::function<Store &()> store, std::chrono::milliseconds every)
    : m_store(std::move(store))
    , m_every(every)
    , m_thread([this] { work(); })
{ }

AttendanceRecorder::~AttendanceRecorder()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

void AttendanceRecorder::note(int64_t examId, int64_t member, const char *kind, const std::string &at)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_waiting.find(Key(examId, member, kind));
    if (it != m_waiting.end()) {
        merge(it->second, at, at, 1);
        return;
    }
    // Only a new key meets the limit; known keys still merge above. The message comes once, until
    // a round succeeds and clears m_dropped.
    if (m_waiting.size() >= maxWaiting) {
        if (!m_dropped)
            std::fputs("vorlesk-server: the exam-day board's rows cannot be written; dropping new ones\n",
                       stderr);
        m_dropped = true;
        return;
    }
    m_waiting.emplace(Key(examId, member, kind), AttendanceRow {examId, member, kind, at, at, 1});
}

void AttendanceRecorder::write(Store &store, std::map<Key, AttendanceRow> rows)
{
    if (rows.empty())
        return;
    std::vector<AttendanceRow> out;
    out.reserve(rows.size());
    for (auto &r : rows)
        out.push_back(std::move(r.second));
    store.writeAttendance(out);
}

void AttendanceRecorder::flush(Store &store)
{
    std::map<Key, AttendanceRow> rows;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        rows.swap(m_waiting);
    }
    write(store, std::move(rows));
}

void AttendanceRecorder::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait_for(lock, m_every, [this] { return m_stopping; });
        std::map<Key, AttendanceRow> rows;
        rows.swap(m_waiting);
        // Read under the same lock as the swap, so the last round takes all that was noted before
        // the stop.
        const bool last = m_stopping;
        lock.unlock();
        bool written = false;
        try {
            // Passes a copy, since write() moves the rows out and the catch block still needs
            // them.
            write(m_store(), rows);
            written = true;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "vorlesk-server: exam-day board rows not written: %s\n", e.what());
            // Kept for the next round, merged with what came meanwhile.
            std::lock_guard<std::mutex> again(m_mutex);
            for (auto &r : rows) {
                auto it = m_waiting.find(r.first);
                if (it == m_waiting.end()) {
                    if (m_waiting.size() < maxWaiting)
                        m_waiting.emplace(r.first, std::move(r.second));
                    continue;
                }
                merge(it->second, r.second.first, r.second.last, r.second.count);
            }
        }
        lock.lock();
        if (written)
            m_dropped = false;
        if (last)
            return;
    }
}

} // namespace vorlesk
