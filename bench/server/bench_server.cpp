// The exam-end stampede against vorlesk-server, SQLite and PostgreSQL (a
// throwaway cluster that syncs every commit), each figure next to its floor
// in the same run: a bare libmicrohttpd server with the same daemon options
// that answers every request with a fixed reply of the same size.
//
// A burst fires COUNT requests from distinct members all at once, each on a
// new connection (Connection: close) from an address of its own (127.1.x.y,
// as the students' computers are): "send" (the end of an exam: answers of
// about 1.3 KB) or "login4" (its start: the day's exam with a 20-question
// document). Every send must be answered; every "ok" is checked against
// the database: each member that got one has its answers stored exactly
// once.
//
// The scale-out rows: PostgreSQL with one process on 2 cores against two
// processes (each on 2 of 4 cores) on one port (--reuse-port), with the same
// 4-core load generator. The floor listens as vorlesk-server does: one
// socket per network thread. Servers and floors start once per row and the
// first round warms them up, as a server is after its first burst.
//
//   bench_server [COUNTS] [ROUNDS]           ("1000,4000,10000", 5)
// BENCH_CPUS lists the cores to pin to, at least 10 ("0-13"): the first two
// (four for the scale-out) run the server, the 5th and 6th (5th to 8th) the
// load generator, the rest PostgreSQL. BENCH_BACKENDS picks
// "sqlite", "postgresql" or both (the default). Every request carries its
// member's computer key, as a new database requires; BENCH_KEYS=0 runs an
// institute without keys. "--burst PORT send|login4 COUNT REPEAT [EXAM]
// [THREADS]" fires bursts at a running server (for profiling; the keys from
// the file BENCH_KEYS_FILE).
//
// Targets, each the median over the rounds (a round pairs the server with its
// floor, and the two scale-out setups, so that the load of others on a shared
// machine falls on both sides): at 1,000 sends both back ends reach half the
// floor's throughput with the slowest reply within 250 ms; at 4,000 and
// 10,000 every request of every round is answered, within 3 s; two PostgreSQL processes on 4 cores
// reach 1.6 times one on 2 at 10,000; every "ok" is stored once.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef VORLESK_BENCH_SERVER
#include <microhttpd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr double latencyBudgetMs = 250; // at 1,000
constexpr double throughputShare = 0.5; // at 1,000
constexpr double stampedeBudgetMs = 3000; // at every size
constexpr double scaleOutGain = 1.6;
constexpr long firstSender = 100000;
constexpr long firstReader = 200000;

std::string encode(const std::string &s)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// "0-3,8" -> 0 1 2 3 8
std::vector<int> cpuList(const std::string &text)
{
    std::vector<int> out;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        const size_t dash = item.find('-');
        const int a = std::atoi(item.c_str());
        const int b = dash == std::string::npos ? a : std::atoi(item.c_str() + dash + 1);
        for (int c = a; c <= b && c < CPU_SETSIZE; ++c)
            if (c >= 0)
                out.push_back(c);
    }
    return out;
}

std::string cpuText(const std::vector<int> &cpus)
{
    std::string out;
    for (int c : cpus)
        out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

bool pinTo(const std::string &cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    for (int c : cpuList(cpus)) {
        CPU_SET(c, &set);
        ++count;
    }
    return count > 0 && sched_setaffinity(0, sizeof set, &set) == 0;
}

const char *envOr(const char *name, const char *fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? v : fallback;
}

void raiseFileLimit()
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

#ifdef VORLESK_BENCH_SERVER

// The floor: libmicrohttpd with the options vorlesk-server uses, one fixed reply.
std::string g_floorReply;

MHD_Result fixedReply(void *, MHD_Connection *c, const char *, const char *, const char *, const char *,
                      size_t *dataSize, void **conCls)
{
    static char marker;
    if (!*conCls) {
        *conCls = &marker;
        return MHD_YES;
    }
    if (*dataSize) {
        *dataSize = 0; // the body is read and dropped
        return MHD_YES;
    }
    MHD_Response *r = MHD_create_response_from_buffer(
        g_floorReply.size(), const_cast<char *>(g_floorReply.data()), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_Result q = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return q;
}

[[noreturn]] void runFloorServer(unsigned threads, size_t replyBytes)
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    raiseFileLimit();
    g_floorReply = "debut|ok|fin";
    if (replyBytes > g_floorReply.size())
        g_floorReply = "debut|" + std::string(replyBytes - 10, 'x') + "|fin";
    // Like vorlesk-server: one daemon per thread, each with its own socket on the port.
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<MHD_Daemon *> daemons;
    unsigned port = 0;
    for (unsigned i = 0; i < threads; ++i) {
        addr.sin_port = htons(uint16_t(port));
        MHD_Daemon *d = MHD_start_daemon(
            MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG, 0, nullptr, nullptr, &fixedReply, nullptr,
            MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_LISTENING_ADDRESS_REUSE, 1u,
            MHD_OPTION_LISTEN_BACKLOG_SIZE, 4096u, MHD_OPTION_CONNECTION_LIMIT, 16384u / threads,
            MHD_OPTION_CONNECTION_TIMEOUT, 30u, MHD_OPTION_END);
        if (!d) {
            std::fprintf(stderr, "floor server: cannot start\n");
            std::exit(1);
        }
        daemons.push_back(d);
        port = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT)->port;
    }
    std::printf("listening on http://127.0.0.1:%u/\n", port);
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    for (MHD_Daemon *d : daemons)
        MHD_stop_daemon(d);
    std::exit(0);
}

