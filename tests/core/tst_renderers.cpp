/*
 * Renders exams from small delimited strings and compares the HTML that comes out, character for
 * character. The question tests cut the list out of the page with questionsOf and compare it
 * whole, so a changed space or line break fails a row. The header tests read single blocks with
 * blockOf after the placeholders were filled. Both helpers return a text in angle brackets when
 * they find no opening marker, so a broken page shows up as a readable difference.
 * pageHeaders_data also writes to the shared client state, and does so before it builds its pages.
 */
#include "support/testmain.h"

#include "core/clientstate.h"
#include "core/exampage.h"
#include "core/preview.h"
#include "core/reportpage.h"
#include "taking/FrmWeb.h"

// The two renderers and the header blocks, compared with the exact element
// texts that later steps search for.
class TestRenderers : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the slot ending in _data first, then runs the slot of the plain name once for
    // each row it added. The pair is matched by name, so both must be renamed together.
    void examQuestions_data();
    void examQuestions();
    void answeredQuestions_data();
    void answeredQuestions();
    void unrenderable_data();
    void unrenderable();
    void pageFrame();
    void headerBlocks();
    void pageHeaders_data();
    void pageHeaders();
};

namespace {
// The question list between "<div id='txtab'>\n" and "\n</div>".
QString questionsOf(const QString &page)
{
    // The line break belongs to the marker. The empty block of the template has none, so an
    // unfilled page is reported as not found.
    const QString open = QStringLiteral("<div id='txtab'>\n");
    const int from = page.indexOf(open);
    // Questions close divs of their own, so one closing tag would not mark the end. The two divs
    // followed by the table cell do, and searching from the back keeps question markup from being
    // taken for it.
    const int to = page.lastIndexOf(QStringLiteral("\n</div>\n</div>\n</td>"));
    // An empty string would not do here: the row with a count and no records expects an empty
    // list, and would pass on a page that has no list at all.
    if (from < 0 || to < 0)
        return QStringLiteral("<not found>");
    // The length is counted from the end of the opening marker, so neither marker is in the
    // result. The line break before the closing divs is left out as well, while the one that ends
    // the last question stays.
    return page.mid(from + open.size(), to - from - open.size());
}
} // namespace

// A document is a count followed by fields split at "|": the question text, its kind, then what
// that kind needs. Kind 1 takes a character limit; kinds 2 and 3 take a number of choices and then
// the choices, shown as checkboxes and as radio buttons.
void TestRenderers::examQuestions_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("questions");
    // With -1 the note about the limit stays empty, but the value is still written into maxlength.
    QTest::newRow("free text without limit")
        << "1|question one|1|-1"
        << QStringLiteral(
               "<div id='soal'>السؤال رقم : 1</div>\n<div id='soal2'>question one</div>\n<div id='soaltxt'>\n"
               "<div id='notetxt'></div>\n    <form>\n    <div id='msgtxt'></div>\n"
               "        <textarea id='texarea' onkeyup='textchange(this);' maxlength='-1'></textarea>\n"
               "        <div id='note'></div>\n    </form>\n</div>\n");
    // Zero is a limit like any other: the note names it and maxlength carries it. A test for
    // "greater than zero" in the renderer would lose the note and fail here.
    QTest::newRow("limit 0")
        << "1|q|1|0"
        << QStringLiteral(
               "<div id='soal'>السؤال رقم : 1</div>\n<div id='soal2'>q</div>\n<div id='soaltxt'>\n"
               "<div id='notetxt'>ملاحظة : غير مسموح بتخطي 0 حرف</div>\n    <form>\n    <div "
               "id='msgtxt'></div>\n"
               "        <textarea id='texarea' onkeyup='textchange(this);' maxlength='0'></textarea>\n"
               "        <div id='note'></div>\n    </form>\n</div>\n");
    // The radio buttons share the name R1, which makes them one group in the page. Their list ends
    // with an extra blank line that the checkbox list of the next row does not have.
    QTest::newRow("one of two")
        << "1|question two|3|2|yes|no"
        << QStringLiteral("<div id='soal'>السؤال رقم : 1</div>\n<div id='soal2'>اختر الجواب الصحيح</div>\n"
                          "<div id='soal2'>question two</div>\n<div id='soaltxt'>\n    <form>\n        "
                          "<input type=radio name=R1> yes<BR>\n<input type=radio name=R1> no<BR>\n\n"
                          "        <div id='note'></div>\n    </form>\n</div>\n");
    // Three choices are claimed but one field is left, so one checkbox is expected, with no empty
    // ones to make up the number.
    QTest::newRow("several, fewer choices than claimed")
        << "1|q|2|3|a"
        << QStringLiteral(
               "<div id='soal'>السؤال رقم : 1</div>\n<div id='soal2'>أشر على الأجوبة الصحيحة</div>\n"
               "<div id='soal2'>q</div>\n<div id='soaltxt'>\n    <form>\n        "
               "<input type=checkbox> a<BR>\n        <div id='note'></div>\n    </form>\n</div>\n");
    // An unknown kind consumes its text and kind; numbering still counts it.
    QTest::newRow("unknown kind")
        << "2|odd|7|next|1|5"
        << QStringLiteral(
               "<div id='soal'>السؤال رقم : 2</div>\n<div id='soal2'>next</div>\n<div id='soaltxt'>\n"
               "<div id='notetxt'>ملاحظة : غير مسموح بتخطي 5 حرف</div>\n    <form>\n    <div "
               "id='msgtxt'></div>\n"
               "        <textarea id='texarea' onkeyup='textchange(this);' maxlength='5'></textarea>\n"
               "        <div id='note'></div>\n    </form>\n</div>\n");
    // Data is put into the page as text.
    QTest::newRow("escaped text")
        << "1|a & <b>|3|1|<script>x</script>"
        << QStringLiteral("<div id='soal'>السؤال رقم : 1</div>\n<div id='soal2'>اختر الجواب الصحيح</div>\n"
                          "<div id='soal2'>a &amp; &lt;b&gt;</div>\n<div id='soaltxt'>\n    <form>\n        "
                          "<input type=radio name=R1> &lt;script&gt;x&lt;/script&gt;<BR>\n\n"
                          "        <div id='note'></div>\n    </form>\n</div>\n");
    // A placeholder written in a text is text too.
    QTest::newRow("placeholders in texts")
        << "1|#choi# #nu# #mx#|3|1|#soal#"
        << QStringLiteral("<div id='soal'>السؤال رقم : 1</div>\n<div id='soal2'>اختر الجواب الصحيح</div>\n"
                          "<div id='soal2'>#choi# #nu# #mx#</div>\n<div id='soaltxt'>\n    <form>\n        "
                          "<input type=radio name=R1> #soal#<BR>\n\n"
                          "        <div id='note'></div>\n    </form>\n</div>\n");
    // The count is valid but an empty field is all that follows. The page is still built, with an
    // empty list inside its markers, unlike the inputs in unrenderable_data, which give no page.
    QTest::newRow("count only, no records") << "3|" << QString();
}

