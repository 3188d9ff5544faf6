// SQLite back end: one database file in WAL mode, every statement prepared
// once per connection. Writers of one process take a mutex so they queue
// without SQLite's sleeping busy handler; other processes still meet the
// busy timeout. Every commit is synced (synchronous=FULL).
#include "store.h"
#include "text.h"

#include <exception>
#include <mutex>
#include <sqlite3.h>
#include <unordered_map>

namespace vorlesk {
namespace {

std::mutex g_writeMutex;

#define EXAM_COLUMNS "id, subject, cohort, klass, teacher, start, minutes, document"
#define SUBMISSION_COLUMNS "s.id, s.exam_id, s.member, s.answers, s.title, s.received, s.grade, " \
    "COALESCE(m.name, ''), COALESCE(m.email, ''), e.subject, e.teacher, e.cohort, e.klass " \
    "FROM submissions s JOIN exams e ON e.id = s.exam_id LEFT JOIN members m ON m.number = s.member"

const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS members(
  number INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL DEFAULT '',
  group_name TEXT NOT NULL DEFAULT '',
  cohort INTEGER NOT NULL DEFAULT 0,
  klass INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS supervisors(
  user_name TEXT PRIMARY KEY,
  password_hash TEXT NOT NULL DEFAULT '',
  display_name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  type INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS exams(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  subject TEXT NOT NULL,
  cohort INTEGER NOT NULL,
  klass INTEGER NOT NULL,
  teacher TEXT NOT NULL,
  start TEXT NOT NULL,
  minutes INTEGER NOT NULL,
  document TEXT NOT NULL,
  UNIQUE(subject, cohort, klass, start));
CREATE INDEX IF NOT EXISTS exams_by_start ON exams(start);
CREATE TABLE IF NOT EXISTS submissions(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  exam_id INTEGER NOT NULL REFERENCES exams(id),
  member INTEGER NOT NULL REFERENCES members(number),
  answers TEXT NOT NULL,
  title TEXT NOT NULL,
  received TEXT NOT NULL,
  grade TEXT NOT NULL DEFAULT '',
  UNIQUE(exam_id, member));
CREATE INDEX IF NOT EXISTS submissions_by_member ON submissions(member);
CREATE TABLE IF NOT EXISTS flags(
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL);
INSERT OR IGNORE INTO flags(name, value) VALUES('members_version', 0);
CREATE TRIGGER IF NOT EXISTS members_added AFTER INSERT ON members BEGIN
  UPDATE flags SET value = value + 1 WHERE name = 'members_version'; END;
CREATE TRIGGER IF NOT EXISTS members_changed AFTER UPDATE ON members BEGIN
  UPDATE flags SET value = value + 1 WHERE name = 'members_version'; END;
CREATE TRIGGER IF NOT EXISTS members_removed AFTER DELETE ON members BEGIN
  UPDATE flags SET value = value + 1 WHERE name = 'members_version'; END;
)SQL";

class Stmt {
public:
    Stmt(sqlite3* db, sqlite3_stmt* s) : m_db(db), m_s(s) {}
    ~Stmt() { sqlite3_reset(m_s); sqlite3_clear_bindings(m_s); }
    Stmt& bind(int i, int64_t v) { check(sqlite3_bind_int64(m_s, i, v)); return *this; }
    Stmt& bind(int i, const std::string& v)
    {
        check(sqlite3_bind_text(m_s, i, v.data(), int(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    bool step()
    {
        int rc = sqlite3_step(m_s);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        check(rc);
        return false;
    }
    int64_t integer(int col) { return sqlite3_column_int64(m_s, col); }
    std::string text(int col)
    {
        const unsigned char* p = sqlite3_column_text(m_s, col);
        return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(m_s, col))) : std::string();
    }
    int changes() { return sqlite3_changes(m_db); }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(m_db));
    }
    sqlite3* m_db;
    sqlite3_stmt* m_s;
};

class SqliteStore final : public Store {
public:
    explicit SqliteStore(const std::string& path)
    {
        int rc = sqlite3_open_v2(path.c_str(), &m_db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = m_db ? sqlite3_errmsg(m_db) : "cannot open";
            sqlite3_close(m_db);
            throw StoreError("sqlite: " + path + ": " + msg);
        }
        sqlite3_busy_timeout(m_db, 10000);
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
        // One writer thread: SQLite commits one at a time anyway.
        if (!path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0)
            m_sendLocation = "sqlite:" + path;
    }
    ~SqliteStore() override
    {
        for (auto& p : m_cache)
            sqlite3_finalize(p.second);
        sqlite3_close(m_db);
    }

    void ensureSchema() override
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        exec("BEGIN IMMEDIATE;");
        try {
            exec(kSchema);
            exec("COMMIT;");
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
            throw;
        }
    }

    std::optional<Member> fetchMember(int64_t number) override
    {
        Stmt s = prepare("SELECT number, name, email, group_name, cohort, klass FROM members WHERE number = ?1");
        s.bind(1, number);
        if (!s.step())
            return std::nullopt;
        return readMember(s);
    }
    void putMember(const Member& m) override
    {
        CopiesChange change; // told once the write is done
        std::lock_guard<std::mutex> lock(g_writeMutex);
        Stmt s = prepare("INSERT INTO members(number, name, email, group_name, cohort, klass) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
                         "ON CONFLICT(number) DO UPDATE SET name = excluded.name, email = excluded.email, "
                         "group_name = excluded.group_name, cohort = excluded.cohort, klass = excluded.klass");
        s.bind(1, m.number).bind(2, m.name).bind(3, m.email).bind(4, m.groupName).bind(5, m.cohort).bind(6, m.klass);
        s.step();
    }
    std::vector<Member> members() override
    {
        Stmt s = prepare("SELECT number, name, email, group_name, cohort, klass FROM members ORDER BY number");
        std::vector<Member> r;
        while (s.step())
            r.push_back(readMember(s));
        return r;
    }

    std::optional<Supervisor> supervisor(const std::string& user) override
    {
        Stmt s = prepare("SELECT user_name, password_hash, display_name, type FROM supervisors WHERE user_name = ?1");
        s.bind(1, user);
        if (!s.step())
            return std::nullopt;
        return readSupervisor(s);
    }
    std::optional<Supervisor> supervisorByName(const std::string& displayName) override
    {
        Stmt s = prepare("SELECT user_name, password_hash, display_name, type FROM supervisors WHERE name_key = ?1");
        s.bind(1, asciiLower(displayName));
        if (!s.step())
            return std::nullopt;
        return readSupervisor(s);
    }
    std::vector<Supervisor> supervisors() override
    {
        Stmt s = prepare("SELECT user_name, password_hash, display_name, type FROM supervisors ORDER BY display_name");
        std::vector<Supervisor> r;
        while (s.step())
            r.push_back(readSupervisor(s));
        return r;
    }
    void putSupervisor(const Supervisor& sup) override
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        Stmt s = prepare("INSERT INTO supervisors(user_name, password_hash, display_name, name_key, type) "
                         "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(user_name) DO UPDATE SET "
                         "password_hash = CASE WHEN excluded.password_hash = '' THEN password_hash ELSE excluded.password_hash END, "
                         "display_name = excluded.display_name, name_key = excluded.name_key, type = excluded.type");
        s.bind(1, sup.user).bind(2, sup.passwordHash).bind(3, sup.displayName)
            .bind(4, asciiLower(sup.displayName)).bind(5, sup.type);
        s.step();
    }
    bool setPasswordHash(const std::string& user, const std::string& hash) override
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        Stmt s = prepare("UPDATE supervisors SET password_hash = ?2 WHERE user_name = ?1");
        s.bind(1, user).bind(2, hash);
        s.step();
        return s.changes() > 0;
    }

