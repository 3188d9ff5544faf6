#pragma once

#include <QString>
#include <QStringList>

// GradeText: "" (not graded), T + "::" (a total), or "0::" + notes joined by ":".
// The one reader and writer shared by grading, grade sheets and results.
