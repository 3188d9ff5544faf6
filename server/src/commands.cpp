#include "commands.h"

#include "attendance.h"
#include "audit.h"
#include "keys.h"
#include "logins.h"
#include "loglimit.h"
#include "password.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vorlesk {
namespace {

const char *kNoUser = "no user";
const char *kNoAdmin = "no admin";
const char *kNoOstad = "no ostad";
const char *kNoExam = "no exam";
const char *kNoSubmission = "no vorlesk";
const char *kBadDate = "bad date";
const char *kBadText = "bad txt";
// Refusals the client answers with "try again" (and keeps the report).
const char *kTryAgain = "";

// What one member's sends of one exam keep at most (and, apart, the edits
// of it): versions, and answers in all as so many times a send's limit.
const int64_t kMaxVersions = 16;
const int64_t kMaxVersionAnswers = 4;

std::string num(int64_t v) { return std::to_string(v); }

std::string groupKey(const std::string &s) { return asciiLower(trim(s)); }

struct Request
{
    const RequestInfo &info;
    const Form &form;
    Store &store;
    const Clock &clock;
    std::string now;
    InstituteSettings settings;
    std::optional<ComputerKey> key; // the valid key the path names
    std::string keyProblem; // why there is none: missing, malformed, unknown, revoked
    Caller caller;
    int64_t namedKey = 0; // the number of the key the path names, valid or revoked
};

Request makeRequest(const RequestInfo &info, const Form &form, Store &store, const Clock &clock,
                    const Caller &caller)
{
    Request r {info, form, store, clock, clock.nowText(), store.settings(), std::nullopt, "missing", caller};
    PathKey k = checkPathKey(info.path, info.source, store);
    r.namedKey = k.id;
    r.key = std::move(k.key);
    r.keyProblem = std::move(k.problem);
    return r;
}

AuditLine audit(const Request &r, std::string_view event) { return AuditLine(event, r.now, r.info.source); }

int64_t keyId(const Request &r) { return r.key ? r.key->id : 0; }

void refusedKey(const Request &r, std::string_view reason)
{
    audit(r, "refused-key")
        .add("cmd", r.form.get("cmd"))
        .add("member", r.form.get("id_user"))
        .add("user", r.form.get("user_admin"))
        .add("key", r.namedKey)
        .add("reason", reason);
}

// With keys required, a request without a valid key, or with a member key
// that names another member, is refused before the member is looked up:
// the same reply in the same time whether the number exists or not.
bool refusedBeforeLookup(const Request &r)
{
    if (!r.settings.keysRequired)
        return false;
    if (!r.key) {
        refusedKey(r, r.keyProblem);
        return true;
    }
    auto id = parseInt(r.form.get("id_user"));
    if (r.key->kind == "member" && (!id || num(*id) != r.key->subject)) {
        refusedKey(r, "not for this member");
        return true;
    }
    return false;
}

// With keys required, a member key acts for its member only and a group key
// for the members of its group; a supervisor key acts for no student here.
bool keyActsFor(const Request &r, const Member &m)
{
    if (!r.settings.keysRequired)
        return true;
    if (!r.key) {
        refusedKey(r, r.keyProblem);
        return false;
    }
    const ComputerKey &k = *r.key;
    const bool ok = (k.kind == "member" && k.subject == num(m.number))
        || (k.kind == "group" && !groupKey(m.groupName).empty()
            && groupKey(k.subject) == groupKey(m.groupName));
    if (!ok)
        refusedKey(r, "not for this member");
    return ok;
}

// Why the computer key does not let this supervisor act (user empty: any
// supervisor's key will do), or nothing when it does.
std::optional<std::string_view> supervisorKeyRefusal(const Request &r, const std::string &user)
{
    if (!r.settings.keysRequired)
        return std::nullopt;
    if (!r.key)
        return std::string_view(r.keyProblem);
    if (r.key->kind != "supervisor")
        return std::string_view("not a supervisor key");
    if (!user.empty() && !r.key->subject.empty() && r.key->subject != user)
        return std::string_view("another supervisor's key");
    return std::nullopt;
}

bool supervisorKey(const Request &r, const std::string &user)
{
    if (auto reason = supervisorKeyRefusal(r, user)) {
        refusedKey(r, *reason);
        return false;
    }
    return true;
}

// A supervisor key acts for students (edits, sends for them) only while a
// supervisor has logged in with it lately: a copied settings file alone
// rewrites nothing.
const int64_t kSupervisorPresence = 12 * 3600;
// A supervisor's stream of commands notes his login once in a while.
const int64_t kLoginNoteEvery = 300;

bool supervisorPresent(const Request &r)
{
    if (!r.settings.keysRequired || !r.key || r.key->kind != "supervisor")
        return true;
    const int64_t at = r.store.supervisorLoginAt(r.key->id);
    return at > 0 && r.clock.epoch() - at < kSupervisorPresence;
}

void noteSupervisorLogin(const Request &r)
{
    if (!r.key || r.key->kind != "supervisor")
        return;
    const int64_t now = r.clock.epoch();
    const int64_t at = r.store.supervisorLoginAt(r.key->id);
    if (at == 0 || now - at >= kLoginNoteEvery || at > now)
        r.store.noteSupervisorLogin(r.key->id, now);
}

// The logged-in supervisor, or nothing. Unknown users cost one hash check
// too, so the reply time does not tell which user names exist.
std::optional<Supervisor> checkPassword(const Request &r)
{
    auto user = r.form.find("user_admin");
    auto pwd = r.form.find("pwd");
    std::optional<Supervisor> sup;
    if (user && !user->empty())
        sup = r.store.supervisor(*user);
    const std::string hash = sup ? sup->passwordHash : std::string();
    const std::string password = pwd.value_or(std::string());
    bool ok = r.caller.gate
        ? r.caller.gate->check(r.info.source, user.value_or(std::string()), password, hash, keyId(r))
        : verifyPassword(hash, password);
    if (!ok || !sup || !pwd)
        return std::nullopt;
    return sup;
}

// The computer key first (no hash work for a computer without one), then the password.
std::optional<Supervisor> login(const Request &r)
{
    const std::string user = r.form.get("user_admin");
    if (!supervisorKey(r, user))
        return std::nullopt;
    auto sup = checkPassword(r);
    if (!sup)
        audit(r, "login")
            .add("user", user)
            .add("cmd", r.form.get("cmd"))
            .add("key", keyId(r))
            .add("result", "failed");
    else
        noteSupervisorLogin(r);
    return sup;
}

std::string loginHead(const std::string &status, const std::string &memberText, int64_t examCount,
                      const std::string &now, int64_t cohort, int64_t klass)
{
    return status + "<>" + memberText + "<>" + num(examCount) + "<>" + now + "<>" + num(cohort) + "<>"
        + num(klass);
}

std::optional<Member> memberOf(const Request &r)
{
    auto id = parseInt(r.form.get("id_user"));
    return id ? r.store.member(*id) : std::nullopt;
}

std::string cmdInfousr(const Request &r)
{
    auto m = memberOf(r);
    if (!m) {
        audit(r, "member-login")
            .add("member", r.form.get("id_user"))
            .add("key", keyId(r))
            .add("result", "unknown");
        return kNoUser;
    }
    if (!keyActsFor(r, *m))
        return kNoUser;
    std::string isgroup = r.form.get("isgroup");
    if (isgroup != "no") {
        // A group computer names its group in both its name and its group setting.
        std::string mine = groupKey(m->groupName);
        if (mine.empty() || (mine != groupKey(r.form.get("namegroup")) && mine != groupKey(isgroup))) {
            audit(r, "member-login")
                .add("member", m->number)
                .add("key", keyId(r))
                .add("result", "other group");
            return kNoUser;
        }
    }
    audit(r, "member-login").add("member", m->number).add("key", keyId(r)).add("result", "ok");
    return listField(m->name) + "<:>" + listField(m->email);
}

std::string cmdLogin4(const Request &r)
{
    const std::string &now = r.now;
    if (refusedBeforeLookup(r))
        return kTryAgain;
    auto id = parseInt(r.form.get("id_user"));
    auto m = memberOf(r);
    if (!m)
        return loginHead("0", id ? num(*id) : "0", 0, now, 0, 0);
    if (!keyActsFor(r, *m))
        return kTryAgain;
    auto exams = r.store.examsOfDay(now.substr(0, 10), m->cohort, m->klass, m->number);
    // The exam-day board: he has identified for each of the day's exams.
    for (const ExamOfDay &e : exams)
        noteAttendance(e.exam->id, m->number, "login", now);
    if (r.settings.examsWithheld)
        return loginHead("1", num(m->number), 0, now, m->cohort, m->klass);
    if (exams.empty())
        return loginHead("0", num(m->number), 0, now, m->cohort, m->klass);
    // An exam the member has handed in is not offered again. When that
    // leaves none, the list marker still comes, alone: the day's exams are over.
    exams.erase(std::remove_if(exams.begin(), exams.end(), [](const ExamOfDay &e) { return e.handedIn; }),
                exams.end());
    if (exams.empty())
        return loginHead("0", num(m->number), 0, now, m->cohort, m->klass) + "\n<|||>";
    if (r.settings.listWindowMinutes >= 0) {
        // An exam and its document go out only shortly before its start.
        const std::string until = formatLocal(r.clock.epoch() + 60 * r.settings.listWindowMinutes);
        std::vector<ExamOfDay> due;
        for (ExamOfDay &e : exams)
            if (e.exam->start <= until)
                due.push_back(std::move(e));
        if (due.empty())
            return loginHead("1", num(m->number), 0, now, m->cohort, m->klass); // "later"
        exams.swap(due);
    }
    std::string head = loginHead("0", num(m->number), int64_t(exams.size()), now, m->cohort, m->klass);
    // The client drops the one character before the first list marker.
    std::string out = head + "\n";
    for (const ExamOfDay &day : exams) {
        const Exam &e = *day.exam;
        noteAttendance(e.id, m->number, "document", now);
        out += "<|||>";
        out += num(e.id) + "<||>" + e.start + "<||>" + num(e.minutes + r.store.extraMinutes(e.id, m->number))
            + "<||>" + listField(e.subject) + "<:>" + num(e.cohort) + "<:>" + num(e.klass) + "<||>"
            + listField(e.teacher) + "<||>" + e.document;
    }
    return out;
}

std::string cmdGetvorlesk(const Request &r)
{
    auto m = memberOf(r);
    if (!m || !keyActsFor(r, *m))
        return {};
    std::string out = listField(m->name) + "|" + listField(m->email);
    for (const Submission &s : r.store.submissionsOfMember(m->number)) {
        out += "<|>";
        out += listField(s.examSubject) + "<:>" + num(s.examCohort) + "<:>" + num(s.examClass) + "|"
            + num(s.id) + "|" + listedDate(s, r.settings.lateGraceSeconds) + "|" + listAnswers(s.answers)
            + "|" + listField(s.grade);
    }
    return out;
}

// What the audit line of a send needs once the store has answered.
struct SendNote
{
    std::string now, source;
    int64_t member = 0, exam = 0, key = 0, late = 0, grace = 0;
    bool edit = false;
};

void auditSend(const SendNote &n, SendOutcome o)
{
    const char *event = n.edit ? "edit" : n.late > n.grace ? "late-send" : "send";
    const char *result = o == SendOutcome::AlreadySent ? "deja"
        : o == SendOutcome::EditRefused                ? "graded"
        : o == SendOutcome::Bounded                    ? "versions-full"
                                                       : "ok";
    AuditLine line(event, n.now, n.source);
    line.add("member", n.member).add("exam", n.exam).add("key", n.key);
    if (n.late > 0)
        line.add("late", num(n.late) + "s");
    line.add("result", result);
}

void refusedSend(const Request &r, std::string_view reason)
{
    audit(r, "refused-send")
        .add("member", r.form.get("id_user"))
        .add("exam", r.form.get("id"))
        .add("key", keyId(r))
        .add("reason", reason);
}

// The rules of a send: its refusal, or nothing with the record to store.
// A student sends for his own class's exam from its start on; a send after
// the end is taken (a report kept while the server was down) and marked.
// Every lookup comes before the first audit line: on the network thread a
// send starts over on a handler thread when a copy lacks something.
std::optional<std::string> refuseSend(const Request &r, SendRecord &out, SendNote &note)
{
    const bool edit = r.form.get("cmd2") == "edit";
    if (edit ? !supervisorKey(r, std::string()) : refusedBeforeLookup(r))
        return std::string(kTryAgain); // an edit replaces what was handed in
    // A student's report brought to the supervisors' computer, or an edit:
    // only while a supervisor is logged in there.
    const bool bySupervisor = r.settings.keysRequired && r.key && r.key->kind == "supervisor";
    if (bySupervisor && !supervisorPresent(r)) {
        refusedKey(r, "no supervisor logged in");
        return std::string(kNoAdmin);
    }
    auto m = memberOf(r);
    if (!m) {
        refusedSend(r, "unknown member");
        return std::string(kNoUser);
    }
    if (!edit && !bySupervisor && !keyActsFor(r, *m))
        return std::string(kTryAgain);
    auto examId = parseInt(r.form.get("id"));
    std::shared_ptr<const Exam> e;
    if (examId)
        e = r.store.exam(*examId);
    if (!e) {
        refusedSend(r, "unknown exam");
        return std::string(kNoExam);
    }
    if (e->cohort != m->cohort || e->klass != m->klass) {
        refusedSend(r, "another class's exam");
        return std::string(kNoExam);
    }
    if (r.now < e->start) {
        refusedSend(r, "before the start");
        return std::string(kTryAgain);
    }
    auto txt = r.form.find("txt");
    if (!txt)
        return std::string(reply::badRequest);
    if (txt->size() > answerLimit(*e)) {
        refusedSend(r, "answers too large");
        return std::string(reply::tooLarge);
    }
    int64_t late = 0;
    if (auto start = localEpoch(e->start))
        late = std::max<int64_t>(
            0, r.clock.epoch() - (*start + 60 * (e->minutes + r.store.extraMinutes(e->id, m->number))));
    out.examId = e->id;
    out.member = m->number;
    out.answers = std::move(*txt);
    out.title = r.form.get("titre");
    out.received = r.now;
    out.edit = edit;
    out.lateSeconds = late;
    out.source = r.info.source;
    out.keyId = keyId(r);
    // A real client sends a handful of different versions at most (its
    // retries repeat the same answers, which are not kept twice).
    out.maxVersions = kMaxVersions;
    out.maxBytes = kMaxVersionAnswers * int64_t(answerLimit(*e));
    note =
        SendNote {r.now, r.info.source, m->number, e->id, keyId(r), late, r.settings.lateGraceSeconds, edit};
    return std::nullopt;
}

const char *sendReply(SendOutcome o)
{
    return o == SendOutcome::Stored || o == SendOutcome::Updated ? "ok" : "deja";
}

std::string cmdSend(const Request &r)
{
    SendRecord rec;
    SendNote note;
    if (auto refusal = refuseSend(r, rec, note))
        return *refusal;
    SendOutcome o = r.store.submit(rec);
    auditSend(note, o);
    return sendReply(o);
}

std::string withheldFlag(Store &s) { return s.examsWithheld() ? "1" : "0"; }

std::string cmdInfoadmin(const Request &r)
{
    auto sup = login(r);
    if (!sup)
        return kNoAdmin;
    audit(r, "login").add("user", sup->user).add("cmd", "infoadmin").add("key", keyId(r)).add("result", "ok");
    return "ok|" + withheldFlag(r.store);
}

std::string cmdSendim(const Request &r)
{
    auto sup = login(r);
    if (!sup)
        return kNoAdmin;
    auto teacher = r.store.supervisorByName(trim(stripReserved(r.form.get("ostad"))));
    if (!teacher)
        return kNoOstad;
    if (isTeacherOnly(sup->type) && teacher->user != sup->user)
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
    e.teacherUser = teacher->user;
    e.start = *start;
    e.minutes = *minutes;
    e.document = doc;
    if (!r.store.addExam(e))
        return "deja";
    audit(r, "publish")
        .add("user", sup->user)
        .add("exam", e.id)
        .add("teacher", e.teacherUser)
        .add("start", e.start);
    return "ok";
}

std::string cmdListostad(const Request &r)
{
    if (!login(r))
        return kNoAdmin;
    std::vector<std::string> entries;
    for (const Supervisor &s : r.store.supervisors())
        entries.push_back(listField(s.displayName) + "<:>" + num(s.type));
    return join(entries, "<|>");
}

std::string cmdChangetat(const Request &r)
{
    auto sup = login(r);
    if (!sup || isTeacherOnly(sup->type))
        return kNoAdmin;
    std::string stat = trim(r.form.get("stat"));
    if (stat != "0" && stat != "1")
        return reply::badRequest;
    r.store.setExamsWithheld(stat == "1");
    audit(r, "display-switch").add("user", sup->user).add("withheld", stat);
    return "ok|" + withheldFlag(r.store);
}

std::string examHeader(const Exam &e)
{
    return listField(e.subject) + "<>" + num(e.cohort) + "<>" + num(e.klass) + "<>" + listField(e.teacher)
        + "<>" + e.document;
}

std::string cmdListvorlesk(const Request &r)
{
    auto sup = login(r);
    if (!sup)
        return kNoAdmin;
    auto list =
        r.store.exams(isTeacherOnly(sup->type) ? std::optional<std::string>(sup->user) : std::nullopt);
    std::string out = num(int64_t(list.size()));
    for (const Exam &e : list)
        out += "<::>" + num(e.id) + "<:>" + e.start + "<:>" + examHeader(e);
    return out;
}

// A teacher works on the exams he owns only.
bool mayGrade(const Supervisor &sup, const std::string &examTeacherUser)
{
    return !isTeacherOnly(sup.type) || examTeacherUser == sup.user;
}

std::string cmdVorleskuser(const Request &r)
{
    auto sup = login(r);
    if (!sup)
        return kNoAdmin;
    auto id = parseInt(r.form.get("id"));
    std::shared_ptr<const Exam> e;
    if (id)
        e = r.store.exam(*id);
    if (!e)
        return kNoExam;
    if (!mayGrade(*sup, e->teacherUser))
        return kNoAdmin;
    auto subs = r.store.submissionsOfExam(e->id);
    std::string out = num(int64_t(subs.size()));
    // Whatever a student typed or forged stays inside its own field.
    for (const Submission &s : subs)
        out += "<::>" + listAnswers(s.answers) + "<|>" + listedDate(s, r.settings.lateGraceSeconds) + "<|>"
            + listField(s.memberName) + "<|>" + listField(s.memberEmail) + "<|>" + num(s.id) + "<|>"
            + listField(s.grade);
    return out;
}

std::string cmdTankit(const Request &r)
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
    if (!mayGrade(*sup, s->examTeacherUser))
        return kNoAdmin;
    // Stored as the client writes it, so every reader sees plain numbers.
    const std::string grade = gradeAscii(r.form.get("txt"));
    if (hasReserved(grade))
        return kBadText;
    r.store.setGrade(s->id, grade);
    audit(r, "grading")
        .add("user", sup->user)
        .add("submission", s->id)
        .add("exam", s->examId)
        .add("member", s->member)
        .add("grade", gradeTotal(grade)); // as stored: va history
    return "edit";
}

