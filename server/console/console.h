// The staff console: the exam-day board, grades, members and computer keys,
// exams and extra time, in the browser, on the server's own store. Pages
// are rendered here; a little script makes the board live.
//
// Staff log in with a supervisor's user name and password (the same
// Argon2id checks, pool and slow-down as the client's commands); the
// session lives in an HttpOnly, Secure, SameSite=Strict cookie that expires,
// every change carries the session's CSRF token and goes to the audit log.
// A teacher (kTeacherType) sees his own exams only; the others see everything.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store.h"
#include "text.h"

struct MHD_Daemon;

namespace vorlesk {

class LoginGate;

struct ConsoleRequest
{
    std::string method; // "GET" or "POST"
    std::string path; // without the query
    std::string query; // after "?"
    std::string body; // a POST's form
    std::string cookie; // the Cookie header
    std::string fetchSite; // Sec-Fetch-Site, when the browser sent one
    std::string source; // the client's address
};

struct ConsoleResponse
{
    int status = 200;
    std::string type = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// name=value pairs of a Cookie header; at most 64, later names ignored.
std::map<std::string, std::string> parseCookies(std::string_view header);
// Text for an HTML page: &, <, >, " and ' as entities.
std::string htmlEscape(std::string_view s);
// A JSON string literal; <, > and & escaped too.
std::string jsonString(std::string_view s);

struct ConsoleOptions
{
    std::chrono::seconds idle {30 * 60}; // a session unused this long ends
    std::chrono::seconds longest {12 * 3600}; // and any after this long
    size_t sessions = 1000; // at most; the oldest goes first
    // The provisioning tool (vorlesk-provision) that writes the settings
    // files of the computers whose keys are issued; a name is looked up on PATH.
    std::string provisionTool = "vorlesk-provision";
    std::string clientUrl; // the students' endpoint the settings files name; empty: no keys issued here
    std::function<std::chrono::steady_clock::time_point()> now; // tests
};

class Console
{
public:
    Console(std::function<Store &()> store, Clock clock, LoginGate *gate, ConsoleOptions options = {});
    ConsoleResponse handle(const ConsoleRequest &request);

    struct Session
    {
        std::string user, displayName, csrf;
        int64_t type = 0;
        std::chrono::steady_clock::time_point started, used;
    };
    struct Call;

private:
    std::chrono::steady_clock::time_point now() const;
    std::optional<Session> session(const ConsoleRequest &r);
    ConsoleResponse login(const ConsoleRequest &r);
    ConsoleResponse logout(const Call &c);
    ConsoleResponse route(const Call &c);
    bool passwordMatches(const std::string &source, const std::string &user, const std::string &password,
                         const std::string &hash, bool &busy);

    std::function<Store &()> m_store;
    Clock m_clock;
    LoginGate *m_gate;
    ConsoleOptions m_options;
    std::mutex m_mutex;
    std::map<std::string, Session> m_sessions; // by token
};

// Its own listener, apart from the students' endpoint.
class ConsoleServer
{
public:
    ConsoleServer(Console &console, std::string address, uint16_t port,
                  std::vector<std::string> trustedProxies);
    ~ConsoleServer();
    void start(); // throws std::runtime_error
    void stop();
    uint16_t port() const { return m_port; }
    const std::string &address() const { return m_address; }

    // Internal: from the C callbacks.
    Console &console() { return m_console; }
    bool trusted(const std::string &address) const;
    static constexpr size_t maxBody = 4 * 1024 * 1024;

private:
    Console &m_console;
    std::string m_address;
    uint16_t m_port;
    std::vector<std::string> m_trusted;
    MHD_Daemon *m_daemon = nullptr;
};

} // namespace vorlesk
