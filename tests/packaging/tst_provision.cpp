#include "support/testmain.h"

#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "student/FrmStart.h"
#include "support/dialogscript.h"
#include "support/testhttpserver.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

namespace {
const QString toolPath = QStringLiteral(VORLESK_PROVISION_TOOL);

QString settingsPath(const QString &home) { return home + QStringLiteral("/.config/QVorlesk/Settings.conf"); }

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run provision(const QStringList &args, const QString &home = TestSupport::homePath())
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    tool.setProcessEnvironment(env);
    tool.start(toolPath, args);
    Run run;
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = tool.exitCode();
    run.out = QString::fromUtf8(tool.readAllStandardOutput());
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString institute1 = QStringLiteral("معهد الإمام, للدراسات الشرعية");
const QString key1001 = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaa1001")
                            .replace(QLatin1Char('1'), QLatin1Char('2'))
                            .replace(QLatin1Char('0'), QLatin1Char('3'));
const QString key1002 = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2");
const QString keyGroup = QStringLiteral("cccccccccccccccccccccccccccccccc");
const QString keyAdmin = QStringLiteral("dddddddddddddddddddddddddddddddd");
const QString keyAny = QStringLiteral("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");

// A keys file as vorlesk-admin writes it.
QString writeKeysFile(const QString &folder)
{
    const QString path = folder + QStringLiteral("/keys.csv");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(QStringLiteral("kind,for,name,email,user_type,key\r\n"
                           "member,1001,أحمد بن علي,ahmed@example.org,0,%1\r\n"
                           "member,1002,\"Ali, Yusuf\",,0,%2\r\n"
                           "group,halaqa-nour,حلقة النور,,0,%3\r\n"
                           "supervisor,admin,المشرف العام,,-100,%4\r\n"
                           "supervisor,,,,-100,%5\r\n")
                .arg(key1001, key1002, keyGroup, keyAdmin, keyAny)
                .toUtf8());
    return path;
}
const QString institute2 = QStringLiteral("قسم \"التعليم\" عن بعد; @الثاني");
} // namespace

class TestProvision : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void kinds_data();
    void kinds();
    void refusals_data();
    void refusals();
    void replacesEarlierSettings();
    void otherFile();
    void clientStartsOnResult_data();
    void clientStartsOnResult();
    void computerKeys_data();
    void computerKeys();
    void wholeClass();
    void windowsRegFiles();

private:
    QTemporaryDir m_keysDir;
    QString m_keysFile;
    template<class T>
    T *child(const char *name)
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }
    TestHttpServer *m_server = nullptr;
    FrmStart *m_window = nullptr;
};

void TestProvision::initTestCase()
{
    QVERIFY(m_keysDir.isValid());
    m_keysFile = writeKeysFile(m_keysDir.path());
    QVERIFY(!m_keysFile.isEmpty());
}

void TestProvision::init()
{
    QVERIFY2(QFile::exists(toolPath), qPrintable(toolPath));
    TestSupport::resetClient();
    m_window = nullptr;
    delete m_server;
    m_server = new TestHttpServer(this);
}

