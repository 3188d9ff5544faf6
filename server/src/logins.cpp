/*
 * Runs password checks on a small pool, with bounded waiting, delays that grow with failures, and
 * a cache of successes. schedule files a job under its due time and counts it against its address
 * and key; work picks a due job and runs it with the mutex released, so the job may call check.
 * check then records a failure, which delays later jobs through dueTime, or a success, which
 * remembered and dueTime consult. The mutex is not recursive: note, keep, knownAt, allowedAfter
 * and dueTime expect it held, while check, remembered, failed, delay and schedule take it
 * themselves.
 */
#include "logins.h"

#include "password.h"
#include "sodiumstart.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <sodium.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vorlesk {

namespace {

// The checks give way to the sends when both want the processor.
void lowerPriority()
{
    // Linux keeps the nice value per thread, so the thread's id lowers this worker alone and not
    // the whole process.
    const pid_t tid = pid_t(syscall(SYS_gettid));
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, id_t(tid));
    if (errno == 0)
        setpriority(PRIO_PROCESS, id_t(tid), std::min(nice + 10, 19)); // refused under a filter: no matter
}

// The length goes in first so that neighbouring fields cannot run together: user "ab" with
// password "c" differs from user "a" with password "bc".
void hashField(crypto_generichash_state &st, const std::string &s)
{
    const uint64_t n = s.size();
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char *>(&n), sizeof n);
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char *>(s.data()), s.size());
}

} // namespace

