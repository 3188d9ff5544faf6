// What only the Windows build has: settings in the per-user registry, the
// single copy as a shared-memory segment, disk flushes, the user's folders,
// the right-to-left window style, the exam window over the screen and the
// end of a Windows session. Cross-built and run under Wine
// (tools/windows/wine-tests.sh); the window checks need the windows platform.

#include "support/testmain.h"

#include "core/clientstate.h"
#include "core/frmurl.h"
#include "core/reportfile.h"
#include "core/settings.h"
#include "platform/examwindow.h"
#include "platform/rtlwindow.h"
#include "platform/singleinstance.h"
#include "platform/termination.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include <shlobj.h>
#include <wincrypt.h>
#include <windows.h>

namespace {
const QString guardKey = QStringLiteral("Brimol_vorlesk");

bool onWindowsPlatform() { return QGuiApplication::platformName() == QLatin1String("windows"); }

HWND hwndOf(QWidget *w) { return reinterpret_cast<HWND>(w->winId()); }

QString knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    QString out;
    if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK)
        out = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return out;
}
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An HTTPS endpoint on loopback that answers every request with one payload.
class TlsServer : public QTcpServer
{
public:
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        connect(socket, &QSslSocket::readyRead, socket, [socket] {
            if (!socket->readAll().isEmpty())
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\ndebut|ok|fin");
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }
};

// Adds the authority to the current user's trusted roots of the Windows
// certificate store.
bool trustInUserStore(const QSslCertificate &ca)
{
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return false;
    const QByteArray der = ca.toDer();
    const bool ok = CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING, reinterpret_cast<const BYTE *>(der.constData()), DWORD(der.size()),
        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    return ok;
}
} // namespace

class TestWinPlatform : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { TestSupport::removeSettings(); }
    void registrySettings_data();
    void registrySettings();
    void registryValuesOfOtherTypes();
    void singleCopyInProcess();
    void singleCopyGoesWithAKilledProcess();
    void flushesToDisk();
    void reportsInTheUsersFolders();
    void rightToLeftFrame();
    void examWindowCoversTheScreen();
    void sessionEndWritesFirst();
    void tlsTrustsTheWindowsStore();
};

void TestWinPlatform::registrySettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("institute");
    QTest::addColumn<int>("member");
    QTest::newRow("Arabic") << "nickname"
                            << "أحمد بن علي"
                            << "أحمد بن علي"
                            << "nameBrimol" << 0;
    // The registry keeps a value whole: no list at a comma, no comment at a semicolon.
    QTest::newRow("comma") << "nameBrimol"
                           << "معهد الفرقان، الرباط, المغرب"
                           << "nickname"
                           << "معهد الفرقان، الرباط, المغرب" << 0;
    QTest::newRow("semicolon") << "nameBrimol"
                               << "a; b"
                               << "nickname"
                               << "a; b" << 0;
    QTest::newRow("two lines") << "nameBrimol"
                               << "::::A::B"
                               << "nickname"
                               << "A\nB" << 0;
    QTest::newRow("member") << "id_user"
                            << "4711"
                            << "nickname"
                            << "nameBrimol" << 4711;
    QTest::newRow("member not a number") << "id_user"
                                         << "12abc"
                                         << "nickname"
                                         << "nameBrimol" << 0;
}

void TestWinPlatform::registrySettings()
{
    QFETCH(QString, key);
    QFETCH(QString, written);
    TestSupport::writeSettings({{key, written}});
    ClientState state;
    loadSettings(state);
    QTEST(state.studentName, "nickname");
    QTEST(state.instituteName, "institute");
    QTEST(state.memberNumber, "member");
    QCOMPARE(state.groupName, QString()); // missing: a group computer
    QCOMPARE(state.serverUrl, ClientState::defaultServerUrl());
}

