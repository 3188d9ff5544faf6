// Included once by each end-to-end test (see e2eserver.h).
#include "e2eserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <csignal>
#include <sys/prctl.h>

namespace E2E {

namespace {

const int adminTimeoutMs = 60000;
const int pgTimeoutMs = 120000;
const int startTimeoutMs = 15000;
const int stopTimeoutMs = 10000;

QString executable(const char *variable)
{
    const QString path = qEnvironmentVariable(variable);
    return !path.isEmpty() && QFileInfo(path).isExecutable() ? path : QString();
}

// Runs a command to its end within the bound; a process left running is killed.
AdminResult run(const QString &program, const QStringList &args, const QByteArray &input, int timeoutMs)
{
    AdminResult r;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs)) {
        r.err = p.errorString();
        return r;
    }
    r.started = true;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(stopTimeoutMs);
        r.err = QStringLiteral("%1 did not finish within %2 ms").arg(program).arg(timeoutMs);
        return r;
    }
    r.finished = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The server goes with the test: a test that crashes leaves no server behind.
class ServerProcess : public QProcess
{
protected:
    void setupChildProcess() override { prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

QString pgclusterScript()
{
    return qEnvironmentVariable("VORLESK_SOURCE_DIR") + QStringLiteral("/server/tests/pgcluster.py");
}

} // namespace

Server::Server(Backend backend)
    : m_backend(backend)
    , m_serverPath(executable("VORLESK_SERVER"))
    , m_adminPath(executable("VORLESK_ADMIN"))
    , m_dir(QDir::tempPath() + QStringLiteral("/vorlesk-e2e-XXXXXX"))
{
}

Server::~Server()
{
    stop();
    if (m_pgStarted || (!m_pgDir.isEmpty() && QFileInfo::exists(m_pgDir)))
        run(QStringLiteral("python3"), {pgclusterScript(), QStringLiteral("stop"), m_pgDir}, {}, pgTimeoutMs);
}

QString Server::backendName(Backend backend)
{
    return backend == Backend::SQLite ? QStringLiteral("sqlite") : QStringLiteral("postgresql");
}

bool Server::create()
{
    if (m_serverPath.isEmpty() || m_adminPath.isEmpty()) {
        skipReason = QStringLiteral("vorlesk-server / vorlesk-admin not built (VORLESK_SERVER, VORLESK_ADMIN "
                                    "unset): install libmicrohttpd-dev libsqlite3-dev libsodium-dev libpq-dev");
        return false;
    }
    if (!m_dir.isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
    // The server's clock reads noon of today: an exam day no midnight cuts through.
    m_day = QDate::currentDate();
    m_clockOffset = QDateTime(m_day, QTime(12, 0)).toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
    if (m_backend == Backend::SQLite) {
        m_db = m_dir.path() + QStringLiteral("/vorlesk.sqlite");
    } else {
        // The cluster runs as "nobody" when we are root: its folder's parent
        // must be open to that user, which a private temporary folder is not.
        m_pgParent.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vorlesk-e2e-pg-XXXXXX")));
        if (!m_pgParent->isValid()) {
            error = QStringLiteral("no temporary folder for PostgreSQL");
            return false;
        }
        QFile::setPermissions(m_pgParent->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                      | QFile::ExeOther);
        m_pgDir = m_pgParent->path() + QStringLiteral("/cluster");
        const AdminResult r =
            run(QStringLiteral("python3"), {pgclusterScript(), QStringLiteral("start"), m_pgDir}, {}, pgTimeoutMs);
        // Exit code 77: no PostgreSQL server programs, or none that may run here.
        if (!r.started || (r.finished && r.exitCode == 77)) {
            skipReason = r.started ? r.err.trimmed() : QStringLiteral("PostgreSQL unavailable: python3 is missing");
            return false;
        }
        if (!r.ok()) {
            error = QStringLiteral("pgcluster.py start failed: ") + r.err;
            return false;
        }
        m_pgStarted = true;
        m_db = r.out.trimmed();
    }
    const AdminResult init = admin({QStringLiteral("init")});
    if (m_backend == Backend::PostgreSQL && init.err.contains(QLatin1String("no PostgreSQL support"))) {
        skipReason = QStringLiteral("vorlesk-server was built without libpq: ") + init.err.trimmed();
        return false;
    }
    if (!init.ok()) {
        error = QStringLiteral("vorlesk-admin init failed: ") + init.err;
        return false;
    }
    return true;
}

AdminResult Server::admin(const QStringList &args, const QByteArray &input)
{
    return run(m_adminPath, QStringList{QStringLiteral("--db"), m_db} + args, input, adminTimeoutMs);
}

bool Server::addSupervisor(const QString &user, const QString &displayName, int type, const QString &password)
{
    const AdminResult added =
        type == -101 ? admin({QStringLiteral("add-teacher"), user, displayName})
                     : admin({QStringLiteral("add-supervisor"), user, displayName, QStringLiteral("--type"),
                              QString::number(type)});
    if (!added.ok()) {
        error = added.err;
        return false;
    }
    // The password only ever goes through standard input.
    const AdminResult set = admin({QStringLiteral("set-password"), user}, password.toUtf8() + '\n');
    if (!set.ok())
        error = set.err;
    return set.ok();
}

bool Server::addExam(const QString &subject, int cohort, int classNumber, const QString &teacher,
                     const QDateTime &start, int minutes, const QString &document)
{
    const QString path = m_dir.path() + QStringLiteral("/exam%1.txt").arg(++m_fileCount);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document.toUtf8()) < 0) {
        error = QStringLiteral("cannot write ") + path;
        return false;
    }
    file.close();
    const AdminResult r = admin({QStringLiteral("add-exam"), QStringLiteral("--subject"), subject,
                                 QStringLiteral("--cohort"), QString::number(cohort), QStringLiteral("--class"),
                                 QString::number(classNumber), QStringLiteral("--teacher"), teacher,
                                 QStringLiteral("--start"), QLocale::c().toString(start, QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                 QStringLiteral("--minutes"), QString::number(minutes), QStringLiteral("--file"),
                                 path});
    if (!r.ok())
        error = r.err;
    return r.ok();
}

QList<StoredSubmission> Server::submissions()
{
    QList<StoredSubmission> out;
    const AdminResult r = admin({QStringLiteral("list-submissions"), QStringLiteral("--answers")});
    if (!r.ok()) {
        error = r.err;
        return out;
    }
    // A head line per submission, then its answers after a tab; answers
    // holding line breaks continue on the lines after.
    static const QRegularExpression head(QStringLiteral(
        "^(\\d+)\\texam (\\d+)\\tmember (-?\\d+)\\t([^\\t]*)\\t([^\\t]*)\\tgrade \"(.*)\"\\t(.*)$"));
    QStringList lines = r.out.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    bool inAnswers = false;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = head.match(line);
        if (m.hasMatch()) {
            out << StoredSubmission{m.captured(1), m.captured(2), m.captured(3), m.captured(4),
                                    m.captured(5), m.captured(6), m.captured(7), QString()};
            inAnswers = false;
        } else if (!out.isEmpty()) {
            if (inAnswers) {
                out.last().answers += QLatin1Char('\n') + line;
            } else {
                out.last().answers = line.startsWith(QLatin1Char('\t')) ? line.mid(1) : line;
                inAnswers = true;
            }
        }
    }
    return out;
}