void TestRenderers::examQuestions()
{
    QFETCH(QString, document);
    QFETCH(QString, questions);
    QCOMPARE(questionsOf(renderExam(document)), questions);
}

// Answered exams use "<:>" between fields instead of "|", with the same count, text and kind in
// front. A free text is followed by the answer; a choice question by the number of choices, each
// with a four-character mark such as [on] or [no] before its label.
void TestRenderers::answeredQuestions_data()
{
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QString>("questions");
    // Head and tail of a single free-text question numbered 1 with the text "q". The rows put the
    // expected answer between them.
    const QString freeHead = QStringLiteral("<div id='soal'>السؤال رقم : 1</div>\n<div "
                                            "id='soal2'>q</div>\n<div id='soaltxt'>\n    <form>\n        ");
    const QString freeTail = QStringLiteral("\n\n        <div id='note'></div>\n    </form>\n</div>\n");
    // The question goes in as "Q" and is expected as "q", so lower-casing covers the question text
    // and not just the answer.
    QTest::newRow("free text, lower-cased")
        << QStringLiteral("1<:>Q<:>1<:>Hello World") << freeHead + QStringLiteral("hello world") + freeTail;
    // The answer of question marks is replaced by a notice to the student. The font tag of the
    // notice must reach the page as markup, whereas tags typed in an answer are escaped, as the
    // next row shows.
    QTest::newRow("no arabic") << QStringLiteral("1<:>q<:>1<:>???? ??")
                               << freeHead
            + QStringLiteral("<font color='#0000FF'>الإدارة : لم تصل أجوبتك بالعربية لأن جهازك لا يدعم "
                             "العربية وقد ألغي من "
                             "التنقيط</font>")
            + freeTail;
    QTest::newRow("markup in an answer is text")
        << "1<:>q<:>1<:><img src=x onerror=alert(1)>"
        << freeHead + QStringLiteral("&lt;img src=x onerror=alert(1)&gt;") + freeTail;
    // "[ON]yes" gives a checked box labelled "yes", so the mark is matched whatever its case. "ab"
    // is shorter than a mark: it still takes one of the three places, as an unchecked box without
    // a label.
    QTest::newRow("[ON] counts, short field does not")
        << "1<:>q<:>2<:>3<:>[ON]yes<:>[no]no<:>ab"
        << QStringLiteral(
               "<div id='soal'>السؤال رقم : 1</div>\n<div id='soal2'>أشر على الأجوبة الصحيحة</div>\n"
               "<div id='soal2'>q</div>\n<div id='soaltxt'>\n    <form>\n        "
               "<input disabled checked type=checkbox>yes<BR>\n"
               "<input disabled         type=checkbox>no<BR>\n"
               "<input disabled         type=checkbox><BR>\n"
               "        <div id='note'></div>\n    </form>\n</div>\n");
    // The second choice carries [on] and comes out checked. The two spaces after "checked" are
    // part of the expected text, since the comparison is exact.
    QTest::newRow("single choice")
        << "1<:>q<:>3<:>2<:>[no]a<:>[on]b"
        << QStringLiteral("<div id='soal'>السؤال رقم : 1</div>\n<div id='soal2'>اختر الجواب الصحيح</div>\n"
                          "<div id='soal2'>q</div>\n<div id='soaltxt'>\n    <form>\n        "
                          "<input disabled type=radio name=R1>a<BR>\n"
                          "<input checked  type=radio name=R1>b<BR>\n\n"
                          "        <div id='note'></div>\n    </form>\n</div>\n");
    // N questions only, even when more records follow; never past the last field.
    QTest::newRow("stops at N") << QStringLiteral("1<:>q<:>1<:>a<:>q2<:>1<:>b")
                                << freeHead + QStringLiteral("a") + freeTail;
    // Nine choices are claimed and one field exists. The list must end with the fields, giving one
    // checkbox.
    QTest::newRow("choices beyond the fields")
        << "1<:>q<:>2<:>9<:>[on]x"
        << QStringLiteral(
               "<div id='soal'>السؤال رقم : 1</div>\n<div id='soal2'>أشر على الأجوبة الصحيحة</div>\n"
               "<div id='soal2'>q</div>\n<div id='soaltxt'>\n    <form>\n        "
               "<input disabled checked type=checkbox>x<BR>\n        <div id='note'></div>\n    "
               "</form>\n</div>\n");
}

