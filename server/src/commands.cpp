#include "commands.h"

#include "logins.h"
#include "password.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vorlesk {
namespace {

const char* kNoUser = "no user";
const char* kNoAdmin = "no admin";
const char* kNoOstad = "no ostad";
const char* kNoExam = "no exam";
const char* kNoSubmission = "no vorlesk";
const char* kBadDate = "bad date";
const char* kBadText = "bad txt";

std::string num(int64_t v) { return std::to_string(v); }

std::string groupKey(const std::string& s) { return asciiLower(trim(s)); }

struct Request {
    const Form& form;
    Store& store;
    const Clock& clock;
    const Caller& caller;
};

// The logged-in supervisor, or nothing. Unknown users cost one hash check
// too, so the reply time does not tell which user names exist.
std::optional<Supervisor> login(const Request& r)
{
    auto user = r.form.find("user_admin");
    auto pwd = r.form.find("pwd");
    std::optional<Supervisor> sup;
    if (user && !user->empty())
        sup = r.store.supervisor(*user);
    const std::string hash = sup ? sup->passwordHash : std::string();
    const std::string password = pwd.value_or(std::string());
    bool ok = r.caller.gate ? r.caller.gate->check(r.caller.address, user.value_or(std::string()), password, hash)
                            : verifyPassword(hash, password);
    if (!ok || !sup || !pwd)
        return std::nullopt;
    return sup;
}

bool isTeacherOnly(const Supervisor& s) { return s.type == -101; }

std::string loginHead(const std::string& status, const std::string& memberText,
                      int64_t examCount, const std::string& now, int64_t cohort, int64_t klass)
{
    return status + "<>" + memberText + "<>" + num(examCount) + "<>" + now + "<>" + num(cohort) + "<>" + num(klass);
}

std::string cmdInfousr(const Request& r)
{
    auto id = parseInt(r.form.get("id_user"));
    if (!id)
        return kNoUser;
    auto m = r.store.member(*id);
    if (!m)
        return kNoUser;
    std::string isgroup = r.form.get("isgroup");
    if (isgroup != "no") {
        // A group computer names its group in both its name and its group setting.
        std::string mine = groupKey(m->groupName);
        if (mine.empty() || (mine != groupKey(r.form.get("namegroup")) && mine != groupKey(isgroup)))
            return kNoUser;
    }
    return m->name + "<:>" + m->email;
}

std::string cmdLogin4(const Request& r)
{
    std::string now = r.clock.nowText();
    std::string idText = r.form.get("id_user");
    auto id = parseInt(idText);
    std::optional<Member> m;
    if (id)
        m = r.store.member(*id);
    if (!m)
        return loginHead("0", id ? num(*id) : "0", 0, now, 0, 0);
    if (r.store.examsWithheld())
        return loginHead("1", num(m->number), 0, now, m->cohort, m->klass);
    auto exams = r.store.examsOfDay(now.substr(0, 10), m->cohort, m->klass);
    std::string head = loginHead("0", num(m->number), int64_t(exams.size()), now, m->cohort, m->klass);
    if (exams.empty())
        return head;
    // The client drops the one character before the first list marker.
    std::string out = head + "\n";
    for (const Exam& e : exams) {
        out += "<|||>";
        out += num(e.id) + "<||>" + e.start + "<||>" + num(e.minutes) + "<||>"
            + e.subject + "<:>" + num(e.cohort) + "<:>" + num(e.klass) + "<||>"
            + e.teacher + "<||>" + e.document;
    }
    return out;
}

std::string cmdGetvorlesk(const Request& r)
{
    auto id = parseInt(r.form.get("id_user"));
    if (!id)
        return {};
    auto m = r.store.member(*id);
    if (!m)
        return {};
    std::string out = m->name + "|" + m->email;
    for (const Submission& s : r.store.submissionsOfMember(m->number)) {
        out += "<|>";
        out += s.examSubject + "<:>" + num(s.examCohort) + "<:>" + num(s.examClass) + "|" + num(s.id) + "|"
            + s.received + "|" + s.answers + "|" + s.grade;
    }
    return out;
}

// The checks of a send: its refusal, or nothing when it may be stored.
std::optional<std::string> refuseSend(const Request& r, int64_t& examId, int64_t& memberId)
{
    auto member = parseInt(r.form.get("id_user"));
    if (!member || !r.store.member(*member))
        return std::string(kNoUser);
    auto exam = parseInt(r.form.get("id"));
    std::optional<Exam> e;
    if (exam)
        e = r.store.exam(*exam);
    if (!e)
        return std::string(kNoExam);
    auto txt = r.form.find("txt");
    if (!txt)
        return std::string(reply::badRequest);
    if (txt->size() > answerLimit(*e))
        return std::string(reply::tooLarge);
    examId = *exam;
    memberId = *member;
    return std::nullopt;
}

const char* sendReply(SendOutcome o) { return o == SendOutcome::AlreadySent ? "deja" : "ok"; }

std::string cmdSend(const Request& r)
{
    int64_t examId = 0, memberId = 0;
    if (auto refusal = refuseSend(r, examId, memberId))
        return *refusal;
    SendOutcome o = r.store.submit(examId, memberId, r.form.get("txt"), r.form.get("titre"), r.clock.nowText(),
                                   r.form.get("cmd2") == "edit");
    return sendReply(o);
}

std::string withheldFlag(Store& s) { return s.examsWithheld() ? "1" : "0"; }

std::string cmdInfoadmin(const Request& r)
{
    if (!login(r))
        return kNoAdmin;
    return "ok|" + withheldFlag(r.store);
}

std::string cmdSendim(const Request& r)
{
    auto sup = login(r);
    if (!sup)
        return kNoAdmin;
    auto teacher = r.store.supervisorByName(trim(stripReserved(r.form.get("ostad"))));
    if (!teacher)
        return kNoOstad;
    if (isTeacherOnly(*sup) && teacher->user != sup->user)
        return kNoAdmin;
    auto cohort = parseInt(r.form.get("fawj"));
    auto klass = parseInt(r.form.get("fasl"));
    auto minutes = parseInt(r.form.get("moda"));
    if (!cohort || !klass || !minutes || *minutes <= 0)
        return reply::badRequest;
    auto start = normaliseDateTime(r.form.get("dateim"));
    if (!start)
        return kBadDate;
    std::string doc = r.form.get("txt");
    // The document's count comes first; "<" and ">" would break the exam lists.
    auto count = parseInt(split(doc, "|")[0]);
    if (!count || *count <= 0 || doc.find_first_of("<>") != std::string::npos)
        return kBadText;
    Exam e;
    e.subject = trim(stripReserved(r.form.get("titre")));
    e.cohort = *cohort;
    e.klass = *klass;
    e.teacher = teacher->displayName;
    e.start = *start;
    e.minutes = *minutes;
    e.document = doc;
    return r.store.addExam(e) ? "ok" : "deja";
}

std::string cmdListostad(const Request& r)
{
    if (!login(r))
        return kNoAdmin;
    std::vector<std::string> entries;
    for (const Supervisor& s : r.store.supervisors())
        entries.push_back(s.displayName + "<:>" + num(s.type));
    return join(entries, "<|>");
}

std::string cmdChangetat(const Request& r)
{
    auto sup = login(r);
    if (!sup || isTeacherOnly(*sup))
        return kNoAdmin;
    std::string stat = trim(r.form.get("stat"));
    if (stat != "0" && stat != "1")
        return reply::badRequest;
    r.store.setExamsWithheld(stat == "1");
    return "ok|" + withheldFlag(r.store);
}

std::string examHeader(const Exam& e)
{
    return e.subject + "<>" + num(e.cohort) + "<>" + num(e.klass) + "<>" + e.teacher + "<>" + e.document;
}

std::string cmdListvorlesk(const Request& r)
{
    auto sup = login(r);
    if (!sup)
        return kNoAdmin;
    auto list = r.store.exams(isTeacherOnly(*sup) ? std::optional<std::string>(sup->displayName) : std::nullopt);
    std::string out = num(int64_t(list.size()));
    for (const Exam& e : list)
        out += "<::>" + num(e.id) + "<:>" + e.start + "<:>" + examHeader(e);
    return out;
}

bool mayGrade(const Supervisor& sup, const std::string& examTeacher)
{
    return !isTeacherOnly(sup) || examTeacher == sup.displayName;
}

std::string cmdVorleskuser(const Request& r)
{
    auto sup = login(r);
    if (!sup)
        return kNoAdmin;
    auto id = parseInt(r.form.get("id"));
    std::optional<Exam> e;
    if (id)
        e = r.store.exam(*id);
    if (!e)
        return kNoExam;
    if (!mayGrade(*sup, e->teacher))
        return kNoAdmin;
    auto subs = r.store.submissionsOfExam(e->id);
    std::string out = num(int64_t(subs.size()));
    for (const Submission& s : subs)
        out += "<::>" + s.answers + "<|>" + s.received + "<|>" + s.memberName + "<|>" + s.memberEmail
            + "<|>" + num(s.id) + "<|>" + s.grade;
    return out;
}

std::string cmdTankit(const Request& r)
{
    auto sup = login(r);
    if (!sup)
        return kNoAdmin;
    auto id = parseInt(r.form.get("id"));
    std::optional<Submission> s;
    if (id)
        s = r.store.submission(*id);
    if (!s)
        return kNoSubmission;
    if (!mayGrade(*sup, s->examTeacher))
        return kNoAdmin;
    std::string grade = r.form.get("txt");
    if (hasReserved(grade))
        return kBadText;
    r.store.setGrade(s->id, grade);
    return "edit";
}

std::string cmdChangeostad(const Request& r)
{
    auto sup = login(r);
    if (!sup)
        return kNoAdmin;
    auto id = parseInt(r.form.get("id"));
    std::optional<Exam> e;
    if (id)
        e = r.store.exam(*id);
    if (!e)
        return kNoExam;
    if (!mayGrade(*sup, e->teacher))
        return kNoAdmin;
    auto teacher = r.store.supervisorByName(trim(stripReserved(r.form.get("ostad"))));
    if (!teacher)
        return kNoOstad;
    r.store.setExamTeacher(e->id, teacher->displayName);
    return "edit";
}

std::string cmdGetvor(const Request& r)
{
    auto id = parseInt(r.form.get("id"));
    if (!id)
        return {};
    auto e = r.store.exam(*id);
    // Handed out only once the exam has started; before, it stays secret.
    if (!e || e->start > r.clock.nowText())
        return {};
    return e->document;
}

using Handler = std::string (*)(const Request&);

const std::map<std::string, Handler, std::less<>>& handlers()
{
    static const std::map<std::string, Handler, std::less<>> h = {
        {"infousr", cmdInfousr},       {"login4", cmdLogin4},         {"getvorlesk", cmdGetvorlesk},
        {"send", cmdSend},             {"infoadmin", cmdInfoadmin},   {"sendim", cmdSendim},
        {"listostad", cmdListostad},   {"changetat", cmdChangetat},   {"listvorlesk", cmdListvorlesk},
        {"vorleskuser", cmdVorleskuser}, {"tankit", cmdTankit},       {"changeostad", cmdChangeostad},
        {"getvor", cmdGetvor},
    };
    return h;
}

} // namespace

