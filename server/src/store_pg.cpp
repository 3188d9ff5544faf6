// PostgreSQL back end: several server processes may share one database.
// Every statement is prepared once per connection; values travel as
// parameters only. The sends of a burst are written by a few writer
// connections, each sending the statements of everything that queued during
// its last commit in one pipeline and one transaction.
#include "columns.h"
#include "rows.h"
#include "schema.h"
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

// A PostgreSQL array literal of texts that hold no quote or backslash
// (numbers, kinds, dates).
std::string arrayLiteral(const std::vector<std::string> &items)
{
    // Each item is quoted, so dates with a space, empty texts and the word NULL all stay plain
    // texts. The items 3 and 7 give {"3","7"}; no items give {}, an empty array.
    std::string out = "{";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ",\"" : "\"") + items[i] + "\"";
    return out + "}";
}

struct ResultDeleter
{
    // Lets a Result free its libpq memory at the end of its scope. A bare Result(PQexec(...)) as a
    // statement of its own therefore runs a command and drops its answer at once.
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Owns one result and reads its cells. Results are asked for in text format, so numbers arrive as
// digits and are parsed here. Callers check count() before they read row 0, except where the
// statement is sure to give a row.
class Rows
{
public:
    explicit Rows(Result r)
        : m_r(std::move(r))
    { }
    int count() const { return PQntuples(m_r.get()); }
    std::string text(int row, int col) const
    {
        // A NULL cell comes back from libpq as an empty string, so it cannot be told from a stored
        // empty text here.
        return std::string(PQgetvalue(m_r.get(), row, col), size_t(PQgetlength(m_r.get(), row, col)));
    }
    int64_t integer(int row, int col) const
    {
        // Parsing stops at the first character that is no digit, and an empty cell (a NULL) gives
        // 0.
        return std::strtoll(PQgetvalue(m_r.get(), row, col), nullptr, 10);
    }
    // libpq gives the row count as text, and an empty text for commands that have none, which
    // reads as 0. An INSERT that ON CONFLICT DO NOTHING skipped counts 0 rows; resolve relies on
    // that.
    int64_t affected() const { return std::strtoll(PQcmdTuples(m_r.get()), nullptr, 10); }

    // One row, as the shared record readers read it.
    struct Row
    {
        // Only a reference: a Row must not outlive the Rows it came from.
        const Rows &rows;
        int i;
        std::string text(int col) const { return rows.text(i, col); }
        int64_t integer(int col) const { return rows.integer(i, col); }
    };
    Row at(int i) const { return Row {*this, i}; }

private:
    Result m_r;
};

std::string num(int64_t v) { return std::to_string(v); }

// Holds a single libpq connection and takes no lock around it, so one object must not be used by
// two threads at the same time. Most methods are one call of run, which prepares the statement on
// first use, executes it and throws StoreError on failure; batches of sends take their own path
// through writeSends and tryBatch.
class PgStore final : public Store
{
public:
    explicit PgStore(const std::string &conninfo)
        : m_conninfo(conninfo)
    {
        std::string msg;
        // Connecting here makes a wrong address or a database that is down show up when the store
        // is opened. If this throws, the destructor does not run, but connect has already closed
        // the failed handle.
        if (!connect(msg))
            throw StoreError("postgresql: " + msg);
        m_sendLocation = "pg:" + conninfo;
        // Several: one fills its pipeline while another waits for its commit,
        // and a burst's sends are shared among them.
        m_sendWriters = 4;
    }
    // The handle may be null after dropConnection; PQfinish accepts that.
    ~PgStore() override { PQfinish(m_conn); }

    bool hasSchema() override
    {
        Rows r = run("hasSchema",
                     "SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() "
                     "AND tablename IN ('members', 'flags')",
                     {});
        // Both tables must be there; one of them alone counts as no schema. Only the current
        // schema of the connection is looked at, so tables of the same name elsewhere do not
        // matter.
        return r.integer(0, 0) == 2;
    }

    void ensureSchemaAt(int64_t version) override
    {
        CopiesChange change; // told once the write is done
        // One schema creator at a time, whatever the number of processes.
        transaction([&] {
            // The lock belongs to the transaction, so COMMIT or ROLLBACK releases it and no unlock
            // call is needed. Every process must use the same number, or they would not wait for
            // each other.
            execAll("SELECT pg_advisory_xact_lock(7465636)");
            // Asked only once the lock is held: a process that waited here must see the tables the
            // one before it has just committed. Asked earlier, it could find none and try to
            // create them again.
            const bool existed = hasSchema();
            // The three callbacks all work on this connection and so inside this transaction.
            // PostgreSQL can roll back table changes too, so an exception from any step undoes the
            // steps before it.
            walkSchema(Dialect::postgresql, existed,
                       {[&](const char *sql) { execAll(sql); },
                        [&](const std::string &name) -> std::optional<int64_t> {
                            Rows r = run("flag", "SELECT value FROM flags WHERE name = $1", {name});
                            // A missing flag gives nullopt, which differs from a flag stored with
                            // the value 0.
                            return r.count() ? std::optional<int64_t>(r.integer(0, 0)) : std::nullopt;
                        },
                        [&](const std::string &name, int64_t value) { setFlag(name, value); }},
                       version);
        });
    }

    std::optional<Member> fetchMember(int64_t number) override
    {
        Rows r = run("member", "SELECT " MEMBER_COLUMNS " WHERE number = $1", {num(number)});
        if (!r.count())
            return std::nullopt;
        return memberFrom(r.at(0));
    }
    void putMember(const Member &m) override
    {
        CopiesChange change; // told once the write is done
        // The number identifies a member: a known number gets all its other fields replaced, a new
        // one is added.
        run("putMember",
            "INSERT INTO members(number, name, email, group_name, cohort, klass) VALUES($1, $2, $3, $4, $5, "
            "$6) "
            "ON CONFLICT(number) DO UPDATE SET name = excluded.name, email = excluded.email, "
            "group_name = excluded.group_name, cohort = excluded.cohort, klass = excluded.klass",
            {num(m.number), m.name, m.email, m.groupName, num(m.cohort), num(m.klass)});
    }
    std::vector<Member> members() override
    {
        Rows r = run("members", "SELECT " MEMBER_COLUMNS " ORDER BY number", {});
        return all(r, memberFrom<Rows::Row>);
    }

