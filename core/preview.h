#pragma once

#include <QString>

// The composer's preview page: the exam page with its header filled from the
// composer's fields.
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
    QString instituteName; // line breaks become "<br />"
};

// renderExam, then the four header blocks filled. The subject, cohort and
// class go in unescaped: the supervisor may format the subject line.
QString buildPage(const QString &examText, const QString &cohortLabel, const Header &header);

} // namespace Preview