std::string cmdChangeostad(const Request &r)
{
    auto sup = login(r);
    if (!sup)
        return kNoAdmin;
    auto id = parseInt(r.form.get("id"));
    std::shared_ptr<const Exam> e;
    if (id)
        e = r.store.exam(*id);
    if (!e)
        return kNoExam;
    if (!mayGrade(*sup, e->teacherUser))
        return kNoAdmin;
    auto teacher = r.store.supervisorByName(trim(stripReserved(r.form.get("ostad"))));
    if (!teacher)
        return kNoOstad;
    r.store.setExamTeacher(e->id, teacher->user, teacher->displayName);
    audit(r, "reassignment")
        .add("user", sup->user)
        .add("exam", e->id)
        .add("from-teacher", e->teacherUser)
        .add("teacher", teacher->user);
    return "edit";
}

std::string cmdGetvor(const Request &r)
{
    // The repair of a damaged submission, on a supervisor's computer.
    if (!supervisorKey(r, std::string()))
        return {};
    auto id = parseInt(r.form.get("id"));
    if (!id)
        return {};
    auto e = r.store.exam(*id);
    // Handed out only once the exam has started; before, it stays secret.
    if (!e || e->start > r.now)
        return {};
    return e->document;
}

using Handler = std::string (*)(const Request &);

