// SQLite back end: one database file in WAL mode, every statement prepared
// once per connection. Writers of one process take a mutex so they queue
// without SQLite's sleeping busy handler; other processes still meet the
// busy timeout. Every commit is synced (synchronous=FULL).
#include "columns.h"
#include "rows.h"
#include "schema.h"
#include "store.h"
#include "text.h"

#include <condition_variable>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <unistd.h>
#include <unordered_map>

namespace vorlesk {
namespace {

// One lock for all stores of the process, whichever file they opened. It is not recursive: the
// public writing methods take it once, and the private helpers (putFlag, addVersion, writeOne,
// transaction) count on the caller holding it, so a helper must not call back into a public
// writer.
std::mutex g_writeMutex;

// A short loan of a cached statement: it binds, steps and reads, but the store keeps ownership and
// finalizes. Parameters count from 1, columns from 0. Two live Stmts for the same SQL pointer
// would share one cursor and one set of bindings, so a call site must not be re-entered while its
// Stmt lives.
class Stmt
{
public:
    Stmt(sqlite3 *db, sqlite3_stmt *s)
        : m_db(db)
        , m_s(s)
    { }
    ~Stmt()
    {
        // Resetting ends the statement's hold on the database and lets the cached statement be
        // bound again; SQLite refuses to bind one that is still mid-run. It also happens while an
        // exception unwinds, so a failed use leaves no open cursor behind.
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }
    Stmt &bind(int i, int64_t v)
    {
        check(sqlite3_bind_int64(m_s, i, v));
        return *this;
    }
    Stmt &bind(int i, const std::string &v)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, which callers need: temporaries such as
        // day + " 00:00:00" are gone before step() runs. An empty string is bound as empty text,
        // not as NULL.
        check(sqlite3_bind_text(m_s, i, v.data(), int(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while a row is ready to read, false once the statement is done; any other result is
    // thrown as StoreError. A change has to be stepped as well, since binding alone runs nothing.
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
    int64_t integer(int col) const { return sqlite3_column_int64(m_s, col); }
    std::string text(int col) const
    {
        // The text is fetched before its size, because sqlite3_column_bytes then counts the form
        // just produced. A NULL column comes back as an empty string, so callers cannot tell the
        // two apart.
        const unsigned char *p = sqlite3_column_text(m_s, col);
        return p ? std::string(reinterpret_cast<const char *>(p), size_t(sqlite3_column_bytes(m_s, col)))
                 : std::string();
    }
    // SQLite counts per connection, for the last finished INSERT, UPDATE or DELETE, so this must
    // be read before another change runs. An UPDATE counts the rows it matched, even where the new
    // values equal the old.
    int changes() { return sqlite3_changes(m_db); }
    // Every row, read by read(Stmt&).
    template<class Read>
    auto all(Read read) -> std::vector<decltype(read(*this))>
    {
        // The element type is whatever read returns for one row, so the same loop serves members,
        // exams, keys and the rest.
        std::vector<decltype(read(*this))> r;
        while (step())
            r.push_back(read(*this));
        return r;
    }
    // Runs a change; true when it touched a row.
    bool changed()
    {
        step();
        return changes() > 0;
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(m_db));
    }
    sqlite3 *m_db;
    sqlite3_stmt *m_s;
};

// One connection with its cached statements. Reading methods take no lock, and the connection is
// opened without one, so an object must be used by one thread at a time; g_writeMutex only queues
// the writers of different objects.
class SqliteStore final : public Store
{
public:
    SqliteStore(const std::string &path, bool create)
    {
        // This has to come before the open: SQLite accepts an existing empty file as a new
        // database and leaves its mode alone.
        if (create)
            createPrivately(path);
        int rc = sqlite3_open_v2(
            path.c_str(), &m_db,
            SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still yields a handle that carries the message. The text is
            // copied first because closing frees it, and closing a null handle does nothing.
            std::string msg = m_db ? sqlite3_errmsg(m_db) : "cannot open";
            sqlite3_close(m_db);
            throw StoreError("sqlite: " + path + ": " + msg);
        }
        sqlite3_busy_timeout(m_db, 10000);
        // WAL mode is remembered in the database file, but synchronous and foreign_keys belong to
        // the connection, so each new one must set them again.
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
        // One writer thread: SQLite commits one at a time anyway.
        if (!path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0)
            m_sendLocation = "sqlite:" + path;
    }
    ~SqliteStore() override
    {
        // Statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized ones.
        for (auto &p : m_cache)
            sqlite3_finalize(p.second);
        sqlite3_close(m_db);
    }

    bool hasSchema() override
    {
        // Both tables must be there; a count of 1 is treated as no schema.
        Stmt s = prepare(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('members', 'flags')");
        return s.step() && s.integer(0) == 2;
    }

    void ensureSchemaAt(int64_t version) override
    {
        CopiesChange change; // told once the write is done
        std::lock_guard<std::mutex> lock(g_writeMutex);
        // The check for an existing schema runs inside the write transaction, so no other process
        // can create the tables between the check and the walk. SQLite also rolls back table
        // changes, so a failing step leaves the schema and flags as they were.
        transaction([&] {
            const bool existed = hasSchema();
            // The walk gets three callbacks: run SQL, read a flag (nullopt when it has no row) and
            // write a flag. The last uses putFlag because setFlag would lock g_writeMutex a second
            // time.
            walkSchema(Dialect::sqlite, existed,
                       {[&](const char *sql) { exec(sql); },
                        [&](const std::string &name) -> std::optional<int64_t> {
                            Stmt s = prepare("SELECT value FROM flags WHERE name = ?1");
                            s.bind(1, name);
                            return s.step() ? std::optional<int64_t>(s.integer(0)) : std::nullopt;
                        },
                        [&](const std::string &name, int64_t value) { putFlag(name, value); }},
                       version);
        });
    }

    std::optional<Member> fetchMember(int64_t number) override
    {
        Stmt s = prepare("SELECT " MEMBER_COLUMNS " WHERE number = ?1");
        s.bind(1, number);
        if (!s.step())
            return std::nullopt;
        return memberFrom(s);
    }
    void putMember(const Member &m) override
    {
        // Declared before the lock, so it is destroyed last: the statement is reset first, then
        // the mutex is released, and only then does this object end. Keep that order in each
        // writer that has one.
        CopiesChange change; // told once the write is done
        std::lock_guard<std::mutex> lock(g_writeMutex);
        Stmt s =
            prepare("INSERT INTO members(number, name, email, group_name, cohort, klass) VALUES(?1, ?2, ?3, "
                    "?4, ?5, ?6) "
                    "ON CONFLICT(number) DO UPDATE SET name = excluded.name, email = excluded.email, "
                    "group_name = excluded.group_name, cohort = excluded.cohort, klass = excluded.klass");
        s.bind(1, m.number)
            .bind(2, m.name)
            .bind(3, m.email)
            .bind(4, m.groupName)
            .bind(5, m.cohort)
            .bind(6, m.klass);
        s.step();
    }
    std::vector<Member> members() override
    {
        Stmt s = prepare("SELECT " MEMBER_COLUMNS " ORDER BY number");
        return s.all(memberFrom<Stmt>);
    }

    std::optional<Supervisor> supervisor(const std::string &user) override
    {
        Stmt s = prepare("SELECT " SUPERVISOR_COLUMNS " WHERE user_name = ?1");
        s.bind(1, user);
        if (!s.step())
            return std::nullopt;
        return supervisorFrom(s);
    }
    std::optional<Supervisor> supervisorByName(const std::string &displayName) override
    {
        Stmt s = prepare("SELECT " SUPERVISOR_COLUMNS " WHERE name_key = ?1");
        // The lookup key must be folded exactly as putSupervisor folds it when it fills name_key;
        // changing one side alone would make stored names unfindable.
        s.bind(1, asciiLower(displayName));
        if (!s.step())
            return std::nullopt;
        return supervisorFrom(s);
    }
    std::vector<Supervisor> supervisors() override
    {
        Stmt s = prepare("SELECT " SUPERVISOR_COLUMNS " ORDER BY display_name");
        return s.all(supervisorFrom<Stmt>);
    }
    void putSupervisor(const Supervisor &sup) override
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        // An existing user keeps the stored hash when the new one is empty, so name and type can
        // be changed without knowing the password hash. For a new user the hash is stored as
        // given, empty or not.
        Stmt s = prepare(
            "INSERT INTO supervisors(user_name, password_hash, display_name, name_key, type) "
            "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(user_name) DO UPDATE SET "
            "password_hash = CASE WHEN excluded.password_hash = '' THEN password_hash ELSE "
            "excluded.password_hash END, "
            "display_name = excluded.display_name, name_key = excluded.name_key, type = excluded.type");
        s.bind(1, sup.user)
            .bind(2, sup.passwordHash)
            .bind(3, sup.displayName)
            .bind(4, asciiLower(sup.displayName))
            .bind(5, sup.type);
        s.step();
    }
    bool setPasswordHash(const std::string &user, const std::string &hash) override
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        Stmt s = prepare("UPDATE supervisors SET password_hash = ?2 WHERE user_name = ?1");
        s.bind(1, user).bind(2, hash);
        return s.changed();
    }

    bool addExam(Exam &e) override
    {
        CopiesChange change; // told once the write is done
        std::lock_guard<std::mutex> lock(g_writeMutex);
        Stmt s = prepare(
            "INSERT INTO exams(subject, cohort, klass, teacher, start, minutes, document, teacher_user) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(subject, cohort, klass, start) DO NOTHING");
        s.bind(1, e.subject)
            .bind(2, e.cohort)
            .bind(3, e.klass)
            .bind(4, e.teacher)
            .bind(5, e.start)
            .bind(6, e.minutes)
            .bind(7, e.document)
            .bind(8, e.teacherUser);
        s.step();
        // A second exam with the same subject, cohort, class and start inserts nothing and counts
        // 0 changes. The test must come before the id is read, because sqlite3_last_insert_rowid
        // would still return the id of some earlier insert. On false, e.id is left untouched.
        if (s.changes() == 0)
            return false;
        e.id = sqlite3_last_insert_rowid(m_db);
        return true;
    }
    std::optional<Exam> fetchExam(int64_t id) override
    {
        Stmt s = prepare("SELECT " EXAM_COLUMNS " WHERE e.id = ?1");
        s.bind(1, id);
        if (!s.step())
            return std::nullopt;
        return examFrom(s);
    }
    std::vector<Exam> fetchExamsOfDay(const std::string &day, int64_t cohort, int64_t klass) override
    {
        Stmt s = prepare("SELECT " EXAM_COLUMNS " WHERE e.start >= ?1 AND e.start <= ?2 "
                         "AND e.cohort = ?3 AND e.klass = ?4 ORDER BY e.start, e.id");
        // Start times are compared as text, so day must have the same form as the date part of the
        // stored value. For a day D the range runs from "D 00:00:00" to "D 23:59:59", both ends
        // included.
        s.bind(1, day + " 00:00:00").bind(2, day + " 23:59:59").bind(3, cohort).bind(4, klass);
        return s.all(examFrom<Stmt>);
    }
    std::vector<int64_t> fetchHandedIn(int64_t member, const std::string &day) override
    {
        Stmt handed = prepare("SELECT s.exam_id FROM submissions s JOIN exams e ON e.id = s.exam_id "
                              "WHERE s.member = ?1 AND e.start >= ?2 AND e.start <= ?3");
        handed.bind(1, member).bind(2, day + " 00:00:00").bind(3, day + " 23:59:59");
        std::vector<int64_t> out;
        while (handed.step())
            out.push_back(handed.integer(0));
        return out;
    }
    std::vector<Exam> exams(const std::optional<std::string> &teacherUser) override
    {
        // No value means the exams of all teachers; an empty string that is present still filters,
        // and matches only exams with an empty teacher_user.
        if (teacherUser) {
            Stmt s =
                prepare("SELECT " EXAM_COLUMNS " WHERE e.teacher_user = ?1 ORDER BY e.start DESC, e.id DESC");
            s.bind(1, *teacherUser);
            return s.all(examFrom<Stmt>);
        }
        Stmt s = prepare("SELECT " EXAM_COLUMNS " ORDER BY e.start DESC, e.id DESC");
        return s.all(examFrom<Stmt>);
    }
    bool setExamTeacher(int64_t id, const std::string &teacherUser, const std::string &displayName) override
    {
        CopiesChange change; // told once the write is done
        std::lock_guard<std::mutex> lock(g_writeMutex);
        Stmt s = prepare("UPDATE exams SET teacher_user = ?2, teacher = ?3 WHERE id = ?1");
        s.bind(1, id).bind(2, teacherUser).bind(3, displayName);
        return s.changed();
    }

    std::optional<Submission> submission(int64_t id) override
    {
        Stmt s = prepare("SELECT " SUBMISSION_COLUMNS " WHERE s.id = ?1");
        s.bind(1, id);
        if (!s.step())
            return std::nullopt;
        return submissionFrom(s);
    }
    std::vector<Submission> submissionsOfExam(int64_t examId) override
    {
        Stmt s = prepare("SELECT " SUBMISSION_COLUMNS " WHERE s.exam_id = ?1 ORDER BY s.handed_in, s.id");
        s.bind(1, examId);
        return s.all(submissionFrom<Stmt>);
    }
    std::vector<Submission> submissionsOfMember(int64_t member) override
    {
        Stmt s = prepare("SELECT " SUBMISSION_COLUMNS " WHERE s.member = ?1 ORDER BY s.handed_in, s.id");
        s.bind(1, member);
        return s.all(submissionFrom<Stmt>);
    }
    // writeOne treats a non-empty grade as graded, so storing an empty one makes the submission
    // count as ungraded for later sends. False means there is no such submission.
    bool setGrade(int64_t submissionId, const std::string &grade) override
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        Stmt s = prepare("UPDATE submissions SET grade = ?2 WHERE id = ?1");
        s.bind(1, submissionId).bind(2, grade);
        return s.changed();
    }
    std::vector<SubmissionVersion> versions(int64_t submissionId) override
    {
        Stmt s = prepare("SELECT " VERSION_COLUMNS " WHERE v.submission_id = ?1 ORDER BY v.id");
        s.bind(1, submissionId);
        return s.all(versionFrom<Stmt>);
    }
    int64_t restoreVersion(int64_t versionId) override
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        // The join lets a version be shown only by the submission it belongs to. The change is
        // made by the first step, which returns the submission's id, and is committed when the
        // statement is reset, still under the mutex. An unknown version gives no row and therefore
        // 0.
        Stmt s = prepare("UPDATE submissions SET version_id = v.id FROM submission_versions v "
                         "WHERE v.id = ?1 AND submissions.id = v.submission_id RETURNING submissions.id");
        s.bind(1, versionId);
        return s.step() ? s.integer(0) : 0;
    }

