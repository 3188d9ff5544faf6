// The text functions of exam authoring, without windows.
#include "authoring/publishing.h"
#include "authoring/supervisor.h"
#include "core/exampage.h"
#include "core/examtext.h"
#include "core/preview.h"
#include "support/testmain.h"

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once a row; QFETCH finds a column by its name, so the variable's
// name and type must match the addColumn call. The tests call the text functions directly and open
// no window.
class TestAuthoringText : public QObject
{
    Q_OBJECT
private slots:
    void reservedCharacters_data();
    void reservedCharacters();
    void examText_data();
    void examText();
    void lengthLimit_data();
    void lengthLimit();
    void infoadmin_data();
    void infoadmin();
    void sendimAnswers_data();
    void sendimAnswers();
    void teacherEntries_data();
    void teacherEntries();
    void changetatFlag_data();
    void changetatFlag();
    void examDisplayButton();
    void previewPage();
};

// The bar and the angle brackets are the reserved characters. One column expects a space for each
// of them, the other expects them gone.
void TestAuthoringText::reservedCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("blanked");
    QTest::addColumn<QString>("removed");
    QTest::newRow("all three") << "a|b<c>"
                               << "a b c "
                               << "abc";
    // Each reserved character gets its own space and runs are not merged: ">" and "|" side by side
    // leave two spaces before "c".
    QTest::newRow("subject") << "A<b>|c"
                             << "A b  c"
                             << "Abc";
    QTest::newRow("none") << "plain text"
                          << "plain text"
                          << "plain text";
    QTest::newRow("arabic") << QStringLiteral("سؤال|أول") << QStringLiteral("سؤال أول")
                            << QStringLiteral("سؤالأول");
    // The blanked text is not trimmed: three reserved characters stay three spaces, while removal
    // leaves an empty string.
    QTest::newRow("only reserved") << "|<>"
                                   << "   "
                                   << "";
}

void TestAuthoringText::reservedCharacters()
{
    QFETCH(QString, text);
    QFETCH(QString, blanked);
    QFETCH(QString, removed);
    QCOMPARE(ExamText::blankReserved(text), blanked);
    QCOMPARE(ExamText::removeReserved(text), removed);
}

// The expected text is the question count, a bar, then the records joined by bars. A free text
// record is question, kind 1 and length limit; a choice record is question, kind, number of
// choices and the choices themselves.
void TestAuthoringText::examText_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QString>("expected");
    // The bar after the count stays even when no record follows, and the count is the one typed,
    // not the number of records found.
    QTest::newRow("nothing entered") << QStringLiteral(
        "3") << QStringList {QStringLiteral(""), QStringLiteral(""), QStringLiteral("")}
                                     << QStringLiteral("3|");
    QTest::newRow("empty list") << "3" << QStringList {} << "3|";
    // The first record is "A|1|-1". The second starts as "B|3|2" (OneAmongSeveral is written as 3)
    // and grows by one field with each appendChoice call, to "B|3|2|x|y".
    QTest::newRow("two questions")
        << "2"
        << QStringList {ExamText::freeTextRecord(QStringLiteral("A"), -1),
                        ExamText::appendChoice(
                            ExamText::appendChoice(ExamText::choiceRecord(QStringLiteral("B"),
                                                                          ExamText::Kind::OneAmongSeveral, 2),
                                                   QStringLiteral("x")),
                            QStringLiteral("y"))}
        << "2|A|1|-1|B|3|2|x|y";
    // The empty second question ends the text, so the filled third one is left out, yet the count
    // remains 3.
    QTest::newRow("stops at first empty")
        << QStringLiteral("3")
        << QStringList {QStringLiteral("A|1|-1"), QStringLiteral(""), QStringLiteral("C|1|5")}
        << QStringLiteral("3|A|1|-1");
    // The count does not cut the list: with a count of 1 both records are written.
    QTest::newRow("records beyond the count")
        << QStringLiteral("1") << QStringList {QStringLiteral("A|1|-1"), QStringLiteral("B|1|-1")}
        << QStringLiteral("1|A|1|-1|B|1|-1");
    // A count typed in Arabic-Indic digits is written with ASCII digits.
    QTest::newRow("arabic-indic count")
        << QStringLiteral("٣") << QStringList {QStringLiteral("A|1|-1")} << QStringLiteral("3|A|1|-1");
    // Copied as typed, "2|x" would put an extra field before the first question and shift those
    // after it. It does not read as a number, so the count becomes 0.
    QTest::newRow("edited count cannot add fields")
        << QStringLiteral("2|x") << QStringList {QStringLiteral("A|1|-1")} << QStringLiteral("0|A|1|-1");
    // The records blank reserved characters themselves, in the question and in the choice, so
    // typed bars cannot split a field. The final ">" of the question leaves the space before the
    // next bar. SeveralAmongSeveral is written as 2.
    QTest::newRow("blanked records") << "1"
                                     << QStringList {ExamText::appendChoice(
                                            ExamText::choiceRecord(QStringLiteral("a|b<c>"),
                                                                   ExamText::Kind::SeveralAmongSeveral, 1),
                                            QStringLiteral("p>q"))}
                                     << "1|a b c |2|1|p q";
}

