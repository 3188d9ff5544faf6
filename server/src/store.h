// Storage behind one small interface. Each instance is one connection and is
// used by one thread at a time; the server keeps one per worker thread, and
// the sends go to writer threads with connections of their own.
#pragma once
#include "schema.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlesk {

struct StoreError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Member
{
    int64_t number = 0;
    std::string name, email, groupName;
    int64_t cohort = 0, klass = 0;
};

struct Supervisor
{
    std::string user, passwordHash, displayName;
    int64_t type = -100;
};

// The supervisor type of a teacher, who works on the exams he owns only;
// the other types work on every exam.
inline constexpr int64_t kTeacherType = -101;
inline bool isTeacherOnly(int64_t type) { return type == kTeacherType; }

struct Exam
{
    int64_t id = 0;
    std::string subject;
    int64_t cohort = 0, klass = 0;
    std::string teacher; // display name: the owner's current one, else the one stored at publishing
    std::string start; // "yyyy-MM-dd hh:mm:ss", server local time
    int64_t minutes = 0;
    std::string document;
    std::string teacherUser; // the owner, by user name ("" when no supervisor matched)
};

// An exam of the day as one member sees it.
struct ExamOfDay
{
    std::shared_ptr<const Exam> exam;
    bool handedIn = false; // the member has handed it in
};

struct Submission
{
    int64_t id = 0, examId = 0, member = 0;
    // The version the list shows: the first send, or the last edit.
    std::string answers, title, received, grade;
    std::string handedIn; // time of the first send
    int64_t lateSeconds = 0; // of the first send, past the exam's end
    int64_t versionId = 0;
    // Joined in for the lists.
    std::string memberName, memberEmail;
    std::string examSubject, examTeacherUser;
    int64_t examCohort = 0, examClass = 0;
};

// Every send that passed the rules, as it came.
struct SubmissionVersion
{
    int64_t id = 0, submissionId = 0;
    std::string kind; // "send" or "edit"
    std::string answers, title, received, source;
    int64_t keyId = 0, lateSeconds = 0;
    bool shown = false;
};

struct SendRecord
{
    int64_t examId = 0, member = 0;
    std::string answers, title, received;
    bool edit = false;
    int64_t lateSeconds = 0; // past the exam's end, 0 when in time
    std::string source; // the sender's address
    int64_t keyId = 0; // 0: sent without a key
    // What one member's sends (or, counted apart, edits) of one exam keep
    // at most, in versions and in bytes of answers; 0: no bound.
    int64_t maxVersions = 0, maxBytes = 0;
};

// Stored: the first send (or an edit where nothing was sent). Updated: an
// edit now shown. AlreadySent: kept as a version (unless a version holds
// the same answers already), the first send stays shown. EditRefused: an
// edit of a graded submission, kept as a version only. Bounded: nothing
// kept, the member's versions of that kind are at their bound.
enum class SendOutcome { Stored, Updated, AlreadySent, EditRefused, Bounded };

// What a store found of the member's submission of the send's exam.
struct SendFound
{
    bool submitted = false; // there is one
    bool graded = false;
    bool sameKept = false; // one of its versions holds the send's answers and title
    bool atBound = false; // its versions of the send's kind are at the send's bound
};
// What the store then writes: keep, the send as a new version (of a new
// submission when there was none); show, the submission shows the send
// (that new version, or the one kept with the same answers).
struct SendDecision
{
    SendOutcome outcome;
    bool keep = false;
    bool show = false;
};
// The first send is shown, later ones are kept as versions, an edit is
// shown unless the submission is graded. Both stores write what it says.
SendDecision decideSend(bool edit, const SendFound &found);

// One send on its way to the store; the writer fills in outcome or error.
struct PendingSend
{
    SendRecord send;
    std::function<void(SendOutcome, std::exception_ptr)> done;
    SendOutcome outcome = SendOutcome::Stored;
    std::exception_ptr error;
};

struct ComputerKey
{
    int64_t id = 0;
    std::string kind; // "member", "group" or "supervisor"
    std::string subject; // member number, group, supervisor's user name ("" for any supervisor)
    std::string label;
    std::string created, revoked; // revoked is "" while the key is valid
};

// What the exam-day board knows of a member and an exam besides his
// submission: his identifications ("login", the first login4 of a day that
// lists the exam's day) and the handing out of its document ("document").
struct AttendanceRow
{
    int64_t examId = 0, member = 0;
    std::string kind;
    std::string first, last;
    int64_t count = 0;
};

// A submission as the board shows it, without its answers.
struct HandIn
{
    int64_t member = 0, submissionId = 0;
    std::string handedIn;
    int64_t lateSeconds = 0;
    int64_t versions = 0;
    int64_t keyId = 0; // of the first send
    bool graded = false;
};

