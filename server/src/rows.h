// The records of the store read from one result row, for both back ends: a
// Row gives text(column) and integer(column) in the order of the columns
// the back ends select (columns.h).
#pragma once
#include "store.h"

namespace vorlesk {

// The versions of one kind a member's submission keeps, against the bound
// of a new send.
struct VersionsKept
{
    int64_t count = 0, bytes = 0;
    void add(int64_t size)
    {
        ++count;
        bytes += size;
    }
    bool full(const SendRecord &p) const
    {
        return (p.maxVersions > 0 && count >= p.maxVersions)
            || (p.maxBytes > 0 && bytes + int64_t(p.answers.size()) > p.maxBytes);
    }
};

template<class Row>
Member memberFrom(const Row &r)
{
    Member m;
    m.number = r.integer(0);
    m.name = r.text(1);
    m.email = r.text(2);
    m.groupName = r.text(3);
    m.cohort = r.integer(4);
    m.klass = r.integer(5);
    return m;
}

template<class Row>
Supervisor supervisorFrom(const Row &r)
{
    Supervisor s;
    s.user = r.text(0);
    s.passwordHash = r.text(1);
    s.displayName = r.text(2);
    s.type = r.integer(3);
    return s;
}

template<class Row>
Exam examFrom(const Row &r)
{
    Exam e;
    e.id = r.integer(0);
    e.subject = r.text(1);
    e.cohort = r.integer(2);
    e.klass = r.integer(3);
    e.teacher = r.text(4);
    e.start = r.text(5);
    e.minutes = r.integer(6);
    e.document = r.text(7);
    e.teacherUser = r.text(8);
    return e;
}

template<class Row>
Submission submissionFrom(const Row &r)
{
    Submission s;
    s.id = r.integer(0);
    s.examId = r.integer(1);
    s.member = r.integer(2);
    s.answers = r.text(3);
    s.title = r.text(4);
    s.received = r.text(5);
    s.grade = r.text(6);
    s.handedIn = r.text(7);
    s.lateSeconds = r.integer(8);
    s.versionId = r.integer(9);
    s.memberName = r.text(10);
    s.memberEmail = r.text(11);
    s.examSubject = r.text(12);
    s.examTeacherUser = r.text(13);
    s.examCohort = r.integer(14);
    s.examClass = r.integer(15);
    return s;
}

template<class Row>
SubmissionVersion versionFrom(const Row &r)
{
    SubmissionVersion v;
    v.id = r.integer(0);
    v.submissionId = r.integer(1);
    v.kind = r.text(2);
    v.answers = r.text(3);
    v.title = r.text(4);
    v.received = r.text(5);
    v.source = r.text(6);
    v.keyId = r.integer(7);
    v.lateSeconds = r.integer(8);
    v.shown = r.integer(9) != 0;
    return v;
}

template<class Row>
ComputerKey keyFrom(const Row &r)
{
    ComputerKey k;
    k.id = r.integer(0);
    k.kind = r.text(1);
    k.subject = r.text(2);
    k.label = r.text(3);
    k.created = r.text(4);
    k.revoked = r.text(5);
    return k;
}

} // namespace vorlesk