#endif

// A child process with its first output line read; stopped with SIGTERM.
struct Child
{
    pid_t pid = -1;
    int out = -1;

    // errors: a file for its standard error (the server's audit log), or the bench's own.
    bool start(const std::vector<std::string> &args, const std::string &cpus, std::string *firstLine,
               const char *errors = nullptr)
    {
        int pipefd[2];
        if (pipe(pipefd) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            dup2(pipefd[1], 1);
            if (errors) {
                const int fd = open(errors, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
                if (fd >= 0)
                    dup2(fd, 2);
            }
            close(pipefd[0]);
            close(pipefd[1]);
            if (!cpus.empty())
                pinTo(cpus);
            std::vector<char *> argv;
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipefd[1]);
        out = pipefd[0];
        firstLine->clear();
        char c;
        while (read(out, &c, 1) == 1 && c != '\n')
            *firstLine += c;
        return pid > 0 && !firstLine->empty();
    }

    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (out >= 0)
            close(out);
        out = -1;
    }
    ~Child() { stop(); }
};

int portOf(const std::string &line)
{
    const std::string head = "listening on http://127.0.0.1:";
    return line.rfind(head, 0) == 0 ? std::atoi(line.c_str() + head.size()) : 0;
}

std::string quoted(const std::vector<std::string> &args)
{
    std::string cmd;
    for (const std::string &a : args) {
        cmd += '\'';
        for (char c : a)
            cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += "' ";
    }
    return cmd;
}