    std::optional<Supervisor> supervisor(const std::string &user) override
    {
        Rows r = run("supervisor", "SELECT " SUPERVISOR_COLUMNS " WHERE user_name = $1", {user});
        if (!r.count())
            return std::nullopt;
        return supervisorFrom(r.at(0));
    }
    std::optional<Supervisor> supervisorByName(const std::string &displayName) override
    {
        // Looks in name_key, which putSupervisor fills with the same asciiLower. Both places must
        // fold names the same way, or stored supervisors would no longer be found.
        Rows r = run("supervisorByName", "SELECT " SUPERVISOR_COLUMNS " WHERE name_key = $1",
                     {asciiLower(displayName)});
        if (!r.count())
            return std::nullopt;
        return supervisorFrom(r.at(0));
    }
    std::vector<Supervisor> supervisors() override
    {
        Rows r = run("supervisors", "SELECT " SUPERVISOR_COLUMNS " ORDER BY display_name", {});
        return all(r, supervisorFrom<Rows::Row>);
    }
    void putSupervisor(const Supervisor &s) override
    {
        // On an existing user an empty password hash means "leave it as it is", so the other
        // fields can be changed without knowing the password. For a new user the empty hash is
        // stored as given. name_key is derived from the display name and must change together with
        // it.
        run("putSupervisor",
            "INSERT INTO supervisors(user_name, password_hash, display_name, name_key, type) VALUES($1, $2, "
            "$3, $4, $5) "
            "ON CONFLICT(user_name) DO UPDATE SET "
            "password_hash = CASE WHEN excluded.password_hash = '' THEN supervisors.password_hash ELSE "
            "excluded.password_hash END, "
            "display_name = excluded.display_name, name_key = excluded.name_key, type = excluded.type",
            {s.user, s.passwordHash, s.displayName, asciiLower(s.displayName), num(s.type)});
    }
    bool setPasswordHash(const std::string &user, const std::string &hash) override
    {
        // False means that there is no such user. PostgreSQL counts matched rows, so setting the
        // hash that is already there still gives true.
        return run("setPasswordHash", "UPDATE supervisors SET password_hash = $2 WHERE user_name = $1",
                   {user, hash})
                   .affected()
            > 0;
    }

    bool addExam(Exam &e) override
    {
        CopiesChange change; // told once the write is done
        // RETURNING gives a row only when the insert took place. An exam with the same subject,
        // cohort, class and start leaves the result empty; then the method returns false and e.id
        // keeps its old value.
        Rows r = run(
            "addExam",
            "INSERT INTO exams(subject, cohort, klass, teacher, start, minutes, document, teacher_user) "
            "VALUES($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT(subject, cohort, klass, start) DO NOTHING "
            "RETURNING id",
            {e.subject, num(e.cohort), num(e.klass), e.teacher, e.start, num(e.minutes), e.document,
             e.teacherUser});
        if (!r.count())
            return false;
        e.id = r.integer(0, 0);
        return true;
    }
    std::optional<Exam> fetchExam(int64_t id) override
    {
        Rows r = run("exam", "SELECT " EXAM_COLUMNS " WHERE e.id = $1", {num(id)});
        if (!r.count())
            return std::nullopt;
        return examFrom(r.at(0));
    }
    std::vector<Exam> fetchExamsOfDay(const std::string &day, int64_t cohort, int64_t klass) override
    {
        // Both ends are included: the day 2024-03-05 covers 2024-03-05 00:00:00 to 2024-03-05
        // 23:59:59. Comparing the bare column with two bounds, not a function of it, lets an index
        // on start be used. The id settles the order of exams that start together.
        Rows r = run("examsOfDay",
                     "SELECT " EXAM_COLUMNS " WHERE e.start >= $1 AND e.start <= $2 "
                     "AND e.cohort = $3 AND e.klass = $4 ORDER BY e.start, e.id",
                     {day + " 00:00:00", day + " 23:59:59", num(cohort), num(klass)});
        return all(r, examFrom<Rows::Row>);
    }
    std::vector<int64_t> fetchHandedIn(int64_t member, const std::string &day) override
    {
        // The day is that of the exam's start, not of the moment of handing in, so a late hand-in
        // still counts for the exam's own day.
        Rows handed = run("handedInOfDay",
                          "SELECT s.exam_id FROM submissions s JOIN exams e ON e.id = s.exam_id "
                          "WHERE s.member = $1 AND e.start >= $2 AND e.start <= $3",
                          {num(member), day + " 00:00:00", day + " 23:59:59"});
        std::vector<int64_t> out;
        for (int i = 0; i < handed.count(); ++i)
            out.push_back(handed.integer(i, 0));
        return out;
    }
    std::vector<Exam> exams(const std::optional<std::string> &teacherUser) override
    {
        // No value means the exams of all teachers. An empty string is a value, and selects exams
        // whose teacher_user is empty.
        if (teacherUser) {
            Rows r = run("examsOfTeacher",
                         "SELECT " EXAM_COLUMNS " WHERE e.teacher_user = $1 ORDER BY e.start DESC, e.id DESC",
                         {*teacherUser});
            return all(r, examFrom<Rows::Row>);
        }
        Rows r = run("exams", "SELECT " EXAM_COLUMNS " ORDER BY e.start DESC, e.id DESC", {});
        return all(r, examFrom<Rows::Row>);
    }
    bool setExamTeacher(int64_t id, const std::string &teacherUser, const std::string &displayName) override
    {
        CopiesChange change; // told once the write is done
        // Account and shown name are written in one statement, so readers never see one without
        // the other. False means that no exam has this id.
        return run("setExamTeacher", "UPDATE exams SET teacher_user = $2, teacher = $3 WHERE id = $1",
                   {num(id), teacherUser, displayName})
                   .affected()
            > 0;
    }

