// The console's listener: libmicrohttpd, a thread per connection (staff are
// few; a password check may keep one waiting), small bounds on everything.
#include "console.h"
#include "form.h"
#include "httpserver.h"

#include <arpa/inet.h>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>

namespace vorlesk {
namespace {

// One request's upload, kept across the several calls libmicrohttpd makes to onRequest for it. The
// first call creates it and stores it in *state; onCompleted deletes it.
struct Upload
{
    std::string body;
    // Once set it stays set: the rest of the body is dropped and the request ends in a 413.
    bool tooLarge = false;
};

std::string peerOf(MHD_Connection *c)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return addressText(info ? info->client_addr : nullptr);
}

std::string header(MHD_Connection *c, const char *name)
{
    const char *v = MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
    return v ? v : "";
}

MHD_Result send(MHD_Connection *c, const ConsoleResponse &r)
{
    // The body is copied because libmicrohttpd may still be sending after this function has
    // returned and r is gone.
    MHD_Response *resp = MHD_create_response_from_buffer(r.body.size(), const_cast<char *>(r.body.data()),
                                                         MHD_RESPMEM_MUST_COPY);
    if (!resp)
        return MHD_NO;
    MHD_add_response_header(resp, "Content-Type", r.type.c_str());
    for (const auto &h : r.headers)
        MHD_add_response_header(resp, h.first.c_str(), h.second.c_str());
    MHD_Result ok = MHD_queue_response(c, unsigned(r.status), resp);
    // Gives up this function's own reference only; a queued response is kept by the connection
    // until it is sent.
    MHD_destroy_response(resp);
    return ok;
}

MHD_Result onRequest(void *cls, MHD_Connection *c, const char *url, const char *method, const char *,
                     const char *data, size_t *size, void **state)
{
    auto *server = static_cast<ConsoleServer *>(cls);
    const bool post = std::strcmp(method, "POST") == 0;
    // The first call for a request has no state yet. A POST returns here to wait for its body; any
    // other method goes straight on to its answer.
    if (!*state) {
        auto *up = new Upload;
        *state = up;
        if (post) {
            const std::string length = header(c, "Content-Length");
            // A declared length over the limit marks the upload before a byte of it is stored. The
            // header may be absent, so the chunks are counted below as well.
            if (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > ConsoleServer::maxBody)
                up->tooLarge = true;
            return MHD_YES;
        }
    }
    auto *up = static_cast<Upload *>(*state);
    // Each chunk is reported as used up by setting *size to 0. The call after the last chunk
    // arrives with *size already 0 and falls through to the answer.
    if (post && *size) {
        if (!up->tooLarge && up->body.size() + *size <= ConsoleServer::maxBody)
            up->body.append(data, *size);
        else
            up->tooLarge = true;
        *size = 0;
        return MHD_YES;
    }
    ConsoleResponse out;
    if (up->tooLarge) {
        out.status = 413;
        out.body = "<!DOCTYPE html><html lang=\"ar\" dir=\"rtl\"><meta charset=\"utf-8\"><p>الملف أكبر مما "
                   "تقبله اللوحة (4 ميغابايت).</p></html>";
        return send(c, out);
    }
    ConsoleRequest r;
    r.method = method;
    std::string target = url ? url : "/";
    r.path = target;
    // libmicrohttpd hands the path without its query: the arguments again as a form.
    std::string query;
    // Key and value are encoded again because they arrive decoded: a value "a&b" joined as it is
    // would read as two arguments.
    MHD_get_connection_values(
        c, MHD_GET_ARGUMENT_KIND,
        [](void *cls, MHD_ValueKind, const char *key, const char *value) -> MHD_Result {
            auto *q = static_cast<std::string *>(cls);
            // Stops the walk once the text has passed 64 KiB, so arguments beyond that never reach
            // the console.
            if (q->size() > 64 * 1024)
                return MHD_NO;
            if (!q->empty())
                *q += '&';
            *q += percentEncode(key) + "=" + percentEncode(value ? value : "");
            return MHD_YES;
        },
        &query);
    r.query = std::move(query);
    r.body = std::move(up->body);
    r.cookie = header(c, "Cookie");
    r.fetchSite = header(c, "Sec-Fetch-Site");
    r.source = peerOf(c);
    // X-Real-IP counts only when the connection comes from a listed proxy; from others the header
    // is ignored, since a browser could send whatever it likes. A header that gives no address
    // leaves the peer's own.
    if (server->trusted(r.source)) {
        std::string named = normalAddress(header(c, "X-Real-IP"));
        if (!named.empty())
            r.source = named;
    }
    out = server->console().handle(r);
    return send(c, out);
}

void onCompleted(void *, MHD_Connection *, void **state, MHD_RequestTerminationCode)
{
    // Also right for a request that ended before onRequest set a state: deleting a null pointer
    // does nothing.
    delete static_cast<Upload *>(*state);
    *state = nullptr;
}

} // namespace

ConsoleServer::ConsoleServer(Console &console, std::string address, uint16_t port,
                             std::vector<std::string> trustedProxies)
    : m_console(console)
    , m_address(std::move(address))
    , m_port(port)
    , m_trusted(std::move(trustedProxies))
{ }

ConsoleServer::~ConsoleServer() { stop(); }

bool ConsoleServer::trusted(const std::string &address) const
{
    // Compared as text, so an entry must be spelled just as addressText writes the peer's address.
    for (const std::string &t : m_trusted)
        if (t == address)
            return true;
    return false;
}

void ConsoleServer::start()
{
    sockaddr_storage addr {};
    auto *a4 = reinterpret_cast<sockaddr_in *>(&addr);
    auto *a6 = reinterpret_cast<sockaddr_in6 *>(&addr);
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
    // Both views share one zeroed buffer; the parse that succeeds decides the family. Host names
    // are not looked up.
    if (inet_pton(AF_INET, m_address.c_str(), &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons(m_port);
    } else if (inet_pton(AF_INET6, m_address.c_str(), &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(m_port);
        flags |= MHD_USE_IPv6;
    } else {
        throw std::runtime_error("console: not a numeric address: " + m_address);
    }
    // Each connection's thread opens a database connection of its own while
    // it lives: few, for a few staff (behind nginx they all come from one
    // address, which nginx limits per client instead).
    m_daemon = MHD_start_daemon(flags, m_port, nullptr, nullptr, &onRequest, this, MHD_OPTION_SOCK_ADDR,
                                &addr, MHD_OPTION_CONNECTION_LIMIT, 24u, MHD_OPTION_CONNECTION_TIMEOUT, 30u,
                                MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr, MHD_OPTION_END);
    if (!m_daemon)
        throw std::runtime_error("console: cannot listen on " + m_address + ":" + std::to_string(m_port));
    // With port 0 the system picks a free one; reading it back lets port() return the real number.
    const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    if (info)
        m_port = info->port;
}

void ConsoleServer::stop()
{
    // Clearing the pointer makes a second call harmless, such as an explicit stop() followed by
    // the destructor.
    if (m_daemon) {
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
    }
}

} // namespace vorlesk