// Output of a command; empty on failure.
std::string run(const std::vector<std::string> &args, bool *ok = nullptr)
{
    FILE *p = popen(quoted(args).c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = p ? pclose(p) : -1;
    if (ok)
        *ok = status == 0;
    return out;
}

// Per core: ticks busy and in all, from /proc/stat.
struct CpuTicks
{
    std::vector<long long> busy, total;
};

CpuTicks cpuTicks()
{
    CpuTicks t;
    FILE *f = std::fopen("/proc/stat", "r");
    char line[512];
    while (f && std::fgets(line, sizeof line, f)) {
        int cpu;
        long long v[8] = {};
        if (std::sscanf(line, "cpu%d %lld %lld %lld %lld %lld %lld %lld %lld", &cpu, &v[0], &v[1], &v[2],
                        &v[3], &v[4], &v[5], &v[6], &v[7])
            != 9)
            continue;
        if (cpu < 0 || cpu >= CPU_SETSIZE)
            continue;
        if (size_t(cpu) >= t.busy.size()) {
            t.busy.resize(size_t(cpu) + 1);
            t.total.resize(size_t(cpu) + 1);
        }
        t.busy[size_t(cpu)] = v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
        t.total[size_t(cpu)] = t.busy[size_t(cpu)] + v[3] + v[4];
    }
    if (f)
        std::fclose(f);
    return t;
}

// Busy share of each core between two readings.
std::vector<double> busyBetween(const CpuTicks &a, const CpuTicks &b)
{
    std::vector<double> out;
    for (size_t i = 0; i < a.busy.size() && i < b.busy.size(); ++i) {
        const long long total = b.total[i] - a.total[i];
        out.push_back(total > 0 ? double(b.busy[i] - a.busy[i]) / double(total) : 0);
    }
    return out;
}

struct Result
{
    int ok = 0, failed = 0, unfinished = 0;
    double p50 = 0, p99 = 0, slowest = 0, wall = 0;
    std::vector<bool> answered; // per request: the expected reply came
    std::vector<double> busy; // per core, during the burst
    std::vector<int> replied; // replies in each 10 ms from the start
    double throughput() const { return wall > 0 ? ok / wall : 0; }
};

struct Conn
{
    int fd = -1;
    size_t sent = 0;
    std::string reply;
    Clock::time_point begin, end;
    bool done = false, ok = false;
};

// One thread's share of a burst: requests first, first + step, ...
void burstPart(int port, const std::vector<std::string> &requests, const std::string &expect, size_t first,
               size_t step, std::vector<Conn> &conns, Clock::time_point deadline, std::atomic<int> &ready,
               std::atomic<bool> &go)
{
    int ep = epoll_create1(0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ready.fetch_add(1);
    while (!go.load())
        std::this_thread::yield();
    int remaining = 0;
    for (size_t i = first; i < conns.size(); i += step) {
        Conn &c = conns[i];
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Each student from his own address, a /24 of his own while there are any.
        setsockopt(c.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        sockaddr_in from {};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr =
            htonl((127u << 24) | (1u << 16) | (uint32_t(i % 256) << 8) | uint32_t(i / 256 + 1));
        c.begin = Clock::now();
        if (c.fd < 0 || bind(c.fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
            || (connect(c.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
                && errno != EINPROGRESS)) {
            c.done = true;
            c.end = Clock::now();
            if (c.fd >= 0)
                close(c.fd);
            continue;
        }
        ++remaining;
        epoll_event ev {};
        ev.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        ev.data.u32 = uint32_t(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
    }
    std::vector<epoll_event> events(1024);
    std::vector<char> buf(65536);
    while (remaining > 0 && Clock::now() < deadline) {
        const int n = epoll_wait(ep, events.data(), int(events.size()), 100);
        for (int k = 0; k < n; ++k) {
            const uint32_t i = events[size_t(k)].data.u32;
            Conn &c = conns[i];
            const std::string &request = requests[i];
            if (c.done)
                continue;
            if ((events[size_t(k)].events & EPOLLOUT) && c.sent < request.size()) {
                const ssize_t w = send(c.fd, request.data() + c.sent, request.size() - c.sent, MSG_NOSIGNAL);
                if (w > 0)
                    c.sent += size_t(w);
                if (c.sent == request.size()) {
                    epoll_event ev {};
                    ev.events = EPOLLIN | EPOLLRDHUP;
                    ev.data.u32 = i;
                    epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
                }
            }
            if (events[size_t(k)].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                for (;;) {
                    const ssize_t got = recv(c.fd, buf.data(), buf.size(), 0);
                    if (got > 0) {
                        c.reply.append(buf.data(), size_t(got));
                        continue;
                    }
                    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                        c.done = true;
                        c.end = Clock::now();
                        c.ok = c.reply.rfind("HTTP/1.1 200", 0) == 0
                            && c.reply.find(expect) != std::string::npos;
                        close(c.fd);
                        --remaining;
                    }
                    break;
                }
            }
        }
    }
    for (size_t i = first; i < conns.size(); i += step)
        if (!conns[i].done)
            close(conns[i].fd);
    close(ep);
}

// All requests started at once, each on a new connection, from `threads`
// threads; a reply counts when it has status 200 and contains expect.
Result burst(int port, const std::vector<std::string> &requests, const std::string &expect, unsigned threads,
             int timeoutS = 30)
{
    std::vector<Conn> conns(requests.size());
    std::atomic<int> ready {0};
    std::atomic<bool> go {false};
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutS);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(burstPart, port, std::cref(requests), std::cref(expect), size_t(t), size_t(threads),
                          std::ref(conns), deadline, std::ref(ready), std::ref(go));
    while (ready.load() < int(threads))
        std::this_thread::yield();
    const CpuTicks before = cpuTicks();
    const Clock::time_point t0 = Clock::now();
    go = true;
    for (std::thread &t : pool)
        t.join();
    Result r;
    r.busy = busyBetween(before, cpuTicks());
    std::vector<double> ms;
    Clock::time_point last = t0;
    for (Conn &c : conns) {
        r.answered.push_back(c.done && c.ok);
        if (c.done && c.ok) {
            const size_t slot = size_t(std::chrono::duration<double, std::milli>(c.end - t0).count() / 10);
            if (slot >= r.replied.size())
                r.replied.resize(slot + 1);
            ++r.replied[slot];
        }
        if (!c.done) {
            ++r.unfinished;
        } else if (c.ok) {
            ++r.ok;
            ms.push_back(std::chrono::duration<double, std::milli>(c.end - c.begin).count());
            last = std::max(last, c.end);
        } else if (++r.failed <= 3) {
            std::fprintf(stderr, "bad reply: %.200s\n", c.reply.c_str());
        }
    }
    std::sort(ms.begin(), ms.end());
    auto pct = [&](double p) {
        return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))];
    };
    r.p50 = pct(0.5);
    r.p99 = pct(0.99);
    r.slowest = ms.empty() ? 0 : ms.back();
    r.wall = std::chrono::duration<double>(last - t0).count();
    return r;
}

// The computer key of each member, as the institute hands them out (its
// keys file); none when the benchmark runs without keys.
std::map<long, std::string> g_keys;

std::string pathOf(long member)
{
    auto it = g_keys.find(member);
    return it == g_keys.end() ? "/brimol.php" : "/k/" + it->second + "/brimol.php";
}

// "member,NUMBER,name,e-mail,type,KEY" lines of vorlesk-admin's keys file.
bool readKeys(const std::string &file)
{
    FILE *f = std::fopen(file.c_str(), "r");
    if (!f)
        return false;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        std::string row(line);
        while (!row.empty() && (row.back() == '\n' || row.back() == '\r'))
            row.pop_back();
        const size_t first = row.find(','), last = row.rfind(',');
        if (row.rfind("member,", 0) == 0 && last != std::string::npos && last > first)
            g_keys[std::atol(row.c_str() + first + 1)] = row.substr(last + 1);
    }
    std::fclose(f);
    return !g_keys.empty();
}

