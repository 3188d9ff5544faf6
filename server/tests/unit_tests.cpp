// Decoder and text rules that the HTTP tests cannot pin down byte by byte,
// the password gate, the log's limit and the console's sessions on clocks
// of their own, and the HTTP side's body budget and key check on raw
// loopback sockets.
#include "attendance.h"
#include "commands.h"
#include "console.h"
#include "csv.h"
#include "form.h"
#include "httpserver.h"
#include "keys.h"
#include "logins.h"
#include "loglimit.h"
#include "password.h"
#include "text.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

using namespace vorlesk;

static int g_failures = 0;
// The rows of the tables of cases being checked, innermost last.
static std::vector<std::string> g_rows;

// Names the case a table loop checks, for every failure inside it.
struct Row
{
    explicit Row(std::string what) { g_rows.push_back(std::move(what)); }
    ~Row() { g_rows.pop_back(); }
    Row(const Row &) = delete;
    Row &operator=(const Row &) = delete;
};

template<class T>
static std::string shown(const T &v)
{
    if constexpr (std::is_same_v<T, bool>)
        return v ? "true" : "false";
    else if constexpr (std::is_arithmetic_v<T>)
        return std::to_string(v);
    else if constexpr (std::is_same_v<T, std::chrono::milliseconds>)
        return std::to_string(v.count()) + " ms";
    else if constexpr (std::is_convertible_v<const T &, std::string>)
        return "\"" + escapeText(std::string(v)) + "\"";
    else
        return "…";
}

static void failed(const char *file, int line, const char *a, const char *b, const std::string &va,
                   const std::string &vb)
{
    ++g_failures;
    std::fprintf(stderr, "%s:%d: %s != %s (%s, %s)", file, line, a, b, va.c_str(), vb.c_str());
    for (const std::string &r : g_rows)
        std::fprintf(stderr, " in %s", r.c_str());
    std::fputc('\n', stderr);
}

