/*
 * Answers the supervisors' console in the browser: it signs them in, shows exams, boards, grades
 * and members, and carries out changes to extra time, keys and the display of exams. A request
 * enters at Console::handle, which checks the method, session and form token, gathers a Call and
 * passes it to route, whose table picks a page function. Page functions check rights themselves,
 * read or change the Store and build the HTML as text, so values must be escaped on the way in.
 * Sessions live in memory under m_mutex, which is not held during store work or password checks.
 */
#include "console.h"

#include "assets.h"
#include "audit.h"
#include "commands.h"
#include "form.h"
#include "grades.h"
#include "keyfile.h"
#include "logins.h"
#include "members.h"
#include "password.h"
#include "zip.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vorlesk {

// ---------------------------------------------------------------- text

std::string htmlEscape(std::string_view s)
{
    // Works character by character, so the ampersand of an entity just written is not escaped a
    // second time. Both kinds of quote are replaced as well, which lets the result stand inside a
    // quoted attribute and not just between tags.
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Returns the text with its surrounding quotes. Besides what JSON demands, the angle brackets and
// the ampersand are written as escapes, so the result holds no character that HTML would treat as
// markup. Bytes from 0x80 up pass through unchanged, and UTF-8 in gives UTF-8 out.
std::string jsonString(std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    // The bytes must be unsigned: as signed chars, the bytes of Arabic letters would be negative,
    // count as less than 0x20 and index hex outside its bounds.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7f) {
            // Two fixed zeros are enough because the characters that come here are below 0x80. For
            // the less-than sign, 0x3c, the digits are hex[3] and hex[12], which gives 003c.
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Splits a Cookie header into names and values. At most 64 pairs are taken, which bounds the work
// a long header can cause. For "a=1; b=x=y; a=2" the result is a with 1 and b with x=y: a value
// runs on past further equals signs, and a repeated name keeps its first value.
std::map<std::string, std::string> parseCookies(std::string_view header)
{
    std::map<std::string, std::string> out;
    size_t pairs = 0;
    while (!header.empty() && pairs < 64) {
        size_t end = header.find(';');
        std::string_view item = header.substr(0, end);
        // The header shrinks on each round, before the item is judged, so skipping an item cannot
        // stall the loop.
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            continue;
        ++pairs;
        std::string name = trim(item.substr(0, eq));
        std::string value = trim(item.substr(eq + 1));
        // One pair of enclosing quotes is taken off; the size test keeps a lone quote character
        // from counting as both ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (!name.empty())
            out.emplace(std::move(name), std::move(value)); // the first of a name wins
    }
    return out;
}

namespace {

// login sets, session reads and logout clears the cookie under this one name.
const char *kCookie = "vorlesk_console";

std::string num(int64_t v) { return std::to_string(v); }

// Thirty-two random bytes become 64 hex digits plus the closing zero, hence the buffer of 65. The
// digits need no quoting in a cookie or a form field. It serves for session tokens and for form
// tokens.
std::string randomToken()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[2 * sizeof bytes + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

// Two empty texts do not count as equal, so a form without a token is refused even if the stored
// one were empty. Lengths are compared first because sodium_memcmp needs equal sizes; it then
// takes the same time wherever the texts differ.
bool sameSecret(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A date, a time or an address reads left to right inside the Arabic.
std::string ltr(std::string_view s) { return "<bdi dir=\"ltr\">" + htmlEscape(s) + "</bdi>"; }

ConsoleResponse withStatus(int status, std::string body)
{
    ConsoleResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

ConsoleResponse redirect(const std::string &to)
{
    // With 303 the browser fetches the target by GET, so reloading the page after a change does
    // not post the change again. The targets used here are relative, such as "exams", and resolve
    // beside the current address.
    ConsoleResponse r;
    r.status = 303;
    r.headers.emplace_back("Location", to);
    return r;
}

// The frame of every page: Arabic, right to left, one style sheet.
std::string page(const std::string &title, const Console::Session *s, const std::string &content,
                 const std::string &script = {})
{
    // The title is escaped here, but content goes in as it stands: whoever builds it must have
    // escaped its values. Without a session there is no header and thus no logout form.
    std::string out = "<!DOCTYPE html>\n<html lang=\"ar\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
                      "<meta name=\"viewport\" content=\"width=device-width\">"
                      "<link rel=\"stylesheet\" href=\"console.css\"><title>"
        + htmlEscape(title) + " — Vorlesk</title></head><body>";
    if (s) {
        out += "<header><nav><a href=\"exams\">الامتحانات</a>";
        // Hiding the link is a convenience for the user; the right itself is checked by mayAll in
        // the page functions.
        if (!isTeacherOnly(s->type))
            out += "<a href=\"members\">الأعضاء والحواسيب</a>";
        out += "</nav><form method=\"post\" action=\"logout\" class=\"logout\"><span class=\"who\">"
            + htmlEscape(s->displayName) + "</span><input type=\"hidden\" name=\"csrf\" value=\""
            + htmlEscape(s->csrf) + "\"><button>خروج</button></form></header>";
    }
    out += "<main>" + content + "</main>";
    if (!script.empty())
        out += "<script src=\"" + script + "\"></script>";
    return out + "</body></html>\n";
}

std::string csrfField(const Console::Session &s)
{
    // Belongs in each form that posts with a session, since handle refuses such a POST when the
    // field does not match the session's token.
    return "<input type=\"hidden\" name=\"csrf\" value=\"" + htmlEscape(s.csrf) + "\">";
}

std::string loginPage(const std::string &message, const std::string &user)
{
    // The form carries no token, as there is no session yet; handle passes "/login" on before it
    // compares tokens. The user name typed before is put back after a failure, the password is
    // not.
    std::string content =
        "<h1>لوحة المشرفين</h1><form method=\"post\" action=\"login\" class=\"login\">"
        "<label>اسم المستخدم <input name=\"user\" autocomplete=\"username\" required value=\""
        + htmlEscape(user)
        + "\"></label><label>كلمة المرور <input name=\"password\" type=\"password\" "
          "autocomplete=\"current-password\" required></label><button>دخول</button></form>";
    if (!message.empty())
        content += "<p class=\"error\" role=\"alert\">" + htmlEscape(message) + "</p>";
    return page("دخول", nullptr, content);
}

// The board's states, in the order the counts show them.
const char *const kStates[] = {"absent", "not-seen", "identified", "received", "handed-in"};

std::string stateLabel(std::string_view state)
{
    // Falls through to the label for "absent", so a new state in kStates needs its own case here
    // or it would be labelled as absent.
    if (state == "not-seen")
        return "لم يظهر بعد";
    if (state == "identified")
        return "تعرّف";
    if (state == "received")
        return "استلم الامتحان";
    if (state == "handed-in")
        return "سلّم";
    return "غائب";
}

} // namespace

// ---------------------------------------------------------------- sessions

struct Console::Call
{
    // The Call borrows what it refers to: handle keeps the request, forms and session alive until
    // the page function has returned. The text of the time is taken once, so that what one request
    // stores and logs carries the same moment.
    const ConsoleRequest &request;
    const Form &query;
    const Form &form; // a POST's fields
    const Session &session;
    Store &store;
    std::string now;
};

// The store comes as a function and is asked for whenever a request needs it. The gate may be
// null; passwords are then checked directly on the calling thread.
Console::Console(std::function<Store &()> store, Clock clock, LoginGate *gate, ConsoleOptions options)
    : m_store(std::move(store))
    , m_clock(clock)
    , m_gate(gate)
    , m_options(std::move(options))
{ }

// Session ages use the steady clock unless the options supply another, so setting the computer's
// time does not end or prolong a session.
std::chrono::steady_clock::time_point Console::now() const
{
    return m_options.now ? m_options.now() : std::chrono::steady_clock::now();
}

// Finds the session named by the cookie and returns a copy, so the caller can work on it without
// the lock. An expired session is removed when it is next asked for; one that is not asked for
// stays until login needs its place.
std::optional<Console::Session> Console::session(const ConsoleRequest &r)
{
    auto cookies = parseCookies(r.cookie);
    auto it = cookies.find(kCookie);
    if (it == cookies.end())
        return std::nullopt;
    const auto t = now();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto s = m_sessions.find(it->second);
    if (s == m_sessions.end())
        return std::nullopt;
    // Two limits apply: the time since the last request and the time since login. The second holds
    // however busy the session is.
    if (t - s->second.used > m_options.idle || t - s->second.started > m_options.longest) {
        m_sessions.erase(s);
        return std::nullopt;
    }
    // Each accepted request renews the idle time, and that includes the board's own polling every
    // two seconds. An open board therefore keeps its session until the limit since login is
    // reached.
    s->second.used = t;
    return s->second;
}

bool Console::passwordMatches(const std::string &source, const std::string &user, const std::string &password,
                              const std::string &hash, bool &busy)
{
    // busy tells a check that was not made apart from a wrong password, as both return false.
    busy = false;
    if (!m_gate)
        return verifyPassword(hash, password);
    // On the gate's pool, after the slow-down failures have earned, as the
    // client's commands.
    std::mutex m;
    // The scheduled job refers to these locals by reference, so this function must not return
    // before the job has finished once the gate has accepted it.
    std::condition_variable cv;
    bool done = false, ok = false;
    const bool taken = m_gate->schedule(source, user, [&] {
        bool result = false;
        // An exception counts as a failed check. If it left the job instead, done would stay false
        // and the wait below would not end.
        try {
            result = m_gate->check(source, user, password, hash);
        } catch (...) { }
        std::lock_guard<std::mutex> lock(m);
        ok = result;
        done = true;
        // Notified while the lock is held: the waiting thread cannot go on and destroy the
        // condition variable before this call is over.
        cv.notify_all();
    });
    if (!taken) {
        busy = true;
        return false;
    }
    std::unique_lock<std::mutex> lock(m);
    // The condition covers a job that finishes before the wait begins as well as a wake-up without
    // cause.
    cv.wait(lock, [&] { return done; });
    return ok;
}

// GET shows the form, POST tries the name and password. The order on success is: check, log line,
// new session under the lock, then the cookie with the redirect. The password check runs without
// m_mutex, so a slow one does not hold up the requests of other supervisors.
ConsoleResponse Console::login(const ConsoleRequest &r)
{
    if (r.method != "POST")
        return withStatus(200, loginPage({}, {}));
    auto form = Form::parse(r.body);
    if (!form)
        return withStatus(400, loginPage("طلب غير صالح.", {}));
    const std::string user = form->get("user"), password = form->get("password");
    const std::string when = m_clock.nowText();
    std::optional<Supervisor> sup;
    try {
        // An empty or overlong name is not looked up, but it goes on to the password check like an
        // unknown one and gets the same answer.
        if (!user.empty() && user.size() <= 256)
            sup = m_store().supervisor(user);
    } catch (const std::exception &) {
        return withStatus(503, loginPage("تعذر الاتصال بقاعدة البيانات، حاول مرة أخرى.", user));
    }
    bool busy = false;
    // An unknown user costs a check too: the time tells nothing.
    const bool ok = passwordMatches(r.source, user, password, sup ? sup->passwordHash : std::string(), busy);
    // Leaves before the log line is written, since no password was checked and the attempt should
    // not be recorded as failed.
    if (busy)
        return withStatus(503, loginPage("الخادم مشغول، حاول بعد قليل.", user));
    AuditLine line("login", when, r.source);
    line.add("user", user).add("cmd", "console").add("result", ok && sup ? "ok" : "failed");
    line.write();
    // sup is tested along with ok, so a login cannot succeed on the empty hash used for an unknown
    // user.
    if (!ok || !sup)
        return withStatus(403, loginPage("اسم المستخدم أو كلمة المرور غير صحيحة.", user));
    Session s;
    s.user = sup->user;
    s.displayName = sup->displayName;
    s.type = sup->type;
    s.csrf = randomToken();
    s.started = s.used = now();
    // A second token, apart from the one for forms: that one is written into the pages, while this
    // one travels in a cookie that page scripts cannot read.
    const std::string token = randomToken();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Makes room before adding, dropping the session unused for longest. With a limit of 3 and
        // 3 sessions held, one goes and the new one brings the number back to 3. The limit has to
        // be at least 1 for this loop to work.
        while (m_sessions.size() >= m_options.sessions) {
            auto oldest =
                std::min_element(m_sessions.begin(), m_sessions.end(),
                                 [](const auto &a, const auto &b) { return a.second.used < b.second.used; });
            m_sessions.erase(oldest);
        }
        m_sessions[token] = s;
    }
    ConsoleResponse out = redirect("exams");
    // Max-Age takes the session's longest life, so browser and server let go at about the same
    // time. Secure keeps the cookie off plain HTTP, and SameSite=Strict keeps it out of requests
    // that start on other sites.
    out.headers.emplace_back("Set-Cookie",
                             std::string(kCookie) + "=" + token
                                 + "; HttpOnly; Secure; SameSite=Strict; Max-Age="
                                 + num(int64_t(m_options.longest.count())));
    return out;
}

ConsoleResponse Console::logout(const Call &c)
{
    auto cookies = parseCookies(c.request.cookie);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Removing the session on the server ends the token even if a browser were to keep the
        // cookie.
        m_sessions.erase(cookies[kCookie]);
    }
    AuditLine("logout", c.now, c.request.source).add("user", c.session.user).add("cmd", "console");
    ConsoleResponse out = redirect("login");
    // An empty cookie of the same name with Max-Age=0 makes the browser delete the one it has.
    out.headers.emplace_back("Set-Cookie",
                             std::string(kCookie) + "=; HttpOnly; Secure; SameSite=Strict; Max-Age=0");
    return out;
}

// The order of the checks matters: style sheet and script first, then method, origin, login,
// session, form token and finally the page. The inner function exists so that each of its returns,
// and the error answer too, passes the lines at the end that add the common headers.
ConsoleResponse Console::handle(const ConsoleRequest &r)
{
    ConsoleResponse out;
    try {
        out = [&]() -> ConsoleResponse {
            // Sent without a session because the login page needs the style sheet before anybody
            // has signed in.
            if (r.path == "/console.css") {
                ConsoleResponse a;
                a.type = "text/css; charset=utf-8";
                a.body = consoleStyleSheet();
                return a;
            }
            if (r.path == "/console.js") {
                ConsoleResponse a;
                a.type = "text/javascript; charset=utf-8";
                a.body = consoleScript();
                return a;
            }
            // A request without the fetch-site value passes the origin test below, as a browser
            // may not send it; for a change made in a session, the form token still decides.
            if (r.method != "GET" && r.method != "POST")
                return withStatus(405, "");
            // A change comes from the console's own pages only.
            if (r.method == "POST" && !r.fetchSite.empty() && r.fetchSite != "same-origin")
                return withStatus(403, page("مرفوض", nullptr, "<p class=\"error\">طلب من خارج اللوحة.</p>"));
            // Has to come before the session test, which would otherwise redirect the login page
            // to itself without end.
            if (r.path == "/login")
                return login(r);
            auto s = session(r);
            // The board's script needs a plain 401: fetch would follow a redirect and get the HTML
            // of the login page in place of JSON.
            if (!s)
                return r.path == "/board.json" ? withStatus(401, "") : redirect("login");
            auto query = Form::parse(r.query);
            // For a GET the form is parsed from an empty text, so page functions can read both
            // forms without asking for the method.
            auto form = Form::parse(r.method == "POST" ? std::string_view(r.body) : std::string_view());
            if (!query || !form)
                return withStatus(400, page("طلب غير صالح", &*s, "<p class=\"error\">طلب غير صالح.</p>"));
            // A session cookie alone does not allow a change; the form must also repeat the token
            // that the pages of this session contain.
            if (r.method == "POST" && !sameSecret(form->get("csrf"), s->csrf)) {
                AuditLine("refused-change", m_clock.nowText(), r.source)
                    .add("user", s->user)
                    .add("path", r.path)
                    .add("reason", "csrf");
                return withStatus(403,
                                  page("مرفوض", &*s,
                                       "<p class=\"error\">انتهت صلاحية الصفحة، أعد تحميلها وحاول "
                                       "مرة أخرى.</p>"));
            }
            // The store is first asked for here, after the cheap refusals. If it throws, the
            // handler below turns that into a 503.
            Call c {r, *query, *form, *s, m_store(), m_clock.nowText()};
            // Logout is handled here because it changes m_sessions, which the page functions in
            // route's table are not given.
            if (r.path == "/logout" && r.method == "POST")
                return logout(c);
            return route(c);
        }();
    } catch (const std::exception &e) {
        // The details go to the server's error output; the browser gets a general message.
        std::fprintf(stderr, "vorlesk-server: console %s: %s\n", r.path.c_str(), e.what());
        out =
            withStatus(503, page("خطأ", nullptr, "<p class=\"error\">تعذر إتمام الطلب، حاول مرة أخرى.</p>"));
    }
    // Pages hold names, grades and form tokens, so browsers and proxies are told to keep no copy.
    // The headers are added to whatever answer was made, errors included.
    out.headers.emplace_back("Cache-Control", "no-store");
    out.headers.emplace_back("X-Content-Type-Options", "nosniff");
    out.headers.emplace_back("Referrer-Policy", "no-referrer");
    out.headers.emplace_back("X-Frame-Options", "DENY");
    // This policy forbids inline styles and scripts, which is why both are served as resources of
    // their own. A style attribute or inline handler added to a page would be ignored by the
    // browser.
    out.headers.emplace_back(
        "Content-Security-Policy",
        "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
        "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    return out;
}

// ---------------------------------------------------------------- pages

namespace {

using Call = Console::Call;

// A teacher-only account is limited to its own exams. Members, keys and the display switch ask
// this before doing anything.
bool mayAll(const Call &c) { return !isTeacherOnly(c.session.type); }

// The exam the session may see, or nothing.
std::shared_ptr<const Exam> examFor(const Call &c, const std::string &field = "exam")
{
    // The query comes first and the posted form second, so the same function serves pages opened
    // by link and changes sent by form.
    auto id = parseInt(c.query.has(field) ? c.query.get(field) : c.form.get(field));
    if (!id)
        return nullptr;
    auto e = c.store.exam(*id);
    // An exam that does not exist and one of another teacher both give nothing. The caller then
    // answers the same way, which does not reveal which numbers are in use.
    if (!e || (isTeacherOnly(c.session.type) && e->teacherUser != c.session.user))
        return nullptr;
    return e;
}

ConsoleResponse notFound(const Call &c)
{
    return withStatus(
        404,
        page("غير موجود", &c.session, "<p class=\"error\">لا توجد هذه الصفحة أو لا تملك الوصول إليها.</p>"));
}

std::string examTitle(const Exam &e)
{
    // The result is HTML with the subject already escaped; escaping it again would show the
    // entities.
    return htmlEscape(e.subject) + " — الفوج " + num(e.cohort) + "، القسم " + num(e.klass);
}

std::string examLinks(const Exam &e, const std::string &here)
{
    // The link named by here becomes plain emphasis. The member page passes an empty text, which
    // matches neither, and so gets both links.
    std::string out = "<p class=\"links\">";
    const std::pair<const char *, const char *> links[] = {{"board", "لوحة اليوم"}, {"grades", "العلامات"}};
    for (const auto &l : links) {
        if (here == l.first)
            out += "<strong>" + std::string(l.second) + "</strong>";
        else
            out += "<a href=\"" + std::string(l.first) + "?exam=" + num(e.id) + "\">" + l.second + "</a>";
    }
    return out + "</p>";
}

// Leaves the calendar check to normaliseDateTime by adding a midnight time, so "2024-05-03" is
// tested as "2024-05-03 00:00".
bool validDay(const std::string &day) { return normaliseDateTime(day + " 00:00").has_value(); }

ConsoleResponse examsPage(const Call &c)
{
    std::string day = c.query.get("day");
    // A missing or malformed day means today, the first ten characters of the current time. The
    // comparison below likewise takes the first ten characters of an exam's start, so both texts
    // must begin with the date.
    if (day.empty() || !validDay(day))
        day = c.now.substr(0, 10);
    const bool all = c.query.get("all") == "1";
    // For a teacher the store is asked for that user's exams alone; no further test is made in the
    // loop.
    auto exams = c.store.exams(isTeacherOnly(c.session.type) ? std::optional<std::string>(c.session.user)
                                                             : std::nullopt);
    std::string content = "<h1>الامتحانات</h1><form method=\"get\" action=\"exams\" class=\"filter\">"
                          "<label>اليوم <input type=\"date\" name=\"day\" value=\""
        + htmlEscape(day)
        + "\"></label><button>عرض</button> <a href=\"exams?all=1\">كل الامتحانات</a></form>";
    const bool withheld = c.store.examsWithheld();
    content += "<div class=\"display\">عرض الامتحانات على الطلاب: <strong>"
        + std::string(withheld ? "موقوف" : "مسموح") + "</strong>";
    // The button posts the wanted state and not "switch over". Pressed on a page that is out of
    // date, it still does what its label says.
    if (mayAll(c))
        content += " <form method=\"post\" action=\"display\" class=\"inline\">" + csrfField(c.session)
            + "<input type=\"hidden\" name=\"withheld\" value=\"" + (withheld ? "0" : "1") + "\"><button>"
            + (withheld ? "السماح بالعرض" : "إيقاف العرض") + "</button></form>";
    content +=
        "</div><table class=\"list\"><thead><tr><th>الرقم</th><th>المادة</th><th>الأستاذ</th><th>الفوج</th>"
        "<th>القسم</th><th>البداية</th><th>المدة (دقائق)</th><th></th></tr></thead><tbody>";
    size_t shown = 0;
    for (const Exam &e : exams) {
        if (!all && e.start.substr(0, 10) != day)
            continue;
        ++shown;
        content += "<tr><td>" + num(e.id) + "</td><td>" + htmlEscape(e.subject) + "</td><td>"
            + htmlEscape(e.teacher) + "</td><td>" + num(e.cohort) + "</td><td>" + num(e.klass) + "</td><td>"
            + ltr(e.start) + "</td><td>" + num(e.minutes) + "</td><td><a href=\"board?exam=" + num(e.id)
            + "\">لوحة اليوم</a> <a href=\"grades?exam=" + num(e.id) + "\">العلامات</a></td></tr>";
    }
    content += "</tbody></table>";
    if (!shown)
        content += "<p class=\"empty\">لا امتحانات في هذا اليوم.</p>";
    return withStatus(200, page("الامتحانات", &c.session, content));
}

ConsoleResponse displaySwitch(const Call &c)
{
    if (!mayAll(c))
        return notFound(c);
    // Just "1" withholds the exams; another value, or none, allows them again.
    const bool withheld = c.form.get("withheld") == "1";
    c.store.setExamsWithheld(withheld);
    AuditLine("display-switch", c.now, c.request.source)
        .add("user", c.session.user)
        .add("cmd", "console")
        .add("withheld", withheld ? "1" : "0");
    return redirect("exams");
}

// One member's row of the board.
struct BoardRow
{
    // Points into the vector of members given to boardRows, which therefore has to outlive the
    // rows.
    const Member *member = nullptr;
    std::string state, login, document, handedIn;
    int64_t late = 0, versions = 0, keyId = 0, extra = 0;
    bool graded = false;
};

std::vector<BoardRow> boardRows(const Call &c, const Exam &e, std::vector<Member> &members)
{
    // Cuts the caller's vector down to the exam's class. This must happen before the pointers
    // below are taken, since erasing moves the elements.
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [&](const Member &m) { return m.cohort != e.cohort || m.klass != e.klass; }),
                  members.end());
    // The map is ordered by member number, and the rows leave this function in that order.
    std::map<int64_t, BoardRow> rows;
    for (const Member &m : members)
        rows[m.number].member = &m;
    // Entries of kind "login" fill the login time; other kinds count as receipt of the exam
    // document.
    for (const AttendanceRow &a : c.store.attendanceOfExam(e.id)) {
        auto it = rows.find(a.member);
        if (it == rows.end())
            continue; // moved to another class since
        (a.kind == "login" ? it->second.login : it->second.document) = a.first;
    }
    const int64_t grace = c.store.settings().lateGraceSeconds;
    for (const HandIn &h : c.store.handInsOfExam(e.id)) {
        auto it = rows.find(h.member);
        // The board shows the present class; a hand-in by somebody who has since left it is passed
        // over here but still reachable through memberOfExam.
        if (it == rows.end())
            continue;
        BoardRow &b = it->second;
        b.handedIn = h.handedIn;
        b.late = lateMinutes(h.lateSeconds, grace);
        b.versions = h.versions;
        b.keyId = h.keyId;
        b.graded = h.graded;
    }
    for (const auto &[member, minutes] : c.store.extraTimes(e.id)) {
        auto it = rows.find(member);
        if (it != rows.end())
            it->second.extra = minutes;
    }
    const int64_t start = localEpoch(e.start).value_or(0);
    const int64_t nowEpoch = localEpoch(c.now).value_or(0);
    std::vector<BoardRow> out;
    out.reserve(rows.size());
    // The first matching state wins. A hand-in comes first, so a late one does not turn into an
    // absence. With a start at 09:00, 90 minutes and 15 extra, the limit is 60 * 105 = 6300
    // seconds: at 10:45:00 the member is not yet absent, a second later he is, even if he had
    // received the exam.
    for (auto &[number, b] : rows) {
        if (!b.handedIn.empty())
            b.state = "handed-in";
        else if (nowEpoch > start + 60 * (e.minutes + b.extra))
            b.state = "absent";
        else if (!b.document.empty())
            b.state = "received";
        else if (!b.login.empty())
            b.state = "identified";
        else
            b.state = "not-seen";
        out.push_back(std::move(b));
    }
    return out;
}

ConsoleResponse boardData(const Call &c)
{
    auto e = examFor(c);
    // The body stays empty because the reader is the script, which ignores an answer that is not
    // ok.
    if (!e)
        return withStatus(404, "");
    // Kept in a local variable until the text is finished, as the rows point into it.
    auto members = c.store.members();
    auto rows = boardRows(c, *e, members);
    std::string out = "{\"now\":" + jsonString(c.now) + ",\"rows\":[";
    bool first = true;
    for (const BoardRow &b : rows) {
        if (!first)
            out += ',';
        first = false;
        // The script reads these values by position. The first nine are the board's columns in the
        // order of its headings; extra minutes and the graded flag follow at positions 9 and 10.
        // Moving a value means changing the script and the headings too.
        out += "[" + num(b.member->number) + "," + jsonString(b.member->name) + "," + jsonString(b.state)
            + "," + jsonString(b.login) + "," + jsonString(b.document) + "," + jsonString(b.handedIn) + ","
            + num(b.late) + "," + num(b.versions) + "," + num(b.keyId) + "," + num(b.extra) + ","
            + (b.graded ? "1" : "0") + "]";
    }
    out += "]}";
    ConsoleResponse r;
    r.type = "application/json";
    r.body = std::move(out);
    return r;
}

ConsoleResponse boardPage(const Call &c)
{
    auto e = examFor(c);
    if (!e)
        return notFound(c);
    // Only the frame is built here; the rows come from board.json once the script runs. The script
    // finds its parts by the ids board, counts, state, search, filter, updated and rows, and takes
    // the exam number from data-exam.
    std::string content = "<h1>لوحة اليوم: " + examTitle(*e) + "</h1>" + examLinks(*e, "board")
        + "<p class=\"meta\">البداية " + ltr(e->start) + "، المدة " + num(e->minutes) + " دقيقة، الأستاذ "
        + htmlEscape(e->teacher) + "</p><div id=\"board\" data-exam=\"" + num(e->id)
        + "\"><ul class=\"counts\" id=\"counts\">";
    for (const char *s : kStates)
        content +=
            "<li data-state=\"" + std::string(s) + "\"><span class=\"n\">0</span> " + stateLabel(s) + "</li>";
    content += "</ul><form class=\"filter\" id=\"filter\"><label>الحالة <select id=\"state\"><option "
               "value=\"\">الكل</option>";
    // The script also takes the state names it shows in the rows from these options, so the labels
    // are written once, in stateLabel. The option with an empty value stands for no filter.
    for (const char *s : kStates)
        content += "<option value=\"" + std::string(s) + "\">" + stateLabel(s) + "</option>";
    content += "</select></label><label>بحث <input id=\"search\" type=\"search\" placeholder=\"الاسم أو "
               "الرقم\"></label>"
               "<span id=\"updated\" class=\"updated\"></span></form>"
               "<div class=\"board-table\" role=\"table\"><div class=\"board-head\" role=\"row\">";
    // Nine headings for nine cells. The index put into data-sort is the position of the value in a
    // row of board.json, which the script uses as its sort key.
    const char *const heads[] = {"الرقم",   "الاسم",       "الحالة", "التعرّف",       "استلام الامتحان",
                                 "التسليم", "التأخير (د)", "النسخ",  "مفتاح الحاسوب"};
    for (int i = 0; i < 9; ++i)
        content +=
            "<div role=\"columnheader\" data-sort=\"" + std::to_string(i) + "\">" + heads[i] + "</div>";
    content += "</div><div id=\"rows\" role=\"rowgroup\"></div></div></div>";
    return withStatus(200, page("لوحة اليوم", &c.session, content, "console.js"));
}

// A member the exam concerns: of its cohort and class, or one who handed it in.
std::optional<Member> memberOfExam(const Call &c, const Exam &e, const std::string &number)
{
    auto n = parseInt(number);
    auto m = n ? c.store.member(*n) : std::nullopt;
    if (!m)
        return std::nullopt;
    // The usual case is settled without reading submissions. A member who moved to another class
    // after handing in is found by the search below.
    if (m->cohort == e.cohort && m->klass == e.klass)
        return m;
    for (const Submission &s : c.store.submissionsOfMember(m->number))
        if (s.examId == e.id)
            return m;
    return std::nullopt;
}

ConsoleResponse memberPage(const Call &c)
{
    auto e = examFor(c);
    // The member is looked up through the exam, so a teacher cannot open somebody unconnected with
    // that exam by typing a number.
    auto m = e ? memberOfExam(c, *e, c.query.get("member")) : std::nullopt;
    if (!m)
        return notFound(c);
    std::string content = "<h1>" + htmlEscape(m->name) + " (" + num(m->number) + ")</h1>" + examLinks(*e, "")
        + "<p class=\"meta\">" + examTitle(*e) + "، البريد: " + htmlEscape(m->email)
        + "، المجموعة: " + htmlEscape(m->groupName)
        + "</p><h2>التعرّف واستلام الامتحان</h2><table class=\"list\"><thead><tr>"
          "<th>الحدث</th><th>أول مرة</th><th>آخر مرة</th><th>العدد</th></tr></thead><tbody>";
    // The store returns the member's attendance for other exams as well, hence the filter here and
    // the similar one for submissions.
    for (const AttendanceRow &a : c.store.attendanceOfMember(m->number)) {
        if (a.examId != e->id)
            continue;
        content += "<tr><td>" + std::string(a.kind == "login" ? "تعرّف" : "استلام الامتحان") + "</td><td>"
            + ltr(a.first) + "</td><td>" + ltr(a.last) + "</td><td>" + num(a.count) + "</td></tr>";
    }
    content += "</tbody></table><h2>الإرسالات</h2>";
    const int64_t grace = c.store.settings().lateGraceSeconds;
    bool any = false;
    for (const Submission &s : c.store.submissionsOfMember(m->number)) {
        if (s.examId != e->id)
            continue;
        any = true;
        // An empty grade means that the work has not been marked and is shown in words.
        content += "<p>العلامة: <strong>" + htmlEscape(s.grade.empty() ? "لم يصحح بعد" : s.grade)
            + "</strong></p><table class=\"list\"><thead><tr><th>النسخة</th><th>النوع</th><th>الوقت</th>"
              "<th>التأخير (د)</th><th>المصدر</th><th>مفتاح "
              "الحاسوب</th><th>المعروضة</th></tr></thead><tbody>";
        for (const SubmissionVersion &v : c.store.versions(s.id))
            content += "<tr><td>" + num(v.id) + "</td><td>" + (v.kind == "edit" ? "تعديل" : "إرسال")
                + "</td><td>" + ltr(v.received) + "</td><td>" + num(lateMinutes(v.lateSeconds, grace))
                + "</td><td>" + ltr(v.source) + "</td><td>" + num(v.keyId) + "</td><td>"
                + (v.shown ? "✓" : "") + "</td></tr>";
        content += "</tbody></table>";
    }
    if (!any)
        content += "<p class=\"empty\">لم يرسل شيئاً بعد.</p>";
    // The form offers the present value. Its limits of 0 and 600 bind the browser alone; extraTime
    // tests them again.
    const int64_t extra = c.store.extraMinutes(e->id, m->number);
    content += "<h2>وقت إضافي</h2><form method=\"post\" action=\"extra-time\" class=\"filter\">"
        + csrfField(c.session) + "<input type=\"hidden\" name=\"exam\" value=\"" + num(e->id)
        + "\"><input type=\"hidden\" name=\"member\" value=\"" + num(m->number)
        + "\"><label>دقائق إضافية <input name=\"minutes\" type=\"number\" min=\"0\" max=\"600\" value=\""
        + num(extra) + "\"></label><button>حفظ</button></form>";
    return withStatus(200, page(m->name, &c.session, content));
}

// Sets a member's extra minutes for one exam. The exam and member are checked as on the member
// page, so a teacher can change this for their own exams. The board picks the new value up at its
// next poll, where it may turn "absent" back into an earlier state.
ConsoleResponse extraTime(const Call &c)
{
    auto e = examFor(c);
    auto m = e ? memberOfExam(c, *e, c.form.get("member")) : std::nullopt;
    auto minutes = parseInt(c.form.get("minutes"));
    if (!m)
        return notFound(c);
    const auto number = std::optional<int64_t>(m->number);
    // Zero is allowed and takes earlier extra time away; a text that is not a number is refused
    // like one out of range.
    if (!minutes || *minutes < 0 || *minutes > 600)
        return withStatus(
            400, page("وقت إضافي", &c.session, "<p class=\"error\">الدقائق الإضافية عدد بين 0 و600.</p>"));
    c.store.setExtraTime(e->id, *number, *minutes);
    AuditLine("extra-time", c.now, c.request.source)
        .add("user", c.session.user)
        .add("cmd", "console")
        .add("exam", e->id)
        .add("member", *number)
        .add("minutes", *minutes);
    return redirect("member?exam=" + num(e->id) + "&member=" + num(*number));
}

ConsoleResponse gradesPage(const Call &c)
{
    auto e = examFor(c);
    if (!e)
        return notFound(c);
    // gradesFile builds its sheet from the same inputs, so the table on the page and the downloads
    // agree.
    const GradeSheet sheet =
        gradeSheet(*e, c.store.submissionsOfExam(e->id), c.store.settings().lateGraceSeconds);
    std::string content = "<h1>العلامات: " + examTitle(*e) + "</h1>" + examLinks(*e, "grades")
        + "<p class=\"downloads\"><a class=\"button\" href=\"grades.xlsx?exam=" + num(e->id)
        + "\">تنزيل ملف Excel (xlsx)</a> <a class=\"button\" href=\"grades.csv?exam=" + num(e->id)
        + "\">تنزيل CSV</a></p><table class=\"list grades\"><thead><tr>";
    for (const std::string &h : sheet.head)
        content += "<th>" + htmlEscape(h) + "</th>";
    content += "</tr></thead><tbody>";
    for (const auto &row : sheet.rows) {
        content += "<tr>";
        for (size_t i = 0; i < row.size(); ++i) {
            const SheetCell &cell = row[i];
            // Column 1 links to the member's page with the text of column 0 as the number, so
            // those two columns have to keep their places in the sheet. Column 3 is set left to
            // right by its class.
            if (i == 1)
                content += "<td><a href=\"member?exam=" + num(e->id) + "&amp;member=" + row[0].text + "\">"
                    + htmlEscape(cell.text) + "</a></td>";
            else
                content += std::string(cell.number  ? "<td class=\"num\">"
                                           : i == 3 ? "<td class=\"t\">"
                                                    : "<td>")
                    + htmlEscape(cell.text) + "</td>";
        }
        content += "</tr>";
    }
    content += "</tbody></table>";
    if (sheet.rows.empty())
        content += "<p class=\"empty\">لا إرسالات لهذا الامتحان بعد.</p>";
    return withStatus(200, page("العلامات", &c.session, content));
}

ConsoleResponse gradesFile(const Call &c, bool xlsx)
{
    auto e = examFor(c);
    if (!e)
        return notFound(c);
    const GradeSheet sheet =
        gradeSheet(*e, c.store.submissionsOfExam(e->id), c.store.settings().lateGraceSeconds);
    ConsoleResponse r;
    // The name is made from the exam's number alone, so it needs no quoting in the header below
    // whatever the subject contains.
    const std::string name = "grades-" + num(e->id) + (xlsx ? ".xlsx" : ".csv");
    if (xlsx) {
        r.type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
        r.body = gradeSheetXlsx(sheet, e->subject);
    } else {
        r.type = "text/csv; charset=utf-8";
        r.body = gradeSheetCsv(sheet);
    }
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
    // Downloads are logged with their format; looking at the grades page is not.
    AuditLine("export-grades", c.now, c.request.source)
        .add("user", c.session.user)
        .add("cmd", "console")
        .add("exam", e->id)
        .add("format", xlsx ? "xlsx" : "csv");
    return r;
}

// ---------------------------------------------------------------- members and keys

// detail: a message of the admin tool or of a program (English), shown
// left to right after the error.
ConsoleResponse membersPage(const Call &c, const std::string &notice = {}, const std::string &error = {},
                            int status = 200, const std::string &detail = {})
{
    // This page is also the answer to the changes below, which call it with a notice or an error
    // and a status. The right is checked again here because "/members" leads to it directly.
    if (!mayAll(c))
        return notFound(c);
    const std::string q = trim(c.query.get("q"));
    // Text that is not a number leaves the filter off and does not give an error.
    const auto cohort = parseInt(trim(c.query.get("cohort")));
    const auto klass = parseInt(trim(c.query.get("class")));
    std::string content = "<h1>الأعضاء والحواسيب</h1>";
    if (!notice.empty())
        content += "<p class=\"notice\" role=\"status\">" + htmlEscape(notice) + "</p>";
    if (!error.empty())
        content += "<p class=\"error\" role=\"alert\">" + htmlEscape(error)
            + (detail.empty() ? "" : " " + ltr(detail)) + "</p>";
    content += "<form method=\"get\" action=\"members\" class=\"filter\"><label>بحث <input name=\"q\" "
               "type=\"search\" "
               "placeholder=\"الاسم أو الرقم\" value=\""
        + htmlEscape(q) + "\"></label><label>الفوج <input name=\"cohort\" size=\"4\" value=\""
        + (cohort ? num(*cohort) : std::string())
        + "\"></label><label>القسم <input name=\"class\" size=\"4\" value=\""
        + (klass ? num(*klass) : std::string()) + "\"></label><button>عرض</button></form>";
    const auto members = c.store.members();
    // Groups the keys by kind and subject, as in "member:1042", so each member's keys are found
    // without going through the whole list. The pointers refer to keys, which stays unchanged
    // until the page is done.
    std::map<std::string, std::vector<const ComputerKey *>> keysOf;
    const auto keys = c.store.keys();
    for (const ComputerKey &k : keys)
        keysOf[k.kind + ":" + k.subject].push_back(&k);
    content += "<table class=\"list\" "
               "id=\"members\"><thead><tr><th>الرقم</th><th>الاسم</th><th>البريد</th><th>المجموعة</th>"
               "<th>الفوج</th><th>القسم</th><th>مفاتيح الحاسوب</th></tr></thead><tbody>";
    size_t shown = 0, matching = 0;
    for (const Member &m : members) {
        if ((cohort && m.cohort != *cohort) || (klass && m.klass != *klass))
            continue;
        if (!q.empty() && num(m.number).find(q) == std::string::npos && m.name.find(q) == std::string::npos)
            continue;
        // The table stops at 500 rows, but counting goes on for the message below: with 620
        // matches, shown ends at 500 and matching at 620.
        if (++matching > 500)
            continue;
        ++shown;
        std::string keyCells;
        for (const ComputerKey *k : keysOf["member:" + num(m.number)]) {
            // Revoked keys get no button, as there is nothing left to revoke.
            if (!k->revoked.empty())
                continue;
            keyCells += "<form method=\"post\" action=\"revoke-key\" class=\"inline\">" + csrfField(c.session)
                + "<input type=\"hidden\" name=\"key\" value=\"" + num(k->id)
                + "\"><button title=\"سحب المفتاح " + num(k->id) + "\">سحب " + num(k->id)
                + "</button></form> ";
        }
        content += "<tr><td>" + num(m.number) + "</td><td>" + htmlEscape(m.name) + "</td><td>" + ltr(m.email)
            + "</td><td>" + htmlEscape(m.groupName) + "</td><td>" + num(m.cohort) + "</td><td>" + num(m.klass)
            + "</td><td>" + keyCells + "</td></tr>";
    }
    content += "</tbody></table>";
    if (matching > shown)
        content += "<p class=\"meta\">" + num(int64_t(shown)) + " من " + num(int64_t(matching))
            + " عضواً؛ ضيّق البحث لرؤية الباقين.</p>";
    else if (!matching)
        content += "<p class=\"empty\">لا أعضاء يطابقون البحث.</p>";
    // Group keys have no member row of their own.
    std::string groups;
    for (const ComputerKey &k : keys)
        if (k.kind == "group" && k.revoked.empty())
            groups += "<li>" + htmlEscape(k.subject)
                + " <form method=\"post\" action=\"revoke-key\" class=\"inline\">" + csrfField(c.session)
                + "<input type=\"hidden\" name=\"key\" value=\"" + num(k.id) + "\"><button>سحب " + num(k.id)
                + "</button></form></li>";
    if (!groups.empty())
        content += "<h2>مفاتيح المجموعات</h2><ul>" + groups + "</ul>";
    // Offered once both filters are set, so that the button names one definite class.
    if (cohort && klass)
        content += "<form method=\"post\" action=\"revoke-class-keys\" class=\"filter\">"
            + csrfField(c.session) + "<input type=\"hidden\" name=\"cohort\" value=\"" + num(*cohort)
            + "\"><input type=\"hidden\" name=\"class\" value=\"" + num(*klass)
            + "\"><button>سحب كل مفاتيح الفوج " + num(*cohort) + "، القسم " + num(*klass)
            + "</button></form>";

    // The file field has no name and is not posted itself; the script copies the file's text into
    // the area whose id stands in data-into. Pasting text there works as well.
    content +=
        "<h2>استيراد الأعضاء من ملف CSV</h2><form method=\"post\" action=\"import-members\" class=\"import\">"
        + csrfField(c.session)
        + "<p class=\"meta\">الأعمدة: الرقم، الاسم، البريد، المجموعة، الفوج، القسم (سطر العناوين "
          "اختياري).</p>"
          "<input type=\"file\" accept=\".csv,text/csv\" data-into=\"csv\"><textarea name=\"csv\" id=\"csv\" "
          "rows=\"6\">"
          "</textarea><button>استيراد</button></form>";
    content += "<h2>إصدار مفاتيح الحواسيب</h2>";
    // One form serves the three kinds: issueKeysFor reads the fields that belong to the chosen
    // kind and leaves the others aside.
    content += "<form method=\"post\" action=\"issue-keys\" class=\"filter\">" + csrfField(c.session)
        + "<label>لمن <select name=\"kind\"><option value=\"class\">قسم كامل</option><option "
          "value=\"member\">عضو"
          "</option><option value=\"group\">مجموعة</option></select></label>"
          "<label>الفوج <input name=\"cohort\" size=\"4\"></label><label>القسم <input name=\"class\" "
          "size=\"4\">"
          "</label><label>رقم العضو <input name=\"member\" size=\"8\"></label><label>المجموعة <input "
          "name=\"group\" size=\"10\"></label><label>اسم المؤسسة <input name=\"institute\" required></label>"
          "<button>إصدار وتنزيل ملفات الإعداد</button></form><p class=\"meta\">يُنزَّل ملف zip فيه ملف إعداد "
          "لكل "
          "حاسوب وورقة للطباعة؛ لا تعرض اللوحة نص المفتاح بعد ذلك أبداً.</p>";
    // A filter that is not set is passed on empty, which sheetPage takes as no restriction.
    content += "<p><a href=\"sheet?cohort=" + (cohort ? num(*cohort) : std::string())
        + "&amp;class=" + (klass ? num(*klass) : std::string()) + "\">ورقة التعليمات للطباعة</a></p>";
    return withStatus(status, page("الأعضاء والحواسيب", &c.session, content, "console.js"));
}

ConsoleResponse importMembers(const Call &c)
{
    if (!mayAll(c))
        return notFound(c);
    std::vector<Member> ms;
    try {
        // The whole text is read before the first member is stored, so a faulty line leaves the
        // members as they were.
        ms = membersFromCsv(c.form.get("csv"));
    } catch (const InputError &e) {
        return membersPage(c, {}, "لم يُحفظ أي عضو:", 400, e.what());
    }
    if (ms.empty())
        return membersPage(c, {}, "لم يُحفظ أي عضو: الملف لا يحوي أعضاء.", 400);
    for (const Member &m : ms)
        c.store.putMember(m);
    AuditLine("import-members", c.now, c.request.source)
        .add("user", c.session.user)
        .add("cmd", "console")
        .add("count", int64_t(ms.size()));
    return membersPage(c, "حُفظ " + num(int64_t(ms.size())) + " من الأعضاء.");
}

ConsoleResponse revokeKey(const Call &c)
{
    if (!mayAll(c))
        return notFound(c);
    auto id = parseInt(c.form.get("key"));
    // A number that cannot be read and a key the store does not revoke get the same answer.
    if (!id || !c.store.revokeKey(*id, c.now))
        return membersPage(c, {}, "لا يوجد مفتاح صالح بهذا الرقم.", 404);
    AuditLine("revoke-key", c.now, c.request.source)
        .add("user", c.session.user)
        .add("cmd", "console")
        .add("key", *id);
    return membersPage(c, "سُحب المفتاح " + num(*id) + ".");
}

// Every valid member key of a class, at once (a class's computers handed back).
ConsoleResponse revokeClassKeys(const Call &c)
{
    if (!mayAll(c))
        return notFound(c);
    auto cohort = parseInt(trim(c.form.get("cohort")));
    auto klass = parseInt(trim(c.form.get("class")));
    if (!cohort || !klass)
        return membersPage(c, {}, "اكتب الفوج والقسم.", 400);
    // Keys name their subject as text, so the member numbers are collected in that form for the
    // comparison.
    std::set<std::string> ofClass;
    for (const Member &m : c.store.members())
        if (m.cohort == *cohort && m.klass == *klass)
            ofClass.insert(num(m.number));
    int64_t revoked = 0;
    // revokeKey stands last in the condition and runs just for valid member keys of this class.
    // Its result decides the count, so the number reported is that of keys this request really
    // revoked. Group keys are left alone.
    for (const ComputerKey &k : c.store.keys())
        if (k.kind == "member" && k.revoked.empty() && ofClass.count(k.subject)
            && c.store.revokeKey(k.id, c.now))
            ++revoked;
    AuditLine("revoke-key", c.now, c.request.source)
        .add("user", c.session.user)
        .add("cmd", "console")
        .add("for", num(*cohort) + "/" + num(*klass))
        .add("count", revoked);
    return membersPage(c, "سُحب " + num(revoked) + " من المفاتيح.");
}

// One sheet per computer: what the staff who install it need, never its key.
std::string sheetHtml(const std::vector<Member> &members, const std::string &institute, bool served)
{
    // Served by the console its style sheet applies (no inline style may);
    // in the archive the file stands alone.
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"ar\" dir=\"rtl\"><head><meta charset=\"utf-8\"><title>أوراق "
        "الحواسيب</title>";
    // The archive's copy is opened from a folder, where there is no console.css beside it; it
    // brings the page break and the font along.
    out += served ? "<link rel=\"stylesheet\" href=\"console.css\">"
                  : "<style>body{font-family:\"Noto Naskh Arabic\",sans-serif}.sheet{page-break-after:always;"
                    "padding:2em}</style>";
    out += "</head><body>";
    for (const Member &m : members) {
        out += "<section class=\"sheet\"><h1>" + htmlEscape(m.name) + "</h1><p>رقم العضو: <strong>"
            + num(m.number) + "</strong>، الفوج " + num(m.cohort) + "، القسم " + num(m.klass) + "</p>";
        // Left out when empty, as on the sheet opened from the members page, where no institute
        // has been entered.
        if (!institute.empty())
            out += "<p>المؤسسة: " + htmlEscape(institute) + "</p>";
        out += "<p>ملف الإعداد: <bdi dir=\"ltr\">member-" + num(m.number)
            + ".conf</bdi></p><p>مكانه على حاسوب الطالب: <bdi "
              "dir=\"ltr\">~/.config/QVorlesk/Settings.conf</bdi> (في مجلد المستخدم الذي يمتحن)</p><h2>ما "
              "يجب التحقق "
              "منه</h2><ol><li>شغّل برنامج Vorlesk: يظهر اسم المؤسسة.</li><li>يتعرّف الطالب برقمه "
            + num(m.number)
            + " فيظهر اسمه.</li><li>يظهر الطالب في لوحة اليوم «تعرّف» أو «استلم الامتحان».</li><li>لا تترك "
              "نسخة من "
              "ملف الإعداد على حاسوب آخر: فيه مفتاح هذا الحاسوب.</li></ol></section>";
    }
    return out + "</body></html>\n";
}

ConsoleResponse sheetPage(const Call &c)
{
    if (!mayAll(c))
        return notFound(c);
    // With neither number given, the sheet covers all members.
    const auto cohort = parseInt(trim(c.query.get("cohort")));
    const auto klass = parseInt(trim(c.query.get("class")));
    std::vector<Member> ms;
    for (const Member &m : c.store.members())
        if ((!cohort || m.cohort == *cohort) && (!klass || m.klass == *klass))
            ms.push_back(m);
    ConsoleResponse r;
    r.body = sheetHtml(ms, {}, true);
    return r;
}

// Runs the provisioning tool on the keys file in a private temporary
// folder: the settings file of each computer, by name. Empty, and why, when it fails.
std::vector<std::pair<std::string, std::string>> provisionFiles(const ConsoleOptions &o,
                                                                const std::string &keys,
                                                                const std::string &institute,
                                                                std::string &why)
{
    namespace fs = std::filesystem;
    // mkdtemp replaces the six X characters in place and creates the folder for this user alone.
    // It therefore needs a writable buffer that ends in a zero, which the vector below provides.
    std::string pattern = (fs::temp_directory_path() / "vorlesk-console-XXXXXX").string();
    std::vector<char> dirName(pattern.begin(), pattern.end());
    dirName.push_back('\0');
    if (!::mkdtemp(dirName.data())) {
        why = "cannot create a temporary folder";
        return {};
    }
    const fs::path dir = dirName.data();
    // Removes the folder, and with it the keys file, on each way out of the function from here on.
    // Errors are ignored because an exception must not leave a destructor.
    struct Cleanup
    {
        fs::path dir;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup {dir};
    const fs::path keysFile = dir / "keys.csv", out = dir / "out", log = dir / "log.txt";
    {
        // O_EXCL insists on creating the file, and 0600 keeps the keys from other users of the
        // machine. The tool gets them through this file because command lines can be read in the
        // process list.
        int fd = ::open(keysFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // A short write counts as a failure too, since the tool would otherwise work with part of
        // the keys.
        if (fd < 0 || ::write(fd, keys.data(), keys.size()) != ssize_t(keys.size())) {
            if (fd >= 0)
                ::close(fd);
            why = "cannot write the keys file";
            return {};
        }
        ::close(fd);
    }
    fs::create_directory(out);
    std::vector<std::string> args = {o.provisionTool,   "--url",   o.clientUrl,
                                     "--institute",     institute, "--keys",
                                     keysFile.string(), "--each",  out.string()};
    // spawn wants an array of plain pointers ending in null. They point into args, which must not
    // change until the program has been started; the same holds for env and envp.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The program gets this short environment and not the server's. Home and configuration lie in
    // the temporary folder, so settings it writes there vanish with it, and the offscreen platform
    // lets a Qt program run without a display.
    std::vector<std::string> env = {"HOME=" + dir.string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                    "LANG=C.UTF-8", "QT_QPA_PLATFORM=offscreen"};
    if (const char *path = std::getenv("PATH"))
        env.push_back(std::string("PATH=") + path);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    // Input is empty, output goes to the log file, and the error stream follows it. The
    // duplication has to come after the log is opened as descriptor 1.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // A name without a slash is looked for along PATH; a path is run as it stands. Both calls
    // return the error number directly and do not set errno, which is why rc goes to strerror.
    const int rc = o.provisionTool.find('/') == std::string::npos
        ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data())
        : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        why = "cannot run " + o.provisionTool + ": " + std::strerror(rc);
        return {};
    }
    // Bounded: a tool that hangs is ended.
    int status = 0;
    // Looks every 20 milliseconds whether the program has ended, using poll without descriptors as
    // a pause. This blocks the calling thread for the time the tool takes.
    for (int waited = 0;; waited += 20) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        // First true at 60020, after 3001 pauses, so about a minute. The killed process is then
        // waited for, as it would otherwise remain as a zombie.
        if (waited > 60000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            why = o.provisionTool + " took too long";
            return {};
        }
        ::poll(nullptr, 0, 20);
    }
    // Ending by a signal is a failure as much as an exit code other than zero. The first line of
    // the log serves as the reason.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(log);
        std::string first;
        std::getline(in, first);
        why = first.empty() ? o.provisionTool + " failed" : first;
        return {};
    }
    std::vector<std::pair<std::string, std::string>> files;
    // The contents are read into memory because the folder is gone once the function returns. An
    // empty folder gives an empty list, which issueKeysFor treats as a failure.
    for (const auto &entry : fs::directory_iterator(out)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream data;
        data << in.rdbuf();
        files.emplace_back(entry.path().filename().string(), data.str());
    }
    // Directory order is unspecified; sorting by name gives the archive a steady order.
    std::sort(files.begin(), files.end());
    return files;
}

// Checks the input in full before it creates a key. After that the order is: issue, write the
// settings files, clear the secrets, then either revoke the keys or pack the archive. Both
// outcomes leave a log line with the first and last key number.
ConsoleResponse issueKeysFor(const Call &c, const ConsoleOptions &o)
{
    if (!mayAll(c))
        return notFound(c);
    const std::string kind = c.form.get("kind");
    const std::string institute = trim(c.form.get("institute"));
    if (o.clientUrl.empty())
        return membersPage(c, {}, "لا تصدر اللوحة مفاتيح: لم يُعطَ الخادم عنوان الطلاب (--console-client-url).",
                           409);
    // The limit counts bytes, not letters: an Arabic letter takes two in UTF-8, so 512 bytes hold
    // 256 of them.
    if (institute.empty() || !validUtf8(institute) || hasControlCharacters(institute)
        || institute.size() > 512)
        return membersPage(c, {}, "اكتب اسم المؤسسة كما يظهر في البرنامج.", 400);
    std::vector<ComputerKey> keys;
    std::vector<Member> sheet;
    std::string subject;
    const auto members = c.store.members();
    if (kind == "class") {
        auto cohort = parseInt(trim(c.form.get("cohort")));
        auto klass = parseInt(trim(c.form.get("class")));
        if (!cohort || !klass)
            return membersPage(c, {}, "اكتب الفوج والقسم.", 400);
        // Names the class in the log and in the archive's name, for example "3/2".
        subject = num(*cohort) + "/" + num(*klass);
        for (const Member &m : members)
            if (m.cohort == *cohort && m.klass == *klass) {
                ComputerKey k;
                k.kind = "member";
                k.subject = num(m.number);
                keys.push_back(k);
                sheet.push_back(m);
            }
    } else if (kind == "member") {
        auto number = parseInt(trim(c.form.get("member")));
        auto m = number ? c.store.member(*number) : std::nullopt;
        if (!m)
            return membersPage(c, {}, "لا يوجد عضو بهذا الرقم.", 400);
        subject = num(m->number);
        ComputerKey k;
        k.kind = "member";
        k.subject = subject;
        keys.push_back(k);
        sheet.push_back(*m);
    } else if (kind == "group") {
        subject = trim(c.form.get("group"));
        bool known = false;
        // A group is accepted when at least one member belongs to it, ignoring surrounding spaces
        // and the case of ASCII letters. The key keeps the name as it was typed.
        for (const Member &m : members)
            known = known || (!subject.empty() && asciiLower(trim(m.groupName)) == asciiLower(subject));
        if (!known)
            return membersPage(c, {}, "لا ينتمي أي عضو إلى هذه المجموعة.", 400);
        ComputerKey k;
        k.kind = "group";
        k.subject = subject;
        keys.push_back(k);
    } else {
        return membersPage(c, {}, "اختر لمن تصدر المفاتيح.", 400);
    }
    // Just a class without members can arrive here empty; the other two kinds have added a key by
    // now.
    if (keys.empty())
        return membersPage(c, {}, "لا أعضاء في هذا القسم.", 400);
    std::vector<std::string> secrets = issueKeys(c.store, keys, c.now);
    std::string why;
    auto files = provisionFiles(o, keysCsv(keys, secrets, c.store), institute, why);
    // The secrets are not needed once the tool has run, so this list is overwritten whether the
    // files came out or not.
    for (std::string &secret : secrets)
        sodium_memzero(secret.data(), secret.size());
    AuditLine line("issue-keys", c.now, c.request.source);
    line.add("user", c.session.user)
        .add("cmd", "console")
        .add("kind", kind)
        .add("for", subject)
        .add("count", int64_t(keys.size()))
        .add("first-key", keys.front().id)
        .add("last-key", keys.back().id);
    if (files.empty()) {
        // Keys nobody can install are no use: taken back at once.
        for (const ComputerKey &k : keys)
            c.store.revokeKey(k.id, c.now);
        line.add("result", "failed");
        line.write();
        return membersPage(c, {}, "تعذر كتابة ملفات الإعداد، وسُحبت المفاتيح:", 500, why);
    }
    line.add("result", "ok");
    line.write();
    // Added after the test for an empty result, which it would otherwise defeat. For a group key
    // there are no members, so the sheet holds no sections.
    files.emplace_back("sheet.html", sheetHtml(sheet, institute, false));
    ConsoleResponse r;
    r.type = "application/zip";
    r.body = zipArchive(files);
    std::string name;
    // Bytes other than letters and digits become dashes, so the group's text cannot break the
    // header; class "3/2" gives computers-class-3-2.zip. The cast matters because isalnum is
    // undefined for negative values.
    for (char ch : subject)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '-';
    r.headers.emplace_back("Content-Disposition",
                           "attachment; filename=\"computers-" + kind + "-" + name + ".zip\"");
    return r;
}

} // namespace

