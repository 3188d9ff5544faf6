// The end-of-exam burst against vorlesk-server (SQLite), and its floor in the
// same run: a bare libmicrohttpd server (the same daemon options) that answers
// every request with a fixed "debut|ok|fin".
//
// Each round fires 1,000 "send" requests from distinct members, all at once,
// each on a new connection (Connection: close); the server (or the floor)
// runs on two cores, this generator on two others. Figures: the slowest
// reply (at most 250 ms) and the throughput (at least half the floor's), and
// every send stored exactly once.
//
//   bench_server [COUNT] [ROUNDS]          (1000, 3)
// BENCH_SERVER_CPUS / BENCH_CLIENT_CPUS choose the cores ("0,1" / "2,3").

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifdef VORLESK_BENCH_SERVER
#include <microhttpd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr double latencyBudgetMs = 250;
constexpr double throughputShare = 0.5;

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

bool pinTo(const char *cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::stringstream list(cpus);
    std::string item;
    int count = 0;
    while (std::getline(list, item, ',')) {
        const int cpu = std::atoi(item.c_str());
        if (cpu >= 0 && cpu < CPU_SETSIZE) {
            CPU_SET(cpu, &set);
            ++count;
        }
    }
    return count > 0 && sched_setaffinity(0, sizeof set, &set) == 0;
}

const char *envOr(const char *name, const char *fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? v : fallback;
}

#ifdef VORLESK_BENCH_SERVER

// The floor: libmicrohttpd with the options vorlesk-server uses, one fixed reply.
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
    static const char body[] = "debut|ok|fin";
    MHD_Response *r = MHD_create_response_from_buffer(sizeof body - 1, const_cast<char *>(body), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
    MHD_Result q = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return q;
}

[[noreturn]] void runFloorServer(unsigned threads)
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 8192 + 64) {
        rl.rlim_cur = std::min<rlim_t>(8192 + 64, rl.rlim_max);
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    MHD_Daemon *d = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
                                     &fixedReply, nullptr, MHD_OPTION_SOCK_ADDR, &addr,
                                     MHD_OPTION_LISTEN_BACKLOG_SIZE, 4096u, MHD_OPTION_CONNECTION_LIMIT, 8192u,
                                     MHD_OPTION_CONNECTION_TIMEOUT, 30u, MHD_OPTION_THREAD_POOL_SIZE, threads,
                                     MHD_OPTION_END);
    if (!d) {
        std::fprintf(stderr, "floor server: cannot start\n");
        std::exit(1);
    }
    const MHD_DaemonInfo *info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
    std::printf("listening on http://127.0.0.1:%u/\n", unsigned(info->port));
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    MHD_stop_daemon(d);
    std::exit(0);
}

#endif

// A child process with its first output line read; killed with SIGTERM by stop().
struct Child {
    pid_t pid = -1;
    int out = -1;