    void addKeys(std::vector<ComputerKey> &keys, const std::vector<std::string> &hashes) override
    {
        CopiesChange change; // told once the write is done
        std::lock_guard<std::mutex> lock(g_writeMutex);
        // All keys are stored or none. hashes runs parallel to keys; if it is shorter, at() throws
        // and the inserts roll back. Ids already written into keys then belong to no row, so the
        // caller must not use them after an exception.
        transaction([&] {
            for (size_t i = 0; i < keys.size(); ++i) {
                Stmt s = prepare("INSERT INTO computer_keys(key_hash, kind, subject, label, created) "
                                 "VALUES(?1, ?2, ?3, ?4, ?5)");
                s.bind(1, hashes.at(i))
                    .bind(2, keys[i].kind)
                    .bind(3, keys[i].subject)
                    .bind(4, keys[i].label)
                    .bind(5, keys[i].created);
                s.step();
                keys[i].id = sqlite3_last_insert_rowid(m_db);
            }
        });
    }
    std::optional<ComputerKey> fetchKeyByHash(const std::string &hash) override
    {
        // Revoked keys are found as well; the caller has to look at the revoked field.
        Stmt s = prepare("SELECT " KEY_COLUMNS " WHERE key_hash = ?1");
        s.bind(1, hash);
        if (!s.step())
            return std::nullopt;
        return keyFrom(s);
    }
    std::vector<ComputerKey> keys() override
    {
        Stmt s = prepare("SELECT " KEY_COLUMNS " ORDER BY id");
        return s.all(keyFrom<Stmt>);
    }
    bool revokeKey(int64_t id, const std::string &when) override
    {
        CopiesChange change; // told once the write is done
        std::lock_guard<std::mutex> lock(g_writeMutex);
        // Only a key not yet revoked is changed, so the first time stays on record. A second call
        // returns false, as does an unknown id.
        Stmt s = prepare("UPDATE computer_keys SET revoked = ?2 WHERE id = ?1 AND revoked = ''");
        s.bind(1, id).bind(2, when);
        return s.changed();
    }

