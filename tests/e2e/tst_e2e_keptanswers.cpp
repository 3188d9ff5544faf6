// Answers kept on the student's computer against a real server: a send that
// failed is offered again at the next start and, declined, fills the exam
// page when the student sits the exam again, so a partial retake can never
// win over the complete answers; a second exam with no time left is neither
// opened nor handed in blank.
#include "e2eclient.h"

#include "core/answers.h"
#include "core/receipts.h"
#include "support/dialogscript.h"
#include "taking/keptanswers.h"

using namespace E2E;

namespace {
const int member = 1004;
const QString studentName = QStringLiteral("خالد بن سعيد");
// A free text, a text of at most 30 letters, one choice among two.
const QString document = QStringLiteral("3|ما الإحسان|1|-1|اذكر ركنا|1|30|هل الوتر واجب|3|2|نعم|لا");
const QString complete = QStringLiteral("3<:>ما الإحسان<:>1<:>أن تعبد الله كأنك تراه<:>اذكر ركنا<:>1<:>الصلاة"
                                        "<:>هل الوتر واجب<:>3<:>2<:>[no]نعم<:>[on]لا");
const QString exhausted = QStringLiteral("عفوا امتحانات اليوم انتهت.    ");
} // namespace

class TestE2EKeptAnswers : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { TestSupport::resetClient(); }
    void partialRetakeCannotWin_data();
    void partialRetakeCannotWin();
    void backToBackNothingBlank();

private:
    // The student of this test, a teacher, and the exams given (subject,
    // minutes), each starting a minute after noon.
    void prepare(Server &server, const QList<QPair<QString, int>> &exams)
    {
        QVERIFY(server
                    .admin({QStringLiteral("add-member"), QString::number(member), studentName,
                            QStringLiteral("--cohort"), QStringLiteral("2"), QStringLiteral("--class"),
                            QStringLiteral("1")})
                    .ok());
        QVERIFY(server.admin({QStringLiteral("add-teacher"), QStringLiteral("omar"), QStringLiteral("عمر")})
                    .ok());
        for (const auto &exam : exams)
            QVERIFY2(server.addExam(exam.first, 2, 1, QStringLiteral("عمر"), server.at(12, 1), exam.second,
                                    document),
                     qPrintable(server.error));
        QVERIFY2(server.start(), qPrintable(server.error));
    }

    QString examIdOf(Server &server, const QString &subject)
    {
        for (const StoredExam &e : server.exams())
            if (e.subject == subject)
                return e.id;
        return QString();
    }
};

void TestE2EKeptAnswers::partialRetakeCannotWin_data()
{
    QTest::addColumn<bool>("sendAtStart");
    QTest::newRow("sent from the start window") << true;
    QTest::newRow("declined, the exam sat again") << false;
}

