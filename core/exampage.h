#pragma once

#include <QString>

#include <optional>

// The exam document ("|"-separated) and the answers text ("<:>"-separated),
// the HTML templates, and the two renderers that turn them into pages.
namespace ExamTemplates {
QString limitedTextTemplate();
QString freeTextTemplate();
QString multiChoiceTemplate();
QString singleChoiceTemplate();
QString noArabicNote();
QString examPageTemplate();
} // namespace ExamTemplates

namespace Html {
// Data put into a page as text: "&", "<" and ">" escaped.
QString escape(const QString &text);
} // namespace Html

// The page for taking the exam; header placeholders unfilled; empty when the
// document cannot be rendered (question count 0 or not a number).
QString renderExam(const QString &document);

// The read-only page of an answered exam; input lower-cased and filtered;
// empty when it cannot be rendered.
QString renderAnsweredExam(const QString &answers);

// Replaces "<div id='ID'>#ID#</div>" by "<div id='ID'>" + content + "</div>"
// (every occurrence). Blocks: userinfo, brimolinfo, mada, total.
QString fillHeaderBlock(const QString &page, const QString &id, const QString &content);

// The institute name as the page header shows it: line breaks as "<br />".
QString instituteNameForPage(const QString &instituteName);

// What the head of a page shows. Every page fills its blocks through
// fillPageHeader, so that each text is escaped the same way everywhere.
struct PageHeader
{
    QString student; // the userinfo block, HTML: studentLines() or blankStudentLines()
    QString institute; // the institute name as configured (text)
    QString subject; // the mada block, HTML
    // The total block, HTML; none leaves the placeholder to the grading (applyGrades).
    std::optional<QString> total;
};

// "الاسم : " + name + "<br />البريد: " + e-mail, both as text.
QString studentLines(const QString &name, const QString &email);
// The labels with nothing after them, for a sheet filled in by hand.
QString blankStudentLines();
// The total block of a page not graded yet.
QString notGradedText();

// Fills userinfo, brimolinfo (the institute escaped, its line breaks as
// "<br />"), mada and, when given, total.
QString fillPageHeader(const QString &page, const PageHeader &header);
