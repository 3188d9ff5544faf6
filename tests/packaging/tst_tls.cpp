// The client against an https URL: nginx, configured from the shipped
// example, terminates TLS with a certificate made for this run and forwards
// to a vorlesk-server on loopback.

#include "support/testmain.h"

#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "core/frmurl.h"
#include "net/command.h"
#include "student/FrmStart.h"
#include "support/dialogscript.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {
// The build passes these three paths in as string macros. initTestCase() turns an empty or missing
// server path into a skip, so a build without the server still runs this test.
const QString serverBinary = QStringLiteral(VORLESK_SERVER_BINARY);
const QString adminBinary = QStringLiteral(VORLESK_ADMIN_BINARY);
const QString nginxExample = QStringLiteral(VORLESK_NGINX_EXAMPLE);

const int memberNumber = 1001;
const QString memberName = QStringLiteral("أحمد بن علي");

// Runs a program to its end and returns stdout and stderr as one text, so that a failed check can
// print the tool's own complaint. It blocks for up to 30 seconds and then kills the program.
QString runTool(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    // A program that was killed or crashed has no usable exit code. It is reported as -1, so the
    // callers' comparison with 0 fails for it too.
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// Asks the system for an unused loopback port by binding port 0; returns 0 if even that fails. The
// probe closes on return, so another process can take the port before nginx binds it. That is why
// initTestCase() tries several times.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// True if something takes a TCP connection on the loopback port within 200 ms. No TLS is spoken,
// so this shows that nginx listens, not that its certificate works.
bool accepting(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(200);
}

// Asks the process to end, gives it 10 seconds and only then kills it. Does nothing for a process
// that is not running, so it can be called after a set-up that stopped half-way. Output already
// captured can still be read afterwards.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
} // namespace

// initTestCase() builds the whole chain once: CA, certificates, database, server and nginx. init()
// then writes the client settings anew before each test function and each data row. The default
// TLS configuration is global to the process, so every test that goes through runCommand() or the
// window first calls trustTestCa() and does not rely on what an earlier test left. The test of the
// suites switches verification off instead.
class TestTls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void unknownCertificateIsRefused();
    void studentIdentifiedOverHttps();
    void largeReportPassesTheProxy();
    void weakSuitesAreRefused_data();
    void weakSuitesAreRefused();
    void certificateFailuresAreNamed_data();
    void certificateFailuresAreNamed();

private:
    // A certificate for 127.0.0.1 signed by the test CA, valid between the two
    // dates; its path (the key is server.key).
    QString certificate(const QString &name, const QDateTime &from, const QDateTime &to,
                        const QString &altNames = QStringLiteral("IP:127.0.0.1,DNS:localhost"));
    void trustTestCa(bool trust);
    QStringList proxiedPosts() const;
    // Declared before the two processes and so destroyed after them: their destructors end
    // whatever still runs before the folder with the database, keys and logs is removed.
    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_nginx;
    QString m_url;
    // The port of nginx. m_url already contains it; weakSuitesAreRefused() needs it alone, as it
    // opens a bare TLS socket.
    int m_port = 0;
    QString m_key; // the student computer's key
    QSslConfiguration m_original;
    QList<QSslCertificate> m_ca;
};

