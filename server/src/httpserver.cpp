#include "httpserver.h"

#include "commands.h"
#include "loglimit.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <microhttpd.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorlesk {

namespace {

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The refusal of a body the budget has no room for: the client's "try again".
const char *const kBusy = "";

} // namespace

std::string addressText(const sockaddr *a)
{
    char buf[INET6_ADDRSTRLEN] = {};
    if (!a)
        return {};
    if (a->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(a)->sin_addr, buf, sizeof buf);
    } else if (a->sa_family == AF_INET6) {
        const in6_addr &v6 = reinterpret_cast<const sockaddr_in6 *>(a)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            inet_ntop(AF_INET, v6.s6_addr + 12, buf, sizeof buf);
        else
            inet_ntop(AF_INET6, &v6, buf, sizeof buf);
    }
    return buf;
}

std::string networkOf(const std::string &address)
{
    if (address.find(':') == std::string::npos) {
        const size_t dot = address.rfind('.');
        return dot == std::string::npos ? std::string() : "net " + address.substr(0, dot);
    }
    in6_addr a {};
    if (inet_pton(AF_INET6, address.c_str(), &a) != 1)
        return {};
    std::memset(a.s6_addr + 8, 0, 8);
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &a, buf, sizeof buf);
    return std::string("net ") + buf;
}

std::string normalAddress(std::string_view text)
{
    if (text.size() >= INET6_ADDRSTRLEN)
        return {};
    std::string s(text);
    sockaddr_storage st {};
    if (inet_pton(AF_INET, s.c_str(), &reinterpret_cast<sockaddr_in *>(&st)->sin_addr) == 1) {
        st.ss_family = AF_INET;
        return addressText(reinterpret_cast<sockaddr *>(&st));
    }
    if (inet_pton(AF_INET6, s.c_str(), &reinterpret_cast<sockaddr_in6 *>(&st)->sin6_addr) == 1) {
        st.ss_family = AF_INET6;
        return addressText(reinterpret_cast<sockaddr *>(&st));
    }
    return {};
}

// One TCP connection, from its start to its close.
struct HttpServer::Connection
{
    int fd = -1;
    std::string address; // the TCP peer
    bool proxy = false; // a trusted proxy: its header names the client
    std::string network; // its IPv4 /24 or IPv6 /64
    unsigned daemon = 0; // whose slot it holds
    std::atomic<int64_t> deadline {0}; // end of the request being read; 0: none
    // Since when it waits for a request's headers (its start, or the end of
    // the previous reply); 0 while a request is read or answered.
    std::atomic<int64_t> waiting {0};
    bool cut = false; // shut down by the reaper (under m_peersMutex)
};

// A request handed to a handler thread; outlives the request when a reply
// comes late (after a failure already answered it).
struct HttpServer::Pending
{
    HttpServer *server = nullptr;
    MHD_Connection *connection = nullptr;
    std::atomic<bool> replied {false};
    std::string payload;

    void answer(std::string text)
    {
        if (replied.exchange(true))
            return;
        payload = std::move(text);
        server->resume(connection); // the upload belongs to the network thread again
    }
};

// One request: its body and what it holds of the body budget.
struct HttpServer::Upload
{
    HttpServer *server = nullptr;
    Connection *connection = nullptr;
    RequestInfo info; // info.source: the client, whose part of the budget it uses
    std::vector<char> body;
    size_t accounted = 0; // body memory reserved for it
    size_t declared = 0; // its announced length (0: none); it grows up to it
    bool small = false; // a body small enough for the part kept for such
    const char *refusal = nullptr; // the payload once the rest is read, when refused
    bool answered = false; // refused before the body was read
    // Its key is being looked at on a handler thread; then what was found.
    bool admitting = false;
    std::atomic<bool> admitted {false};
    uint64_t discarded = 0;
    std::shared_ptr<Pending> pending;

    ~Upload() { freeBody(); }
    void refuse(const char *payload)
    {
        refusal = payload;
        freeBody();
    }
    // The body's memory back, to the process and to the budget.
    void freeBody()
    {
        std::vector<char>().swap(body);
        if (accounted) {
            server->releaseBody(info.source, accounted, small);
            accounted = 0;
        }
    }
};

