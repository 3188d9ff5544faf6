// The staff console's request handling: the cookie header, the query and
// the form of up to six requests (separated by zero bytes, four parts
// each: method and session, path, query, body) against a fresh in-memory
// store, as an outsider and as the logged-in head supervisor. Nothing
// typed reaches a page unescaped; an outsider gets no page but the login.
#include "audit.h"
#include "console.h"
#include "fuzzinput.h"
#include "password.h"
#include "store.h"

#include <regex>

using namespace vorlesk;

namespace {

void seed(Store &store, const Clock &clock)
{
    store.ensureSchema();
    store.putMember({17, "أمينة", "amina@example.org", "", 1, 2});
    store.putMember({18, "Karim \"&'", "karim@example.org", "Lab1", 1, 2});
    store.putSupervisor({"admin", hashPassword("secret"), "المشرف", -100});
    store.putSupervisor({"omar", hashPassword("pw"), "Omar", -101});
    Exam e {0, "math", 1, 2, "Omar", clock.todayText() + " 00:00:00", 600, "2|q1|1|-1|q2|3|2|yes|no", "omar"};
    store.addExam(e);
    SendRecord s;
    s.examId = e.id;
    s.member = 18;
    s.answers = "2<:>q1<:>1<:>x<:>q2<:>3<:>2<:>[on]yes<:>[no]no";
    s.title = "math";
    s.received = clock.nowText();
    store.submit(s);
    store.setGrade(1, "0::<b>5</b>:3");
    store.writeAttendance({{e.id, 17, "login", clock.nowText(), clock.nowText(), 1}});
}

// Whatever markup a page holds is the console's own.
void checkEscaped(const ConsoleResponse &r)
{
    if (r.type.rfind("text/html", 0) != 0)
        return;
    Fuzz::check(r.body.find("<b>") == std::string::npos, "a stored text reaches a page unescaped");
    Fuzz::check(r.body.find("<script") == std::string::npos
                    || r.body.find("<script src=\"console.js\"></script>") != std::string::npos,
                "a page holds a script of its own only");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = [] {
        setAuditSink([](const std::string &line) {
            Fuzz::check(line.find_first_of("\r\n") == std::string::npos, "an audit line is one line");
        });
        setCopyLifetime(0);
        return true;
    }();
    (void)quiet;
    const Clock clock;
    auto store = openSqliteStore(":memory:");
    seed(*store, clock);
    Store *raw = store.get();
    Console console([raw]() -> Store & { return *raw; }, clock, nullptr);

    // A real session to act with.
    ConsoleRequest login {"POST", "/login", "", "user=admin&password=secret", "", "", "127.0.0.1"};
    ConsoleResponse in = console.handle(login);
    std::string cookie;
    for (const auto &h : in.headers)
        if (h.first == "Set-Cookie")
            cookie = h.second.substr(0, h.second.find(';'));
    Fuzz::check(!cookie.empty(), "the head supervisor logs in");
    ConsoleRequest first {"GET", "/exams", "", "", cookie, "", "127.0.0.1"};
    const std::string page = console.handle(first).body;
    static const std::regex token("name=\"csrf\" value=\"([0-9a-f]+)\"");
    std::smatch m;
    Fuzz::check(std::regex_search(page, m, token), "a page carries the CSRF token");
    const std::string csrf = m[1];

    const auto parts = Fuzz::parts(data, size, 24);
    for (size_t i = 0; i + 3 < parts.size() || (i < parts.size() && i == 0); i += 4) {
        const std::string head = parts[i];
        ConsoleRequest r;
        r.method = !head.empty() && (head[0] & 1) ? "POST" : "GET";
        const bool signedIn = !head.empty() && (head[0] & 2);
        r.cookie = signedIn ? cookie + "; " + head.substr(1) : head.substr(std::min<size_t>(1, head.size()));
        r.path = i + 1 < parts.size() ? "/" + parts[i + 1] : "/";
        r.query = i + 2 < parts.size() ? parts[i + 2] : "";
        r.body = i + 3 < parts.size() ? parts[i + 3] : "";
        if (signedIn && !head.empty() && (head[0] & 4))
            r.body += "&csrf=" + csrf;
        r.source = "127.0.0.1";
        parseCookies(r.cookie);
        ConsoleResponse out = console.handle(r);
        checkEscaped(out);
        if (!signedIn && r.cookie.find(cookie) == std::string::npos && r.path != "/login"
            && r.path != "/console.css" && r.path != "/console.js")
            Fuzz::check(out.status != 200, "an outsider gets a page");
    }
    return 0;
}
