#include "store.h"

#include <algorithm>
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

bool startsWith(const std::string &s, const char *p) { return s.rfind(p, 0) == 0; }

std::mutex g_scopeMutex;
std::function<void(const std::function<void()> &)> g_answersScope;

std::function<void(const std::function<void()> &)> answersScope()
{
    std::lock_guard<std::mutex> lock(g_scopeMutex);
    return g_answersScope;
}

// The sends of one process and database. Each writer thread keeps its own
// connection and takes whatever queued while its last commit ran, so a
// burst needs few disk syncs and the handler threads never wait for one.
class SendQueue
{
public:
    SendQueue(std::string location, unsigned writers)
        : m_location(std::move(location))
        , m_maxSends(std::max<size_t>(kMinShare, kMaxSends / (writers ? writers : 1)))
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
        for (std::thread &t : m_threads)
            t.join();
    }
    void push(std::unique_ptr<PendingSend> p)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(p));
        }
        m_cv.notify_one();
    }

private:
    // The sends of one commit, at most, shared among the writers: a writer
    // that took a thousand while the others were busy made them wait for
    // its commit, and the burst's replies came in gaps of 60 ms.
    static constexpr size_t kMaxSends = 1000;
    static constexpr size_t kMinShare = 64;
    static constexpr size_t kMaxBytes = 32 << 20;

    void write()
    {
        std::unique_ptr<Store> store;
        try {
            store = openStore(m_location);
        } catch (const std::exception &e) {
            // Tried again with the first batch.
            std::fprintf(stderr, "vorlesk-server: storage unavailable: %s\n", e.what());
        }
        // Owned here from the queue to the reply, whatever throws: a send
        // neither answered nor freed would hold its connection for good.
        std::vector<std::unique_ptr<PendingSend>> batch;
        std::vector<PendingSend *> sends;
        batch.reserve(kMaxSends);
        sends.reserve(kMaxSends);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (++m_opened == m_threads.size())
            m_cv.notify_all();
        for (;;) {
            ++m_idle;
            m_cv.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            --m_idle;
            if (m_queue.empty())
                return; // stopping, and every send written
            // Writers with nothing to do share what is there: a burst of a
            // thousand is written by all of them at once, not by one.
            size_t most = m_maxSends;
            if (m_idle > 0) {
                most = std::min(most, (m_queue.size() + m_idle) / (m_idle + 1));
                m_cv.notify_one();
            }
            size_t bytes = 0;
            batch.clear();
            sends.clear();
            while (!m_queue.empty() && batch.size() < most && (batch.empty() || bytes < kMaxBytes)) {
                bytes += m_queue.front()->send.answers.size();
                sends.push_back(m_queue.front().get());
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
            lock.unlock();
            try {
                if (!store)
                    store = openStore(m_location);
                store->writeSends(sends);
            } catch (...) {
                // The connection could not be opened: these fail, the next
                // batch tries again.
                store.reset();
                for (PendingSend *p : sends)
                    if (!p->error)
                        p->error = std::current_exception();
            }
            size_t answered = 0;
            auto answerRest = [&] {
                while (answered < sends.size()) {
                    PendingSend *p = sends[answered++];
                    try {
                        p->done(p->outcome, p->error);
                    } catch (...) {
                        // Its reply is its own affair: the others still get theirs.
                    }
                }
            };
            try {
                const auto scope = answersScope();
                if (scope)
                    scope(answerRest);
            } catch (...) {
                // The scope failed (its audit lines): the replies still go.
            }
            answerRest();
            batch.clear();
            lock.lock();
        }
    }

    const std::string m_location;
    const size_t m_maxSends;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::unique_ptr<PendingSend>> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    size_t m_opened = 0; // writers past opening their connection
    size_t m_idle = 0; // writers waiting for sends
};

thread_local bool t_copiesOnly = false;

// Before a read of the database: not on a thread that may not wait for one.
void mayAskDatabase()
{
    if (t_copiesOnly)
        throw Store::CopiesOnly::Missing();
}

// Copies of the reads, at most g_fresh old. The generation tells a read
// that began before a change not to keep what it found.
std::atomic<int64_t> g_freshMs {1000};
Steady::duration fresh() { return std::chrono::milliseconds(g_freshMs.load(std::memory_order_relaxed)); }

