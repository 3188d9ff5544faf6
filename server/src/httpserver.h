// The HTTP side: libmicrohttpd with its epoll thread pool. Every POST body is
// collected up to a limit and handed to one callback; the reply always goes
// out as 200 with the "debut|" … "|fin" envelope.
//
// It stays up for the students when some client misbehaves: one address (and
// one network) holds only so many connections, a request's headers and body
// must arrive within a fixed time whatever trickles in, a request without a
// valid computer key is refused before its body is read, and the bodies
// being read or handled share one memory budget, taken as their bytes
// arrive (each address a part of it, small bodies a part of their own).
// When the connection slots run short it stops accepting, so that new
// connections wait in the listen backlog, and drops the connections that
// have been slowest to send their headers.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "request.h"

struct MHD_Daemon;
struct MHD_Connection;
struct sockaddr;

namespace vorlesk {

struct HttpOptions
{
    std::string address = "127.0.0.1";
    uint16_t port = 8080; // 0 picks a free port
    unsigned threads = 4; // network threads
    unsigned workers = 0; // handler threads; 0: two per network thread
    // Simultaneous connections; 0: as many as the descriptor limit allows
    // (at most 65,280). Past it, new ones wait in the listen backlog.
    unsigned connectionLimit = 0;
    // Connections from one address; an institute behind one NAT address
    // sends its whole class at the end of an exam. 0: no limit.
    unsigned perAddressLimit = 256;
    // From one network (IPv4 /24, IPv6 /64); 0: four times perAddressLimit.
    unsigned perNetworkLimit = 0;
    // Per listening socket (one per network thread); the kernel caps it at
    // net.core.somaxconn.
    unsigned listenBacklog = 16384;
    // When the slots run short, connections that have waited this long for
    // their request headers are dropped, oldest first.
    unsigned headerGraceSeconds = 2;
    unsigned timeoutSeconds = 30; // idle connection (restarts with each byte)
    // Headers and body of one request, from the connection or the end of the
    // previous reply, however slowly they trickle in. The client itself
    // gives up after 10 s. 0: none.
    unsigned requestSeconds = 20;
    size_t maxBody = 4 * 1024 * 1024;
    // Bodies being read or handled, each counted twice (its decoded fields
    // take about as much again), as their bytes arrive. A body that finds
    // no room is refused.
    size_t bodyMemory = 256 * 1024 * 1024;
    // One client's (and one network's) part; 0: a quarter of bodyMemory.
    size_t bodyMemoryPerAddress = 0;
    // Bodies up to this size (a student's answers to a long exam) may use
    // the last quarter of bodyMemory, which larger ones leave free. At most
    // a quarter of maxBody.
    size_t smallBody = 1024 * 1024;
    // Numeric addresses of reverse proxies whose "X-Real-IP" header names
    // the client; from anyone else the header is ignored.
    std::vector<std::string> trustedProxies;
    // Other vorlesk-server processes may listen on the same port (they
    // must share a PostgreSQL database); the kernel spreads the connections.
    bool reusePort = false;
    // Run once on each handler thread before start() returns (opening its
    // database connection, so the first students do not wait for it).
    std::function<void()> handlerStart;
    // Looked at once a request's headers are in, before any of its body is
    // read or given memory: refuse answers "try again" at once and closes
    // the connection. Called on the network thread with mayWait false,
    // where it must not wait for anything (unsure: it is asked again on a
    // handler thread with mayWait true). None: every request is admitted.
    enum class Admission { admit, refuse, unsure };
    std::function<Admission(const RequestInfo &info, bool mayWait)> admit;
    // Tried first on the network thread with a whole request: true when it
    // took it (its reply comes through the function it was given, from any
    // thread); false, having done nothing, to leave it to a handler thread.
    // It must not wait for anything.
    std::function<bool(const RequestInfo &info, std::string_view body,
                       const std::function<void(std::string)> &reply)>
        atOnce;
};

// The numeric text of an address ("::ffff:1.2.3.4" as "1.2.3.4"), or empty
// when the text is not a numeric IPv4 or IPv6 address.
std::string normalAddress(std::string_view text);
// The numeric text of a socket address, in the same normal form; empty
// when it is neither IPv4 nor IPv6.
std::string addressText(const sockaddr *a);
// The network of a normal address (IPv4 /24, IPv6 /64), as a key of its own
// beside the addresses ("net 10.1.2"); empty when it is no numeric address.
std::string networkOf(const std::string &address);

class HttpServer
{
public:
    // Body in, payload out through reply (once, from any thread; the body
    // is only valid during the call). info.source is the client's address
    // (behind a trusted proxy, the one it names). Called on the handler threads.
    using Reply = std::function<void(std::string payload)>;
    using Handler = std::function<void(const RequestInfo &info, std::string_view body, Reply reply)>;

