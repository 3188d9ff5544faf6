// Load generator: N "send" requests from N distinct members, all started at
// the same moment, each on a new connection, as at the end of an exam.
// Prints p50 / p99 / slowest latency and the throughput.
//
//   send_burst PORT EXAM_ID FIRST_MEMBER COUNT [TIMEOUT_SECONDS]
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

// Works on bytes, not characters: unreserved ASCII passes through and every other byte becomes %
// plus two hex digits, so ':' (0x3A) gives %3A, from c >> 4 = 3 and c & 15 = 10. The loop variable
// must stay unsigned: UTF-8 bytes above 127 would otherwise be negative, which neither isalnum nor
// the index into hex allows.
static std::string encode(const std::string& s)
{
    static const char* hex = "0123456789ABCDEF";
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

// State of one request. Its index in conns is also the tag in its epoll events, so the vector must
// keep its order while the loop runs.
struct Conn {
    int fd = -1;
    std::string request;
    size_t sent = 0;
    std::string reply;
    // end is set only when a reply ends in the event loop; after a failed connect it stays unset,
    // and the report reads it only when ok is true.
    Clock::time_point begin, end;
    bool done = false, ok = false;
};

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: send_burst PORT EXAM_ID FIRST_MEMBER COUNT [TIMEOUT_SECONDS]\n");
        return 2;
    }
    int port = std::atoi(argv[1]);
    std::string exam = argv[2];
    long first = std::atol(argv[3]);
    int count = std::atoi(argv[4]);
    int timeoutS = argc > 5 ? std::atoi(argv[5]) : 20;
    // atoi turns text that is not a number into 0, so the lower bounds refuse that as well.
    if (count < 1 || count > 20000 || timeoutS < 1 || timeoutS > 120) {
        std::fprintf(stderr, "send_burst: count 1..20000, timeout 1..120 s\n");
        return 2;
    }

    // An answers text of about 1.3 KB, like a real ten-question exam.
    std::string answers = "10";
    for (int q = 1; q <= 10; ++q)
        answers += "<:>السؤال رقم " + std::to_string(q) + "<:>1<:>جواب الطالب على هذا السؤال بكلمات عربية";
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/brimol.php";

    std::vector<Conn> conns(static_cast<size_t>(count));
    // All requests are built before t0, so encoding costs no measured time. FIRST_MEMBER 100 with
    // COUNT 3 gives members 100, 101 and 102. "Connection: close" is needed because the read loop
    // takes the server's close as the end of the reply.
    for (int i = 0; i < count; ++i) {
        std::string body = "?" + encode(url) + "&cmd=send&id_user=" + std::to_string(first + i) +
                           "&isgroup=no&txt=" + encode(answers) + "&id=" + exam + "&titre=" + encode("امتحان الفقه");
        conns[size_t(i)].request = "POST /brimol.php HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                   "\r\nContent-Type: application/x-www-form-urlencoded;charset=utf8\r\n"
                                   "Connection: close\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\n\r\n" + body;
    }

    int ep = epoll_create1(0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < count; ++i) {
        Conn& c = conns[size_t(i)];
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (c.fd < 0) {
            std::perror("socket");
            return 1;
        }
        int one = 1;
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        c.begin = Clock::now();
        int r = connect(c.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // A non-blocking connect normally reports EINPROGRESS, and EPOLLOUT later tells that it
        // finished. Any other error ends this request at once, and it counts as failed.
        if (r != 0 && errno != EINPROGRESS) {
            std::perror("connect");
            c.done = true;
            continue;
        }
        epoll_event ev{};
        ev.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        ev.data.u32 = uint32_t(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
    }

    // Connections that already failed send no events; left in the count, they would keep the loop
    // running until the deadline.
    int remaining = count;
    for (auto& c : conns)
        if (c.done)
            --remaining;
    std::vector<epoll_event> events(1024);
    char buf[65536];
    Clock::time_point deadline = t0 + std::chrono::seconds(timeoutS);
    while (remaining > 0 && Clock::now() < deadline) {
        // The 100 ms limit lets the deadline be checked even when no socket has news.
        int n = epoll_wait(ep, events.data(), int(events.size()), 100);
        for (int k = 0; k < n; ++k) {
            Conn& c = conns[events[size_t(k)].data.u32];
            if (c.done)
                continue;
            // A partial send resumes at c.sent on the next EPOLLOUT.
            if ((events[size_t(k)].events & EPOLLOUT) && c.sent < c.request.size()) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
                // SIGPIPE that would end the whole run.
                ssize_t w = send(c.fd, c.request.data() + c.sent, c.request.size() - c.sent, MSG_NOSIGNAL);
                if (w > 0)
                    c.sent += size_t(w);
                if (c.sent == c.request.size()) {
                    // Epoll is level-triggered here: a socket with nothing left to send stays
                    // writable and would wake the loop without pause, so EPOLLOUT is dropped.
                    epoll_event ev{};
                    ev.events = EPOLLIN | EPOLLRDHUP;
                    ev.data.u32 = events[size_t(k)].data.u32;
                    epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
                }
            }
            if (events[size_t(k)].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                for (;;) {
                    ssize_t got = recv(c.fd, buf, sizeof buf, 0);
                    if (got > 0) {
                        c.reply.append(buf, size_t(got));
                        continue;
                    }
                    // errno counts only when got is negative. EAGAIN means the reply may go on, so
                    // the connection waits for its next event.
                    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                        c.done = true;
                        c.end = Clock::now();
                        // rfind from position 0 is a prefix test; status 200 alone is not enough,
                        // the body must carry the success mark too.
                        c.ok = c.reply.rfind("HTTP/1.1 200", 0) == 0 && c.reply.find("debut|ok|fin") != std::string::npos;
                        close(c.fd);
                        --remaining;
                    }
                    break;
                }
            }
        }
    }
    Clock::time_point tEnd = Clock::now();

    std::vector<double> ms;
    int ok = 0, failed = 0, unfinished = 0;
    // Starting at t0 makes wall 0 when nothing succeeded, and the rate then prints as 0.
    Clock::time_point last = t0;
    for (auto& c : conns) {
        if (!c.done) {
            ++unfinished;
            continue;
        }
        if (c.ok) {
            ++ok;
            ms.push_back(std::chrono::duration<double, std::milli>(c.end - c.begin).count());
            last = std::max(last, c.end);
        } else {
            ++failed;
            if (failed <= 3)
                std::fprintf(stderr, "bad reply: %.200s\n", c.reply.c_str());
        }
    }
    std::sort(ms.begin(), ms.end());
    // With 10 sorted samples, p50 takes index 5 and p99 index 9, the slowest. The min keeps the
    // index inside the vector.
    auto pct = [&](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
    double wall = std::chrono::duration<double>(last - t0).count();
    std::printf("requests %d  ok %d  failed %d  unfinished %d\n", count, ok, failed, unfinished);
    std::printf("latency ms: p50 %.1f  p99 %.1f  slowest %.1f\n", pct(0.50), pct(0.99), ms.empty() ? 0.0 : ms.back());
    std::printf("all answered within %.3f s: %.0f requests/s\n", wall, wall > 0 ? double(ok) / wall : 0.0);
    (void)tEnd;
    // Failed and unfinished requests both give exit code 1; bad arguments give 2.
    return ok == count ? 0 : 1;
}
