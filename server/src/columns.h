#pragma once

// The columns both stores read, in the order their row readers take them:
// one text for SQLite and PostgreSQL alike.

// The owner's current display name, else the one stored at publishing.
#define EXAM_COLUMNS                                                                                         \
    "e.id, e.subject, e.cohort, e.klass, COALESCE(sv.display_name, e.teacher), e.start, "                    \
    "e.minutes, e.document, e.teacher_user FROM exams e LEFT JOIN supervisors sv ON sv.user_name = "         \
    "e.teacher_user"
#define SUBMISSION_COLUMNS                                                                                   \
    "s.id, s.exam_id, s.member, COALESCE(v.answers, ''), COALESCE(v.title, ''), "                            \
    "COALESCE(v.received, s.handed_in), s.grade, s.handed_in, s.late_seconds, s.version_id, "                \
    "COALESCE(m.name, ''), COALESCE(m.email, ''), e.subject, e.teacher_user, e.cohort, e.klass "             \
    "FROM submissions s JOIN exams e ON e.id = s.exam_id LEFT JOIN members m ON m.number = s.member "        \
    "LEFT JOIN submission_versions v ON v.id = s.version_id"
#define VERSION_COLUMNS                                                                                      \
    "v.id, v.submission_id, v.kind, v.answers, v.title, v.received, v.source, v.key_id, "                    \
    "v.late_seconds, CASE WHEN s.version_id = v.id THEN 1 ELSE 0 END "                                       \
    "FROM submission_versions v JOIN submissions s ON s.id = v.submission_id"
#define KEY_COLUMNS "id, kind, subject, label, created, revoked FROM computer_keys"
#define MEMBER_COLUMNS "number, name, email, group_name, cohort, klass FROM members"
#define SUPERVISOR_COLUMNS "user_name, password_hash, display_name, type FROM supervisors"
// A submission of an exam for the board: its versions counted, the key of its first.
#define HAND_IN_QUERY(exam)                                                                                  \
    "SELECT s.member, s.id, s.handed_in, s.late_seconds, "                                                   \
    "(SELECT count(*) FROM submission_versions v WHERE v.submission_id = s.id), "                            \
    "COALESCE((SELECT v.key_id FROM submission_versions v WHERE v.submission_id = s.id "                     \
    "ORDER BY v.id LIMIT 1), 0), CASE WHEN s.grade <> '' THEN 1 ELSE 0 END FROM submissions s "              \
    "WHERE s.exam_id = " exam