namespace {

MHD_Result sendPayload(MHD_Connection *c, std::string_view payload, bool close = false)
{
    // One copy, handed over to libmicrohttpd: big lists are not held twice.
    const size_t n = 6 + payload.size() + 4;
    char *text = static_cast<char *>(std::malloc(n));
    if (!text)
        return MHD_NO;
    std::memcpy(text, "debut|", 6);
    std::memcpy(text + 6, payload.data(), payload.size());
    std::memcpy(text + 6 + payload.size(), "|fin", 4);
    MHD_Response *resp = MHD_create_response_from_buffer(n, text, MHD_RESPMEM_MUST_FREE);
    if (!resp) {
        std::free(text);
        return MHD_NO;
    }
    MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
    MHD_add_response_header(resp, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    if (close)
        MHD_add_response_header(resp, MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_Result r = MHD_queue_response(c, MHD_HTTP_OK, resp);
    MHD_destroy_response(resp);
    return r;
}

HttpServer::Connection *connectionOf(MHD_Connection *c)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<HttpServer::Connection *>(info->socket_context) : nullptr;
}

std::string clientOf(MHD_Connection *c, const HttpServer::Connection *conn)
{
    if (!conn)
        return {};
    if (conn->proxy) {
        const char *named = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "X-Real-IP");
        std::string client = named ? normalAddress(named) : std::string();
        if (!client.empty())
            return client;
    }
    return conn->address;
}

// Makes room in the body for n more bytes, taken from the budget as they
// come (never on the announced length alone, which costs the sender
// nothing); false when the budget refuses.
bool grow(HttpServer *server, HttpServer::Upload *up, size_t n)
{
    const size_t need = up->body.size() + n;
    if (need <= up->body.capacity())
        return true;
    const size_t most = up->declared ? std::max(up->declared, need) : server->options().maxBody;
    const size_t target = std::min(most, std::max({need, 2 * up->body.capacity(), size_t(16384)}));
    const size_t cost = 2 * target > up->accounted ? 2 * target - up->accounted : 0;
    if (cost && !server->reserveBody(up->info.source, cost, up->small))
        return false;
    up->accounted += cost;
    up->body.reserve(target);
    return true;
}

// The refusal of a request whose key is not valid, before its body: "try
// again", and the connection closed, so its body is never read.
MHD_Result refuseUnkeyed(MHD_Connection *c, HttpServer::Upload *up)
{
    up->refuse(kBusy);
    up->answered = true;
    return sendPayload(c, kBusy, true);
}

// Once the request may go on: a declared length past the limit is refused
// before any of it is read.
MHD_Result headersAccepted(HttpServer *server, MHD_Connection *c, HttpServer::Upload *up, const char *method)
{
    if (std::strcmp(method, MHD_HTTP_METHOD_POST) != 0)
        return MHD_YES;
    const char *len = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (len) {
        char *end = nullptr;
        const unsigned long long n = std::strtoull(len, &end, 10);
        if (end != len && n > server->options().maxBody) {
            up->refuse(reply::tooLarge);
            up->answered = true;
            return sendPayload(c, reply::tooLarge);
        }
        if (end != len)
            up->declared = size_t(n);
    }
    up->small = up->declared && up->declared <= server->options().smallBody;
    return MHD_YES;
}

MHD_Result handleRequest(HttpServer *server, MHD_Connection *c, const char *url, const char *method,
                         const char *data, size_t *dataSize, void **conCls)
{
    const size_t maxBody = server->options().maxBody;
    auto *up = static_cast<HttpServer::Upload *>(*conCls);
    if (!up) {
        auto fresh = std::make_unique<HttpServer::Upload>();
        fresh->server = server;
        fresh->connection = connectionOf(c);
        // The path may carry the computer's key: it is never logged.
        fresh->info.path = url ? url : "";
        fresh->info.source = clientOf(c, fresh->connection);
        up = fresh.release();
        *conCls = up;
        if (up->connection)
            up->connection->waiting = 0; // its headers are in
        using Admission = HttpOptions::Admission;
        if (const auto &admit = server->options().admit) {
            const Admission a = admit(up->info, false);
            if (a == Admission::refuse)
                return refuseUnkeyed(c, up);
            if (a == Admission::unsure) {
                // Asked again where it may wait; the body stays unread meanwhile.
                up->admitting = true;
                MHD_suspend_connection(c);
                if (!server->hold()) {
                    MHD_resume_connection(c);
                    return MHD_YES; // stopping: refused when called again
                }
                if (!server->dispatch([server, up, c] {
                        bool ok = false;
                        try {
                            ok = server->options().admit(up->info, true) == Admission::admit;
                        } catch (...) { }
                        up->admitted = ok;
                        server->resume(c);
                    }))
                    server->resume(c);
                return MHD_YES;
            }
        }
        return headersAccepted(server, c, up, method);
    }
    if (up->admitting) {
        // Back from the handler thread with its verdict.
        up->admitting = false;
        if (!up->admitted)
            return refuseUnkeyed(c, up);
        const MHD_Result r = headersAccepted(server, c, up, method);
        // libmicrohttpd makes the call that follows the headers again.
        if (r != MHD_YES || up->refusal || *dataSize == 0)
            return r;
    }
    if (*dataSize != 0) {
        const size_t n = *dataSize;
        *dataSize = 0;
        if (!up->refusal) {
            if (up->body.size() + n > maxBody)
                // A body without a declared length (chunked) went past the
                // limit: libmicrohttpd takes a reply only once the body is
                // over, so the rest is read and dropped, within a bound.
                up->refuse(reply::tooLarge);
            else if (!grow(server, up, n))
                up->refuse(kBusy);
        }
        if (up->refusal) {
            up->discarded += n;
            return up->discarded > 16 * uint64_t(maxBody) ? MHD_NO : MHD_YES;
        }
        up->body.insert(up->body.end(), data, data + n);
        return MHD_YES;
    }
    // The request is all there: no deadline while it is answered.
    if (up->connection)
        up->connection->deadline = 0;
    if (up->refusal)
        return up->answered ? MHD_YES : sendPayload(c, up->refusal);
    if (std::strcmp(method, MHD_HTTP_METHOD_POST) != 0)
        return sendPayload(c, reply::unknownCommand);
    if (up->pending) {
        // Resumed: the handler has finished with the body, whose memory is
        // given back before the reply goes out.
        up->freeBody();
        return sendPayload(c, up->pending->payload);
    }

    auto pending = std::make_shared<HttpServer::Pending>();
    pending->server = server;
    pending->connection = c;
    up->pending = pending;
    MHD_suspend_connection(c);
    if (!server->hold()) {
        // Stopping: "try again".
        pending->replied = true;
        MHD_resume_connection(c);
        return MHD_YES;
    }
    const std::function<void(std::string)> reply = [pending](std::string payload) {
        pending->answer(std::move(payload));
    };
    const std::string_view body(up->body.data(), up->body.size());
    if (const auto &atOnce = server->options().atOnce) {
        try {
            if (atOnce(up->info, body, reply))
                return MHD_YES;
        } catch (...) {
            pending->answer({});
            return MHD_YES;
        }
    }
    std::function<void()> job = [server, up, reply] {
        try {
            server->respond(up->info, std::string_view(up->body.data(), up->body.size()), reply);
        } catch (...) {
            // Whatever failed (memory, most likely), the client hears "try again".
            reply({});
        }
    };
    if (!server->dispatch(std::move(job)))
        reply({}); // stopping, or no memory for the job: "try again"
    return MHD_YES;
}

MHD_Result onRequest(void *cls, MHD_Connection *c, const char *url, const char *method,
                     const char * /*version*/, const char *data, size_t *dataSize, void **conCls)
{
    try {
        return handleRequest(static_cast<HttpServer *>(cls), c, url, method, data, dataSize, conCls);
    } catch (...) {
        // Out of memory for this request: it goes, the server stays.
        return MHD_NO;
    }
}

void onCompleted(void *cls, MHD_Connection *, void **conCls, MHD_RequestTerminationCode)
{
    // Taken back from libmicrohttpd, which held it since the request began.
    std::unique_ptr<HttpServer::Upload> up(static_cast<HttpServer::Upload *>(*conCls));
    *conCls = nullptr;
    if (!up)
        return;
    // The next request on this connection has its own time, from now.
    const unsigned seconds = static_cast<HttpServer *>(cls)->options().requestSeconds;
    const int64_t now = nowNs();
    if (up->connection) {
        up->connection->waiting = now;
        if (seconds)
            up->connection->deadline = now + int64_t(seconds) * 1000000000;
    }
}

void onConnection(void *cls, MHD_Connection *c, void **socketContext, MHD_ConnectionNotificationCode toe)
{
    const auto *daemon = static_cast<const HttpServer::DaemonSlot *>(cls);
    HttpServer *server = daemon->server;
    if (toe == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo *fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo *addr = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        *socketContext = nullptr;
        if (!fd)
            return;
        try {
            auto conn = std::make_unique<HttpServer::Connection>();
            conn->fd = fd->connect_fd;
            conn->address = addressText(addr ? addr->client_addr : nullptr);
            conn->network = networkOf(conn->address);
            conn->proxy = server->trusted(conn->address);
            conn->daemon = daemon->index;
            server->connectionStarted(conn.get());
            *socketContext = conn.release();
        } catch (...) {
            // A connection that cannot be counted is not served.
            shutdown(fd->connect_fd, SHUT_RDWR);
        }
        return;
    }
    std::unique_ptr<HttpServer::Connection> conn(static_cast<HttpServer::Connection *>(*socketContext));
    *socketContext = nullptr;
    if (conn)
        server->connectionClosed(conn.get());
}

MHD_Result onAccept(void *cls, const sockaddr *addr, socklen_t)
{
    try {
        return static_cast<HttpServer *>(cls)->allowConnection(addr) ? MHD_YES : MHD_NO;
    } catch (...) {
        return MHD_NO;
    }
}

void onError(void *, const char *fmt, va_list ap)
{
    // One kind per message of the library: a flood of cut connections
    // writes a line or two a minute.
    char text[512];
    const int n = std::vsnprintf(text, sizeof text, fmt, ap);
    if (n < 0)
        return;
    std::string line = std::string("vorlesk-server: ") + text;
    if (line.empty() || line.back() != '\n')
        line += '\n';
    logLimited(fmt, line);
}

// A thousand students connecting in the same second need a thousand
// descriptors. Without a wish, as many as the hard limit allows.
unsigned raiseDescriptorLimit(unsigned wanted)
{
    const unsigned most = 65536 - 256;
    if (wanted == 0) {
        struct rlimit rl;
        wanted = most;
        if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_max != RLIM_INFINITY && rl.rlim_max < most + 256)
            wanted = rl.rlim_max > 512 ? unsigned(rl.rlim_max - 256) : 256;
    }
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return wanted;
    rlim_t need = rlim_t(wanted) + 64;
    if (rl.rlim_cur < need) {
        rl.rlim_cur = rl.rlim_max == RLIM_INFINITY ? need : std::min(need, rl.rlim_max);
        setrlimit(RLIMIT_NOFILE, &rl);
        getrlimit(RLIMIT_NOFILE, &rl);
    }
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < need)
        return rl.rlim_cur > 128 ? unsigned(rl.rlim_cur - 64) : 64;
    return wanted;
}

} // namespace