struct ExamCopies
{
    std::mutex mutex;
    uint64_t generation = 0;
    template<class Value>
    struct Copy
    {
        Value value;
        Steady::time_point at;
    };
    std::map<int64_t, Copy<std::shared_ptr<const Exam>>> byId;
    std::map<std::tuple<std::string, int64_t, int64_t>, Copy<std::vector<std::shared_ptr<const Exam>>>> ofDay;
    std::map<int, Copy<std::map<std::string, int64_t>>> flags; // one entry
    std::map<int, Copy<InstituteSettings>> settings; // one entry, read from flags
    using ExtraTimes = std::map<std::pair<int64_t, int64_t>, int64_t>;
    std::map<int, Copy<std::shared_ptr<const ExtraTimes>>> extra; // one entry

    template<class Map, class Key, class Load>
    auto get(Map &map, const Key &key, Load load) -> decltype(load())
    {
        uint64_t before;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = map.find(key);
            if (it != map.end() && Steady::now() - it->second.at < fresh())
                return it->second.value;
            before = generation;
        }
        mayAskDatabase();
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

ExamCopies &examCopies()
{
    static ExamCopies copies;
    return copies;
}

// A process-wide copy of a whole table that changes rarely (members,
// computer keys), so that a stampede asks the database nothing: loaded at
// the start, checked against the database's count of changes to the table
// at most once per copy lifetime (and, for a key the whole copy lacks, at
// most every kMissRecheck), and loaded again whole when that count moved.
// Meanwhile (and after a change of this process) a row missing from
// it is read from the database; once it is whole, a key it lacks has no row.
template<class Key, class Value>
class TableCopy
{
public:
    // version(): the count of changes; row(key): one row; all(): every row;
    // lookUpMiss(): whether a row the whole copy lacks, between two checks
    // of the count, is asked for alone (else it counts as missing).
    template<class Version, class Row, class All, class Miss>
    std::optional<Value> get(const Key &key, Version version, Row row, All all, Miss lookUpMiss)
    {
        uint64_t before;
        bool check = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const Steady::time_point now = Steady::now();
            const bool stale = now - m_checked >= fresh();
            std::optional<std::optional<Value>> found;
            if (!stale)
                found = lookup(key);
            if (found && *found)
                return *found;
            // A row the whole copy lacks may have been added by another
            // process (the administrator's tool) since the last check: ask
            // the count again, but not more often than kMissRecheck, so that
            // unknown keys stay cheap; in between (and while another thread
            // asks it) the row itself, when lookUpMiss allows.
            if (found && now - m_checked < kMissRecheck) {
                if (!lookUpMiss())
                    return *found;
                before = m_generation;
                mayAskDatabase();
            } else if (stale || found) {
                mayAskDatabase(); // before the others are told it is done
                m_checked = now; // one thread asks; the others go on with the copy
                check = true;
                before = m_generation;
            } else {
                before = m_generation;
            }
        }
        if (check) {
            const int64_t counted = version();
            bool moved;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                moved = counted != m_version;
                if (!moved) {
                    if (auto found = lookup(key))
                        return *found;
                } else {
                    // Stale: rows come from the database until it is whole again.
                    m_rows.clear();
                    m_complete = false;
                    ++m_generation;
                }
                before = m_generation;
            }
            if (moved && load(counted, all(), before)) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (auto found = lookup(key))
                    return *found;
            }
        }
        mayAskDatabase();
        std::optional<Value> v = row(key);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (v && m_generation == before && m_rows.size() < kMaxRows)
            m_rows.emplace(key, *v);
        return v;
    }
    // The whole table as read after its count of changes was counted; false
    // when a change of this process came in between.
    bool load(int64_t counted, std::vector<std::pair<Key, Value>> rows, uint64_t before)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_generation != before || rows.size() > kMaxRows)
            return false;
        m_rows.clear();
        for (auto &r : rows)
            m_rows.emplace(std::move(r.first), std::move(r.second));
        m_complete = true;
        m_version = counted;
        m_checked = Steady::now();
        return true;
    }
    uint64_t generation()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_generation;
    }
    // After a change of this process: asked again with the next lookup.
    void drop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_generation;
        m_rows.clear();
        m_complete = false;
        m_version = -1;
        m_checked = Steady::time_point();
    }

private:
    static constexpr size_t kMaxRows = 1000000;
    static constexpr std::chrono::milliseconds kMissRecheck {50};
    // Under m_mutex: the row, nothing when the whole table lacks it, or no
    // answer when the database must be asked.
    std::optional<std::optional<Value>> lookup(const Key &key) const
    {
        auto it = m_rows.find(key);
        if (it != m_rows.end())
            return std::optional<Value>(it->second);
        if (m_complete)
            return std::optional<Value>();
        return std::nullopt;
    }

    std::mutex m_mutex;
    uint64_t m_generation = 0;
    int64_t m_version = -1; // the count of changes the whole table was read at
    bool m_complete = false;
    Steady::time_point m_checked;
    std::unordered_map<Key, Value> m_rows;
};