#define CHECK_EQ(a, b)                                                                                       \
    do {                                                                                                     \
        auto va = (a);                                                                                       \
        auto vb = (b);                                                                                       \
        if (!(va == vb))                                                                                     \
            failed(__FILE__, __LINE__, #a, #b, shown(va), shown(vb));                                        \
    } while (0)

static void formDecoding()
{
    // What the client sends: its server URL as a first item without a value.
    auto f = Form::parse("?http://127.0.0.1:8080/"
                         "brimol.php&cmd=infousr&id_user=17&namegroup=%D8%A3%D8%AD%D9%85%D8%AF&isgroup=no");
    CHECK_EQ(bool(f), true);
    CHECK_EQ(f->get("cmd"), std::string("infousr"));
    CHECK_EQ(f->get("id_user"), std::string("17"));
    CHECK_EQ(f->get("namegroup"), std::string("أحمد"));
    CHECK_EQ(f->get("isgroup"), std::string("no"));
    CHECK_EQ(f->has("missing"), false);

    struct
    {
        const char *in;
        const char *value;
    } cases[] = {
        {"v=1+1", "1 1"}, // "+" is a blank
        {"v=a%20b", "a b"},
        {"v=%3C%3A%3E", "<:>"},
        {"v=100%", "100%"}, // a lone "%" stays
        {"v=%zz", "%zz"},
        {"v=%4", "%4"},
        {"v=a=b", "a=b"}, // only the first "=" splits
        {"v=", ""},
        {"v", ""},
        {"x=1&&v=2", "2"}, // empty items are skipped
        {"v=first&v=second", "first"}, // the first value counts
    };
    for (auto &c : cases) {
        Row row(std::string("form ") + c.in);
        auto g = Form::parse(c.in);
        CHECK_EQ(bool(g), true);
        if (g)
            CHECK_EQ(g->get("v"), std::string(c.value));
    }
    // Not text: refused as a whole.
    CHECK_EQ(bool(Form::parse("v=%FF%FE")), false);
    CHECK_EQ(bool(Form::parse("v=a%00b")), false);
    CHECK_EQ(bool(Form::parse("%C3=1")), false);
    CHECK_EQ(bool(Form::parse("v=%ED%A0%80")), false); // a UTF-16 surrogate
    CHECK_EQ(bool(Form::parse("")), true);
    // "a&a&a&…" would cost some 30 times its size once decoded.
    std::string fields;
    for (size_t i = 0; i < Form::maxFields; ++i)
        fields += "a&";
    CHECK_EQ(bool(Form::parse(fields)), true);
    CHECK_EQ(bool(Form::parse(fields + "a")), false);
    CHECK_EQ(percentDecode(percentEncode("a|b <:> ج+%")), std::string("a|b <:> ج+%"));
}

static void numbers()
{
    CHECK_EQ(parseInt("17").value_or(0), int64_t(17));
    CHECK_EQ(parseInt("-5").value_or(0), int64_t(-5));
    CHECK_EQ(parseInt("9223372036854775807").value_or(0), int64_t(9223372036854775807LL));
    CHECK_EQ(parseInt("-9223372036854775808").has_value(), true);
    for (const char *bad : {"", "-", "+", "12abc", " 12", "12 ", "1.5", "9223372036854775808", "0x10"}) {
        Row row("number " + shown(std::string(bad)));
        CHECK_EQ(parseInt(bad).has_value(), false);
    }
}

static void dates()
{
    CHECK_EQ(normaliseDateTime("2024-03-05 08:30").value_or(""), std::string("2024-03-05 08:30:00"));
    CHECK_EQ(normaliseDateTime("2024-03-05 08:30:15").value_or(""), std::string("2024-03-05 08:30:15"));
    CHECK_EQ(normaliseDateTime("2024-02-29 00:00").has_value(), true);
    for (const char *bad : {"2023-02-29 00:00", "2024-13-01 00:00", "2024-01-01 24:00", "2024-01-01",
                            "tomorrow", "2024-01-01 10:60", "2024/01/01 10:00"}) {
        Row row("date " + shown(std::string(bad)));
        CHECK_EQ(normaliseDateTime(bad).has_value(), false);
    }
}

static void texts()
{
    CHECK_EQ(split("a<:><:>b", "<:>").size(), size_t(3));
    CHECK_EQ(stripReserved("A<b>|c"), std::string("Abc"));
    CHECK_EQ(asciiLower("Ahmed أحمد"), std::string("ahmed أحمد"));
    CHECK_EQ(validUtf8("أحمد"), true);
    CHECK_EQ(validUtf8("\xC0\x80"), false); // overlong
}

static void loginGate()
{
    using namespace std::chrono;
    using ms = milliseconds;
    auto t = steady_clock::time_point {} + hours(1);
    int verifications = 0;
    LoginGateOptions o;
    o.now = [&] { return t; };
    o.verify = [&](const std::string &hash, const std::string &password) {
        ++verifications;
        return hash == "h:" + password;
    };

    // A supervisor's stream of commands costs one check, and only the same
    // user, password and stored hash match it, for a limited time.
    LoginGate gate(o);
    for (int i = 0; i < 6; ++i)
        CHECK_EQ(gate.check("10.0.0.1", "boss", "secret", "h:secret"), true);
    CHECK_EQ(verifications, 1);
    CHECK_EQ(gate.remembered("boss", "secret", "h:secret"), true);
    CHECK_EQ(gate.remembered("boss", "other", "h:secret"), false);
    CHECK_EQ(gate.remembered("boss", "secret", "h:changed"), false); // a new password
    CHECK_EQ(gate.remembered("ali", "secret", "h:secret"), false);
    CHECK_EQ(gate.check("10.0.0.1", "boss", "wrong", "h:secret"), false);
    CHECK_EQ(gate.remembered("boss", "wrong", "h:secret"), false);
    t += o.remember + seconds(1);
    CHECK_EQ(gate.remembered("boss", "secret", "h:secret"), false);

    // Failed checks for one user name: free at first, then each further one
    // waits twice as long, up to the cap, whatever address asks.
    // (The clock moves a little between them, as it does for real.)
    LoginGate slow(o);
    for (unsigned i = 0; i < o.freePerUser; ++i) {
        t += ms(300);
        slow.check("10.0.0." + std::to_string(i), "boss", "guess", "h:secret");
    }
    CHECK_EQ(slow.delay("10.0.0.9", "boss"), ms(0));
    const ms expected[] = {ms(500), ms(1000), ms(2000), ms(4000), ms(5000), ms(5000)};
    for (ms e : expected) {
        Row row("failure with expected delay " + std::to_string(e.count()) + " ms");
        t += ms(300);
        slow.check("10.0.0.8", "boss", "guess", "");
        CHECK_EQ(slow.delay("10.0.0.9", "boss"), e);
    }
    CHECK_EQ(slow.delay("10.0.0.9", "ali"), ms(0)); // another user from elsewhere
    // Where boss logged in lately, others' failures do not slow him down.
    CHECK_EQ(slow.check("10.0.0.50", "boss", "secret", "h:secret"), true);
    CHECK_EQ(slow.delay("10.0.0.50", "boss"), ms(0));
    CHECK_EQ(slow.delay("10.0.0.51", "boss"), ms(5000));
    // Nor at a computer key he logged in with, from wherever it is.
    CHECK_EQ(slow.check("10.0.0.52", "boss", "secret", "h:secret", 5), true);
    CHECK_EQ(slow.delay("10.0.0.53", "boss", 5), ms(0));
    CHECK_EQ(slow.delay("10.0.0.53", "boss", 6), ms(5000));
    // A check may start once the wait is over; old failures fade.
    t += ms(5000);
    CHECK_EQ(slow.delay("10.0.0.9", "boss"), ms(0));
    t += o.halfLife * 4;
    slow.check("10.0.0.8", "boss", "guess", "h:secret");
    CHECK_EQ(slow.delay("10.0.0.9", "boss"), ms(0));

    // From one address, many user names: slowed after its own allowance.
    LoginGate spray(o);
    for (unsigned i = 0; i <= o.freePerAddress; ++i)
        spray.check("10.0.0.66", "user" + std::to_string(i), "guess", "h:secret");
    CHECK_EQ(spray.delay("10.0.0.66", "fresh"), ms(500));
    CHECK_EQ(spray.delay("10.0.0.67", "fresh"), ms(0));

    // The queue is bounded, and one address fills only its part of it.
    LoginGateOptions q = o;
    q.queue = 2;
    q.queuePerAddress = 1;
    LoginGate pool(q);
    std::promise<void> busy, release;
    std::shared_future<void> go = release.get_future().share();
    std::atomic<int> ran {0};
    CHECK_EQ(pool.schedule("a", "u",
                           [&] {
                               busy.set_value();
                               go.wait();
                               ++ran;
                           }),
             true);
    busy.get_future().wait(); // the one pool thread holds it
    CHECK_EQ(pool.schedule("b", "u", [&] { ++ran; }), true);
    CHECK_EQ(pool.schedule("b", "u", [&] { ++ran; }), false);
    CHECK_EQ(pool.schedule("c", "u", [&] { ++ran; }), true);
    CHECK_EQ(pool.schedule("d", "u", [&] { ++ran; }), false);
    release.set_value();
    pool.stop();
    CHECK_EQ(ran.load(), 3);

    // The checks are served key by key: a key copied to many attackers fills
    // only its share of the queue, and the keys waiting take turns; a user
    // at a key he logged in with finds room beyond a full queue.
    {
        LoginGateOptions k = o;
        k.queue = 4;
        k.queuePerKey = 2;
        k.queueKnown = 1;
        LoginGate keys(k);
        std::promise<void> held, free;
        std::shared_future<void> freed = free.get_future().share();
        std::mutex mutex;
        std::vector<std::string> order;
        auto job = [&](const std::string &name) {
            return [&, name] {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(name);
            };
        };
        CHECK_EQ(keys.check("10.1.0.1", "boss", "secret", "h:secret", 11), true);
        CHECK_EQ(keys.schedule(
                     "10.1.0.2", "x",
                     [&] {
                         held.set_value();
                         freed.wait();
                     },
                     7),
                 true);
        held.get_future().wait();
        CHECK_EQ(keys.schedule("10.1.0.3", "x", job("7a"), 7), true);
        CHECK_EQ(keys.schedule("10.1.0.4", "x", job("7b"), 7), true);
        CHECK_EQ(keys.schedule("10.1.0.5", "x", job("7c"), 7), false); // key 7's share
        CHECK_EQ(keys.schedule("10.1.0.6", "y", job("9"), 9), true);
        CHECK_EQ(keys.schedule("10.1.0.7", "z", job("8"), 8), true);
        CHECK_EQ(keys.schedule("10.1.0.8", "w", job("10"), 10), false); // the queue is full
        CHECK_EQ(keys.schedule("10.1.0.9", "boss", job("11"), 11), true); // boss at his key
        CHECK_EQ(keys.schedule("10.1.0.9", "boss", job("11b"), 11), false);
        CHECK_EQ(keys.schedule("10.1.0.9", "boss", job("12"), 12), false); // another key of his
        free.set_value();
        keys.stop();
        CHECK_EQ(order, (std::vector<std::string> {"9", "8", "11", "7a", "7b"}));
    }

    // Stopping runs what still waits out a slow-down (its request is answered).
    bool answered = false;
    for (int i = 0; i < 8; ++i)
        slow.check("10.0.0.8", "boss", "guess", "");
    CHECK_EQ(slow.delay("10.0.0.9", "boss"), ms(5000));
    CHECK_EQ(slow.schedule("10.0.0.9", "boss", [&] { answered = true; }), true);
    slow.stop();
    CHECK_EQ(answered, true);
}

// What goes into a reply list: the client's own answers unchanged, nothing
// that could split a list.
static void listTexts()
{
    struct
    {
        const char *in;
        const char *answers;
        const char *field;
    } cases[] = {
        {"2<:>q<:>1<:>a b<:>q2<:>3<:>2<:>[on]x<:>[no]y", "2<:>q<:>1<:>a b<:>q2<:>3<:>2<:>[on]x<:>[no]y",
         "2 : q : 1 : a b : q2 : 3 : 2 : [on]x : [no]y"},
        {"Wudu` is ``FARD`` a:b c d\nسطر ثان", "Wudu` is ``FARD`` a:b c d\nسطر ثان",
         "Wudu` is ``FARD`` a:b c d\nسطر ثان"},
        {"a<|>b<::>c", "a   b :: c", "a   b :: c"},
        {"<<:>>", " <:> ", "  :  "},
        {"x|y", "x y", "x y"},
        {"<:", " :", " :"},
        {"", "", ""},
    };
    for (auto &c : cases) {
        Row row(std::string("text ") + shown(std::string(c.in)));
        CHECK_EQ(listAnswers(c.in), std::string(c.answers));
        CHECK_EQ(listField(c.in), std::string(c.field));
    }
    CHECK_EQ(escapeText("a\nb\tc\\d\x1b[2J\x7f"), std::string("a\\nb\\tc\\\\d\\x1b[2J\\x7f"));
    CHECK_EQ(escapeText("\xC2\x85 \xE2\x80\xAE \xE2\x81\xA6 أحمد"),
             std::string("\\u{0085} \\u{202e} \\u{2066} أحمد"));
    CHECK_EQ(escapeText("a b=c", " ="), std::string("a\\x20b\\x3dc"));
    CHECK_EQ(escapeText("\xFF"), std::string("\\xff"));
    CHECK_EQ(hasControlCharacters("أحمد بن علي"), false);
    CHECK_EQ(hasControlCharacters("a\rb"), true);
    CHECK_EQ(utf8Length("ابتثجحخدذر"), size_t(10));
    CHECK_EQ(utf8Prefix("ابت", 3), size_t(2));
}

static void computerKeys()
{
    const std::string k = newComputerKey();
    CHECK_EQ(wellFormedKey(k), true);
    CHECK_EQ(newComputerKey() == k, false);
    CHECK_EQ(keyHash(k).size(), size_t(64));
    CHECK_EQ(keyHash(k) == keyHash(k + "a"), false);
    struct
    {
        const char *path;
        const char *key;
    } cases[] = {
        {"/k/abc/brimol.php", "abc"},
        {"/vorlesk/k/abc/brimol.php", "abc"},
        {"/k/abc", "abc"},
        {"/k/", ""},
        {"/k", ""},
        {"/brimol.php", nullptr},
        {"/kk/abc/brimol.php", nullptr},
        {"", nullptr},
    };
    for (auto &c : cases) {
        Row row(std::string("path ") + c.path);
        auto found = keyFromPath(c.path);
        CHECK_EQ(found.has_value(), c.key != nullptr);
        if (found && c.key)
            CHECK_EQ(*found, std::string(c.key));
    }
    for (const char *bad : {"", "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", "abcdefghijklmnopqrstuvwxyz23456",
                            "abcdefghijklmnopqrstuvwxyz234561"}) {
        Row row("key " + shown(std::string(bad)));
        CHECK_EQ(wellFormedKey(bad), false);
    }
}

static void spreadsheetFields()
{
    struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"plain", "plain"},
        {"Ali, Yusuf", "\"Ali, Yusuf\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"=HYPERLINK(1)", "'=HYPERLINK(1)"},
        {"+1", "'+1"},
        {"@x", "'@x"},
        {"-3", "-3"},
        {"-3x", "'-3x"},
        {"-", "'-"},
        {"", ""},
    };
    for (auto &c : cases) {
        Row row(std::string("field ") + shown(std::string(c.in)));
        CHECK_EQ(sheetField(c.in), std::string(c.out));
    }
    auto rows = parseCsv("\xEF\xBB\xBF"
                         "a,\"b,c\"\r\n\r\n1;2\n");
    CHECK_EQ(bool(rows), true);
    if (rows) {
        CHECK_EQ(rows->size(), size_t(2));
        CHECK_EQ((*rows)[0].size(), size_t(2));
        CHECK_EQ((*rows)[0][1], std::string("b,c"));
        CHECK_EQ((*rows)[1][0], std::string("1;2"));
    }
    CHECK_EQ(bool(parseCsv("\"open")), false);
}