HttpServer::HttpServer(HttpOptions options, Handler handler)
    : m_options(std::move(options))
    , m_handler(std::move(handler))
{ }

HttpServer::~HttpServer() { stop(); }

bool HttpServer::hold()
{
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    if (m_stopping)
        return false;
    ++m_suspended;
    return true;
}

bool HttpServer::dispatch(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        if (m_stopping)
            return false; // the handler threads may be gone
        try {
            m_jobs.push_back(std::move(job));
        } catch (...) {
            return false;
        }
    }
    m_jobsCv.notify_one();
    return true;
}

namespace {

// The replies the outermost HeldReplies of this thread keeps.
thread_local bool t_holding = false;
thread_local std::vector<std::pair<HttpServer *, MHD_Connection *>> t_held;

} // namespace

void HttpServer::resume(MHD_Connection *c)
{
    if (t_holding) {
        try {
            t_held.emplace_back(this, c);
            return;
        } catch (...) {
            // No memory to keep it: it goes now.
        }
    }
    MHD_resume_connection(c);
    released(1);
}

void HttpServer::released(unsigned connections)
{
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    m_suspended -= connections;
    if (m_suspended == 0)
        m_resumedCv.notify_all();
}

HttpServer::HeldReplies::HeldReplies()
    : m_outermost(!t_holding)
{
    t_holding = true;
}