    bool addExam(Exam& e) override
    {
        CopiesChange change; // told once the write is done
        std::lock_guard<std::mutex> lock(g_writeMutex);
        Stmt s = prepare("INSERT INTO exams(subject, cohort, klass, teacher, start, minutes, document) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(subject, cohort, klass, start) DO NOTHING");
        s.bind(1, e.subject).bind(2, e.cohort).bind(3, e.klass).bind(4, e.teacher)
            .bind(5, e.start).bind(6, e.minutes).bind(7, e.document);
        s.step();
        if (s.changes() == 0)
            return false;
        e.id = sqlite3_last_insert_rowid(m_db);
        return true;
    }
    std::optional<Exam> fetchExam(int64_t id) override
    {
        Stmt s = prepare("SELECT " EXAM_COLUMNS " FROM exams WHERE id = ?1");
        s.bind(1, id);
        if (!s.step())
            return std::nullopt;
        return readExam(s);
    }
    std::vector<Exam> fetchExamsOfDay(const std::string& day, int64_t cohort, int64_t klass) override
    {
        Stmt s = prepare("SELECT " EXAM_COLUMNS " FROM exams WHERE start >= ?1 AND start <= ?2 "
                         "AND cohort = ?3 AND klass = ?4 ORDER BY start, id");
        s.bind(1, day + " 00:00:00").bind(2, day + " 23:59:59").bind(3, cohort).bind(4, klass);
        std::vector<Exam> r;
        while (s.step())
            r.push_back(readExam(s));
        return r;
    }
    std::vector<Exam> exams(const std::optional<std::string>& teacher) override
    {
        std::vector<Exam> r;
        if (teacher) {
            Stmt s = prepare("SELECT " EXAM_COLUMNS " FROM exams WHERE teacher = ?1 ORDER BY start DESC, id DESC");
            s.bind(1, *teacher);
            while (s.step())
                r.push_back(readExam(s));
        } else {
            Stmt s = prepare("SELECT " EXAM_COLUMNS " FROM exams ORDER BY start DESC, id DESC");
            while (s.step())
                r.push_back(readExam(s));
        }
        return r;
    }
    bool setExamTeacher(int64_t id, const std::string& teacher) override
    {
        CopiesChange change; // told once the write is done
        std::lock_guard<std::mutex> lock(g_writeMutex);
        Stmt s = prepare("UPDATE exams SET teacher = ?2 WHERE id = ?1");
        s.bind(1, id).bind(2, teacher);
        s.step();
        return s.changes() > 0;
    }

