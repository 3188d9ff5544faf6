// PostgreSQL back end: several server processes may share one database.
// Every statement is prepared once per connection; values travel as
// parameters only.
#include "store.h"
#include "text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <set>

namespace vorlesk {
namespace {

// Dates compare as text: the "C" collation keeps that byte order everywhere.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS members(
  number BIGINT PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL DEFAULT '',
  group_name TEXT NOT NULL DEFAULT '',
  cohort BIGINT NOT NULL DEFAULT 0,
  klass BIGINT NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS supervisors(
  user_name TEXT COLLATE "C" PRIMARY KEY,
  password_hash TEXT NOT NULL DEFAULT '',
  display_name TEXT COLLATE "C" NOT NULL,
  name_key TEXT COLLATE "C" NOT NULL UNIQUE,
  type BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS exams(
  id BIGSERIAL PRIMARY KEY,
  subject TEXT COLLATE "C" NOT NULL,
  cohort BIGINT NOT NULL,
  klass BIGINT NOT NULL,
  teacher TEXT COLLATE "C" NOT NULL,
  start TEXT COLLATE "C" NOT NULL,
  minutes BIGINT NOT NULL,
  document TEXT NOT NULL,
  UNIQUE(subject, cohort, klass, start));
CREATE INDEX IF NOT EXISTS exams_by_start ON exams(start);
CREATE TABLE IF NOT EXISTS submissions(
  id BIGSERIAL PRIMARY KEY,
  exam_id BIGINT NOT NULL REFERENCES exams(id),
  member BIGINT NOT NULL REFERENCES members(number),
  answers TEXT NOT NULL,
  title TEXT NOT NULL,
  received TEXT COLLATE "C" NOT NULL,
  grade TEXT NOT NULL DEFAULT '',
  UNIQUE(exam_id, member));
CREATE INDEX IF NOT EXISTS submissions_by_member ON submissions(member);
CREATE TABLE IF NOT EXISTS flags(
  name TEXT PRIMARY KEY,
  value BIGINT NOT NULL);
)SQL";

#define EXAM_COLUMNS "id, subject, cohort, klass, teacher, start, minutes, document"
#define SUBMISSION_COLUMNS "s.id, s.exam_id, s.member, s.answers, s.title, s.received, s.grade, " \
    "COALESCE(m.name, ''), COALESCE(m.email, ''), e.subject, e.teacher, e.cohort, e.klass " \
    "FROM submissions s JOIN exams e ON e.id = s.exam_id LEFT JOIN members m ON m.number = s.member"

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class Rows {
public:
    explicit Rows(Result r) : m_r(std::move(r)) {}
    int count() const { return PQntuples(m_r.get()); }
    std::string text(int row, int col) const
    {
        return std::string(PQgetvalue(m_r.get(), row, col), size_t(PQgetlength(m_r.get(), row, col)));
    }
    int64_t integer(int row, int col) const { return std::strtoll(PQgetvalue(m_r.get(), row, col), nullptr, 10); }
    int64_t affected() const { return std::strtoll(PQcmdTuples(m_r.get()), nullptr, 10); }

private:
    Result m_r;
};

std::string num(int64_t v) { return std::to_string(v); }

class PgStore final : public Store {
public:
    explicit PgStore(const std::string& conninfo)
    {
        m_conn = PQconnectdb(conninfo.c_str());
        if (PQstatus(m_conn) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(m_conn);
            PQfinish(m_conn);
            throw StoreError("postgresql: " + trim(msg));
        }
        PQsetClientEncoding(m_conn, "UTF8");
        // "already exists, skipping" and the like are no news; warnings are.
        PQsetNoticeProcessor(m_conn, [](void*, const char* msg) {
            if (std::strncmp(msg, "NOTICE:", 7) != 0)
                std::fprintf(stderr, "vorlesk: %s", msg);
        }, nullptr);
    }
    ~PgStore() override { PQfinish(m_conn); }

