/*
 * Builds the HTML pages of an exam: one to be answered, from fields separated by '|', and one
 * showing given answers, from fields separated by '<:>'. Both renderers walk a flat field list
 * with an index, because the length of a question depends on its kind, and fill one template per
 * question. The joined questions then go through insertQuestions into the page frame. Question,
 * choice and answer texts are escaped on the way in. The header placeholders are still in the
 * returned page, and fillHeaderBlock replaces them one at a time afterwards.
 */
#include "common/exampage.h"

#include "common/numbers.h"
#include "net/envelope.h"

#include <QStringList>

namespace ExamTemplates {

// The msgtxt element must stay a sibling of the textarea: textchange looks for it only among the
// children of the textarea's parent, and shows no count of remaining letters when it is not there.
QString limitedTextTemplate()
{
    return QStringLiteral(
        "<div id='soal'>السؤال رقم : #nu#</div>\n<div id='soal2'>#soal#</div>\n<div id='soaltxt'>\n"
        "<div id='notetxt'>#notetxt#</div>\n    <form>\n    <div id='msgtxt'></div>\n"
        "        <textarea id='texarea' onkeyup='textchange(this);' maxlength='#mx#'></textarea>\n"
        "        <div id='note'></div>\n    </form>\n</div>\n");
}

// The textarea element must stay identical to emptyArea in renderAnsweredExam, which swaps it for
// the answer. If the two differ, the replacement finds nothing and the answer does not appear.
QString freeTextTemplate()
{
    return QStringLiteral(
        "<div id='soal'>السؤال رقم : #nu#</div>\n<div id='soal2'>#soal#</div>\n<div id='soaltxt'>\n"
        "    <form>\n        <textarea id='texarea'></textarea>\n        <div id='note'></div>\n"
        "    </form>\n</div>\n");
}

QString multiChoiceTemplate()
{
    return QStringLiteral(
        "<div id='soal'>السؤال رقم : #nu#</div>\n<div id='soal2'>أشر على الأجوبة الصحيحة</div>\n"
        "<div id='soal2'>#soal#</div>\n<div id='soaltxt'>\n    <form>\n        #choi#"
        "        <div id='note'></div>\n    </form>\n</div>\n");
}

// The form around the choices keeps the questions apart: the radio buttons share the name R1 on
// the whole page, and without separate forms a choice in one question would clear the choice in
// another.
QString singleChoiceTemplate()
{
    return QStringLiteral(
        "<div id='soal'>السؤال رقم : #nu#</div>\n<div id='soal2'>اختر الجواب الصحيح</div>\n"
        "<div id='soal2'>#soal#</div>\n<div id='soaltxt'>\n    <form>\n        #choi#\n"
        "        <div id='note'></div>\n    </form>\n</div>\n");
}

// This is markup, so it must be inserted without Html::escape.
QString noArabicNote()
{
    return QStringLiteral(
        "<font color='#0000FF'>الإدارة : لم تصل أجوبتك بالعربية لأن جهازك لا يدعم العربية وقد ألغي من التنقيط</font>");
}

// The ids repeat with each question, so the script starts from the focused field instead of
// looking elements up by id. keybordvr and keyborddel work at the end of the field's text, not at
// the cursor, and return 'no' when no text field has the focus. With a maxlength of 5, "abcd" plus
// "xy" becomes "abcdx" and the counter shows 0. They call textchange themselves because a value
// set by script raises no key event.
QString examPageTemplate()
{
    return QStringLiteral(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
        "<head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
        "<title></title>\n"
        "<link href=\"qrc:/Resources/html/style.css\" rel=\"stylesheet\" type=\"text/css\" />\n"
        "</head>\n"
        "<script type=\"text/javascript\">\n"
        "//<![CDATA[\n"
        "function isTextField(e) {\n"
        "    if (!e || !e.tagName) return false;\n"
        "    var tag = e.tagName.toLowerCase();\n"
        "    if (tag == 'textarea') return true;\n"
        "    if (tag != 'input') return false;\n"
        "    var type = (e.getAttribute('type') || 'text').toLowerCase();\n"
        "    return type == 'text';\n"
        "}\n"
        "function maxLengthOf(obj) {\n"
        "    var m = obj.getAttribute('maxlength');\n"
        "    if (m === null || m === '') return -1;\n"
        "    var n = parseInt(m, 10);\n"
        "    return isNaN(n) ? -1 : n;\n"
        "}\n"
        "function keybordvr(txt) {\n"
        "    var e = document.activeElement;\n"
        "    if (isTextField(e)) {\n"
        "        e.value = e.value + txt;\n"
        "        var m = maxLengthOf(e);\n"
        "        if (m > -1) e.value = e.value.substring(0, m);\n"
        "        textchange(e);\n"
        "        return 'ok';\n"
        "    }\n"
        "    alert('من فضلك : ضع المؤشر حيث تريد الكتابة');\n"
        "    return 'no';\n"
        "}\n"
        "function keyborddel() {\n"
        "    var e = document.activeElement;\n"
        "    if (isTextField(e)) {\n"
        "        e.value = e.value.substring(0, e.value.length - 1);\n"
        "        textchange(e);\n"
        "        return 'ok';\n"
        "    }\n"
        "    return 'no';\n"
        "}\n"
        "function textchange(obj) {\n"
        "    var parent = obj.parentNode;\n"
        "    if (!parent) return;\n"
        "    var msg = null;\n"
        "    for (var i = 0; i < parent.childNodes.length; i++) {\n"
        "        if (parent.childNodes[i].id == 'msgtxt') { msg = parent.childNodes[i]; break; }\n"
        "    }\n"
        "    var m = maxLengthOf(obj);\n"
        "    if (msg && m != -1)\n"
        "        msg.innerHTML = 'عدد الحروف المتبقية :' + (m - obj.value.length);\n"
        "}\n"
        "function getPosition(element) {\n"
        "    var x = 0, y = 0;\n"
        "    while (element) {\n"
        "        x += element.offsetLeft - element.scrollLeft + element.clientLeft;\n"
        "        y += element.offsetTop - element.scrollTop + element.clientTop;\n"
        "        element = element.offsetParent;\n"
        "    }\n"
        "    return { x: x, y: y };\n"
        "}\n"
        "//]]>\n"
        "</script>\n"
        "<body>\n"
        "<table id=\"table1\">\n"
        "<tr><td id=\"top_left\"></td><td id=\"top\"></td><td id=\"top_right\"></td></tr>\n"
        "<tr><td id=\"left\"></td><td valign=\"top\" dir=\"rtl\">\n"
        "<div id='txt'>\n"
        "<div id='headtab'>\n"
        "<div id='basmal'><img src='qrc:/Resources/Basmala.png' alt='' /></div>\n"
        "<div id='title'>\n"
        "<div id='mada'>#mada#</div>\n"
        "<div id='userinfo'>#userinfo#</div>\n"
        "<div id='brimolinfo'>#brimolinfo#</div>\n"
        "<div id='total'>#total#</div>\n"
        "</div>\n"
        "</div>\n"
        "<div id='txtab'></div>\n"
        "</div>\n"
        "</td><td id=\"right\"></td></tr>\n"
        "<tr><td id=\"bot_left\"></td><td id=\"bot\"></td><td id=\"bot_right\"></td></tr>\n"
        "</table>\n"
        "</body>\n"
        "</html>\n");
}

} // namespace ExamTemplates