void TestAuthoringText::examText()
{
    QFETCH(QString, count);
    QFETCH(QStringList, questions);
    QFETCH(QString, expected);
    QCOMPARE(ExamText::buildExamText(count, questions), expected);
}

// Whole numbers from -1 up are accepted. In the refused rows the limit is only a filler, since the
// test does not compare it there.
void TestAuthoringText::lengthLimit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("limit");
    QTest::newRow("default") << "-1" << true << -1;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("ten") << "10" << true << 10;
    QTest::newRow("arabic-indic") << QStringLiteral("٣٠") << true << 30;
    // These digits are a different Unicode block from those of the row above, though they look
    // much alike; both have to be read.
    QTest::newRow("extended arabic-indic") << QStringLiteral("۱۲") << true << 12;
    // The limit becomes a field of the record, so a bar in it must be refused rather than cut off.
    QTest::newRow("injected field") << "10|x" << false << 0;
    QTest::newRow("below -1") << "-2" << false << 0;
    QTest::newRow("text") << "abc" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("fraction") << "1.5" << false << 0;
}

void TestAuthoringText::lengthLimit()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(int, limit);
    // A start value that no row expects: a call that accepts the text without storing the limit
    // fails the comparison below.
    int read = 12345;
    QCOMPARE(ExamText::readLengthLimit(typed, &read), accepted);
    if (accepted) {
        QCOMPARE(read, limit);
        // The limit goes into the record with ASCII digits, whatever digits were typed: "٣٠" gives
        // "Q|1|30".
        QCOMPARE(ExamText::freeTextRecord(QStringLiteral("Q"), read),
                 QStringLiteral("Q|1|") + QString::number(limit));
    }
}

// A payload that begins with "ok" is accepted, and a second field that reads as a number other
// than 0 means exams are withheld. The kind travels as an int, so the enum needs no metatype
// declaration.
void TestAuthoringText::infoadmin_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("withheld");
    QTest::newRow("ok|1") << "ok|1" << int(InfoadminAnswer::Accepted) << true;
    QTest::newRow("ok|0") << "ok|0" << int(InfoadminAnswer::Accepted) << false;
    // A second field that is no number counts as 0, so nothing is withheld.
    QTest::newRow("ok|letters") << "ok|abc" << int(InfoadminAnswer::Accepted) << false;
    QTest::newRow("ok|7|more") << "ok|7|x" << int(InfoadminAnswer::Accepted) << true;
    // Only the first two letters decide: "okay" passes as "ok", while the single "o" of the last
    // row does not.
    QTest::newRow("okay|1") << "okay|1" << int(InfoadminAnswer::Accepted) << true;
    QTest::newRow("ok without bar") << "ok" << int(InfoadminAnswer::Accepted) << false;
    QTest::newRow("ok| empty") << "ok|" << int(InfoadminAnswer::Accepted) << false;
    QTest::newRow("no admin") << "no admin" << int(InfoadminAnswer::WrongLogin) << false;
    // Blanks and line ends around the reply are ignored.
    QTest::newRow("no admin blanks") << " no admin \r\n" << int(InfoadminAnswer::WrongLogin) << false;
    // Beginning with "no" is not enough for a wrong login; this reply falls under Other.
    QTest::newRow("other") << "no user" << int(InfoadminAnswer::Other) << false;
    QTest::newRow("empty") << "" << int(InfoadminAnswer::Other) << false;
    QTest::newRow("o only") << "o" << int(InfoadminAnswer::Other) << false;
}

