/*
 * Checks how the client starts: how it reads its settings, which command-line options it answers,
 * and when it refuses to run. The settings and name tests call the client's functions inside the
 * test process, writing or removing the settings first and then loading them into a fresh
 * ClientState. The others start the real program as a child process, with an environment built
 * around a temporary home. What such a client did is judged from outside: its exit code, its
 * output, the message log in that home, the .vorlesk folder and the lock in its runtime folder.
 * The last test looks up Qt's translations in the test process itself.
 */
#include "support/testmain.h"

#include "core/clientstate.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

namespace {
// An unset variable gives an empty path; no client can start from it, and the process tests then
// fail at their first wait.
QString clientPath() { return qEnvironmentVariable("VORLESK_CLIENT"); }

// A user's session on one computer: its home (possibly shared with other
// computers) and its runtime folder (always its own).
QProcessEnvironment environmentFor(const QString &home, const QString &runtimeDir = QString())
{
    // The child keeps the rest of the test's own environment; the entries below replace what would
    // tie it to the real user.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // Without a runtimeDir one is made from home; singleCopyGuard then looks for the lock in
    // home/run.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
               runtimeDir.isEmpty() ? TestSupport::makeRuntimeDir(home) : runtimeDir);
    // An inherited XDG_CONFIG_HOME would win over HOME, and the client would miss the file that
    // unreadableSettings puts under .config.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Messages are read back from this file, so its absence means that none was shown.
    env.insert(QStringLiteral("VORLESK_UNATTENDED_MESSAGES"), home + QStringLiteral("/messages.log"));
    return env;
}
} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot of the same name. No state is kept in the object: each test builds its own
// folders, processes and ClientState.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void settingsDefaults();
    void settingsValues();
    void settingsWithWrongTypes();
    void settingsWrittenByHand_data();
    void settingsWrittenByHand();
    void cleanName_data();
    void cleanName();
    void versionOption_data();
    void versionOption();
    void unreadableSettings_data();
    void unreadableSettings();
    void singleCopyGuard();
    void singleCopyGuardIsPerComputer();
    void qtDialogsInArabic();
};

void TestStartup::settingsDefaults()
{
    // A file left by another test would hide the defaults.
    TestSupport::removeSettings();
    ClientState state;
    loadSettings(state);
    QCOMPARE(state.serverUrl, ClientState::defaultServerUrl());
    QVERIFY(state.serverUrl.endsWith(QLatin1String("/brimol.php")));
    // Two of these defaults equal their key's name, but the key "email" falls back to "mail".
    QCOMPARE(state.studentName, QStringLiteral("nickname"));
    QCOMPARE(state.instituteName, QStringLiteral("nameBrimol"));
    QCOMPARE(state.studentEmail, QStringLiteral("mail"));
    QCOMPARE(state.memberNumber, 0);
    QCOMPARE(state.groupName, QString()); // a missing group is a group computer
    QCOMPARE(state.userType, 0);
}