HttpServer::HeldReplies::~HeldReplies()
{
    if (!m_outermost)
        return;
    t_holding = false;
    // Usually all of one server.
    for (size_t i = 0; i < t_held.size(); ++i) {
        HttpServer *server = t_held[i].first;
        if (!server)
            continue;
        unsigned count = 0;
        for (size_t k = i; k < t_held.size(); ++k) {
            if (t_held[k].first == server) {
                MHD_resume_connection(t_held[k].second);
                t_held[k].first = nullptr;
                ++count;
            }
        }
        server->released(count);
    }
    t_held.clear();
}

void HttpServer::work()
{
    if (m_options.handlerStart)
        m_options.handlerStart();
    std::unique_lock<std::mutex> lock(m_jobsMutex);
    if (++m_started == m_workers.size())
        m_resumedCv.notify_all();
    for (;;) {
        m_jobsCv.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // stopping, and every suspended connection resumed
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job(); // answers its request whatever happens
        lock.lock();
    }
}

bool HttpServer::trusted(const std::string &address) const
{
    return std::find(m_trusted.begin(), m_trusted.end(), address) != m_trusted.end();
}

// The limits hold for the whole process, whichever network thread's socket
// the kernel gives a connection to (they may pass by one per network thread
// that accepts at the same moment).
// The slots themselves are each daemon's own: at its limit libmicrohttpd
// stops accepting and the connections wait in its listen backlog, instead
// of being accepted and closed. Here only what one address or network holds.
bool HttpServer::allowConnection(const sockaddr *peer)
{
    if (m_options.perAddressLimit == 0)
        return true;
    const std::string address = addressText(peer);
    if (address.empty() || trusted(address))
        return true;
    const std::string network = networkOf(address);
    std::lock_guard<std::mutex> lock(m_peersMutex);
    auto it = m_connectionsOf.find(address);
    if (it != m_connectionsOf.end() && it->second >= m_options.perAddressLimit)
        return false;
    it = m_connectionsOf.find(network);
    return it == m_connectionsOf.end() || it->second < m_options.perNetworkLimit;
}