void TestRenderers::answeredQuestions()
{
    QFETCH(QString, answers);
    QFETCH(QString, questions);
    QCOMPARE(questionsOf(renderAnsweredExam(answers)), questions);
}

// Inputs without a usable count in front. The second column picks the renderer, because both must
// refuse in the same way.
void TestRenderers::unrenderable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("answered");
    QTest::newRow("exam: zero") << "0|q|1|-1" << false;
    QTest::newRow("exam: not a number") << "x|q|1|-1" << false;
    QTest::newRow("exam: empty") << "" << false;
    QTest::newRow("answers: empty") << "" << true;
    QTest::newRow("answers: one field") << "damaged text" << true;
}

void TestRenderers::unrenderable()
{
    QFETCH(QString, text);
    QFETCH(bool, answered);
    // Callers can recognise a refusal by the empty page. QCOMPARE treats a null and an empty
    // QString as equal, so either passes.
    QCOMPARE(answered ? renderAnsweredExam(text) : renderExam(text), QString());
}

void TestRenderers::pageFrame()
{
    const QString page = renderExam(QStringLiteral("1|q|1|-1"));
    // The four header placeholders must survive rendering, as they are filled in a later step. The
    // script functions and the resource paths are checked by name, because a page without them
    // would still look complete to the question tests.
    for (const char *needle : {"<div id='mada'>#mada#</div>\n", "<div id='userinfo'>#userinfo#</div>\n",
                               "<div id='brimolinfo'>#brimolinfo#</div>\n", "<div id='total'>#total#</div>\n",
                               "qrc:/Resources/html/style.css", "qrc:/Resources/Basmala.png", "id=\"table1\"",
                               "function keybordvr(txt)", "function keyborddel()", "function textchange(obj)",
                               "function getPosition(element)", "<div id='txtab'>\n"})
        QVERIFY2(page.contains(QString::fromUtf8(needle)), needle);
    // The template holds an empty txtab block that rendering replaces with the list. Checking both
    // sides catches a template edited so that the replacement no longer finds its target.
    QVERIFY(!page.contains(QStringLiteral("<div id='txtab'></div>")));
    QVERIFY(ExamTemplates::examPageTemplate().contains(QStringLiteral("<div id='txtab'></div>")));
}

void TestRenderers::headerBlocks()
{
    QString page = renderExam(QStringLiteral("1|q|1|-1"));
    // The filler returns the changed page, so the result is assigned back before the next block is
    // filled.
    page = fillHeaderBlock(page, QStringLiteral("userinfo"), QStringLiteral("الاسم : x"));
    // The line break in the name has to become a br tag, since HTML would show it as a space.
    page = fillHeaderBlock(page, QStringLiteral("brimolinfo"), instituteNameForPage(QStringLiteral("A\nB")));
    QVERIFY(page.contains(QStringLiteral("<div id='userinfo'>الاسم : x</div>")));
    QVERIFY(page.contains(QStringLiteral("<div id='brimolinfo'>A<br />B</div>")));
    // A block no caller filled keeps its placeholder.
    QVERIFY(page.contains(QStringLiteral("<div id='mada'>#mada#</div>")));
}

