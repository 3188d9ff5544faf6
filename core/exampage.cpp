/*
 * Builds an exam's HTML page from delimited text: renderExam makes the page to fill in,
 * renderAnsweredExam the one showing the answers given. Both walk the fields with an index that
 * moves on by the length of each question record, fill a question template cut beforehand and
 * append it to one PageWriter, whose finish() closes the page. The header placeholders are still
 * in that page, and fillPageHeader replaces them afterwards. Templates are cut once and kept in
 * function statics, so their placeholders must keep the exact spelling the cutting code searches
 * for.
 */
#include "core/exampage.h"

#include "core/envelope.h"
#include "core/numbers.h"

#include <QStringList>
#include <QVector>

#include <initializer_list>

namespace ExamTemplates {

QString limitedTextTemplate()
{
    // The msgtxt block has to stay a sibling of the text area: the page script's textchange()
    // looks for it among the children of the area's parent.
    return QStringLiteral(
        "<div id='soal'>السؤال رقم : #nu#</div>\n<div id='soal2'>#soal#</div>\n<div id='soaltxt'>\n"
        "<div id='notetxt'>#notetxt#</div>\n    <form>\n    <div id='msgtxt'></div>\n"
        "        <textarea id='texarea' onkeyup='textchange(this);' maxlength='#mx#'></textarea>\n"
        "        <div id='note'></div>\n    </form>\n</div>\n");
}

QString freeTextTemplate()
{
    // answeredText() searches for the empty text area letter for letter as a placeholder; with
    // another attribute or a space in it the slot is not found and the answer is left out of the
    // page.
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

QString singleChoiceTemplate()
{
    return QStringLiteral("<div id='soal'>السؤال رقم : #nu#</div>\n<div id='soal2'>اختر الجواب الصحيح</div>\n"
                          "<div id='soal2'>#soal#</div>\n<div id='soaltxt'>\n    <form>\n        #choi#\n"
                          "        <div id='note'></div>\n    </form>\n</div>\n");
}

QString noArabicNote()
{
    return QStringLiteral("<font color='#0000FF'>الإدارة : لم تصل أجوبتك بالعربية لأن جهازك لا يدعم العربية "
                          "وقد ألغي من التنقيط</font>");
}

// PageWriter cuts this text at the empty txtab block, and fillHeaderBlock looks for the mada,
// userinfo, brimolinfo and total blocks with their placeholders. Quotes and spacing of these five
// must match those searches exactly.
QString examPageTemplate()
{
    // The script sets the field's value itself, which the maxlength attribute does not limit, so
    // keybordvr() cuts the text to the limit and then calls textchange() by hand, as no key event
    // comes from such a change. maxLengthOf() returns -1 for no limit. The 'ok' or 'no' tells the
    // caller whether a text field had the focus.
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
// Works in one pass over the characters, so the ampersand of an entity just written is not escaped
// again: "a<b" becomes "a&lt;b". Quotes pass through unchanged.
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
    // The first i characters are known to need no escaping and are copied in one go; the loop goes
    // on at the character that stopped the search.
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
// The page template around its question block, split once. A renderer
// writes the head, its questions and the tail into one string reserved up
// front: the page is large, and every copy or regrowth of it counts.
class PageWriter
{
public:
    explicit PageWriter(int sizeHint)
    {
        // These statics are set up on the first call and live until the program ends, which is why
        // m_tail can be a plain pointer. The head leaves the txtab block open and the tail begins
        // by closing it, so whatever is appended between them lands inside that block.
        static const QString page = ExamTemplates::examPageTemplate();
        static const QString slot = QStringLiteral("<div id='txtab'></div>");
        static const int at = page.indexOf(slot);
        static const QString head = page.left(at) + QStringLiteral("<div id='txtab'>\n");
        static const QString tail = QStringLiteral("\n</div>") + page.mid(at + slot.size());
        m_tail = &tail;
        m_out.reserve(head.size() + sizeHint + tail.size());
        m_out += head;
    }
    QString &text() { return m_out; }
    // To be called once, after the last question: each call appends the tail again.
    QString finish()
    {
        m_out += *m_tail;
        return m_out;
    }

private:
    QString m_out;
    const QString *m_tail = nullptr;
};

// A question template cut at its placeholders once, then filled by
// appending: what is put in (a question text, a choice) is never searched
// for placeholders itself.
class QuestionTemplate
{
public:
    // Cuts at whichever placeholder comes next in the text, whatever its rank in the list. "Q#nu#:
    // #soal#." with the list #nu#, #soal# gives the literals "Q", ": " and "." and the slots 0 and
    // 1. There is always one literal more than slots, which appendTo relies on.
    QuestionTemplate(const QString &text, const QStringList &placeholders)
    {
        int from = 0;
        for (;;) {
            int next = -1;
            int which = -1;
            for (int p = 0; p < placeholders.size(); ++p) {
                const int at = text.indexOf(placeholders.at(p), from);
                if (at >= 0 && (next < 0 || at < next)) {
                    next = at;
                    which = p;
                }
            }
            if (next < 0)
                break;
            m_literals << text.mid(from, next - from);
            m_slots << which;
            from = next + placeholders.at(which).size();
        }
        m_literals << text.mid(from);
    }

    // values[i] goes where placeholder i stood.
    void appendTo(QString &out, std::initializer_list<QStringView> values) const
    {
        // The values follow the order of the placeholder list, not of the template text, and their
        // number is not checked: a caller must pass one for each placeholder in the list.
        const QStringView *v = values.begin();
        for (int i = 0; i < m_slots.size(); ++i) {
            out += m_literals.at(i);
            out += v[m_slots.at(i)];
        }
        out += m_literals.last();
    }

private:
    QStringList m_literals;
    QVector<int> m_slots;
};

// A mark must be spelled as in the templates, otherwise no slot is cut for it and its value never
// reaches the page.
const QString numberMark = QStringLiteral("#nu#");
const QString textMark = QStringLiteral("#soal#");
const QString choicesMark = QStringLiteral("#choi#");

const QuestionTemplate &limitedText()
{
    static const QuestionTemplate t(
        ExamTemplates::limitedTextTemplate(),
        {numberMark, textMark, QStringLiteral("#notetxt#"), QStringLiteral("#mx#")});
    return t;
}
const QuestionTemplate &choices(int kind)
{
    // Both templates are cut with the same placeholder list, so a caller passes number, text and
    // choices in the same order for either kind.
    static const QuestionTemplate multi(ExamTemplates::multiChoiceTemplate(),
                                        {numberMark, textMark, choicesMark});
    static const QuestionTemplate single(ExamTemplates::singleChoiceTemplate(),
                                         {numberMark, textMark, choicesMark});
    return kind == 2 ? multi : single;
}
// The answered text question: its empty text area is where the answer goes.
const QuestionTemplate &answeredText()
{
    // The text area itself is the placeholder, so it drops out and the answer stands in its place
    // as page text, not inside a field.
    static const QuestionTemplate t(
        ExamTemplates::freeTextTemplate(),
        {numberMark, textMark, QStringLiteral("<textarea id='texarea'></textarea>")});
    return t;
}
} // namespace

namespace {
// A field as the page shows it: itself when it holds nothing to escape (most
// do), else its escaped copy in buffer.
QStringView escaped(QStringView text, QString &buffer)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>')) {
            // The view returned here points into the buffer, so it holds only until the buffer is
            // used again. Texts needed at the same time, such as a question and its choices, need
            // a buffer each.
            buffer = Html::escape(text.toString());
            return buffer;
        }
    }
    return text;
}