void TestProvision::kinds_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("institute");
    QTest::addColumn<int>("member");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("userType");
    QTest::addColumn<bool>("memberTyped");
    QTest::addColumn<bool>("studentButtons");

    const QString twoLines = institute1 + QLatin1Char('\n') + institute2;
    QTest::newRow("student, lines as values, Arabic-Indic digits")
        << QStringList {QStringLiteral("--member"),    QStringLiteral("١٠٠١"),
                        QStringLiteral("--name"),      QStringLiteral("  أحمد بن علي "),
                        QStringLiteral("--email"),     QStringLiteral("ahmed@example.org"),
                        QStringLiteral("--institute"), institute1,
                        QStringLiteral("--institute"), institute2}
        << "أحمد بن علي"
        << "ahmed@example.org" << twoLines << 1001 << "no" << 0 << false << true;
    QTest::newRow("student, lines with \\n, no e-mail")
        << QStringList {QStringLiteral("--member"),    QStringLiteral("-7"),
                        QStringLiteral("--name"),      QStringLiteral("Omar, Ali"),
                        QStringLiteral("--institute"), institute1 + QStringLiteral("\\n") + institute2}
        << "Omar, Ali"
        << "" << twoLines << -7 << "no" << 0 << false << true;
    QTest::newRow("group computer")
        << QStringList {QStringLiteral("--group"),
                        QStringLiteral("halaqa-nour"),
                        QStringLiteral("--name"),
                        QStringLiteral("حلقة النور"),
                        QStringLiteral("--institute"),
                        institute1 + QLatin1Char('\n') + institute2 + QLatin1Char('\n')}
        << "حلقة النور"
        << "" << twoLines << 0 << "halaqa-nour" << 0 << true << true;
    QTest::newRow("supervisor")
        << QStringList {QStringLiteral("--user-type"), QStringLiteral("-100"),
                        QStringLiteral("--member"),    QStringLiteral("9000"),
                        QStringLiteral("--name"),      QStringLiteral("المشرف العام"),
                        QStringLiteral("--email"),     QStringLiteral("admin@example.org"),
                        QStringLiteral("--institute"), institute1}
        << "المشرف العام"
        << "admin@example.org" << institute1 << 9000 << "no" << -100 << false << false;
    QTest::newRow("teacher on a shared computer")
        << QStringList {QStringLiteral("--user-type"), QStringLiteral("-101"),   QStringLiteral("--group"),
                        QStringLiteral("staff"),       QStringLiteral("--name"), QStringLiteral("المعلمون"),
                        QStringLiteral("--institute"), QStringLiteral("A:")}
        << "المعلمون"
        << ""
        << "A:" << 0 << "staff" << -101 << true << false;
}

// The tool's settings read back by the client and shown by its start window;
// the student's and group's identification then sends what was provisioned.
void TestProvision::kinds()
{
    QFETCH(QStringList, args);
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, institute);
    QFETCH(int, member);
    QFETCH(QString, group);
    QFETCH(int, userType);
    QFETCH(bool, memberTyped);
    QFETCH(bool, studentButtons);

    const Run run = provision(QStringList {QStringLiteral("--url"), m_server->url()} + args);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(run.out.contains(settingsPath(TestSupport::homePath())));

    TestSupport::resetClient();
    const ClientState &state = clientState();
    QCOMPARE(state.serverUrl, m_server->url());
    QCOMPARE(state.studentName, name);
    QCOMPARE(state.studentEmail, email);
    QCOMPARE(state.instituteName, institute);
    QCOMPARE(state.memberNumber, member);
    QCOMPARE(state.groupName, group);
    QCOMPARE(state.userType, userType);

    m_window = new FrmStart;
    clientWindows().startWindow = m_window;
    m_window->show();
    QCOMPARE(child<QLabel>("LBrimol")->text(), institute);
    QCOMPARE(child<QLineEdit>("Tuser")->text(), name);
    QCOMPARE(child<QLineEdit>("Tmail")->text(), email);
    QCOMPARE(child<QLabel>("Luser")->text(),
             memberTyped ? QStringLiteral("إسم المجموعة :") : QStringLiteral("الإسم :"));
    QLineEdit *memberEdit = child<QLineEdit>("Iduser");
    QCOMPARE(memberEdit->isVisible(), memberTyped);
    QCOMPARE(child<QPushButton>("B_login")->isVisible(), studentButtons);
    QCOMPARE(child<QPushButton>("B_natija")->isVisible(), studentButtons);
    QVERIFY(child<QPushButton>("B_options")->isVisible());

    DialogScript script;
    if (memberTyped)
        TestSupport::typeText(memberEdit, QStringLiteral("2001"));
    QCOMPARE(m_window->checkMemberNumber(), false); // every kind gets past the member check
    QVERIFY(script.messages.isEmpty());
    if (!studentButtons)
        return;
    m_server->enqueuePayload(QStringLiteral("Yusuf<:>y@example.org"));
    QVERIFY(m_window->identifyStudent());
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(m_server->requests[0].field(QStringLiteral("id_user")),
             QString::number(memberTyped ? 2001 : member));
    QCOMPARE(m_server->requests[0].field(QStringLiteral("namegroup")), name);
    QCOMPARE(m_server->requests[0].field(QStringLiteral("isgroup")), group);
}