    std::optional<Submission> submission(int64_t id) override
    {
        Stmt s = prepare("SELECT " SUBMISSION_COLUMNS " WHERE s.id = ?1");
        s.bind(1, id);
        if (!s.step())
            return std::nullopt;
        return readSubmission(s);
    }
    std::vector<Submission> submissionsOfExam(int64_t examId) override
    {
        Stmt s = prepare("SELECT " SUBMISSION_COLUMNS " WHERE s.exam_id = ?1 ORDER BY s.received, s.id");
        s.bind(1, examId);
        std::vector<Submission> r;
        while (s.step())
            r.push_back(readSubmission(s));
        return r;
    }
    std::vector<Submission> submissionsOfMember(int64_t member) override
    {
        Stmt s = prepare("SELECT " SUBMISSION_COLUMNS " WHERE s.member = ?1 ORDER BY s.received, s.id");
        s.bind(1, member);
        std::vector<Submission> r;
        while (s.step())
            r.push_back(readSubmission(s));
        return r;
    }
    bool setGrade(int64_t submissionId, const std::string& grade) override
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        Stmt s = prepare("UPDATE submissions SET grade = ?2 WHERE id = ?1");
        s.bind(1, submissionId).bind(2, grade);
        s.step();
        return s.changes() > 0;
    }

    int64_t fetchMembersVersion() override
    {
        Stmt s = prepare("SELECT value FROM flags WHERE name = 'members_version'");
        return s.step() ? s.integer(0) : 0;
    }
    bool fetchExamsWithheld() override
    {
        Stmt s = prepare("SELECT value FROM flags WHERE name = 'exams_withheld'");
        return s.step() && s.integer(0) != 0;
    }
    void setExamsWithheld(bool withheld) override
    {
        CopiesChange change; // told once the write is done
        std::lock_guard<std::mutex> lock(g_writeMutex);
        Stmt s = prepare("INSERT INTO flags(name, value) VALUES('exams_withheld', ?1) "
                         "ON CONFLICT(name) DO UPDATE SET value = excluded.value");
        s.bind(1, withheld ? 1 : 0);
        s.step();
    }

    // The sends that queued during the last commit go in one transaction.
    void writeSends(const std::vector<PendingSend*>& batch) override
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        if (batch.size() > 1) {
            try {
                exec("BEGIN IMMEDIATE;");
                for (PendingSend* p : batch)
                    p->outcome = writeOne(*p);
                exec("COMMIT;");
                return;
            } catch (...) {
                sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
            }
        }
        // One by one, so that a failing send fails alone.
        for (PendingSend* p : batch) {
            try {
                p->outcome = writeOne(*p);
            } catch (...) {
                p->error = std::current_exception();
            }
        }
    }