    HttpServer(HttpOptions options, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Throws std::runtime_error when the socket cannot be bound.
    void start();
    void stop();
    uint16_t port() const { return m_port; }
    // The numeric address it listens on.
    const std::string &address() const { return m_options.address; }

    struct Connection;
    struct Upload;
    struct Pending;

    // Internal: called from the C callbacks.
    void respond(const RequestInfo &info, std::string_view body, Reply reply)
    {
        m_handler(info, body, std::move(reply));
    }
    const HttpOptions &options() const { return m_options; }
    // Counts a connection suspended until its reply; false once the server
    // stops.
    bool hold();
    // Runs a job on a handler thread; false once the server stops or when
    // there is no memory for it.
    bool dispatch(std::function<void()> job);
    // Hands a held connection back with its reply.
    void resume(MHD_Connection *c);

    // While one lives on a thread, the replies handed over on it go out
    // when the outermost one ends (after the audit lines of a batch of
    // sends), with one lock for all.
    class HeldReplies
    {
    public:
        HeldReplies();
        ~HeldReplies();
        HeldReplies(const HeldReplies &) = delete;
        HeldReplies &operator=(const HeldReplies &) = delete;

    private:
        bool m_outermost;
    };
    bool allowConnection(const sockaddr *peer);
    // What each daemon's connections are told of: whose slots they hold.
    struct DaemonSlot
    {
        HttpServer *server;
        unsigned index;
    };
    void connectionStarted(Connection *c);
    void connectionClosed(Connection *c);
    void connectionClosedLocked(Connection *c);
    bool trusted(const std::string &address) const;
    // Body memory: false when the budget (or the client's part, or for a
    // large body the part small ones keep) is spent.
    bool reserveBody(const std::string &client, size_t bytes, bool small);
    void releaseBody(const std::string &client, size_t bytes, bool small);
    // Body memory in use, and connections open (tests).
    size_t bodyBytes();
    size_t connections();

private:
    // Connections handed back: fewer held.
    void released(unsigned connections);
    void releaseBodyLocked(const std::string &client, const std::string &network, size_t bytes, bool small);
    void work();
    void reap();
    // Drops connections still without their headers from daemons whose
    // slots run short (under m_peersMutex).
    void dropSlowest(int64_t now);
    void stopWorkers();

    HttpOptions m_options;
    Handler m_handler;
    // One daemon per network thread, each with a listening socket of its
    // own on the same port (SO_REUSEPORT): a stampede of new connections
    // fills several accept queues instead of one, whose overflow would cost
    // each connection beyond it a second (the client's SYN retry).
    std::vector<MHD_Daemon *> m_daemons;
    uint16_t m_port = 0;

    // The handlers run apart from the network threads, so that requests that
    // wait for the store do not hold up the reading of the others; a
    // connection is suspended until its reply is there.
    std::vector<std::thread> m_workers;
    std::mutex m_jobsMutex;
    std::condition_variable m_jobsCv;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    unsigned m_suspended = 0; // connections waiting for their reply
    size_t m_started = 0; // handler threads past handlerStart
    std::condition_variable m_resumedCv;

    // Open connections and what each address holds. The reaper ends the
    // requests past their deadline; a socket is shut down only while its
    // connection is listed here, so libmicrohttpd has not closed it yet.
    std::mutex m_peersMutex;
    std::unordered_set<Connection *> m_connections;
    // By address and by network ("net " and its prefix).
    std::unordered_map<std::string, unsigned> m_connectionsOf;
    std::unordered_map<std::string, size_t> m_bodyOf;
    size_t m_bodyBytes = 0;
    size_t m_largeBytes = 0; // of it, for bodies past smallBody
    unsigned m_connectionLimit = 0; // as the descriptor limit allows
    unsigned m_daemonLimit = 0; // the slots of each daemon
    std::vector<unsigned> m_connectionsIn; // per daemon
    std::vector<DaemonSlot> m_slots; // filled before the daemons start
    std::vector<std::string> m_trusted;
    std::thread m_reaper;
    std::condition_variable m_reaperCv;
    bool m_reaperStop = false;
};

} // namespace vorlesk