void TestProvision::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QStringList base {
        QStringLiteral("--url"),       QStringLiteral("https://exams.example.org/brimol.php"),
        QStringLiteral("--institute"), QStringLiteral("معهد"),
        QStringLiteral("--name"),      QStringLiteral("أحمد")};
    QTest::newRow("member not a number")
        << base + QStringList {QStringLiteral("--member"), QStringLiteral("12abc")}
        << QStringLiteral("--member '12abc'");
    QTest::newRow("member zero") << base + QStringList {QStringLiteral("--member"), QStringLiteral("0")}
                                 << QStringLiteral("cannot be 0");
    QTest::newRow("member too large")
        << base + QStringList {QStringLiteral("--member"), QStringLiteral("2147483648")}
        << QStringLiteral("--member");
    QTest::newRow("member with blank inside")
        << base + QStringList {QStringLiteral("--member"), QStringLiteral("10 01")}
        << QStringLiteral("--member");
    QTest::newRow("member missing") << base << "--member is missing";
    QTest::newRow("institute with ::")
        << QStringList {QStringLiteral("--url"),       QStringLiteral("http://x/"),
                        QStringLiteral("--institute"), QStringLiteral("معهد::قسم"),
                        QStringLiteral("--name"),      QStringLiteral("n"),
                        QStringLiteral("--member"),    QStringLiteral("1")}
        << QStringLiteral("holds \"::\"");
    QTest::newRow("institute line ending in :") << QStringList {
        QStringLiteral("--url"),  QStringLiteral("http://x/"),   QStringLiteral("--institute"),
        QStringLiteral("A:"),     QStringLiteral("--institute"), QStringLiteral("B"),
        QStringLiteral("--name"), QStringLiteral("n"),           QStringLiteral("--member"),
        QStringLiteral("1")} << "ends with ':'";
    QTest::newRow("institute empty")
        << QStringList {QStringLiteral("--url"),       QStringLiteral("http://x/"),
                        QStringLiteral("--institute"), QStringLiteral(" \\n "),
                        QStringLiteral("--name"),      QStringLiteral("n"),
                        QStringLiteral("--member"),    QStringLiteral("1")}
        << "--institute is empty";
    QTest::newRow("group named no") << base + QStringList {QStringLiteral("--group"), QStringLiteral("no")}
                                    << QStringLiteral("cannot be \"no\"");
    QTest::newRow("group named No ") << base + QStringList {QStringLiteral("--group"), QStringLiteral(" No ")}
                                     << QStringLiteral("cannot be \"no\"");
    QTest::newRow("group with member") << base
            + QStringList {QStringLiteral("--group"), QStringLiteral("g"), QStringLiteral("--member"),
                           QStringLiteral("5")}
                                       << QStringLiteral("does not go with --group");
    QTest::newRow("supervisor type 0") << base
            + QStringList {QStringLiteral("--user-type"), QStringLiteral("0"), QStringLiteral("--member"),
                           QStringLiteral("5")}
                                       << QStringLiteral("must be negative");
    QTest::newRow("supervisor type positive") << base
            + QStringList {QStringLiteral("--user-type"), QStringLiteral("101"), QStringLiteral("--member"),
                           QStringLiteral("5")}
                                              << QStringLiteral("must be negative");
    QTest::newRow("supervisor type text") << base
            + QStringList {QStringLiteral("--user-type"), QStringLiteral("admin"), QStringLiteral("--member"),
                           QStringLiteral("5")}
                                          << QStringLiteral("--user-type 'admin'");
    QTest::newRow("ftp url")
        << QStringList {QStringLiteral("--url"),       QStringLiteral("ftp://x/brimol.php"),
                        QStringLiteral("--institute"), QStringLiteral("i"),
                        QStringLiteral("--name"),      QStringLiteral("n"),
                        QStringLiteral("--member"),    QStringLiteral("1")}
        << QStringLiteral("not an http:// or https://");
    QTest::newRow("url without scheme")
        << QStringList {QStringLiteral("--url"),       QStringLiteral("exams.example.org/brimol.php"),
                        QStringLiteral("--institute"), QStringLiteral("i"),
                        QStringLiteral("--name"),      QStringLiteral("n"),
                        QStringLiteral("--member"),    QStringLiteral("1")}
        << QStringLiteral("not an http:// or https://");
    QTest::newRow("url with password")
        << QStringList {QStringLiteral("--url"),       QStringLiteral("https://u:secret@x/brimol.php"),
                        QStringLiteral("--institute"), QStringLiteral("i"),
                        QStringLiteral("--name"),      QStringLiteral("n"),
                        QStringLiteral("--member"),    QStringLiteral("1")}
        << "user name or password";
    QTest::newRow("url missing") << QStringList {QStringLiteral("--institute"), QStringLiteral("i"),
                                                 QStringLiteral("--name"),      QStringLiteral("n"),
                                                 QStringLiteral("--member"),    QStringLiteral("1")}
                                 << "--url is missing";
    QTest::newRow("name with line break")
        << QStringList {QStringLiteral("--url"),       QStringLiteral("http://x/"),
                        QStringLiteral("--institute"), QStringLiteral("i"),
                        QStringLiteral("--name"),      QStringLiteral("a\nb"),
                        QStringLiteral("--member"),    QStringLiteral("1")}
        << QStringLiteral("--name holds a line break");
    QTest::newRow("name empty") << QStringList {QStringLiteral("--url"),       QStringLiteral("http://x/"),
                                                QStringLiteral("--institute"), QStringLiteral("i"),
                                                QStringLiteral("--name"),      QStringLiteral("  "),
                                                QStringLiteral("--member"),    QStringLiteral("1")}
                                << "--name is empty";
    QTest::newRow("unknown option") << base
            + QStringList {QStringLiteral("--member"), QStringLiteral("1"), QStringLiteral("--colour"),
                           QStringLiteral("red")}
                                    << QStringLiteral("colour");
    QTest::newRow("stray argument") << base
            + QStringList {QStringLiteral("--member"), QStringLiteral("1"), QStringLiteral("extra")}
                                    << QStringLiteral("'extra'");
    QTest::newRow("key malformed") << base
            + QStringList {QStringLiteral("--member"), QStringLiteral("1"), QStringLiteral("--key"),
                           QStringLiteral("ABC")}
                                   << "--key is not a key";
    QTest::newRow("key and keys") << base + QStringList {QStringLiteral("--member"), QStringLiteral("1"),
                                                         QStringLiteral("--key"),    key1001,
                                                         QStringLiteral("--keys"),   m_keysFile}
                                  << "do not go together";
    QTest::newRow("no key for the member") << base
            + QStringList {QStringLiteral("--member"), QStringLiteral("55"), QStringLiteral("--keys"),
                           m_keysFile} << QStringLiteral("holds no member key for 55");
    QTest::newRow("no key for the group") << base
            + QStringList {QStringLiteral("--group"), QStringLiteral("other"), QStringLiteral("--keys"),
                           m_keysFile} << QStringLiteral("holds no group key for other");
    QTest::newRow("keys file missing") << base
            + QStringList {QStringLiteral("--member"), QStringLiteral("1"), QStringLiteral("--keys"),
                           QStringLiteral("/nonexistent.csv")}
                                       << "cannot read /nonexistent.csv";
    QTest::newRow("each without keys")
        << base + QStringList {QStringLiteral("--each"), QStringLiteral("/tmp/x")}
        << QStringLiteral("--each needs --keys");
    QTest::newRow("install for nobody known") << base
            + QStringList {QStringLiteral("--member"), QStringLiteral("1"), QStringLiteral("--install-for"),
                           QStringLiteral("no-such-account-x")}
                                              << "no account 'no-such-account-x'";
    QTest::newRow("install for root") << base
            + QStringList {QStringLiteral("--member"), QStringLiteral("1"), QStringLiteral("--install-for"),
                           QStringLiteral("root")}
                                      << QStringLiteral("--install-for root");
    QTest::newRow("install for with file")
        << base + QStringList {QStringLiteral("--member"),      QStringLiteral("1"),
                               QStringLiteral("--install-for"), QStringLiteral("root"),
                               QStringLiteral("--file"),        QStringLiteral("/tmp/x.conf")}
        << "does not go with --file";
    QTest::newRow("install for each without each") << base
            + QStringList {QStringLiteral("--member"), QStringLiteral("1"),
                           QStringLiteral("--install-for-each"), QStringLiteral("/tmp/a.csv")}
                                                   << "--install-for-each goes with --keys and --each";
    QTest::newRow("supervisor without keys") << base
            + QStringList {QStringLiteral("--member"), QStringLiteral("1"), QStringLiteral("--supervisor"),
                           QStringLiteral("admin")}
                                             << QStringLiteral("--supervisor goes with --keys");
    QTest::newRow("url with a key already")
        << QStringList {QStringLiteral("--url"),
                        QStringLiteral("https://x/k/") + key1001 + QStringLiteral("/brimol.php"),
                        QStringLiteral("--institute"),
                        QStringLiteral("i"),
                        QStringLiteral("--name"),
                        QStringLiteral("n"),
                        QStringLiteral("--member"),
                        QStringLiteral("1")}
        << "already holds a computer key";
    QTest::newRow("url with &")
        << QStringList {QStringLiteral("--url"),       QStringLiteral("https://x/brimol.php?a=b&c"),
                        QStringLiteral("--institute"), QStringLiteral("i"),
                        QStringLiteral("--name"),      QStringLiteral("n"),
                        QStringLiteral("--member"),    QStringLiteral("1")}
        << "must not hold '&' or '='";
}

