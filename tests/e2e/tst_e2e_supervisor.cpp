// A supervisor's day against a real server: login, an exam composed and
// published, the exam display switched off (a student is told "later") and on
// again, two students taking the exam, their submissions listed and graded
// per question and by total, the teacher changed; then each student's results
// window shows his grades.
#include "e2eclient.h"

#include "authoring/FrmEntre.h"
#include "authoring/FrmPwd.h"
#include "authoring/composerdriver.h"
#include "authoring/publishing.h"
#include "grading/FrmDisplay.h"
#include "grading/FrmNataij.h"
#include "support/dialogscript.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>

using namespace E2E;

namespace {
const QString adminUser = QStringLiteral("admin");
// Arabic with blanks: typed into the login window, given to vorlesk-admin on standard input.
const QString adminPassword = QStringLiteral("كلمة سر-Admin 3");
// The blanks at the end of these message texts count: the test compares whole dialog texts, so
// trimming one here breaks the match.
const QString published = QStringLiteral("لقد تم إرسال الامتحان بنجاح    ");
const QString publishedBefore = QStringLiteral("لقد تم إرسال الامتحان سابقا فلا داعي لإرساله مرة أخرى    ");
const QString displayChanged = QStringLiteral("لقد تم تغيير الحالة للسيرفور    ");
const QString saveQuestion = QStringLiteral("هل تريد حفظ التنقيط ؟      ");

// One student together with what he writes and the text that must reach the database, so the exam,
// the grading and the results steps check against the same data.
struct Student
{
    int member;
    QString name;
    QString text; // the answer to the written question
    QString answers; // as the server must hold them
};

// The expected answers are joined by "<:>": the number of questions, then for each its text, its
// type and the answer. Type 1 is followed by the written text; types 2 and 3 by the number of
// choices and the choices themselves, marked [on] or [no]. For the first student the part
// "2<:>3<:>[on]…<:>[no]…<:>[on]…" is a question of type 2 with three choices, the first and third
// ticked. A change to the composed questions or to the ticks in supervisorDay() must be made here
// too.
const QList<Student> students = {
    {1001, QStringLiteral("أحمد بن علي"), QStringLiteral("النية"),
     QStringLiteral(
         "3<:>ما أول أركان الصلاة<:>1<:>النية<:>ما يبطل الصلاة<:>2<:>3<:>[on]الكلام<:>[no]البكاء<:>[on]الأكل"
         "<:>كم ركعة الفجر<:>3<:>2<:>[on]ركعتان<:>[no]أربع")},
    {1002, QStringLiteral("سعيد الحسن"), QStringLiteral("التكبير"),
     QStringLiteral("3<:>ما أول أركان الصلاة<:>1<:>التكبير<:>ما يبطل "
                    "الصلاة<:>2<:>3<:>[no]الكلام<:>[no]البكاء<:>[on]الأكل"
                    "<:>كم ركعة الفجر<:>3<:>2<:>[no]ركعتان<:>[on]أربع")},
};
// Reads the exam back through vorlesk-admin, not through the client, so it shows what was really
// stored. With no match the result has empty fields, which the caller's comparison of the subject
// then reports.
StoredExam examOf(Server &server, const QString &subject)
{
    for (const StoredExam &e : server.exams())
        if (e.subject == subject)
            return e;
    return StoredExam();
}

// Finds a row by the exact text of its first cell and gives -1 when none has it; cells without an
// item are passed over. Tests look rows up this way so as not to depend on the order of the list.
int rowOf(QTableWidget *table, const QString &text)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && table->item(row, 0)->text() == text)
            return row;
    return -1;
}
} // namespace

class TestE2ESupervisor : public QObject
{
    // Bound once, when the test object is built, so that login() can reach the windows;
    // supervisorDay() has a local reference of the same name that hides this one.
    ClientWindows &windows = clientWindows();
    Q_OBJECT
private slots:
    // Qt Test runs this after each data row, also after a failed one, so the PostgreSQL run does
    // not inherit client state from the SQLite run.
    void cleanup() { TestSupport::resetClient(); }
    void supervisorDay_data();
    void supervisorDay();

private:
    void login(const QString &user, const QString &password);
    // `ticked` holds the positions of the input elements counted over the whole page, not within a
    // question: 0 to 2 are the choices of the second question, 3 and 4 those of the third.
    void takeExam(Server &server, const Student &student, const QDateTime &start, const QList<int> &ticked);
    void showResults(Server &server, const Student &student, const QStringList &inPage);
};