TableCopy<int64_t, Member> &memberCopy()
{
    static TableCopy<int64_t, Member> copy;
    return copy;
}

TableCopy<std::string, ComputerKey> &keyCopy()
{
    static TableCopy<std::string, ComputerKey> copy;
    return copy;
}

// Look-ups of keys the copy lacks: a share per source address (a computer
// retrying its new key a few times a second) and one for all, so that a
// flood of made-up keys costs at most that many indexed reads.
class LookUpBudget
{
public:
    // keep false: only whether one is left (the network thread's check of
    // a key's path, which leaves the look-up to a handler thread).
    bool take(const std::string &source, bool keep = true)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Steady::time_point now = Steady::now();
        if (m_buckets.size() > kMaxSources) {
            for (auto it = m_buckets.begin(); it != m_buckets.end();)
                it = refill(it->second, now, kPerSecond, kBurst) >= kBurst ? m_buckets.erase(it)
                                                                           : std::next(it);
            if (m_buckets.size() > kMaxSources)
                m_buckets.clear();
        }
        // No address (a caller that does not know it): the share of all only.
        Bucket *mine =
            source.empty() ? nullptr : &m_buckets.try_emplace(source, Bucket {kBurst, now}).first->second;
        if (refill(m_all, now, kAllPerSecond, kAllBurst) < 1
            || (mine && refill(*mine, now, kPerSecond, kBurst) < 1))
            return false;
        if (!keep)
            return true;
        m_all.tokens -= 1;
        if (mine)
            mine->tokens -= 1;
        return true;
    }

private:
    struct Bucket
    {
        double tokens;
        Steady::time_point at;
    };
    static double refill(Bucket &b, Steady::time_point now, double perSecond, double most)
    {
        b.tokens = std::min(most, b.tokens + perSecond * std::chrono::duration<double>(now - b.at).count());
        b.at = now;
        return b.tokens;
    }
    static constexpr double kPerSecond = 10, kBurst = 20;
    static constexpr double kAllPerSecond = 2000, kAllBurst = 2000;
    static constexpr size_t kMaxSources = 20000;
    std::mutex m_mutex;
    Bucket m_all {kAllBurst, Steady::now()};
    std::unordered_map<std::string, Bucket> m_buckets;
};

LookUpBudget &keyLookUps()
{
    static LookUpBudget budget;
    return budget;
}

SendQueue &sendQueue(const std::string &location, unsigned writers)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<SendQueue>> queues;
    std::lock_guard<std::mutex> lock(mutex);
    auto &q = queues[location];
    if (!q)
        q = std::make_unique<SendQueue>(location, writers);
    return *q;
}

} // namespace

SendDecision decideSend(bool edit, const SendFound &found)
{
    if (!found.submitted)
        return {SendOutcome::Stored, true, true}; // an edit where nothing was sent counts as the first send
    // A version with the same answers is not kept twice; the others of the
    // kind count against the bound.
    if (!found.sameKept && found.atBound)
        return {SendOutcome::Bounded, false, false};
    const bool keep = !found.sameKept;
    if (!edit)
        return {SendOutcome::AlreadySent, keep, false};
    // A graded submission keeps the answers its grading was given for.
    if (found.graded)
        return {SendOutcome::EditRefused, keep, false};
    return {SendOutcome::Updated, keep, true};
}

std::vector<std::pair<int64_t, Member>> Store::allMembers()
{
    std::vector<std::pair<int64_t, Member>> out;
    for (Member &m : members())
        out.emplace_back(m.number, std::move(m));
    return out;
}

std::optional<Member> Store::member(int64_t number)
{
    return memberCopy().get(
        number, [&] { return fetchChangeCount("members"); }, [&](int64_t n) { return fetchMember(n); },
        [&] { return allMembers(); }, [] { return false; });
}

std::optional<ComputerKey> Store::keyByHash(const std::string &hash, const std::string &source)
{
    return keyCopy().get(
        hash, [&] { return fetchChangeCount("computer_keys"); },
        [&](const std::string &h) { return fetchKeyByHash(h); }, [&] { return fetchAllKeys(); },
        [&] { return keyLookUps().take(source, !t_copiesOnly); });
}

int64_t Store::supervisorLoginAt(int64_t keyId)
{
    mayAskDatabase();
    return fetchSupervisorLoginAt(keyId);
}