struct Command
{
    Handler run;
    // It begins with the supervisor's password check, which goes to the
    // gate's pool rather than a handler thread.
    bool login = false;
};

const std::map<std::string, Command, std::less<>> &handlers()
{
    static const std::map<std::string, Command, std::less<>> h = {
        {"infousr", {cmdInfousr}},
        {"login4", {cmdLogin4}},
        {"getvorlesk", {cmdGetvorlesk}},
        {"send", {cmdSend}},
        {"infoadmin", {cmdInfoadmin, true}},
        {"sendim", {cmdSendim, true}},
        {"listostad", {cmdListostad, true}},
        {"changetat", {cmdChangetat, true}},
        {"listvorlesk", {cmdListvorlesk, true}},
        {"vorleskuser", {cmdVorleskuser, true}},
        {"tankit", {cmdTankit, true}},
        {"changeostad", {cmdChangeostad, true}},
        {"getvor", {cmdGetvor}},
    };
    return h;
}

void logFailure(std::string_view cmd, const char *what)
{
    std::string line = "vorlesk-server: " + escapeText(cmd) + " failed: " + escapeText(what) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

size_t answerLimit(const Exam &exam)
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
    auto it = handlers().find(cmd);
    return it != handlers().end() && it->second.login;
}

std::vector<std::string> commandNames()
{
    std::vector<std::string> out;
    for (const auto &c : handlers())
        out.push_back(c.first);
    return out;
}