namespace Html {
// Quotes stay as they are, so the result suits text between tags, not attribute values. For "a<b"
// the first loop stops at 1, "a" is copied in one go, and the rest is appended as "&lt;" and "b".
QString escape(const QString &text)
{
    // Most texts hold none of the three: they are returned as they are.
    int i = 0;
    for (const int n = text.size(); i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>'))
            break;
    }
    if (i == text.size())
        return text;
    QString out;
    out.reserve(text.size() + 16);
    out.append(text.constData(), i);
    for (const QChar c : text.midRef(i)) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}
} // namespace Html

namespace {
QString insertQuestions(const QString &questions)
{
    static const QString page = ExamTemplates::examPageTemplate();
    static const QString slot = QStringLiteral("<div id='txtab'></div>");
    // Searched once, as the template is constant. The slot must match the template character for
    // character, since the position is used below without a check.
    static const int at = page.indexOf(slot);
    // Built in one piece: the page is large, and every copy of it counts.
    QString out;
    // The new element is only two line breaks longer than the slot it replaces, so 16 spare
    // characters avoid a reallocation.
    out.reserve(page.size() + questions.size() + 16);
    out.append(page.constData(), at);
    out.append(QStringLiteral("<div id='txtab'>\n"));
    out.append(questions);
    out.append(QStringLiteral("\n</div>"));
    out.append(page.constData() + at + slot.size(), page.size() - at - slot.size());
    return out;
}

QString fillQuestion(QString tpl, const QString &text, int number)
{
    // The number first: a question text may hold "#nu#" itself.
    tpl.replace(QStringLiteral("#nu#"), QString::number(number));
    return tpl.replace(QStringLiteral("#soal#"), Html::escape(text));
}
QString fillChoiceQuestion(int kind, const QString &text, int number, const QString &choices)
{
    QString tpl = fillQuestion(kind == 2 ? ExamTemplates::multiChoiceTemplate()
                                         : ExamTemplates::singleChoiceTemplate(),
                               text, number);
    return tpl.replace(QStringLiteral("#choi#"), choices);
}
} // namespace

