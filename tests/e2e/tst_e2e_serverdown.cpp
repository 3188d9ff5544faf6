// The server is down when the exam ends: the student declines to retry, the
// answers wait in the report file, and once the server is back the report is
// sent from the reports manager and stored exactly once.
#include "e2eclient.h"

#include "core/answers.h"
#include "support/dialogscript.h"

using namespace E2E;

namespace {
const int member = 1002;
const QString studentName = QStringLiteral("سعيد الحسن");
const QString document = QStringLiteral("2|ما حكم صلاة الجماعة|1|-1|هل الوتر واجب|3|2|نعم|لا");
const QString answers =
    QStringLiteral("2<:>ما حكم صلاة الجماعة<:>1<:>سنة مؤكدة<:>هل الوتر واجب<:>3<:>2<:>[no]نعم<:>[on]لا");
} // namespace

class TestE2EServerDown : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { TestSupport::resetClient(); }
    void sentLater_data();
    void sentLater();
};

void TestE2EServerDown::sentLater_data() { addBackendRows(); }

void TestE2EServerDown::sentLater()
{
    QFETCH(Backend, backend);
    Server server(backend);
    E2E_CREATE_SERVER(server);
    QVERIFY(
        server
            .admin({QStringLiteral("add-member"), QString::number(member), studentName,
                    QStringLiteral("--email"), QStringLiteral("said@example.org"), QStringLiteral("--cohort"),
                    QStringLiteral("5"), QStringLiteral("--class"), QStringLiteral("1")})
            .ok());
    QVERIFY2(server.addSupervisor(QStringLiteral("omar"), QStringLiteral("عمر"), -101,
                                  QStringLiteral("pw-omar-1234")),
             qPrintable(server.error));
    const QDateTime start = server.at(12, 3);
    QVERIFY2(server.addExam(QStringLiteral("الفقه"), 5, 1, QStringLiteral("عمر"), start, 10, document),
             qPrintable(server.error));
    QVERIFY2(server.start(), qPrintable(server.error));

    E2E_STEP(startStudent(server, member, studentName));
    emptyReportFolders();
    ClientState &state = clientState();
    ClientWindows &windows = clientWindows();
    {
        DialogScript script;
        E2E_STEP(fetchExams(1));
        E2E_STEP(openExam(start, 2));
        E2E_STEP(typeIntoArea(0, QStringLiteral("سنة مؤكدة")));
        E2E_STEP(clickElement(examElement(QStringLiteral("input"), 1)));

        // The server goes down before the end; the student tries once more, then gives up.
        QVERIFY2(server.stop(), "the server did not stop on SIGTERM");
        script.answers = {QMessageBox::Yes, QMessageBox::No};
        E2E_STEP(tickAt(start.addSecs(600)));
        const QStringList kept = reportFiles(ReportFile::folder());
        QCOMPARE(kept.size(), 1);
        // No to the second question: the student is told where the answers wait.
        QCOMPARE(script.texts(),
                 (QStringList {retryConnection, retryConnection,
                               Answers::keptNotSent(ReportFile::folder() + kept.at(0))}));
        QCOMPARE(script.messages.at(0).buttons,
                 (QList<QMessageBox::StandardButton> {QMessageBox::Yes, QMessageBox::No}));
        QVERIFY(!windows.examWindow);
        QVERIFY(!windows.countdownWindow->examRunning);
        QVERIFY(windows.examInfoWindow->isVisible());
        QCOMPARE(state.quitRequests, 0);

        // The student closes the program.
        windows.examInfoWindow->close();
        QCOMPARE(state.quitRequests, 1);
    }
    const QStringList names = reportFiles(ReportFile::folder());
    QCOMPARE(names.size(), 1);
    const QStringList record = ReportFile::splitRecord(readReport(ReportFile::folder() + names.at(0)));
    QCOMPARE(record.value(ReportFile::Answers), answers);

    // The server is back well after the exam's end: nothing of this exam reached it.
    QVERIFY2(server.start(20 * 60), qPrintable(server.error));
    QCOMPARE(server.submissions().size(), 0);

    // Later the student sends the report from the reports manager, then
    // (not sure it went) once more.
    E2E_STEP(startStudent(server, member, studentName));
    {
        DialogScript script;
        frmOptions *reports = openReportsManager();
        QVERIFY(reports);
        auto *table = child<QTableWidget>(reports, "table1");
        QCOMPARE(table->rowCount(), 1);
        E2E_STEP(clickRow(table, 0));
        auto *send = child<QPushButton>(reports, "pushButton_2");
        QTest::mouseClick(send, Qt::LeftButton);
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(script.texts(), (QStringList {sent, already}));
        QVERIFY(reports->isVisible());
    }
    const QList<StoredSubmission> stored = server.submissions();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).member, QString::number(member));
    QCOMPARE(stored.at(0).name, studentName);
    QCOMPARE(stored.at(0).title, QStringLiteral("الفقه"));
    QCOMPARE(stored.at(0).answers, answers);
    // Taken after the end, and marked so.
    QVERIFY2(stored.at(0).received.contains(QLatin1String(" (late ")), qPrintable(stored.at(0).received));
}

VORLESK_TEST_MAIN(TestE2EServerDown)
#include "tst_e2e_serverdown.moc"