static void consoleTexts()
{
    struct
    {
        const char *header;
        std::map<std::string, std::string> cookies;
    } cases[] = {
        {"vorlesk_console=abc", {{"vorlesk_console", "abc"}}},
        {" a=1 ;b=\"two\"; c", {{"a", "1"}, {"b", "two"}}}, // blanks, quotes, an item without "="
        {"a=1; a=2", {{"a", "1"}}}, // the first of a name wins
        {"=x; ;;", {}},
        {"", {}},
    };
    for (auto &c : cases) {
        Row row(std::string("cookie header ") + shown(std::string(c.header)));
        CHECK_EQ(parseCookies(c.header), c.cookies);
    }
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "c" + std::to_string(i) + "=v;";
    CHECK_EQ(parseCookies(many).size(), size_t(64));
    CHECK_EQ(htmlEscape("<a href=\"x\">'&'</a>"),
             std::string("&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;"));
    CHECK_EQ(jsonString("a\"b\\c\n</script>&"),
             std::string("\"a\\\"b\\\\c\\u000a\\u003c/script\\u003e\\u0026\""));
    CHECK_EQ(jsonString("أحمد"), std::string("\"أحمد\""));
}

// Repeated identifications become one row: the first time kept, the last
// and the count moving on, also across writes.
static void attendanceRows()
{
    auto store = openSqliteStore(":memory:");
    store->ensureSchema();
    {
        AttendanceRecorder recorder([&]() -> Store & { return *store; }, std::chrono::hours(1));
        recorder.note(7, 17, "login", "2026-01-01 10:05:00");
        recorder.note(7, 17, "login", "2026-01-01 10:01:00");
        recorder.note(7, 17, "document", "2026-01-01 10:01:00");
        recorder.note(8, 17, "login", "2026-01-01 10:01:00");
        recorder.flush(*store);
        auto rows = store->attendanceOfExam(7);
        CHECK_EQ(rows.size(), size_t(2));
        for (const AttendanceRow &a : rows)
            if (a.kind == "login") {
                CHECK_EQ(a.first, std::string("2026-01-01 10:01:00"));
                CHECK_EQ(a.last, std::string("2026-01-01 10:05:00"));
                CHECK_EQ(a.count, int64_t(2));
            }
        recorder.note(7, 17, "login", "2026-01-01 09:59:00");
        recorder.note(7, 17, "login", "2026-01-01 11:00:00");
    } // the rest is written as the recorder ends
    for (const AttendanceRow &a : store->attendanceOfExam(7))
        if (a.kind == "login") {
            CHECK_EQ(a.first, std::string("2026-01-01 09:59:00"));
            CHECK_EQ(a.last, std::string("2026-01-01 11:00:00"));
            CHECK_EQ(a.count, int64_t(4));
        }
    CHECK_EQ(store->attendanceOfMember(17).size(), size_t(3));
}