// The fields are a leading number, then for each question its text, its kind and the data of that
// kind: a letter limit for 1, a choice count and the choices for 2 and 3. "1|Q|3|2|A|B|" gives one
// single-choice question with the choices A and B. The leading number only decides whether there
// is a page at all; the loop runs on the fields themselves.
QString renderExam(const QString &document)
{
    const QStringList f = document.split(QLatin1Char('|'));
    if (Numbers::readInt(f.value(0)) == 0)
        return QString();

    static const QString checkbox = QStringLiteral("<input type=checkbox> ");
    static const QString radio = QStringLiteral("<input type=radio name=R1> ");
    static const QString lineEnd = QStringLiteral("<BR>\n");

    QString questions;
    int number = 0;
    int i = 1;
    // A question needs at least a text and a kind, so the last field cannot start one. This also
    // passes over the empty field that a closing '|' leaves.
    const int last = f.size() - 1;
    while (i < last) {
        const QString text = f.value(i);
        const int kind = Numbers::readInt(f.value(i + 1));
        ++number;
        if (kind == 1) {
            const int max = Numbers::readInt(f.value(i + 2));
            // A negative limit means none: the note stays empty, and a maxlength of -1 makes the
            // page script neither cut nor count.
            const QString note = max >= 0 ? QStringLiteral("ملاحظة : غير مسموح بتخطي ")
                                                + QString::number(max) + QStringLiteral(" حرف")
                                          : QString();
            QString tpl = ExamTemplates::limitedTextTemplate();
            // The limit and its note go in before the question text, so that a text holding "#mx#"
            // is shown unchanged.
            tpl.replace(QStringLiteral("#notetxt#"), note);
            tpl.replace(QStringLiteral("#mx#"), QString::number(max));
            questions += fillQuestion(tpl, text, number);
            i += 3;
        } else if (kind == 2 || kind == 3) {
            const int n = Numbers::readInt(f.value(i + 2));
            QString choices;
            int j = i + 3;
            // A count larger than the fields left gives just the choices that are there; zero or
            // less gives none, and the index still moves past the three leading fields.
            for (int c = 0; c < n && j <= last; ++c, ++j)
                choices += (kind == 2 ? checkbox : radio) + Html::escape(f.at(j)) + lineEnd;
            questions += fillChoiceQuestion(kind, text, number, choices);
            i = qMax(j, i + 3);
        } else {
            // An unknown kind shows nothing but has already used up its number, so the next
            // question is numbered after the gap.
            i += 2;
        }
    }
    return insertQuestions(questions);
}