    // A whole batch in one statement; the recorder sends each row once.
    void writeAttendance(const std::vector<AttendanceRow> &rows) override
    {
        // Six parallel arrays, one per column; position i in each belongs to rows[i]. As arrays
        // they are always six parameters, so one prepared statement serves batches of any size,
        // and an empty batch inserts nothing.
        std::vector<std::string> exam, member, kind, first, last, count;
        for (const AttendanceRow &a : rows) {
            exam.push_back(num(a.examId));
            member.push_back(num(a.member));
            kind.push_back(a.kind);
            first.push_back(a.first);
            last.push_back(a.last);
            count.push_back(num(a.count));
        }
        // unnest turns the arrays back into rows. A row already stored is merged: a count of 5
        // with 3 arriving becomes 8, first_at keeps the earlier time and last_at the later.
        // PostgreSQL refuses to update one row twice in a statement, so exam, member and kind
        // together must not repeat within a batch.
        run("writeAttendance",
            "INSERT INTO attendance(exam_id, member, kind, first_at, last_at, count) "
            "SELECT * FROM unnest($1::bigint[], $2::bigint[], $3::text[], $4::text[], $5::text[], "
            "$6::bigint[]) "
            "ON CONFLICT(exam_id, member, kind) DO UPDATE SET "
            "first_at = LEAST(attendance.first_at, excluded.first_at), "
            "last_at = GREATEST(attendance.last_at, excluded.last_at), "
            "count = attendance.count + excluded.count",
            {arrayLiteral(exam), arrayLiteral(member), arrayLiteral(kind), arrayLiteral(first),
             arrayLiteral(last), arrayLiteral(count)});
    }
    std::vector<AttendanceRow> attendanceOfExam(int64_t examId) override
    {
        Rows r =
            run("attendanceOfExam",
                "SELECT exam_id, member, kind, first_at, last_at, count FROM attendance WHERE exam_id = $1",
                {num(examId)});
        return all(r, attendanceFrom<Rows::Row>);
    }
    std::vector<AttendanceRow> attendanceOfMember(int64_t member) override
    {
        Rows r =
            run("attendanceOfMember",
                "SELECT exam_id, member, kind, first_at, last_at, count FROM attendance WHERE member = $1 "
                "ORDER BY first_at",
                {num(member)});
        return all(r, attendanceFrom<Rows::Row>);
    }
    std::vector<HandIn> handInsOfExam(int64_t examId) override
    {
        Rows r = run("handInsOfExam", HAND_IN_QUERY("$1"), {num(examId)});
        return all(r, handInFrom<Rows::Row>);
    }
    void setExtraTime(int64_t examId, int64_t member, int64_t minutes) override
    {
        CopiesChange change; // told once the write is done
        // Zero or less removes the entry, so rows written here always hold a positive number of
        // minutes.
        if (minutes <= 0)
            run("dropExtraTime", "DELETE FROM extra_time WHERE exam_id = $1 AND member = $2",
                {num(examId), num(member)});
        else
            run("setExtraTime",
                "INSERT INTO extra_time(exam_id, member, minutes) VALUES($1, $2, $3) "
                "ON CONFLICT(exam_id, member) DO UPDATE SET minutes = excluded.minutes",
                {num(examId), num(member), num(minutes)});
    }
    std::vector<std::pair<int64_t, int64_t>> extraTimes(int64_t examId) override
    {
        Rows r =
            run("extraTimes", "SELECT member, minutes FROM extra_time WHERE exam_id = $1 ORDER BY member",
                {num(examId)});
        std::vector<std::pair<int64_t, int64_t>> out;
        for (int i = 0; i < r.count(); ++i)
            out.emplace_back(r.integer(i, 0), r.integer(i, 1));
        return out;
    }
    std::vector<std::pair<std::pair<int64_t, int64_t>, int64_t>> fetchExtraTimes() override
    {
        Rows r = run("fetchExtraTimes", "SELECT exam_id, member, minutes FROM extra_time", {});
        // Each entry is ((exam, member), minutes).
        std::vector<std::pair<std::pair<int64_t, int64_t>, int64_t>> out;
        for (int i = 0; i < r.count(); ++i)
            out.push_back({{r.integer(i, 0), r.integer(i, 1)}, r.integer(i, 2)});
        return out;
    }

    void writeSends(const std::vector<PendingSend *> &batch) override
    {
        std::vector<PendingSend *> todo(batch.begin(), batch.end());
        // Counted over the whole call and not reset after a success, so a connection that keeps
        // breaking ends the loop: the third NotCommitted gives up.
        int reconnects = 0;
        std::string message;
        // Once it has dropped to 1 it stays there for the rest of the call. With 10 sends, two of
        // which the database refuses, the attempts are: ChunkFailed, SendFailed, SendFailed, and
        // then the remaining eight are committed.
        size_t chunk = kChunk;
        while (!todo.empty()) {
            // Fresh for each attempt, since a rolled-back attempt may have filled in part of it.
            std::vector<SendOutcome> outcomes;
            size_t failed = 0;
            std::string token;
            Attempt a = tryBatch(todo, chunk, outcomes, failed, message, token);
            // Only a connection lost during COMMIT gives Unknown. resolve turns it into Committed
            // or NotCommitted, or leaves it when the database cannot be asked.
            if (a == Attempt::Unknown)
                a = resolve(token, message);
            switch (a) {
            case Attempt::Committed:
                for (size_t i = 0; i < todo.size(); ++i)
                    todo[i]->outcome = outcomes[i];
                return;
            case Attempt::ChunkFailed:
                // Everything was rolled back; one statement per send tells which.
                chunk = 1;
                continue;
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
                // Leaves the switch only, and so reaches the code below that fails everything
                // left; the continue statements above go round the while loop.
                break;
            }
            // Not known to be stored: these get "try again", and the
            // client's next attempt finds what did get stored.
            for (PendingSend *p : todo)
                p->error = std::make_exception_ptr(StoreError("postgresql: send: " + message));
            return;
        }
    }
    std::optional<Submission> submission(int64_t id) override
    {
        Rows r = run("submission", "SELECT " SUBMISSION_COLUMNS " WHERE s.id = $1", {num(id)});
        if (!r.count())
            return std::nullopt;
        return submissionFrom(r.at(0));
    }
    std::vector<Submission> submissionsOfExam(int64_t examId) override
    {
        Rows r = run("submissionsOfExam",
                     "SELECT " SUBMISSION_COLUMNS " WHERE s.exam_id = $1 ORDER BY s.handed_in, s.id",
                     {num(examId)});
        return all(r, submissionFrom<Rows::Row>);
    }
    std::vector<Submission> submissionsOfMember(int64_t member) override
    {
        Rows r = run("submissionsOfMember",
                     "SELECT " SUBMISSION_COLUMNS " WHERE s.member = $1 ORDER BY s.handed_in, s.id",
                     {num(member)});
        return all(r, submissionFrom<Rows::Row>);
    }
    bool setGrade(int64_t submissionId, const std::string &grade) override
    {
        // False means that there is no such submission. writeSend reads a grade that is not empty
        // as "graded", so storing an empty one takes that mark away.
        return run("setGrade", "UPDATE submissions SET grade = $2 WHERE id = $1", {num(submissionId), grade})
                   .affected()
            > 0;
    }
    std::vector<SubmissionVersion> versions(int64_t submissionId) override
    {
        Rows r = run("versions", "SELECT " VERSION_COLUMNS " WHERE v.submission_id = $1 ORDER BY v.id",
                     {num(submissionId)});
        return all(r, versionFrom<Rows::Row>);
    }
    int64_t restoreVersion(int64_t versionId) override
    {
        // The submission is found through the version itself, so a version can only be shown in
        // the submission it belongs to. Gives that submission's id, or 0 when there is no such
        // version.
        Rows r = run("restoreVersion",
                     "UPDATE submissions SET version_id = v.id FROM submission_versions v "
                     "WHERE v.id = $1 AND submissions.id = v.submission_id RETURNING submissions.id",
                     {num(versionId)});
        return r.count() ? r.integer(0, 0) : 0;
    }

