#include "support/testmain.h"

#include "app/clientstate.h"
#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
QString clientPath() { return qEnvironmentVariable("VORLESK_CLIENT"); }

// True while some process holds the single-copy lock of that home.
bool lockHeld(const QString &home)
{
    const QByteArray path = QFile::encodeName(home + QStringLiteral("/.Brimol_vorlesk.lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

QProcessEnvironment environmentFor(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VORLESK_UNATTENDED_MESSAGES"), home + QStringLiteral("/messages.log"));
    return env;
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void settingsDefaults();
    void settingsValues();
    void settingsWithWrongTypes();
    void cleanName_data();
    void cleanName();
    void versionOption();
    void singleCopyGuard();
    void qtDialogsInArabic();
};

void TestStartup::settingsDefaults()
{
    TestSupport::removeSettings();
    ClientState state;
    loadSettings(state);
    QCOMPARE(state.serverUrl, ClientState::defaultServerUrl());
    QVERIFY(state.serverUrl.endsWith(QLatin1String("/brimol.php")));
    QCOMPARE(state.studentName, QStringLiteral("nickname"));
    QCOMPARE(state.instituteName, QStringLiteral("nameBrimol"));
    QCOMPARE(state.studentEmail, QStringLiteral("mail"));
    QCOMPARE(state.memberNumber, 0);
    QCOMPARE(state.groupName, QString()); // a missing group is a group computer
    QCOMPARE(state.userType, 0);
}

void TestStartup::settingsValues()
{
    TestSupport::writeSettings({{"url", "http://127.0.0.1:9/brimol.php"},
                                {"nickname", "أحمد"},
                                {"nameBrimol", "معهد::الدراسات"},
                                {"email", "a@b.c"},
                                {"id_user", "12abc"},
                                {"group", "no"},
                                {"type_user", "-101"}});
    ClientState state;
    loadSettings(state);
    QCOMPARE(state.serverUrl, QStringLiteral("http://127.0.0.1:9/brimol.php"));
    QCOMPARE(state.studentName, QStringLiteral("أحمد")); // UTF-8 written by an installer
    QCOMPARE(state.instituteName, QStringLiteral("معهد\nالدراسات"));
    QCOMPARE(state.memberNumber, 0);
    QCOMPARE(state.groupName, QStringLiteral("no"));
    QCOMPARE(state.userType, -101);
}

void TestStartup::settingsWithWrongTypes()
{
    TestSupport::writeSettings({{"url", "a, b"}, {"id_user", "@Variant(\\0\\0\\0\\x7f)"},
                                {"type_user", "x"}, {"nickname", "1, 2, 3"}});
    ClientState state;
    loadSettings(state);
    QCOMPARE(state.serverUrl, ClientState::defaultServerUrl());
    QCOMPARE(state.memberNumber, 0);
    QCOMPARE(state.userType, 0);
    QCOMPARE(state.studentName, QStringLiteral("nickname"));
}

void TestStartup::cleanName_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("clean");
    QTest::newRow("plain") << "brimol" << "brimol";
    QTest::newRow("two colons") << "::" << "";
    QTest::newRow("leading pairs") << "::::A::B" << "A\nB";
    QTest::newRow("trailing") << "A::B::" << "A\nB\n";
    QTest::newRow("three colons") << ":::A" << ":A";
}

void TestStartup::cleanName()
{
    QFETCH(QString, raw);
    QFETCH(QString, clean);
    QCOMPARE(cleanInstituteName(raw), clean);
}

void TestStartup::versionOption()
{
    QTemporaryDir home;
    QProcess client;
    client.setProcessEnvironment(environmentFor(home.path()));
    client.start(clientPath(), {QStringLiteral("-v")});
    QVERIFY(client.waitForFinished(20000));
    QCOMPARE(client.exitCode(), 0);
    QCOMPARE(client.readAllStandardOutput(), QByteArray("2.0.18"));
    QVERIFY(!QDir(home.path() + QStringLiteral("/.vorlesk")).exists()); // nothing else happened
}

void TestStartup::singleCopyGuard()
{
    QTemporaryDir home;
    const QProcessEnvironment env = environmentFor(home.path());

    // "-V" is not the version option: the client starts normally.
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(clientPath(), {QStringLiteral("-V")});
    QVERIFY(first.waitForStarted());
    // The report folder is made right after the guard was taken.
    const QString reports = home.path() + QStringLiteral("/.vorlesk");
    QTRY_VERIFY_WITH_TIMEOUT(QDir(reports).exists(), 20000);
    QVERIFY(lockHeld(home.path()));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(clientPath(), QStringList());
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    QFile log(home.path() + QStringLiteral("/messages.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()),
             QStringLiteral("رسالة\tلا يمكن فتح أكثر من نسخة من برنامج الاختبار    \n"));
    QCOMPARE(first.state(), QProcess::Running);

    // The guard goes with its process, even one killed with SIGKILL.
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    QProcess third;
    third.setProcessEnvironment(env);
    QVERIFY(QDir(reports).removeRecursively());
    third.start(clientPath(), QStringList());
    QVERIFY(third.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QDir(reports).exists(), 20000);
    QVERIFY(lockHeld(home.path()));
    QCOMPARE(third.state(), QProcess::Running);
    third.kill();
    QVERIFY(third.waitForFinished(10000));
}

// Qt's own dialogs speak Arabic whatever the system's language (the test runs
// under the C locale).
void TestStartup::qtDialogsInArabic()
{
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("اعثر في:"));
    QCOMPARE(QCoreApplication::translate("QPrintPreviewDialog", "Print Preview"),
             QStringLiteral("معاينة الطّباعة"));
    QCOMPARE(QCoreApplication::translate("QFileSystemModel", "Date Modified"),
             QStringLiteral("تاريخ التّعديل"));
}

VORLESK_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
