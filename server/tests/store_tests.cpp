// The sends of one commit, against a real database of either kind:
//   vorlesk-server-store-tests DATABASE      (an empty SQLite file or PostgreSQL database)
// A send that cannot be stored fails alone; the others of its batch are
// stored once, a repeat in the same batch is "already sent", and sends handed
// to the writer threads are answered once each, on disk.
//   vorlesk-server-store-tests --upgrades DB0 DB1 … DB(N-1)   (empty databases of one kind)
// A database that an older version left, with its rows, comes up to the
// same tables as a new one, its rows still there: DBk starts at version k
// (DB0 is the new one); --latest-version prints N.
#include "store.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef VORLESK_WITH_PG
#include <libpq-fe.h>
#endif

using namespace vorlesk;

static int g_failures = 0;

#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            ++g_failures;                                                                                    \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);                                  \
        }                                                                                                    \
    } while (0)

static PendingSend send(int64_t exam, int64_t member, const std::string &answers, bool edit = false)
{
    PendingSend p;
    p.send.examId = exam;
    p.send.member = member;
    p.send.answers = answers;
    p.send.title = "t";
    p.send.received = "2026-01-01 10:00:00";
    p.send.edit = edit;
    return p;
}

static std::string storedAnswers(Store &store, int64_t exam, int64_t member, int *count)
{
    std::string answers;
    *count = 0;
    for (const Submission &s : store.submissionsOfMember(member))
        if (s.examId == exam) {
            ++*count;
            answers = s.answers;
        }
    return answers;
}

// Plain SQL on a database of either kind, behind the store's back: the rows
// an older version wrote, and what the tables look like.
class Raw
{
public:
    explicit Raw(const std::string &location)
    {
        m_pg = isNetworkStore(location);
        if (!m_pg) {
            const std::string path = location.rfind("sqlite:", 0) == 0 ? location.substr(7) : location;
            if (sqlite3_open(path.c_str(), &m_lite) != SQLITE_OK)
                throw std::runtime_error("cannot open " + path);
            return;
        }
#ifdef VORLESK_WITH_PG
        m_conn = PQconnectdb(location.rfind("pg:", 0) == 0 ? location.c_str() + 3 : location.c_str());
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(m_conn));
        PQsetClientEncoding(m_conn, "UTF8");
#else
        throw std::runtime_error("built without PostgreSQL");
#endif
    }
    ~Raw()
    {
        if (m_lite)
            sqlite3_close(m_lite);
#ifdef VORLESK_WITH_PG
        if (m_conn)
            PQfinish(m_conn);
#endif
    }
    bool postgresql() const { return m_pg; }
    // Every row, its columns joined by " | ".
    std::vector<std::string> rows(const std::string &sql)
    {
        std::vector<std::string> out;
        if (m_lite) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(m_lite, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(m_lite) + (": " + sql));
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::string row;
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    const unsigned char *t = sqlite3_column_text(st, c);
                    row += (c ? " | " : "") + std::string(t ? reinterpret_cast<const char *>(t) : "");
                }
                out.push_back(row);
            }
            sqlite3_finalize(st);
            return out;
        }
#ifdef VORLESK_WITH_PG
        PGresult *r = PQexec(m_conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            const std::string message = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error(message + sql);
        }
        for (int i = 0; i < PQntuples(r); ++i) {
            std::string row;
            for (int c = 0; c < PQnfields(r); ++c)
                row += (c ? " | " : "") + std::string(PQgetvalue(r, i, c));
            out.push_back(row);
        }
        PQclear(r);