void Store::loadCopies()
{
    // The count first: a change after it shows with the next check.
    const uint64_t members = memberCopy().generation();
    const int64_t membersCounted = fetchChangeCount("members");
    memberCopy().load(membersCounted, allMembers(), members);
    const uint64_t keys = keyCopy().generation();
    const int64_t keysCounted = fetchChangeCount("computer_keys");
    keyCopy().load(keysCounted, fetchAllKeys(), keys);
}

std::shared_ptr<const Exam> Store::exam(int64_t id)
{
    return examCopies().get(examCopies().byId, id, [&]() -> std::shared_ptr<const Exam> {
        auto e = fetchExam(id);
        return e ? std::make_shared<const Exam>(std::move(*e)) : nullptr;
    });
}

std::vector<ExamOfDay> Store::examsOfDay(const std::string &day, int64_t cohort, int64_t klass,
                                         int64_t member)
{
    const auto exams = examCopies().get(examCopies().ofDay, std::make_tuple(day, cohort, klass), [&] {
        std::vector<std::shared_ptr<const Exam>> out;
        for (Exam &e : fetchExamsOfDay(day, cohort, klass))
            out.push_back(std::make_shared<const Exam>(std::move(e)));
        return out;
    });
    std::vector<ExamOfDay> out;
    if (exams.empty())
        return out;
    mayAskDatabase();
    const std::vector<int64_t> handed = fetchHandedIn(member, day);
    for (const auto &e : exams)
        out.push_back({e, std::find(handed.begin(), handed.end(), e->id) != handed.end()});
    return out;
}

std::map<std::string, int64_t> Store::flags()
{
    return examCopies().get(examCopies().flags, 0, [&] { return fetchFlags(); });
}

Store::CopiesOnly::CopiesOnly()
    : m_was(t_copiesOnly)
{
    t_copiesOnly = true;
}

Store::CopiesOnly::~CopiesOnly() { t_copiesOnly = m_was; }

void setSendAnswersScope(std::function<void(const std::function<void()> &answer)> scope)
{
    std::lock_guard<std::mutex> lock(g_scopeMutex);
    g_answersScope = std::move(scope);
}

void setCopyLifetime(int64_t milliseconds) { g_freshMs = milliseconds; }

Store::CopiesChange::~CopiesChange()
{
    {
        ExamCopies &c = examCopies();
        std::lock_guard<std::mutex> lock(c.mutex);
        ++c.generation;
        c.byId.clear();
        c.ofDay.clear();
        c.flags.clear();
        c.settings.clear();
        c.extra.clear();
    }
    memberCopy().drop();
    keyCopy().drop();
}

SendOutcome Store::submit(const SendRecord &send)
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
    auto p = std::make_unique<PendingSend>();
    p->send = std::move(send);
    p->done = std::move(done);
    if (!m_sendLocation.empty()) {
        sendQueue(m_sendLocation, m_sendWriters).push(std::move(p));
        return;
    }
    try {
        writeSends({p.get()});
    } catch (...) {
        p->error = std::current_exception();
    }
    p->done(p->outcome, p->error);
}

bool isNetworkStore(const std::string &location)
{
    return startsWith(location, "postgresql://") || startsWith(location, "postgres://")
        || startsWith(location, "pg:");
}

int64_t Store::extraMinutes(int64_t examId, int64_t member)
{
    auto all = examCopies().get(examCopies().extra, 0, [&] {
        auto rows = fetchExtraTimes();
        return std::make_shared<const ExamCopies::ExtraTimes>(rows.begin(), rows.end());
    });
    auto it = all->find({examId, member});
    return it == all->end() ? 0 : it->second;
}

InstituteSettings Store::settings()
{
    return examCopies().get(examCopies().settings, 0, [&] { return settingsOf(fetchFlags()); });
}

InstituteSettings Store::settingsOf(const std::map<std::string, int64_t> &f)
{
    InstituteSettings s;
    auto value = [&](const char *name, int64_t fallback) {
        auto it = f.find(name);
        return it == f.end() ? fallback : it->second;
    };
    s.keysRequired = value("keys_required", 1) != 0;
    s.listWindowMinutes = value("list_window_minutes", -1);
    s.lateGraceSeconds = value("late_grace_seconds", s.lateGraceSeconds);
    s.examsWithheld = value("exams_withheld", 0) != 0;
    return s;
}

std::unique_ptr<Store> openStore(const std::string &location, bool create)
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
std::unique_ptr<Store> openPgStore(const std::string &)
{
    throw StoreError("this build has no PostgreSQL support (libpq was missing)");
}
#endif

} // namespace vorlesk