namespace {
// Reads up to the first closing div after the opening tag, so it suits blocks that hold no div of
// their own.
QString blockOf(const QString &page, const QString &id)
{
    const QString open = QStringLiteral("<div id='") + id + QStringLiteral("'>");
    const int from = page.indexOf(open);
    if (from < 0)
        return QStringLiteral("<no block>");
    const int to = page.indexOf(QStringLiteral("</div>"), from);
    return page.mid(from + open.size(), to - from - open.size());
}
} // namespace

// Every page's head goes through one filler: the student and the institute
// come out escaped alike, whoever builds the page.
void TestRenderers::pageHeaders_data()
{
    // Holds angle brackets, an ampersand and a line break, so one name covers both the escaping
    // and the br tag.
    const QString institute = QStringLiteral("معهد <النور> & الفرقان\nالفرع");
    const QString student = QStringLiteral("الاسم : &lt;أحمد&gt;<br />البريد: a&amp;b@x.org");
    // The pages are built while the rows are added, so the state has to be set first.
    // FrmWeb::examPage gets no student or institute as an argument; both reach its page from here.
    ClientState &state = clientState();
    state.studentName = QStringLiteral("<أحمد>");
    state.studentEmail = QStringLiteral("a&b@x.org");
    state.instituteName = institute;

    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("userinfo");
    QTest::addColumn<QString>("mada");
    QTest::addColumn<QString>("total");
    QTest::newRow("exam window") << FrmWeb::examPage(QStringLiteral("1|q|1|-1"), QStringLiteral("الفقه <i>"),
                                                     3, 2)
                                 << student << QStringLiteral("الفقه &lt;i&gt; [ الفوح:3 - الفصل:2 ]")
                                 << QStringLiteral("<p align='center'>");
    // Name, mail and subject sit at positions 1, 2 and 9, and the answers come last in their "<:>"
    // form. Name and mail repeat the client state, so the same expected student text serves this
    // row.
    const QStringList record = {QStringLiteral("s"),
                                QStringLiteral("<أحمد>"),
                                QStringLiteral("a&b@x.org"),
                                QStringLiteral("17"),
                                QStringLiteral("i"),
                                QStringLiteral("no"),
                                QStringLiteral("5"),
                                QStringLiteral("3"),
                                QStringLiteral("2"),
                                QStringLiteral("الفقه <i>"),
                                QStringLiteral("1<:>q<:>1<:>a")};
    QTest::newRow("report viewer") << buildReportPage(record, institute).html << student
                                   << QStringLiteral("الفقه &lt;i&gt;") << notGradedText();
    // The composer's subject line goes in as typed.
    QTest::newRow("composer preview")
        << Preview::buildPage(
               QStringLiteral("1|q|1|-1"), Preview::rebuildCohortLabel(),
               {QStringLiteral("<b>الفقه</b>"), QStringLiteral("3"), QStringLiteral("2"), institute})
        << blankStudentLines() << QStringLiteral("<b>الفقه</b><br />الفوج :3 - الفصل : 2") << QString();
    // The subject is escaped by the caller and the institute is handed over raw, yet both come out
    // escaped: the filler treats them differently. Passing nullopt for the total leaves its
    // placeholder standing for a later step.
    QTest::newRow("answered, for the grading")
        << fillPageHeader(renderAnsweredExam(QStringLiteral("1<:>q<:>1<:>a")),
                          {studentLines(state.studentName, state.studentEmail), institute,
                           Html::escape(QStringLiteral("الفقه <i>")), std::nullopt})
        << student << QStringLiteral("الفقه &lt;i&gt;") << QStringLiteral("#total#");
}

void TestRenderers::pageHeaders()
{
    QFETCH(QString, page);
    QFETCH(QString, userinfo);
    QFETCH(QString, mada);
    QFETCH(QString, total);
    QCOMPARE(blockOf(page, QStringLiteral("userinfo")), userinfo);
    // The institute is the same in all four rows, so it is written here instead of in a column.
    QCOMPARE(blockOf(page, QStringLiteral("brimolinfo")),
             QStringLiteral("معهد &lt;النور&gt; &amp; الفرقان<br />الفرع"));
    QCOMPARE(blockOf(page, QStringLiteral("mada")), mada);
    // Compared by its beginning, as some totals go on after the part a row names. A row with an
    // empty total accepts whatever the block holds.
    QVERIFY2(blockOf(page, QStringLiteral("total")).startsWith(total),
             qPrintable(blockOf(page, QStringLiteral("total"))));
}

// The Q_OBJECT class is defined in this source file, so its moc output is included here, after the
// class is known.
VORLESK_TEST_MAIN(TestRenderers)
#include "tst_renderers.moc"
