// The home folder on a full disk (a small tmpfs mounted for this test): the
// report cannot be written, yet the answers still go to the server, the
// student is warned before they could be lost and is never stuck, and the
// reports already there are not harmed.

#include "faultfixture.h"

#include "support/dialogscript.h"
#include "support/smalldisk.h"
#include "support/testhttpserver.h"
#include "support/testmain.h"

#include "common/clientwindows.h"
#include "core/answers.h"
#include "core/clientstate.h"
#include "core/reportfile.h"
#include "taking/FrmWeb.h"
#include "taking/drafts.h"
#include "taking/keptanswers.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <memory>

namespace {

const QString retryConnection = QStringLiteral("فشل الاتصال لانقطاع الخط هل تريد المحاولة من جديد    ");
const QString sent = QStringLiteral("تم بحمد الله إرسال الامتحان بنجاح    ");

constexpr int diskBytes = 512 * 1024;

QString desktop() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TestFaultFullDisk : public QObject
{
    ClientWindows &windows = clientWindows();
    Q_OBJECT

    std::unique_ptr<SmallDisk> m_disk;
    QByteArray m_realHome;
    bool m_mounted = false;
    std::unique_ptr<TestHttpServer> m_server;
    Faults::ExamDay m_day;

private slots:
    void initTestCase()
    {
        m_disk.reset(new SmallDisk);
        QVERIFY(!m_disk->path().isEmpty());
        if (!m_disk->mount(diskBytes))
            QSKIP(qPrintable(m_disk->why() + QStringLiteral(" to test a full disk")));
        m_mounted = true;
        m_realHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_disk->path()));
    }

    void cleanupTestCase()
    {
        if (!m_mounted)
            return;
        qputenv("HOME", m_realHome);
        m_disk.reset();
    }

    void init()
    {
        m_server.reset(new TestHttpServer);
        TestSupport::writeSettings({{QStringLiteral("url"), m_server->url()},
                                    {QStringLiteral("id_user"), QStringLiteral("17")},
                                    {QStringLiteral("group"), QStringLiteral("no")}});
        TestSupport::resetClient();
        TestSupport::useStudent(m_server->url());
        m_disk->empty();
        QDir(ReportFile::folder()).removeRecursively();
        QDir(desktop()).removeRecursively();
        QVERIFY(QDir().mkpath(ReportFile::folder()));
        QVERIFY(QDir().mkpath(desktop()));
    }

    void cleanup()
    {
        KeptAnswers::clearHeld();
        if (m_day.countdown)
            m_day.countdown->examRunning = false;
        TestSupport::resetClient();
        m_server.reset();
        m_disk->empty();
    }

    // No room for the report: the answers still reach the server at once.
    void submissionStillSent()
    {
        m_day.start();
        QVERIFY(m_day.answerPage());
        QVERIFY(m_disk->fill());
        m_server->enqueuePayload(QStringLiteral("ok"));
        DialogScript script;
        m_day.timeOut();
        QCOMPARE(script.texts(), QStringList {sent});
        QCOMPARE(m_server->count(QStringLiteral("send")), 1);
        QCOMPARE(m_server->requests[0].field(QStringLiteral("txt")), Faults::expectedAnswers());
        QCOMPARE(clientState().quitRequests, 1);
        QVERIFY(!windows.examWindow);
        // Nothing half written is left behind.
        QVERIFY(folderEntries(ReportFile::folder()).isEmpty());
        QVERIFY(folderEntries(desktop()).isEmpty());
    }

    // No room and no line. Another place is offered first (a stick); without
    // one the student is told the answers exist nowhere else and tries
    // again, or leaves them in memory, where they wait until the disk takes them.
    void serverDownToo_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::newRow("saved on a stick") << QStringLiteral("stick");
        QTest::newRow("tries again") << QStringLiteral("retry");
        QTest::newRow("kept in memory") << QStringLiteral("memory");
    }

    void serverDownToo()
    {
        QFETCH(QString, choice);
        QTemporaryDir stick; // another file system than the full home
        QVERIFY(stick.isValid());
        m_day.start();
        QVERIFY(m_day.answerPage());
        QVERIFY(m_disk->fill());
        m_server->enqueueStatus(503);
        m_server->enqueuePayload(QStringLiteral("ok"));
        DialogScript script;
        if (choice == QLatin1String("stick"))
            script.fileAnswers = {QStringList {stick.path()}};
        script.answers = {QMessageBox::No,
                          choice == QLatin1String("retry") ? QMessageBox::Yes : QMessageBox::No};
        m_day.timeOut();

        QCOMPARE(script.fileCalls.size(), 1);
        QCOMPARE(script.fileCalls[0].kind, Dialogs::FileDialogCall::ExistingDirectory);
        QCOMPARE(script.fileCalls[0].caption, KeptAnswers::elsewhereCaption());
        if (choice == QLatin1String("stick")) {
            const QStringList names = Faults::reportNames(stick.path());
            QCOMPARE(names.size(), 1);
            const QString path = stick.path() + QStringLiteral("/") + names[0];
            QCOMPARE(script.texts(), (QStringList {retryConnection, Answers::savedElsewhere(path)}));
            QCOMPARE(ReportFile::splitRecord(readReport(path)).value(ReportFile::Answers),
                     Faults::expectedAnswers());
            QCOMPARE(m_server->requests.size(), 1);
            QVERIFY(m_day.studentFree());
            QCOMPARE(KeptAnswers::heldCount(), 0);
        } else if (choice == QLatin1String("retry")) {
            QCOMPARE(script.texts(), (QStringList {retryConnection, Answers::notSavedWarning(), sent}));
            QCOMPARE(m_server->count(QStringLiteral("send")), 2);
            QCOMPARE(m_server->requests[1].field(QStringLiteral("txt")), Faults::expectedAnswers());
            QCOMPARE(clientState().quitRequests, 1);
        } else {
            QCOMPARE(script.texts(), (QStringList {retryConnection, Answers::notSavedWarning()}));
            QCOMPARE(m_server->requests.size(), 1);
            QVERIFY(m_day.studentFree());
            QCOMPARE(clientState().quitRequests, 0);
            QCOMPARE(KeptAnswers::heldCount(), 1);
            QVERIFY(folderEntries(ReportFile::folder()).isEmpty());

            // Closing the window now would lose them: the student is asked first.
            script.answers = {QMessageBox::No, QMessageBox::No};
            windows.examInfoWindow->close();
            QVERIFY(windows.examInfoWindow->isVisible());
            QCOMPARE(script.texts().last(), KeptAnswers::closingLosesAnswers());

            // Room again: the next offer writes them without asking.
            m_disk->empty();
            QVERIFY(KeptAnswers::offerHeld());
            const QStringList names = Faults::reportNames();
            QCOMPARE(names.size(), 1);
            QCOMPARE(script.texts().last(), KeptAnswers::savedAt(ReportFile::folder() + names[0]));
            QCOMPARE(ReportFile::splitRecord(readReport(ReportFile::folder() + names[0]))
                         .value(ReportFile::Answers),
                     Faults::expectedAnswers());
            return;
        }
        QVERIFY(folderEntries(ReportFile::folder()).isEmpty());
    }

    // Drafts find no room, on the desktop either: the exam window says at
    // once that the answers are in memory only, without a box, and the exam
    // goes on; the notice goes once a draft is written again.
    void draftsFindNoRoom()
    {
        m_day.start();
        QVERIFY(m_day.answerPage());
        FrmWeb *web = windows.examWindow;
        DraftKeeper *keeper = web->drafts();
        QVERIFY(QTest::qWaitFor([keeper] { return keeper->isKeeping(); }, 5000));
        QVERIFY(m_disk->fill());
        DialogScript script;
        auto type = [&](const QString &letter) {
            m_day.js(
                QStringLiteral("document.getElementsByTagName('textarea')[0].value += '%1';").arg(letter));
            return keeper->check() && keeper->writer().waitIdle() && (keeper->check(), true);
        };
        QVERIFY(type(QStringLiteral("ب")));
        QCOMPARE(web->keepingNotice(), DraftKeeper::writtenNowhere());
        QVERIFY(script.texts().isEmpty());
        QVERIFY(web->isVisible());
        QVERIFY(m_day.countdown->examRunning);

        m_disk->empty();
        QVERIFY(type(QStringLiteral("ج")));
        QVERIFY(web->keepingNotice().isEmpty());
        Drafts::Draft draft;
        QVERIFY(Drafts::read(Drafts::pathFor(17, 41), &draft));
        QVERIFY(draft.fields.value(ReportFile::Answers).contains(QStringLiteral("بج")));
    }

    // The drafts folder on a disk mounted read-only: drafts go to the
    // desktop, the exam window says where, without a box.
    void draftsOnAReadOnlyDisk()
    {
        SmallDisk readOnly;
        if (!readOnly.mount(64 * 1024, true))
            QSKIP(qPrintable(readOnly.why() + QStringLiteral(" to test a read-only disk")));
        QVERIFY(QFile::link(readOnly.path(), Drafts::folder().chopped(1)));
        m_day.start();
        QVERIFY(m_day.answerPage());
        FrmWeb *web = windows.examWindow;
        DraftKeeper *keeper = web->drafts();
        QVERIFY(QTest::qWaitFor([keeper] { return keeper->isKeeping(); }, 5000));
        DialogScript script;
        m_day.js(QStringLiteral("document.getElementsByTagName('textarea')[0].value += 'ب';"));
        QVERIFY(keeper->check());
        QVERIFY(keeper->writer().waitIdle());
        keeper->check();
        const QString onDesktop = Drafts::fallbackFolder() + QStringLiteral("17_41.draft");
        QCOMPARE(web->keepingNotice(), DraftKeeper::writtenElsewhere(onDesktop));
        Drafts::Draft draft;
        QVERIFY(Drafts::read(onDesktop, &draft));
        QVERIFY(script.texts().isEmpty());
        QVERIFY(m_day.countdown->examRunning);
        QFile::remove(Drafts::folder().chopped(1));
    }

    // A report that no longer fits (none at all, or part of it) leaves the
    // report of that name, written earlier, and the others as they were.
    void earlierReportsUnharmed_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::newRow("no byte free") << qint64(0);
        QTest::newRow("part of it fits") << qint64(64 * 1024);
    }

    void earlierReportsUnharmed()
    {
        QFETCH(qint64, room);
        const QDateTime when(QDate(2015, 12, 28), QTime(14, 5, 9));
        const QString first =
            saveReport(41, 3, 2, QStringLiteral("الفقه"), QStringLiteral("1<:>أ<:>1<:>ب"), when).folderPath;
        const QString other =
            saveReport(42, 3, 2, QStringLiteral("السيرة"), QStringLiteral("1<:>ج<:>1<:>د"), when).folderPath;
        QVERIFY(!first.isEmpty() && !other.isEmpty());
        auto bytesOf = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray firstBytes = bytesOf(first);
        const QByteArray otherBytes = bytesOf(other);
        const QByteArray desktopBytes =
            bytesOf(desktop() + QStringLiteral("/") + QFileInfo(first).fileName());
        QCOMPARE(desktopBytes, firstBytes);

        // The same exam again within the same second, far larger than the room.
        QString answers = QStringLiteral("1<:>أ<:>1<:>");
        QRandomGenerator random(41);
        for (int i = 0; i < 200000; ++i)
            answers += QChar(0x0621 + int(random.bounded(42)));
        QVERIFY(m_disk->fill(room));
        QVERIFY(saveReport(41, 3, 2, QStringLiteral("الفقه"), answers, when).folderPath.isEmpty());

        QCOMPARE(bytesOf(first), firstBytes);
        QCOMPARE(bytesOf(other), otherBytes);
        QCOMPARE(bytesOf(desktop() + QStringLiteral("/") + QFileInfo(first).fileName()), desktopBytes);
        QCOMPARE(ReportFile::splitRecord(readReport(first)).value(ReportFile::Answers),
                 QStringLiteral("1<:>أ<:>1<:>ب"));
        QCOMPARE(folderEntries(ReportFile::folder()).size(), 2);
    }
};

VORLESK_TEST_MAIN(TestFaultFullDisk)
#include "tst_fault_fulldisk.moc"
