#include "store.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace vorlesk {
namespace {

bool startsWith(const std::string& s, const char* p)
{
    return s.rfind(p, 0) == 0;
}

// The sends of one process and database. Each writer thread keeps its own
// connection and takes whatever queued while its last commit ran, so a
// burst needs few disk syncs and the handler threads never wait for one.
class SendQueue {
public:
    SendQueue(std::string location, unsigned writers) : m_location(std::move(location))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (unsigned i = 0; i < (writers ? writers : 1); ++i)
            m_threads.emplace_back([this] { write(); });
        m_cv.wait(lock, [this] { return m_opened == m_threads.size(); });
    }
    ~SendQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_cv.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    void push(PendingSend* p)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(p);
        }
        m_cv.notify_one();
    }

private:
    // One commit carries at most this much; the rest goes in the next.
    static constexpr size_t kMaxSends = 1000;
    static constexpr size_t kMaxBytes = 32 << 20;

    void write()
    {
        std::unique_ptr<Store> store;
        try {
            store = openStore(m_location);
        } catch (const std::exception& e) {
            // Tried again with the first batch.
            std::fprintf(stderr, "vorlesk-server: storage unavailable: %s\n", e.what());
        }
        std::vector<PendingSend*> batch;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (++m_opened == m_threads.size())
            m_cv.notify_all();
        for (;;) {
            m_cv.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping, and every send written
            size_t bytes = 0;
            batch.clear();
            while (!m_queue.empty() && batch.size() < kMaxSends && (batch.empty() || bytes < kMaxBytes)) {
                bytes += m_queue.front()->answers.size();
                batch.push_back(m_queue.front());
                m_queue.pop_front();
            }
            lock.unlock();
            try {
                if (!store)
                    store = openStore(m_location);
                store->writeSends(batch);
            } catch (...) {
                // The connection could not be opened: these fail, the next
                // batch tries again.
                store.reset();
                for (PendingSend* p : batch)
                    if (!p->error)
                        p->error = std::current_exception();
            }
            for (PendingSend* p : batch) {
                p->done(p->outcome, p->error);
                delete p;
            }
            lock.lock();
        }
    }

    const std::string m_location;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<PendingSend*> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    size_t m_opened = 0; // writers past opening their connection
};

SendQueue& sendQueue(const std::string& location, unsigned writers)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<SendQueue>> queues;
    std::lock_guard<std::mutex> lock(mutex);
    auto& q = queues[location];
    if (!q)
        q = std::make_unique<SendQueue>(location, writers);
    return *q;
}

} // namespace

SendOutcome Store::submit(int64_t examId, int64_t member, const std::string& answers, const std::string& title,
                          const std::string& received, bool edit)
{
    PendingSend p;
    p.examId = examId;
    p.member = member;
    p.answers = answers;
    p.title = title;
    p.received = received;
    p.edit = edit;
    writeSends({&p});
    if (p.error)
        std::rethrow_exception(p.error);
    return p.outcome;
}

void Store::startSendWriters()
{
    if (!m_sendLocation.empty())
        sendQueue(m_sendLocation, m_sendWriters);
}

void Store::submitLater(int64_t examId, int64_t member, std::string answers, std::string title,
                        std::string received, bool edit, SendDone done)
{
    auto* p = new PendingSend;
    p->examId = examId;
    p->member = member;
    p->answers = std::move(answers);
    p->title = std::move(title);
    p->received = std::move(received);
    p->edit = edit;
    p->done = std::move(done);
    if (!m_sendLocation.empty()) {
        sendQueue(m_sendLocation, m_sendWriters).push(p);
        return;
    }
    std::unique_ptr<PendingSend> owned(p);
    try {
        writeSends({p});
    } catch (...) {
        p->error = std::current_exception();
    }
    p->done(p->outcome, p->error);
}

bool isNetworkStore(const std::string& location)
{
    return startsWith(location, "postgresql://") || startsWith(location, "postgres://") || startsWith(location, "pg:");
}

std::unique_ptr<Store> openStore(const std::string& location)
{
    if (startsWith(location, "postgresql://") || startsWith(location, "postgres://"))
        return openPgStore(location);
    if (startsWith(location, "pg:"))
        return openPgStore(location.substr(3));
    if (startsWith(location, "sqlite:"))
        return openSqliteStore(location.substr(7));
    return openSqliteStore(location);
}

#ifndef VORLESK_WITH_PG
std::unique_ptr<Store> openPgStore(const std::string&)
{
    throw StoreError("this build has no PostgreSQL support (libpq was missing)");
}
#endif

} // namespace vorlesk