void TestAuthoringText::infoadmin()
{
    QFETCH(QString, payload);
    QFETCH(int, kind);
    QFETCH(bool, withheld);
    const InfoadminAnswer answer = interpretInfoadmin(payload);
    QCOMPARE(int(answer.kind), kind);
    QCOMPARE(answer.examsWithheld, withheld);
}

// The spaces at the end of the messages are part of the expected text. A reply that is not known
// gives no message and counts as refused.
void TestAuthoringText::sendimAnswers_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::newRow("ok") << "ok" << true << QStringLiteral("لقد تم إرسال الامتحان بنجاح    ");
    // Fields after "ok" change neither the result nor the message.
    QTest::newRow("ok with id") << "ok|12" << true << QStringLiteral("لقد تم إرسال الامتحان بنجاح    ");
    QTest::newRow("no ostad") << " no ostad " << false
                              << QStringLiteral("لا يوجد أي أستاذ بهذا الإسم الذي عينته    ");
    QTest::newRow("no admin") << "no admin" << false
                              << QStringLiteral("ليس لك الصلاحيات لإرسال الامتحان    ");
    QTest::newRow("deja") << "deja\r\n"
                          << false
                          << QStringLiteral("لقد تم إرسال الامتحان سابقا فلا داعي لإرساله مرة أخرى    ");
    QTest::newRow("unknown") << "error 3" << false << QString();
    QTest::newRow("empty") << "" << false << QString();
}

void TestAuthoringText::sendimAnswers()
{
    QFETCH(QString, payload);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    // Starts as the opposite of the expected value, so sendimMessage has to set it in both cases
    // for the test to pass.
    bool ok = !accepted;
    QCOMPARE(sendimMessage(payload, &ok), message);
    QCOMPARE(ok, accepted);
}

// An entry is a name and a type joined by "<:>". Types -100 to -104 take icons 0 to 4 in that
// order; the other types tried here, as well as an unreadable or absent one, take icon 5.
void TestAuthoringText::teacherEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    const QString base = QStringLiteral(":/Resources/icons/msn%1.png");
    QTest::newRow("-100 red") << "ali<:>-100"
                              << "ali" << base.arg(0);
    QTest::newRow("-101 blue") << "bob<:>-101"
                               << "bob" << base.arg(1);
    QTest::newRow("-102 orange") << "c<:>-102"
                                 << "c" << base.arg(2);
    QTest::newRow("-103 green") << "d<:>-103"
                                << "d" << base.arg(3);
    QTest::newRow("-104 violet") << "e<:>-104"
                                 << "e" << base.arg(4);
    QTest::newRow("-105") << "f<:>-105"
                          << "f" << base.arg(5);
    QTest::newRow("5") << "g<:>5"
                       << "g" << base.arg(5);
    QTest::newRow("0") << "g<:>0"
                       << "g" << base.arg(5);
    QTest::newRow("unreadable") << "h<:>x"
                                << "h" << base.arg(5);
    QTest::newRow("no type") << "i"
                             << "i" << base.arg(5);
    QTest::newRow("empty entry") << ""
                                 << "" << base.arg(5);
    // The part after the type is ignored: -103 still gives icon 3.
    QTest::newRow("extra part") << QStringLiteral("أحمد<:>-103<:>z") << QStringLiteral("أحمد") << base.arg(3);
}

void TestAuthoringText::teacherEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    QFETCH(QString, icon);
    const TeacherEntry teacher = parseTeacherEntry(entry);
    QCOMPARE(teacher.name, name);
    QCOMPARE(teacherIconPath(teacher), icon);

    // These two checks do not depend on the row and simply run again with each. An empty list
    // gives one empty entry, not an empty list, and "<|><|>" keeps the empty entry in the middle,
    // so callers must expect entries without a name.
    QCOMPARE(splitTeacherList(QStringLiteral("")), QStringList {QStringLiteral("")});
    QCOMPARE(splitTeacherList(QStringLiteral("a<:>-100<|><|>b")),
             (QStringList {QStringLiteral("a<:>-100"), QStringLiteral(""), QStringLiteral("b")}));
}