void HttpServer::connectionStarted(Connection *c)
{
    const int64_t now = nowNs();
    c->waiting = now;
    if (m_options.requestSeconds)
        c->deadline = now + int64_t(m_options.requestSeconds) * 1000000000;
    std::lock_guard<std::mutex> lock(m_peersMutex);
    m_connections.insert(c);
    if (c->daemon < m_connectionsIn.size())
        ++m_connectionsIn[c->daemon];
    if (m_options.perAddressLimit == 0 || trusted(c->address))
        return;
    try {
        ++m_connectionsOf[c->address];
        if (!c->network.empty())
            ++m_connectionsOf[c->network];
    } catch (...) {
        connectionClosedLocked(c);
        throw;
    }
}

void HttpServer::connectionClosed(Connection *c)
{
    std::lock_guard<std::mutex> lock(m_peersMutex);
    connectionClosedLocked(c);
}

void HttpServer::connectionClosedLocked(Connection *c)
{
    if (!m_connections.erase(c))
        return;
    if (c->daemon < m_connectionsIn.size() && m_connectionsIn[c->daemon])
        --m_connectionsIn[c->daemon];
    if (m_options.perAddressLimit == 0 || trusted(c->address))
        return;
    for (const std::string *key : {&c->address, &c->network}) {
        auto it = m_connectionsOf.find(*key);
        if (it != m_connectionsOf.end() && --it->second == 0)
            m_connectionsOf.erase(it);
    }
}

bool HttpServer::reserveBody(const std::string &client, size_t bytes, bool small)
{
    const std::string network = networkOf(client);
    std::lock_guard<std::mutex> lock(m_peersMutex);
    if (m_bodyBytes + bytes > m_options.bodyMemory)
        return false;
    // Large bodies leave the last quarter to the small ones.
    if (!small && m_largeBytes + bytes > m_options.bodyMemory - m_options.bodyMemory / 4)
        return false;
    // A network (students of one school, say) twice a client's part.
    const size_t limit = m_options.bodyMemoryPerAddress;
    const size_t netLimit = std::min(m_options.bodyMemory, 2 * limit);
    auto mineIt = m_bodyOf.find(client);
    auto netIt = network.empty() ? m_bodyOf.end() : m_bodyOf.find(network);
    if ((mineIt != m_bodyOf.end() && mineIt->second + bytes > limit)
        || (netIt != m_bodyOf.end() && netIt->second + bytes > netLimit) || bytes > limit)
        return false;
    m_bodyOf[client] += bytes;
    if (!network.empty()) {
        try {
            m_bodyOf[network] += bytes;
        } catch (...) {
            releaseBodyLocked(client, std::string(), bytes, true);
            throw;
        }
    }
    m_bodyBytes += bytes;
    if (!small)
        m_largeBytes += bytes;
    return true;
}