// The institute's switches, from the flags table.
struct InstituteSettings
{
    bool keysRequired = true;
    int64_t listWindowMinutes = -1; // exams listed only this long before their start; -1: all of the day
    int64_t lateGraceSeconds = 120; // a send this long after the end is not yet marked late
    bool examsWithheld = false;
    // A new database's listing window: longer than the client's own rule
    // for how early a student may start (1061 s), so that he still meets it.
    static constexpr int64_t newListWindowMinutes = 20;
};

class Store
{
public:
    virtual ~Store() = default;

    // True when the database holds this server's tables.
    virtual bool hasSchema() = 0;
    // Creates the tables of a new database (computer keys required) or
    // brings an older one up to date (keys left off); safe every start.
    void ensureSchema() { ensureSchemaAt(latestSchemaVersion()); }
    // The same up to that version only: an older release's database, for
    // the tests of the upgrades.
    virtual void ensureSchemaAt(int64_t version) = 0;

    // From a process-wide copy of every member, checked against the
    // database's count of member changes at most a second old (any of
    // several processes may get any student).
    std::optional<Member> member(int64_t number);
    // Fills the copies of every member and every computer key (a server at
    // its start).
    void loadCopies();
    virtual void putMember(const Member &m) = 0; // add or replace
    virtual std::vector<Member> members() = 0;

    virtual std::optional<Supervisor> supervisor(const std::string &user) = 0;
    // Looks a teacher up by display name, ignoring Latin case.
    virtual std::optional<Supervisor> supervisorByName(const std::string &displayName) = 0;
    virtual std::vector<Supervisor> supervisors() = 0;
    // Adds or replaces; an empty hash keeps the stored one.
    virtual void putSupervisor(const Supervisor &s) = 0;
    virtual bool setPasswordHash(const std::string &user, const std::string &hash) = 0;

    // False when an exam of the same subject, cohort, class and start exists.
    virtual bool addExam(Exam &e) = 0;
    // The exam reads of a stampede (a send checks its exam, "login4" lists
    // the day's exams of a class) come from a process-wide copy at most a
    // second old, shared rather than copied (a document may be large);
    // this process's own changes clear it at once. Null: no such exam.
    std::shared_ptr<const Exam> exam(int64_t id);
    // Exams starting on the given day ("yyyy-MM-dd") for a cohort and class, in start order,
    // each marked when the member has handed it in (that part read afresh).
    std::vector<ExamOfDay> examsOfDay(const std::string &day, int64_t cohort, int64_t klass, int64_t member);
    // All exams, or those one teacher owns (by user name), newest first.
    virtual std::vector<Exam> exams(const std::optional<std::string> &teacherUser) = 0;
    virtual bool setExamTeacher(int64_t id, const std::string &teacherUser,
                                const std::string &displayName) = 0;

    // Keeps the send as a version and decides what the list shows; on this
    // connection, on disk when it returns.
    SendOutcome submit(const SendRecord &send);
    // The same, told through done once the send is on disk, usually on
    // another thread: the sends of a burst go to the process's writer
    // threads, which commit together what arrived during the last commit.
    // An error comes as the exception.
    using SendDone = std::function<void(SendOutcome, std::exception_ptr)>;
    void submitLater(SendRecord send, SendDone done);
    // Starts the writer threads now rather than with the first send, so
    // their connections are open before the first burst.
    void startSendWriters();
    // True when submitLater hands the sends to writer threads (not for an
    // in-memory database, which writes on this connection).
    bool writesElsewhere() const { return !m_sendLocation.empty(); }

    // While one lives on a thread, the reads above come from the copies
    // only: one that would ask the database throws Missing instead (before
    // doing anything), for a thread that must not wait (the network's).
    // Missing is no std::exception, so that no storage-failure handler
    // takes it for one.
    class CopiesOnly
    {
    public:
        struct Missing
        { };
        CopiesOnly();
        ~CopiesOnly();
        CopiesOnly(const CopiesOnly &) = delete;
        CopiesOnly &operator=(const CopiesOnly &) = delete;

    private:
        bool m_was;
    };
    // Writes the sends in as few commits as it can and sets each one's
    // outcome or error; a failing send fails alone. The one place that says
    // what a send writes.
    virtual void writeSends(const std::vector<PendingSend *> &batch) = 0;
    virtual std::optional<Submission> submission(int64_t id) = 0;
    virtual std::vector<Submission> submissionsOfExam(int64_t examId) = 0;
    virtual std::vector<Submission> submissionsOfMember(int64_t member) = 0;
    virtual bool setGrade(int64_t submissionId, const std::string &grade) = 0;
    // Oldest first.
    virtual std::vector<SubmissionVersion> versions(int64_t submissionId) = 0;
    // Shows that version in the lists (the grading stays): the submission's
    // number, or 0 when there is no such version.
    virtual int64_t restoreVersion(int64_t versionId) = 0;

