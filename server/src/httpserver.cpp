#include "httpserver.h"

#include "commands.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <stdexcept>
#include <cerrno>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorlesk {
namespace {

struct Upload {
    RequestInfo info;
    std::string body;
    bool refused = false;   // over the body limit
    bool answered = false;  // refused before the body was read
    uint64_t discarded = 0;
    bool handling = false;  // suspended while a handler thread works on it
    std::string payload;    // its result, sent once the connection is resumed
};

MHD_Result sendPayload(MHD_Connection* c, const std::string& payload)
{
    std::string text = envelope(payload);
    MHD_Response* resp = MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()),
                                                         MHD_RESPMEM_MUST_COPY);
    if (!resp)
        return MHD_NO;
    MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
    MHD_add_response_header(resp, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_Result r = MHD_queue_response(c, MHD_HTTP_OK, resp);
    MHD_destroy_response(resp);
    return r;
}

// The sender's address, as the audit log and the send history name it.
std::string sourceAddress(MHD_Connection* c)
{
    const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!ci || !ci->client_addr)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* a = ci->client_addr;
    if (a->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
    else if (a->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text, sizeof text);
    return text;
}

MHD_Result onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                     const char* /*version*/, const char* data, size_t* dataSize, void** conCls)
{
    auto* server = static_cast<HttpServer*>(cls);
    auto* up = static_cast<Upload*>(*conCls);
    if (!up) {
        up = new Upload;
        *conCls = up;
        // The path may carry the computer's key: it is never logged.
        up->info.path = url ? url : "";
        up->info.source = sourceAddress(c);
        if (std::strcmp(method, MHD_HTTP_METHOD_POST) == 0) {
            // Refuse a declared oversized body before reading any of it.
            const char* len = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            if (len) {
                char* end = nullptr;
                unsigned long long n = std::strtoull(len, &end, 10);
                if (end != len && n > server->maxBody()) {
                    up->refused = up->answered = true;
                    return sendPayload(c, reply::tooLarge);
                }
            }
        }
        return MHD_YES;
    }
    if (*dataSize != 0) {
        if (!up->refused && up->body.size() + *dataSize > server->maxBody()) {
            // A body without a declared length (chunked) went past the limit:
            // libmicrohttpd takes a reply only once the body is over, so the
            // rest is read and dropped, within a bound.
            up->refused = true;
            up->body.clear();
            up->body.shrink_to_fit();
        }
        if (up->refused) {
            up->discarded += *dataSize;
            *dataSize = 0;
            return up->discarded > 16 * uint64_t(server->maxBody()) ? MHD_NO : MHD_YES;
        }
        up->body.append(data, *dataSize);
        *dataSize = 0;
        return MHD_YES;
    }
    if (up->refused)
        return up->answered ? MHD_YES : sendPayload(c, reply::tooLarge);
    if (std::strcmp(method, MHD_HTTP_METHOD_POST) != 0)
        return sendPayload(c, reply::unknownCommand);
    if (up->handling) {
        // Resumed: the handler has finished.
        up->handling = false;
        return sendPayload(c, up->payload);
    }
    up->handling = true;
    MHD_suspend_connection(c);
    const bool queued = server->dispatch([server, c, up] {
        server->respond(up->info, up->body, [server, c, up](std::string payload) {
            up->payload = std::move(payload);
            server->resume(c); // up belongs to the network thread again
        });
    });
    if (!queued) {
        // Stopping: "try again".
        up->payload.clear();
        MHD_resume_connection(c);
    }
    return MHD_YES;
}

void onCompleted(void*, MHD_Connection*, void** conCls, MHD_RequestTerminationCode)
{
    delete static_cast<Upload*>(*conCls);
    *conCls = nullptr;
}

void onError(void*, const char* fmt, va_list ap)
{
    std::fputs("vorlesk-server: ", stderr);
    std::vfprintf(stderr, fmt, ap);
}

// A thousand students connecting in the same second need a thousand descriptors.
unsigned raiseDescriptorLimit(unsigned wanted)
{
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
    : m_options(std::move(options)), m_handler(std::move(handler))
{
}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::dispatch(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        if (m_stopping)
            return false;
        m_jobs.push_back(std::move(job));
        ++m_suspended;
    }
    m_jobsCv.notify_one();
    return true;
}

void HttpServer::resume(MHD_Connection* c)
{
    MHD_resume_connection(c);
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    if (--m_suspended == 0)
        m_resumedCv.notify_all();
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
        job();
        lock.lock();
    }
}

void HttpServer::start()
{
    sockaddr_storage addr{};
    socklen_t addrLen = 0;
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME;
    auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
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
    m_port = m_options.port;
    if (!m_options.reusePort) {
        // The port must be free of everyone else, as a plain bind would find it.
        int probe = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (addr.ss_family == AF_INET6)
            setsockopt(probe, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        socklen_t len = addrLen;
        const bool free = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&addr), addrLen) == 0
                          && getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        const int error = errno;
        if (probe >= 0)
            close(probe);
        if (!free)
            throw std::runtime_error("cannot listen on " + where + ": " + std::strerror(error));
        m_port = ntohs(addr.ss_family == AF_INET6 ? a6->sin6_port : a4->sin_port);
    }
    unsigned threads = m_options.threads ? m_options.threads : 1;
    unsigned limit = raiseDescriptorLimit(m_options.connectionLimit);
    unsigned workers = m_options.workers ? m_options.workers : 2 * threads;
    {
        std::unique_lock<std::mutex> lock(m_jobsMutex);
        m_stopping = false;
        m_started = 0;
        for (unsigned i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { work(); });
        m_resumedCv.wait(lock, [this] { return m_started == m_workers.size(); });
    }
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
            {MHD_OPTION_CONNECTION_LIMIT, (limit + threads - 1) / threads, nullptr},
            {MHD_OPTION_CONNECTION_TIMEOUT, m_options.timeoutSeconds, nullptr},
            {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&onCompleted), nullptr},
            {MHD_OPTION_END, 0, nullptr},
        };
        MHD_Daemon* d = MHD_start_daemon(flags, m_port, nullptr, nullptr, &onRequest, this, MHD_OPTION_ARRAY, opts,
                                         MHD_OPTION_END);
        if (!d) {
            stop();
            throw std::runtime_error("cannot listen on " + where);
        }
        m_daemons.push_back(d);
        const MHD_DaemonInfo* info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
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
    for (std::thread& t : m_workers)
        t.join();
    m_workers.clear();
}

void HttpServer::stop()
{
    // The handlers finish first: libmicrohttpd must not stop while a
    // connection is suspended.
    stopWorkers();
    for (MHD_Daemon* d : m_daemons)
        MHD_stop_daemon(d);
    m_daemons.clear();
}

} // namespace vorlesk