void HttpServer::releaseBody(const std::string &client, size_t bytes, bool small)
{
    const std::string network = networkOf(client);
    std::lock_guard<std::mutex> lock(m_peersMutex);
    releaseBodyLocked(client, network, bytes, small);
    m_bodyBytes -= std::min(bytes, m_bodyBytes);
}

void HttpServer::releaseBodyLocked(const std::string &client, const std::string &network, size_t bytes,
                                   bool small)
{
    if (!small)
        m_largeBytes -= std::min(bytes, m_largeBytes);
    for (const std::string *key : {&client, &network}) {
        if (key->empty())
            continue;
        auto it = m_bodyOf.find(*key);
        if (it != m_bodyOf.end()) {
            it->second -= std::min(bytes, it->second);
            if (it->second == 0)
                m_bodyOf.erase(it);
        }
    }
}

size_t HttpServer::bodyBytes()
{
    std::lock_guard<std::mutex> lock(m_peersMutex);
    return m_bodyBytes;
}

size_t HttpServer::connections()
{
    std::lock_guard<std::mutex> lock(m_peersMutex);
    return m_connections.size();
}

// Requests past their deadline lose their connection, however busy they keep it.
void HttpServer::reap()
{
    std::unique_lock<std::mutex> lock(m_peersMutex);
    while (!m_reaperStop) {
        m_reaperCv.wait_for(lock, std::chrono::milliseconds(250));
        const int64_t now = nowNs();
        for (Connection *c : m_connections) {
            const int64_t deadline = c->deadline.load();
            if (deadline != 0 && now > deadline && !c->cut) {
                c->cut = true;
                shutdown(c->fd, SHUT_RDWR); // libmicrohttpd sees the end and closes it
            }
        }
        dropSlowest(now);
        // Its summaries go to stderr, which may block: not under the lock
        // every new connection takes.
        lock.unlock();
        serverLog().flush(logClockMs());
        lock.lock();
    }
}

// The standard defence against slow clients: when a daemon's slots run
// short, the connections that have waited longest for their headers make
// room for complete requests (waiting in the backlog meanwhile).
void HttpServer::dropSlowest(int64_t now)
{
    const unsigned limit = m_daemonLimit;
    const unsigned high = limit - limit / 16; // short of slots from this on
    const unsigned low = std::min(high - 1, limit - limit / 8); // dropped down to this
    const int64_t grace = int64_t(m_options.headerGraceSeconds) * 1000000000;
    for (unsigned d = 0; d < m_connectionsIn.size(); ++d) {
        if (m_connectionsIn[d] < high)
            continue;
        std::vector<std::pair<int64_t, Connection *>> slow;
        for (Connection *c : m_connections) {
            const int64_t since = c->waiting.load();
            if (c->daemon == d && !c->cut && since != 0 && now - since >= grace)
                slow.emplace_back(since, c);
        }
        const size_t n = std::min(slow.size(), size_t(m_connectionsIn[d] - low));
        std::partial_sort(slow.begin(), slow.begin() + n, slow.end());
        for (size_t i = 0; i < n; ++i) {
            slow[i].second->cut = true;
            shutdown(slow[i].second->fd, SHUT_RDWR);
        }
    }
}