    // Computer keys, by the hash of the key only.
    virtual void addKeys(std::vector<ComputerKey> &keys, const std::vector<std::string> &hashes) = 0;
    // From a process-wide copy of every key, checked like the members'
    // (every request with a key asks). A key the copy lacks is looked up
    // in the database before it is called unknown, so that a key works the
    // moment it is issued; those look-ups are bounded per source address
    // (an address past its share gets the copy's answer alone).
    std::optional<ComputerKey> keyByHash(const std::string &hash, const std::string &source = std::string());
    virtual std::vector<ComputerKey> keys() = 0;
    virtual bool revokeKey(int64_t id, const std::string &when) = 0;

    // The time (epoch seconds) of the last successful password check made
    // with this computer key, 0 when none: read from the database (every
    // server process must see it).
    int64_t supervisorLoginAt(int64_t keyId);
    virtual void noteSupervisorLogin(int64_t keyId, int64_t epoch) = 0;

    // From a copy at most a second old.
    std::map<std::string, int64_t> flags();
    virtual void setFlag(const std::string &name, int64_t value) = 0;

    // From the same copy (every request reads the settings).
    InstituteSettings settings();
    bool examsWithheld() { return settings().examsWithheld; }
    void setExamsWithheld(bool withheld) { setFlag("exams_withheld", withheld ? 1 : 0); }

    // The board's rows: each one added to what is stored (first kept,
    // last and count moved on), all in one transaction.
    virtual void writeAttendance(const std::vector<AttendanceRow> &rows) = 0;
    virtual std::vector<AttendanceRow> attendanceOfExam(int64_t examId) = 0;
    virtual std::vector<AttendanceRow> attendanceOfMember(int64_t member) = 0;
    virtual std::vector<HandIn> handInsOfExam(int64_t examId) = 0;

    // Extra minutes one member has for one exam (an accommodation); 0 removes them.
    virtual void setExtraTime(int64_t examId, int64_t member, int64_t minutes) = 0;
    // Member and minutes, for one exam.
    virtual std::vector<std::pair<int64_t, int64_t>> extraTimes(int64_t examId) = 0;
    // From a copy at most a second old (every login4 and send asks).
    int64_t extraMinutes(int64_t examId, int64_t member);

protected:
    // Every extra time: (exam, member) and minutes.
    virtual std::vector<std::pair<std::pair<int64_t, int64_t>, int64_t>> fetchExtraTimes() = 0;
    static InstituteSettings settingsOf(const std::map<std::string, int64_t> &flags);
    std::vector<std::pair<int64_t, Member>> allMembers();
    // The same reads from the database itself.
    virtual std::optional<Member> fetchMember(int64_t number) = 0;
    // The count of every change to a table ("members", "computer_keys"),
    // which a trigger keeps.
    virtual int64_t fetchChangeCount(const std::string &table) = 0;
    virtual std::optional<Exam> fetchExam(int64_t id) = 0;
    virtual std::vector<Exam> fetchExamsOfDay(const std::string &day, int64_t cohort, int64_t klass) = 0;
    // The exams of that day the member has handed in.
    virtual std::vector<int64_t> fetchHandedIn(int64_t member, const std::string &day) = 0;
    virtual std::optional<ComputerKey> fetchKeyByHash(const std::string &hash) = 0;
    virtual int64_t fetchSupervisorLoginAt(int64_t keyId) = 0;
    // Every key with its hash.
    virtual std::vector<std::pair<std::string, ComputerKey>> fetchAllKeys() = 0;
    virtual std::map<std::string, int64_t> fetchFlags() = 0;
    // Held by every write to members, exams, keys or flags: the copies go
    // when it ends.
    struct CopiesChange
    {
        CopiesChange() = default;
        CopiesChange(const CopiesChange &) = delete;
        ~CopiesChange();
    };

    // Where the writer threads open their own connections (as openStore
    // takes it), and how many write at once; empty: sends are written on
    // the caller's connection (an in-memory database).
    std::string m_sendLocation;
    unsigned m_sendWriters = 1;
};

// "sqlite:PATH", a plain path, or a PostgreSQL conninfo / URI
// ("postgresql://…", "postgres://…", "pg:KEY=VALUE …"). A SQLite file is
// created when missing only when create is true.
std::unique_ptr<Store> openStore(const std::string &location, bool create = true);
// The writer threads tell each send of a batch its outcome inside scope
// (answer() runs every done): the server writes their audit lines together
// there before any of their replies goes out.
void setSendAnswersScope(std::function<void(const std::function<void()> &answer)> scope);
// How long the process-wide copies of members, exams, computer keys and
// settings serve before the database is asked again (1000 ms; 0: every
// read asks, for tests that change the database from another process).
void setCopyLifetime(int64_t milliseconds);
// True for a database behind a network connection (PostgreSQL), whose
// queries mostly wait.
bool isNetworkStore(const std::string &location);
std::unique_ptr<Store> openSqliteStore(const std::string &path, bool create = true);
std::unique_ptr<Store> openPgStore(const std::string &conninfo);

} // namespace vorlesk