// Refused values leave the settings file exactly as it was.
void TestProvision::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    TestSupport::writeSettings(
        {{QStringLiteral("id_user"), QStringLiteral("55")}, {QStringLiteral("group"), QStringLiteral("no")}});
    const QByteArray before = readAll(settingsPath(TestSupport::homePath()));
    const Run run = provision(args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    QCOMPARE(readAll(settingsPath(TestSupport::homePath())), before);
}

// Every key is written, and nothing else is kept: a supervisor computer made
// a student's one loses its user type.
void TestProvision::replacesEarlierSettings()
{
    TestSupport::writeSettings({{QStringLiteral("type_user"), QStringLiteral("-100")},
                                {QStringLiteral("id_user"), QStringLiteral("9000")},
                                {QStringLiteral("email"), QStringLiteral("old@x")},
                                {QStringLiteral("stale"), QStringLiteral("value")}});
    const Run run =
        provision({QStringLiteral("--url"), QStringLiteral("http://127.0.0.1:1/brimol.php"),
                   QStringLiteral("--institute"), QStringLiteral("معهد"), QStringLiteral("--member"),
                   QStringLiteral("1001"), QStringLiteral("--name"), QStringLiteral("أحمد")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QSettings written(settingsPath(TestSupport::homePath()), QSettings::IniFormat);
    written.setIniCodec("UTF-8");
    QCOMPARE(written.allKeys(),
             (QStringList {QStringLiteral("email"), QStringLiteral("group"), QStringLiteral("id_user"),
                           QStringLiteral("nameBrimol"), QStringLiteral("nickname"),
                           QStringLiteral("type_user"), QStringLiteral("url")}));
    TestSupport::resetClient();
    QCOMPARE(clientState().userType, 0);
    QCOMPARE(clientState().studentEmail, QString()); // not the client's default "mail"
    QCOMPARE(clientState().memberNumber, 1001);
}

void TestProvision::otherFile()
{
    QTemporaryDir image;
    const QString path = image.path() + QStringLiteral("/skel/.config/QVorlesk/Settings.conf");
    TestSupport::removeSettings();
    const Run run = provision({QStringLiteral("--file"), path, QStringLiteral("--url"),
                               QStringLiteral("http://127.0.0.1:1/brimol.php"), QStringLiteral("--institute"),
                               QStringLiteral("معهد"), QStringLiteral("--group"), QStringLiteral("g1"),
                               QStringLiteral("--name"), QStringLiteral("الفوج")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(QFile::exists(path));
    QVERIFY(!QFile::exists(settingsPath(TestSupport::homePath())));
    QSettings written(path, QSettings::IniFormat);
    written.setIniCodec("UTF-8");
    QCOMPARE(written.value(QStringLiteral("nickname")).toString(), QStringLiteral("الفوج"));
    QCOMPARE(written.value(QStringLiteral("group")).toString(), QStringLiteral("g1"));
}

void TestProvision::clientStartsOnResult_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("student") << QStringList {QStringLiteral("--member"), QStringLiteral("1001"),
                                             QStringLiteral("--name"), QStringLiteral("أحمد")};
    QTest::newRow("group") << QStringList {QStringLiteral("--group"), QStringLiteral("halaqa-nour"),
                                           QStringLiteral("--name"), QStringLiteral("حلقة النور")};
    QTest::newRow("supervisor") << QStringList {QStringLiteral("--user-type"), QStringLiteral("-101"),
                                                QStringLiteral("--member"),    QStringLiteral("9001"),
                                                QStringLiteral("--name"),      QStringLiteral("الأستاذ عمر")};
}

// The real client, offscreen, on a freshly provisioned home: it gets through
// start-up (settings, guard, report folder) to its start window, silently.
void TestProvision::clientStartsOnResult()
{
    QFETCH(QStringList, args);
    const QString client = qEnvironmentVariable("VORLESK_CLIENT");
    QVERIFY2(QFile::exists(client), "VORLESK_CLIENT names no program");
    QTemporaryDir home;
    const Run run =
        provision(QStringList {QStringLiteral("--url"), m_server->url(), QStringLiteral("--institute"),
                               institute1, QStringLiteral("--institute"), institute2}
                      + args,
                  home.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(QFile::exists(settingsPath(home.path())));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString runtimeDir = TestSupport::makeRuntimeDir(home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    const QString messages = home.path() + QStringLiteral("/messages.log");
    env.insert(QStringLiteral("VORLESK_UNATTENDED_MESSAGES"), messages);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(client, QStringList());
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QDir(home.path() + QStringLiteral("/.vorlesk")).exists(), 20000);
    QVERIFY(TestSupport::singleCopyLockHeld(runtimeDir));
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(!QFile::exists(messages));
    QCOMPARE(m_server->requests.size(), 0); // nothing is asked before a button is pressed
    process.kill();
    QVERIFY(process.waitForFinished(10000));
}

void TestProvision::computerKeys_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::newRow("student, key given")
        << QStringList {QStringLiteral("--member"), QStringLiteral("1001"),  QStringLiteral("--name"),
                        QStringLiteral("أحمد"),     QStringLiteral("--key"), key1001}
        << key1001 << QStringLiteral("أحمد") << QStringLiteral("");
    QTest::newRow("student from the keys file")
        << QStringList {QStringLiteral("--member"), QStringLiteral("1002"), QStringLiteral("--keys"),
                        m_keysFile}
        << key1002 << QStringLiteral("Ali, Yusuf") << QStringLiteral("");
    QTest::newRow("student, name given over the file")
        << QStringList {QStringLiteral("--member"), QStringLiteral("1001"),
                        QStringLiteral("--keys"),   m_keysFile,
                        QStringLiteral("--name"),   QStringLiteral("Ahmad"),
                        QStringLiteral("--email"),  QStringLiteral("a@x")}
        << key1001 << "Ahmad"
        << "a@x";
    QTest::newRow("group, Latin case ignored")
        << QStringList {QStringLiteral("--group"), QStringLiteral("Halaqa-Nour"), QStringLiteral("--keys"),
                        m_keysFile}
        << keyGroup << QStringLiteral("حلقة النور") << QStringLiteral("");
    QTest::newRow("supervisor's own key")
        << QStringList {QStringLiteral("--user-type"),  QStringLiteral("-100"),   QStringLiteral("--member"),
                        QStringLiteral("9000"),         QStringLiteral("--keys"), m_keysFile,
                        QStringLiteral("--supervisor"), QStringLiteral("admin")}
        << keyAdmin << "المشرف العام"
        << "";
    QTest::newRow("key for any supervisor")
        << QStringList {QStringLiteral("--user-type"), QStringLiteral("-101"),   QStringLiteral("--member"),
                        QStringLiteral("9001"),        QStringLiteral("--keys"), m_keysFile,
                        QStringLiteral("--name"),      QStringLiteral("الأستاذ")}
        << keyAny << "الأستاذ"
        << "";
}

// The key goes into the path of the URL, where the server looks for it;
// the body of every request keeps its form; only the owner reads the file.
void TestProvision::computerKeys()
{
    QFETCH(QStringList, args);
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, email);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_server->port());
    const Run run = provision(QStringList {QStringLiteral("--url"), base + QStringLiteral("/brimol.php"),
                                           QStringLiteral("--institute"), QStringLiteral("معهد")}
                              + args);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(run.out.contains(QLatin1String("with its computer key")));
    const QString path = settingsPath(TestSupport::homePath());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(path) & others, QFile::Permissions());
    TestSupport::resetClient();
    QCOMPARE(clientState().serverUrl, base + QStringLiteral("/k/") + key + QStringLiteral("/brimol.php"));
    QCOMPARE(clientState().studentName, name);
    QCOMPARE(clientState().studentEmail, email);
    if (clientState().userType != 0)
        return;
    m_window = new FrmStart;
    clientWindows().startWindow = m_window;
    m_window->show();
    DialogScript script;
    if (clientState().groupName != QLatin1String("no"))
        TestSupport::typeText(child<QLineEdit>("Iduser"), QStringLiteral("2001"));
    m_server->enqueuePayload(QStringLiteral("x<:>y"));
    QVERIFY(m_window->identifyStudent());
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(m_server->requests[0].path,
             (QStringLiteral("/k/") + key + QStringLiteral("/brimol.php")).toUtf8());
    QCOMPARE(m_server->requests[0].fieldNames().mid(1),
             (QStringList {QStringLiteral("cmd"), QStringLiteral("id_user"), QStringLiteral("namegroup"),
                           QStringLiteral("isgroup")}));
}

