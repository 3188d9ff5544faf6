// Each step says why in a comment; its SQL comes twice, for SQLite and then
// for PostgreSQL (where dates compare as text: the "C" collation keeps that
// byte order everywhere). A new column is one more step at the end.
#include "schema.h"

#include "store.h"

#include <vector>

namespace vorlesk {
namespace {

// A setting a step gives a new database, and, when forExisting holds one, a
// database that existed; either only where the flag is not set yet.
struct FlagDefault
{
    const char *name;
    int64_t forNew;
    std::optional<int64_t> forExisting;
};

struct Step
{
    int64_t version;
    const char *sql[2]; // by Dialect
    FlagDefault flag; // none without a name
};

const std::vector<Step> &steps()
{
    static const std::vector<Step> list = {
        // The first release's tables, and what has joined them since without a
        // step of its own: every statement holds on a database that has them, so
        // this one runs on every database, whatever its version.
        {1,
         {R"SQL(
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
CREATE TABLE IF NOT EXISTS changes(
  name TEXT PRIMARY KEY,
  count INTEGER NOT NULL);
INSERT OR IGNORE INTO changes(name, count) VALUES('members', 0);
CREATE TRIGGER IF NOT EXISTS members_added AFTER INSERT ON members BEGIN
  UPDATE changes SET count = count + 1 WHERE name = 'members'; END;
CREATE TRIGGER IF NOT EXISTS members_changed AFTER UPDATE ON members BEGIN
  UPDATE changes SET count = count + 1 WHERE name = 'members'; END;
CREATE TRIGGER IF NOT EXISTS members_removed AFTER DELETE ON members BEGIN
  UPDATE changes SET count = count + 1 WHERE name = 'members'; END;
)SQL",
          R"SQL(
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
CREATE TABLE IF NOT EXISTS changes(
  name TEXT PRIMARY KEY,
  count BIGINT NOT NULL);
INSERT INTO changes(name, count) VALUES('members', 0) ON CONFLICT(name) DO NOTHING;
CREATE OR REPLACE FUNCTION vorlesk_count_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE changes SET count = count + 1 WHERE name = TG_ARGV[0];
  RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER members_changed AFTER INSERT OR UPDATE OR DELETE ON members
  FOR EACH STATEMENT EXECUTE FUNCTION vorlesk_count_change('members');
CREATE TABLE IF NOT EXISTS send_batches(
  token TEXT PRIMARY KEY,
  at TIMESTAMPTZ NOT NULL DEFAULT now());
)SQL"},
         {}},
        // Version 1 had no computer keys, no versions, and exams owned by display
        // name. Exams go to the supervisor whose display name they carry, once: a
        // teacher given that name later gets none of them. A new database wants
        // computer keys; one in use keeps working without.
        {2,
         {R"SQL(
ALTER TABLE exams ADD COLUMN teacher_user TEXT NOT NULL DEFAULT '';
UPDATE exams SET teacher_user = COALESCE(
  (SELECT user_name FROM supervisors WHERE name_key = lower(exams.teacher)), '');
CREATE INDEX exams_by_teacher ON exams(teacher_user);
ALTER TABLE submissions ADD COLUMN handed_in TEXT NOT NULL DEFAULT '';
ALTER TABLE submissions ADD COLUMN late_seconds INTEGER NOT NULL DEFAULT 0;
ALTER TABLE submissions ADD COLUMN version_id INTEGER NOT NULL DEFAULT 0;
UPDATE submissions SET handed_in = received, late_seconds = COALESCE((SELECT MAX(0,
  CAST(strftime('%s', submissions.received) AS INTEGER) - CAST(strftime('%s', e.start) AS INTEGER) - 60 * e.minutes)
  FROM exams e WHERE e.id = submissions.exam_id), 0);
CREATE TABLE submission_versions(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  submission_id INTEGER NOT NULL REFERENCES submissions(id),
  kind TEXT NOT NULL,
  answers TEXT NOT NULL,
  title TEXT NOT NULL,
  received TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT '',
  key_id INTEGER NOT NULL DEFAULT 0,
  late_seconds INTEGER NOT NULL DEFAULT 0);
CREATE INDEX versions_by_submission ON submission_versions(submission_id);
INSERT INTO submission_versions(submission_id, kind, answers, title, received, late_seconds)
  SELECT id, 'send', answers, title, received, late_seconds FROM submissions ORDER BY id;
UPDATE submissions SET version_id = (SELECT MIN(id) FROM submission_versions v WHERE v.submission_id = submissions.id);
CREATE TABLE computer_keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key_hash TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  label TEXT NOT NULL DEFAULT '',
  created TEXT NOT NULL,
  revoked TEXT NOT NULL DEFAULT '');
)SQL",
          R"SQL(
ALTER TABLE exams ADD COLUMN teacher_user TEXT COLLATE "C" NOT NULL DEFAULT '';
UPDATE exams SET teacher_user = COALESCE(
  (SELECT user_name FROM supervisors WHERE name_key = lower(exams.teacher)), '');
CREATE INDEX exams_by_teacher ON exams(teacher_user);
ALTER TABLE submissions ADD COLUMN handed_in TEXT COLLATE "C" NOT NULL DEFAULT '';
ALTER TABLE submissions ADD COLUMN late_seconds BIGINT NOT NULL DEFAULT 0;
ALTER TABLE submissions ADD COLUMN version_id BIGINT NOT NULL DEFAULT 0;
UPDATE submissions SET handed_in = received, late_seconds = COALESCE((SELECT GREATEST(0,
  EXTRACT(EPOCH FROM (submissions.received::timestamp - e.start::timestamp))::BIGINT - 60 * e.minutes)
  FROM exams e WHERE e.id = submissions.exam_id), 0);
CREATE TABLE submission_versions(
  id BIGSERIAL PRIMARY KEY,
  submission_id BIGINT NOT NULL REFERENCES submissions(id),
  kind TEXT NOT NULL,
  answers TEXT NOT NULL,
  title TEXT NOT NULL,
  received TEXT COLLATE "C" NOT NULL,
  source TEXT NOT NULL DEFAULT '',
  key_id BIGINT NOT NULL DEFAULT 0,
  late_seconds BIGINT NOT NULL DEFAULT 0);
CREATE INDEX versions_by_submission ON submission_versions(submission_id);
INSERT INTO submission_versions(submission_id, kind, answers, title, received, late_seconds)
  SELECT id, 'send', answers, title, received, late_seconds FROM submissions ORDER BY id;
UPDATE submissions SET version_id = (SELECT MIN(id) FROM submission_versions v WHERE v.submission_id = submissions.id);
CREATE TABLE computer_keys(
  id BIGSERIAL PRIMARY KEY,
  key_hash TEXT COLLATE "C" NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  subject TEXT COLLATE "C" NOT NULL,
  label TEXT NOT NULL DEFAULT '',
  created TEXT NOT NULL,
  revoked TEXT NOT NULL DEFAULT '');
)SQL"},
         {"keys_required", 1, 0}},
        // Version 2 kept the shown answers in the submission as well: a
        // submission shows the answers of its version_id, which v2 copied into
        // it, so sends write the answers once; the computer keys get a count of
        // their changes, as the members have.
        {3,
         {R"SQL(
ALTER TABLE submissions DROP COLUMN answers;
ALTER TABLE submissions DROP COLUMN title;
ALTER TABLE submissions DROP COLUMN received;
INSERT OR IGNORE INTO changes(name, count) VALUES('computer_keys', 0);
CREATE TRIGGER keys_added AFTER INSERT ON computer_keys BEGIN
  UPDATE changes SET count = count + 1 WHERE name = 'computer_keys'; END;
CREATE TRIGGER keys_changed AFTER UPDATE ON computer_keys BEGIN
  UPDATE changes SET count = count + 1 WHERE name = 'computer_keys'; END;
CREATE TRIGGER keys_removed AFTER DELETE ON computer_keys BEGIN
  UPDATE changes SET count = count + 1 WHERE name = 'computer_keys'; END;
)SQL",
          R"SQL(
ALTER TABLE submissions DROP COLUMN answers, DROP COLUMN title, DROP COLUMN received;
INSERT INTO changes(name, count) VALUES('computer_keys', 0) ON CONFLICT(name) DO NOTHING;
CREATE OR REPLACE TRIGGER keys_changed AFTER INSERT OR UPDATE OR DELETE ON computer_keys
  FOR EACH STATEMENT EXECUTE FUNCTION vorlesk_count_change('computer_keys');
)SQL"},
         {}},
        // Version 3 had no record of supervisors' logins by computer key: the
        // last successful password check of each computer key, which a
        // supervisor key's edits and sends for others need. A new database keeps
        // each exam secret until shortly before it.
        {4,
         {R"SQL(
CREATE TABLE supervisor_logins(
  key_id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL);
)SQL",
          R"SQL(
CREATE TABLE supervisor_logins(
  key_id BIGINT PRIMARY KEY,
  at BIGINT NOT NULL);
)SQL"},
         {"list_window_minutes", InstituteSettings::newListWindowMinutes, std::nullopt}},
        // Version 4 had no exam-day board and no extra time: what the board
        // records as the server serves, and extra time for one member of an exam.
        {5,
         {R"SQL(
CREATE TABLE attendance(
  exam_id INTEGER NOT NULL,
  member INTEGER NOT NULL,
  kind TEXT NOT NULL,
  first_at TEXT NOT NULL,
  last_at TEXT NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY(exam_id, member, kind));
CREATE INDEX attendance_by_member ON attendance(member);
CREATE TABLE extra_time(
  exam_id INTEGER NOT NULL,
  member INTEGER NOT NULL,
  minutes INTEGER NOT NULL,
  PRIMARY KEY(exam_id, member));
)SQL",
          R"SQL(
CREATE TABLE attendance(
  exam_id BIGINT NOT NULL,
  member BIGINT NOT NULL,
  kind TEXT COLLATE "C" NOT NULL,
  first_at TEXT COLLATE "C" NOT NULL,
  last_at TEXT COLLATE "C" NOT NULL,
  count BIGINT NOT NULL,
  PRIMARY KEY(exam_id, member, kind));
CREATE INDEX attendance_by_member ON attendance(member);
CREATE TABLE extra_time(
  exam_id BIGINT NOT NULL,
  member BIGINT NOT NULL,
  minutes BIGINT NOT NULL,
  PRIMARY KEY(exam_id, member));
)SQL"},
         {}},
    };
    return list;
}

} // namespace

int64_t latestSchemaVersion() { return steps().back().version; }

void walkSchema(Dialect dialect, bool existed, const SchemaAccess &db, int64_t upTo)
{
    const int d = int(dialect);
    db.exec(steps().front().sql[d]);
    // The first release wrote no version.
    const int64_t at = existed ? db.flag("schema_version").value_or(1) : 1;
    for (const Step &s : steps()) {
        if (s.version <= at || s.version > upTo)
            continue;
        db.exec(s.sql[d]);
        const FlagDefault &f = s.flag;
        if (f.name && (!existed || f.forExisting) && !db.flag(f.name))
            db.setFlag(f.name, existed ? *f.forExisting : f.forNew);
    }
    if (at < upTo)
        db.setFlag("schema_version", upTo);
}

} // namespace vorlesk