int64_t lateMinutes(int64_t lateSeconds, int64_t lateGraceSeconds)
{
    return lateSeconds > lateGraceSeconds ? (lateSeconds + 59) / 60 : 0;
}

std::string listedDate(const Submission &s, int64_t lateGraceSeconds)
{
    const int64_t late = lateMinutes(s.lateSeconds, lateGraceSeconds);
    return late ? s.received + " (متأخر " + num(late) + " د)" : s.received;
}

std::string handleCommand(const RequestInfo &info, const Form &form, Store &store, const Clock &clock,
                          const Caller &caller)
{
    auto it = handlers().find(form.get("cmd"));
    if (it == handlers().end())
        return reply::unknownCommand;
    try {
        const Request r = makeRequest(info, form, store, clock, caller);
        return it->second.run(r);
    } catch (const std::exception &e) {
        logFailure(it->first, e.what());
        return {};
    }
}

std::string handleBody(const RequestInfo &info, std::string_view body, Store &store, const Clock &clock)
{
    auto form = Form::parse(body);
    if (!form)
        return reply::badRequest;
    return handleCommand(info, *form, store, clock);
}

namespace {

// Whether this supervisor command will cost a full password check: not when
// its computer key refuses it first, nor when its password is remembered
// (then it runs here).
bool needsCheck(const RequestInfo &info, const Form &form, Store &store, const Clock &clock, LoginGate &gate,
                int64_t &key)
{
    try {
        const Request r = makeRequest(info, form, store, clock, Caller {});
        key = keyId(r);
        const std::string user = form.get("user_admin");
        if (supervisorKeyRefusal(r, user))
            return false;
        auto pwd = form.find("pwd");
        if (user.empty() || !pwd)
            return true;
        auto sup = store.supervisor(user);
        return !(sup && gate.remembered(user, *pwd, sup->passwordHash));
    } catch (const std::exception &) {
        return true; // the pool's run tells the storage failure
    }
}

// The form's "cmd" field is exactly "send", as the client writes it.
bool namesSend(std::string_view body)
{
    const std::string_view field = "cmd=send";
    for (size_t at = body.find(field); at != std::string_view::npos; at = body.find(field, at + 1)) {
        const size_t end = at + field.size();
        if ((at == 0 || body[at - 1] == '&') && (end == body.size() || body[end] == '&'))
            return true;
    }
    return false;
}

void sendLater(const RequestInfo &info, const Form &form, Store &store, const Clock &clock,
               std::function<void(std::string)> done, const Caller &caller)
{
    // A send waits for its commit without holding this thread.
    SendRecord rec;
    SendNote note;
    std::optional<std::string> refusal;
    try {
        const Request r = makeRequest(info, form, store, clock, caller);
        refusal = refuseSend(r, rec, note);
    } catch (const std::exception &e) {
        logFailure("send", e.what());
        done({});
        return;
    }
    if (refusal) {
        done(*refusal);
        return;
    }
    store.submitLater(std::move(rec), [done, note](SendOutcome o, std::exception_ptr error) {
        if (!error) {
            auditSend(note, o);
            done(sendReply(o));
            return;
        }
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            logFailure("send", e.what());
        } catch (...) { }
        done({});
    });
}

} // namespace

