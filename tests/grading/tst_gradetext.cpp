/*
 * Checks the functions that read, write and show grades, rebuild damaged answers and take apart
 * the lists sent by the server. A stored grade has a total before "::" and notes parted by ":"
 * after it: "15::" is a plain total, while "0::2:3.5" is graded by question and worth 5.5. Typed
 * input becomes such a text through totalText(), storedNote(), appendNote() and replaceNote(), and
 * applyGrades() puts it into a page made by renderAnsweredExam(). Nearly all tests are tables of
 * input and expected text and share no state.
 */
#include "support/testmain.h"

#include "core/exampage.h"
#include "core/gradetext.h"
#include "core/lists.h"
#include "core/repair.h"

#include <QFile>

// The text functions of grading, grade sheets and results, without a window.
class TestGradeText : public QObject
{
    Q_OBJECT
private slots:
    void reading_data();
    void reading();
    void numberFormat_data();
    void numberFormat();
    void typedTotals_data();
    void typedTotals();
    void typedNotes_data();
    void typedNotes();
    void writing_data();
    void writing();
    void gradesInPage_data();
    void gradesInPage();
    void perfectTwentyIsNotOver();
    void repair_data();
    void repair();
    void examList();
    void submissionList();
    void resultList_data();
    void resultList();
    void headerTeacher();
};

// An answered exam of n written questions: "n<:>q1<:>1<:>answer 1<:>...".
static QString writtenAnswers(int n)
{
    // The question count leads, then come three fields for each question, so n = 2 gives seven
    // fields. Kind 1 is a written answer.
    QStringList f {QString::number(n)};
    for (int i = 1; i <= n; ++i)
        f << QStringLiteral("q%1").arg(i) << QStringLiteral("1") << QStringLiteral("answer %1").arg(i);
    return f.join(QStringLiteral("<:>"));
}

// The outer div is already in the page around its #total# mark; the inner one with the same id is
// what applyGrades() puts in its place. Both therefore appear in the expected text.
static QString totalBlock(const QString &total)
{
    return QStringLiteral("<div id='total'><div id='total'>المجموع : <span id='nokta'> 20 / ") + total
        + QStringLiteral("</span></div></div>");
}

// The cases live in a file the server's unit tests read too, so the two
// readings of a stored grade text cannot drift apart.
void TestGradeText::reading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("total"); // gradeTotal
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<bool>("perQuestion");
    QTest::addColumn<bool>("integerZero"); // what the edit button tests

    // The path comes from the environment, so the test needs VORLESK_SOURCE_DIR to be set. If the
    // file cannot be opened, the check fails and no case is added.
    QFile file(qEnvironmentVariable("VORLESK_SOURCE_DIR")
               + QStringLiteral("/tests/data/gradetext-cases.tsv"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    int rows = 0;
    // The file is read without newline translation, so its lines must end in a bare line feed. A
    // carriage return would stick to the last field and make its "1" read as false.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Six fields: case name, grade text, expected total, notes, and two flags written as "1"
        // for true.
        const QStringList f = line.split(QLatin1Char('\t'));
        QVERIFY2(f.size() == 6, qPrintable(line));
        // "(none)" is needed because an empty field is something else: splitting an empty string
        // gives a list with one empty note, not an empty list.
        const QStringList notes =
            f.at(3) == QLatin1String("(none)") ? QStringList() : f.at(3).split(QLatin1Char(':'));
        QTest::newRow(qPrintable(f.at(0))) << f.at(1) << f.at(2) << notes << (f.at(4) == QLatin1String("1"))
                                           << (f.at(5) == QLatin1String("1"));
        ++rows;
    }
    // A file of blank lines and comments would test nothing and still look like a success, so at
    // least one case is demanded.
    QVERIFY(rows > 0);
}

void TestGradeText::reading()
{
    QFETCH(QString, text);
    QFETCH(QString, total);
    QFETCH(QStringList, notes);
    QFETCH(bool, perQuestion);
    QFETCH(bool, integerZero);
    // Four readings of the same text have to agree with each other, since callers choose by the
    // last two whether a grade is a total or a set of notes.
    QCOMPARE(GradeText::gradeTotal(text), total);
    QCOMPARE(GradeText::notes(text), notes);
    QCOMPARE(GradeText::isPerQuestion(text), perQuestion);
    QCOMPARE(GradeText::totalPartIsIntegerZero(text), integerZero);
}