LoginGate::LoginGate(LoginGateOptions options)
    : m_options(std::move(options))
{
    startSodium();
    // A new key for each gate: digests can be compared only within one instance.
    randombytes_buf(m_key, sizeof m_key);
    if (!m_options.verify)
        m_options.verify = [](const std::string &hash, const std::string &password) {
            return verifyPassword(hash, password);
        };
    // At least one thread and one place, whatever the options say, and no share larger than the
    // queue: a queue of 2 cuts queuePerAddress from 4 to 2.
    m_options.threads = std::max(1u, m_options.threads);
    m_options.queue = std::max(1u, m_options.queue);
    m_options.queuePerAddress = std::max(1u, std::min(m_options.queuePerAddress, m_options.queue));
    m_options.queuePerKey = std::max(1u, std::min(m_options.queuePerKey, m_options.queue));
    // Started last, because work reads the options and the other members at once.
    for (unsigned i = 0; i < m_options.threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

LoginGate::~LoginGate() { stop(); }

LoginGate::TimePoint LoginGate::now() const
{
    return m_options.now ? m_options.now() : std::chrono::steady_clock::now();
}

std::string LoginGate::digest(const std::string &user, const std::string &password,
                              const std::string &storedHash) const
{
    crypto_generichash_state st;
    unsigned char out[32];
    crypto_generichash_init(&st, m_key, sizeof m_key, sizeof out);
    hashField(st, user);
    hashField(st, password);
    hashField(st, storedHash);
    crypto_generichash_final(&st, out, sizeof out);
    return std::string(reinterpret_cast<char *>(out), sizeof out);
}

bool LoginGate::remembered(const std::string &user, const std::string &password,
                           const std::string &storedHash)
{
    if (storedHash.empty())
        return false;
    const std::string d = digest(user, password, storedHash);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_remembered.find(d);
    if (it == m_remembered.end())
        return false;
    if (it->second > now())
        return true;
    m_remembered.erase(it);
    return false;
}

bool LoginGate::check(const std::string &address, const std::string &user, const std::string &password,
                      const std::string &storedHash, int64_t keyId)
{
    // The verification runs without the mutex, so a slow check does not hold up schedule or the
    // other workers.
    const bool cached = remembered(user, password, storedHash);
    if (!cached && !m_options.verify(storedHash, password)) {
        failed(address, user);
        return false;
    }
    const std::string d = digest(user, password, storedHash);
    std::lock_guard<std::mutex> lock(m_mutex);
    const TimePoint t = now();
    // A cached answer does not extend its own entry, so a full check is due again once remember
    // has passed. The known entries below are renewed by each success.
    if (!cached)
        keep(m_remembered, m_options.remembered, d, t + m_options.remember, t);
    // The cut to 256 bytes bounds the table keys; dueTime and knownAt must cut and join in the
    // same way, or they miss these entries.
    keep(m_known, m_options.known, user.substr(0, 256) + '\0' + address, t + m_options.knownFor, t);
    if (keyId)
        keep(m_knownKeys, m_options.known, user.substr(0, 256) + '\0' + std::to_string(keyId),
             t + m_options.knownFor, t);
    return true;
}

bool LoginGate::knownAt(const std::string &user, int64_t keyId, TimePoint t) const
{
    if (!keyId)
        return false;
    auto it = m_knownKeys.find(user.substr(0, 256) + '\0' + std::to_string(keyId));
    return it != m_knownKeys.end() && it->second > t;
}

// Bounded: the expired entries go first, then the one expiring soonest.
void LoginGate::keep(std::unordered_map<std::string, TimePoint> &table, size_t most, const std::string &key,
                     TimePoint until, TimePoint t)
{
    // Renewing an existing key never pushes another out; only a new key in a full table needs
    // room.
    if (table.size() >= most && !table.count(key)) {
        for (auto it = table.begin(); it != table.end();)
            it = it->second <= t ? table.erase(it) : std::next(it);
        if (!table.empty() && table.size() >= most)
            table.erase(std::min_element(table.begin(), table.end(),
                                         [](const auto &a, const auto &b) { return a.second < b.second; }));
    }
    table[key] = until;
}

// With a half-life of 600 s, a count of 8 is 2 after 1200 s. The floor of one second keeps a zero
// option from dividing by zero.
double LoginGate::decayed(const Failures &f, TimePoint t) const
{
    const double elapsed = std::chrono::duration<double>(t - f.last).count();
    const double halfLife = std::max(1.0, double(m_options.halfLife.count()));
    return elapsed <= 0 ? f.count : f.count * std::exp2(-elapsed / halfLife);
}

void LoginGate::note(std::unordered_map<std::string, Failures> &table, const std::string &key, TimePoint t)
{
    auto it = table.find(key);
    if (it == table.end()) {
        if (table.size() >= m_options.tracked) {
            // Forget what has decayed; when still full, the newcomer is not
            // followed (the other table still is).
            for (auto i = table.begin(); i != table.end();)
                i = decayed(i->second, t) < 1 ? table.erase(i) : std::next(i);
            if (table.size() >= m_options.tracked)
                return;
        }
        it = table.emplace(key, Failures {0, t}).first;
    }
    // Decay first, then add: 4 failures followed by another one half-life later make 3, dated now.
    it->second.count = decayed(it->second, t) + 1;
    it->second.last = t;
}

void LoginGate::failed(const std::string &address, const std::string &user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const TimePoint t = now();
    note(m_byAddress, address, t);
    note(m_byUser, user.substr(0, 256), t);
}

LoginGate::TimePoint LoginGate::allowedAfter(std::unordered_map<std::string, Failures> &table,
                                             const std::string &key, unsigned free, TimePoint t)
{
    auto it = table.find(key);
    if (it == table.end())
        return t;
    // Rounded: a count that decays between failures stays just under a whole number.
    const double n = std::round(decayed(it->second, t));
    if (n <= free)
        return t;
    // n is at least free + 1 here, so the steps start at 0. With 4 free, 500 ms and a 5000 ms
    // limit, 5 failures give 500 ms, 6 give 1000, 8 give 4000 and 9 give 5000.
    const double steps = std::min(30.0, n - free - 1);
    auto wait = std::chrono::milliseconds(int64_t(std::min(
        double(m_options.maxDelay.count()), double(m_options.firstDelay.count()) * std::exp2(steps))));
    // Counted from the last failure, not from now, so the result may already lie in the past.
    return it->second.last + wait;
}

LoginGate::TimePoint LoginGate::dueTime(const std::string &address, const std::string &user, int64_t keyId,
                                        TimePoint t)
{
    const TimePoint byAddress = allowedAfter(m_byAddress, address, m_options.freePerAddress, t);
    const std::string name = user.substr(0, 256);
    // Being known lifts only the delay of the user name; that of the address still applies.
    auto known = m_known.find(name + '\0' + address);
    if ((known != m_known.end() && known->second > t) || knownAt(user, keyId, t))
        return byAddress;
    return std::max(byAddress, allowedAfter(m_byUser, name, m_options.freePerUser, t));
}

std::chrono::milliseconds LoginGate::delay(const std::string &address, const std::string &user, int64_t keyId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const TimePoint t = now();
    const TimePoint due = dueTime(address, user, keyId, t);
    return due > t ? std::chrono::duration_cast<std::chrono::milliseconds>(due - t)
                   : std::chrono::milliseconds(0);
}

bool LoginGate::schedule(const std::string &address, const std::string &user, std::function<void()> job,
                         int64_t keyId)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopping)
        return false;
    const TimePoint t = now();
    // Tested before the extra room for known users, so that room does not raise the share of an
    // address.
    auto mine = m_waitingOf.find(address);
    if (mine != m_waitingOf.end() && mine->second >= m_options.queuePerAddress)
        return false;
    // A user at a key he has logged in with has room of his own.
    const bool known = m_waiting.size() >= m_options.queue && m_waitingKnown < m_options.queueKnown
        && knownAt(user, keyId, t);
    // known is true only when the queue is full, so jobs that fit normally use none of the extra
    // places. With the defaults, 16 waiting jobs can grow to 20.
    if (!known) {
        if (m_waiting.size() >= m_options.queue)
            return false;
        // (Without computer keys every check comes without one: no share then.)
        auto ofKey = m_waitingOfKey.find(keyId);
        if (keyId && ofKey != m_waitingOfKey.end() && ofKey->second >= m_options.queuePerKey)
            return false;
    }
    // The due time is fixed on entry: later failures do not move a job that already waits.
    const TimePoint due = m_hurry ? t : dueTime(address, user, keyId, t);
    m_waiting.emplace(due, Job {address, keyId, known, std::move(job)});
    ++m_waitingOf[address];
    ++m_waitingOfKey[keyId];
    if (known)
        ++m_waitingKnown;
    lock.unlock();
    m_cv.notify_one();
    return true;
}