void handleBodyLater(const RequestInfo &info, std::string_view body, Store &store, const Clock &clock,
                     std::function<void(std::string)> done, const Caller &caller)
{
    auto form = Form::parse(body);
    if (!form) {
        done(reply::badRequest);
        return;
    }
    const std::string cmd = form->get("cmd");
    if (cmd != "send") {
        int64_t key = 0;
        if (caller.gate && caller.threadStore && needsLogin(cmd)
            && needsCheck(info, *form, store, clock, *caller.gate, key)) {
            // A full password check: on the gate's pool, after the slow-down
            // that failures from this address or for this user have earned.
            auto shared = std::make_shared<const Form>(std::move(*form));
            const std::string user = shared->get("user_admin");
            const bool taken = caller.gate->schedule(
                info.source, user,
                [info, shared, clock, done, caller] {
                    std::string payload;
                    try {
                        payload = handleCommand(info, *shared, caller.threadStore(), clock, caller);
                    } catch (const std::exception &e) {
                        logFailure(shared->get("cmd"), e.what());
                    } catch (...) { }
                    done(std::move(payload));
                },
                key);
            if (!taken)
                done({}); // too many checks waiting: "try again"
            return;
        }
        done(handleCommand(info, *form, store, clock, caller));
        return;
    }
    sendLater(info, *form, store, clock, std::move(done), caller);
}