// Numbers::readInt of a field, without a copy for the plain decimals that
// documents hold.
int intOf(QStringView text)
{
    const int n = int(text.size());
    const bool negative = n > 1 && text.at(0) == QLatin1Char('-');
    // Up to nine digits fit an int without overflow (999999999 at most). An empty field, a longer
    // one, a lone minus sign or any other character goes to Numbers::readInt, so that it alone
    // decides such cases.
    if (n == 0 || n - int(negative) > 9)
        return Numbers::readInt(text.toString());
    int value = 0;
    for (int i = int(negative); i < n; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return Numbers::readInt(text.toString());
        value = value * 10 + int(c - '0');
    }
    return negative ? -value : value;
}
} // namespace

QString renderExam(const QString &document)
{
    // The fields are references into the document, not copies. After the first field come the
    // questions: text, 1 and the length limit, or text, 2 or 3, the number of choices and the
    // choices. "2|Q1|2|2|a|b|Q2|1|50" has its questions at the fields 1 and 6.
    const QVector<QStringRef> f = document.splitRef(QLatin1Char('|'));
    const auto field = [&f](int i) { return i < f.size() ? QStringView(f.at(i)) : QStringView(); };
    // The first field only decides whether there is a page at all; the loop below runs by the
    // fields present, not by this number.
    if (intOf(field(0)) == 0)
        return QString();

    static const QString checkbox = QStringLiteral("<input type=checkbox> ");
    // All radio buttons share the name R1; it is the form around each question that keeps the
    // groups apart.
    static const QString radio = QStringLiteral("<input type=radio name=R1> ");
    static const QString lineEnd = QStringLiteral("<BR>\n");
    static const QString notePrefix = QStringLiteral("ملاحظة : غير مسموح بتخطي ");
    static const QString noteSuffix = QStringLiteral(" حرف");

    // About what a question's template and texts come to.
    PageWriter page(document.size() * 2 + f.size() * 160);
    QString &out = page.text();
    QString textBuffer, choiceBuffer, lines, note;
    int number = 0;
    int i = 1;
    // A question needs at least a text and a kind, so the last field can never start one; a
    // trailing empty field left by a final bar is passed over this way.
    const int last = f.size() - 1;
    while (i < last) {
        const QStringView text = escaped(field(i), textBuffer);
        const int kind = intOf(field(i + 1));
        // The number goes up before the kind is known, so a question of an unknown kind leaves a
        // gap: with such a one in second place the page shows 1 and 3.
        const QString numberText = QString::number(++number);
        if (kind == 1) {
            const int max = intOf(field(i + 2));
            const QString maxText = QString::number(max);
            note.resize(0);
            // A negative limit gets no note, yet still goes into maxlength; the page script takes
            // -1 there as no limit.
            if (max >= 0)
                note += notePrefix + maxText + noteSuffix;
            limitedText().appendTo(out, {numberText, text, note, maxText});
            i += 3;
        } else if (kind == 2 || kind == 3) {
            const int n = intOf(field(i + 2));
            lines.resize(0);
            int j = i + 3;
            // The count comes from the document, so the end of the fields bounds the loop as well;
            // a count of zero or less gives a question without choices.
            for (int c = 0; c < n && j <= last; ++c, ++j) {
                lines += kind == 2 ? checkbox : radio;
                lines += escaped(f.at(j), choiceBuffer);
                lines += lineEnd;
            }
            choices(kind).appendTo(out, {numberText, text, lines});
            // The next question starts after the choices really read, and at least three fields
            // on, so the walk always moves forward.
            i = qMax(j, i + 3);
        } else {
            // The length of an unknown record cannot be told: only its text and kind are skipped,
            // and the field after them is read as the next question's text.
            i += 2;
        }
    }
    return page.finish();
}