    void addKeys(std::vector<ComputerKey> &keys, const std::vector<std::string> &hashes) override
    {
        CopiesChange change; // told once the write is done
        // One transaction for the whole list: a failing insert rolls back the keys before it.
        // hashes runs parallel to keys; if it is shorter, at() throws and that rolls back too.
        transaction([&] {
            for (size_t i = 0; i < keys.size(); ++i) {
                Rows r = run("addKey",
                             "INSERT INTO computer_keys(key_hash, kind, subject, label, created) "
                             "VALUES($1, $2, $3, $4, $5) RETURNING id",
                             {hashes.at(i), keys[i].kind, keys[i].subject, keys[i].label, keys[i].created});
                keys[i].id = r.integer(0, 0);
            }
        });
    }
    std::optional<ComputerKey> fetchKeyByHash(const std::string &hash) override
    {
        Rows r = run("keyByHash", "SELECT " KEY_COLUMNS " WHERE key_hash = $1", {hash});
        if (!r.count())
            return std::nullopt;
        return keyFrom(r.at(0));
    }
    std::vector<ComputerKey> keys() override
    {
        Rows r = run("keys", "SELECT " KEY_COLUMNS " ORDER BY id", {});
        return all(r, keyFrom<Rows::Row>);
    }
    bool revokeKey(int64_t id, const std::string &when) override
    {
        CopiesChange change; // told once the write is done
        // An empty revoked text marks a key still in use. Revoking a second time matches no row,
        // so the first time stays recorded and the result is false.
        return run("revokeKey", "UPDATE computer_keys SET revoked = $2 WHERE id = $1 AND revoked = ''",
                   {num(id), when})
                   .affected()
            > 0;
    }

    int64_t fetchSupervisorLoginAt(int64_t keyId) override
    {
        Rows r = run("supervisorLoginAt", "SELECT at FROM supervisor_logins WHERE key_id = $1", {num(keyId)});
        return r.count() ? r.integer(0, 0) : 0;
    }
    void noteSupervisorLogin(int64_t keyId, int64_t epoch) override
    {
        // Logins may be noted out of order: with 200 stored, a late 150 changes nothing.
        run("noteSupervisorLogin",
            "INSERT INTO supervisor_logins(key_id, at) VALUES($1, $2) "
            "ON CONFLICT(key_id) DO UPDATE SET at = GREATEST(supervisor_logins.at, excluded.at)",
            {num(keyId), num(epoch)});
    }