// Sessions end when unused for the idle time, after the longest time in
// any case, and the oldest go first when there are too many: on a clock of
// the test's own.
static void consoleSessions()
{
    auto store = openSqliteStore(":memory:");
    store->ensureSchema();
    store->putSupervisor({"boss", hashPassword("boss-pass1"), "Head", -100});
    auto t = std::chrono::steady_clock::now();
    ConsoleOptions options;
    options.idle = std::chrono::seconds(60);
    options.longest = std::chrono::seconds(600);
    options.sessions = 2;
    options.now = [&] { return t; };
    Console console([&]() -> Store & { return *store; }, Clock(), nullptr, options);
    auto login = [&] {
        ConsoleRequest r {"POST", "/login", "", "user=boss&password=boss-pass1", "", "", "127.0.0.1"};
        for (const auto &h : console.handle(r).headers)
            if (h.first == "Set-Cookie")
                return h.second.substr(0, h.second.find(';'));
        return std::string();
    };
    auto status = [&](const std::string &cookie) {
        return console.handle({"GET", "/exams", "", "", cookie, "", "127.0.0.1"}).status;
    };
    const std::string a = login();
    CHECK_EQ(status(a), 200);
    t += std::chrono::seconds(59);
    CHECK_EQ(status(a), 200); // used: its idle time starts again
    t += std::chrono::seconds(59);
    CHECK_EQ(status(a), 200);
    t += std::chrono::seconds(61);
    CHECK_EQ(status(a), 303); // unused too long: to the login
    CHECK_EQ(status(a), 303);

    const std::string b = login();
    for (int i = 1; i <= 13; ++i) {
        t += std::chrono::seconds(50);
        CHECK_EQ(status(b), i * 50 <= 600 ? 200 : 303); // used all along, but 600 s at most
    }

    const std::string c = login();
    t += std::chrono::seconds(1);
    const std::string d = login();
    t += std::chrono::seconds(1);
    const std::string e = login(); // the third of two: the least used goes
    CHECK_EQ(status(c), 303);
    CHECK_EQ(status(d), 200);
    CHECK_EQ(status(e), 200);
}