std::string post(int port, long member, const std::string &body)
{
    return "POST " + pathOf(member) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nContent-Type: application/x-www-form-urlencoded;charset=utf8\r\n"
          "Connection: close\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string urlItem(int port)
{
    return "?" + encode("http://127.0.0.1:" + std::to_string(port) + "/brimol.php");
}

std::vector<std::string> sendRequests(int port, long exam, int count)
{
    // An answers text of about 1.3 KB, like a real ten-question exam.
    std::string answers = "10";
    for (int q = 1; q <= 10; ++q)
        answers += "<:>السؤال رقم " + std::to_string(q) + "<:>1<:>جواب الطالب على هذا السؤال بكلمات عربية";
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(post(port, firstSender + i,
                           urlItem(port) + "&cmd=send&id_user=" + std::to_string(firstSender + i)
                               + "&isgroup=no&txt=" + encode(answers) + "&id=" + std::to_string(exam)
                               + "&titre=" + encode("امتحان الفقه")));
    return out;
}

std::vector<std::string> loginRequests(int port, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(
            post(port, firstReader + i,
                 urlItem(port) + "&cmd=login4&id_user=" + std::to_string(firstReader + i) + "&isgroup=no"));
    return out;
}

// The body of one reply (after the headers).
std::string replyBody(int port, const std::string &request)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buf[65536];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
            reply.append(buf, size_t(n));
    }
    close(fd);
    const size_t head = reply.find("\r\n\r\n");
    return head == std::string::npos ? std::string() : reply.substr(head + 4);
}

void print(const char *what, const Result &r)
{
    std::printf("    %-22s ok %5d  failed %d  unfinished %d  p50 %7.1f ms  p99 %7.1f ms  slowest %7.1f ms  "
                "%7.0f requests/s\n",
                what, r.ok, r.failed, r.unfinished, r.p50, r.p99, r.slowest, r.throughput());
    std::fflush(stdout);
}

double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figure
{
    std::string name;
    double floorRate = 0, rate = 0, slowest = 0, floorSlowest = 0;
    double ratio = 0; // median over the rounds of server / floor
    std::vector<double> rates, ratios; // per round
    bool stored = true;
    int count = 0, leastAnswered = -1; // requests, and the fewest answered in a round
};

struct Bench
{
    std::string server, admin, dir, here;
    std::vector<int> cpus;
    bool pinned = false;
    std::string threads;
    int rounds = 3;
    int maxCount = 0;
    bool withKeys = true;
    std::vector<Figure> figures;
    bool allStored = true;

    std::string serverCpus(int n) const { return pinned ? cpuText({cpus.begin(), cpus.begin() + n}) : ""; }
    std::string clientCpus(int n) const
    {
        return pinned ? cpuText({cpus.begin() + 4, cpus.begin() + 4 + n}) : "";
    }
    std::string pgCpus() const { return pinned ? cpuText({cpus.begin() + 8, cpus.end()}) : ""; }

    // How busy each group of cores was during a burst: the server's, the
    // generator's, PostgreSQL's, and the rest of the (shared) machine.
    void printBusy(const Result &r, int serverCores, int generatorCores) const
    {
        if (!pinned)
            return;
        std::vector<bool> mine(r.busy.size());
        auto share = [&](std::vector<int> list) {
            double sum = 0;
            int n = 0;
            for (int c : list)
                if (size_t(c) < r.busy.size()) {
                    sum += r.busy[size_t(c)];
                    mine[size_t(c)] = true;
                    ++n;
                }
            return n ? 100 * sum / n : 0.0;
        };
        const double server = share({cpus.begin(), cpus.begin() + serverCores});
        const double generator = share({cpus.begin() + 4, cpus.begin() + 4 + generatorCores});
        const double pg = share({cpus.begin() + 8, cpus.end()});
        double others = 0;
        for (size_t c = 0; c < r.busy.size(); ++c)
            if (!mine[c])
                others += r.busy[c];
        std::printf("      busy: server %3.0f %% of %d cores, generator %3.0f %% of %d, postgresql's %3.0f "
                    "%% of %zu, "
                    "others %.1f cores\n",
                    server, serverCores, generator, generatorCores, pg, cpus.size() - 8, others);
    }