    int64_t fetchSupervisorLoginAt(int64_t keyId) override
    {
        Stmt s = prepare("SELECT at FROM supervisor_logins WHERE key_id = ?1");
        s.bind(1, keyId);
        return s.step() ? s.integer(0) : 0;
    }
    void noteSupervisorLogin(int64_t keyId, int64_t epoch) override
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        // The time never moves back: with 500 stored, noting 400 leaves 500 and noting 600 stores
        // 600.
        Stmt s = prepare("INSERT INTO supervisor_logins(key_id, at) VALUES(?1, ?2) "
                         "ON CONFLICT(key_id) DO UPDATE SET at = max(at, excluded.at)");
        s.bind(1, keyId).bind(2, epoch);
        s.step();
    }

    int64_t fetchChangeCount(const std::string &table) override
    {
        Stmt s = prepare("SELECT count FROM changes WHERE name = ?1");
        s.bind(1, table);
        return s.step() ? s.integer(0) : 0;
    }
    std::vector<std::pair<std::string, ComputerKey>> fetchAllKeys() override
    {
        // The hash stands last, as column 6, so that the six columns before it keep the places
        // keyFrom is handed.
        Stmt s = prepare("SELECT id, kind, subject, label, created, revoked, key_hash FROM computer_keys");
        std::vector<std::pair<std::string, ComputerKey>> out;
        while (s.step())
            out.emplace_back(s.text(6), keyFrom(s));
        return out;
    }
    std::map<std::string, int64_t> fetchFlags() override
    {
        Stmt s = prepare("SELECT name, value FROM flags");
        std::map<std::string, int64_t> r;
        while (s.step())
            r[s.text(0)] = s.integer(1);
        return r;
    }
    void setFlag(const std::string &name, int64_t value) override
    {
        CopiesChange change; // told once the write is done
        std::lock_guard<std::mutex> lock(g_writeMutex);
        putFlag(name, value);
    }