    int64_t fetchChangeCount(const std::string &table) override
    {
        Rows r = run("changeCount", "SELECT count FROM changes WHERE name = $1", {table});
        // A table without a row in changes counts as 0.
        return r.count() ? r.integer(0, 0) : 0;
    }
    std::vector<std::pair<std::string, ComputerKey>> fetchAllKeys() override
    {
        // keyFrom reads by position, so the first six columns must keep its order; the hash comes
        // last, at index 6, where it does not disturb it. Revoked keys are included.
        Rows r = run("allKeys",
                     "SELECT id, kind, subject, label, created, revoked, key_hash FROM computer_keys", {});
        std::vector<std::pair<std::string, ComputerKey>> out;
        for (int i = 0; i < r.count(); ++i)
            out.emplace_back(r.text(i, 6), keyFrom(r.at(i)));
        return out;
    }
    std::map<std::string, int64_t> fetchFlags() override
    {
        Rows r = run("flags", "SELECT name, value FROM flags", {});
        std::map<std::string, int64_t> out;
        for (int i = 0; i < r.count(); ++i)
            out[r.text(i, 0)] = r.integer(i, 1);
        return out;
    }
    void setFlag(const std::string &name, int64_t value) override
    {
        CopiesChange change; // told once the write is done
        run("setFlag",
            "INSERT INTO flags(name, value) VALUES($1, $2) ON CONFLICT(name) DO UPDATE SET value = "
            "excluded.value",
            {name, num(value)});
    }

private:
    // One send inside the caller's transaction. A plain send tries the
    // insert first (the common case; the batch has already tried it when
    // tried is true), which stores it only where no submission is, as
    // decideSend then says; anything else reads the row, locked.
    SendOutcome writeSend(const SendRecord &p, bool tried)
    {
        // Goes into the kind column. rowFields writes the same two words, and the count of kept
        // versions below compares against them.
        const std::string kind = p.edit ? "edit" : "send";
        // The insert and the look for an existing row are two statements, and another process can
        // act in between. So when neither an insert nor a row was found, the loop starts over.
        for (;;) {
            if (!p.edit && !tried && firstSend(p))
                return decideSend(p.edit, SendFound {}).outcome;
            // The batch's own attempt excuses only the first round. If no row is found now, the
            // next round has to insert.
            tried = false;
            // FOR UPDATE makes other sends for the same exam and member wait until this
            // transaction ends, so the versions counted below cannot change before the decision is
            // written.
            Rows row = run("sendFind",
                           "SELECT id, grade FROM submissions WHERE exam_id = $1 AND member = $2 FOR UPDATE",
                           {num(p.examId), num(p.member)});
            SendFound found;
            if (!row.count()) {
                // An edit looks first and inserts only when there is no submission. If that insert
                // stores nothing, another send was quicker and its row is read in the next round.
                if (p.edit && firstSend(p))
                    return decideSend(p.edit, found).outcome;
                continue; // a send came in between (or rolled back): look again
            }
            found.submitted = true;
            const std::string id = row.text(0, 0);
            found.graded = !row.text(0, 1).empty();
            // The answers are measured and compared inside the database, so the kept texts need
            // not travel back. The columns are: id, whether the kind is the same, size in bytes,
            // and whether answers and title are identical.
            Rows kept = run("sendVersions",
                            "SELECT id, CASE WHEN kind = $4 THEN 1 ELSE 0 END, octet_length(answers), "
                            "CASE WHEN answers = $2 AND title = $3 THEN 1 ELSE 0 END "
                            "FROM submission_versions WHERE submission_id = $1 ORDER BY id",
                            {id, p.answers, p.title, kind});
            std::string same;
            VersionsKept counted;
            for (int i = 0; i < kept.count(); ++i) {
                // Only versions of the same kind count towards the bound; an identical version is
                // looked for among both kinds.
                if (kept.integer(i, 1))
                    counted.add(kept.integer(i, 2));
                // Rows come by rising id, so the newest identical version wins.
                if (kept.integer(i, 3))
                    same = kept.text(i, 0);
            }
            found.sameKept = !same.empty();
            found.atBound = counted.full(p);
            const SendDecision d = decideSend(p.edit, found);
            // The order is that of $1 to $8 in both inserts below; change them together.
            const std::vector<std::string> version = {id,         kind,     p.answers,    p.title,
                                                      p.received, p.source, num(p.keyId), num(p.lateSeconds)};
            // Four cases: keep and show adds a version and points the submission at it; keep alone
            // adds it and leaves the shown one; show alone points back at the identical version
            // already kept, so same must hold an id; neither writes nothing.
            if (d.keep && d.show)
                run("editShown",
                    "WITH v AS (INSERT INTO submission_versions(submission_id, kind, answers, title, "
                    "received, "
                    "source, key_id, late_seconds) VALUES($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id) "
                    "UPDATE submissions SET version_id = v.id FROM v WHERE submissions.id = $1",
                    version);
            else if (d.keep)
                run("addVersion",
                    "INSERT INTO submission_versions(submission_id, kind, answers, title, received, source, "
                    "key_id, late_seconds) VALUES($1, $2, $3, $4, $5, $6, $7, $8)",
                    version);
            else if (d.show)
                run("editShownAgain", "UPDATE submissions SET version_id = $2 WHERE id = $1", {id, same});
            return d.outcome;
        }
    }
    // The submissions and first versions of up to kChunk plain sends in one
    // statement, which gives the positions (0, 1, …) of those stored; a send
    // whose member already has one (or an earlier row of the same statement)
    // is not. The statements of a WITH do not see each other's rows, so the
    // versions' ids are drawn first. Each row: the nine fields of rowFields.
    const std::string &firstSendsSql(size_t rows)
    {
        // The text depends only on the number of rows, so it is built once per size and kept.
        // References into a std::map stay valid when other sizes are added. If versionSequence
        // throws, the entry stays empty and is built on the next call.
        std::string &sql = m_firstSendsSql[rows];
        if (!sql.empty())
            return sql;
        std::string values;
        for (size_t r = 0; r < rows; ++r) {
            // Each row takes nine parameters: row 0 has $1 to $9, row 1 has $10 to $18. The casts
            // are needed because a bare parameter in VALUES gives PostgreSQL no column type to go
            // by.
            const size_t p = 9 * r;
            auto arg = [&](size_t i, const char *type) { return "$" + num(int64_t(p + i)) + "::" + type; };
            values += (r ? ", (" : "(") + num(int64_t(r)) + ", " + arg(1, "bigint") + ", " + arg(2, "bigint")
                + ", " + arg(3, "text") + ", " + arg(4, "text") + ", " + arg(5, "text") + ", "
                + arg(6, "bigint") + ", " + arg(7, "text") + ", " + arg(8, "bigint") + ", " + arg(9, "text")
                + ")";
        }
        // i holds the rows, n adds a drawn version id, s inserts the submissions and drops
        // conflicts, v adds versions for the rows s stored. ORDER BY ord makes the earlier of two
        // sends by one member win. Ids drawn for dropped rows are not used again, which leaves
        // gaps in the numbering. The join on vid leads from a stored version back to its position.
        sql = "WITH i(ord, exam_id, member, answers, title, received, late, source, key_id, kind) AS (VALUES "
            + values + "), n AS (SELECT i.*, nextval(" + versionSequence()
            + ") AS vid FROM i), "
              "s AS (INSERT INTO submissions(exam_id, member, handed_in, late_seconds, version_id) "
              "SELECT exam_id, member, received, late, vid FROM n ORDER BY ord "
              "ON CONFLICT(exam_id, member) DO NOTHING RETURNING id, version_id), "
              "v AS (INSERT INTO submission_versions(id, submission_id, kind, answers, title, received, "
              "source, "
              "key_id, late_seconds) SELECT s.version_id, s.id, n.kind, n.answers, n.title, n.received, "
              "n.source, "
              "n.key_id, n.late FROM s JOIN n ON n.vid = s.version_id RETURNING id) "
              "SELECT n.ord FROM n JOIN v ON v.id = n.vid";
        return sql;
    }
    // Must be a power of two, because chunksOf halves it and chunkName looks sizes up by exponent.
    // A larger value also needs more names there.
    static constexpr size_t kChunk = 64;
    static const char *chunkName(size_t rows)
    {
        static const char *const names[] = {"firstSends1",  "firstSends2",  "firstSends4", "firstSends8",
                                            "firstSends16", "firstSends32", "firstSends64"};
        // Finds the exponent: 8 rows give i = 3, "firstSends8". rows must be a power of two from 1
        // to 64; a 3 would get the name of the statement for 4.
        size_t i = 0;
        while ((size_t(1) << i) < rows)
            ++i;
        return names[i];
    }
    // The sequence of the versions' ids as a constant of the statement text
    // (asking for it by table name in every row costs a catalog lookup).
    std::string versionSequence()
    {
        // Runs a query on first use, so the statement texts must be built before the connection
        // enters pipeline mode. The result is plain text and stays valid over a reconnect.
        if (m_versionSequence.empty()) {
            Rows r = run("versionSequence", "SELECT pg_get_serial_sequence('submission_versions', 'id')", {});
            std::string name = r.count() ? r.text(0, 0) : std::string();
            if (name.empty())
                throw StoreError("postgresql: no sequence for the versions");
            // Written into the statement text, not passed as a parameter, hence the doubled
            // quotes.
            m_versionSequence = "'" + replaceAll(name, "'", "''") + "'::regclass";
        }
        return m_versionSequence;
    }
    // One row of firstSendsSql.
    static void rowFields(const SendRecord &p, std::vector<std::string> &out)
    {
        // Appends, so that the rows of a chunk follow each other in one list. The order must match
        // arg(1) to arg(9) in firstSendsSql.
        out.insert(out.end(),
                   {num(p.examId), num(p.member), p.answers, p.title, p.received, num(p.lateSeconds),
                    p.source, num(p.keyId), p.edit ? "edit" : "send"});
    }
    bool firstSend(const SendRecord &p)
    {
        std::vector<std::string> fields;
        rowFields(p, fields);
        // Uses the same name and text as a chunk of one in tryBatch, so both share one prepared
        // statement. A returned row means stored; none means that the member already has a
        // submission for the exam.
        return run("firstSends1", firstSendsSql(1).c_str(), fields).count() > 0;
    }

