// Storage behind one small interface. Each instance is one connection and is
// used by one thread at a time; the server keeps one per worker thread.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlesk {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Member {
    int64_t number = 0;
    std::string name, email, groupName;
    int64_t cohort = 0, klass = 0;
};

struct Supervisor {
    std::string user, passwordHash, displayName;
    int64_t type = -100;
};

struct Exam {
    int64_t id = 0;
    std::string subject;
    int64_t cohort = 0, klass = 0;
    std::string teacher;
    std::string start;          // "yyyy-MM-dd hh:mm:ss", server local time
    int64_t minutes = 0;
    std::string document;
    bool handedIn = false;      // examsOfDay: the member has handed it in
};

struct Submission {
    int64_t id = 0, examId = 0, member = 0;
    std::string answers, title, received, grade;
    // Joined in for the lists.
    std::string memberName, memberEmail;
    std::string examSubject, examTeacher;
    int64_t examCohort = 0, examClass = 0;
};

enum class SendOutcome { Stored, Updated, AlreadySent };

class Store {
public:
    virtual ~Store() = default;

    // Creates the tables when they are missing; safe to call every start.
    virtual void ensureSchema() = 0;

    virtual std::optional<Member> member(int64_t number) = 0;
    virtual void putMember(const Member& m) = 0;              // add or replace
    virtual std::vector<Member> members() = 0;

    virtual std::optional<Supervisor> supervisor(const std::string& user) = 0;
    // Looks a teacher up by display name, ignoring Latin case.
    virtual std::optional<Supervisor> supervisorByName(const std::string& displayName) = 0;
    virtual std::vector<Supervisor> supervisors() = 0;
    // Adds or replaces; an empty hash keeps the stored one.
    virtual void putSupervisor(const Supervisor& s) = 0;
    virtual bool setPasswordHash(const std::string& user, const std::string& hash) = 0;

    // False when an exam of the same subject, cohort, class and start exists.
    virtual bool addExam(Exam& e) = 0;
    virtual std::optional<Exam> exam(int64_t id) = 0;
    // Exams starting on the given day ("yyyy-MM-dd") for a cohort and class, in start order,
    // each marked when the member has handed it in.
    virtual std::vector<Exam> examsOfDay(const std::string& day, int64_t cohort, int64_t klass,
                                         int64_t member) = 0;
    // All exams, or those of one teacher (display name as stored), newest first.
    virtual std::vector<Exam> exams(const std::optional<std::string>& teacher) = 0;
    virtual bool setExamTeacher(int64_t id, const std::string& teacher) = 0;

    virtual SendOutcome submit(int64_t examId, int64_t member, const std::string& answers,
                               const std::string& title, const std::string& received, bool edit) = 0;
    // The same, told through done once the answers are stored (on disk), on
    // this thread or another; an error comes as the exception. This one runs
    // submit at once; a store that commits sends together does better.
    using SendDone = std::function<void(SendOutcome, std::exception_ptr)>;
    virtual void submitLater(int64_t examId, int64_t member, std::string answers, std::string title,
                             std::string received, bool edit, SendDone done);
    virtual std::optional<Submission> submission(int64_t id) = 0;
    virtual std::vector<Submission> submissionsOfExam(int64_t examId) = 0;
    virtual std::vector<Submission> submissionsOfMember(int64_t member) = 0;
    virtual bool setGrade(int64_t submissionId, const std::string& grade) = 0;

    virtual bool examsWithheld() = 0;
    virtual void setExamsWithheld(bool withheld) = 0;
};

// "sqlite:PATH", a plain path, or a PostgreSQL conninfo / URI
// ("postgresql://…", "postgres://…", "pg:KEY=VALUE …").
std::unique_ptr<Store> openStore(const std::string& location);
std::unique_ptr<Store> openSqliteStore(const std::string& path);
std::unique_ptr<Store> openPgStore(const std::string& conninfo);

} // namespace vorlesk