QString renderAnsweredExam(const QString &answers)
{
    // The filter also lower-cases the text, and the "[on]" test further down depends on that.
    const QString text = filterPayload(answers);
    if (text.isEmpty())
        return QString();
    const QVector<QStringRef> f = text.splitRef(QStringLiteral("<:>"));
    // Without a single separator there is no question to show.
    if (f.size() == 1)
        return QString();
    const auto field = [&f](int i) { return i < f.size() ? QStringView(f.at(i)) : QStringView(); };

    static const QString ticked = QStringLiteral("<input disabled checked type=checkbox>");
    static const QString unticked = QStringLiteral("<input disabled         type=checkbox>");
    static const QString chosen = QStringLiteral("<input checked  type=radio name=R1>");
    static const QString notChosen = QStringLiteral("<input disabled type=radio name=R1>");
    static const QString lineEnd = QStringLiteral("<BR>\n");
    static const QString noArabic = ExamTemplates::noArabicNote();

    // Here the first field does bound the loop, but it is tested after a question is handled, so
    // one question is read even when the count is 0.
    const int count = intOf(field(0));
    PageWriter page(text.size() * 2 + f.size() * 160);
    QString &out = page.text();
    QString questionBuffer, answerBuffer, choiceBuffer, lines, shown;
    int number = 0;
    int w = 1;
    for (;;) {
        const QString numberText = QString::number(++number);
        const QStringView question = escaped(field(w), questionBuffer);
        const int kind = intOf(field(w + 1));
        if (kind == 1) {
            const QStringView answer = field(w + 2);
            shown.resize(0);
            // The note replaces the whole answer and goes in as markup, while an ordinary answer
            // is escaped.
            if (answer.contains(QLatin1String("???")))
                shown += noArabic;
            else
                shown += escaped(answer, answerBuffer);
            shown += QLatin1Char('\n');
            answeredText().appendTo(out, {numberText, question, shown});
            w += 3;
        } else if (kind == 2 || kind == 3) {
            const int n = intOf(field(w + 2));
            lines.resize(0);
            int j = w + 3;
            for (int c = 0; c < n && j < f.size(); ++c, ++j) {
                const QStringView choice = f.at(j);
                // A choice carries a mark of four characters before its text. "[on]paris" is shown
                // ticked as "paris"; with any other start it is shown unticked and its first four
                // characters are dropped all the same. The qMin keeps the cut inside a choice
                // shorter than four.
                const bool on = choice.startsWith(QLatin1String("[on]"));
                lines += kind == 2 ? (on ? ticked : unticked) : (on ? chosen : notChosen);
                lines += escaped(choice.mid(qMin<qsizetype>(4, choice.size())), choiceBuffer);
                lines += lineEnd;
            }
            choices(kind).appendTo(out, {numberText, question, lines});
            w = qMax(j, w + 3);
        } else {
            w += 2;
        }
        // Whichever comes first ends the page: the announced number of questions or the end of the
        // fields.
        if (number >= count || w >= f.size())
            break;
    }
    return page.finish();
}