    // What a batch writes: its plain sends by chunks (sizes that are powers of
    // two, so that a few prepared statements serve every batch), each chunk
    // one statement of the pipeline; then finishSend for every send in the
    // same transaction, one statement at a time: the edits, and the sends
    // their chunk did not store, go the long way (writeSend).
    struct Chunk
    {
        std::vector<size_t> sends; // positions in the batch
        // Nine for each entry of sends, in the same order.
        std::vector<std::string> params;
    };
    // Takes the largest size that still fits, again and again: 100 plain sends with most = 64
    // become chunks of 64, 32 and 4. most must be a power of two. Edits are left out; finishSend
    // writes them.
    static std::vector<Chunk> chunksOf(const std::vector<PendingSend *> &todo, size_t most)
    {
        std::vector<size_t> plain;
        for (size_t i = 0; i < todo.size(); ++i)
            if (!todo[i]->send.edit)
                plain.push_back(i);
        std::vector<Chunk> out;
        for (size_t at = 0; at < plain.size();) {
            size_t n = most;
            while (n > plain.size() - at)
                n /= 2;
            Chunk c;
            for (size_t k = 0; k < n; ++k) {
                c.sends.push_back(plain[at + k]);
                rowFields(todo[plain[at + k]]->send, c.params);
            }
            at += n;
            out.push_back(std::move(c));
        }
        return out;
    }
    SendOutcome finishSend(const PendingSend &p, bool stored)
    {
        // No further statement is needed: the chunk wrote both the submission and its first
        // version.
        if (stored) // its chunk found no submission
            return decideSend(p.send.edit, SendFound {}).outcome;
        return writeSend(p.send, !p.send.edit);
    }

    enum class Attempt { Committed, SendFailed, ChunkFailed, NotCommitted, Unknown };