void TestGradeText::numberFormat_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("2.5") << 2.5f << "2.5";
    QTest::newRow("15") << 15.0f << "15";
    // Six significant digits are written, with trailing zeros dropped. The exponent form starts at
    // a million and below 0.0001, so 123456 and 0.0001 stay in fixed form while 1234567 is rounded
    // to 1.23457e+06.
    QTest::newRow("third") << 1.0f / 3.0f << "0.333333";
    QTest::newRow("million") << 1e6f << "1e+06";
    QTest::newRow("six digits") << 123456.0f << "123456";
    QTest::newRow("rounded to six") << 1234567.0f << "1.23457e+06";
    QTest::newRow("small fixed") << 0.0001f << "0.0001";
    QTest::newRow("small exponent") << 0.00001f << "1e-05";
    // A float cannot hold 0.1 exactly; six digits are few enough to hide the difference.
    QTest::newRow("single precision 0.1") << 0.1f << "0.1";
    QTest::newRow("zero") << 0.0f << "0";
}

void TestGradeText::numberFormat()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(GradeText::writeNumber(value), text);
}

void TestGradeText::typedTotals_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // "" = refused
    // A total is stored as a number written anew, so the trailing zero goes and "12.50" becomes
    // "12.5::". Notes differ: typedNotes_data() keeps "3.50" as typed.
    QTest::newRow("12.50") << "12.50"
                           << "12.5::";
    QTest::newRow("integer") << "17"
                             << "17::";
    QTest::newRow("blanks") << " 9 "
                            << "9::";
    QTest::newRow("arabic-indic") << "١٢"
                                  << "12::";
    QTest::newRow("arabic decimal separator") << "١٢٫٥"
                                              << "12.5::";
    QTest::newRow("comma") << "12,5"
                           << "12.5::";
    QTest::newRow("arabic-indic with a comma") << "١٢,٧٥"
                                               << "12.75::";
    // Twenty is not a limit on typing; overLimit() reports such a total when the page is made.
    QTest::newRow("above 20 kept") << "25"
                                   << "25::";
    // Zero cannot be stored as a total, because a zero before "::" marks a grade given by
    // question.
    QTest::newRow("zero") << "0"
                          << "";
    QTest::newRow("negative") << "-3"
                              << "";
    QTest::newRow("text") << "abc"
                          << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("separator") << "12:5"
                               << "";
    // "inf" and "nan" are words that number parsing in Qt accepts, so they need a refusal of their
    // own.
    QTest::newRow("not finite") << "inf"
                                << "";
    QTest::newRow("nan") << "nan"
                         << "";
}

void TestGradeText::typedTotals()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QCOMPARE(GradeText::totalText(typed), stored);
}

void TestGradeText::typedNotes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("stored");
    QTest::newRow("integer") << "3" << true << "3";
    // Digits and the decimal separator are brought to one form, but the rest stays as typed:
    // "3.50" is not shortened, whereas "٣٫٥" becomes "3.5".
    QTest::newRow("decimal kept as typed") << "3.50" << true << "3.50";
    QTest::newRow("arabic-indic") << "٣" << true << "3";
    QTest::newRow("comma") << "12,5" << true << "12.5";
    QTest::newRow("arabic decimal separator") << "٣٫٥" << true << "3.5";
    // A comma is taken as a decimal separator, so two of them make no number.
    QTest::newRow("two separators") << "1,2,3" << false << "";
    QTest::newRow("blanks trimmed") << " 4 " << true << "4";
    // Unlike a total, a note may be negative.
    QTest::newRow("negative") << "-1" << true << "-1";
    // A colon inside a note would split it into two notes once stored, and a bar would end the
    // grade field in a list of results. Both are refused.
    QTest::newRow("colon") << "3:4" << false << "";
    QTest::newRow("bar") << "3|" << false << "";
    QTest::newRow("text") << "good" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("not finite") << "inf" << false << "";
}

void TestGradeText::typedNotes()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, stored);
    QCOMPARE(GradeText::isAcceptableNote(typed), accepted);
    // A refused note has no stored form, so storedNote() is called only after isAcceptableNote()
    // has agreed; for refused input the stored column is not read.
    if (accepted)
        QCOMPARE(GradeText::storedNote(typed), stored);
}