    // errors: a file for its standard error (the server's audit log), or the bench's own.
    bool start(const std::vector<std::string> &args, const char *cpus, std::string *firstLine,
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
            if (cpus)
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

// Output of a command; empty on failure.
std::string run(const std::vector<std::string> &args, bool *ok = nullptr)
{
    std::string cmd;
    for (const std::string &a : args) {
        cmd += '\'';
        for (char c : a)
            cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += "' ";
    }
    FILE *p = popen(cmd.c_str(), "r");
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

struct Result {
    int ok = 0, failed = 0, unfinished = 0;
    double p50 = 0, p99 = 0, slowest = 0, wall = 0;
    double throughput() const { return wall > 0 ? ok / wall : 0; }
};

struct Conn {
    int fd = -1;
    size_t sent = 0;
    std::string reply;
    Clock::time_point begin, end;
    bool done = false, ok = false;
};

// All requests started at once, each on a new connection.
Result burst(int port, const std::vector<std::string> &requests, int timeoutS = 20)
{
    std::vector<Conn> conns(requests.size());
    int ep = epoll_create1(0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const Clock::time_point t0 = Clock::now();
    int remaining = int(conns.size());
    for (size_t i = 0; i < conns.size(); ++i) {
        Conn &c = conns[i];
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        c.begin = Clock::now();
        if (connect(c.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
            c.done = true;
            close(c.fd);
            --remaining;
            continue;
        }
        epoll_event ev{};
        ev.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        ev.data.u32 = uint32_t(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
    }
    std::vector<epoll_event> events(1024);
    static char buf[65536];
    const Clock::time_point deadline = t0 + std::chrono::seconds(timeoutS);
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
                    epoll_event ev{};
                    ev.events = EPOLLIN | EPOLLRDHUP;
                    ev.data.u32 = i;
                    epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
                }
            }
            if (events[size_t(k)].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                for (;;) {
                    const ssize_t got = recv(c.fd, buf, sizeof buf, 0);
                    if (got > 0) {
                        c.reply.append(buf, size_t(got));
                        continue;
                    }
                    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                        c.done = true;
                        c.end = Clock::now();
                        c.ok = c.reply.rfind("HTTP/1.1 200", 0) == 0
                               && c.reply.find("debut|ok|fin") != std::string::npos;
                        close(c.fd);
                        --remaining;
                    }
                    break;
                }
            }
        }
    }
    close(ep);
    Result r;
    std::vector<double> ms;
    Clock::time_point last = t0;
    for (Conn &c : conns) {
        if (!c.done) {
            ++r.unfinished;
            close(c.fd);
        } else if (c.ok) {
            ++r.ok;
            ms.push_back(std::chrono::duration<double, std::milli>(c.end - c.begin).count());
            last = std::max(last, c.end);
        } else {
            if (++r.failed <= 3)
                std::fprintf(stderr, "bad reply: %.200s\n", c.reply.c_str());
        }
    }
    std::sort(ms.begin(), ms.end());
    auto pct = [&](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
    r.p50 = pct(0.5);
    r.p99 = pct(0.99);
    r.slowest = ms.empty() ? 0 : ms.back();
    r.wall = std::chrono::duration<double>(last - t0).count();
    return r;
}

std::vector<std::string> sendRequests(int port, int exam, long first, int count)
{
    // An answers text of about 1.3 KB, like a real ten-question exam.
    std::string answers = "10";
    for (int q = 1; q <= 10; ++q)
        answers += "<:>السؤال رقم " + std::to_string(q) + "<:>1<:>جواب الطالب على هذا السؤال بكلمات عربية";
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/brimol.php";
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        const std::string body = "?" + encode(url) + "&cmd=send&id_user=" + std::to_string(first + i)
                                 + "&isgroup=no&txt=" + encode(answers) + "&id=" + std::to_string(exam)
                                 + "&titre=" + encode("امتحان الفقه");
        out.push_back("POST /brimol.php HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                      + "\r\nContent-Type: application/x-www-form-urlencoded;charset=utf8\r\n"
                        "Connection: close\r\nContent-Length: "
                      + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    return out;
}

void print(const char *what, const Result &r)
{
    std::printf("  %-16s ok %4d  failed %d  unfinished %d  p50 %6.1f ms  p99 %6.1f ms  slowest %6.1f ms  %8.0f requests/s\n",
                what, r.ok, r.failed, r.unfinished, r.p50, r.p99, r.slowest, r.throughput());
    std::fflush(stdout);
}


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
        runFloorServer(argc > 2 ? unsigned(std::atoi(argv[2])) : 2);
    std::signal(SIGPIPE, SIG_IGN);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (count < 1 || count > 10000 || rounds < 1 || rounds > 20) {
        std::fprintf(stderr, "usage: bench_server [COUNT 1..10000] [ROUNDS 1..20]\n");
        return 2;
    }
    const std::string server = VORLESK_SERVER_PATH;
    const std::string admin = VORLESK_ADMIN_PATH;
    const char *serverCpus = envOr("BENCH_SERVER_CPUS", "0,1");
    const char *clientCpus = envOr("BENCH_CLIENT_CPUS", "2,3");
    const bool pinned = pinTo(clientCpus);

    char dirTemplate[] = "/tmp/vorlesk-bench-server-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string dir = dirTemplate;
    struct Remove {
        std::string dir;
        ~Remove() { run({"rm", "-rf", dir}); }
    } removeAtEnd{dir};
    const std::string db = dir + "/bench.sqlite";
    const long first = 100000;
    {
        FILE *csv = std::fopen((dir + "/members.csv").c_str(), "w");
        for (int i = 0; i < count; ++i)
            std::fprintf(csv, "%ld,طالب %d,s%d@example.org,,1,1\n", first + i, i, i);
        std::fclose(csv);
        FILE *exam = std::fopen((dir + "/exam.txt").c_str(), "w");
        std::fputs("1|سؤال|1|-1\n", exam);
        std::fclose(exam);
    }
    bool ok = true;
    run({admin, "--db", db, "init"}, &ok);
    // The burst comes from the generator, without computer keys.
    if (ok)
        run({admin, "--db", db, "set", "keys", "optional"}, &ok);
    if (ok)
        run({admin, "--db", db, "import-members", dir + "/members.csv"}, &ok);
    if (ok)
        run({admin, "--db", db, "add-teacher", "t", "الأستاذ"}, &ok);
    // One exam per round (a member sends each exam once), and one to warm up.
    for (int e = 0; ok && e <= rounds; ++e)
        run({admin, "--db", db, "add-exam", "--subject", "الفقه " + std::to_string(e), "--cohort", "1", "--class",
             "1", "--teacher", "t", "--start", "2015-12-28 09:00", "--minutes", "60", "--file", dir + "/exam.txt"},
            &ok);
    if (!ok) {
        std::fprintf(stderr, "bench_server: could not prepare the database with %s\n", admin.c_str());
        return 2;
    }

    std::printf("burst of %d sends on new connections, %d rounds; server on cores %s, generator on %s%s\n", count,
                rounds, serverCpus, clientCpus, pinned ? "" : " (not pinned)");
    std::vector<Result> floors, servers;
    bool stored = true;
    for (int round = 0; round <= rounds; ++round) {
        const bool warmUp = round == 0;
        std::string line;
        Child floor;
        if (!floor.start({"/proc/self/exe", "--floor", "2"}, serverCpus, &line) || !portOf(line)) {
            std::fprintf(stderr, "bench_server: the floor server did not start\n");
            return 2;
        }
        const Result f = burst(portOf(line), sendRequests(portOf(line), round + 1, first, count));
        floor.stop();

        Child vorlesk;
        const std::string journal = dir + "/server.log"; // one audit line per send, as in production
        if (!vorlesk.start({server, "--db", db, "--port", "0", "--threads", envOr("BENCH_THREADS", "2")}, serverCpus, &line,
                           journal.c_str())
            || !portOf(line)) {
            std::fprintf(stderr, "bench_server: %s did not start\n", server.c_str());
            return 2;
        }
        const Result s = burst(portOf(line), sendRequests(portOf(line), round + 1, first, count));
        vorlesk.stop();

        // Stored exactly once: one submission per member for this round's exam.
        const std::string list = run({admin, "--db", db, "list-submissions", "--exam", std::to_string(round + 1)});
        std::set<std::string> members;
        int rows = 0;
        std::stringstream lines(list);
        std::string row;
        while (std::getline(lines, row)) {
            if (row.empty())
                continue;
            ++rows;
            std::stringstream cells(row);
            std::string cell;
            for (int col = 0; col < 3 && std::getline(cells, cell, '\t'); ++col) {
            }
            members.insert(cell);
        }
        const bool once = rows == count && int(members.size()) == count;
        std::printf("round %d%s: %d stored for %d distinct members%s\n", round, warmUp ? " (warm-up)" : "", rows,
                    int(members.size()), once ? "" : "  WRONG");
        print("libmicrohttpd", f);
        print("vorlesk-server", s);
        if (!warmUp) {
            floors.push_back(f);
            servers.push_back(s);
            stored = stored && once && s.ok == count && f.ok == count;
        }
    }
    auto medianOf = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> floorRates, serverRates, slowest;
    for (size_t i = 0; i < servers.size(); ++i) {
        floorRates.push_back(floors[i].throughput());
        serverRates.push_back(servers[i].throughput());
        slowest.push_back(servers[i].slowest);
    }
    const double floorRate = medianOf(floorRates);
    const double serverRate = medianOf(serverRates);
    const double slow = medianOf(slowest);
    const bool fastEnough = slow <= latencyBudgetMs;
    const bool throughputOk = serverRate >= throughputShare * floorRate;
    std::printf("%-44s %9.1f ms  budget %6.1f ms  %s\n", "vorlesk-server slowest reply (median round)", slow,
                latencyBudgetMs, fastEnough ? "ok" : "MISSED");
    std::printf("%-44s %9.0f /s  floor %8.0f /s  ratio %.2f (at least %.2f)  %s\n",
                "vorlesk-server throughput (median round)", serverRate, floorRate,
                floorRate > 0 ? serverRate / floorRate : 0.0, throughputShare, throughputOk ? "ok" : "MISSED");
    std::printf("%-44s %s\n", "every send answered ok and stored once", stored ? "ok" : "MISSED");
    return fastEnough && throughputOk && stored ? 0 : 1;
#endif
}