// The flag in the server's reply wins over the one asked for; the request counts only when the
// reply has no second field.
void TestAuthoringText::changetatFlag_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<bool>("flag");
    QTest::newRow("ok|1") << "ok|1" << false << true;
    QTest::newRow("server says 0 though 1 asked") << "ok|0" << true << false;
    // A second field that is no number turns the flag off, even though on was asked for; it does
    // not fall back to the request.
    QTest::newRow("letters") << "ok|on" << true << false;
    QTest::newRow("no second part keeps the request") << "ok" << true << true;
    QTest::newRow("no second part, off asked") << "ok" << false << false;
}

void TestAuthoringText::changetatFlag()
{
    QFETCH(QString, payload);
    QFETCH(bool, requested);
    QFETCH(bool, flag);
    QCOMPARE(displayFlagFromChangetat(payload, requested), flag);
}

// True is the state in which students are shown no exam: its caption says so, in red. False says
// that the display is open to them, in blue.
void TestAuthoringText::examDisplayButton()
{
    QCOMPARE(examDisplayCaption(true), QStringLiteral("لا يعرض أي امتحان للطلبة الآن"));
    QCOMPARE(examDisplayCaption(false), QStringLiteral("عرض الامتحان متاح للطلبة الآن"));
    QCOMPARE(examDisplayStyle(true),
             QStringLiteral("color: rgb(255, 0, 0);min-width: 180px;max-width: 180px;min-height: 20px;"));
    QCOMPARE(examDisplayStyle(false),
             QStringLiteral("color: rgb(0, 0, 255);min-width: 180px;max-width: 180px;min-height: 20px;"));
}

void TestAuthoringText::previewPage()
{
    // Fields not set here are expected to come out empty, as the user's name and mail do below.
    Preview::Header header;
    header.subject = QStringLiteral("<b>Fiqh</b>");
    header.cohort = QStringLiteral("4");
    header.classNumber = QStringLiteral("5");
    header.instituteName = QStringLiteral("Line one\nLine two");

    const QString page =
        Preview::buildPage(QStringLiteral("2|A|1|-1"), Preview::rebuildCohortLabel(), header);
    // The subject goes into the page as markup, its tags kept, while a line break in the
    // institute's name becomes "<br />".
    QVERIFY(page.contains(QStringLiteral("<div id='mada'><b>Fiqh</b><br />الفوج :4 - الفصل : 5</div>")));
    QVERIFY(page.contains(QStringLiteral("<div id='userinfo'>الاسم :<br /><br />البريد:<br /></div>")));
    QVERIFY(page.contains(QStringLiteral("<div id='brimolinfo'>Line one<br />Line two</div>")));
    QVERIFY(page.contains(QStringLiteral("<div id='total'></div>")));
    // The placeholders must be gone: one left standing would show in the page as plain text.
    QVERIFY(!page.contains(QStringLiteral("#mada#")));
    QVERIFY(!page.contains(QStringLiteral("#total#")));
    // Only the first 20 characters are compared with renderExam's output, before the header texts
    // are filled in.
    QVERIFY(page.startsWith(renderExam(QStringLiteral("2|A|1|-1")).left(20)));

    // The label for a fetched exam differs from the rebuilt one in its last letter (ح, not ج), so
    // the two expected texts cannot share one constant.
    const QString fetched =
        Preview::buildPage(QStringLiteral("1|B|1|-1"), Preview::fetchCohortLabel(), header);
    QVERIFY(fetched.contains(QStringLiteral("<b>Fiqh</b><br />الفوح :4 - الفصل : 5</div>")));
}

// The class has Q_OBJECT and is declared in a .cpp, so its moc output must be included here, after
// the class.
VORLESK_TEST_MAIN(TestAuthoringText)
#include "tst_authoringtext.moc"