void TestWinPlatform::registryValuesOfOtherTypes()
{
    // Written by hand with regedit: a number as a DWORD, a multi-line string.
    QSettings settings(QStringLiteral("QVorlesk"), QStringLiteral("Settings"));
    settings.setValue(QStringLiteral("id_user"), 4711);
    settings.setValue(QStringLiteral("type_user"), -101);
    settings.setValue(QStringLiteral("nickname"), QStringList {QStringLiteral("a"), QStringLiteral("b")});
    settings.sync();
    ClientState state;
    loadSettings(state);
    QCOMPARE(state.memberNumber, 4711);
    QCOMPARE(state.userType, -101);
    QCOMPARE(state.studentName, QStringLiteral("nickname")); // not plain text: the default
}

void TestWinPlatform::singleCopyInProcess()
{
    auto first = std::make_unique<SingleInstanceGuard>(guardKey);
    QVERIFY(first->acquire());
    QVERIFY(TestSupport::singleCopyLockHeld(QString()));
    SingleInstanceGuard second(guardKey);
    QVERIFY(!second.acquire());
    first.reset();
    QVERIFY(!TestSupport::singleCopyLockHeld(QString()));
    SingleInstanceGuard third(guardKey);
    QVERIFY(third.acquire());
}

void TestWinPlatform::singleCopyGoesWithAKilledProcess()
{
    // A copy of this program holds the guard until it is killed outright.
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-guard")});
    QVERIFY(holder.waitForStarted(20000));
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::singleCopyLockHeld(QString()), 20000);
    SingleInstanceGuard refused(guardKey);
    QVERIFY(!refused.acquire());
    holder.kill(); // TerminateProcess: nothing of the holder runs any more
    QVERIFY(holder.waitForFinished(20000));
    SingleInstanceGuard after(guardKey);
    QVERIFY(after.acquire());
}

void TestWinPlatform::flushesToDisk()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("abc") == 3);
    QVERIFY(ReportFile::syncToDisk(file)); // FlushFileBuffers on the file's own handle
    file.close();
    QVERIFY(!ReportFile::syncToDisk(file));

    // Replacing goes through MoveFileExW with write-through; the copy that
    // must never replace a file keeps the one there.
    const QString target = dir.filePath(QStringLiteral("r.im"));
    QVERIFY(ReportFile::writeFileAtomically(target, "one"));
    QVERIFY(ReportFile::writeFileAtomically(target, "two"));
    QVERIFY(!ReportFile::writeFileAtomically(target, "three", false));
    QFile read(target);
    QVERIFY(read.open(QIODevice::ReadOnly));
    QCOMPARE(read.readAll(), QByteArray("two"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')),
             QStringLiteral("a.bin r.im"));
}

void TestWinPlatform::reportsInTheUsersFolders()
{
    const QString profile = knownFolder(FOLDERID_Profile);
    QVERIFY(!profile.isEmpty());
    QCOMPARE(ReportFile::folder().toLower(), (profile + QStringLiteral("/.vorlesk/")).toLower());
    QCOMPARE(ReportFile::desktopFolder().toLower(), knownFolder(FOLDERID_Desktop).toLower());
}

