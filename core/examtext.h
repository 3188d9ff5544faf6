#pragma once

#include <QString>
#include <QStringList>

// Text building of the exam composer: question records and the exam text
// (the "|"-separated exam document), without any window.
namespace ExamText {

// Question and choice texts: each "|", "<" and ">" becomes one blank.
QString blankReserved(const QString &text);
// Exam title and teacher name: each "|", "<" and ">" is deleted.
QString removeReserved(const QString &text);

// Kinds of question as written in the record.
enum class Kind { FreeText = 1, SeveralAmongSeveral = 2, OneAmongSeveral = 3 };

// "text|1|limit" — the text blanked, the limit in decimal.
QString freeTextRecord(const QString &question, int limit);
// "text|2|n" or "text|3|n"; the choices are appended one by one later.
QString choiceRecord(const QString &question, Kind kind, int count);
// Appends one choice (blanked) to a choice record.
QString appendChoice(const QString &record, const QString &choice);

// The length limit of a free-text question: an integer of -1 or more
// (-1: no limit). Anything else would put a foreign field into the document.
bool readLengthLimit(const QString &typed, int *limit);

// The count, then "|" and each record up to the first empty entry; the count
// alone followed by "|" when no question is entered yet.
QString buildExamText(const QString &countText, const QStringList &questions);

} // namespace ExamText