// Here a text question carries its answer in the third field, and each choice starts with a
// four-character mark. Without any '<:>' there are no questions, and the result is empty.
QString renderAnsweredExam(const QString &answers)
{
    const QString text = filterPayload(answers);
    if (text.isEmpty())
        return QString();
    const QStringList f = text.split(QStringLiteral("<:>"));
    if (f.size() == 1)
        return QString();

    static const QString ticked = QStringLiteral("<input disabled checked type=checkbox>");
    static const QString unticked = QStringLiteral("<input disabled         type=checkbox>");
    // The chosen radio button needs no disabling: a click cannot clear it, and the others in its
    // group are disabled. A ticked checkbox could be cleared, so it is disabled too.
    static const QString chosen = QStringLiteral("<input checked  type=radio name=R1>");
    static const QString notChosen = QStringLiteral("<input disabled type=radio name=R1>");
    static const QString lineEnd = QStringLiteral("<BR>\n");
    static const QString emptyArea = QStringLiteral("<textarea id='texarea'></textarea>");

    const int count = Numbers::readInt(f.value(0));
    QString questions;
    int number = 0;
    int w = 1;
    for (;;) {
        ++number;
        const QString question = f.value(w);
        const int kind = Numbers::readInt(f.value(w + 1));
        if (kind == 1) {
            const QString answer = f.value(w + 2);
            QString tpl = fillQuestion(ExamTemplates::freeTextTemplate(), question, number);
            tpl.replace(emptyArea, (answer.contains(QLatin1String("???"))
                                        ? ExamTemplates::noArabicNote()
                                        : Html::escape(answer))
                                       + QLatin1Char('\n'));
            questions += tpl;
            w += 3;
        } else if (kind == 2 || kind == 3) {
            const int n = Numbers::readInt(f.value(w + 2));
            QString choices;
            int j = w + 3;
            for (int c = 0; c < n && j < f.size(); ++c, ++j) {
                // "[on]Paris" becomes a marked choice "Paris". The first four characters are
                // dropped from an unmarked choice as well, whatever they are.
                const QString field = f.at(j);
                const bool on = field.left(4) == QLatin1String("[on]");
                const QString element = kind == 2 ? (on ? ticked : unticked) : (on ? chosen : notChosen);
                choices += element + Html::escape(field.mid(4)) + lineEnd;
            }
            questions += fillChoiceQuestion(kind, question, number, choices);
            w = qMax(j, w + 3);
        } else {
            w += 2;
        }
        // Tested after the question, so one question is built even for a count of 0. Running out
        // of fields ends the loop when the count promises more.
        if (number >= count || w >= f.size())
            break;
    }
    return insertQuestions(questions);
}

// Matches the whole element, not just "#id#", so the same mark inside an escaped question text is
// left alone. The content goes in as markup. Once filled, the placeholder is gone, and a second
// call for the same id changes nothing.
QString fillHeaderBlock(const QString &page, const QString &id, const QString &content)
{
    const QString open = QStringLiteral("<div id='") + id + QStringLiteral("'>");
    const QString placeholder = open + QLatin1Char('#') + id + QLatin1Char('#') + QStringLiteral("</div>");
    QString out = page;
    return out.replace(placeholder, open + content + QStringLiteral("</div>"));
}

// HTML shows a plain line break as a space, hence the tags.
QString instituteNameForPage(const QString &instituteName)
{
    QString out = instituteName;
    return out.replace(QLatin1Char('\n'), QStringLiteral("<br />"));
}