    // One transaction for the whole batch. Its statements go out in one
    // pipeline; COMMIT goes alone once they all succeeded, so a connection
    // lost before it leaves nothing stored. The transaction also stores a
    // token of its own, which tells after a connection lost during COMMIT
    // whether it got through. A failing statement of several sends gives
    // ChunkFailed; of one send, SendFailed with its position in failed.
    Attempt tryBatch(const std::vector<PendingSend *> &todo, size_t chunk, std::vector<SendOutcome> &outcomes,
                     size_t &failed, std::string &message, std::string &token)
    {
        // Also true for the null handle that dropConnection leaves, since libpq reports that as a
        // bad connection.
        if (PQstatus(m_conn) != CONNECTION_OK) {
            message = "connection lost";
            return Attempt::NotCommitted;
        }
        // The first attempt and then every 10000th clears out old tokens. A token is needed only
        // until resolve has asked for it, so two days leave ample room. A failure here is ignored,
        // as it does not touch the batch.
        if (m_batches++ % 10000 == 0)
            Result(PQexec(m_conn, "DELETE FROM send_batches WHERE at < now() - interval '2 days'"));
        std::vector<Chunk> chunks = chunksOf(todo, chunk);
        const char *const mark = "INSERT INTO send_batches(token) VALUES($1)";
        // Everything is prepared before pipeline mode starts, because PQprepare waits for its
        // answer and libpq refuses such calls inside a pipeline.
        bool prepared = prepare("sendBatch", mark, 1);
        for (const Chunk &c : chunks)
            prepared = prepared
                && prepare(chunkName(c.sends.size()), firstSendsSql(c.sends.size()).c_str(),
                           int(c.params.size()));
        if (!prepared) {
            message = trim(PQerrorMessage(m_conn));
            if (PQstatus(m_conn) != CONNECTION_OK)
                return Attempt::NotCommitted;
            // The connection is fine but the database refuses the statement, which would be the
            // same for any send, so no single one is blamed.
            throw StoreError("postgresql: prepare: " + message);
        }
        // A new one for each attempt: resolve may have stored the last one itself, and storing it
        // again would then fail.
        token = newToken();

        // Out: BEGIN, the token, every statement, then a sync point.
        bool sent = PQenterPipelineMode(m_conn) && PQsetnonblocking(m_conn, 1) == 0
            && PQsendQueryParams(m_conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0)
            && sendPrepared("sendBatch", {token});
        for (const Chunk &c : chunks) {
            sent = sent && sendPrepared(chunkName(c.sends.size()), c.params);
            // Read what came back meanwhile, so that neither side's buffers
            // fill up.
            if (sent)
                sent = PQflush(m_conn) >= 0 && PQconsumeInput(m_conn);
        }
        // The sync point ends the pipeline but not the transaction, because that was opened with
        // an explicit BEGIN. The statements of finishSend still run inside it.
        sent = sent && PQpipelineSync(m_conn);

        // In: one result per query, then the sync point.
        bool lost = !sent;
        bool aborted = false;
        // By position in the batch, not in the chunk. Edits keep false.
        std::vector<bool> stored(todo.size());
        // The results of BEGIN and the token (query -1), then of each chunk.
        auto take = [&](int query) {
            Result r;
            // Once lost is set, the remaining calls return at once and do not wait for answers
            // that will not come.
            if (lost || !nextResult(r) || !r || PQstatus(m_conn) != CONNECTION_OK) {
                lost = true;
                return;
            }
            const ExecStatusType st = PQresultStatus(r.get());
            // Only the first error counts. The server skips the rest of the pipeline after it and
            // marks those results as aborted, not as errors, so failed names the query that caused
            // it.
            if (st == PGRES_FATAL_ERROR && !aborted) {
                aborted = true;
                message = trim(PQresultErrorMessage(r.get()));
                failed = size_t(query);
            }
            // Each query's results end with an empty one.
            for (Result more; !lost;) {
                // At the end of a query nextResult succeeds with an empty result, which ends the
                // loop. Without reading it, the next take would get this end mark for its own
                // result.
                lost = !nextResult(more);
                if (!more)
                    break;
            }
            if (query >= 0 && st == PGRES_TUPLES_OK) {
                const Chunk &c = chunks[size_t(query)];
                Rows rows(std::move(r));
                for (int k = 0; k < rows.count(); ++k) {
                    // The position within the chunk, turned into one within the batch: if the
                    // chunk's sends are 0 and 2, an ord of 1 sets stored[2].
                    const int64_t ord = rows.integer(k, 0);
                    if (ord >= 0 && size_t(ord) < c.sends.size())
                        stored[c.sends[size_t(ord)]] = true;
                }
            }
        };
        // Twice, for BEGIN and for the token. The number of calls must match the number of queries
        // sent, or the results would be taken for the wrong chunk.
        take(-1);
        take(-1);
        for (size_t i = 0; i < chunks.size(); ++i)
            take(int(i));
        if (!lost) {
            Result sync;
            lost = !nextResult(sync) || !sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC;
        }
        if (lost) {
            // The text is read before the connection is dropped, since it belongs to the handle.
            // COMMIT has not been sent yet, so the server discards the transaction and the batch
            // may be written again.
            message = "connection lost: " + trim(PQerrorMessage(m_conn));
            dropConnection();
            return Attempt::NotCommitted;
        }
        // Allowed only when all results have been read. PQexec does not work in pipeline mode, so
        // this must come before the ROLLBACK or the statements of finishSend.
        PQexitPipelineMode(m_conn);
        PQsetnonblocking(m_conn, 0);
        if (aborted) {
            Result(PQexec(m_conn, "ROLLBACK"));
            // failed holds the -1 given to take, converted to size_t.
            if (failed == size_t(-1)) // BEGIN or the token
                throw StoreError("postgresql: batch: " + message);
            if (chunks[failed].sends.size() > 1)
                return Attempt::ChunkFailed;
            // From the position of the chunk to that of its only send in the batch, which is what
            // writeSends erases.
            failed = chunks[failed].sends[0];
            return Attempt::SendFailed;
        }
        // Keeps run from reconnecting during finishSend: a statement repeated on a new connection
        // would be stored outside this transaction.
        m_inTransaction = true;
        for (size_t i = 0; i < todo.size(); ++i) {
            try {
                outcomes.push_back(finishSend(*todo[i], stored[i]));
            } catch (const StoreError &e) {
                m_inTransaction = false;
                message = e.what();
                // After a lost connection nothing is stored and no send is to blame, so the whole
                // batch may go again. With the connection still up, the error belongs to send i.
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

        // Sent directly and not through run, which could not tell a refused COMMIT from one whose
        // answer was lost. PostgreSQL answers the COMMIT of a failed transaction with success
        // although it rolls back, so every error above must return before this line.
        Result commit(PQexec(m_conn, "COMMIT"));
        if (commit && PQresultStatus(commit.get()) == PGRES_COMMAND_OK)
            return Attempt::Committed;
        message = "commit: " + trim(PQerrorMessage(m_conn));
        // The COMMIT may or may not have arrived; only the token can tell. If the connection is
        // still up, the server itself refused, and nothing is stored.
        if (PQstatus(m_conn) != CONNECTION_OK) {
            dropConnection();
            return Attempt::Unknown;
        }
        return Attempt::NotCommitted;
    }

    // After a connection lost during COMMIT: storing the same token again
    // waits for a transaction that still holds it, then finds it there only
    // if that one committed.
    Attempt resolve(const std::string &token, std::string &message)
    {
        // A new connection is needed, because tryBatch has dropped the old one before it gives
        // Unknown.
        if (!reconnect(message))
            return Attempt::Unknown;
        // Has a name of its own because its text differs from "sendBatch", and prepare goes by the
        // name alone.
        Result r =
            tryRun("sendBatchAgain",
                   "INSERT INTO send_batches(token) VALUES($1) ON CONFLICT(token) DO NOTHING", {token});
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            message = "resolve: " + trim(PQerrorMessage(m_conn));
            return Attempt::Unknown;
        }
        // 0 rows: the token was there, so the batch is stored. 1 row: it was not, and this
        // statement has just stored it, which does no harm as the next attempt draws a new one.
        return Rows(std::move(r)).affected() == 0 ? Attempt::Committed : Attempt::NotCommitted;
    }

    // The next result of a pipeline (empty between queries); false when the
    // connection failed or stayed silent too long.
    bool nextResult(Result &out)
    {
        for (;;) {
            // 1 means that output is still waiting to go out; then poll also waits for the socket
            // to take more, or both sides could wait for each other.
            const int pending = PQflush(m_conn);
            if (pending < 0)
                return false;
            if (!PQisBusy(m_conn)) {
                out.reset(PQgetResult(m_conn));
                return true;
            }
            pollfd p {PQsocket(m_conn), short(POLLIN | (pending ? POLLOUT : 0)), 0};
            // 30 seconds for each wait, not in total: a server that keeps sending is not cut off.
            // An interrupted poll also counts as failed.
            if (poll(&p, 1, 30000) <= 0)
                return false;
            // Errors and hang-ups are read as well, so that libpq notices them and sets the
            // connection's state.
            if ((p.revents & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(m_conn))
                return false;
        }
    }
    // Only queues the statement; its result has to be fetched later with nextResult. libpq copies
    // the values before it returns, so the pointers need not last longer. With no formats given,
    // values go as text and libpq ignores the lengths.
    bool sendPrepared(const char *name, const std::vector<std::string> &params)
    {
        std::vector<const char *> values;
        std::vector<int> lengths;
        for (auto &p : params) {
            values.push_back(p.c_str());
            lengths.push_back(int(p.size()));
        }
        return PQsendQueryPrepared(m_conn, name, int(params.size()), values.data(), lengths.data(), nullptr,
                                   0)
            == 1;
    }
    bool prepare(const char *name, const char *sql, int params)
    {
        // Goes by the name alone: one name must always stand for the same text, as a different
        // text under a known name would be ignored.
        if (m_prepared.count(name))
            return true;
        Result p(PQprepare(m_conn, name, sql, params, nullptr));
        if (!p || PQresultStatus(p.get()) != PGRES_COMMAND_OK)
            return false;
        // Noted only after success, so a failed one is tried again. PostgreSQL keeps prepared
        // statements after a ROLLBACK, so the set stays right when the transaction around it
        // fails.
        m_prepared.insert(name);
        return true;
    }
    // Four random numbers of 32 bits, each written as eight hex digits: 32 characters. The ninth
    // char of part is for the closing zero.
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

    bool connect(std::string &message)
    {
        PGconn *c = PQconnectdb(m_conninfo.c_str());
        if (PQstatus(c) != CONNECTION_OK) {
            message = trim(PQerrorMessage(c));
            PQfinish(c);
            return false;
        }
        PQsetClientEncoding(c, "UTF8");
        // "already exists, skipping" and the like are no news; warnings are.
        PQsetNoticeProcessor(
            c,
            [](void *, const char *msg) {
                if (std::strncmp(msg, "NOTICE:", 7) != 0)
                    std::fprintf(stderr, "vorlesk: %s", msg);
            },
            nullptr);
        // The old connection is closed only once the new one works; after a failed attempt m_conn
        // is what it was. On the first call it is null, which PQfinish accepts.
        PQfinish(m_conn);
        m_conn = c;
        // Prepared statements live in the server session and are gone with it, so each is prepared
        // again on its next use.
        m_prepared.clear();
        return true;
    }
    void dropConnection()
    {
        PQfinish(m_conn);
        // libpq reports a null handle as a bad connection, so the next run outside a transaction
        // opens a new one.
        m_conn = nullptr;
        m_prepared.clear();
    }
    // A database restart takes a few seconds; the client waits ten.
    bool reconnect(std::string &message)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        for (;;) {
            if (connect(message))
                return true;
            // Checked after an attempt, so there is at least one, and a slow one may end later
            // than the four seconds.
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Runs fn between BEGIN and COMMIT; an error rolls back and goes on up.
    // Only the BEGIN may reconnect: a dropped connection inside fails it.
    template<class Fn>
    void transaction(Fn fn)
    {
        run("begin", "BEGIN", {});
        m_inTransaction = true;
        try {
            fn();
            m_inTransaction = false;
            run("commit", "COMMIT", {});
        } catch (...) {
            m_inTransaction = false;
            // On a dead connection there is nothing to send; the server ends the transaction by
            // itself. The error of a ROLLBACK is ignored so that the first one reaches the caller.
            if (PQstatus(m_conn) == CONNECTION_OK)
                Result(PQexec(m_conn, "ROLLBACK"));
            throw;
        }
    }
    // Several statements without parameters (the schema).
    void execAll(const char *sql)
    {
        // PQexec takes several statements in one string, which a prepared statement cannot. It
        // never reconnects and takes no parameters, so the text must be fixed SQL. A null result
        // reads as a fatal error in libpq and throws as well.
        Result r(PQexec(m_conn, sql));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            throw StoreError("postgresql: " + trim(PQerrorMessage(m_conn)));
    }

    Rows run(const char *name, const char *sql, const std::vector<std::string> &params)
    {
        for (int attempt = 0;; ++attempt) {
            Result r = tryRun(name, sql, params);
            // tryRun gives null when the statement could not be prepared, which is treated like an
            // error of the statement itself.
            ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
            if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
                return Rows(std::move(r));
            // Taken before reconnect, which replaces the handle that holds the text. If the
            // reconnect fails, this first error is the one reported.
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
    // Does not reconnect and does not throw, so that run and resolve can each judge the failure
    // their own way. Null means that preparing failed; PQerrorMessage then has the reason.
    Result tryRun(const char *name, const char *sql, const std::vector<std::string> &params)
    {
        if (!prepare(name, sql, int(params.size())))
            return nullptr;
        std::vector<const char *> values;
        std::vector<int> lengths;
        for (auto &p : params) {
            values.push_back(p.c_str());
            lengths.push_back(int(p.size()));
        }
        return Result(
            PQexecPrepared(m_conn, name, int(params.size()), values.data(), lengths.data(), nullptr, 0));
    }

    // Every row of a result as records.
    template<class Read>
    static auto all(const Rows &r, Read read) -> std::vector<decltype(read(r.at(0)))>
    {
        // The element type is whatever read returns for a row. The records are built while r still
        // lives, as each Row only refers to it.
        std::vector<decltype(read(r.at(0)))> out;
        for (int i = 0; i < r.count(); ++i)
            out.push_back(read(r.at(i)));
        return out;
    }

    // Kept because reconnect has to open the connection again from it.
    std::string m_conninfo;
    PGconn *m_conn = nullptr;
    // The names known to the session behind m_conn; cleared whenever that is replaced or dropped.
    std::set<std::string> m_prepared;
    std::map<size_t, std::string> m_firstSendsSql; // by rows
    std::string m_versionSequence; // as a SQL constant
    // Counts the attempts of tryBatch that found a connection, not the batches.
    uint64_t m_batches = 0;
    bool m_inTransaction = false; // inside a transaction: a lost connection fails it
};

} // namespace

// Throws StoreError when the database cannot be reached, since the constructor connects at once.
// It does not create the tables; ensureSchemaAt does that.
std::unique_ptr<Store> openPgStore(const std::string &conninfo)
{
    return std::make_unique<PgStore>(conninfo);
}

} // namespace vorlesk