static void networks()
{
    const char *cases[][2] = {
        {"10.1.2.3", "net 10.1.2"},
        {"10.1.2.250", "net 10.1.2"},
        {"2001:db8:1:2:3:4:5:6", "net 2001:db8:1:2::"},
        {"2001:db8:1:2::9", "net 2001:db8:1:2::"},
        {"::1", "net ::"},
        {"", ""},
        {"not:an:address", ""},
    };
    for (auto &c : cases) {
        Row row(std::string("address ") + c[0]);
        CHECK_EQ(networkOf(c[0]), std::string(c[1]));
    }
}

static void logLimit()
{
    std::vector<std::string> written;
    LogLimit log([&](const std::string &line) { written.push_back(line); });
    CHECK_EQ(log.allow("cut", 0), true);
    CHECK_EQ(log.allow("refused", 10), true); // kinds apart
    for (int i = 0; i < 500; ++i)
        CHECK_EQ(log.allow("cut", 1000 + i), false);
    log.flush(59999);
    CHECK_EQ(written.size(), size_t(0)); // the minute is not over
    log.flush(60000);
    CHECK_EQ(written.size(), size_t(1));
    CHECK_EQ(written.empty() ? std::string() : written[0],
             std::string("vorlesk-server: 500 more of \"cut\" in the minute\n"));
    CHECK_EQ(log.allow("cut", 60001), true); // a new minute: written again
    CHECK_EQ(log.allow("refused", 70000), true); // its minute ended quietly: no summary
    CHECK_EQ(written.size(), size_t(1));
}