void LoginGate::work()
{
    lowerPriority();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // The stop flag counts only once nothing waits, so stop lets the queue drain.
        if (m_waiting.empty()) {
            if (m_stopping)
                return;
            m_cv.wait(lock);
            continue;
        }
        const TimePoint t = now();
        auto first = m_waiting.begin();
        if (!m_hurry && first->first > t) {
            // An earlier job or hurry can end this wait early, so the loop looks at everything
            // afresh.
            m_cv.wait_for(lock, first->first - t);
            continue;
        }
        // Of the checks that are due, the one of the key served longest ago.
        auto pick = first;
        // A key not yet served counts as 0 and turns start at 1, so it goes first. Of keys last
        // served at turns 7 and 4, the second is picked; on a tie the earlier due time wins. Jobs
        // without a key share the turn of key 0.
        uint64_t pickServed = UINT64_MAX;
        for (auto it = first; it != m_waiting.end() && (m_hurry || it->first <= t); ++it) {
            auto served = m_served.find(it->second.keyId);
            const uint64_t at = served == m_served.end() ? 0 : served->second;
            if (at < pickServed) {
                pick = it;
                pickServed = at;
            }
        }
        // Moved out before the erase destroys it. The counts below are released before the job
        // runs, so the limits cover waiting jobs, not running ones.
        Job job = std::move(pick->second);
        m_waiting.erase(pick);
        auto mine = m_waitingOf.find(job.address);
        if (mine != m_waitingOf.end() && --mine->second == 0)
            m_waitingOf.erase(mine);
        auto ofKey = m_waitingOfKey.find(job.keyId);
        if (ofKey != m_waitingOfKey.end() && --ofKey->second == 0)
            m_waitingOfKey.erase(ofKey);
        if (job.known)
            --m_waitingKnown;
        // Bounds the table. After a clear all keys tie at 0 again, and due time decides until they
        // have been served.
        if (m_served.size() > 4096)
            m_served.clear();
        m_served[job.keyId] = ++m_turn;
        lock.unlock();
        try {
            // An exception leaving the thread function would end the process.
            job.run(); // answers its request itself
        } catch (...) { }
        lock.lock();
    }
}

void LoginGate::hurry()
{
    {
        // Set under the mutex, or a worker between its test and its wait could miss the wake-up.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hurry = true;
    }
    m_cv.notify_all();
}

void LoginGate::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_hurry = true;
    }
    m_cv.notify_all();
    // Joined without the mutex, which the workers need to drain the queue. A job must not call
    // stop, as its thread would join itself. A later call finds no threads left, so the destructor
    // may follow an explicit stop.
    for (std::thread &t : m_threads)
        if (t.joinable())
            t.join();
    m_threads.clear();
}

} // namespace vorlesk