size_t answerLimit(const Exam& exam)
{
    // The answers repeat the exam's own texts: every question and choice once,
    // "<:>" for each "|" and a four-letter mark before each choice, never 8
    // times the document. Then what the student types: 4 KiB a minute for the
    // whole exam is more than the fastest typist manages in Arabic (about
    // 1,000 letters, 2 KiB), and 64 KiB more covers a pasted passage.
    const size_t minutes = size_t(std::max<int64_t>(exam.minutes, 0));
    return 8 * exam.document.size() + 4096 * std::min<size_t>(minutes, 100000) + 65536;
}

bool needsLogin(std::string_view cmd)
{
    static const char* const commands[] = {"infoadmin", "sendim", "listostad", "changetat",
                                           "listvorlesk", "vorleskuser", "tankit", "changeostad"};
    return std::find(std::begin(commands), std::end(commands), cmd) != std::end(commands);
}

std::string handleCommand(const Form& form, Store& store, const Clock& clock, const Caller& caller)
{
    auto it = handlers().find(form.get("cmd"));
    if (it == handlers().end())
        return reply::unknownCommand;
    Request r{form, store, clock, caller};
    try {
        return it->second(r);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorlesk-server: %s failed: %s\n", it->first.c_str(), e.what());
        return {};
    }
}