namespace {

// A client of the HTTP side: one connection, the bytes it sends, what comes back.
struct RawClient
{
    int fd = -1;
    explicit RawClient(uint16_t port)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~RawClient()
    {
        if (fd >= 0)
            close(fd);
    }
    bool send(const std::string &data)
    {
        return fd >= 0 && ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) == ssize_t(data.size());
    }
    // Everything until the server closes, or what came within the bound.
    std::string readAll(int boundMs = 5000)
    {
        std::string out;
        char buf[4096];
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (fd >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p {fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                break;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                out += "<closed>";
                break;
            }
            out.append(buf, size_t(n));
        }
        return out;
    }
};

std::string postHead(const std::string &path, size_t length, const std::string &extra = "")
{
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n"
        + extra + "\r\n";
}

// True once what() holds, looked at every millisecond within the bound.
bool within(int boundMs, const std::function<bool()> &what)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!what()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pollfd none {-1, 0, 0};
        poll(&none, 0, 1);
    }
    return true;
}

} // namespace

// With the key looked at once the headers are in, only a valid key's body
// is read; the budget counts the bytes that arrived, not the ones announced,
// and a stalled body gives them back at its deadline.
static void bodiesAndKeys()
{
    using Admission = HttpOptions::Admission;
    HttpOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    o.threads = 1;
    o.maxBody = 1 << 20;
    o.bodyMemory = 8 << 20;
    o.requestSeconds = 2;
    o.admit = [](const RequestInfo &info, bool mayWait) {
        if (info.path.find("/k/good/") == 0)
            return Admission::admit;
        if (info.path.find("/k/later/") == 0) // the copies cannot tell: asked again where it may wait
            return mayWait ? Admission::admit : Admission::unsure;
        if (info.path.find("/k/laterbad/") == 0)
            return mayWait ? Admission::refuse : Admission::unsure;
        return Admission::refuse;
    };
    std::atomic<int> handled {0};
    HttpServer server(o, [&](const RequestInfo &, std::string_view body, HttpServer::Reply reply) {
        ++handled;
        reply("got " + std::to_string(body.size()));
    });
    server.start();
    const std::string body(5000, 'a');
    struct
    {
        const char *path;
        const char *extra;
        const char *reply; // the envelope's payload
        bool read; // the body reached the handler
    } cases[] = {
        {"/k/good/brimol.php", "", "debut|got 5000|fin", true},
        {"/k/later/brimol.php", "", "debut|got 5000|fin", true},
        {"/k/later/brimol.php", "Expect: 100-continue\r\n", "debut|got 5000|fin", true},
        {"/k/later/brimol.php", "Transfer-Encoding: chunked\r\n", "debut|got 5000|fin", true},
        {"/brimol.php", "", "debut||fin", false},
        {"/k/bad/brimol.php", "", "debut||fin", false},
        {"/k/laterbad/brimol.php", "", "debut||fin", false},
    };
    for (auto &c : cases) {
        Row row(std::string("path ") + c.path + " " + shown(std::string(c.extra)));
        const int before = handled;
        RawClient client(server.port());
        const bool chunked = std::string(c.extra).find("chunked") != std::string::npos;
        const std::string head = chunked
            ? "POST " + std::string(c.path) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + c.extra
                + "\r\n"
            : postHead(c.path, body.size(), std::string("Connection: close\r\n") + c.extra);
        client.send(head);
        // A refusal comes before any body byte is sent, and the connection ends.
        if (!c.read) {
            const std::string got = client.readAll();
            CHECK_EQ(got.size() >= 16 && got.compare(got.size() - 8 - 10, 10, c.reply) == 0, true);
            CHECK_EQ(got.find("<closed>") != std::string::npos, true);
            CHECK_EQ(handled.load(), before);
            continue;
        }
        if (chunked) {
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", body.size());
            client.send(size + body + "\r\n0\r\n\r\n");
        } else {
            client.send(body);
        }
        const std::string got = client.readAll();
        CHECK_EQ(got.find(c.reply) != std::string::npos, true);
        CHECK_EQ(handled.load(), before + 1);
    }

    // Forty bodies announced at 1 MiB, a few bytes of each sent: only those count.
    {
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < 40; ++i) {
            held.push_back(std::make_unique<RawClient>(server.port()));
            held.back()->send(postHead("/k/good/x", 1 << 20) + "cmd=");
        }
        CHECK_EQ(within(2000, [&] { return server.bodyBytes() >= 40 * 2 * 16384; }), true);
        CHECK_EQ(server.bodyBytes() <= 40 * 2 * 16384, true);
    }
    CHECK_EQ(within(2000, [&] { return server.bodyBytes() == 0; }), true);

    // A body that stalls halfway holds what arrived until its deadline, then gives it back.
    {
        RawClient stalled(server.port());
        stalled.send(postHead("/k/good/x", 1 << 20) + std::string(600000, 'b'));
        CHECK_EQ(within(2000, [&] { return server.bodyBytes() >= 2 * 600000; }), true);
        CHECK_EQ(server.bodyBytes() <= 2 * (1 << 20), true);
        const std::string got = stalled.readAll(6000); // cut at the 2 s deadline
        CHECK_EQ(got.find("<closed>") != std::string::npos, true);
        CHECK_EQ(within(2000, [&] { return server.bodyBytes() == 0; }), true);
    }
    server.stop();
}