    struct Servers
    {
        std::vector<Child> children;
        int port = 0;
    };

    // processes x 2 cores, on one port (SO_REUSEPORT).
    bool startServers(Servers &s, const std::string &db, int processes)
    {
        s.children.resize(size_t(processes));
        for (int i = 0; i < processes; ++i) {
            // Its defaults, as an institute runs it: each student connects
            // from his own address.
            std::vector<std::string> a = {
                server, "--db", db, "--threads", threads, "--port", std::to_string(s.port)};
            if (processes > 1)
                a.push_back("--reuse-port");
            std::string line;
            const std::string cores = pinned ? cpuText({cpus[size_t(2 * i)], cpus[size_t(2 * i + 1)]}) : "";
            // One audit line per send, as in production.
            const std::string journal = dir + "/server.log";
            if (!s.children[size_t(i)].start(a, cores, &line, journal.c_str()) || !portOf(line)) {
                std::fprintf(stderr, "bench_server: %s did not start: %s\n", server.c_str(), line.c_str());
                return false;
            }
            s.port = portOf(line);
        }
        return true;
    }

    // Every member that got "ok" has its answers stored once, and nothing else is stored.
    bool storedOnce(const std::string &db, long exam, const Result &r)
    {
        const std::string list = run({admin, "--db", db, "list-submissions", "--exam", std::to_string(exam)});
        std::map<std::string, int> rows;
        std::stringstream lines(list);
        std::string row;
        while (std::getline(lines, row)) {
            if (row.empty())
                continue;
            std::stringstream cells(row);
            std::string cell;
            for (int col = 0; col < 3 && std::getline(cells, cell, '\t'); ++col) { }
            if (cell.rfind("member ", 0) == 0)
                cell.erase(0, 7);
            ++rows[cell];
        }
        int expected = 0;
        bool once = true;
        for (size_t i = 0; i < r.answered.size(); ++i) {
            if (!r.answered[i])
                continue;
            ++expected;
            auto it = rows.find(std::to_string(firstSender + long(i)));
            once = once && it != rows.end() && it->second == 1;
        }
        once = once && int(rows.size()) == expected;
        for (auto &kv : rows)
            once = once && kv.second == 1;
        return once;
    }