    void ensureSchema() override
    {
        // One schema creator at a time, whatever the number of processes.
        std::string sql = std::string("BEGIN; SELECT pg_advisory_xact_lock(7465636); ") + kSchema + " COMMIT;";
        Result r(PQexec(m_conn, sql.c_str()));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            std::string msg = PQerrorMessage(m_conn);
            Result(PQexec(m_conn, "ROLLBACK"));
            throw StoreError("postgresql: " + trim(msg));
        }
    }

    std::optional<Member> member(int64_t number) override
    {
        Rows r = run("member", "SELECT number, name, email, group_name, cohort, klass FROM members WHERE number = $1",
                     {num(number)});
        if (!r.count())
            return std::nullopt;
        return readMember(r, 0);
    }
    void putMember(const Member& m) override
    {
        run("putMember",
            "INSERT INTO members(number, name, email, group_name, cohort, klass) VALUES($1, $2, $3, $4, $5, $6) "
            "ON CONFLICT(number) DO UPDATE SET name = excluded.name, email = excluded.email, "
            "group_name = excluded.group_name, cohort = excluded.cohort, klass = excluded.klass",
            {num(m.number), m.name, m.email, m.groupName, num(m.cohort), num(m.klass)});
    }
    std::vector<Member> members() override
    {
        Rows r = run("members", "SELECT number, name, email, group_name, cohort, klass FROM members ORDER BY number", {});
        std::vector<Member> out;
        for (int i = 0; i < r.count(); ++i)
            out.push_back(readMember(r, i));
        return out;
    }

    std::optional<Supervisor> supervisor(const std::string& user) override
    {
        Rows r = run("supervisor",
                     "SELECT user_name, password_hash, display_name, type FROM supervisors WHERE user_name = $1", {user});
        if (!r.count())
            return std::nullopt;
        return readSupervisor(r, 0);
    }
    std::optional<Supervisor> supervisorByName(const std::string& displayName) override
    {
        Rows r = run("supervisorByName",
                     "SELECT user_name, password_hash, display_name, type FROM supervisors WHERE name_key = $1",
                     {asciiLower(displayName)});
        if (!r.count())
            return std::nullopt;
        return readSupervisor(r, 0);
    }
    std::vector<Supervisor> supervisors() override
    {
        Rows r = run("supervisors",
                     "SELECT user_name, password_hash, display_name, type FROM supervisors ORDER BY display_name", {});
        std::vector<Supervisor> out;
        for (int i = 0; i < r.count(); ++i)
            out.push_back(readSupervisor(r, i));
        return out;
    }
    void putSupervisor(const Supervisor& s) override
    {
        run("putSupervisor",
            "INSERT INTO supervisors(user_name, password_hash, display_name, name_key, type) VALUES($1, $2, $3, $4, $5) "
            "ON CONFLICT(user_name) DO UPDATE SET "
            "password_hash = CASE WHEN excluded.password_hash = '' THEN supervisors.password_hash ELSE excluded.password_hash END, "
            "display_name = excluded.display_name, name_key = excluded.name_key, type = excluded.type",
            {s.user, s.passwordHash, s.displayName, asciiLower(s.displayName), num(s.type)});
    }
    bool setPasswordHash(const std::string& user, const std::string& hash) override
    {
        return run("setPasswordHash", "UPDATE supervisors SET password_hash = $2 WHERE user_name = $1", {user, hash})
                   .affected() > 0;
    }

