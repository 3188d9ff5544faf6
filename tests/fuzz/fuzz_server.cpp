// The server's request handling: up to eight bodies (separated by zero bytes)
// decoded and dispatched in turn against a fresh in-memory SQLite store that
// holds a few members, supervisors, exams and one graded submission. Odd
// inputs require computer keys and send every other request with a member's
// key; every audit line must stay one line.
#include "audit.h"
#include "commands.h"
#include "fuzzinput.h"
#include "keys.h"
#include "password.h"
#include "store.h"

#include <algorithm>

using namespace vorlesk;

namespace {

std::string g_memberKey;

void seed(Store &store, const Clock &clock, bool keysRequired)
{
    store.ensureSchema();
    store.setFlag("keys_required", keysRequired ? 1 : 0);
    if (g_memberKey.empty())
        g_memberKey = newComputerKey();
    std::vector<ComputerKey> keys = {{0, "member", "17", "", clock.nowText(), ""}};
    store.addKeys(keys, {keyHash(g_memberKey)});
    store.putMember({17, "أمينة", "amina@example.org", "", 1, 2});
    store.putMember({18, "Karim", "karim@example.org", "Lab1", 1, 2});
    store.putMember({19, "Sara", "", "", 3, 4});
    store.putSupervisor({"admin", hashPassword("secret"), "المشرف", -100});
    store.putSupervisor({"omar", hashPassword("pw"), "Omar", -101});
    store.putSupervisor({"ali", "", "Ali", -101});
    const std::string today = clock.todayText();
    Exam started {0, "math", 1, 2, "Omar", today + " 00:00:00", 600, "2|q1|1|-1|q2|3|2|yes|no", "omar"};
    Exam later {0, "physics", 1, 2, "Ali", today + " 23:59:59", 30, "1|q|2|3|a|b|c", "ali"};
    Exam other {0, "history", 3, 4, "المشرف", "2001-01-01 08:00:00", 60, "1|q|1|10", "admin"};
    store.addExam(started);
    store.addExam(later);
    store.addExam(other);
    SendRecord first;
    first.examId = started.id;
    first.member = 17;
    first.answers = "2<:>q1<:>1<:>abc<:>q2<:>3<:>2<:>[on]yes<:>[no]no";
    first.title = "math";
    first.received = clock.nowText();
    store.submit(first);
    store.setGrade(1, "0::5:3");
}

// A send answered "ok" is stored with its answers.
void checkSend(const Form &form, const std::string &reply, Store &store)
{
    if (form.get("cmd") != "send" || reply != "ok")
        return;
    const auto member = parseInt(form.get("id_user"));
    const auto exam = parseInt(form.get("id"));
    Fuzz::check(member && exam, "an accepted send names its member and exam");
    bool found = false;
    for (const Submission &s : store.submissionsOfMember(*member))
        found = found || (s.examId == *exam && s.answers == form.get("txt"));
    Fuzz::check(found, "an accepted send is stored");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Clock clock;
    setAuditSink([](const std::string &line) {
        Fuzz::check(line.find_first_of("\r\n") == std::string::npos, "an audit line is one line");
        Fuzz::check(validUtf8(line), "an audit line is UTF-8");
        // Blanks stay inside quotes; a quote from a request is escaped, so
        // the quotes pair up and no value can open a field of its own.
        Fuzz::check(std::count(line.begin(), line.end(), '"') % 2 == 0, "an audit line's quotes pair up");
    });
    auto store = openSqliteStore(":memory:");
    seed(*store, clock, size % 2 == 1);
    RequestInfo withKey {"/k/" + g_memberKey + "/brimol.php", "192.0.2.7"};
    int n = 0;
    for (const std::string &body : Fuzz::parts(data, size, 8)) {
        if (body.empty())
            continue;
        std::string reply;
        try {
            // Both ways in: the one of the HTTP server (a send answered once
            // it is stored, here at once with one connection) and the plain one.
            if (n++ % 2 == 0) {
                int calls = 0;
                handleBodyLater(withKey, body, *store, clock, [&](std::string payload) {
                    reply = std::move(payload);
                    ++calls;
                });
                Fuzz::check(calls == 1, "every request is answered once");
            } else {
                reply = handleBody(body, *store, clock);
            }
        } catch (...) {
            Fuzz::fail("an exception left the request handler");
        }
        Fuzz::check(validUtf8(reply), "the reply is UTF-8 without zero bytes");
        if (auto form = Form::parse(body))
            checkSend(*form, reply, *store);
    }
    return 0;
}