// From the start window's settings button to the composer.
void TestE2ESupervisor::login(const QString &user, const QString &password)
{
    frmOptions *reports = openReportsManager();
    QVERIFY(reports);
    // The login window is checked right after the click, with no waiting, so it has to be open by
    // the time the click returns.
    QTest::mouseClick(child<QPushButton>(reports, "pushButton"), Qt::LeftButton);
    FrmPwd *window = windows.supervisorLoginWindow;
    QVERIFY(window);
    auto *userField = child<QLineEdit>(window, "Luser");
    auto *passwordField = child<QLineEdit>(window, "Lpwd");
    TestSupport::typeText(userField, user);
    QTest::keyClick(userField, Qt::Key_Return);
    TestSupport::typeText(passwordField, password);
    // Return in the password field submits the login. The composer is expected as soon as the key
    // press returns, so the exchange with the server must be finished within it.
    QTest::keyClick(passwordField, Qt::Key_Return);
    QVERIFY(windows.composerWindow);
    QVERIFY(windows.composerWindow->isVisible());
    QVERIFY(clientState().supervisorSession);
}

// At noon the student fetches the exam; the server's clock reads its end
// when the answers go in.
void TestE2ESupervisor::takeExam(Server &server, const Student &student, const QDateTime &start,
                                 const QList<int> &ticked)
{
    // The student before left the server's clock at the end of the exam. Starting again without an
    // offset brings it back to about noon, so this student also fetches the exam before its start.
    // For the first student the offset is still 0 and the running server is kept.
    if (server.laterSeconds() != 0)
        QVERIFY2(server.start(), qPrintable(server.error));
    E2E_STEP(startStudent(server, student.member, student.name));
    DialogScript script;
    E2E_STEP(fetchExams(1));
    E2E_STEP(openExam(start, 3));
    E2E_STEP(typeIntoArea(0, student.text));
    for (int input : ticked)
        E2E_STEP(clickElement(examElement(QStringLiteral("input"), input)));
    // The server takes no answers before the start, so its clock must move before the client's
    // tick sends them. With a start at 12:05 this is 300 + 120 = 420 seconds after noon, that is
    // 12:07, the end of the two-minute exam.
    E2E_STEP(moveServerClock(server, int(server.at(12, 0).secsTo(start)) + 120));
    // Nobody presses the send button: the tick at the end of the time hands the answers in, and
    // the single "sent" dialog shows that it happened once and without a question.
    E2E_STEP(tickAt(start.addSecs(120)));
    QCOMPARE(script.texts(), QStringList {sent});
}

// The start window's results button; the first received exam opened.
void TestE2ESupervisor::showResults(Server &server, const Student &student, const QStringList &inPage)
{
    E2E_STEP(startStudent(server, student.member, student.name));
    DialogScript script;
    FrmStart *start = showStartWindow();
    QTest::mouseClick(child<QPushButton>(start, "B_natija"), Qt::LeftButton);
    FrmNataij *results = clientWindows().resultsWindow;
    QVERIFY(results);
    QVERIFY(results->isVisible());
    auto *table = child<QTableWidget>(results, "table1");
    // One row only, because the other exam in the database is for cohort 9 and this student is in
    // cohort 3.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("الصلاة\n[ الفوج:3 - الفصل:2 ]"));
    E2E_STEP(clickRow(table, 0));
    const QString page = results->pageHtml();
    QVERIFY(page.contains(QStringLiteral("الاسم : ") + student.name));
    QVERIFY(page.contains(student.text));
    // The parts are searched as raw HTML, so they must match the page's markup to the letter,
    // quotes included.
    for (const QString &part : inPage)
        QVERIFY2(page.contains(part), qPrintable(part));
    QVERIFY(script.messages.isEmpty());
}

void TestE2ESupervisor::supervisorDay_data() { addBackendRows(); }