// The client's test reads the same file: a stored grade text totals alike
// in the client, the export, the lists and the console.
static void gradeTexts()
{
    std::FILE *f = std::fopen(VORLESK_GRADE_CASES, "rb");
    if (!f) {
        ++g_failures;
        std::fprintf(stderr, "cannot read %s\n", VORLESK_GRADE_CASES);
        return;
    }
    std::string data;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        data.append(buf, n);
    std::fclose(f);
    int rows = 0;
    for (const std::string &line : split(data, "\n")) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto c = split(line, "\t");
        if (c.size() != 6) {
            ++g_failures;
            std::fprintf(stderr, "malformed case: %s\n", line.c_str());
            continue;
        }
        Row row("grade case \"" + c[0] + "\" (" + c[1] + ")");
        const std::vector<std::string> notes = c[4] == "1" ? split(c[3], ":") : std::vector<std::string>();
        const std::string total = gradeTotal(c[1]);
        const auto questions = questionGrades(c[1]);
        if (total != c[2] || questions != notes) {
            ++g_failures;
            std::fprintf(stderr,
                         "grade case \"%s\" (%s): total \"%s\", expected \"%s\"; %zu question grades\n",
                         c[0].c_str(), c[1].c_str(), total.c_str(), c[2].c_str(), questions.size());
        }
        // What tankit stores reads as the original does.
        CHECK_EQ(gradeTotal(gradeAscii(c[1])), total);
        ++rows;
    }
    CHECK_EQ(rows > 0, true);
    CHECK_EQ(gradeAscii("0::٣:۲,5:١٫5"), std::string("0::3:2.5:1.5"));
    CHECK_EQ(gradeAscii("٩٩ xٰ"), std::string("99 xٰ"));
}