QList<StoredExam> Server::exams()
{
    QList<StoredExam> out;
    const AdminResult r = admin({QStringLiteral("list-exams")});
    if (!r.ok()) {
        error = r.err;
        return out;
    }
    for (const QString &line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 7)
            continue;
        out << StoredExam{f[0], f[1], f[2], f[3].section(QLatin1Char(' '), 1), f[4].section(QLatin1Char(' '), 1),
                          f[5].section(QLatin1Char(' '), 0, 0), f.mid(6).join(QLatin1Char('\t'))};
    }
    return out;
}

bool Server::start(int laterSeconds)
{
    if (running())
        stop();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A restart asks for the port it had; when that is taken, any port.
        const int port = attempt == 0 ? m_port : 0;
        if (attempt == 1 && m_port == 0)
            break;
        m_process.reset(new ServerProcess);
        m_process->setStandardErrorFile(m_dir.path() + QStringLiteral("/server-stderr.txt"), QIODevice::Append);
        m_process->start(m_serverPath, {QStringLiteral("--db"), m_db, QStringLiteral("--listen"),
                                        QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(port),
                                        QStringLiteral("--clock-offset"),
                                        QString::number(m_clockOffset + laterSeconds)});
        if (!m_process->waitForStarted(startTimeoutMs)) {
            error = QStringLiteral("vorlesk-server did not start: ") + m_process->errorString();
            m_process.reset();
            return false;
        }
        QDeadlineTimer deadline(startTimeoutMs);
        while (!m_process->canReadLine() && m_process->state() == QProcess::Running && !deadline.hasExpired())
            m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
        static const QRegularExpression listening(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)/$"));
        const QRegularExpressionMatch m = listening.match(line);
        if (m.hasMatch()) {
            m_port = m.captured(1).toInt();
            return true;
        }
        error = QStringLiteral("vorlesk-server did not report its port: \"%1\" %2").arg(line, serverOutput());
        stop();
    }
    return false;
}

bool Server::stop()
{
    if (!m_process)
        return true;
    bool clean = true;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(stopTimeoutMs)) {
            clean = false;
            m_process->kill();
            m_process->waitForFinished(stopTimeoutMs);
        }
    }
    m_process.reset();
    return clean;
}

bool Server::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString Server::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/brimol.php").arg(m_port);
}

QDateTime Server::at(int hour, int minute, int second) const
{
    return QDateTime(m_day, QTime(hour, minute, second));
}

QString Server::serverOutput()
{
    QFile file(m_dir.path() + QStringLiteral("/server-stderr.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace E2E
