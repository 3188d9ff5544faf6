// A student's exam day against a real server: identification, the day's
// list, the wait, the exam, answers of every kind typed (one on the on-screen
// keyboard), the time-out, and what the server and the report file then
// hold; the report sent again from the reports manager, and sent for editing
// from the report viewer.
#include "e2eclient.h"

#include "core/answers.h"
#include "net/command.h"
#include "reports/FrmView.h"
#include "support/dialogscript.h"

#include <QLabel>
#include <QLocale>

using namespace E2E;

namespace {
const int member = 1001;
const QString studentName = QStringLiteral("أحمد بن علي");

// Free text, free text of at most 9 letters, several choices, one choice.
const QString document =
    QStringLiteral("4|اشرح شروط الوضوء|1|-1|اكتب ركنين|1|9|ما نواقض الوضوء|2|3|النوم|الأكل|الريح"
                   "|كم عدد الصلوات|3|3|ثلاث|خمس|سبع");

// What the student types into the first area: quotes and the separators of
// the answers text are made harmless before anything is saved or sent.
const QString typed = QStringLiteral("Wudu' is \"FARD\" a|b<c>d\nسطر ثان");
const QString answers = QStringLiteral("4<:>اشرح شروط الوضوء<:>1<:>Wudu` is ``FARD`` a:b c d\nسطر ثان"
                                       "<:>اكتب ركنين<:>1<:>صلاة زكاة"
                                       "<:>ما نواقض الوضوء<:>2<:>3<:>[on]النوم<:>[no]الأكل<:>[on]الريح"
                                       "<:>كم عدد الصلوات<:>3<:>3<:>[no]ثلاث<:>[on]خمس<:>[no]سبع");
} // namespace

class TestE2EStudentDay : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { TestSupport::resetClient(); }
    void studentDay_data();
    void studentDay();
};

void TestE2EStudentDay::studentDay_data() { addBackendRows(); }

