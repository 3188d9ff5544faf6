#pragma once

#include <QString>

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