void TestE2EKeptAnswers::partialRetakeCannotWin()
{
    QFETCH(bool, sendAtStart);
    Server server(Backend::SQLite);
    E2E_CREATE_SERVER(server);
    E2E_STEP(prepare(server, {{QStringLiteral("الإيمان"), 10}}));
    const QDateTime start = server.at(12, 1);
    ClientState &state = clientState();
    ClientWindows &windows = clientWindows();

    // The complete answers, sent early while the server is down; No to the retry.
    E2E_STEP(startStudent(server, member, studentName));
    emptyReportFolders();
    {
        DialogScript script;
        script.answers = {QMessageBox::No};
        E2E_STEP(fetchExams(1));
        E2E_STEP(openExam(start, 3));
        E2E_STEP(typeIntoArea(0, QStringLiteral("أن تعبد الله كأنك تراه")));
        E2E_STEP(typeIntoArea(1, QStringLiteral("الصلاة")));
        E2E_STEP(clickElement(examElement(QStringLiteral("input"), 1)));
        QVERIFY(server.stop());
        QTest::mouseClick(child<QPushButton>(windows.examWindow, "pushButton"), Qt::LeftButton);
        const QStringList kept = reportFiles(ReportFile::folder());
        QCOMPARE(kept.size(), 1);
        QCOMPARE(script.texts(),
                 (QStringList {retryConnection, Answers::keptNotSent(ReportFile::folder() + kept.at(0))}));
    }
    // Back, two minutes into the exam (the server takes no send before the start).
    QVERIFY2(server.start(120), qPrintable(server.error));

    // The program again, within the exam's time: its start offers the answers.
    E2E_STEP(startStudent(server, member, studentName));
    {
        DialogScript script;
        script.answers = {sendAtStart ? QMessageBox::Yes : QMessageBox::No};
        const QList<ReportList::Entry> unsent = KeptAnswers::unsentReports();
        QCOMPARE(unsent.size(), 1);
        KeptAnswers::offerAtStart();
        QCOMPARE(script.texts().value(0), KeptAnswers::offerText(unsent));
        QVERIFY(script.texts().value(0).contains(QStringLiteral("الإيمان [ الفوج:2  الفصل:1 ]")));
        if (sendAtStart) {
            QCOMPARE(script.texts(), (QStringList {KeptAnswers::offerText(unsent), sent}));
            // Handed in: the exam is not offered again, the day is over.
            script.messages.clear();
            FrmStart *window = showStartWindow();
            QTest::mouseClick(child<QPushButton>(window, "B_login"), Qt::LeftButton);
            QCOMPARE(script.texts(), QStringList {exhausted});
            QCOMPARE(state.quitRequests, 1);
        } else {
            QCOMPARE(script.texts().size(), 1);
            // Sat again: the page opens with the complete answers, the student adds to them.
            script.messages.clear();
            E2E_STEP(fetchExams(1));
            E2E_STEP(openExam(start.addSecs(180), 3));
            QCOMPARE(windows.examWindow->collectAnswers(), complete);
            E2E_STEP(clickElement(examElement(QStringLiteral("textarea"), 0)));
            QTest::keyClick(windows.examWindow->webView(), Qt::Key_End, Qt::ControlModifier);
            TestSupport::typeText(windows.examWindow->webView(),
                                  QStringLiteral(" فإن لم تكن تراه فإنه يراك"));
            QTest::mouseClick(child<QPushButton>(windows.examWindow, "pushButton"), Qt::LeftButton);
            QCOMPARE(script.texts().last(), sent);
        }
    }

    const QList<StoredSubmission> stored = server.submissions();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).exam, examIdOf(server, QStringLiteral("الإيمان")));
    QString expected = complete;
    if (!sendAtStart)
        expected.replace(QStringLiteral("كأنك تراه"), QStringLiteral("كأنك تراه فإن لم تكن تراه فإنه يراك"));
    QCOMPARE(stored.at(0).answers, expected);

    // Nothing is left to offer at the next start: the older report is settled too.
    E2E_STEP(startStudent(server, member, studentName));
    DialogScript script;
    KeptAnswers::offerAtStart();
    QVERIFY(script.messages.isEmpty());
}

// Two exams of the same start and length: when the first times out the
// second has no time left; it is not opened, and nothing blank is stored.
void TestE2EKeptAnswers::backToBackNothingBlank()
{
    Server server(Backend::SQLite);
    E2E_CREATE_SERVER(server);
    E2E_STEP(prepare(server, {{QStringLiteral("الإيمان"), 2}, {QStringLiteral("الإحسان"), 2}}));
    const QDateTime start = server.at(12, 1);

    E2E_STEP(startStudent(server, member, studentName));
    emptyReportFolders();
    ClientState &state = clientState();
    ClientWindows &windows = clientWindows();
    DialogScript script;
    E2E_STEP(fetchExams(2));
    E2E_STEP(openExam(start, 3));
    E2E_STEP(moveServerClock(server, 90)); // the exams have begun on the server too
    const int first = windows.examWindow->examId;
    E2E_STEP(typeIntoArea(0, QStringLiteral("أن تعبد الله")));
    E2E_STEP(tickAt(start.addSecs(120)));

    QVERIFY(!windows.examWindow);
    QVERIFY(!windows.countdownWindow->examRunning);
    QCOMPARE(script.texts().size(), 2);
    QCOMPARE(script.texts().at(0), sent);
    QVERIFY2(script.texts().at(1).startsWith(QStringLiteral("عفوا، انتهى وقت امتحان : ")),
             qPrintable(script.texts().at(1)));
    QCOMPARE(state.quitRequests, 1);
    const QList<StoredSubmission> stored = server.submissions();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).exam, QString::number(first));
    QCOMPARE(reportFiles(ReportFile::folder()).size(), 1);
}

VORLESK_TEST_MAIN(TestE2EKeptAnswers)
#include "tst_e2e_keptanswers.moc"