void TestGradeText::writing_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("k"); // 0 = append, else replace note k
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("after");
    // The first note also writes the leading "0::" that marks a grade given by question.
    QTest::newRow("first note") << "" << 0 << "3"
                                << "0::3";
    QTest::newRow("second note") << "0::3" << 0 << "4"
                                 << "0::3:4";
    // A total and notes do not live side by side: adding a note to "15::" drops the 15 and starts
    // again with that note alone.
    QTest::newRow("after a total: fresh notes") << "15::" << 0 << "3"
                                                << "0::3";
    QTest::newRow("after a fractional total") << "12.5::" << 0 << "2"
                                              << "0::2";
    // "0" has no "::" and so no notes part to add to; it is treated like an empty text.
    QTest::newRow("malformed: fresh notes") << "0" << 0 << "3"
                                            << "0::3";
    // Notes are counted from 1, so k = 2 changes the 3 in "0::2:3" and leaves the 2.
    QTest::newRow("edit note 2") << "0::2:3" << 2 << "4"
                                 << "0::2:4";
    QTest::newRow("edit note 1") << "0::2:3" << 1 << "5"
                                 << "0::5:3";
    // The empty part after "::" counts as one empty note, so note 1 exists and can be replaced.
    // The total 12.5 is lost, as it is when a note is appended.
    QTest::newRow("edit the empty note of a total") << "12.5::" << 1 << "7"
                                                    << "0::7";
}

void TestGradeText::writing()
{
    QFETCH(QString, before);
    QFETCH(int, k);
    QFETCH(QString, note);
    QFETCH(QString, after);
    // k = 0 can stand for appending because no note has the number 0.
    QCOMPARE(k == 0 ? GradeText::appendNote(before, note) : GradeText::replaceNote(before, k, note), after);
}

void TestGradeText::gradesInPage_data()
{
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("gradeText");
    QTest::addColumn<QStringList>("shownNotes");
    QTest::addColumn<QString>("total"); // "" = ungraded
    QTest::addColumn<bool>("overLimit");

    // A plain total fills no note, so the places at all three questions stay empty.
    QTest::newRow("total 15") << 3 << "15::" << QStringList() << "15" << false;
    // The notes go to the questions in order, and 2 + 3.5 + 1 = 6.5.
    QTest::newRow("three notes") << 3 << QStringLiteral("0::2:3.5:1")
                                 << QStringList {QStringLiteral("2"), QStringLiteral("3.5"),
                                                 QStringLiteral("1")}
                                 << QStringLiteral("6.5") << false;
    // 5 + 5 + 5 + 6 = 21 sets the over-limit mark; the total is still shown in full.
    QTest::newRow("above 20") << 4 << QStringLiteral("0::5:5:5:6")
                              << QStringList {QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("5"),
                                              QStringLiteral("6")}
                              << QStringLiteral("21") << true;
    // The third 4 has no question to go to and is left out of the sum, so the page shows 8. The
    // grade sheet counts such notes, so the two totals may differ.
    QTest::newRow("more notes than questions")
        << 2 << QStringLiteral("0::4:4:4") << QStringList {QStringLiteral("4"), QStringLiteral("4")}
        << QStringLiteral("8") << false;
    QTest::newRow("fewer notes than questions")
        << 3 << QStringLiteral("0::4") << QStringList {QStringLiteral("4")} << QStringLiteral("4") << false;
    // Splitting the empty part after "::" gives one empty note, shown as 0 at the first question;
    // the second question stays without a note.
    QTest::newRow("empty part 1 fills one note")
        << 2 << QStringLiteral("0::") << QStringList {QStringLiteral("0")} << QStringLiteral("0") << false;
    // Text without "::" has no notes, but it is not empty, so the exam counts as graded with total
    // 0.
    QTest::newRow("no notes part") << 2 << "x" << QStringList() << "0" << false;
    // The limit applies to a typed total as well as to a sum of notes.
    QTest::newRow("total above 20") << 1 << "22::" << QStringList() << "22" << true;
    QTest::newRow("ungraded") << 2 << "" << QStringList() << "" << false;
}