// Login, logout, style sheet and script have been dealt with in handle and are not in this table.
// The table does not check rights: a new page function has to call mayAll or examFor itself.
ConsoleResponse Console::route(const Call &c)
{
    using Page = ConsoleResponse (*)(const Call &, const ConsoleOptions &);
    // Method and path: GET shows, POST changes.
    static const std::map<std::pair<std::string, std::string>, Page> pages = {
        {{"GET", "/"}, [](const Call &, const ConsoleOptions &) { return redirect("exams"); }},
        {{"GET", "/exams"}, [](const Call &c, const ConsoleOptions &) { return examsPage(c); }},
        {{"GET", "/board"}, [](const Call &c, const ConsoleOptions &) { return boardPage(c); }},
        {{"GET", "/board.json"}, [](const Call &c, const ConsoleOptions &) { return boardData(c); }},
        {{"GET", "/member"}, [](const Call &c, const ConsoleOptions &) { return memberPage(c); }},
        {{"GET", "/grades"}, [](const Call &c, const ConsoleOptions &) { return gradesPage(c); }},
        {{"GET", "/grades.xlsx"}, [](const Call &c, const ConsoleOptions &) { return gradesFile(c, true); }},
        {{"GET", "/grades.csv"}, [](const Call &c, const ConsoleOptions &) { return gradesFile(c, false); }},
        {{"GET", "/members"}, [](const Call &c, const ConsoleOptions &) { return membersPage(c); }},
        {{"GET", "/sheet"}, [](const Call &c, const ConsoleOptions &) { return sheetPage(c); }},
        {{"POST", "/extra-time"}, [](const Call &c, const ConsoleOptions &) { return extraTime(c); }},
        {{"POST", "/display"}, [](const Call &c, const ConsoleOptions &) { return displaySwitch(c); }},
        {{"POST", "/import-members"}, [](const Call &c, const ConsoleOptions &) { return importMembers(c); }},
        {{"POST", "/revoke-key"}, [](const Call &c, const ConsoleOptions &) { return revokeKey(c); }},
        {{"POST", "/revoke-class-keys"},
         [](const Call &c, const ConsoleOptions &) { return revokeClassKeys(c); }},
        {{"POST", "/issue-keys"}, [](const Call &c, const ConsoleOptions &o) { return issueKeysFor(c, o); }},
    };
    // The method is part of the key, so opening a change such as "/extra-time" by GET finds
    // nothing and gives 404, and a link cannot set off a change.
    auto it = pages.find({c.request.method, c.request.path});
    return it == pages.end() ? notFound(c) : it->second(c, m_options);
}

} // namespace vorlesk