    // Rounds of floor and server side by side; round 0 warms up.
    // Rounds of each setup next to its floor, side by side with one load
    // generator; round 0 warms up. A setup is a number of server processes
    // on 2 cores each.
    void measure(const std::vector<std::string> &names, const std::string &db, bool login, int count,
                 const std::vector<int> &setups, long &nextExam, int generatorCores = 2)
    {
        const unsigned genThreads = unsigned(generatorCores);
        size_t replyBytes = 12;
        if (login) {
            Servers s;
            if (!startServers(s, db, 1))
                std::exit(2);
            const std::string body = replyBody(s.port, loginRequests(s.port, 1)[0]);
            replyBytes = body.size();
            if (body.find("<|||>") == std::string::npos) {
                std::fprintf(stderr, "bench_server: login4 lists no exam: %.200s\n", body.c_str());
                std::exit(2);
            }
        }
        // All run through all rounds: the warm-up round leaves them as a
        // server is after its first burst (connections, memory).
        std::vector<Child> floors(setups.size());
        std::vector<int> floorPorts;
        std::vector<Servers> servers(setups.size());
        std::vector<Figure> figs(setups.size());
        std::vector<std::vector<double>> slowest(setups.size()), floorSlowest(setups.size()),
            floorRates(setups.size());
        for (size_t k = 0; k < setups.size(); ++k) {
            const int cores = 2 * setups[k];
            std::printf("  %s: %d %s at once, server on %s, generator on %s\n", names[k].c_str(), count,
                        login ? "login4" : "sends", pinned ? serverCpus(cores).c_str() : "any core",
                        pinned ? clientCpus(generatorCores).c_str() : "any core");
            std::string line;
            if (!floors[k].start(
                    {"/proc/self/exe", "--floor", std::to_string(cores), std::to_string(replyBytes)},
                    serverCpus(cores), &line)
                || !portOf(line)) {
                std::fprintf(stderr, "bench_server: the floor server did not start\n");
                std::exit(2);
            }
            floorPorts.push_back(portOf(line));
            if (!startServers(servers[k], db, setups[k]))
                std::exit(2);
            figs[k].name = names[k];
        }
        for (int round = 0; round <= rounds; ++round) {
            for (size_t k = 0; k < setups.size(); ++k) {
                const long exam = login ? 0 : nextExam++;
                const int fp = floorPorts[k];
                const Result f = burst(fp, login ? loginRequests(fp, count) : sendRequests(fp, exam, count),
                                       login ? "|fin" : "debut|ok|fin", genThreads);
                const int port = servers[k].port;
                const Result r =
                    burst(port, login ? loginRequests(port, count) : sendRequests(port, exam, count),
                          login ? "<|||>" : "debut|ok|fin", genThreads);
                const bool once = login || storedOnce(db, exam, r);
                std::printf("   %s round %d%s%s\n", names[k].c_str(), round, round == 0 ? " (warm-up)" : "",
                            login      ? ""
                                : once ? ": every ok stored once"
                                       : ": stored answers do not match the oks  WRONG");
                print("libmicrohttpd", f);
                printBusy(f, 2 * setups[k], generatorCores);
                print("vorlesk-server", r);
                printBusy(r, 2 * setups[k], generatorCores);
                allStored = allStored && once;
                if (round > 0) {
                    Figure &fig = figs[k];
                    floorRates[k].push_back(f.throughput());
                    fig.rates.push_back(r.throughput());
                    fig.ratios.push_back(f.throughput() > 0 ? r.throughput() / f.throughput() : 0);
                    slowest[k].push_back(r.ok == count ? r.slowest : 1e9);
                    fig.count = count;
                    fig.leastAnswered = fig.leastAnswered < 0 ? r.ok : std::min(fig.leastAnswered, r.ok);
                    floorSlowest[k].push_back(f.slowest);
                    fig.stored = fig.stored && once;
                }
            }
        }
        for (size_t k = 0; k < setups.size(); ++k) {
            Figure &fig = figs[k];
            fig.floorRate = medianOf(floorRates[k]);
            fig.rate = medianOf(fig.rates);
            fig.ratio = medianOf(fig.ratios);
            fig.slowest = medianOf(slowest[k]);
            fig.floorSlowest = medianOf(floorSlowest[k]);
            figures.push_back(fig);
        }
    }

    std::string prepare(const std::string &backend)
    {
        std::string db = dir + "/bench.sqlite";
        if (backend == "postgresql") {
            std::vector<std::string> start = {"python3", here + "/../../server/tests/pgcluster.py", "start",
                                              dir + "/pg", "--fsync"};
            if (pinned)
                start.insert(start.begin(), {"taskset", "-c", pgCpus()});
            db = run(start);
            while (!db.empty() && (db.back() == '\n' || db.back() == ' '))
                db.pop_back();
            if (db.empty())
                return {};
        }
        bool ok = true;
        run({admin, "--db", db, "init"}, &ok);
        if (ok)
            run({admin, "--db", db, "import-members", dir + "/members.csv"}, &ok);
        // Every member's computer has its key, as a new database requires.
        g_keys.clear();
        if (ok && withKeys) {
            const std::string file = dir + "/keys-" + backend + ".csv";
            run({admin, "--db", db, "issue-keys", "--out", file}, &ok);
            ok = ok && readKeys(file);
        } else if (ok) {
            run({admin, "--db", db, "set", "keys", "optional"}, &ok);
        }
        if (ok)
            run({admin, "--db", db, "add-teacher", "t", "الأستاذ"}, &ok);
        // The login4 exam starts at 23:59 so that it is the day's at any hour
        // the bench runs; a listing window would hide it until 23:39.
        if (ok)
            run({admin, "--db", db, "set", "list-window", "off"}, &ok);
        // The exam of the login4 burst, for the readers' class alone.
        if (ok)
            run({admin, "--db", db, "add-exam", "--subject", "امتحان اليوم", "--cohort", "2", "--class", "1",
                 "--teacher", "t", "--start", today() + " 23:59", "--minutes", "60", "--file",
                 dir + "/exam20.txt"},
                &ok);
        // One exam per round (a member sends each exam once).
        for (int e = 0; ok && e < 64; ++e)
            run({admin, "--db", db, "add-exam", "--subject", "الفقه " + std::to_string(e), "--cohort", "1",
                 "--class", "1", "--teacher", "t", "--start", today() + " 00:00", "--minutes", "1439",
                 "--file", dir + "/exam.txt"},
                &ok);
        return ok ? db : std::string();
    }

    static std::string today()
    {
        char buf[16];
        const time_t now = time(nullptr);
        strftime(buf, sizeof buf, "%Y-%m-%d", localtime(&now));
        return buf;
    }
};

} // namespace