// A whole class from one keys file: a settings file per member and group.
void TestProvision::wholeClass()
{
    QTemporaryDir out;
    const Run run = provision(
        {QStringLiteral("--url"), QStringLiteral("https://exams.example.org/vorlesk/brimol.php"),
         QStringLiteral("--institute"), QStringLiteral("معهد"), QStringLiteral("--institute"),
         QStringLiteral("قسم"), QStringLiteral("--keys"), m_keysFile, QStringLiteral("--each"), out.path()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(run.out.contains(QLatin1String("wrote 3 settings files")));
    QVERIFY(run.out.contains(QLatin1String("supervisor keys skipped")));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files),
             (QStringList {QStringLiteral("group-halaqa-nour.conf"), QStringLiteral("member-1001.conf"),
                           QStringLiteral("member-1002.conf")}));
    struct Expected
    {
        const char *file;
        QString key, name, member, group;
    };
    for (const Expected &e : {Expected {"member-1001.conf", key1001, QStringLiteral("أحمد بن علي"),
                                        QStringLiteral("1001"), QStringLiteral("no")},
                              Expected {"member-1002.conf", key1002, QStringLiteral("Ali, Yusuf"),
                                        QStringLiteral("1002"), QStringLiteral("no")},
                              Expected {"group-halaqa-nour.conf", keyGroup, QStringLiteral("حلقة النور"),
                                        QStringLiteral("0"), QStringLiteral("halaqa-nour")}}) {
        QSettings written(out.path() + QLatin1Char('/') + QLatin1String(e.file), QSettings::IniFormat);
        written.setIniCodec("UTF-8");
        QCOMPARE(written.value(QStringLiteral("url")).toString(),
                 QStringLiteral("https://exams.example.org/vorlesk/k/") + e.key
                     + QStringLiteral("/brimol.php"));
        QCOMPARE(written.value(QStringLiteral("nickname")).toString(), e.name);
        QCOMPARE(written.value(QStringLiteral("id_user")).toString(), e.member);
        QCOMPARE(written.value(QStringLiteral("group")).toString(), e.group);
        QCOMPARE(written.value(QStringLiteral("nameBrimol")).toString(), QStringLiteral("معهد::قسم"));
    }
    // One computer at a time stays as it was.
    QVERIFY(
        provision({QStringLiteral("--url"), QStringLiteral("https://x/brimol.php"),
                   QStringLiteral("--institute"), QStringLiteral("i"), QStringLiteral("--keys"), m_keysFile,
                   QStringLiteral("--each"), out.path(), QStringLiteral("--member"), QStringLiteral("1001")})
            .err.contains(QLatin1String("--member does not go with --each")));
}