void TestGradeText::gradesInPage()
{
    QFETCH(int, questions);
    QFETCH(QString, gradeText);
    QFETCH(QStringList, shownNotes);
    QFETCH(QString, total);
    QFETCH(bool, overLimit);

    const QString page = renderAnsweredExam(writtenAnswers(questions));
    // The page has one empty note place for each question; applyGrades() depends on these, so
    // their number is checked before any grade is put in.
    QCOMPARE(page.count(QStringLiteral("<div id='note'></div>")), questions);
    const GradedPage graded = applyGrades(page, gradeText);

    QStringList shown;
    const QString open = QStringLiteral("<div id='note2'>النقطة : <span id='nokta'>");
    // Collects the filled notes in page order. Each search starts one character after the last
    // hit, so the same note is not found twice, and the text up to the closing tags is the note.
    for (int at = graded.html.indexOf(open); at >= 0; at = graded.html.indexOf(open, at + 1)) {
        const int start = at + open.size();
        shown << graded.html.mid(start, graded.html.indexOf(QStringLiteral("</span></div>"), start) - start);
    }
    QCOMPARE(shown, shownNotes);
    // Places that got no note must stay in the page unchanged: with 3 questions and 1 note, 2 are
    // left.
    QCOMPARE(graded.html.count(QStringLiteral("<div id='note'></div>")), questions - shownNotes.size());
    // The mark is replaced in each case, by a total or by the sentence for an ungraded exam.
    QVERIFY(!graded.html.contains(QStringLiteral("#total#")));
    if (total.isEmpty()) {
        QVERIFY(!graded.graded);
        QVERIFY(graded.html.contains(QStringLiteral("<div id='total'>لم يتم تصحيح هذا الامتحان بعد</div>")));
    } else {
        QVERIFY(graded.graded);
        QVERIFY2(graded.html.contains(totalBlock(total)), qPrintable(total));
    }
    QCOMPARE(graded.overLimit(), overLimit);
}

// Twenty made of three notes in tenths: the single-precision sum may land a
// hair above 20 while "20" is shown; only what is shown is compared.
void TestGradeText::perfectTwentyIsNotOver()
{
    // A small page of only three note places and the total mark; the loop below grades it more
    // than twenty thousand times, so no exam is rendered for it.
    const QString page = QStringLiteral("<div id='note'></div><div id='note'></div><div id='note'></div>"
                                        "<div id='total'>#total#</div>");
    int splits = 0;
    // Goes through all ways to split 200 tenths into three notes. The inner bound a + b <= 200
    // keeps c from going below zero.
    for (int a = 0; a <= 200; ++a) {
        for (int b = 0; a + b <= 200; ++b) {
            const int c = 200 - a - b;
            // Writes tenths with whole-number arithmetic, so 35 becomes "3.5" without a rounding
            // error of its own. The stated return type makes the joined parts a real QString.
            auto tenths = [](int n) -> QString {
                return QString::number(n / 10) + QLatin1Char('.') + QString::number(n % 10);
            };
            const QString text = QStringLiteral("0::") + tenths(a) + QLatin1Char(':') + tenths(b)
                + QLatin1Char(':') + tenths(c);
            const GradedPage graded = applyGrades(page, text);
            QVERIFY2(graded.html.contains(totalBlock(QStringLiteral("20"))), qPrintable(text));
            QVERIFY2(!graded.overLimit(), qPrintable(text));
            ++splits;
        }
    }
    // For each a there are 201 - a values of b, and 201 + 200 + ... + 1 = 20301. A wrong loop
    // bound would show up here.
    QCOMPARE(splits, 20301);
    // The tolerance must not swallow a real excess: 10 + 10 + 0.1 is shown as 20.1 and is over the
    // limit.
    QVERIFY(applyGrades(page, QStringLiteral("0::10:10:0.1")).overLimit());
}

