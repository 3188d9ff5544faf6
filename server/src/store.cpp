#include "store.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace vorlesk {
namespace {

using Steady = std::chrono::steady_clock;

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
                bytes += m_queue.front()->send.answers.size();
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

// Copies of the reads, at most g_fresh old. The generation tells a read
// that began before a change not to keep what it found.
std::atomic<int64_t> g_freshMs{1000};
Steady::duration fresh()
{
    return std::chrono::milliseconds(g_freshMs.load(std::memory_order_relaxed));
}

struct ExamCopies {
    std::mutex mutex;
    uint64_t generation = 0;
    template <class Value>
    struct Copy {
        Value value;
        Steady::time_point at;
    };
    std::map<int64_t, Copy<std::optional<Exam>>> byId;
    std::map<std::tuple<std::string, int64_t, int64_t>, Copy<std::vector<Exam>>> ofDay;
    std::map<std::string, Copy<std::optional<ComputerKey>>> keys;
    std::map<int, Copy<std::map<std::string, int64_t>>> flags; // one entry

    template <class Map, class Key, class Load>
    auto get(Map& map, const Key& key, Load load) -> decltype(load())
    {
        uint64_t before;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = map.find(key);
            if (it != map.end() && Steady::now() - it->second.at < fresh())
                return it->second.value;
            before = generation;
        }
        auto value = load();
        std::lock_guard<std::mutex> lock(mutex);
        if (generation == before) {
            if (map.size() > 10000)
                map.clear();
            map[key] = {value, Steady::now()};
        }
        return value;
    }
};

ExamCopies& examCopies()
{
    static ExamCopies copies;
    return copies;
}

// Members change rarely and one at a time; the copy lives until the
// database's count of member changes moves (asked at most once a second).
struct MemberCopies {
    std::mutex mutex;
    uint64_t generation = 0;
    int64_t version = -1;
    Steady::time_point checked;
    std::unordered_map<int64_t, Member> byNumber;
};

MemberCopies& memberCopies()
{
    static MemberCopies copies;
    return copies;
}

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

std::optional<Member> Store::member(int64_t number)
{
    MemberCopies& c = memberCopies();
    uint64_t before;
    bool check = false;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        const Steady::time_point now = Steady::now();
        if (c.version < 0 || now - c.checked >= fresh()) {
            c.checked = now; // one thread asks; the others go on with the copy
            check = true;
        } else if (auto it = c.byNumber.find(number); it != c.byNumber.end()) {
            return it->second;
        }
        before = c.generation;
    }
    if (check) {
        const int64_t version = fetchMembersVersion();
        std::lock_guard<std::mutex> lock(c.mutex);
        if (version != c.version) {
            c.byNumber.clear();
            c.version = version;
            before = ++c.generation;
        } else if (auto it = c.byNumber.find(number); it != c.byNumber.end()) {
            return it->second;
        }
    }
    std::optional<Member> m = fetchMember(number);
    std::lock_guard<std::mutex> lock(c.mutex);
    if (m && c.generation == before && c.byNumber.size() < 1000000)
        c.byNumber.emplace(number, *m);
    return m;
}

void Store::loadMembers()
{
    MemberCopies& c = memberCopies();
    uint64_t before;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        before = c.generation;
    }
    // The count first: a change after it shows with the next check.
    const int64_t version = fetchMembersVersion();
    std::vector<Member> all = members();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.generation != before || all.size() > 1000000)
        return;
    c.byNumber.clear();
    for (Member& m : all)
        c.byNumber.emplace(m.number, std::move(m));
    c.version = version;
    c.checked = Steady::now();
}

std::optional<Exam> Store::exam(int64_t id)
{
    return examCopies().get(examCopies().byId, id, [&] { return fetchExam(id); });
}

std::vector<Exam> Store::examsOfDay(const std::string& day, int64_t cohort, int64_t klass, int64_t member)
{
    std::vector<Exam> exams = examCopies().get(examCopies().ofDay, std::make_tuple(day, cohort, klass),
                                               [&] { return fetchExamsOfDay(day, cohort, klass); });
    if (exams.empty())
        return exams;
    for (int64_t id : fetchHandedIn(member, day))
        for (Exam& e : exams)
            if (e.id == id)
                e.handedIn = true;
    return exams;
}

std::optional<ComputerKey> Store::keyByHash(const std::string& hash)
{
    return examCopies().get(examCopies().keys, hash, [&] { return fetchKeyByHash(hash); });
}

std::map<std::string, int64_t> Store::flags()
{
    return examCopies().get(examCopies().flags, 0, [&] { return fetchFlags(); });
}

void setCopyLifetime(int64_t milliseconds)
{
    g_freshMs = milliseconds;
}

Store::CopiesChange::~CopiesChange()
{
    {
        ExamCopies& c = examCopies();
        std::lock_guard<std::mutex> lock(c.mutex);
        ++c.generation;
        c.byId.clear();
        c.ofDay.clear();
        c.keys.clear();
        c.flags.clear();
    }
    MemberCopies& m = memberCopies();
    std::lock_guard<std::mutex> lock(m.mutex);
    ++m.generation;
    m.byNumber.clear();
    m.version = -1; // asked again with the next lookup
}

SendOutcome Store::submit(const SendRecord& send)
{
    PendingSend p;
    p.send = send;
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

void Store::submitLater(SendRecord send, SendDone done)
{
    auto* p = new PendingSend;
    p->send = std::move(send);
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

InstituteSettings Store::settings()
{
    InstituteSettings s;
    const auto f = flags();
    auto value = [&](const char* name, int64_t fallback) {
        auto it = f.find(name);
        return it == f.end() ? fallback : it->second;
    };
    s.keysRequired = value("keys_required", 1) != 0;
    s.listWindowMinutes = value("list_window_minutes", -1);
    s.lateGraceSeconds = value("late_grace_seconds", s.lateGraceSeconds);
    s.examsWithheld = value("exams_withheld", 0) != 0;
    return s;
}

std::unique_ptr<Store> openStore(const std::string& location, bool create)
{
    if (startsWith(location, "postgresql://") || startsWith(location, "postgres://"))
        return openPgStore(location);
    if (startsWith(location, "pg:"))
        return openPgStore(location.substr(3));
    if (startsWith(location, "sqlite:"))
        return openSqliteStore(location.substr(7), create);
    return openSqliteStore(location, create);
}

#ifndef VORLESK_WITH_PG
std::unique_ptr<Store> openPgStore(const std::string&)
{
    throw StoreError("this build has no PostgreSQL support (libpq was missing)");
}
#endif

} // namespace vorlesk
