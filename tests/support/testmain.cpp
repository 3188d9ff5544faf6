#include "testmain.h"

#include "app/startup.h"
#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "core/frmurl.h"
#include "core/settings.h"
#include "taking/keptanswers.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "support/dialogscript.h"

#include <cstdio>
#include <cstdlib>
#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {
QTemporaryDir *g_home = nullptr;
bool g_insideApplicationLoop = false;
QtMessageHandler g_previous = nullptr;
int g_requestLimitMs = 0; // the client's own, restored for every test

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("connectSlotsByName: No matching signal"))) {
        std::fprintf(stderr, "FATAL: %s\n", qPrintable(message));
        std::abort();
    }
    if (g_previous)
        g_previous(type, context, message);
}
} // namespace

namespace TestSupport {

void prepareEnvironment()
{
#ifdef Q_OS_WIN
    // Windows takes the profile folder from the user's account, not from the
    // environment: the Wine runner gives each program a clean profile and
    // registry instead.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return;
#endif
    g_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vorlesk-test-XXXXXX"));
    const QByteArray home = QFile::encodeName(g_home->path());
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    QDir().mkpath(g_home->path() + QStringLiteral("/run"));
    QFile::setPermissions(g_home->path() + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", home + "/run");
    qunsetenv("XDG_CONFIG_DIRS");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::atexit([] { delete g_home; });
}

void prepareApplication(QApplication &app)
{
    g_previous = qInstallMessageHandler(handler);
    g_requestLimitMs = FrmURL::timeoutMs();
    initResources();
    installLook(app);
    app.setQuitOnLastWindowClosed(false);
}

QString homePath() { return g_home ? g_home->path() : QDir::homePath(); }

void writeSettings(const QMap<QString, QString> &keys)
{
#ifdef Q_OS_WIN
    // The per-user registry, as the installer's settings file leaves it.
    QSettings settings(QStringLiteral("QVorlesk"), QStringLiteral("Settings"));
    settings.clear();
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        settings.setValue(it.key(), it.value());
    return;
#endif
    const QString dir = homePath() + QStringLiteral("/.config/QVorlesk");
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/Settings.conf"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray text = "[General]\n";
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        text += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    file.write(text);
    file.flush();
    // QSettings re-reads a file only when its size or time changed, and two
    // writes of the same size within one tick of the file system's clock
    // (a test that takes no time) would leave the client the old values.
    static QDateTime last;
    QDateTime stamp = QDateTime::currentDateTimeUtc();
    if (last.isValid() && stamp <= last)
        stamp = last.addMSecs(1);
    last = stamp;
    file.setFileTime(stamp, QFileDevice::FileModificationTime);
}

void removeSettings()
{
#ifdef Q_OS_WIN
    QSettings(QStringLiteral("QVorlesk"), QStringLiteral("Settings")).clear();
#else
    QFile::remove(homePath() + QStringLiteral("/.config/QVorlesk/Settings.conf"));
#endif
}

void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80 && c.isPrint())
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void useStudent(const QString &url)
{
    ClientState &state = clientState();
    state.serverUrl = url;
    state.memberNumber = 17;
    state.groupName = QStringLiteral("no");
    state.studentName = QStringLiteral("أحمد");
    state.studentEmail = QStringLiteral("a@x.org");
    state.instituteName = QStringLiteral("معهد النور");
}

void useSupervisor(const QString &url, const QMap<QString, QString> &settings)
{
    QMap<QString, QString> keys {{QStringLiteral("url"), url},
                                 {QStringLiteral("id_user"), QStringLiteral("17")},
                                 {QStringLiteral("group"), QStringLiteral("no")},
                                 {QStringLiteral("type_user"), QStringLiteral("-100")}};
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        keys.insert(it.key(), it.value());
    writeSettings(keys);
    resetClient();
    ClientState &state = clientState();
    state.supervisorUser = QStringLiteral("admin");
    state.supervisorPassword = QStringLiteral("secret");
    state.supervisorSession = true;
}

void flushDeletes()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void setInsideApplicationLoop(bool inside) { g_insideApplicationLoop = inside; }

void clearQuitRequest()
{
    if (g_insideApplicationLoop)
        return;
    // A quit asked outside the application's loop leaves Qt's quit flag set:
    // every later local event loop (a request's wait) would return at once.
    // Running the application loop once clears it.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
}

void resetClient()
{
    {
        // Questions asked while windows close (a running exam handed in) get No.
        DialogScript script;
        script.defaultNo = true;
        // Inside the application's loop a quit cannot be cleared afterwards
        // (every later loop would return at once): the information window
        // is closed as one already replaced, which ends nothing.
        // Nor may the last window closed here end it.
        const bool quitOnLast = QApplication::quitOnLastWindowClosed();
        if (g_insideApplicationLoop) {
            clientWindows().examInfoWindow.clear();
            QApplication::setQuitOnLastWindowClosed(false);
        }
        // Guarded pointers: closing one window can run the deferred deletion
        // of another.
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            windows << w;
        for (const QPointer<QWidget> &w : windows)
            if (w && w->isVisible())
                w->close();
        flushDeletes();
        // Only the client's own windows are disposed of: QtWebKit keeps hidden
        // parentless widgets of its own (a line edit it measures text fields
        // with) and crashes in the next page with a form once they are gone.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            const QByteArray name = w->metaObject()->className();
            if (name.startsWith("Frm") || name.startsWith("frm"))
                w->deleteLater();
        }
        flushDeletes();
        QApplication::setQuitOnLastWindowClosed(quitOnLast);
    }
    // Nothing of the last test may be sent again in the background of this one.
    KeptAnswers::clearHeld();
    clientState() = ClientState();
    clientWindows() = ClientWindows();
    loadSettings(clientState());
    FrmURL::setTimeoutMs(g_requestLimitMs);
    clearQuitRequest();
}

QString pdfText(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    if (!p.waitForFinished(20000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString makeRuntimeDir(const QString &folder)
{
    const QString dir = folder + QStringLiteral("/run");
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

bool singleCopyLockHeld(const QString &runtimeDir)
{
#ifdef Q_OS_WIN
    Q_UNUSED(runtimeDir);
    // The segment lives while its maker does.
    QSharedMemory segment(QStringLiteral("Brimol_vorlesk"));
    return segment.attach(QSharedMemory::ReadOnly);
#else
    const QByteArray path = QFile::encodeName(runtimeDir + QStringLiteral("/Brimol_vorlesk.lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
#endif
}

} // namespace TestSupport