std::optional<bool> keyAdmits(const RequestInfo &info, Store &store, const Clock &clock, bool mayWait)
{
    std::optional<Store::CopiesOnly> copiesOnly;
    if (!mayWait)
        copiesOnly.emplace();
    try {
        if (!store.settings().keysRequired)
            return true;
        const PathKey k = checkPathKey(info.path, info.source, store);
        if (k.key)
            return true;
        // Its body is never read: the line names what is known. One line a
        // minute for each reason (and each revoked key), the rest counted.
        const std::string kind =
            "refused-key reason=" + k.problem + (k.id ? " key=" + std::to_string(k.id) : std::string());
        if (serverLog().allow(kind, logClockMs()))
            AuditLine("refused-key", clock.nowText(), info.source)
                .add("key", k.id)
                .add("reason", k.problem)
                .add("before", "body");
        return false;
    } catch (const Store::CopiesOnly::Missing &) {
        if (mayWait)
            throw;
        return std::nullopt;
    }
}

bool handleSendAtOnce(const RequestInfo &info, std::string_view body, Store &store, const Clock &clock,
                      const std::function<void(std::string)> &done)
{
    if (!store.writesElsewhere() || !namesSend(body))
        return false;
    auto form = Form::parse(body);
    if (!form || form->get("cmd") != "send")
        return false;
    try {
        Store::CopiesOnly here;
        sendLater(info, *form, store, clock, done, Caller {});
        return true;
    } catch (const Store::CopiesOnly::Missing &) {
        return false; // nothing done yet: a handler thread runs it
    }
}

} // namespace vorlesk