// Replaces the whole block, for "total" the text <div id='total'>#total#</div>, so a "#total#"
// elsewhere is left alone. The content goes in as it is, so it must already be HTML. Once filled,
// the block no longer matches and a second call with the same id changes nothing.
QString fillHeaderBlock(const QString &page, const QString &id, const QString &content)
{
    const QString open = QStringLiteral("<div id='") + id + QStringLiteral("'>");
    const QString placeholder = open + QLatin1Char('#') + id + QLatin1Char('#') + QStringLiteral("</div>");
    QString out = page;
    return out.replace(placeholder, open + content + QStringLiteral("</div>"));
}

// Expects a name that is already escaped: escaping afterwards would turn the line breaks put in
// here into visible text.
QString instituteNameForPage(const QString &instituteName)
{
    QString out = instituteName;
    return out.replace(QLatin1Char('\n'), QStringLiteral("<br />"));
}

// Name and email are escaped here because the result is markup that fillHeaderBlock inserts
// unchanged; escaping it again would show the line break as text.
QString studentLines(const QString &name, const QString &email)
{
    return QStringLiteral("الاسم : ") + Html::escape(name) + QStringLiteral("<br />البريد: ")
        + Html::escape(email);
}

QString blankStudentLines() { return QStringLiteral("الاسم :<br /><br />البريد:<br />"); }

QString notGradedText() { return QStringLiteral("لم يتم تصحيح هذا الامتحان بعد"); }

// Only the institute is escaped here; student, subject and total must come as finished HTML.
QString fillPageHeader(const QString &page, const PageHeader &header)
{
    QString out = fillHeaderBlock(page, QStringLiteral("userinfo"), header.student);
    out = fillHeaderBlock(out, QStringLiteral("brimolinfo"),
                          instituteNameForPage(Html::escape(header.institute)));
    out = fillHeaderBlock(out, QStringLiteral("mada"), header.subject);
    // Without a total its placeholder stays in the page, where a later fillHeaderBlock call can
    // still fill it.
    if (header.total)
        out = fillHeaderBlock(out, QStringLiteral("total"), *header.total);
    return out;
}