void TestStartup::settingsValues()
{
    TestSupport::writeSettings({{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/brimol.php")},
                                {QStringLiteral("nickname"), QStringLiteral("أحمد")},
                                {QStringLiteral("nameBrimol"), QStringLiteral("معهد::الدراسات")},
                                {QStringLiteral("email"), QStringLiteral("a@b.c")},
                                {QStringLiteral("id_user"), QStringLiteral("12abc")},
                                {QStringLiteral("group"), QStringLiteral("no")},
                                {QStringLiteral("type_user"), QStringLiteral("-101")}});
    ClientState state;
    loadSettings(state);
    QCOMPARE(state.serverUrl, QStringLiteral("http://127.0.0.1:9/brimol.php"));
    QCOMPARE(state.studentName, QStringLiteral("أحمد")); // UTF-8 written by an installer
    // The pair of colons in the file stands for a line break, as in the rows of cleanName_data.
    QCOMPARE(state.instituteName, QStringLiteral("معهد\nالدراسات"));
    // A text that only begins with digits counts as no number: "12abc" gives 0, not 12.
    QCOMPARE(state.memberNumber, 0);
    QCOMPARE(state.groupName, QStringLiteral("no"));
    QCOMPARE(state.userType, -101);
}

void TestStartup::settingsWithWrongTypes()
{
    // "@Variant(" is how QSettings writes values that have no plain text form. Such an entry must
    // end as the key's default, 0 for the number and "nickname" for the name.
    TestSupport::writeSettings({{QStringLiteral("id_user"), QStringLiteral("@Variant(\\0\\0\\0\\x7f)")},
                                {QStringLiteral("type_user"), QStringLiteral("x")},
                                {QStringLiteral("nickname"), QStringLiteral("@Variant(\\0\\0\\0\\x7f)")}});
    ClientState state;
    loadSettings(state);
    QCOMPARE(state.memberNumber, 0);
    QCOMPARE(state.userType, 0);
    QCOMPARE(state.studentName, QStringLiteral("nickname"));
}

// A file written by hand: Qt alone would read an unquoted "," as a list (and
// the client the key's default) and cut the value at a ";".
void TestStartup::settingsWrittenByHand_data()
{
    // A plain literal pushed into a row is stored as a QString decoded from UTF-8, so these
    // columns must be QString and the Arabic rows need no wrapping.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");
    QTest::newRow("comma") << "nameBrimol"
                           << "Institute Al-Furqan, Rabat"
                           << "Institute Al-Furqan, Rabat";
    QTest::newRow("group with a comma") << "group"
                                        << "الفوج 3, الفصل 2"
                                        << "الفوج 3, الفصل 2";
    QTest::newRow("several commas") << "nickname"
                                    << "1, 2, 3"
                                    << "1, 2, 3";
    QTest::newRow("semicolon") << "nickname"
                               << "Ahmad; Ali"
                               << "Ahmad; Ali";
    // Blanks at both ends go, while the one after the comma belongs to the value and stays.
    QTest::newRow("blanks around") << "email"
                                   << "  a@b.c, d@e.f  "
                                   << "a@b.c, d@e.f";
    // Quotes protect the comma and the semicolon and are dropped themselves.
    QTest::newRow("quoted") << "nameBrimol"
                            << "\"Institute, Rabat; Fes\""
                            << "Institute, Rabat; Fes";
    // Each part loses its quotes, but the comma and blank between them stay: "A", "B" becomes A,
    // B.
    QTest::newRow("quoted parts") << "nameBrimol"
                                  << "\"A\", \"B\""
                                  << "A, B";
    // Escapes are decoded even when an unquoted comma follows: four escaped letters, then ", 2"
    // unchanged.
    QTest::newRow("Qt's escapes") << "nickname"
                                  << "\\x623\\x62d\\x645\\x62f, 2"
                                  << "أحمد, 2";
    QTest::newRow("plain") << "nickname"
                           << "أحمد"
                           << "أحمد";
}

void TestStartup::settingsWrittenByHand()
{
    QFETCH(QString, key);
    QFETCH(QString, written);
    QFETCH(QString, read);
    TestSupport::writeSettings({{key, written}, {QStringLiteral("id_user"), QStringLiteral("17")}});
    ClientState state;
    loadSettings(state);
    // Leads from the row's key to the field it is loaded into. A row with a new key needs an entry
    // here, or it is compared with an empty string.
    const QMap<QString, QString> fields = {{QStringLiteral("nameBrimol"), state.instituteName},
                                           {QStringLiteral("group"), state.groupName},
                                           {QStringLiteral("nickname"), state.studentName},
                                           {QStringLiteral("email"), state.studentEmail}};
    QCOMPARE(fields.value(key), read);
    QCOMPARE(state.memberNumber, 17); // the keys after it are read as before
}

void TestStartup::cleanName_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("clean");
    QTest::newRow("plain") << "brimol"
                           << "brimol";
    QTest::newRow("two colons") << "::"
                                << "";
    // Both leading pairs vanish without leaving empty lines; the pair between A and B becomes the
    // line break.
    QTest::newRow("leading pairs") << "::::A::B"
                                   << "A\nB";
    // Unlike a leading pair, a trailing one is kept as a line break.
    QTest::newRow("trailing") << "A::B::"
                              << "A\nB\n";
    // Pairs are taken from the left: the first two colons go and the third, now single, stays.
    QTest::newRow("three colons") << ":::A"
                                  << ":A";
}

void TestStartup::cleanName()
{
    QFETCH(QString, raw);
    QFETCH(QString, clean);
    QCOMPARE(cleanInstituteName(raw), clean);
}