void TestE2EStudentDay::studentDay()
{
    QFETCH(Backend, backend);
    Server server(backend);
    E2E_CREATE_SERVER(server);
    QVERIFY2(server
                 .admin({QStringLiteral("add-member"), QString::number(member), studentName,
                         QStringLiteral("--email"), QStringLiteral("Ahmad@Example.org"),
                         QStringLiteral("--cohort"), QStringLiteral("3"), QStringLiteral("--class"),
                         QStringLiteral("2")})
                 .ok(),
             "add-member");
    QVERIFY2(server.addSupervisor(QStringLiteral("ali"), QStringLiteral("Ali"), -101,
                                  QStringLiteral("pw-ali-1234")),
             qPrintable(server.error));
    const QDateTime start = server.at(12, 5);
    QVERIFY2(server.addExam(QStringLiteral("الفقه"), 3, 2, QStringLiteral("Ali"), start, 2, document),
             qPrintable(server.error));
    // Another cohort's exam of the same day is not his.
    QVERIFY2(server.addExam(QStringLiteral("التفسير"), 4, 2, QStringLiteral("Ali"), server.at(12, 10), 30,
                            QStringLiteral("1|سؤال|1|-1")),
             qPrintable(server.error));
    QVERIFY2(server.start(), qPrintable(server.error));
    const QList<StoredExam> exams = server.exams();
    QCOMPARE(exams.size(), 2);
    const QString examId = exams.at(0).subject == QStringLiteral("الفقه") ? exams.at(0).id : exams.at(1).id;

    // ---- The exam day on the student's computer.
    E2E_STEP(startStudent(server, member, QStringLiteral("Ahmad")));
    emptyReportFolders();
    ClientState &state = clientState();
    ClientWindows &windows = clientWindows();
    {
        DialogScript script;
        E2E_STEP(fetchExams(1));
        QCOMPARE(state.studentName, studentName); // as the server knows him
        // The staff console's board follows him: he has the exam now.
        QTRY_COMPARE_WITH_TIMEOUT(
            server.consoleBoard(examId, QStringLiteral("ali"), QStringLiteral("pw-ali-1234"))
                .value(QString::number(member))
                .at(2)
                .toString(),
            QStringLiteral("received"), 10000);
        QCOMPARE(state.studentEmail, QStringLiteral("ahmad@example.org"));

        // Waiting: the countdown to the start.
        E2E_STEP(tickAt(start.addSecs(-65)));
        QCOMPARE(windows.examInfoWindow->windowTitle(), QStringLiteral("لديك اختبار بعد : 00:01:05"));
        QVERIFY(!windows.examWindow);

        // The exam opens at its start.
        E2E_STEP(openExam(start, 4));
        QWebFrame *frame = examFrame();
        QCOMPARE(frame->findFirstElement(QStringLiteral("#mada")).toPlainText(),
                 QStringLiteral("الفقه [ الفوح:3 - الفصل:2 ]"));
        QCOMPARE(frame->findFirstElement(QStringLiteral("#userinfo")).toPlainText(),
                 QStringLiteral("الاسم : ") + studentName + QStringLiteral("\nالبريد: ahmad@example.org"));
        QVERIFY(!windows.examInfoWindow->isVisible());

        // Typed on the computer's keyboard.
        E2E_STEP(typeIntoArea(0, typed));
        // Typed on the on-screen keyboard: صلاة زكاة.
        mywidget *keyboard = openKeyboard();
        QVERIFY(keyboard);
        E2E_STEP(clickElement(examElement(QStringLiteral("textarea"), 1)));
        E2E_STEP(pressKeys(keyboard,
                           {QStringLiteral("map_19"), QStringLiteral("map_30"), QStringLiteral("map_34"),
                            QStringLiteral("map_43"), QStringLiteral("map_50"), QStringLiteral("map_46"),
                            QStringLiteral("map_36"), QStringLiteral("map_34"), QStringLiteral("map_43")}));
        QCOMPARE(areaText(1), QStringLiteral("صلاة زكاة"));
        // Two boxes, then the second of three choices.
        E2E_STEP(clickElement(examElement(QStringLiteral("input"), 0)));
        E2E_STEP(clickElement(examElement(QStringLiteral("input"), 2)));
        E2E_STEP(clickElement(examElement(QStringLiteral("input"), 4)));
        QCOMPARE(examScript(QStringLiteral("Array.prototype.map.call(document.getElementsByTagName('input'),"
                                           " function (i) { return i.checked ? 1 : 0; }).join('')"))
                     .toString(),
                 QStringLiteral("101010"));

        E2E_STEP(tickAt(start.addSecs(1)));
        QCOMPARE(timeBox(), QStringLiteral("مدة الامتحان (بالدقائق) : 2\n00:01:59"));
        QVERIFY(script.messages.isEmpty());

        // Time-out: the answers go in (the server's clock at the end too), the day is over.
        E2E_STEP(moveServerClock(server, 7 * 60));
        E2E_STEP(tickAt(start.addSecs(120)));
        QCOMPARE(script.texts(), QStringList {sent});
        QVERIFY(!windows.countdownWindow->examRunning);
        QVERIFY(!windows.examWindow);
        QCOMPARE(state.quitRequests, 1);
    }

    // Stored on the server exactly as sent.
    QList<StoredSubmission> stored = server.submissions();
    QCOMPARE(stored.size(), 1);
    const StoredSubmission first = stored.at(0);
    QCOMPARE(first.exam, examId);
    QCOMPARE(first.member, QString::number(member));
    QCOMPARE(first.name, studentName);
    QCOMPARE(first.title, QStringLiteral("الفقه"));
    QCOMPARE(first.answers, answers);
    QCOMPARE(first.grade, QString());
    QVERIFY2(first.received.startsWith(QLocale::c().toString(server.day(), QStringLiteral("yyyy-MM-dd"))
                                       + QStringLiteral(" 12:0")),
             qPrintable(first.received));

    // On the board: identified and received before his start, handed in from his own computer's key.
    const QJsonArray row = server.consoleBoard(examId, QStringLiteral("ali"), QStringLiteral("pw-ali-1234"))
                               .value(QString::number(member));
    QVERIFY2(!row.isEmpty(), qPrintable(server.error));
    QCOMPARE(row.at(2).toString(), QStringLiteral("handed-in"));
    QVERIFY(!row.at(3).toString().isEmpty() && row.at(3).toString() <= row.at(4).toString());
    QVERIFY(row.at(4).toString() < first.received);
    QCOMPARE(row.at(7).toDouble(), 1.0); // one version
    QVERIFY(row.at(8).toDouble() > 0); // the member's computer key

    // The report file, in the report folder and on the desktop.
    const QStringList names = reportFiles(ReportFile::folder());
    QCOMPARE(names.size(), 1);
    QVERIFY2(names.at(0).startsWith(QStringLiteral("الفقه_الفوج3_الفصل2_")), qPrintable(names.at(0)));
    QCOMPARE(reportFiles(desktop()), names);
    const QStringList record = ReportFile::splitRecord(readReport(ReportFile::folder() + names.at(0)));
    QCOMPARE(record.mid(1),
             (QStringList {studentName, QStringLiteral("ahmad@example.org"), QString::number(member),
                           instituteInReport, QStringLiteral("no"), examId, QStringLiteral("3"),
                           QStringLiteral("2"), QStringLiteral("الفقه"), answers}));

    // ---- Later, the student sends the report again from the reports manager.
    E2E_STEP(startStudent(server, member, studentName));
    {
        DialogScript script;
        frmOptions *reports = openReportsManager();
        QVERIFY(reports);
        auto *table = child<QTableWidget>(reports, "table1");
        QCOMPARE(table->rowCount(), 1);
        E2E_STEP(clickRow(table, 0));
        QTest::mouseClick(child<QPushButton>(reports, "pushButton_2"), Qt::LeftButton);
        QCOMPARE(script.texts(), QStringList {already});
    }
    stored = server.submissions();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).received, first.received);
    QCOMPARE(stored.at(0).answers, answers);

    // ---- An hour later, on a supervisor's computer, the report brought from
    // the student's desktop is sent for editing: it replaces the stored one.
    QVERIFY2(server.start(3600), qPrintable(server.error));
    E2E_STEP(startSupervisor(server, QString(), -1));
    const QString copy = desktop() + QLatin1Char('/') + names.at(0);
    QDir(ReportFile::folder()).removeRecursively();
    QDir().mkpath(ReportFile::folder());
    {
        DialogScript script;
        frmOptions *reports = openReportsManager();
        QVERIFY(reports);
        auto *table = child<QTableWidget>(reports, "table1");
        QCOMPARE(table->rowCount(), 0);
        script.fileAnswers << QStringList {copy};
        QTest::mouseClick(child<QPushButton>(reports, "pushButton_4"), Qt::LeftButton);
        QCOMPARE(table->rowCount(), 1);
        E2E_STEP(clickRow(table, 0));
        QTest::mouseClick(child<QPushButton>(reports, "pushButton_7"), Qt::LeftButton);
        FrmView *viewer = windows.reportViewerWindow;
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QWebFrame *page = child<QWebView>(viewer, "web")->page()->mainFrame();
        QTRY_VERIFY_WITH_TIMEOUT(page->toPlainText().contains(QStringLiteral("صلاة زكاة")), 5000);
        QVERIFY(page->toPlainText().contains(studentName));
        // The supervisors' computer's key alone edits nothing: a supervisor
        // must have logged in on it.
        QTest::mouseClick(child<QPushButton>(viewer, "pushButton"), Qt::LeftButton);
        QCOMPARE(server.submissions().at(0).answers, answers);
        ClientState &state = clientState();
        state.supervisorUser = QStringLiteral("ali");
        state.supervisorPassword = QStringLiteral("pw-ali-1234");
        QCOMPARE(runCommand(QStringLiteral("infoadmin")).payload, QStringLiteral("ok|0"));
        QTest::mouseClick(child<QPushButton>(viewer, "pushButton"), Qt::LeftButton);
        QCOMPARE(script.texts(),
                 (QStringList {
                     QStringLiteral("عدد التقارير التي تم جلبها : 1\nعدد التقارير الموجودة من قبل : 0   "),
                     Answers::supervisorLoginNeeded(), sent}));
    }
    stored = server.submissions();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).id, first.id);
    QCOMPARE(stored.at(0).answers, answers);
    QCOMPARE(stored.at(0).title, QStringLiteral("الفقه"));
    // The same answers again are no new version: the list keeps their first time.
    QCOMPARE(stored.at(0).received, first.received);
    QVERIFY2(server.stop(), "the server did not stop on SIGTERM");
}

VORLESK_TEST_MAIN(TestE2EStudentDay)
#include "tst_e2e_studentday.moc"