    void writeAttendance(const std::vector<AttendanceRow> &rows) override
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        // Rows are merged into what is stored: first 20, last 50, count 3 merged with first 10,
        // last 40, count 2 gives 10, 50 and 5. Counts add up, so writing a batch twice counts it
        // twice; the transaction makes sure that a failed batch has added nothing.
        transaction([&] {
            for (const AttendanceRow &a : rows) {
                Stmt s =
                    prepare("INSERT INTO attendance(exam_id, member, kind, first_at, last_at, count) "
                            "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(exam_id, member, kind) DO UPDATE "
                            "SET first_at = min(first_at, excluded.first_at), "
                            "last_at = max(last_at, excluded.last_at), count = count + excluded.count");
                s.bind(1, a.examId)
                    .bind(2, a.member)
                    .bind(3, a.kind)
                    .bind(4, a.first)
                    .bind(5, a.last)
                    .bind(6, a.count);
                s.step();
            }
        });
    }
    std::vector<AttendanceRow> attendanceOfExam(int64_t examId) override
    {
        Stmt s = prepare("SELECT exam_id, member, kind, first_at, last_at, count FROM attendance "
                         "WHERE exam_id = ?1");
        s.bind(1, examId);
        return s.all(attendanceFrom<Stmt>);
    }
    std::vector<AttendanceRow> attendanceOfMember(int64_t member) override
    {
        Stmt s = prepare("SELECT exam_id, member, kind, first_at, last_at, count FROM attendance "
                         "WHERE member = ?1 ORDER BY first_at");
        s.bind(1, member);
        return s.all(attendanceFrom<Stmt>);
    }
    std::vector<HandIn> handInsOfExam(int64_t examId) override
    {
        Stmt s = prepare(HAND_IN_QUERY("?1"));
        s.bind(1, examId);
        return s.all(handInFrom<Stmt>);
    }
    void setExtraTime(int64_t examId, int64_t member, int64_t minutes) override
    {
        CopiesChange change; // told once the write is done
        std::lock_guard<std::mutex> lock(g_writeMutex);
        // Zero or less removes the entry, so this method stores only positive minutes. Removing an
        // entry that does not exist is no error.
        if (minutes <= 0) {
            Stmt s = prepare("DELETE FROM extra_time WHERE exam_id = ?1 AND member = ?2");
            s.bind(1, examId).bind(2, member);
            s.step();
            return;
        }
        Stmt s = prepare("INSERT INTO extra_time(exam_id, member, minutes) VALUES(?1, ?2, ?3) "
                         "ON CONFLICT(exam_id, member) DO UPDATE SET minutes = excluded.minutes");
        s.bind(1, examId).bind(2, member).bind(3, minutes);
        s.step();
    }
    std::vector<std::pair<int64_t, int64_t>> extraTimes(int64_t examId) override
    {
        Stmt s = prepare("SELECT member, minutes FROM extra_time WHERE exam_id = ?1 ORDER BY member");
        s.bind(1, examId);
        std::vector<std::pair<int64_t, int64_t>> out;
        while (s.step())
            out.emplace_back(s.integer(0), s.integer(1));
        return out;
    }
    std::vector<std::pair<std::pair<int64_t, int64_t>, int64_t>> fetchExtraTimes() override
    {
        Stmt s = prepare("SELECT exam_id, member, minutes FROM extra_time");
        std::vector<std::pair<std::pair<int64_t, int64_t>, int64_t>> out;
        while (s.step())
            out.push_back({{s.integer(0), s.integer(1)}, s.integer(2)});
        return out;
    }

    // The sends that queued during the last commit go in one transaction.
    void writeSends(const std::vector<PendingSend *> &batch) override
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        // One commit means one sync for the whole batch. A batch of one skips this pass, since a
        // failure would only be repeated below.
        if (batch.size() > 1) {
            try {
                transaction([&] {
                    for (PendingSend *p : batch)
                        p->outcome = writeOne(p->send);
                });
                return;
            } catch (...) { }
        }
        // One by one, so that a failing send fails alone.
        for (PendingSend *p : batch) {
            // After a failed joint pass everything was rolled back, so each send is written
            // afresh. A failing send gets its error set but may still hold an outcome from the
            // joint pass; readers must check error before outcome.
            try {
                transaction([&] { p->outcome = writeOne(p->send); });
            } catch (...) {
                p->error = std::current_exception();
            }
        }
    }