void TestStartup::versionOption_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("printed"); // a regular expression
    // The "$" also matches before a final newline, so the version may end its line, but nothing
    // else may be printed around it.
    QTest::newRow("-v") << QStringLiteral("-v") << QByteArray("^" VORLESK_VERSION "$"); // CMake's
    QTest::newRow("--version") << QStringLiteral("--version") << QByteArray("^" VORLESK_VERSION "$");
    // The ".*" has to run across several lines of help, which works because versionOption matches
    // with DotMatchesEverythingOption.
    QTest::newRow("--help") << QStringLiteral("--help") << QByteArray("^usage: vorlesk .*-v, --version");
    QTest::newRow("-h") << QStringLiteral("-h") << QByteArray("^usage: vorlesk ");
}

// Over ssh without a screen: no display and no Qt platform at all.
void TestStartup::versionOption()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, printed);
    QTemporaryDir home;
    QProcessEnvironment env = environmentFor(home.path());
    // This must come after environmentFor, which sets the offscreen platform. The options have to
    // be answered without any window system.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    QProcess client;
    client.setProcessEnvironment(env);
    client.start(clientPath(), {option});
    QVERIFY(client.waitForFinished(20000));
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    const QString out = QString::fromUtf8(client.readAllStandardOutput());
    QVERIFY2(QRegularExpression(QString::fromLatin1(printed), QRegularExpression::DotMatchesEverythingOption)
                 .match(out)
                 .hasMatch(),
             qPrintable(out));
    // Even a single warning from Qt would fail here.
    QCOMPARE(client.readAllStandardError(), QByteArray());
    QVERIFY(!QDir(home.path() + QStringLiteral("/.vorlesk")).exists()); // nothing else happened
}

void TestStartup::unreadableSettings_data()
{
    QTest::addColumn<bool>("folderToo");
    QTest::newRow("file") << false; // copied in as root, 0600
    QTest::newRow("folder") << true; // the whole folder root's, 0700
}