void TestGradeText::repair_data()
{
    QTest::addColumn<QString>("damaged");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("repaired");

    // The exam document, parted by bars: the count, then text, kind and a third field for each
    // question. Kinds 2 and 3 have their number of options there, followed by the options; a
    // written question has -1.
    const QString doc = QStringLiteral("2|question one|1|-1|question two|3|2|yes|no");
    const QString answers =
        QStringLiteral("2<:>question one<:>1<:>my answer<:>question two<:>3<:>2<:>[no]yes<:>[on]no");
    // The damage is made from good answers by turning each "<:>" into ":", so the first case
    // proves that repair gives back exactly what was lost.
    QString damaged = answers;
    damaged.replace(QStringLiteral("<:>"), QStringLiteral(":"));
    QTest::newRow("round trip") << damaged << doc << answers;

    // Options carry their ticks over for kind 2 as well. The last written answer has no question
    // after it, so it runs to the end of the text.
    QTest::newRow("written answer last") << "2:choose:2:2:[on]a:[on]b:explain:1:because"
                                         << "2|choose|2|2|a|b|explain|1|-1"
                                         << "2<:>choose<:>2<:>2<:>[on]a<:>[on]b<:>explain<:>1<:>because";

    // A tick further on belongs to the next question.
    QTest::newRow("tick of the next question")
        << "2:first:3:2:[no]x:[no]y:second:3:2:[on]x:[no]y"
        << "2|first|3|2|x|y|second|3|2|x|y"
        << "2<:>first<:>3<:>2<:>[no]x<:>[no]y<:>second<:>3<:>2<:>[on]x<:>[no]y";

    // The count 3 is copied from the document although only two questions follow. The second names
    // 2 options but has one, so only "[no]yes" is written after the 2.
    QTest::newRow("document shorter than its count")
        << damaged << "3|question one|1|-1|question two|3|2|yes"
        << "3<:>question one<:>1<:>my answer<:>question two<:>3<:>2<:>[no]yes";
    // A question needs its third field. Without it the whole question is dropped, while the
    // leading count stays 2.
    QTest::newRow("record cut before its third field") << damaged << "2|question one|1|-1|question two|3"
                                                       << "2<:>question one<:>1<:>my answer";
    // Where the damaged text lacks the question, the answer stays empty; in the next case, a
    // choice question, the option comes out unticked. The [on]a there belongs to another question
    // and is not taken.
    QTest::newRow("question absent from the damaged text") << "1:something else:1:text"
                                                           << "1|missing|1|-1"
                                                           << "1<:>missing<:>1<:>";
    QTest::newRow("choice question absent") << "1:other:3:1:[on]a"
                                            << "1|missing|3|1|a"
                                            << "1<:>missing<:>3<:>1<:>[no]a";
    // Kind 7 has neither answer nor options in the result, yet its three document fields are still
    // passed over, so the question after it is read correctly.
    QTest::newRow("other kind writes text and kind only") << "2:odd:7:x:last:1:fine"
                                                          << "2|odd|7|0|last|1|-1"
                                                          << "2<:>odd<:>7<:>last<:>1<:>fine";
    QTest::newRow("empty document") << damaged << ""
                                    << "";
    // The first field is copied as it is, and with no usable count no question is read.
    QTest::newRow("count not a number") << damaged << "x|question one|1|-1"
                                        << "x";
}

void TestGradeText::repair()
{
    QFETCH(QString, damaged);
    QFETCH(QString, document);
    QFETCH(QString, repaired);
    QCOMPARE(repairAnswers(damaged, document), repaired);
}

void TestGradeText::examList()
{
    // Count "2" with three records: three entries; short records read empty.
    const GradingLists::ExamList list = GradingLists::parseExamList(
        QStringLiteral("2<::>5<:>2024-01-02<:>fiqh<>a<>b<>ali<>1|q|1|-1<::>6<:>2024-01-03<::>7"));
    QCOMPARE(list.count, QStringLiteral("2"));
    QCOMPARE(list.entries.size(), 3);
    QCOMPARE(list.entries.at(0).number, QStringLiteral("5"));
    QCOMPARE(list.entries.at(0).date, QStringLiteral("2024-01-02"));
    const GradingLists::ExamHeader h = GradingLists::ExamHeader::parse(list.entries.at(0).header);
    QCOMPARE(h.document, QStringLiteral("1|q|1|-1"));
    QCOMPARE(h.listTitle(), QStringLiteral("fiqh [ الفوج:a  الفصل:b ]   للأستاذ : ali"));
    QCOMPARE(list.entries.at(1).header, QString());
    // An empty header can still be parsed; the title then shows its labels around empty names.
    QCOMPARE(GradingLists::ExamHeader::parse(list.entries.at(1).header).title(),
             QStringLiteral(" [ الفوج:  الفصل: ]"));
    QCOMPARE(list.entries.at(2).number, QStringLiteral("7"));
    QCOMPARE(list.entries.at(2).date, QString());
    // An empty text gives no entries at all, not one blank entry.
    QCOMPARE(GradingLists::parseExamList(QString()).entries.size(), 0);
}