private:
    // SQLite would create the file 0644, readable by every local user; it
    // gives its -wal and -shm files the mode of the database file, so
    // creating that one first for the owner and the service group covers all.
    static void createPrivately(const std::string &path)
    {
        if (path.empty() || path == ":memory:")
            return;
        // O_EXCL leaves an existing file and its mode alone. A failure here is ignored, because
        // the sqlite3_open_v2 that follows reports a path that cannot be used. The umask can
        // narrow 0640 further.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
        if (fd >= 0)
            ::close(fd);
    }

    void putFlag(const std::string &name, int64_t value)
    {
        Stmt s = prepare("INSERT INTO flags(name, value) VALUES(?1, ?2) "
                         "ON CONFLICT(name) DO UPDATE SET value = excluded.value");
        s.bind(1, name).bind(2, value);
        s.step();
    }
    int64_t addVersion(int64_t submissionId, const SendRecord &p)
    {
        Stmt s =
            prepare("INSERT INTO submission_versions(submission_id, kind, answers, title, received, source, "
                    "key_id, late_seconds) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        // The kind written here must stay the same two words that writeOne compares with when it
        // counts the kept versions.
        s.bind(1, submissionId)
            .bind(2, std::string(p.edit ? "edit" : "send"))
            .bind(3, p.answers)
            .bind(4, p.title)
            .bind(5, p.received)
            .bind(6, p.source)
            .bind(7, p.keyId)
            .bind(8, p.lateSeconds);
        s.step();
        return sqlite3_last_insert_rowid(m_db);
    }

    // One send, inside the caller's transaction.
    SendOutcome writeOne(const SendRecord &p)
    {
        // Gathers the facts about what is stored, lets decideSend judge them, then carries out the
        // decision: keep adds a version, show points the submission at one. Reads and writes must
        // share a transaction, or another process could change the rows in between. Within a
        // batch, a send sees what the sends before it wrote.
        SendFound found;
        int64_t id = 0, same = 0;
        {
            Stmt s = prepare("SELECT id, grade FROM submissions WHERE exam_id = ?1 AND member = ?2");
            s.bind(1, p.examId).bind(2, p.member);
            if (s.step()) {
                found.submitted = true;
                id = s.integer(0);
                found.graded = !s.text(1).empty();
            }
        }
        if (found.submitted) {
            VersionsKept kept;
            // Reads each version's id, whether it is of this send's kind, its size and whether
            // answers and title are identical. length() counts characters of text, so the cast to
            // BLOB is needed for bytes: "é" is one character but two bytes in UTF-8.
            Stmt s =
                prepare("SELECT id, kind = ?4, length(CAST(answers AS BLOB)), answers = ?2 AND title = ?3 "
                        "FROM submission_versions WHERE submission_id = ?1 ORDER BY id");
            s.bind(1, id).bind(2, p.answers).bind(3, p.title).bind(4, std::string(p.edit ? "edit" : "send"));
            while (s.step()) {
                // Only versions of the same kind count towards the bound, while an identical one
                // of either kind is accepted as the same. Going by rising id, the newest match
                // wins: if 4 and 9 of the versions 4, 7 and 9 match, same ends as 9. Zero means no
                // match.
                if (s.integer(1))
                    kept.add(s.integer(2));
                if (s.integer(3))
                    same = s.integer(0);
            }
            found.sameKept = same != 0;
            found.atBound = kept.full(p);
        }
        const SendDecision d = decideSend(p.edit, found);
        // The submission row comes first because the version needs its id. Its handed_in and
        // late_seconds come from this first kept send; later ones do not change them here.
        if (!found.submitted && d.keep) {
            Stmt s = prepare("INSERT INTO submissions(exam_id, member, handed_in, late_seconds) "
                             "VALUES(?1, ?2, ?3, ?4)");
            s.bind(1, p.examId).bind(2, p.member).bind(3, p.received).bind(4, p.lateSeconds);
            s.step();
            id = sqlite3_last_insert_rowid(m_db);
        }
        // If nothing is kept, this falls back to the identical older version. A decision to show
        // without keeping therefore needs sameKept to be true, or version would be 0.
        const int64_t version = d.keep ? addVersion(id, p) : same;
        if (d.show) {
            Stmt s = prepare("UPDATE submissions SET version_id = ?2 WHERE id = ?1");
            s.bind(1, id).bind(2, version);
            s.step();
        }
        return d.outcome;
    }

    // Runs fn between BEGIN IMMEDIATE and COMMIT; an error rolls back and
    // goes on up.
    template<class Fn>
    void transaction(Fn fn)
    {
        // IMMEDIATE takes the write lock at the start, where the busy timeout applies. A plain
        // BEGIN would start as a reader, and writeOne reads before it writes; if another process
        // committed in between, the upgrade would fail at once without waiting.
        exec("BEGIN IMMEDIATE;");
        try {
            fn();
            exec("COMMIT;");
        } catch (...) {
            // Called directly, not through exec, because a throw here would replace the error
            // being handled. Its result is ignored, since SQLite may already have rolled back by
            // itself. A failed COMMIT ends up here too.
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
            throw;
        }
    }
    void exec(const char *sql)
    {
        // Runs several statements in a row and drops any rows they return. The message is
        // allocated by SQLite, so it is copied and then freed before the throw.
        char *err = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "error";
            sqlite3_free(err);
            throw StoreError("sqlite: " + msg);
        }
    }
    Stmt prepare(const char *sql)
    {
        // The pointer is compared, not the text, so sql must be a literal or otherwise live
        // unchanged as long as the store. A string built at run time could reuse an address and
        // get the wrong statement.
        auto it = m_cache.find(sql);
        if (it == m_cache.end()) {
            sqlite3_stmt *st = nullptr;
            // Statements are compiled at first use, so their tables must exist by then. A failed
            // one is not cached and is tried again next time. SQLite recompiles a cached statement
            // by itself after a schema change.
            if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
                throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(m_db));
            it = m_cache.emplace(sql, st).first;
        }
        return Stmt(m_db, it->second);
    }

    sqlite3 *m_db = nullptr;
    // Keyed by the address of the literal: each call site has its own.
    std::unordered_map<const char *, sqlite3_stmt *> m_cache;
};

} // namespace

// Only opens the connection; tables are made by ensureSchemaAt. With create false, a missing file
// ends in StoreError instead of a new empty database.
std::unique_ptr<Store> openSqliteStore(const std::string &path, bool create)
{
    return std::make_unique<SqliteStore>(path, create);
}

} // namespace vorlesk
