/*
 * Reads, edits and shows grade texts, which come in two forms. "15::" holds one overall total,
 * while "0::3:4.5" has a zero total followed by a note for each question, to be summed. The zero
 * is what marks the second form, so the functions that write grade texts must keep a real total
 * away from zero. applyGrades puts the result into an exam page, using the same parsing.
 */
#include "core/gradetext.h"

#include "core/exampage.h"
#include "core/numbers.h"

#include <QtMath>

namespace {
const QString totalSeparator = QStringLiteral("::");
const QChar noteSeparator = QLatin1Char(':');
} // namespace

namespace GradeText {

// Text that is no number, and infinity or NaN, count as 0, so one bad note cannot spoil a whole
// sum.
float readNumber(const QString &text)
{
    bool ok = false;
    const float value = Numbers::readFloat(text, &ok);
    return ok && qIsFinite(value) ? value : 0.0f;
}

// Six significant digits without trailing zeros: 12.5 gives "12.5" and 20 gives "20".
QString writeNumber(float value) { return QString::number(double(value), 'g', 6); }

// Without a "::" the section is the whole text, so a bare "15" also reads as a total of 15.
float totalPart(const QString &gradeText) { return readNumber(gradeText.section(totalSeparator, 0, 0)); }

bool totalPartIsIntegerZero(const QString &gradeText)
{
    return Numbers::readInt(gradeText.section(totalSeparator, 0, 0)) == 0;
}

// Empty notes are kept, so a note's place in the list stays its question's place: "0:::5" gives an
// empty note and "5". Text without "::" has no notes.
QStringList notes(const QString &gradeText)
{
    const int at = gradeText.indexOf(totalSeparator);
    if (at < 0)
        return {};
    // Part 1 ends where a further "::" would begin.
    QString part1 = gradeText.mid(at + totalSeparator.size());
    const int next = part1.indexOf(totalSeparator);
    if (next >= 0)
        part1.truncate(next);
    return part1.split(noteSeparator);
}

bool isPerQuestion(const QString &gradeText)
{
    return gradeText.contains(totalSeparator) && totalPart(gradeText) == 0.0f;
}

// A total other than zero wins and the notes are ignored: "15::3:4" gives 15, "0::3:4.5" gives
// 7.5.
float grade(const QString &gradeText)
{
    const float total = totalPart(gradeText);
    if (total != 0.0f)
        return total;
    float sum = 0;
    for (const QString &note : notes(gradeText))
        sum += readNumber(note);
    return sum;
}

// Blank text stays empty rather than becoming "0", which keeps an ungraded submission apart from
// one graded zero.
QString gradeTotal(const QString &gradeText)
{
    if (gradeText.trimmed().isEmpty())
        return QString();
    return writeNumber(grade(gradeText));
}

bool isAcceptableNote(const QString &typed)
{
    // A ":" inside a note would split it in two when the grade text is read back.
    if (typed.contains(noteSeparator) || typed.contains(QLatin1Char('|')))
        return false;
    bool ok = false;
    const float value = Numbers::readFloat(typed.trimmed(), &ok);
    return ok && qIsFinite(value);
}

QString storedNote(const QString &typed)
{
    QString note = Numbers::asciiDigits(typed.trimmed());
    // U+066B is the Arabic decimal separator; it and the comma become a point, so "12,5" is stored
    // as "12.5".
    note.replace(QChar(0x066B), QLatin1Char('.'));
    note.replace(QLatin1Char(','), QLatin1Char('.'));
    return note;
}

QString totalText(const QString &typed)
{
    if (!isAcceptableNote(typed))
        return QString();
    const float value = Numbers::readFloat(typed.trimmed());
    // Zero is refused because a zero before "::" means that the notes are to be summed.
    if (!(value > 0.0f))
        return QString();
    return writeNumber(value) + totalSeparator;
}

QString appendNote(const QString &gradeText, const QString &note)
{
    // Any other form is replaced, not extended: adding "3" to "15::" gives "0::3", and adding "4"
    // to that gives "0::3:4".
    if (!isPerQuestion(gradeText))
        return QStringLiteral("0::") + note;
    return gradeText + noteSeparator + note;
}

QString replaceNote(const QString &gradeText, int k, const QString &note)
{
    const QStringList current = notes(gradeText);
    // Only one colon here, since each note brings its own in front. With k = 2, counted from 1,
    // and note "5", "0::3:4" becomes "0:" + ":3" + ":5", that is "0::3:5".
    QString out = QStringLiteral("0:");
    for (int i = 0; i < current.size(); ++i)
        out += noteSeparator + (i + 1 == k ? note : current.at(i));
    return out;
}

} // namespace GradeText

namespace GradeMessages {
QString overLimit() { return QStringLiteral("انتبه .. تجاوزت النقطة عشرون    "); }
QString ungraded() { return QStringLiteral("لم يتم تصحيح هذا الامتحان بعد    "); }
QString noteRefused() { return QStringLiteral("النقطة المدخلة غير صحيحة، اكتب عددا مثل 12.5 أو 12,5    "); }
QString totalRefused()
{
    return QStringLiteral("الإجمالي المدخل غير صحيح، اكتب عددا أكبر من الصفر مثل 12.5 أو 12,5    ");
}
} // namespace GradeMessages

GradedPage applyGrades(const QString &page, const QString &gradeText)
{
    GradedPage out;
    out.html = page;
    if (gradeText.isEmpty()) {
        out.html = fillHeaderBlock(out.html, QStringLiteral("total"), notGradedText());
        return out;
    }
    out.graded = true;

    float total = GradeText::totalPart(gradeText);
    if (total == 0.0f) {
        static const QString placeholder = QStringLiteral("<div id='note'></div>");
        float sum = 0;
        for (const QString &note : GradeText::notes(gradeText)) {
            // Each filled placeholder gets the id note2, so the next search finds the following
            // question's.
            const int at = out.html.indexOf(placeholder);
            // Notes beyond the last placeholder are neither shown nor added: two placeholders and
            // "0::3:4:5" give a total of 7.
            if (at < 0)
                break;
            const float value = GradeText::readNumber(note);
            out.html.replace(at, placeholder.size(),
                             QStringLiteral("<div id='note2'>النقطة : <span id='nokta'>")
                                 + GradeText::writeNumber(value) + QStringLiteral("</span></div>"));
            sum += value;
        }
        total = sum;
    }
    // What is compared with 20 is what is shown: the sum of 0.1 + 16.2 + 3.7
    // in single precision lies just above 20, and shows as 20.
    const QString shown = GradeText::writeNumber(total);
    out.total = GradeText::readNumber(shown);
    // The total block sits inside a second total division.
    const QString block = QStringLiteral("<div id='total'>المجموع : <span id='nokta'> 20 / ") + shown
        + QStringLiteral("</span></div>");
    out.html = fillHeaderBlock(out.html, QStringLiteral("total"), block);
    return out;
}
