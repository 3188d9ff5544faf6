// PostgreSQL back end: several server processes may share one database.
// Every statement is prepared once per connection; values travel as
// parameters only. The sends of a burst are written by a few writer
// connections, each sending the statements of everything that queued during
// its last commit in one pipeline and one transaction.
#include "store.h"
#include "text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>
#include <random>
#include <set>
#include <thread>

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
INSERT INTO flags(name, value) VALUES('members_version', 0) ON CONFLICT(name) DO NOTHING;
CREATE OR REPLACE FUNCTION vorlesk_members_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE flags SET value = value + 1 WHERE name = 'members_version';
  RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER members_changed AFTER INSERT OR UPDATE OR DELETE ON members
  FOR EACH STATEMENT EXECUTE FUNCTION vorlesk_members_changed();
CREATE TABLE IF NOT EXISTS send_batches(
  token TEXT PRIMARY KEY,
  at TIMESTAMPTZ NOT NULL DEFAULT now());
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
    explicit PgStore(const std::string& conninfo) : m_conninfo(conninfo)
    {
        std::string msg;
        if (!connect(msg))
            throw StoreError("postgresql: " + msg);
        m_sendLocation = "pg:" + conninfo;
        // Two: one fills its pipeline while the other waits for its commit.
        m_sendWriters = 2;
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

    std::optional<Member> fetchMember(int64_t number) override
    {
        Rows r = run("member", "SELECT number, name, email, group_name, cohort, klass FROM members WHERE number = $1",
                     {num(number)});
        if (!r.count())
            return std::nullopt;
        return readMember(r, 0);
    }
    void putMember(const Member& m) override
    {
        CopiesChange change; // told once the write is done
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
        CopiesChange change; // told once the write is done
        Rows r = run("addExam",
                     "INSERT INTO exams(subject, cohort, klass, teacher, start, minutes, document) "
                     "VALUES($1, $2, $3, $4, $5, $6, $7) ON CONFLICT(subject, cohort, klass, start) DO NOTHING RETURNING id",
                     {e.subject, num(e.cohort), num(e.klass), e.teacher, e.start, num(e.minutes), e.document});
        if (!r.count())
            return false;
        e.id = r.integer(0, 0);
        return true;
    }
    std::optional<Exam> fetchExam(int64_t id) override
    {
        Rows r = run("exam", "SELECT " EXAM_COLUMNS " FROM exams WHERE id = $1", {num(id)});
        if (!r.count())
            return std::nullopt;
        return readExam(r, 0);
    }
    std::vector<Exam> fetchExamsOfDay(const std::string& day, int64_t cohort, int64_t klass) override
    {
        Rows r = run("examsOfDay",
                     "SELECT " EXAM_COLUMNS " FROM exams WHERE start >= $1 AND start <= $2 "
                     "AND cohort = $3 AND klass = $4 ORDER BY start, id",
                     {day + " 00:00:00", day + " 23:59:59", num(cohort), num(klass)});
        return readExams(r);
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
        CopiesChange change; // told once the write is done
        return run("setExamTeacher", "UPDATE exams SET teacher = $2 WHERE id = $1", {num(id), teacher}).affected() > 0;
    }

    void writeSends(const std::vector<PendingSend*>& batch) override
    {
        std::vector<PendingSend*> todo(batch.begin(), batch.end());
        int reconnects = 0;
        std::string message;
        while (!todo.empty()) {
            std::vector<SendOutcome> outcomes;
            size_t failed = 0;
            std::string token;
            Attempt a = tryBatch(todo, outcomes, failed, message, token);
            if (a == Attempt::Unknown)
                a = resolve(token, message);
            switch (a) {
            case Attempt::Committed:
                for (size_t i = 0; i < todo.size(); ++i)
                    todo[i]->outcome = outcomes[i];
                return;
            case Attempt::SendFailed:
                // Everything was rolled back; the others go again without it.
                todo[failed]->error = std::make_exception_ptr(StoreError("postgresql: send: " + message));
                todo.erase(todo.begin() + long(failed));
                continue;
            case Attempt::NotCommitted:
                // Nothing of it is stored, so it may be written again.
                if (++reconnects <= 2 && reconnect(message))
                    continue;
                break;
            case Attempt::Unknown:
                break;
            }
            // Not known to be stored: these get "try again", and the
            // client's next attempt finds what did get stored.
            for (PendingSend* p : todo)
                p->error = std::make_exception_ptr(StoreError("postgresql: send: " + message));
            return;
        }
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

    int64_t fetchMembersVersion() override
    {
        Rows r = run("membersVersion", "SELECT value FROM flags WHERE name = 'members_version'", {});
        return r.count() ? r.integer(0, 0) : 0;
    }
    bool fetchExamsWithheld() override
    {
        Rows r = run("examsWithheld", "SELECT value FROM flags WHERE name = 'exams_withheld'", {});
        return r.count() && r.integer(0, 0) != 0;
    }
    void setExamsWithheld(bool withheld) override
    {
        CopiesChange change; // told once the write is done
        run("setExamsWithheld",
            "INSERT INTO flags(name, value) VALUES('exams_withheld', $1) ON CONFLICT(name) DO UPDATE SET value = excluded.value",
            {withheld ? "1" : "0"});
    }

private:
    struct Statement {
        const char* name;
        const char* sql;
        std::vector<std::string> params;
    };

    // What one send writes: statements that go out together with those of
    // the other sends (they may not depend on each other's results), then
    // finishSend, which reads their results, may run further statements in
    // the same transaction (one at a time) and gives the outcome.
    static std::vector<Statement> sendStatements(const PendingSend& p)
    {
        std::vector<std::string> v = {num(p.examId), num(p.member), p.answers, p.title, p.received};
        if (!p.edit)
            return {{"submit",
                     "INSERT INTO submissions(exam_id, member, answers, title, received) VALUES($1, $2, $3, $4, $5) "
                     "ON CONFLICT(exam_id, member) DO NOTHING",
                     std::move(v)}};
        return {{"submitEdit",
                 "INSERT INTO submissions(exam_id, member, answers, title, received) VALUES($1, $2, $3, $4, $5) "
                 "ON CONFLICT(exam_id, member) DO UPDATE SET answers = excluded.answers, title = excluded.title, "
                 "received = excluded.received",
                 std::move(v)}};
    }
    SendOutcome finishSend(const PendingSend& p, const std::vector<Rows>& results)
    {
        if (p.edit)
            return SendOutcome::Updated;
        return results[0].affected() > 0 ? SendOutcome::Stored : SendOutcome::AlreadySent;
    }

    enum class Attempt { Committed, SendFailed, NotCommitted, Unknown };

    // One transaction for the whole batch. Its statements go out in one
    // pipeline; COMMIT goes alone once they all succeeded, so a connection
    // lost before it leaves nothing stored. The transaction also stores a
    // token of its own, which tells after a connection lost during COMMIT
    // whether it got through.
    Attempt tryBatch(const std::vector<PendingSend*>& todo, std::vector<SendOutcome>& outcomes, size_t& failed,
                     std::string& message, std::string& token)
    {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            message = "connection lost";
            return Attempt::NotCommitted;
        }
        if (m_batches++ % 10000 == 0)
            Result(PQexec(m_conn, "DELETE FROM send_batches WHERE at < now() - interval '2 days'"));
        std::vector<std::vector<Statement>> statements;
        for (PendingSend* p : todo)
            statements.push_back(sendStatements(*p));
        const Statement mark{"sendBatch", "INSERT INTO send_batches(token) VALUES($1)", {}};
        bool prepared = prepare(mark.name, mark.sql, 1);
        for (auto& list : statements)
            for (Statement& st : list)
                prepared = prepared && prepare(st.name, st.sql, int(st.params.size()));
        if (!prepared) {
            message = trim(PQerrorMessage(m_conn));
            if (PQstatus(m_conn) != CONNECTION_OK)
                return Attempt::NotCommitted;
            throw StoreError("postgresql: prepare: " + message);
        }
        token = newToken();

        // Out: BEGIN, the token, every statement, then a sync point.
        bool sent = PQenterPipelineMode(m_conn) && PQsetnonblocking(m_conn, 1) == 0
                    && PQsendQueryParams(m_conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0)
                    && sendPrepared(mark.name, {token});
        size_t queued = 2;
        for (auto& list : statements) {
            for (Statement& st : list) {
                sent = sent && sendPrepared(st.name, st.params);
                // Read what came back meanwhile, so that neither side's
                // buffers fill up.
                if (sent && ++queued % 64 == 0)
                    sent = PQflush(m_conn) >= 0 && PQconsumeInput(m_conn);
            }
        }
        sent = sent && PQpipelineSync(m_conn);

        // In: one result per query, then the sync point.
        bool lost = !sent;
        bool aborted = false;
        std::vector<std::vector<Rows>> results(todo.size());
        auto take = [&](int send) {
            Result r;
            if (lost || !nextResult(r) || !r || PQstatus(m_conn) != CONNECTION_OK) {
                lost = true;
                return;
            }
            const ExecStatusType st = PQresultStatus(r.get());
            if (st == PGRES_FATAL_ERROR && !aborted) {
                aborted = true;
                message = trim(PQresultErrorMessage(r.get()));
                failed = size_t(send);
            }
            // Each query's results end with an empty one.
            for (Result more; !lost;) {
                lost = !nextResult(more);
                if (!more)
                    break;
            }
            if (send >= 0 && st != PGRES_FATAL_ERROR && st != PGRES_PIPELINE_ABORTED)
                results[size_t(send)].emplace_back(std::move(r));
        };
        take(-1);
        take(-1);
        for (size_t i = 0; i < statements.size(); ++i)
            for (size_t k = 0; k < statements[i].size(); ++k)
                take(int(i));
        if (!lost) {
            Result sync;
            lost = !nextResult(sync) || !sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC;
        }
        if (lost) {
            message = "connection lost: " + trim(PQerrorMessage(m_conn));
            dropConnection();
            return Attempt::NotCommitted;
        }
        PQexitPipelineMode(m_conn);
        PQsetnonblocking(m_conn, 0);
        if (aborted) {
            Result(PQexec(m_conn, "ROLLBACK"));
            if (failed == size_t(-1)) // BEGIN or the token
                throw StoreError("postgresql: batch: " + message);
            return Attempt::SendFailed;
        }
        m_inTransaction = true;
        for (size_t i = 0; i < todo.size(); ++i) {
            try {
                outcomes.push_back(finishSend(*todo[i], results[i]));
            } catch (const StoreError& e) {
                m_inTransaction = false;
                message = e.what();
                if (PQstatus(m_conn) != CONNECTION_OK) {
                    dropConnection();
                    return Attempt::NotCommitted;
                }
                Result(PQexec(m_conn, "ROLLBACK"));
                failed = i;
                return Attempt::SendFailed;
            }
        }
        m_inTransaction = false;

        Result commit(PQexec(m_conn, "COMMIT"));
        if (commit && PQresultStatus(commit.get()) == PGRES_COMMAND_OK)
            return Attempt::Committed;
        message = "commit: " + trim(PQerrorMessage(m_conn));
        if (PQstatus(m_conn) != CONNECTION_OK) {
            dropConnection();
            return Attempt::Unknown;
        }
        return Attempt::NotCommitted;
    }

    // After a connection lost during COMMIT: storing the same token again
    // waits for a transaction that still holds it, then finds it there only
    // if that one committed.
    Attempt resolve(const std::string& token, std::string& message)
    {
        if (!reconnect(message))
            return Attempt::Unknown;
        Result r = tryRun("sendBatchAgain", "INSERT INTO send_batches(token) VALUES($1) ON CONFLICT(token) DO NOTHING",
                          {token});
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            message = "resolve: " + trim(PQerrorMessage(m_conn));
            return Attempt::Unknown;
        }
        return Rows(std::move(r)).affected() == 0 ? Attempt::Committed : Attempt::NotCommitted;
    }

    // The next result of a pipeline (empty between queries); false when the
    // connection failed or stayed silent too long.
    bool nextResult(Result& out)
    {
        for (;;) {
            const int pending = PQflush(m_conn);
            if (pending < 0)
                return false;
            if (!PQisBusy(m_conn)) {
                out.reset(PQgetResult(m_conn));
                return true;
            }
            pollfd p{PQsocket(m_conn), short(POLLIN | (pending ? POLLOUT : 0)), 0};
            if (poll(&p, 1, 30000) <= 0)
                return false;
            if ((p.revents & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(m_conn))
                return false;
        }
    }
    bool sendPrepared(const char* name, const std::vector<std::string>& params)
    {
        std::vector<const char*> values;
        std::vector<int> lengths;
        for (auto& p : params) {
            values.push_back(p.c_str());
            lengths.push_back(int(p.size()));
        }
        return PQsendQueryPrepared(m_conn, name, int(params.size()), values.data(), lengths.data(), nullptr, 0) == 1;
    }
    bool prepare(const char* name, const char* sql, int params)
    {
        if (m_prepared.count(name))
            return true;
        Result p(PQprepare(m_conn, name, sql, params, nullptr));
        if (!p || PQresultStatus(p.get()) != PGRES_COMMAND_OK)
            return false;
        m_prepared.insert(name);
        return true;
    }
    static std::string newToken()
    {
        static thread_local std::random_device device;
        std::string out;
        for (int i = 0; i < 4; ++i) {
            char part[9];
            std::snprintf(part, sizeof part, "%08x", unsigned(device()));
            out += part;
        }
        return out;
    }

    bool connect(std::string& message)
    {
        PGconn* c = PQconnectdb(m_conninfo.c_str());
        if (PQstatus(c) != CONNECTION_OK) {
            message = trim(PQerrorMessage(c));
            PQfinish(c);
            return false;
        }
        PQsetClientEncoding(c, "UTF8");
        // "already exists, skipping" and the like are no news; warnings are.
        PQsetNoticeProcessor(c, [](void*, const char* msg) {
            if (std::strncmp(msg, "NOTICE:", 7) != 0)
                std::fprintf(stderr, "vorlesk: %s", msg);
        }, nullptr);
        PQfinish(m_conn);
        m_conn = c;
        m_prepared.clear();
        return true;
    }
    void dropConnection()
    {
        PQfinish(m_conn);
        m_conn = nullptr;
        m_prepared.clear();
    }
    // A database restart takes a few seconds; the client waits ten.
    bool reconnect(std::string& message)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        for (;;) {
            if (connect(message))
                return true;
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    Rows run(const char* name, const char* sql, const std::vector<std::string>& params)
    {
        for (int attempt = 0;; ++attempt) {
            Result r = tryRun(name, sql, params);
            ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
            if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
                return Rows(std::move(r));
            std::string msg = m_conn ? PQerrorMessage(m_conn) : "connection lost";
            // A dropped connection (a database restart) is opened again, for
            // a few seconds; never inside a batch, which then fails whole.
            if (attempt == 0 && !m_inTransaction && PQstatus(m_conn) != CONNECTION_OK) {
                std::string ignored;
                if (reconnect(ignored))
                    continue;
            }
            throw StoreError(std::string("postgresql: ") + name + ": " + trim(msg));
        }
    }
    Result tryRun(const char* name, const char* sql, const std::vector<std::string>& params)
    {
        if (!prepare(name, sql, int(params.size())))
            return nullptr;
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

    std::string m_conninfo;
    PGconn* m_conn = nullptr;
    std::set<std::string> m_prepared;
    uint64_t m_batches = 0;
    bool m_inTransaction = false; // finishing the sends of a batch
};

} // namespace

std::unique_ptr<Store> openPgStore(const std::string& conninfo)
{
    return std::make_unique<PgStore>(conninfo);
}

} // namespace vorlesk