void TestGradeText::submissionList()
{
    // The first piece is the count, then each record has six fields parted by <|>. The <:> inside
    // the answers is a different separator from <::>, so the answers come through whole.
    const GradingLists::SubmissionList list = GradingLists::parseSubmissionList(
        QStringLiteral("2<::>2<:>q<:>1<:>a<|>2024-01-01 10:00:00<|>ali<|>ali@x<|>31<|>15::<::>x<|>d"));
    QCOMPARE(list.count, QStringLiteral("2"));
    QCOMPARE(list.records.size(), 2);
    const GradingLists::SubmissionRecord &r = list.records.at(0);
    QCOMPARE(r.answers, QStringLiteral("2<:>q<:>1<:>a"));
    QCOMPARE(r.sentAt, QStringLiteral("2024-01-01 10:00:00"));
    QCOMPARE(r.name, QStringLiteral("ali"));
    QCOMPARE(r.email, QStringLiteral("ali@x"));
    QCOMPARE(r.number, QStringLiteral("31"));
    QCOMPARE(r.gradeText, QStringLiteral("15::"));
    // The second record stops after two fields: the date is read, and the missing grade is empty,
    // which means ungraded.
    QCOMPARE(list.records.at(1).sentAt, QStringLiteral("d"));
    QCOMPARE(list.records.at(1).gradeText, QString());
}

void TestGradeText::resultList_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("received");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("firstTitle");
    // The marker <|> decides whether anything was received. Without it there are no records; with
    // it, even a bare marker gives one record with empty fields.
    QTest::newRow("empty") << "" << false << 0 << "";
    QTest::newRow("header without marker") << "ali|a@x" << false << 0 << "";
    QTest::newRow("header only") << "ali|a@x<|>" << true << 1 << "\n[ الفوج: - الفصل: ]";
    QTest::newRow("one exam") << "ali|a@x<|>fiqh<:>f1<:>c2|31|2024-01-01|1<:>q<:>1<:>a|15::" << true << 1
                              << "fiqh\n[ الفوج:f1 - الفصل:c2 ]";
}

void TestGradeText::resultList()
{
    QFETCH(QString, payload);
    QFETCH(bool, received);
    QFETCH(int, records);
    QFETCH(QString, firstTitle);
    const GradingLists::ResultList list = GradingLists::parseResultList(payload);
    QCOMPARE(list.received, received);
    QCOMPARE(list.records.size(), records);
    // Name and email are checked only where records exist; the two cases without a marker say
    // nothing about them.
    if (records > 0) {
        QCOMPARE(list.name, QStringLiteral("ali"));
        QCOMPARE(list.email, QStringLiteral("a@x"));
        QCOMPARE(list.records.at(0).title(), firstTitle);
    }
    // Only the case with a full record has "fiqh" in it. In the reply the number stands before the
    // date, so the two checks below would catch a swap.
    if (payload.contains(QStringLiteral("fiqh"))) {
        const GradingLists::ResultRecord &r = list.records.at(0);
        QCOMPARE(r.number, QStringLiteral("31"));
        QCOMPARE(r.date, QStringLiteral("2024-01-01"));
        QCOMPARE(r.answers, QStringLiteral("1<:>q<:>1<:>a"));
        QCOMPARE(r.gradeText, QStringLiteral("15::"));
    }
}

void TestGradeText::headerTeacher()
{
    // The teacher is the fourth field of the header. The other fields stay as they are, the exam
    // document at the end included.
    QCOMPARE(GradingLists::replaceHeaderTeacher(QStringLiteral("fiqh<>a<>b<>ali<>2|q|1|-1"),
                                                QStringLiteral("omar")),
             QStringLiteral("fiqh<>a<>b<>omar<>2|q|1|-1"));
    // A short header is filled up with empty fields, so "fiqh" gets two empty ones and the name
    // still lands in fourth place.
    QCOMPARE(GradingLists::replaceHeaderTeacher(QStringLiteral("fiqh"), QStringLiteral("omar")),
             QStringLiteral("fiqh<><><>omar"));
}

// The class stands in this source file, so moc's output is included after it.
VORLESK_TEST_MAIN(TestGradeText)
#include "tst_gradetext.moc"