void TestTls::initTestCase()
{
    // Saved before the first possible skip, because cleanupTestCase() runs even after a skipped
    // set-up and puts this configuration back.
    m_original = QSslConfiguration::defaultConfiguration();
    if (!QSslSocket::supportsSsl())
        QSKIP("this Qt has no TLS support");
    if (serverBinary.isEmpty() || !QFile::exists(serverBinary))
        QSKIP("vorlesk-server is not built (server/ missing or its libraries not installed)");
    // The sbin folders come first because the PATH of an ordinary user often lacks them. A search
    // with explicit folders looks nowhere else, hence the second search through PATH below.
    const QString nginx = QStandardPaths::findExecutable(
        QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    const QString nginxPath =
        nginx.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("nginx")) : nginx;
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (nginxPath.isEmpty())
        QSKIP("nginx is not installed (Debian package nginx): the TLS set-up is not tested");
    if (openssl.isEmpty())
        QSKIP("openssl is not installed (Debian package openssl): no test certificate");
    QVERIFY(m_dir.isValid());
    const QString d = m_dir.path() + QLatin1Char('/');

    // A CA of this run and a certificate for 127.0.0.1 and localhost signed by it.
    int rc = 0;
    // The CA is self-signed. Its key is written without a passphrase (-nodes), because later
    // openssl runs, here and in certificate(), sign with it unattended. The CA:TRUE and
    // keyCertSign extensions let a client accept it as an issuer.
    QString out = runTool(
        openssl,
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), d + QStringLiteral("ca.key"), QStringLiteral("-out"),
         d + QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
         QStringLiteral("/CN=Vorlesk test CA"), QStringLiteral("-addext"),
         QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
         QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
        &rc);
    QVERIFY2(rc == 0, qPrintable(out));
    // Only a request is made here. server.csr and server.key stay in the folder, and certificate()
    // signs the same request again, so each certificate it makes fits this one key.
    out = runTool(openssl,
                  {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), d + QStringLiteral("server.key"),
                   QStringLiteral("-out"), d + QStringLiteral("server.csr"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost")},
                  &rc);
    QVERIFY2(rc == 0, qPrintable(out));
    {
        // The client connects to an IP address, so the address itself has to be among the
        // alternative names; the CN of localhost would not match it. The block closes the file,
        // and so flushes it, before openssl reads it.
        QFile ext(d + QStringLiteral("server.ext"));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    }
    out = runTool(openssl,
                  {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                   d + QStringLiteral("server.csr"), QStringLiteral("-CA"), d + QStringLiteral("ca.pem"),
                   QStringLiteral("-CAkey"), d + QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                   QStringLiteral("-out"), d + QStringLiteral("server.pem"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-extfile"), d + QStringLiteral("server.ext")},
                  &rc);
    QVERIFY2(rc == 0, qPrintable(out));
    m_ca = QSslCertificate::fromPath(d + QStringLiteral("ca.pem"));
    QCOMPARE(m_ca.size(), 1);
    // An RSA certificate beside it: the suites with RSA key exchange would
    // be possible, so their refusal is the configuration's.
    out = runTool(openssl,
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   d + QStringLiteral("rsa.key"), QStringLiteral("-out"), d + QStringLiteral("rsa.pem"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost")},
                  &rc);
    QVERIFY2(rc == 0, qPrintable(out));

    // The institute's database and its server on a free loopback port.
    const QString db = d + QStringLiteral("vorlesk.sqlite");
    out = runTool(adminBinary, {QStringLiteral("--db"), db, QStringLiteral("init")}, &rc);
    QVERIFY2(rc == 0, qPrintable(out));
    // The address is given in mixed case on purpose: studentIdentifiedOverHttps() expects it back
    // in lower case.
    out = runTool(adminBinary,
                  {QStringLiteral("--db"), db, QStringLiteral("add-member"), QString::number(memberNumber),
                   memberName, QStringLiteral("--email"), QStringLiteral("Ahmed@Example.org"),
                   QStringLiteral("--cohort"), QStringLiteral("1"), QStringLiteral("--class"),
                   QStringLiteral("1")},
                  &rc);
    QVERIFY2(rc == 0, qPrintable(out));
    // The student's computer has its key, as a new database wants.
    out = runTool(adminBinary,
                  {QStringLiteral("--db"), db, QStringLiteral("issue-key"), QStringLiteral("member"),
                   QString::number(memberNumber)},
                  &rc);
    QVERIFY2(rc == 0, qPrintable(out));
    // The key is whatever follows the last ": " of the output, so "a: b: XYZ" would give "XYZ".
    // The length check catches output of another shape before it ends up in the URL.
    m_key = out.trimmed().section(QStringLiteral(": "), -1);
    QCOMPARE(m_key.size(), 32);
    // Kept apart so that the banner on stdout is not mixed with diagnostics, and stderr is still
    // unread when the check below needs it as its failure message.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start(serverBinary,
                   {QStringLiteral("--db"), db, QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                    QStringLiteral("--port"), QStringLiteral("0")});
    QVERIFY(m_server.waitForStarted(10000));
    QByteArray banner;
    // With port 0 the server picks its own port and names it in the banner. The line may arrive in
    // pieces, so they are collected until a newline, for at most 100 waits of 100 ms, about 10
    // seconds. A server that exits early ends the loop at once.
    for (int i = 0; i < 100 && !banner.contains('\n') && m_server.state() == QProcess::Running; ++i)
        if (m_server.waitForReadyRead(100))
            banner += m_server.readAllStandardOutput();
    const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/"));
    const QRegularExpressionMatch m = listening.match(QString::fromUtf8(banner));
    QVERIFY2(m.hasMatch(), m_server.readAllStandardError().constData());
    const QString serverPort = m.captured(1);

    // The shipped example, pointed at this run's port, certificate and server.
    QFile exampleFile(nginxExample);
    QVERIFY2(exampleFile.open(QIODevice::ReadOnly), qPrintable(nginxExample));
    const QString example = QString::fromUtf8(exampleFile.readAll());
    // Each replacement insists that the text is there, so an edit of the example that moves or
    // renames a directive fails the test and is not silently passed over. QVERIFY2 returns only
    // from the lambda, so the caller has to ask afterwards whether a check failed.
    auto swap = [](QString &text, const QString &from, const QString &to) {
        QVERIFY2(text.contains(from), qPrintable(QStringLiteral("the example has no '%1'").arg(from)));
        text.replace(from, to);
    };

    QString prefix = d + QStringLiteral("nginx/");
    QVERIFY(QDir().mkpath(prefix + QStringLiteral("logs")));
    int nginxPort = 0;
    // Each round takes a new port and writes both configuration files again. Only an address
    // already in use leads to another round; other trouble ends the set-up inside the loop.
    for (int attempt = 0; attempt < 5 && nginxPort == 0; ++attempt) {
        const int port = freePort();
        QVERIFY(port > 0);
        QString site = example;
        swap(site, QStringLiteral("server 127.0.0.1:8080;"),
             QStringLiteral("server 127.0.0.1:%1;").arg(serverPort));
        swap(site, QStringLiteral("listen 443 ssl;"), QStringLiteral("listen 127.0.0.1:%1 ssl;").arg(port));
        swap(site, QStringLiteral("listen [::]:443 ssl;"), QString()); // IPv6 may be off here
        swap(site, QStringLiteral("/etc/ssl/certs/exams.example.org.pem"), d + QStringLiteral("server.pem"));
        // nginx pairs certificates and keys in the order they appear. The one key directive
        // becomes key, certificate, key: server.pem goes with server.key and rsa.pem with rsa.key,
        // and the same port can serve ECDSA and RSA suites.
        swap(site, QStringLiteral("ssl_certificate_key /etc/ssl/private/exams.example.org.key;"),
             QStringLiteral("ssl_certificate_key %1server.key;\n    ssl_certificate %1rsa.pem;\n"
                            "    ssl_certificate_key %1rsa.key;")
                 .arg(d));
        swap(site, QStringLiteral("/var/log/nginx/vorlesk-access.log"),
             prefix + QStringLiteral("logs/access.log"));
        // At its shipped level: below "crit" nginx writes request lines, keys and all.
        swap(site, QStringLiteral("/var/log/nginx/vorlesk-error.log crit"),
             prefix + QStringLiteral("logs/vorlesk-error.log crit"));
        // A failed check inside swap() has only left the lambda. Without this test the set-up
        // would go on with a half-edited configuration.
        if (QTest::currentTestFailed())
            return;
        QFile siteFile(prefix + QStringLiteral("vorlesk.conf"));
        QVERIFY(siteFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        siteFile.write(site.toUtf8());
        siteFile.close();
        // One process, no privilege change, everything under this run's folder.
        QFile main(prefix + QStringLiteral("nginx.conf"));
        QVERIFY(main.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // With the daemon and the master process off, the process started below is nginx itself,
        // so m_nginx.state() and stop() act on the real server. The temporary paths are set
        // because the built-in ones may not be writable for the user running the test.
        main.write(QStringLiteral("daemon off;\nmaster_process off;\nworker_processes 1;\n"
                                  "pid %1nginx.pid;\nerror_log %1logs/error.log info;\n"
                                  "events { worker_connections 64; }\n"
                                  "http {\n  access_log %1logs/access.log;\n"
                                  "  client_body_temp_path %1body;\n  proxy_temp_path %1proxy;\n"
                                  "  fastcgi_temp_path %1fastcgi;\n  uwsgi_temp_path %1uwsgi;\n"
                                  "  scgi_temp_path %1scgi;\n  include %1vorlesk.conf;\n}\n")
                       .arg(prefix)
                       .toUtf8());
        main.close();
        // The same arguments serve the check with -t and the real start, so what was checked is
        // what runs. -e names the error log for messages written before the configuration is read.
        const QStringList args {QStringLiteral("-p"), prefix,
                                QStringLiteral("-c"), prefix + QStringLiteral("nginx.conf"),
                                QStringLiteral("-e"), prefix + QStringLiteral("logs/error.log")};
        // A broken example is a failure, not a skip.
        out = runTool(nginxPath, QStringList {QStringLiteral("-t")} + args, &rc);
        QVERIFY2(rc == 0, qPrintable(QStringLiteral("nginx -t refuses the example:\n") + out));

        m_nginx.setProcessChannelMode(QProcess::MergedChannels);
        m_nginx.start(nginxPath, args);
        if (!m_nginx.waitForStarted(10000))
            QSKIP(qPrintable(QStringLiteral("nginx cannot run here: ") + m_nginx.errorString()));
        // The wait for nginx to exit doubles as the pause between attempts: a live nginx costs 50
        // ms a round, a dead one ends the loop without using up the 100 rounds.
        for (int i = 0; i < 100 && m_nginx.state() == QProcess::Running; ++i) {
            if (accepting(port)) {
                nginxPort = port;
                break;
            }
            m_nginx.waitForFinished(50);
        }
        if (nginxPort == 0) {
            // Stopped first for two reasons: its output and log are then complete, and a QProcess
            // cannot be started again while it still runs.
            stop(m_nginx);
            out = QString::fromUtf8(m_nginx.readAll());
            QFile log(prefix + QStringLiteral("logs/error.log"));
            if (log.open(QIODevice::ReadOnly))
                out += QString::fromUtf8(log.readAll());
            if (!out.contains(QLatin1String("Address already in use")))
                QSKIP(qPrintable(QStringLiteral("nginx cannot run here:\n") + out));
        }
    }
    QVERIFY2(nginxPort > 0, "nginx found no free port");
    m_port = nginxPort;
    // The key is part of the path, so it passes through nginx with every request.
    // cleanupTestCase() checks that it was not logged on the way.
    m_url = QStringLiteral("https://127.0.0.1:%1/k/%2/brimol.php").arg(nginxPort).arg(m_key);
}

// Needs ca.pem, ca.key and server.csr from initTestCase(). It uses "openssl ca", which takes a
// start and an end date, where -days counts from now. Each name gets a folder of its own for the
// CA's records, so names must differ between calls. Returns an empty string, with a warning, if
// openssl fails.
QString TestTls::certificate(const QString &name, const QDateTime &from, const QDateTime &to,
                             const QString &altNames)
{
    const QString d = m_dir.path() + QLatin1Char('/');
    const QString ca = d + QStringLiteral("ca-") + name + QLatin1Char('/');
    QDir().mkpath(ca);
    // "openssl ca" wants its database file to exist, even if empty. Opening the temporary for
    // writing creates it, and the end of the statement closes it.
    QFile(ca + QStringLiteral("index.txt")).open(QIODevice::WriteOnly);
    QFile serial(ca + QStringLiteral("serial"));
    serial.open(QIODevice::WriteOnly);
    serial.write("1000\n");
    serial.close();
    QFile config(ca + QStringLiteral("ca.cnf"));
    config.open(QIODevice::WriteOnly);
    // The paths join without a separator because %1 already ends in a slash. The policy asks only
    // for a common name, which the request has. The [server] section takes effect through
    // -extensions below and carries the alternative names, which are what the host check looks at.
    config.write(
        QStringLiteral("[ca]\ndefault_ca = test\n[test]\ndir = %1\ndatabase = %1index.txt\n"
                       "new_certs_dir = %1\nserial = %1serial\ndefault_md = sha256\npolicy = any\n"
                       "unique_subject = no\n[any]\ncommonName = supplied\n[server]\n"
                       "basicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\nsubjectAltName = %2\n")
            .arg(ca, altNames)
            .toUtf8());
    config.close();
    // Turns a time into the UTC form openssl expects: 2 January 2030, 03:04:05 UTC becomes
    // 20300102030405Z. The C locale keeps the digits ASCII whatever the default locale is.
    auto stamp = [](const QDateTime &t) -> QString {
        return QLocale::c().toString(t.toUTC(), QStringLiteral("yyyyMMddhhmmss")) + QLatin1Char('Z');
    };
    int rc = 0;
    const QString out = runTool(
        QStandardPaths::findExecutable(QStringLiteral("openssl")),
        {QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"), QStringLiteral("-config"),
         ca + QStringLiteral("ca.cnf"), QStringLiteral("-cert"), d + QStringLiteral("ca.pem"),
         QStringLiteral("-keyfile"), d + QStringLiteral("ca.key"), QStringLiteral("-in"),
         d + QStringLiteral("server.csr"), QStringLiteral("-out"), ca + QStringLiteral("cert.pem"),
         QStringLiteral("-startdate"), stamp(from), QStringLiteral("-enddate"), stamp(to),
         QStringLiteral("-extensions"), QStringLiteral("server")},
        &rc);
    if (rc != 0)
        qWarning("openssl ca: %s", qPrintable(out));
    return rc == 0 ? ca + QStringLiteral("cert.pem") : QString();
}

namespace {
// Answers the TLS handshake with one certificate and nothing more.
class TlsOnlyServer : public QTcpServer
{
public:
    // Both are read when a connection arrives, so they must be set before the client connects, and
    // the key must belong to the certificate.
    QSslCertificate certificate;
    QSslKey key;

protected:
    // Runs in the test's own thread once the event loop handles the connection, so the client has
    // to keep that loop turning while it waits. The socket is a child of the server and goes away
    // with it.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor))
            return;
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        socket->startServerEncryption();
    }
};
} // namespace

// The student is told what went wrong: a certificate not valid at this
// computer's date (a flat clock battery) asks for the date to be checked;
// another certificate fault has its own message; a cut line keeps the old one.
void TestTls::certificateFailuresAreNamed_data()
{
    QTest::addColumn<QString>("certificate"); // empty: nothing listens
    QTest::addColumn<QString>("message");
    // One time for all rows. The date rows lie a year away from it and the host row a day to
    // either side, so a small clock difference cannot change which fault a row shows.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QTest::newRow("made for next year")
        << certificate(QStringLiteral("future"), now.addYears(1), now.addYears(2))
        << SharedMessages::certificateDateFailure();
    QTest::newRow("expired last year")
        << certificate(QStringLiteral("past"), now.addYears(-2), now.addYears(-1))
        << SharedMessages::certificateDateFailure();
    // The dates are valid and the CA is the trusted one; only the name does not fit 127.0.0.1. The
    // row therefore isolates the host check.
    QTest::newRow("made for another host") << certificate(
        QStringLiteral("host"), now.addDays(-1), now.addDays(1), QStringLiteral("DNS:exams.example.org"))
                                           << SharedMessages::certificateFailure();
    QTest::newRow("line cut") << QString() << SharedMessages::connectionFailure();
}

void TestTls::certificateFailuresAreNamed()
{
    QFETCH(QString, certificate);
    QFETCH(QString, message);
    trustTestCa(true);
    TlsOnlyServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    if (!certificate.isEmpty()) {
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(certificate);
        QCOMPARE(certs.size(), 1);
        server.certificate = certs.first();
        QFile keyFile(m_dir.path() + QStringLiteral("/server.key"));
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        // The algorithm has to be given because QSslKey does not work it out from the file;
        // server.key was made as an EC key.
        server.key = QSslKey(keyFile.readAll(), QSsl::Ec);
        QVERIFY(!server.key.isNull());
    }
    // Read before close(), since a closed server reports port 0. Having listened first gives the
    // row with the cut line a port that was free a moment ago, so the connection is refused.
    const quint16 port = server.serverPort();
    if (certificate.isEmpty())
        server.close();
    // Replaces the nginx address for this row only; init() writes m_url to the settings again
    // before the next one.
    clientState().serverUrl = QStringLiteral("https://127.0.0.1:%1/brimol.php").arg(port);
    FrmURL::setTimeoutMs(5000);
    DialogScript script;
    const CommandReply reply =
        runCommand(QStringLiteral("infousr"), {{QStringLiteral("namegroup"), memberName}});
    QVERIFY(!reply.connected());
    // Comparing the whole list also fails on a second dialog, not just on a wrong text.
    QCOMPARE(script.texts(), QStringList {message});
}

void TestTls::cleanupTestCase()
{
    // nginx goes first so that its logs are finished before they are searched. The search is left
    // out if the set-up ended before a key was issued; every log file in the folder is read, error
    // logs included.
    stop(m_nginx);
    // The computer's key reached the server in the path, and no log of nginx holds it.
    if (!m_key.isEmpty()) {
        for (const QString &name :
             QDir(m_dir.path() + QStringLiteral("/nginx/logs")).entryList(QDir::Files)) {
            QFile log(m_dir.path() + QStringLiteral("/nginx/logs/") + name);
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY2(!log.readAll().contains(m_key.toLatin1()), qPrintable(name));
        }
    }
    stop(m_server);
    QSslConfiguration::setDefaultConfiguration(m_original);
}

void TestTls::init()
{
    TestSupport::writeSettings({{QStringLiteral("url"), m_url},
                                {QStringLiteral("nickname"), memberName},
                                {QStringLiteral("id_user"), QString::number(memberNumber)},
                                {QStringLiteral("group"), QStringLiteral("no")},
                                {QStringLiteral("nameBrimol"), QStringLiteral("معهد")}});
    TestSupport::resetClient();
}

void TestTls::trustTestCa(bool trust)
{
    // Starts from the saved configuration each time, so passing false really takes the CA away
    // again. The new default applies to connections made afterwards, so this has to come before
    // the request.
    QSslConfiguration config = m_original;
    if (trust)
        config.addCaCertificates(m_ca);
    QSslConfiguration::setDefaultConfiguration(config);
}

// The requests nginx answered with 200, from its access log.
QStringList TestTls::proxiedPosts() const
{
    QFile log(m_dir.path() + QStringLiteral("/nginx/logs/access.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList found;
    // The example's log format puts "-" where the key stood in the path, which is why the pattern
    // has /k/-/. A missing log gives an empty list, so callers can simply compare sizes.
    for (const QString &line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("\"POST /k/-/brimol.php\" 200 ")))
            found << line;
    return found;
}

// Without the CA the certificate is not taken on trust: the request fails,
// and the student is told it was the certificate, not the line.
void TestTls::unknownCertificateIsRefused()
{
    trustTestCa(false);
    DialogScript script;
    FrmURL::setTimeoutMs(5000);
    const CommandReply reply =
        runCommand(QStringLiteral("infousr"), {{QStringLiteral("namegroup"), memberName}});
    QVERIFY(!reply.connected());
    QCOMPARE(reply.failure, FrmURL::Failure::Certificate);
    QCOMPARE(script.texts(), QStringList {SharedMessages::certificateFailure()});
}

void TestTls::studentIdentifiedOverHttps()
{
    trustTestCa(true);
    DialogScript script;
    auto *window = new FrmStart;
    clientWindows().startWindow = window;
    window->show();
    // Other tests add lines to the same log, so only the growth by one counts.
    const int before = proxiedPosts().size();
    QVERIFY(window->identifyStudent());
    QVERIFY(script.messages.isEmpty());
    // nginx writes the line when it has finished the request, which can be just after the client
    // has its reply; hence the retry for up to 5 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(proxiedPosts().size(), before + 1, 5000); // it went through nginx
    QCOMPARE(clientState().studentName, memberName);
    QCOMPARE(clientState().studentEmail, QStringLiteral("ahmed@example.org")); // lower-cased payload
}

// A report of a long exam is far bigger than nginx's in-memory body buffer:
// it must reach the server whole.
void TestTls::largeReportPassesTheProxy()
{
    trustTestCa(true);
    const QString document = QStringLiteral("1|اكتب|1|-1");
    const QString docPath = m_dir.path() + QStringLiteral("/exam.txt");
    {
        QFile f(docPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(document.toUtf8());
    }
    int rc = 0;
    const QString db = m_dir.path() + QStringLiteral("/vorlesk.sqlite");
    runTool(adminBinary,
            {QStringLiteral("--db"), db, QStringLiteral("add-teacher"), QStringLiteral("omar"),
             QStringLiteral("الأستاذ عمر")},
            &rc);
    QCOMPARE(rc, 0);
    // The exam began a minute ago and lasts 60, so it is open for about 59 more when the report is
    // sent. The C locale keeps the digits ASCII for the tool.
    const QString start = QLocale::c().toString(QDateTime::currentDateTime().addSecs(-60),
                                                QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QString out =
        runTool(adminBinary,
                {QStringLiteral("--db"), db, QStringLiteral("add-exam"), QStringLiteral("--subject"),
                 QStringLiteral("العقيدة"), QStringLiteral("--cohort"), QStringLiteral("1"),
                 QStringLiteral("--class"), QStringLiteral("1"), QStringLiteral("--teacher"),
                 QStringLiteral("omar"), QStringLiteral("--start"), start, QStringLiteral("--minutes"),
                 QStringLiteral("60"), QStringLiteral("--file"), docPath},
                &rc);
    QVERIFY2(rc == 0, qPrintable(out));
    out = runTool(adminBinary, {QStringLiteral("--db"), db, QStringLiteral("list-exams")}, &rc);
    QVERIFY2(rc == 0, qPrintable(out));
    // Takes the number that starts a line, so "  7  ..." gives "7" and heading lines before it do
    // not matter. The database is new and this is the only exam added to it, so the first match is
    // the right one.
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("^\\s*(\\d+)"), QRegularExpression::MultilineOption).match(out);
    QVERIFY2(id.hasMatch(), qPrintable(out));

    // About 600 KB on the wire once form-encoded.
    QString answers = QString(100000, QChar(0x0628)) + QStringLiteral(" end-of-answers");
    DialogScript script;
    const CommandReply reply = runCommand(QStringLiteral("send"),
                                          {{QStringLiteral("txt"), answers},
                                           {QStringLiteral("id"), id.captured(1)},
                                           {QStringLiteral("titre"), QStringLiteral("العقيدة")}});
    QVERIFY(reply.connected());
    QCOMPARE(reply.payload, QStringLiteral("ok"));
    QVERIFY(script.messages.isEmpty());
    out = runTool(
        adminBinary,
        {QStringLiteral("--db"), db, QStringLiteral("list-submissions"), QStringLiteral("--answers")}, &rc);
    QVERIFY2(rc == 0, qPrintable(out));
    // "ok" alone would not prove that the body arrived whole, so the stored text is read back from
    // the database and compared in full.
    QVERIFY(out.contains(answers));
}

// TLS 1.2 only with forward secrecy and authenticated encryption: a client
// that offers nothing else gets no connection.
void TestTls::weakSuitesAreRefused_data()
{
    QTest::addColumn<QString>("suite");
    QTest::addColumn<bool>("accepted");
    // The two accepted rows need one certificate each, the RSA and the ECDSA one. DHE also has
    // ephemeral keys and GCM, yet is expected to be refused: among these rows only ECDHE with GCM
    // or ChaCha20 gets through.
    QTest::newRow("ECDHE-RSA-AES128-GCM") << "ECDHE-RSA-AES128-GCM-SHA256" << true;
    QTest::newRow("ECDHE-ECDSA-CHACHA20") << "ECDHE-ECDSA-CHACHA20-POLY1305" << true;
    QTest::newRow("RSA key exchange, GCM") << "AES128-GCM-SHA256" << false;
    QTest::newRow("RSA key exchange, CBC-SHA1") << "AES256-SHA" << false;
    QTest::newRow("ECDHE, CBC-SHA1") << "ECDHE-RSA-AES128-SHA" << false;
    QTest::newRow("ECDHE, CBC-SHA384") << "ECDHE-ECDSA-AES256-SHA384" << false;
    QTest::newRow("DHE") << "DHE-RSA-AES128-GCM-SHA256" << false;
}

void TestTls::weakSuitesAreRefused()
{
    QFETCH(QString, suite);
    QFETCH(bool, accepted);
    const QSslCipher cipher(suite);
    // A suite the local library lacks could never be negotiated, so a row expecting refusal would
    // pass without testing nginx. Such a row is skipped.
    if (cipher.isNull())
        QSKIP(qPrintable(QStringLiteral("this OpenSSL does not offer %1").arg(suite)));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Held at TLS 1.2 because TLS 1.3 has suites of its own, and a connection over it would say
    // nothing about the one named here.
    config.setProtocol(QSsl::TlsV1_2);
    config.setCiphers({cipher});
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // the suite is under test here, not the trust
    QSslSocket socket;
    socket.setSslConfiguration(config);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(m_port));
    const bool encrypted = socket.waitForEncrypted(10000);
    // Makes sure that the connection was made with the suite of this row. The check after it works
    // both ways: a refused good suite fails as much as an accepted weak one.
    if (encrypted)
        QCOMPARE(socket.sessionCipher().name(), suite);
    QVERIFY2(encrypted == accepted,
             qPrintable(encrypted ? QStringLiteral("the proxy accepts ") + suite : socket.errorString()));
}

VORLESK_TEST_MAIN(TestTls)
#include "tst_tls.moc"
