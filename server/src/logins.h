// Supervisor password checks under attack. One Argon2id check costs tens of
// milliseconds and 64 MiB, and anyone can ask for one, so:
// - checks run on their own small pool behind a bounded queue, never in
//   front of the students' sends; a full queue refuses at once;
// - a successful check is remembered for some minutes under a keyed digest
//   of user, password and stored hash, so a supervisor's stream of commands
//   costs one check and a new password (a new hash) is never matched by an
//   old entry;
// - failed checks slow down the next ones from the same address and for the
//   same user name, whether that user exists or not; a user name is not
//   slowed down at an address where it logged in lately, nor at a computer
//   key it logged in with, so that someone guessing a supervisor's password
//   elsewhere does not keep him out;
// - the checks that wait are served computer key by computer key, in turn.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vorlesk {

struct LoginGateOptions
{
    using TimePoint = std::chrono::steady_clock::time_point;
    unsigned threads = 1; // checks at once
    unsigned queue = 16; // checks waiting, slowed down or not
    unsigned queuePerAddress = 4; // of which one address may hold
    // Of which one computer key may hold (a supervisors' key copied to many
    // attackers; checks without a key have no such share); the pool serves
    // the keys that wait in turn.
    unsigned queuePerKey = 8;
    // Checks beyond the queue for a user at a computer key he has logged in
    // with before (the queue full of others' guesses must not keep him out).
    unsigned queueKnown = 4;
    std::chrono::seconds remember {600};
    size_t remembered = 1024; // successful checks kept at most
    // After so many failed checks for one user name (or from one address,
    // which may be an institute's NAT), each further check waits
    // firstDelay, doubling up to maxDelay (the check and the client's 10 s
    // must fit after it); the counts halve every halfLife.
    unsigned freePerUser = 4;
    unsigned freePerAddress = 20;
    std::chrono::milliseconds firstDelay {500};
    std::chrono::milliseconds maxDelay {5000};
    std::chrono::seconds halfLife {600};
    size_t tracked = 10000; // addresses, and user names, followed at most
    std::chrono::hours knownFor {24 * 7}; // a successful login's user at its address
    size_t known = 4096;
    // Seams for the tests: the time and the Argon2id verification.
    std::function<TimePoint()> now;
    std::function<bool(const std::string &storedHash, const std::string &password)> verify;
};

class LoginGate
{
public:
    using TimePoint = LoginGateOptions::TimePoint;

    explicit LoginGate(LoginGateOptions options = {});
    ~LoginGate();
    LoginGate(const LoginGate &) = delete;
    LoginGate &operator=(const LoginGate &) = delete;

    // Whether password is the one of storedHash: from the cache, or by a
    // full check on this thread. A failure counts against address and user.
    // keyId: the computer key the request came with (0: none).
    bool check(const std::string &address, const std::string &user, const std::string &password,
               const std::string &storedHash, int64_t keyId = 0);
    // Whether check would answer from the cache.
    bool remembered(const std::string &user, const std::string &password, const std::string &storedHash);
    // Runs job on the pool once the slow-down earned by address and user has
    // passed. False, and the job not taken, when the queue is full.
    bool schedule(const std::string &address, const std::string &user, std::function<void()> job,
                  int64_t keyId = 0);
    // How long a check from address for user would wait now.
    std::chrono::milliseconds delay(const std::string &address, const std::string &user, int64_t keyId = 0);

    // hurry drops the slow-down of what waits; stop also runs it at once
    // (each job answers a request) and ends the pool.
    void hurry();
    void stop();

private:
    struct Failures
    {
        double count = 0;
        TimePoint last;
    };
    struct Job
    {
        std::string address;
        int64_t keyId = 0;
        bool known = false; // taken beyond the queue
        std::function<void()> run;
    };

    TimePoint now() const;
    std::string digest(const std::string &user, const std::string &password,
                       const std::string &storedHash) const;
    void failed(const std::string &address, const std::string &user);
    double decayed(const Failures &f, TimePoint t) const;
    TimePoint allowedAfter(std::unordered_map<std::string, Failures> &table, const std::string &key,
                           unsigned free, TimePoint t);
    TimePoint dueTime(const std::string &address, const std::string &user, int64_t keyId, TimePoint t);
    bool knownAt(const std::string &user, int64_t keyId, TimePoint t) const;
    void note(std::unordered_map<std::string, Failures> &table, const std::string &key, TimePoint t);
    void work();

    LoginGateOptions m_options;
    unsigned char m_key[32];

    std::mutex m_mutex; // guards everything below
    std::unordered_map<std::string, TimePoint> m_remembered;
    std::unordered_map<std::string, TimePoint> m_known; // user "\0" address
    std::unordered_map<std::string, TimePoint> m_knownKeys; // user "\0" key number
    static void keep(std::unordered_map<std::string, TimePoint> &table, size_t most, const std::string &key,
                     TimePoint until, TimePoint t);
    std::unordered_map<std::string, Failures> m_byAddress, m_byUser;
    std::multimap<TimePoint, Job> m_waiting;
    std::unordered_map<std::string, unsigned> m_waitingOf;
    std::unordered_map<int64_t, unsigned> m_waitingOfKey;
    unsigned m_waitingKnown = 0;
    std::unordered_map<int64_t, uint64_t> m_served; // key number: when last served, in turns
    uint64_t m_turn = 0;
    std::condition_variable m_cv;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
    bool m_hurry = false;
};

} // namespace vorlesk