private:
    SendOutcome writeOne(const PendingSend& p)
    {
        if (!p.edit) {
            Stmt s = prepare("INSERT INTO submissions(exam_id, member, answers, title, received) "
                             "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(exam_id, member) DO NOTHING");
            s.bind(1, p.examId).bind(2, p.member).bind(3, p.answers).bind(4, p.title).bind(5, p.received);
            s.step();
            return s.changes() > 0 ? SendOutcome::Stored : SendOutcome::AlreadySent;
        }
        Stmt s = prepare("INSERT INTO submissions(exam_id, member, answers, title, received) "
                         "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(exam_id, member) DO UPDATE SET "
                         "answers = excluded.answers, title = excluded.title, received = excluded.received");
        s.bind(1, p.examId).bind(2, p.member).bind(3, p.answers).bind(4, p.title).bind(5, p.received);
        s.step();
        return SendOutcome::Updated;
    }

    static Member readMember(Stmt& s)
    {
        Member m;
        m.number = s.integer(0);
        m.name = s.text(1);
        m.email = s.text(2);
        m.groupName = s.text(3);
        m.cohort = s.integer(4);
        m.klass = s.integer(5);
        return m;
    }
    static Supervisor readSupervisor(Stmt& s)
    {
        Supervisor r;
        r.user = s.text(0);
        r.passwordHash = s.text(1);
        r.displayName = s.text(2);
        r.type = s.integer(3);
        return r;
    }
    static Exam readExam(Stmt& s)
    {
        Exam e;
        e.id = s.integer(0);
        e.subject = s.text(1);
        e.cohort = s.integer(2);
        e.klass = s.integer(3);
        e.teacher = s.text(4);
        e.start = s.text(5);
        e.minutes = s.integer(6);
        e.document = s.text(7);
        return e;
    }
    static Submission readSubmission(Stmt& s)
    {
        Submission r;
        r.id = s.integer(0);
        r.examId = s.integer(1);
        r.member = s.integer(2);
        r.answers = s.text(3);
        r.title = s.text(4);
        r.received = s.text(5);
        r.grade = s.text(6);
        r.memberName = s.text(7);
        r.memberEmail = s.text(8);
        r.examSubject = s.text(9);
        r.examTeacher = s.text(10);
        r.examCohort = s.integer(11);
        r.examClass = s.integer(12);
        return r;
    }

    void exec(const char* sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "error";
            sqlite3_free(err);
            throw StoreError("sqlite: " + msg);
        }
    }
    Stmt prepare(const char* sql)
    {
        auto it = m_cache.find(sql);
        if (it == m_cache.end()) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
                throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(m_db));
            it = m_cache.emplace(sql, st).first;
        }
        return Stmt(m_db, it->second);
    }

    sqlite3* m_db = nullptr;
    // Keyed by the address of the literal: each call site has its own.
    std::unordered_map<const char*, sqlite3_stmt*> m_cache;
};

} // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path)
{
    return std::make_unique<SqliteStore>(path);
}

} // namespace vorlesk