void HttpServer::start()
{
    sockaddr_storage addr {};
    socklen_t addrLen = 0;
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME;
    auto *a4 = reinterpret_cast<sockaddr_in *>(&addr);
    auto *a6 = reinterpret_cast<sockaddr_in6 *>(&addr);
    if (inet_pton(AF_INET, m_options.address.c_str(), &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons(m_options.port);
        addrLen = sizeof *a4;
    } else if (inet_pton(AF_INET6, m_options.address.c_str(), &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(m_options.port);
        addrLen = sizeof *a6;
        flags |= MHD_USE_IPv6;
    } else {
        throw std::runtime_error("not a numeric address: " + m_options.address);
    }
    const std::string where = m_options.address + ":" + std::to_string(m_options.port);
    m_trusted.clear();
    for (const std::string &p : m_options.trustedProxies) {
        std::string a = normalAddress(p);
        if (a.empty())
            throw std::runtime_error("not a numeric proxy address: " + p);
        m_trusted.push_back(a);
    }
    // The budget holds at least one body of the largest size.
    m_options.bodyMemory = std::max(m_options.bodyMemory, 2 * m_options.maxBody);
    if (m_options.bodyMemoryPerAddress == 0)
        m_options.bodyMemoryPerAddress = m_options.bodyMemory / 4;
    m_options.bodyMemoryPerAddress =
        std::min(m_options.bodyMemory, std::max(m_options.bodyMemoryPerAddress, 2 * m_options.maxBody));

    m_port = m_options.port;
    if (!m_options.reusePort) {
        // The port must be free of everyone else, as a plain bind would find it.
        int probe = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (addr.ss_family == AF_INET6)
            setsockopt(probe, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        socklen_t len = addrLen;
        const bool free = probe >= 0 && bind(probe, reinterpret_cast<sockaddr *>(&addr), addrLen) == 0
            && getsockname(probe, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
        const int error = errno;
        if (probe >= 0)
            close(probe);
        if (!free)
            throw std::runtime_error("cannot listen on " + where + ": " + std::strerror(error));
        m_port = ntohs(addr.ss_family == AF_INET6 ? a6->sin6_port : a4->sin_port);
    }
    unsigned threads = m_options.threads ? m_options.threads : 1;
    m_connectionLimit = raiseDescriptorLimit(m_options.connectionLimit);
    // Each daemon its share: the kernel spreads new connections evenly
    // over the listening sockets.
    m_daemonLimit = std::max(1u, m_connectionLimit / threads);
    m_connectionsIn.assign(threads, 0);
    m_slots.clear();
    for (unsigned i = 0; i < threads; ++i)
        m_slots.push_back(DaemonSlot {this, i});
    if (m_options.perNetworkLimit == 0)
        m_options.perNetworkLimit = 4 * m_options.perAddressLimit;
    m_options.smallBody = std::min(m_options.smallBody, m_options.maxBody / 4);
    unsigned workers = m_options.workers ? m_options.workers : 2 * threads;
    {
        std::unique_lock<std::mutex> lock(m_jobsMutex);
        m_stopping = false;
        m_started = 0;
        for (unsigned i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { work(); });
        m_resumedCv.wait(lock, [this] { return m_started == m_workers.size(); });
    }
    m_reaperStop = false;
    m_reaper = std::thread([this] { reap(); });
    for (unsigned i = 0; i < threads; ++i) {
        if (addr.ss_family == AF_INET6)
            a6->sin6_port = htons(m_port);
        else
            a4->sin_port = htons(m_port);
        MHD_OptionItem opts[] = {
            {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&onError), nullptr},
            {MHD_OPTION_SOCK_ADDR, 0, &addr},
            {MHD_OPTION_LISTENING_ADDRESS_REUSE, 1, nullptr},
            {MHD_OPTION_LISTEN_BACKLOG_SIZE, m_options.listenBacklog, nullptr},
            {MHD_OPTION_CONNECTION_LIMIT, m_daemonLimit, nullptr},
            {MHD_OPTION_CONNECTION_TIMEOUT, m_options.timeoutSeconds, nullptr},
            {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&onCompleted), this},
            {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&onConnection), &m_slots[i]},
            {MHD_OPTION_END, 0, nullptr},
        };
        MHD_Daemon *d = MHD_start_daemon(flags, m_port, &onAccept, this, &onRequest, this, MHD_OPTION_ARRAY,
                                         opts, MHD_OPTION_END);
        if (!d) {
            stop();
            throw std::runtime_error("cannot listen on " + where);
        }
        m_daemons.push_back(d);
        const MHD_DaemonInfo *info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
        if (info && info->port)
            m_port = info->port; // the one picked for port 0
    }
}

void HttpServer::stopWorkers()
{
    {
        std::unique_lock<std::mutex> lock(m_jobsMutex);
        m_stopping = true;
        m_jobsCv.notify_all();
        // Every reply under way is given (a send may finish on another thread).
        m_resumedCv.wait(lock, [this] { return m_suspended == 0; });
    }
    for (std::thread &t : m_workers)
        t.join();
    m_workers.clear();
    {
        std::lock_guard<std::mutex> lock(m_peersMutex);
        m_reaperStop = true;
    }
    m_reaperCv.notify_all();
    if (m_reaper.joinable())
        m_reaper.join();
}

void HttpServer::stop()
{
    // The handlers finish first: libmicrohttpd must not stop while a
    // connection is suspended.
    stopWorkers();
    for (MHD_Daemon *d : m_daemons)
        MHD_stop_daemon(d);
    m_daemons.clear();
}

} // namespace vorlesk