std::string handleBody(std::string_view body, Store& store, const Clock& clock)
{
    auto form = Form::parse(body);
    if (!form)
        return reply::badRequest;
    return handleCommand(*form, store, clock);
}

namespace {

// Whether the password of this supervisor command is already known good:
// then the command runs here, without a check.
bool rememberedLogin(const Form& form, Store& store, LoginGate& gate)
{
    auto user = form.find("user_admin");
    auto pwd = form.find("pwd");
    if (!user || user->empty() || !pwd)
        return false;
    try {
        auto sup = store.supervisor(*user);
        return sup && gate.remembered(*user, *pwd, sup->passwordHash);
    } catch (const std::exception&) {
        return false; // the pool's run tells the storage failure
    }
}

} // namespace

void handleBodyLater(std::string_view body, Store& store, const Clock& clock, std::function<void(std::string)> done,
                     const Caller& caller)
{
    auto form = Form::parse(body);
    if (!form) {
        done(reply::badRequest);
        return;
    }
    const std::string cmd = form->get("cmd");
    if (cmd != "send") {
        if (caller.gate && caller.threadStore && needsLogin(cmd) && !rememberedLogin(*form, store, *caller.gate)) {
            // A full password check: on the gate's pool, after the slow-down
            // that failures from this address or for this user have earned.
            auto shared = std::make_shared<const Form>(std::move(*form));
            const std::string user = shared->get("user_admin");
            const bool taken = caller.gate->schedule(caller.address, user, [shared, clock, done, caller] {
                std::string payload;
                try {
                    payload = handleCommand(*shared, caller.threadStore(), clock, caller);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "vorlesk-server: storage unavailable: %s\n", e.what());
                } catch (...) {
                }
                done(std::move(payload));
            });
            if (!taken)
                done({}); // too many checks waiting: "try again"
            return;
        }
        done(handleCommand(*form, store, clock, caller));
        return;
    }
    // A send waits for its commit without holding this thread.
    Request r{*form, store, clock, caller};
    int64_t examId = 0, memberId = 0;
    std::optional<std::string> refusal;
    try {
        refusal = refuseSend(r, examId, memberId);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorlesk-server: send failed: %s\n", e.what());
        done({});
        return;
    }
    if (refusal) {
        done(*refusal);
        return;
    }
    store.submitLater(examId, memberId, form->get("txt"), form->get("titre"), clock.nowText(),
                      form->get("cmd2") == "edit", [done](SendOutcome o, std::exception_ptr error) {
                          if (!error) {
                              done(sendReply(o));
                              return;
                          }
                          try {
                              std::rethrow_exception(error);
                          } catch (const std::exception& e) {
                              std::fprintf(stderr, "vorlesk-server: send failed: %s\n", e.what());
                          } catch (...) {
                          }
                          done({});
                      });
}

} // namespace vorlesk