void TestWinPlatform::rightToLeftFrame()
{
    if (!onWindowsPlatform())
        QSKIP(qPrintable(QStringLiteral("needs the windows platform (a display), not ")
                         + QGuiApplication::platformName()));
    QWidget window;
    auto *inner = new QWidget(&window);
    inner->setObjectName(QStringLiteral("widget"));
    window.show();
    Platform::setRightToLeftFrame(&window, inner);
    QVERIFY(GetWindowLongW(hwndOf(&window), GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    QVERIFY(!(GetWindowLongW(hwndOf(inner), GWL_EXSTYLE) & WS_EX_LAYOUTRTL));
    QVERIFY(inner->testAttribute(Qt::WA_NativeWindow)); // a window of its own
}

void TestWinPlatform::examWindowCoversTheScreen()
{
    if (!onWindowsPlatform())
        QSKIP(qPrintable(QStringLiteral("needs the windows platform (a display), not ")
                         + QGuiApplication::platformName()));
    QWidget other; // the window that was active before the exam began
    other.show();
    other.activateWindow();
    QWidget exam(nullptr, Platform::examWindowFlags());
    Platform::showExamWindow(&exam);
    const HWND hwnd = hwndOf(&exam);
    RECT rect;
    QVERIFY(GetWindowRect(hwnd, &rect));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), screen);
    QVERIFY(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    QVERIFY(!(GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION));
    QTRY_COMPARE_WITH_TIMEOUT(GetForegroundWindow(), hwnd, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(exam.isActiveWindow(), 10000);
    QVERIFY(!exam.testAttribute(Qt::WA_QuitOnClose));
}

void TestWinPlatform::sessionEndWritesFirst()
{
    if (!onWindowsPlatform())
        QSKIP(qPrintable(QStringLiteral("needs the windows platform (a display), not ")
                         + QGuiApplication::platformName()));
    QWidget window;
    window.show();
    QObject owner;
    int requests = 0;
    Platform::onTerminationRequest(&owner, [&requests] { ++requests; });
    // Asked whether the session may end: yes, and nothing ends yet.
    QCOMPARE(SendMessageW(hwndOf(&window), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), LRESULT(TRUE));
    QCOMPARE(requests, 0);
    // An end that was called off ends nothing either.
    SendMessageW(hwndOf(&window), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    QCOMPARE(requests, 0);
    SendMessageW(hwndOf(&window), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    QCOMPARE(requests, 1);
    // Qt's own answer would have closed the windows.
    QVERIFY(window.isVisible());
    QVERIFY(!QGuiApplication::isFallbackSessionManagementEnabled());
}

void TestWinPlatform::tlsTrustsTheWindowsStore()
{
    // Qt's only TLS on Windows is OpenSSL, and its trusted roots are those of
    // the Windows certificate store ("ROOT"; Wine fills it from the host's).
    QVERIFY(QSslSocket::supportsSsl());
    QVERIFY(QSslSocket::sslLibraryVersionString().startsWith(QLatin1String("OpenSSL 3")));
    QVERIFY(!QSslConfiguration::systemCaCertificates().isEmpty());

    // An institute's own authority: refused until it is in the user's store.
    const QString dir = qEnvironmentVariable("VORLESK_TLS_DIR");
    if (dir.isEmpty())
        QSKIP("no test certificate (VORLESK_TLS_DIR)");
    const QList<QSslCertificate> cas = QSslCertificate::fromData(readFile(dir + QStringLiteral("/ca.pem")));
    QCOMPARE(cas.size(), 1);
    TlsServer server;
    server.certificate = QSslCertificate(readFile(dir + QStringLiteral("/server.pem")));
    server.key = QSslKey(readFile(dir + QStringLiteral("/server.key")), QSsl::Ec);
    QVERIFY(!server.certificate.isNull() && !server.key.isNull());
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("https://127.0.0.1:%1/brimol.php").arg(server.serverPort());
    // The runner makes a new authority for every run: it is in no store yet.
    {
        FrmURL request;
        int status = -1;
        request.postRequest(url, status, {});
        QCOMPARE(status, 0);
        QCOMPARE(request.failure(), FrmURL::Failure::Certificate);
    }
    // Qt reads the store once per process: a copy of this program started
    // after the authority joined the user's trusted roots is let in.
    QVERIFY(trustInUserStore(cas.first()));
    QProcess trusted;
    trusted.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--tls-request"), url});
    // Waited for with the event loop running: this process is its server.
    QTRY_COMPARE_WITH_TIMEOUT(trusted.state(), QProcess::NotRunning, 30000);
    QCOMPARE(trusted.exitCode(), 0); // status 200 and the server's payload
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--hold-guard") == 0) {
        QCoreApplication app(argc, argv);
        SingleInstanceGuard guard(guardKey);
        if (!guard.acquire())
            return 3;
        return app.exec(); // until killed
    }
    if (argc > 2 && qstrcmp(argv[1], "--tls-request") == 0) {
        QCoreApplication app(argc, argv);
        FrmURL request;
        int status = -1;
        const QByteArray reply = request.postRequest(QString::fromLocal8Bit(argv[2]), status, {});
        if (status == 200)
            return reply == "debut|ok|fin" ? 0 : 4;
        return request.failure() == FrmURL::Failure::Certificate ? 2 : 3;
    }
    TestSupport::prepareEnvironment();
    QApplication app(argc, argv);
    TestSupport::prepareApplication(app);
    TestWinPlatform tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_winplatform.moc"