// For Windows computers: regedit's own form (UTF-16 with its mark, CRLF), the
// key emptied first, quotes and backslashes escaped, private like the INI.
void TestProvision::windowsRegFiles()
{
    QTemporaryDir out;
    const QString path = out.path() + QStringLiteral("/s.reg");
    TestSupport::removeSettings();
    Run run =
        provision({QStringLiteral("--windows"), QStringLiteral("--file"), path, QStringLiteral("--url"),
                   QStringLiteral("http://127.0.0.1:1/brimol.php"), QStringLiteral("--institute"), institute2,
                   QStringLiteral("--institute"), QStringLiteral("فرع\\2"), QStringLiteral("--member"),
                   QStringLiteral("1001"), QStringLiteral("--name"), QStringLiteral("أحمد")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(!QFile::exists(settingsPath(TestSupport::homePath())));
    const QFile::Permissions groupAndOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(path) & groupAndOthers, QFile::Permissions()); // it holds the computer key
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.startsWith("\xff\xfe"));
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\QVorlesk\\Settings");
    QCOMPARE(text,
             QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[-") + key
                 + QStringLiteral("]\r\n\r\n[") + key
                 + QStringLiteral("]\r\n"
                                  "\"url\"=\"http://127.0.0.1:1/brimol.php\"\r\n"
                                  "\"nickname\"=\"أحمد\"\r\n"
                                  "\"nameBrimol\"=\"قسم \\\"التعليم\\\" عن بعد; @الثاني::فرع\\\\2\"\r\n"
                                  "\"email\"=\"\"\r\n"
                                  "\"id_user\"=\"1001\"\r\n"
                                  "\"group\"=\"no\"\r\n"
                                  "\"type_user\"=\"0\"\r\n"));

    // A whole class as .reg files; without a file to write, nothing.
    run = provision({QStringLiteral("--windows"), QStringLiteral("--url"),
                     QStringLiteral("https://x/brimol.php"), QStringLiteral("--institute"),
                     QStringLiteral("معهد"), QStringLiteral("--keys"), m_keysFile, QStringLiteral("--each"),
                     out.path()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(QDir(out.path()).entryList({QStringLiteral("*-*.reg")}, QDir::Files),
             (QStringList {QStringLiteral("group-halaqa-nour.reg"), QStringLiteral("member-1001.reg"),
                           QStringLiteral("member-1002.reg")}));
    run = provision({QStringLiteral("--windows"), QStringLiteral("--url"),
                     QStringLiteral("https://x/brimol.php"), QStringLiteral("--institute"),
                     QStringLiteral("i"), QStringLiteral("--member"), QStringLiteral("1"),
                     QStringLiteral("--name"), QStringLiteral("n")});
    QVERIFY(run.exitCode != 0);
    QVERIFY(run.err.contains(QLatin1String("--windows needs --file")));
    QVERIFY(!QFile::exists(settingsPath(TestSupport::homePath())));
}

VORLESK_TEST_MAIN(TestProvision)
#include "tst_provision.moc"
