#pragma once

#include <QString>
#include <QStringList>

// GradeText: "" (not graded), T + "::" (a total), or "0::" + notes joined by ":".
// The one reader and writer shared by grading, grade sheets and results.
namespace GradeText {

// Numbers are read as single-precision values (Arabic-Indic digits accepted);
// a text that is not a number reads as 0.
float readNumber(const QString &text);
// General format, 6 significant digits: 2.5, 15, 0.333333, 1e+06.
QString writeNumber(float value);

// Part 0 (before the first "::") read as a number.
float totalPart(const QString &gradeText);
// True when part 0 reads as the integer 0 ("2.5" is not an integer and counts as 0).
bool totalPartIsIntegerZero(const QString &gradeText);
// The notes of part 1 split at ":"; none when there is no "::".
QStringList notes(const QString &gradeText);
// True for a text holding "::" whose total part is 0: notes per question.
bool isPerQuestion(const QString &gradeText);

// The grade: the total when it is not 0, otherwise the sum of every note.
float grade(const QString &gradeText);
// The grade as text; "" for an ungraded text (empty after trimming).
QString gradeTotal(const QString &gradeText);

// A typed note or total is acceptable when it is a finite number and holds
// neither ":" nor "|" (which would shift later notes or break a record).
bool isAcceptableNote(const QString &typed);
// The form a typed note is stored in: trimmed, with ASCII digits.
QString storedNote(const QString &typed);
// A typed total that reads as a finite number greater than 0 gives T + "::";
// anything else gives "" (refused).
QString totalText(const QString &typed);
// Adds the note of the next question. A text that holds no per-question notes
// (ungraded, a total, or malformed) starts again from "0::" + note.
QString appendNote(const QString &gradeText, const QString &note);
// "0:" followed by ":" + each note, note k (from 1) replaced by the new one.
QString replaceNote(const QString &gradeText, int k, const QString &note);

} // namespace GradeText

// The grading put into an answered-exam page.
struct GradedPage
{
    QString html;
    bool graded = false; // the text was not ""
    float total = 0; // the total as shown (per-question: the notes placed)
    bool overLimit() const { return total > 20; }
};

// Each note fills the next "<div id='note'></div>" (the notes beyond the
// placeholders are not shown and not counted), then the total block.
GradedPage applyGrades(const QString &page, const QString &gradeText);

namespace GradeMessages {
QString overLimit(); // "انتبه .. تجاوزت النقطة عشرون    "
QString ungraded(); // "لم يتم تصحيح هذا الامتحان بعد    "
QString noteRefused(); // a typed note that is not a number
QString totalRefused(); // a typed total that is not a number above 0
} // namespace GradeMessages
