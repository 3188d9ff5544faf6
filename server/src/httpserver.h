// The HTTP side: libmicrohttpd with its epoll thread pool. Every POST body is
// collected up to a limit and handed to one callback; the reply always goes
// out as 200 with the "debut|" … "|fin" envelope.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct MHD_Daemon;

namespace vorlesk {

struct HttpOptions {
    std::string address = "127.0.0.1";
    uint16_t port = 8080;          // 0 picks a free port
    unsigned threads = 4;
    unsigned connectionLimit = 8192;
    unsigned listenBacklog = 4096;
    unsigned timeoutSeconds = 30;  // idle or stalled connection
    size_t maxBody = 4 * 1024 * 1024;
};

class HttpServer {
public:
    // Body in, payload out. Called on the pool threads.
    using Handler = std::function<std::string(std::string_view body)>;

    HttpServer(HttpOptions options, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Throws std::runtime_error when the socket cannot be bound.
    void start();
    void stop();
    uint16_t port() const { return m_port; }

    // Internal: called from the C callbacks.
    std::string respond(std::string_view body) { return m_handler(body); }
    size_t maxBody() const { return m_options.maxBody; }

private:
    HttpOptions m_options;
    Handler m_handler;
    MHD_Daemon* m_daemon = nullptr;
    uint16_t m_port = 0;
};

} // namespace vorlesk