#endif
        return out;
    }
    void exec(const std::string &sql)
    {
        if (m_lite) {
            char *err = nullptr;
            if (sqlite3_exec(m_lite, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
                const std::string message = err ? err : "error";
                sqlite3_free(err);
                throw std::runtime_error(message + ": " + sql);
            }
            return;
        }
        rows(sql);
    }
    // The tables, their columns, indexes, constraints and triggers (and the
    // names the change counts go by), in a fixed order.
    std::vector<std::string> schema()
    {
        std::vector<std::string> out;
        auto add = [&](const std::string &sql) {
            for (const std::string &r : rows(sql))
                out.push_back(r);
        };
        if (!m_pg) {
            add("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
        } else {
            add("SELECT table_name, column_name, data_type, is_nullable, COALESCE(column_default, ''), "
                "COALESCE(collation_name, '') FROM information_schema.columns "
                "WHERE table_schema = current_schema() ORDER BY table_name, ordinal_position");
            add("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = current_schema() "
                "ORDER BY indexname");
            add("SELECT conrelid::regclass::text, conname, pg_get_constraintdef(oid) FROM pg_constraint "
                "WHERE connamespace = current_schema()::regnamespace ORDER BY 1, 2");
            add("SELECT tgrelid::regclass::text, tgname, pg_get_triggerdef(oid) FROM pg_trigger "
                "WHERE NOT tgisinternal ORDER BY 1, 2");
            add("SELECT proname, prosrc FROM pg_proc WHERE pronamespace = current_schema()::regnamespace "
                "ORDER BY 1");
        }
        add("SELECT name FROM changes ORDER BY name");
        return out;
    }

private:
    bool m_pg = false;
    sqlite3 *m_lite = nullptr;
#ifdef VORLESK_WITH_PG
    PGconn *m_conn = nullptr;
#endif
};

// What a database of that version held: a member, a teacher, an exam and
// a graded submission of it; from version 2 a computer key, from 4 its
// supervisor's login. In the columns of that version.
static void oldRows(Raw &db, int64_t version)
{
    db.exec("INSERT INTO members(number, name, email, group_name, cohort, klass) "
            "VALUES (17, 'أحمد', 'a@x', '', 3, 2)");
    db.exec("INSERT INTO supervisors(user_name, password_hash, display_name, name_key, type) "
            "VALUES ('tahir', '', 'Tahir', 'tahir', -101)");
    if (version == 1) {
        db.exec("INSERT INTO exams(subject, cohort, klass, teacher, start, minutes, document) "
                "VALUES ('الفقه', 3, 2, 'TAHIR', '2024-05-01 10:00:00', 60, '1|q|1|-1')");
        db.exec("INSERT INTO submissions(exam_id, member, answers, title, received, grade) "
                "VALUES (1, 17, '1<:>q<:>1<:>old', 'الفقه', '2024-05-01 11:30:00', '12::')");
        return;
    }
    db.exec("INSERT INTO exams(subject, cohort, klass, teacher, start, minutes, document, teacher_user) "
            "VALUES ('الفقه', 3, 2, 'Tahir', '2024-05-01 10:00:00', 60, '1|q|1|-1', 'tahir')");
    if (version == 2)
        db.exec("INSERT INTO submissions(exam_id, member, answers, title, received, grade, handed_in, "
                "late_seconds) VALUES (1, 17, '1<:>q<:>1<:>old', 'الفقه', '2024-05-01 11:30:00', '12::', "
                "'2024-05-01 11:30:00', 1800)");
    else
        db.exec("INSERT INTO submissions(exam_id, member, grade, handed_in, late_seconds) "
                "VALUES (1, 17, '12::', '2024-05-01 11:30:00', 1800)");
    db.exec("INSERT INTO submission_versions(submission_id, kind, answers, title, received, late_seconds) "
            "VALUES (1, 'send', '1<:>q<:>1<:>old', 'الفقه', '2024-05-01 11:30:00', 1800)");
    db.exec("UPDATE submissions SET version_id = (SELECT MIN(id) FROM submission_versions)");
    db.exec("INSERT INTO computer_keys(key_hash, kind, subject, label, created) "
            "VALUES ('hash', 'supervisor', 'tahir', '', '2024-05-01 09:00:00')");
    if (version >= 4)
        db.exec("INSERT INTO supervisor_logins(key_id, at) VALUES (1, 1714550000)");
}

static std::string flagOf(Store &store, const std::string &name)
{
    const auto f = store.flags();
    return f.count(name) ? std::to_string(f.at(name)) : "none";
}

static int upgrades(const std::vector<std::string> &databases)
{
    setCopyLifetime(0);
    std::vector<std::string> fresh;
    for (int64_t version = 0; version < int64_t(databases.size()); ++version) {
        const std::string &location = databases[size_t(version)];
        const auto fail = [&](const std::string &what) {
            ++g_failures;
            std::fprintf(stderr, "from version %lld: %s\n", static_cast<long long>(version), what.c_str());
        };
        try {
            if (version > 0) {
                openStore(location)->ensureSchemaAt(version);
                Raw old(location);
                oldRows(old, version);
            }
            auto store = openStore(location);
            store->ensureSchema();
            store->ensureSchema(); // and again, as every start does
            const std::vector<std::string> tables = Raw(location).schema();
            if (version == 0)
                fresh = tables;
            else if (tables != fresh) {
                fail("its tables differ from a new database's:");
                for (const std::string &t : tables)
                    if (std::find(fresh.begin(), fresh.end(), t) == fresh.end())
                        std::fprintf(stderr, "  only here: %s\n", t.c_str());
                for (const std::string &t : fresh)
                    if (std::find(tables.begin(), tables.end(), t) == tables.end())
                        std::fprintf(stderr, "  only new:  %s\n", t.c_str());
            }
            // Version 1 made no key required, and keeps none; version 4 brought
            // the listing window, which only a new database gets.
            const std::string keys = version == 1 ? "0" : "1";
            const std::string window = version == 0 || version == 4 ? "20" : "none";
            if (flagOf(*store, "schema_version") != std::to_string(latestSchemaVersion())
                || flagOf(*store, "keys_required") != keys || flagOf(*store, "list_window_minutes") != window)
                fail("flags schema_version " + flagOf(*store, "schema_version") + ", keys_required "
                     + flagOf(*store, "keys_required") + ", list_window_minutes "
                     + flagOf(*store, "list_window_minutes"));
            if (version == 0)
                continue;

            // The rows are all there, the submission shown from its one version.
            const auto members = store->members();
            const auto teacher = store->supervisor("tahir");
            const auto exams = store->exams(std::nullopt);
            const auto handed = store->submissionsOfMember(17);
            if (members.size() != 1 || members[0].name != "أحمد" || !teacher || teacher->type != kTeacherType)
                fail("members or supervisors lost");
            if (exams.size() != 1 || exams[0].teacherUser != "tahir" || exams[0].subject != "الفقه")
                fail("the exam lost or not owned by its teacher");
            if (handed.size() != 1 || handed[0].answers != "1<:>q<:>1<:>old" || handed[0].grade != "12::"
                || handed[0].handedIn != "2024-05-01 11:30:00" || handed[0].lateSeconds != 1800) {
                fail("the submission lost or changed");
                continue;
            }
            const auto versions = store->versions(handed[0].id);
            if (versions.size() != 1 || !versions[0].shown || versions[0].title != "الفقه")
                fail("the submission's version lost");
            if (version >= 2 && store->keys().size() != 1)
                fail("the computer key lost");
            if (version >= 4 && store->supervisorLoginAt(1) != 1714550000)
                fail("the supervisor's login lost");

            // And it goes on working: a graded submission keeps its answers,
            // a new member's send is stored.
            store->putMember({18, "m18", "", "", 3, 2});
            PendingSend edit = send(exams[0].id, 17, "1<:>q<:>1<:>new", true);
            PendingSend first = send(exams[0].id, 18, "1<:>q<:>1<:>a");
            store->writeSends({&edit, &first});
            if (edit.error || edit.outcome != SendOutcome::EditRefused || first.error
                || first.outcome != SendOutcome::Stored)
                fail("sends after the upgrade");
            if (store->submissionsOfMember(18).size() != 1 || store->versions(handed[0].id).size() != 2)
                fail("sends after the upgrade not stored");
        } catch (const std::exception &e) {
            fail(e.what());
        }
    }
    if (g_failures)
        std::fprintf(stderr, "%d check(s) failed\n", g_failures);
    return g_failures ? 1 : 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--latest-version") == 0) {
        std::printf("%lld\n", static_cast<long long>(latestSchemaVersion()));
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--upgrades") == 0)
        return upgrades(std::vector<std::string>(argv + 2, argv + argc));
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorlesk-server-store-tests DATABASE | --upgrades DB0 DB1 …\n");
        return 2;
    }
    auto store = openStore(argv[1]);
    store->ensureSchema();
    for (int64_t m = 1; m <= 40; ++m)
        store->putMember({m, "m" + std::to_string(m), "", "", 1, 1});
    Exam e {0, "s", 1, 1, "T", "2026-01-01 09:00:00", 60, "1|q|1|-1", ""};
    CHECK(store->addExam(e));

    // One batch: good sends around one for an exam that does not exist, a
    // repeat of the same member, and a correction.
    {
        std::vector<PendingSend> sends = {send(e.id, 1, "a1"),     send(e.id, 2, "a2"),
                                          send(e.id + 99, 3, "x"), send(e.id, 1, "again"),
                                          send(e.id, 4, "a4"),     send(e.id, 2, "fixed", true)};
        std::vector<PendingSend *> batch;
        for (PendingSend &p : sends)
            batch.push_back(&p);
        store->writeSends(batch);
        CHECK(!sends[0].error && sends[0].outcome == SendOutcome::Stored);
        CHECK(!sends[1].error && sends[1].outcome == SendOutcome::Stored);
        CHECK(sends[2].error);
        CHECK(!sends[3].error && sends[3].outcome == SendOutcome::AlreadySent);
        CHECK(!sends[4].error && sends[4].outcome == SendOutcome::Stored);
        CHECK(!sends[5].error && sends[5].outcome == SendOutcome::Updated);
        int count = 0;
        CHECK(storedAnswers(*store, e.id, 1, &count) == "a1" && count == 1);
        CHECK(storedAnswers(*store, e.id, 2, &count) == "fixed" && count == 1);
        CHECK(storedAnswers(*store, e.id, 4, &count) == "a4" && count == 1);
        CHECK(store->submissionsOfMember(3).empty());
    }

    // Through the writer threads: every send answered once, and stored by then.
    {
        std::mutex mutex;
        std::condition_variable cv;
        int answered = 0, stored = 0;
        for (int64_t m = 10; m <= 40; ++m)
            store->submitLater(send(e.id, m, "w" + std::to_string(m)).send,
                               [&](SendOutcome o, std::exception_ptr error) {
                                   std::lock_guard<std::mutex> lock(mutex);
                                   ++answered;
                                   stored += !error && o == SendOutcome::Stored;
                                   cv.notify_all();
                               });
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return answered == 31; });
        CHECK(stored == 31);
        lock.unlock();
        for (int64_t m = 10; m <= 40; ++m) {
            int count = 0;
            CHECK(storedAnswers(*store, e.id, m, &count) == "w" + std::to_string(m) && count == 1);
        }
    }
    // A scope that fails before it answers, and a done that throws: every
    // send is still answered, once (none left holding its connection).
    {
        setSendAnswersScope(
            [](const std::function<void()> &) { throw std::runtime_error("audit disk full"); });
        std::mutex mutex;
        std::condition_variable cv;
        int answered = 0;
        for (int64_t m = 41; m <= 50; ++m) {
            store->putMember({m, "m" + std::to_string(m), "", "", 1, 1});
            store->submitLater(send(e.id, m, "s" + std::to_string(m)).send,
                               [&, m](SendOutcome, std::exception_ptr) {
                                   {
                                       std::lock_guard<std::mutex> lock(mutex);
                                       ++answered;
                                       cv.notify_all();
                                   }
                                   if (m % 2)
                                       throw std::runtime_error("reply lost");
                               });
        }
        std::unique_lock<std::mutex> lock(mutex);
        CHECK(cv.wait_for(lock, std::chrono::seconds(30), [&] { return answered == 10; }));
        setSendAnswersScope(nullptr);
    }
    // The versions one member keeps of one exam: an identical repeat adds
    // none; past the bound (in versions or in bytes) nothing is kept; edits
    // count apart; what is kept still restores.
    {
        auto bounded = [&](int64_t member, const std::string &answers, bool edit = false) {
            PendingSend p = send(e.id, member, answers, edit);
            p.send.maxVersions = 3;
            p.send.maxBytes = 1000;
            store->writeSends({&p});
            CHECK(!p.error);
            return p.outcome;
        };
        auto versionsOf = [&](int64_t member) {
            for (const Submission &s : store->submissionsOfMember(member))
                if (s.examId == e.id)
                    return store->versions(s.id);
            return std::vector<SubmissionVersion>();
        };
        const int64_t m = 51;
        store->putMember({m, "m51", "", "", 1, 1});
        CHECK(bounded(m, "v1") == SendOutcome::Stored);
        CHECK(bounded(m, "v1") == SendOutcome::AlreadySent); // a retry
        CHECK(versionsOf(m).size() == 1);
        CHECK(bounded(m, "v2") == SendOutcome::AlreadySent);
        CHECK(bounded(m, "v3") == SendOutcome::AlreadySent);
        CHECK(bounded(m, "v4") == SendOutcome::Bounded); // three sends kept
        CHECK(bounded(m, "v2") == SendOutcome::AlreadySent); // kept already: no bound to meet
        CHECK(versionsOf(m).size() == 3);
        CHECK(bounded(m, "e1", true) == SendOutcome::Updated);
        CHECK(bounded(m, "e1", true) == SendOutcome::Updated); // the same edit again: no copy
        CHECK(bounded(m, std::string(999, 'x'), true) == SendOutcome::Bounded); // 1000 bytes of edits
        CHECK(bounded(m, "v3", true) == SendOutcome::Updated); // shows the kept send again
        const auto kept = versionsOf(m);
        CHECK(kept.size() == 4);
        int count = 0;
        CHECK(storedAnswers(*store, e.id, m, &count) == "v3" && count == 1);
        CHECK(store->restoreVersion(kept.at(0).id) > 0);
        CHECK(storedAnswers(*store, e.id, m, &count) == "v1");
        // A second member has bounds of his own.
        CHECK(bounded(2, "other") == SendOutcome::AlreadySent);
    }
    // Supervisors' logins by computer key: the last one wins, none is 0.
    {
        CHECK(store->supervisorLoginAt(77) == 0);
        store->noteSupervisorLogin(77, 1000);
        store->noteSupervisorLogin(77, 900); // a slower process's older note
        CHECK(store->supervisorLoginAt(77) == 1000);
        store->noteSupervisorLogin(77, 5000);
        CHECK(store->supervisorLoginAt(77) == 5000);
        CHECK(store->supervisorLoginAt(78) == 0);
    }
    if (g_failures)
        std::fprintf(stderr, "%d check(s) failed\n", g_failures);
    return g_failures ? 1 : 0;
}