// The student's account must not read another's file: as root the client runs
// as "nobody", otherwise the file is made unreadable.
void TestStartup::unreadableSettings()
{
    QFETCH(bool, folderToo);
    QTemporaryDir home;
    // Qt's permission flags use one hex digit each for owner, current user, group and others, so
    // 0x7777 opens the folder to everyone. QTemporaryDir makes it private, and "nobody" could then
    // neither enter it nor write the message log.
    QVERIFY(QFile::setPermissions(home.path(), QFileDevice::Permissions(0x7777)));
    const QString folder = home.path() + QStringLiteral("/.config/QVorlesk");
    const QString file = folder + QStringLiteral("/Settings.conf");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(
        QFile::setPermissions(home.path() + QStringLiteral("/.config"), QFileDevice::Permissions(0x7777)));
    QFile settings(file);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nnickname=Ahmed\nid_user=1001\ngroup=no\n");
    settings.close();
    // Permission bits do not stop root from reading, so under root the client needs another
    // account for the file to be unreadable.
    const bool root = ::geteuid() == 0;
    // Without root the file loses every bit, because its owner is the very account that runs the
    // client.
    QVERIFY(QFile::setPermissions(
        file, root ? QFileDevice::ReadOwner | QFileDevice::WriteOwner : QFileDevice::Permissions()));
    // The folder is closed after the file: once it has no permissions, the file inside can no
    // longer be reached by its path.
    if (folderToo)
        QVERIFY(QFile::setPermissions(folder,
                                      root ? QFileDevice::Permissions(0x7700) : QFileDevice::Permissions()));

    // setpriv replaces itself with the client, so the exit code checked below is the client's own.
    // Clearing the groups keeps root's group rights from opening the file.
    QProcess client;
    client.setProcessEnvironment(environmentFor(home.path()));
    if (root)
        client.start(QStringLiteral("setpriv"),
                     {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                      QStringLiteral("--clear-groups"), clientPath()});
    else
        client.start(clientPath(), QStringList());
    QVERIFY(client.waitForFinished(20000));
    // Restored before the checks, since a failing one leaves the function at once and the
    // temporary folder could not be cleared. The folder comes first, as the file is reached
    // through it.
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7700));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(client.exitCode(), 1);
    QFile log(home.path() + QStringLiteral("/messages.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString shown = QString::fromUtf8(log.readAll());
    QVERIFY2(shown.startsWith(QStringLiteral("رسالة\tلا يمكن قراءة ملف الإعدادات :")), qPrintable(shown));
    QVERIFY2(shown.contains(file), qPrintable(shown)); // which file
    QVERIFY2(shown.contains(QStringLiteral("يجب أن يكون مالكه هو الطالب")), qPrintable(shown));
    // Each logged message has one tab between title and text, so the tabs count the messages.
    QCOMPARE(shown.count(QLatin1Char('\t')), 1); // one message, no window after it
    QVERIFY(!QDir(home.path() + QStringLiteral("/.vorlesk")).exists());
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
    // waitForStarted tells only that the process exists. Without this wait the second copy could
    // take the guard first.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(reports).exists(), 20000);
    QVERIFY(TestSupport::singleCopyLockHeld(home.path() + QStringLiteral("/run")));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(clientPath(), QStringList());
    QVERIFY(second.waitForFinished(20000));
    // Being refused as a second copy is no error: it ends with 0, where unreadable settings give
    // 1.
    QCOMPARE(second.exitCode(), 0);
    QFile log(home.path() + QStringLiteral("/messages.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The whole log is compared, so the first copy must not have written a message either.
    QCOMPARE(QString::fromUtf8(log.readAll()),
             QStringLiteral("رسالة\tلا يمكن فتح أكثر من نسخة من برنامج الاختبار    \n"));
    QCOMPARE(first.state(), QProcess::Running);

    // The guard goes with its process, even one killed with SIGKILL.
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    QProcess third;
    third.setProcessEnvironment(env);
    // The folder left by the first copy would satisfy the wait below before the third had taken
    // the guard.
    QVERIFY(QDir(reports).removeRecursively());
    third.start(clientPath(), QStringList());
    QVERIFY(third.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QDir(reports).exists(), 20000);
    QVERIFY(TestSupport::singleCopyLockHeld(home.path() + QStringLiteral("/run")));
    QCOMPARE(third.state(), QProcess::Running);
    third.kill();
    QVERIFY(third.waitForFinished(10000));
}

// One account whose home a lab shares over the network: each computer runs
// its own copy, and the lock lies in neither the home nor another's session.
void TestStartup::singleCopyGuardIsPerComputer()
{
    QTemporaryDir home;
    QTemporaryDir computer1;
    QTemporaryDir computer2;
    // Both runtime folders lie outside the shared home, as they would on two separate computers.
    const QString run1 = TestSupport::makeRuntimeDir(computer1.path());
    const QString run2 = TestSupport::makeRuntimeDir(computer2.path());

    QProcess first;
    first.setProcessEnvironment(environmentFor(home.path(), run1));
    first.start(clientPath(), QStringList());
    QVERIFY(first.waitForStarted());
    // The second copy starts only once the first holds its lock, so the two really run side by
    // side.
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::singleCopyLockHeld(run1), 20000);

    QProcess second;
    second.setProcessEnvironment(environmentFor(home.path(), run2));
    second.start(clientPath(), QStringList());
    QVERIFY(second.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::singleCopyLockHeld(run2), 20000);
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(second.state(), QProcess::Running);
    QVERIFY(!QFile::exists(home.path() + QStringLiteral("/messages.log")));
    // Nothing of the guard is left in the shared home.
    const QStringList inHome = QDir(home.path()).entryList(QDir::Files | QDir::Hidden);
    // Only files lying directly in the home are listed, hidden ones included; folders the client
    // makes there are allowed.
    QVERIFY2(inHome.isEmpty(), qPrintable(inHome.join(QLatin1Char(' '))));

    for (QProcess *client : {&first, &second}) {
        client->kill();
        QVERIFY(client->waitForFinished(10000));
    }
}

// Qt's own dialogs speak Arabic whatever the system's language (the test runs
// under the C locale).
void TestStartup::qtDialogsInArabic()
{
    // translate() returns the source text when it finds no translation, so a missing Arabic
    // catalogue shows up as English here. Context and source text must match Qt's own exactly.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("اعثر في:"));
    QCOMPARE(QCoreApplication::translate("QPrintPreviewDialog", "Print Preview"),
             QStringLiteral("معاينة الطّباعة"));
    QCOMPARE(QCoreApplication::translate("QFileSystemModel", "Date Modified"),
             QStringLiteral("تاريخ التّعديل"));
}

// The .moc file included below is needed because a class with Q_OBJECT is defined in a source file
// rather than a header.
VORLESK_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
