#pragma once

#include <QString>

// The page of an exam nobody has answered yet: the composer's preview, and
// the blank sheet of a listed exam. The student lines are left blank.
namespace Preview {

// Cohort labels: after each stored question or choice, and for the
// "جلب إمتحان" button (whose label is spelt differently).
QString rebuildCohortLabel(); // "<br />الفوج :"
QString fetchCohortLabel(); // "<br />الفوح :"

struct Header
{
    QString subject; // Tmada, as typed
    QString cohort; // Tfawj, as typed
    QString classNumber; // Tfasl, as typed
    QString instituteName; // as configured
};

// renderExam, then the four header blocks filled. The subject, cohort and
// class go in as given: the composer's as typed (the supervisor may format
// the subject line), the blank sheet's escaped.
QString buildPage(const QString &examText, const QString &cohortLabel, const Header &header);

} // namespace Preview