void TestE2ESupervisor::supervisorDay()
{
    QFETCH(Backend, backend);
    Server server(backend);
    E2E_CREATE_SERVER(server);
    // Cohort 3 and class 2 must agree with the values typed into the composer below, or the
    // students would not be offered the exam.
    for (const Student &s : students)
        QVERIFY(server
                    .admin({QStringLiteral("add-member"), QString::number(s.member), s.name,
                            QStringLiteral("--cohort"), QStringLiteral("3"), QStringLiteral("--class"),
                            QStringLiteral("2")})
                    .ok());
    // Type -100 is a supervisor, who later sees the exams of all teachers here; the two accounts
    // after it are teachers, type -101.
    QVERIFY2(server.addSupervisor(adminUser, QStringLiteral("المشرف العام"), -100, adminPassword),
             qPrintable(server.error));
    QVERIFY2(server.addSupervisor(QStringLiteral("ali"), QStringLiteral("Ali"), -101,
                                  QStringLiteral("pw-ali-1234")),
             qPrintable(server.error));
    QVERIFY2(server.addSupervisor(QStringLiteral("omar"), QStringLiteral("عمر"), -101,
                                  QStringLiteral("pw-omar-1234")),
             qPrintable(server.error));
    // Another exam of Ali's, for another cohort.
    QVERIFY2(server.addExam(QStringLiteral("التجويد"), 9, 1, QStringLiteral("Ali"), server.at(12, 30), 30,
                            QStringLiteral("1|سؤال|1|-1")),
             qPrintable(server.error));
    QVERIFY2(server.start(), qPrintable(server.error));
    const QDateTime start = server.at(12, 5);
    ClientState &state = clientState();
    ClientWindows &windows = clientWindows();

    // ---- The supervisor composes and publishes the exam, then withholds the display.
    // The composer tells a past date by the server's noon, as the day runs.
    FrmEntre::setClock([&server] { return server.at(12, 0); });
    // Takes the clock back on every way out of the test, including the early return of a failed
    // check. The clock function refers to the local `server`; this object is declared after it and
    // so is destroyed first, before that reference could dangle.
    struct ClockBack
    {
        ~ClockBack() { FrmEntre::setClock(nullptr); }
    } clockBack;
    E2E_STEP(startSupervisor(server, adminUser));
    {
        DialogScript script;
        E2E_STEP(login(adminUser, adminPassword));
        ComposerDriver d(windows.composerWindow);
        // A new database does not withhold the exams, so the button starts with the caption for
        // false.
        QCOMPARE(d.get<QPushButton>("B_stat")->text(), examDisplayCaption(false));
        QVERIFY(d.enter("Tmada", QStringLiteral("الصلاة")));
        auto *date = d.get<QDateTimeEdit>("Tdate");
        QVERIFY(date->isVisible());
        date->setDateTime(start);
        QTest::keyClick(date, Qt::Key_Return);
        // The teacher typed in another case than the server's "Ali".
        QVERIFY(d.enter("Tmoda", QStringLiteral("2")) && d.enter("Tcount", QStringLiteral("3"))
                && d.enter("Tostad", QStringLiteral("ali")) && d.enter("Tfawj", QStringLiteral("3"))
                && d.enter("Tfasl", QStringLiteral("2")));
        // Three questions, as announced in Tcount. Their order and the number of choices fix both
        // the input positions given to takeExam() and the expected answers in `students`.
        QVERIFY(d.freeText(QStringLiteral("ما أول أركان الصلاة")));
        QVERIFY(
            d.choiceQuestion(QStringLiteral("ما يبطل الصلاة"), 2,
                             {QStringLiteral("الكلام"), QStringLiteral("البكاء"), QStringLiteral("الأكل")}));
        QVERIFY(d.choiceQuestion(QStringLiteral("كم ركعة الفجر"), 3,
                                 {QStringLiteral("ركعتان"), QStringLiteral("أربع")}));
        // Drops whatever dialogs came up while composing, so that the comparison below covers the
        // two clicks on the publish button and nothing else.
        script.messages.clear();
        QTest::mouseClick(d.get<QPushButton>("pushButton_2"), Qt::LeftButton);
        // The second click must not create a second exam; the composer answers that it was sent
        // before.
        QTest::mouseClick(d.get<QPushButton>("pushButton_2"), Qt::LeftButton);
        QCOMPARE(script.texts(), (QStringList {published, publishedBefore}));

        // The button toggles: this click withholds the exams, and the same button in the next
        // session shows them again.
        QTest::mouseClick(d.get<QPushButton>("B_stat"), Qt::LeftButton);
        QCOMPARE(script.texts().last(), displayChanged);
        QVERIFY(state.examsWithheld);
        QCOMPARE(d.get<QPushButton>("B_stat")->text(), examDisplayCaption(true));
    }
    const StoredExam exam = examOf(server, QStringLiteral("الصلاة"));
    QCOMPARE(exam.subject, QStringLiteral("الصلاة"));
    QCOMPARE(exam.start, QLocale::c().toString(start, Vorlesk::dateTimeFormat()));
    QCOMPARE(exam.cohort, QStringLiteral("3"));
    QCOMPARE(exam.classNumber, QStringLiteral("2"));
    QCOMPARE(exam.minutes, QStringLiteral("2"));
    // The teacher was typed as "ali" but the stored exam belongs to the account whose display name
    // is "Ali", so the name was matched without regard to case.
    QCOMPARE(exam.teacher, QStringLiteral("Ali"));

    // ---- A student asks for his exam meanwhile: later.
    E2E_STEP(startStudent(server, students[0].member, students[0].name));
    {
        DialogScript script;
        FrmStart *window = showStartWindow();
        QTest::mouseClick(child<QPushButton>(window, "B_login"), Qt::LeftButton);
        QCOMPARE(script.texts(), QStringList {later});
        // Being told "later" ends the program for the student: one request to quit, and no
        // countdown is started.
        QCOMPARE(state.quitRequests, 1);
        QVERIFY(!windows.countdownWindow);
    }

    // ---- The display is switched on again; the login tells it was off.
    E2E_STEP(startSupervisor(server, adminUser));
    {
        DialogScript script;
        E2E_STEP(login(adminUser, adminPassword));
        // Checked before the click, since the click turns the flag round. The flag has to come
        // from the server at login.
        QVERIFY(state.examsWithheld);
        auto *stat = child<QPushButton>(windows.composerWindow, "B_stat");
        QCOMPARE(stat->text(), examDisplayCaption(true));
        QTest::mouseClick(stat, Qt::LeftButton);
        // The whole list is compared, so this also shows that the login itself raised no dialog.
        QCOMPARE(script.texts(), QStringList {displayChanged});
        QVERIFY(!state.examsWithheld);
    }

    // ---- Both students take the exam.
    E2E_STEP(takeExam(server, students[0], start, {0, 2, 3}));
    E2E_STEP(takeExam(server, students[1], start, {2, 4}));
    const QList<StoredSubmission> received = server.submissions();
    QCOMPARE(received.size(), 2);
    for (const StoredSubmission &s : received) {
        // Picks the student by member number, as the order in which the submissions are listed is
        // not relied on.
        const Student &who = s.member == QString::number(students[0].member) ? students[0] : students[1];
        QCOMPARE(s.answers, who.answers);
        QCOMPARE(s.exam, exam.id);
    }

    // ---- The supervisor lists the submissions and grades them.
    E2E_STEP(startSupervisor(server, adminUser));
    {
        DialogScript script;
        E2E_STEP(login(adminUser, adminPassword));
        QTest::mouseClick(child<QPushButton>(windows.composerWindow, "pushButton"), Qt::LeftButton);
        FrmDisplay *browser = windows.submissionsWindow;
        QVERIFY(browser);
        auto *examTable = child<QTableWidget>(browser, "table1");
        auto *submissionTable = child<QTableWidget>(browser, "table2");
        // The list of exams arrives after the window opens, so the test waits until both exams are
        // there and no request is pending before it clicks anything.
        QTRY_VERIFY_WITH_TIMEOUT(examTable->rowCount() == 2 && !browser->requestPending(), 5000);
        // The row shows the teacher as typed in the composer, "ali", and not the display name
        // "Ali" that vorlesk-admin lists.
        const int examRow = rowOf(examTable, QStringLiteral("الصلاة [ الفوج:3  الفصل:2 ]   للأستاذ : ali"));
        QVERIFY(examRow >= 0);
        E2E_STEP(clickRow(examTable, examRow));
        QTest::mouseClick(child<QPushButton>(browser, "B_display"), Qt::LeftButton);
        QCOMPARE(submissionTable->rowCount(), 2);
        QCOMPARE(browser->examId(), exam.id);
        // Maps each student to his row, whatever the order. If one name were missing or both rows
        // had the same one, an entry would stay -1 and the check below would fail.
        int rows[2] = {-1, -1};
        for (int row = 0; row < 2; ++row)
            rows[submissionTable->item(row, 0)->text() == students[0].name ? 0 : 1] = row;
        QVERIFY(rows[0] >= 0 && rows[1] >= 0);

        // The first, question by question (the second note in Arabic-Indic digits).
        E2E_STEP(clickRow(submissionTable, rows[0]));
        QVERIFY(browser->pageHtml().contains(students[0].text));
        QTest::mouseClick(child<QPushButton>(browser, "B_edit"), Qt::LeftButton);
        auto *note = child<QLineEdit>(browser, "T_note_soal");
        for (const QString &n : {QStringLiteral("5"), QStringLiteral("٧"), QStringLiteral("4.5")}) {
            // Selecting first makes the typed note replace what the field holds instead of being
            // added to it. Return then moves on to the next question, and after the third note the
            // question about saving comes up.
            note->selectAll();
            TestSupport::typeText(note, n);
            QTest::keyClick(note, Qt::Key_Return);
        }
        QCOMPARE(script.texts(), QStringList {saveQuestion});
        // The total stands before "::" and the notes per question after it, separated by colons.
        // The total stays 0 here, and the Arabic-Indic digit is stored as 7.
        QCOMPARE(browser->gradeTexts().at(rows[0]), QStringLiteral("0::5:7:4.5"));

        // The second, by total.
        E2E_STEP(clickRow(submissionTable, rows[1]));
        // The reply is queued before the click because the input dialog is opened and answered
        // while the click is handled.
        script.inputAnswers << Dialogs::InputResult {true, QStringLiteral("15.5")};
        QTest::mouseClick(child<QPushButton>(browser, "B_edraj_total"), Qt::LeftButton);
        // The script keeps the dialogs of the whole block, so the question from the first grading
        // is still in the list.
        QCOMPARE(script.texts(), (QStringList {saveQuestion, saveQuestion}));
        // A grade by total leaves the part after "::" empty.
        QCOMPARE(browser->gradeTexts().at(rows[1]), QStringLiteral("15.5::"));

        // The exam goes to another teacher.
        E2E_STEP(clickRow(examTable, examRow));
        script.inputAnswers << Dialogs::InputResult {true, QStringLiteral("عمر")};
        QTest::mouseClick(child<QPushButton>(browser, "B_ostad"), Qt::LeftButton);
        // The input dialog must offer the present teacher, spelled as in the row.
        QCOMPARE(script.inputCalls.last().text, QStringLiteral("ali"));
        QCOMPARE(script.texts().size(), 3); // the confirmation only
        QCOMPARE(examTable->item(examRow, 0)->text(),
                 QStringLiteral("الصلاة [ الفوج:3  الفصل:2 ]   للأستاذ : عمر"));
    }
    // Reads the grades from the database, to show that they were saved and not merely displayed in
    // the browser window.
    for (const StoredSubmission &s : server.submissions())
        QCOMPARE(s.grade,
                 s.member == QString::number(students[0].member) ? QStringLiteral("0::5:7:4.5")
                                                                 : QStringLiteral("15.5::"));
    QCOMPARE(examOf(server, QStringLiteral("الصلاة")).teacher, QStringLiteral("عمر"));
    // Ali's other exam must keep its teacher: the change applies to the selected exam alone.
    QCOMPARE(examOf(server, QStringLiteral("التجويد")).teacher, QStringLiteral("Ali"));

    // ---- The new teacher sees it as his only exam.
    E2E_STEP(startSupervisor(server, QStringLiteral("omar"), -101));
    {
        DialogScript script;
        E2E_STEP(login(QStringLiteral("omar"), QStringLiteral("pw-omar-1234")));
        QTest::mouseClick(child<QPushButton>(windows.composerWindow, "pushButton"), Qt::LeftButton);
        FrmDisplay *browser = windows.submissionsWindow;
        QVERIFY(browser);
        auto *examTable = child<QTableWidget>(browser, "table1");
        // A teacher is shown just his own exams, so Ali's remaining exam is absent and one row is
        // expected where the supervisor had two.
        QTRY_VERIFY_WITH_TIMEOUT(examTable->rowCount() == 1 && !browser->requestPending(), 5000);
        QCOMPARE(examTable->item(0, 0)->text(),
                 QStringLiteral("الصلاة [ الفوج:3  الفصل:2 ]   للأستاذ : عمر"));
        QVERIFY(script.messages.isEmpty());
    }

    // ---- Each student's results.
    E2E_STEP(
        showResults(server, students[0],
                    {QStringLiteral("<span id='nokta'>5</span>"), QStringLiteral("<span id='nokta'>7</span>"),
                     QStringLiteral("<span id='nokta'>4.5</span>"), QStringLiteral("20 / 16.5</span>")}));
    // Graded by total, so only the sum is looked for. The first student's 16.5 is the total 0 plus
    // his notes, 5 + 7 + 4.5.
    E2E_STEP(showResults(server, students[1], {QStringLiteral("20 / 15.5</span>")}));
}

VORLESK_TEST_MAIN(TestE2ESupervisor)
#include "tst_e2e_supervisor.moc"
