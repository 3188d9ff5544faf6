// The exam-day board's rows, gathered as "login4" serves and written in
// batches by a thread of their own: a stampede of identifications waits for
// no write, and a thousand of them in a second cost one commit.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include "store.h"

namespace vorlesk {

class AttendanceRecorder
{
public:
    // store gives the connection of the writing thread (opened there).
    explicit AttendanceRecorder(std::function<Store &()> store,
                                std::chrono::milliseconds every = std::chrono::milliseconds(1000));
    // Writes what is left.
    ~AttendanceRecorder();
    AttendanceRecorder(const AttendanceRecorder &) = delete;
    AttendanceRecorder &operator=(const AttendanceRecorder &) = delete;

    void note(int64_t examId, int64_t member, const char *kind, const std::string &at);
    // Writes what has gathered now, on the calling thread's store.
    void flush(Store &store);

    // Rows waiting at most: beyond it new ones are dropped (the board then
    // misses them, the students lose nothing).
    static constexpr size_t maxWaiting = 200000; // some 30 MB

private:
    using Key = std::tuple<int64_t, int64_t, std::string>;
    void work();
    void write(Store &store, std::map<Key, AttendanceRow> rows);

    std::function<Store &()> m_store;
    std::chrono::milliseconds m_every;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<Key, AttendanceRow> m_waiting;
    bool m_stopping = false;
    bool m_dropped = false;
    std::thread m_thread;
};

// The recorder "login4" tells; none (the default): nothing is recorded.
void setAttendanceRecorder(AttendanceRecorder *recorder);
void noteAttendance(int64_t examId, int64_t member, const char *kind, const std::string &at);

} // namespace vorlesk
