// The HTTP side: libmicrohttpd with its epoll thread pool. Every POST body is
// collected up to a limit and handed to one callback; the reply always goes
// out as 200 with the "debut|" … "|fin" envelope.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "request.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace vorlesk {

struct HttpOptions {
    std::string address = "127.0.0.1";
    uint16_t port = 8080;          // 0 picks a free port
    unsigned threads = 4;          // network threads
    unsigned workers = 0;          // handler threads; 0: two per network thread
    unsigned connectionLimit = 8192;
    unsigned listenBacklog = 4096;
    unsigned timeoutSeconds = 30;  // idle or stalled connection
    size_t maxBody = 4 * 1024 * 1024;
    // Other vorlesk-server processes may listen on the same port (they
    // must share a PostgreSQL database); the kernel spreads the connections.
    bool reusePort = false;
    // Run once on each handler thread before start() returns (opening its
    // database connection, so the first students do not wait for it).
    std::function<void()> handlerStart;
};

class HttpServer {
public:
    // Body in, payload out through reply (once, from any thread; the body
    // is only valid during the call). Called on the handler threads.
    using Reply = std::function<void(std::string payload)>;
    using Handler = std::function<void(const RequestInfo& info, std::string_view body, Reply reply)>;

    HttpServer(HttpOptions options, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Throws std::runtime_error when the socket cannot be bound.
    void start();
    void stop();
    uint16_t port() const { return m_port; }
    // The numeric address it listens on.
    const std::string& address() const { return m_options.address; }

    // Internal: called from the C callbacks.
    void respond(const RequestInfo& info, std::string_view body, Reply reply)
    {
        m_handler(info, body, std::move(reply));
    }
    size_t maxBody() const { return m_options.maxBody; }
    // Runs a job on a handler thread; false once the server stops.
    bool dispatch(std::function<void()> job);
    // Hands a suspended connection back with its reply.
    void resume(MHD_Connection* c);

private:
    void work();
    void stopWorkers();

    HttpOptions m_options;
    Handler m_handler;
    // One daemon per network thread, each with a listening socket of its
    // own on the same port (SO_REUSEPORT): a stampede of new connections
    // fills several accept queues instead of one, whose overflow would cost
    // each connection beyond it a second (the client's SYN retry).
    std::vector<MHD_Daemon*> m_daemons;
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
    size_t m_started = 0;     // handler threads past handlerStart
    std::condition_variable m_resumedCv;
};

} // namespace vorlesk