int main(int argc, char **argv)
{
#ifndef VORLESK_BENCH_SERVER
    (void)argc;
    (void)argv;
    std::printf("bench_server: this build has no server (server/ not configured); nothing measured\n");
    return 0;
#else
    if (argc > 1 && std::strcmp(argv[1], "--floor") == 0)
        runFloorServer(argc > 2 ? unsigned(std::atoi(argv[2])) : 2,
                       argc > 3 ? size_t(std::atol(argv[3])) : 0);
    std::signal(SIGPIPE, SIG_IGN);
    raiseFileLimit();
    if (argc > 5 && std::strcmp(argv[1], "--burst") == 0) {
        const int port = std::atoi(argv[2]);
        const bool login = std::strcmp(argv[3], "login4") == 0;
        if (const char *keys = std::getenv("BENCH_KEYS_FILE"))
            readKeys(keys);
        const int count = std::atoi(argv[4]);
        long exam = argc > 6 ? std::atol(argv[6]) : 2;
        for (int i = 0; i < std::atoi(argv[5]); ++i) {
            const Result r =
                burst(port, login ? loginRequests(port, count) : sendRequests(port, exam++, count),
                      login ? "<|||>" : "debut|ok|fin", unsigned(argc > 7 ? std::atoi(argv[7]) : 2));
            print(login ? "login4" : "send", r);
            std::printf("      busy %%:");
            for (size_t c = 0; c < r.busy.size(); ++c)
                std::printf(" %zu:%.0f", c, 100 * r.busy[c]);
            std::printf("\n      replies per 10 ms:");
            for (int n : r.replied)
                std::printf(" %d", n);
            std::printf("\n");
        }
        return 0;
    }
    std::vector<int> counts;
    std::stringstream countList(argc > 1 ? argv[1] : "1000,4000,10000");
    for (std::string item; std::getline(countList, item, ',');)
        counts.push_back(std::atoi(item.c_str()));
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    std::sort(counts.begin(), counts.end());
    Bench b;
    b.rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (counts.empty() || counts.front() < 1 || counts.back() > 10000 || b.rounds < 1 || b.rounds > 15) {
        std::fprintf(stderr, "usage: bench_server [COUNTS 1..10000, comma-separated] [ROUNDS 1..15]\n");
        return 2;
    }
    struct rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < rlim_t(counts.back()) + 64) {
        std::fprintf(stderr, "bench_server: %d connections need more open files than the limit (%llu)\n",
                     counts.back(), (unsigned long long)rl.rlim_cur);
        return 2;
    }
    b.maxCount = counts.back();
    b.server = VORLESK_SERVER_PATH;
    b.admin = VORLESK_ADMIN_PATH;
    b.here = VORLESK_BENCH_DIR;
    b.threads = envOr("BENCH_THREADS", "2");
    // Only the cores this process may run on.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int c : cpuList(envOr("BENCH_CPUS", "0-13")))
        if (CPU_ISSET(c, &allowed))
            b.cpus.push_back(c);
    b.pinned = b.cpus.size() >= 10 && pinTo(cpuText(b.cpus));
    const std::string backends = envOr("BENCH_BACKENDS", "sqlite,postgresql");
    b.withKeys = std::string(envOr("BENCH_KEYS", "1")) != "0";

    std::string dirTemplate = std::string(envOr("TMPDIR", "/tmp")) + "/vorlesk-bench-server-XXXXXX";
    if (!mkdtemp(dirTemplate.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    b.dir = dirTemplate;
    chmod(b.dir.c_str(), 0755); // the cluster runs as an unprivileged user when we are root
    struct Remove
    {
        std::string dir;
        ~Remove()
        {
            if (access((dir + "/pg").c_str(), F_OK) == 0)
                run({"python3", VORLESK_BENCH_DIR "/../../server/tests/pgcluster.py", "stop", dir + "/pg"});
            run({"rm", "-rf", dir});
        }
    } removeAtEnd {b.dir};
    {
        FILE *csv = std::fopen((b.dir + "/members.csv").c_str(), "w");
        for (int i = 0; i < b.maxCount; ++i) {
            std::fprintf(csv, "%ld,طالب %d,s%d@example.org,,1,1\n", firstSender + i, i, i);
            std::fprintf(csv, "%ld,قارئ %d,r%d@example.org,,2,1\n", firstReader + i, i, i);
        }
        std::fclose(csv);
        FILE *exam = std::fopen((b.dir + "/exam.txt").c_str(), "w");
        std::fputs("1|سؤال|1|-1\n", exam);
        std::fclose(exam);
        FILE *exam20 = std::fopen((b.dir + "/exam20.txt").c_str(), "w");
        std::string doc = "20";
        for (int q = 1; q <= 20; ++q)
            doc += q % 2 ? "|اشرح بإيجاز ما يلي: السؤال رقم " + std::to_string(q) + "|1|-1"
                         : "|اختر الجواب الصحيح للسؤال " + std::to_string(q)
                    + "|3|3|الجواب الأول|الجواب الثاني|الجواب الثالث";
        std::fputs((doc + "\n").c_str(), exam20);
        std::fclose(exam20);
    }
    std::printf("server benchmark, %d rounds after a warm-up; cores %s%s; %s\n", b.rounds,
                cpuText(b.cpus).c_str(), b.pinned ? "" : " (not pinned: fewer than 10 cores listed)",
                b.withKeys ? "computer keys required" : "without computer keys (BENCH_KEYS=0)");

    bool prepared = true;
    for (const std::string backend : {"sqlite", "postgresql"}) {
        if (backends.find(backend) == std::string::npos)
            continue;
        const std::string db = b.prepare(backend);
        if (db.empty()) {
            std::fprintf(stderr, "bench_server: could not prepare the %s database\n", backend.c_str());
            prepared = false;
            continue;
        }
        const std::string how =
            backend == "postgresql" ? " (fsync on, cores " + b.pgCpus() + ")" : " (synchronous=FULL)";
        std::printf("%s%s\n", backend.c_str(), how.c_str());
        long exam = 2;
        for (int count : counts)
            b.measure({backend + " send " + std::to_string(count)}, db, false, count, {1}, exam);
        for (int count : counts)
            b.measure({backend + " login4 " + std::to_string(count)}, db, true, count, {1}, exam);
        if (backend == "postgresql") {
            // Paired in each round, with the same 4-core generator.
            const std::string n = "postgresql send " + std::to_string(b.maxCount);
            b.measure({n + ", 1 process, 4-core generator", n + ", 2 processes on one port"}, db, false,
                      b.maxCount, {1, 2}, exam, 4);
        }
    }

    std::printf("\n%-58s %11s %11s %7s %12s %12s %13s\n", "median of the rounds", "floor /s", "server /s",
                "ratio", "slowest ms", "floor ms", "answered");
    bool ok = prepared && b.allStored;
    for (const Figure &f : b.figures)
        std::printf("%-58s %11.0f %11.0f %7.2f %12.1f %12.1f %6d/%-6d%s\n", f.name.c_str(), f.floorRate,
                    f.rate, f.ratio, f.slowest, f.floorSlowest, f.leastAnswered, f.count,
                    f.stored ? "" : "  stored WRONG");
    // The targets.
    auto find = [&](const std::string &name) -> const Figure * {
        for (const Figure &f : b.figures)
            if (f.name == name)
                return &f;
        return nullptr;
    };
    std::printf("\n");
    for (const std::string backend : {"sqlite", "postgresql"}) {
        if (const Figure *f = find(backend + " send 1000")) {
            const bool pass = f->ratio >= throughputShare && f->slowest <= latencyBudgetMs;
            std::printf("%-58s %s\n", (backend + " at 1,000: >= 0.5x floor, slowest <= 250 ms").c_str(),
                        pass ? "ok" : "MISSED");
            ok = ok && pass;
        }
        for (int count : counts) {
            for (const char *kind : {" send ", " login4 "}) {
                const Figure *f = find(backend + kind + std::to_string(count));
                if (!f || count < 4000)
                    continue;
                const bool pass = f->slowest <= stampedeBudgetMs && f->leastAnswered == f->count;
                std::printf("%-58s %s\n", (f->name + ": all answered, within 3 s").c_str(),
                            pass ? "ok" : "MISSED");
                ok = ok && pass;
            }
        }
    }
    const Figure *one = nullptr, *two = nullptr;
    for (const Figure &f : b.figures) {
        if (f.name.find(", 1 process") != std::string::npos)
            one = &f;
        if (f.name.find(", 2 processes") != std::string::npos)
            two = &f;
    }
    if (one && two) {
        // The target holds for the stampede of 10,000; rounds are paired.
        std::vector<double> gains;
        for (size_t i = 0; i < one->rates.size() && i < two->rates.size(); ++i)
            gains.push_back(one->rates[i] > 0 ? two->rates[i] / one->rates[i] : 0);
        const double gain = medianOf(gains);
        const bool judged = b.maxCount >= 10000;
        std::printf("%-58s %.2fx (at least %.1fx at 10,000)  %s\n",
                    "postgresql 2 processes on 4 cores / 1 on 2", gain, scaleOutGain,
                    !judged                    ? "not judged"
                        : gain >= scaleOutGain ? "ok"
                                               : "MISSED");
        ok = ok && (!judged || gain >= scaleOutGain);
    }
    std::printf("%-58s %s\n", "every ok stored exactly once", b.allStored ? "ok" : "MISSED");
    return ok ? 0 : 1;
#endif
}