// The one send decision both stores write, for every state a send can find.
static void sendDecisions()
{
    using O = SendOutcome;
    struct
    {
        const char *name;
        bool edit;
        SendFound found; // submitted, graded, same answers kept, at the bound
        SendDecision want; // outcome, keep a new version, show it
    } cases[] = {
        {"first send", false, {}, {O::Stored, true, true}},
        {"edit where nothing was sent", true, {}, {O::Stored, true, true}},
        {"second send", false, {true, false, false, false}, {O::AlreadySent, true, false}},
        {"retry of the first send", false, {true, false, true, false}, {O::AlreadySent, false, false}},
        {"send past the bound", false, {true, false, false, true}, {O::Bounded, false, false}},
        {"retry past the bound", false, {true, false, true, true}, {O::AlreadySent, false, false}},
        {"send to a graded submission", false, {true, true, false, false}, {O::AlreadySent, true, false}},
        {"edit", true, {true, false, false, false}, {O::Updated, true, true}},
        {"edit back to kept answers", true, {true, false, true, false}, {O::Updated, false, true}},
        {"edit past the bound", true, {true, false, false, true}, {O::Bounded, false, false}},
        {"edit to kept answers past the bound", true, {true, false, true, true}, {O::Updated, false, true}},
        {"edit of a graded submission", true, {true, true, false, false}, {O::EditRefused, true, false}},
        {"edit of a graded one to kept answers",
         true,
         {true, true, true, false},
         {O::EditRefused, false, false}},
        {"edit of a graded one past the bound", true, {true, true, false, true}, {O::Bounded, false, false}},
    };
    for (auto &c : cases) {
        Row row(c.name);
        const SendDecision d = decideSend(c.edit, c.found);
        CHECK_EQ(int(d.outcome), int(c.want.outcome));
        CHECK_EQ(d.keep, c.want.keep);
        CHECK_EQ(d.show, c.want.show);
    }
}

// A command that checks a supervisor's password is one the table marks, so
// that its check goes to the gate's pool; the others check none.
static void loginCommands()
{
    auto store = openSqliteStore(":memory:");
    store->ensureSchema();
    store->setFlag("keys_required", 0); // the password check comes first, then
    store->putSupervisor({"boss", "h:secret", "Head", -100});
    for (const std::string &cmd : commandNames()) {
        Row row("command " + cmd);
        int verifications = 0;
        LoginGateOptions o;
        o.verify = [&](const std::string &hash, const std::string &password) {
            ++verifications;
            return hash == "h:" + password;
        };
        LoginGate gate(o);
        Caller caller;
        caller.gate = &gate;
        auto form =
            Form::parse("cmd=" + cmd + "&id_user=17&isgroup=no&user_admin=boss&pwd=secret&id=1&txt=1");
        CHECK_EQ(bool(form), true);
        if (form)
            handleCommand(RequestInfo(), *form, *store, Clock(), caller);
        gate.stop();
        CHECK_EQ(needsLogin(cmd), verifications > 0);
    }
    CHECK_EQ(needsLogin("nosuchcommand"), false);
}

int main()
{
    formDecoding();
    numbers();
    dates();
    texts();
    gradeTexts();
    sendDecisions();
    loginCommands();
    listTexts();
    computerKeys();
    spreadsheetFields();
    loginGate();
    consoleTexts();
    attendanceRows();
    consoleSessions();
    logLimit();
    networks();
    bodiesAndKeys();
    if (g_failures) {
        std::fprintf(stderr, "%d check(s) failed\n", g_failures);
        return 1;
    }
    std::puts("all unit checks passed");
    return 0;
}