    bool addExam(Exam& e) override
    {
        Rows r = run("addExam",
                     "INSERT INTO exams(subject, cohort, klass, teacher, start, minutes, document) "
                     "VALUES($1, $2, $3, $4, $5, $6, $7) ON CONFLICT(subject, cohort, klass, start) DO NOTHING RETURNING id",
                     {e.subject, num(e.cohort), num(e.klass), e.teacher, e.start, num(e.minutes), e.document});
        if (!r.count())
            return false;
        e.id = r.integer(0, 0);
        return true;
    }
    std::optional<Exam> exam(int64_t id) override
    {
        Rows r = run("exam", "SELECT " EXAM_COLUMNS " FROM exams WHERE id = $1", {num(id)});
        if (!r.count())
            return std::nullopt;
        return readExam(r, 0);
    }
    std::vector<Exam> examsOfDay(const std::string& day, int64_t cohort, int64_t klass,
                                 int64_t member) override
    {
        Rows r = run("examsOfDay",
                     "SELECT " EXAM_COLUMNS ", (EXISTS(SELECT 1 FROM submissions s "
                     "WHERE s.exam_id = exams.id AND s.member = $5))::int FROM exams "
                     "WHERE start >= $1 AND start <= $2 AND cohort = $3 AND klass = $4 ORDER BY start, id",
                     {day + " 00:00:00", day + " 23:59:59", num(cohort), num(klass), num(member)});
        std::vector<Exam> exams = readExams(r);
        for (int i = 0; i < r.count(); ++i)
            exams[size_t(i)].handedIn = r.integer(i, 8) != 0;
        return exams;
    }
    std::vector<Exam> exams(const std::optional<std::string>& teacher) override
    {
        if (teacher) {
            Rows r = run("examsOfTeacher",
                         "SELECT " EXAM_COLUMNS " FROM exams WHERE teacher = $1 ORDER BY start DESC, id DESC", {*teacher});
            return readExams(r);
        }
        Rows r = run("exams", "SELECT " EXAM_COLUMNS " FROM exams ORDER BY start DESC, id DESC", {});
        return readExams(r);
    }
    bool setExamTeacher(int64_t id, const std::string& teacher) override
    {
        return run("setExamTeacher", "UPDATE exams SET teacher = $2 WHERE id = $1", {num(id), teacher}).affected() > 0;
    }

    SendOutcome submit(int64_t examId, int64_t member, const std::string& answers, const std::string& title,
                       const std::string& received, bool edit) override
    {
        std::vector<std::string> p = {num(examId), num(member), answers, title, received};
        if (!edit) {
            Rows r = run("submit",
                         "INSERT INTO submissions(exam_id, member, answers, title, received) VALUES($1, $2, $3, $4, $5) "
                         "ON CONFLICT(exam_id, member) DO NOTHING",
                         p);
            return r.affected() > 0 ? SendOutcome::Stored : SendOutcome::AlreadySent;
        }
        run("submitEdit",
            "INSERT INTO submissions(exam_id, member, answers, title, received) VALUES($1, $2, $3, $4, $5) "
            "ON CONFLICT(exam_id, member) DO UPDATE SET answers = excluded.answers, title = excluded.title, "
            "received = excluded.received",
            p);
        return SendOutcome::Updated;
    }
    std::optional<Submission> submission(int64_t id) override
    {
        Rows r = run("submission", "SELECT " SUBMISSION_COLUMNS " WHERE s.id = $1", {num(id)});
        if (!r.count())
            return std::nullopt;
        return readSubmission(r, 0);
    }
    std::vector<Submission> submissionsOfExam(int64_t examId) override
    {
        Rows r = run("submissionsOfExam", "SELECT " SUBMISSION_COLUMNS " WHERE s.exam_id = $1 ORDER BY s.received, s.id",
                     {num(examId)});
        return readSubmissions(r);
    }
    std::vector<Submission> submissionsOfMember(int64_t member) override
    {
        Rows r = run("submissionsOfMember", "SELECT " SUBMISSION_COLUMNS " WHERE s.member = $1 ORDER BY s.received, s.id",
                     {num(member)});
        return readSubmissions(r);
    }
    bool setGrade(int64_t submissionId, const std::string& grade) override
    {
        return run("setGrade", "UPDATE submissions SET grade = $2 WHERE id = $1", {num(submissionId), grade}).affected() > 0;
    }

    bool examsWithheld() override
    {
        Rows r = run("examsWithheld", "SELECT value FROM flags WHERE name = 'exams_withheld'", {});
        return r.count() && r.integer(0, 0) != 0;
    }
    void setExamsWithheld(bool withheld) override
    {
        run("setExamsWithheld",
            "INSERT INTO flags(name, value) VALUES('exams_withheld', $1) ON CONFLICT(name) DO UPDATE SET value = excluded.value",
            {withheld ? "1" : "0"});
    }

private:
    Rows run(const char* name, const char* sql, const std::vector<std::string>& params)
    {
        for (int attempt = 0;; ++attempt) {
            Result r = tryRun(name, sql, params);
            ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
            if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
                return Rows(std::move(r));
            std::string msg = PQerrorMessage(m_conn);
            // A dropped connection (server restart) is retried once.
            if (attempt == 0 && PQstatus(m_conn) == CONNECTION_BAD) {
                PQreset(m_conn);
                m_prepared.clear();
                if (PQstatus(m_conn) == CONNECTION_OK)
                    continue;
            }
            throw StoreError(std::string("postgresql: ") + name + ": " + trim(msg));
        }
    }
    Result tryRun(const char* name, const char* sql, const std::vector<std::string>& params)
    {
        if (!m_prepared.count(name)) {
            Result p(PQprepare(m_conn, name, sql, int(params.size()), nullptr));
            if (!p || PQresultStatus(p.get()) != PGRES_COMMAND_OK)
                return p;
            m_prepared.insert(name);
        }
        std::vector<const char*> values;
        std::vector<int> lengths;
        for (auto& p : params) {
            values.push_back(p.c_str());
            lengths.push_back(int(p.size()));
        }
        return Result(PQexecPrepared(m_conn, name, int(params.size()), values.data(), lengths.data(), nullptr, 0));
    }

    static Member readMember(const Rows& r, int i)
    {
        Member m;
        m.number = r.integer(i, 0);
        m.name = r.text(i, 1);
        m.email = r.text(i, 2);
        m.groupName = r.text(i, 3);
        m.cohort = r.integer(i, 4);
        m.klass = r.integer(i, 5);
        return m;
    }
    static Supervisor readSupervisor(const Rows& r, int i)
    {
        Supervisor s;
        s.user = r.text(i, 0);
        s.passwordHash = r.text(i, 1);
        s.displayName = r.text(i, 2);
        s.type = r.integer(i, 3);
        return s;
    }
    static std::vector<Exam> readExams(const Rows& r)
    {
        std::vector<Exam> out;
        for (int i = 0; i < r.count(); ++i) {
            Exam e;
            e.id = r.integer(i, 0);
            e.subject = r.text(i, 1);
            e.cohort = r.integer(i, 2);
            e.klass = r.integer(i, 3);
            e.teacher = r.text(i, 4);
            e.start = r.text(i, 5);
            e.minutes = r.integer(i, 6);
            e.document = r.text(i, 7);
            out.push_back(std::move(e));
        }
        return out;
    }
    static Exam readExam(const Rows& r, int i)
    {
        return readExams(r)[size_t(i)];
    }
    static Submission readSubmission(const Rows& r, int i)
    {
        Submission s;
        s.id = r.integer(i, 0);
        s.examId = r.integer(i, 1);
        s.member = r.integer(i, 2);
        s.answers = r.text(i, 3);
        s.title = r.text(i, 4);
        s.received = r.text(i, 5);
        s.grade = r.text(i, 6);
        s.memberName = r.text(i, 7);
        s.memberEmail = r.text(i, 8);
        s.examSubject = r.text(i, 9);
        s.examTeacher = r.text(i, 10);
        s.examCohort = r.integer(i, 11);
        s.examClass = r.integer(i, 12);
        return s;
    }
    static std::vector<Submission> readSubmissions(const Rows& r)
    {
        std::vector<Submission> out;
        for (int i = 0; i < r.count(); ++i)
            out.push_back(readSubmission(r, i));
        return out;
    }

    PGconn* m_conn = nullptr;
    std::set<std::string> m_prepared;
};

} // namespace

std::unique_ptr<Store> openPgStore(const std::string& conninfo)
{
    return std::make_unique<PgStore>(conninfo);
}

} // namespace vorlesk
