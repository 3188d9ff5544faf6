/*
 * Runs the server, its admin tool and the provisioning tool as child processes for the end-to-end
 * tests, with SQLite or PostgreSQL data in temporary folders. create() comes first: it fixes the
 * test day and clock offset and sets up the database that admin() names in its commands. start()
 * then launches the server and reads from its output the port that url() carries, so a client is
 * provisioned after a start. Stored submissions and exams are parsed from the admin tool's text,
 * the staff board is fetched over HTTP. Failures leave their reason in error, or in skipReason
 * when the machine lacks something.
 */
#include "e2eserver.h"

#include "support/testmain.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

#include <csignal>
#include <sys/prctl.h>

namespace E2E {

namespace {

const int adminTimeoutMs = 60000;
const int pgTimeoutMs = 120000;
const int startTimeoutMs = 15000;
// Server::stop waits this long after the polite signal and again after a kill, so stopping can
// take up to 20 seconds.
const int stopTimeoutMs = 10000;

// An unset variable and a path that cannot be executed both give an empty string. create() turns
// that into a skip, provision() into an error.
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
    // A program that cannot be launched returns here with started not set, which create() uses to
    // tell a missing python3 from a failing script.
    if (!p.waitForStarted(timeoutMs)) {
        r.err = p.errorString();
        return r;
    }
    r.started = true;
    if (!input.isEmpty())
        p.write(input);
    // Ends the command's standard input once the pending bytes are written. Without it a command
    // that reads to the end of its input would wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to be gone before p is destroyed.
        p.waitForFinished(stopTimeoutMs);
        r.err = QStringLiteral("%1 did not finish within %2 ms").arg(program).arg(timeoutMs);
        return r;
    }
    // A crash counts as not finished. The exit code means something only when finished is set, so
    // callers test that first.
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
    // Runs in the child between fork and exec. The setting survives the exec, so the kernel sends
    // the server SIGTERM when the thread that started it ends, even if no destructor runs.
    void setupChildProcess() override { prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

// The escapes of vorlesk-admin's listings (\\n, \\t, \\\\, \\xNN, \\u{XXXX}) read back.
QString unescaped(const QString &text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        // Steps onto the character after the backslash, so it is not looked at again: a doubled
        // backslash followed by n gives one backslash and the letter n, not a newline.
        const QChar n = text.at(++i);
        if (n == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (n == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (n == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (n == QLatin1Char('x') && i + 2 < text.size()) {
            // i stands on the x and the two hex digits follow. In a\x09b the digits 09 give a tab,
            // i moves to the 9, and the loop goes on with b.
            out += QChar(text.mid(i + 1, 2).toUShort(nullptr, 16));
            i += 2;
        } else if (n == QLatin1Char('u') && text.indexOf(QLatin1Char('}'), i) > i) {
            const int end = text.indexOf(QLatin1Char('}'), i);
            // Skips the u and the opening brace. For u{200F} with i = 0 the closing brace is at 6,
            // so 6 - 0 - 2 = 4 digits are read from position 2.
            out += QChar(text.mid(i + 2, end - i - 2).toUShort(nullptr, 16));
            i = end;
        } else {
            // Any other escaped character stands for itself, the backslash included.
            out += n;
        }
    }
    return out;
}

QString pgclusterScript()
{
    return qEnvironmentVariable("VORLESK_SOURCE_DIR") + QStringLiteral("/server/tests/pgcluster.py");
}

} // namespace

// Only looks up the programs and names the temporary folder. Whether these are usable is judged in
// create(), which can report it.
Server::Server(Backend backend)
    : m_backend(backend)
    , m_serverPath(executable("VORLESK_SERVER"))
    , m_adminPath(executable("VORLESK_ADMIN"))
    , m_dir(QDir::tempPath() + QStringLiteral("/vorlesk-e2e-XXXXXX"))
{ }

Server::~Server()
{
    // The server goes first, as it may still be using the database that the cluster serves.
    stop();
    // The second condition covers a cluster whose start failed or timed out after its folder was
    // made. This runs before the members are destroyed, so the cluster is stopped while its folder
    // still exists. With SQLite m_pgDir stays empty and nothing is run.
    if (m_pgStarted || (!m_pgDir.isEmpty() && QFileInfo::exists(m_pgDir)))
        run(QStringLiteral("python3"), {pgclusterScript(), QStringLiteral("stop"), m_pgDir}, {}, pgTimeoutMs);
}

QString Server::backendName(Backend backend)
{
    return backend == Backend::SQLite ? QStringLiteral("sqlite") : QStringLiteral("postgresql");
}

// Returns false with skipReason set when something is not installed or not built in, and with
// error set when a step that should work failed. The first such step ends the setup.
bool Server::create()
{
    if (m_serverPath.isEmpty() || m_adminPath.isEmpty()) {
        skipReason =
            QStringLiteral("vorlesk-server / vorlesk-admin not built (VORLESK_SERVER, VORLESK_ADMIN "
                           "unset): install libmicrohttpd-dev libsqlite3-dev libsodium-dev libpq-dev");
        return false;
    }
    if (!m_dir.isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
    // The server's clock reads noon of today: an exam day no midnight cuts through.
    m_day = QDate::currentDate();
    // Seconds to add to the real clock to reach noon: 9000 when created at 09:30, -10800 at 15:00.
    // It is computed once, so a server started 20 seconds after create() reads 12:00:20, and one
    // started with laterSeconds = 60 at that moment reads 12:01:20.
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
        // Amounts to mode 0755: others may enter and read the folder, but only the owner can write
        // to it.
        QFile::setPermissions(m_pgParent->path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        m_pgDir = m_pgParent->path() + QStringLiteral("/cluster");
        const AdminResult r = run(QStringLiteral("python3"),
                                  {pgclusterScript(), QStringLiteral("start"), m_pgDir}, {}, pgTimeoutMs);
        // Exit code 77: no PostgreSQL server programs, or none that may run here.
        if (!r.started || (r.finished && r.exitCode == 77)) {
            skipReason =
                r.started ? r.err.trimmed() : QStringLiteral("PostgreSQL unavailable: python3 is missing");
            return false;
        }
        if (!r.ok()) {
            error = QStringLiteral("pgcluster.py start failed: ") + r.err;
            return false;
        }
        // Set only after a successful start. The destructor finds a half-started cluster by its
        // folder instead.
        m_pgStarted = true;
        // The script prints the connection text on standard output. It takes the place of the
        // SQLite path, so the commands after this are the same for both backends.
        m_db = r.out.trimmed();
    }
    const AdminResult init = admin({QStringLiteral("init")});
    // The missing support shows up only when a command first opens the database, which is why this
    // skip comes after the cluster is already running. The destructor stops the cluster.
    if (m_backend == Backend::PostgreSQL && init.err.contains(QLatin1String("no PostgreSQL support"))) {
        skipReason = QStringLiteral("vorlesk-server was built without libpq: ") + init.err.trimmed();
        return false;
    }
    if (!init.ok()) {
        error = QStringLiteral("vorlesk-admin init failed: ") + init.err;
        return false;
    }
    // The tests' days list every exam of the day, later ones included (a new
    // database lists an exam only shortly before its start).
    const AdminResult window =
        admin({QStringLiteral("set"), QStringLiteral("list-window"), QStringLiteral("off")});
    if (!window.ok()) {
        error = QStringLiteral("vorlesk-admin set list-window failed: ") + window.err;
        return false;
    }
    return true;
}

// Puts --db in front of the command, so callers pass the command and its own arguments only.
AdminResult Server::admin(const QStringList &args, const QByteArray &input)
{
    return run(m_adminPath, QStringList {QStringLiteral("--db"), m_db} + args, input, adminTimeoutMs);
}

// Works in two commands, the account and then its password. If the second fails the account stays
// in the database, though the result is false.
bool Server::addSupervisor(const QString &user, const QString &displayName, int type, const QString &password)
{
    // Type -101 has a command of its own that takes no --type. Other types are passed on as
    // numbers to add-supervisor.
    const AdminResult added = type == -101 ? admin({QStringLiteral("add-teacher"), user, displayName})
                                           : admin({QStringLiteral("add-supervisor"), user, displayName,
                                                    QStringLiteral("--type"), QString::number(type)});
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
    // The counter gives each exam a new file, so a later exam does not overwrite an earlier
    // document.
    const QString path = m_dir.path() + QStringLiteral("/exam%1.txt").arg(++m_fileCount);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document.toUtf8()) < 0) {
        error = QStringLiteral("cannot write ") + path;
        return false;
    }
    // Closing writes out what QFile still buffers. The admin tool is another process and would
    // otherwise read an incomplete document.
    file.close();
    // The start is written in the C locale so that its digits stay ASCII even when the tests run
    // under an Arabic locale.
    const AdminResult r =
        admin({QStringLiteral("add-exam"), QStringLiteral("--subject"), subject, QStringLiteral("--cohort"),
               QString::number(cohort), QStringLiteral("--class"), QString::number(classNumber),
               QStringLiteral("--teacher"), teacher, QStringLiteral("--start"),
               QLocale::c().toString(start, QStringLiteral("yyyy-MM-dd hh:mm:ss")),
               QStringLiteral("--minutes"), QString::number(minutes), QStringLiteral("--file"), path});
    if (!r.ok())
        error = r.err;
    return r.ok();
}

// Combines one listing with one history command per submission, so its time grows with their
// number. A failed listing gives an empty list too, with error set.
QList<StoredSubmission> Server::submissions()
{
    QList<StoredSubmission> out;
    const AdminResult r = admin({QStringLiteral("list-submissions"), QStringLiteral("--answers")});
    if (!r.ok()) {
        error = r.err;
        return out;
    }
    // A head line per submission, then its answers after a tab; every text
    // is one line, its control characters written as escapes.
    static const QRegularExpression head(
        QStringLiteral("^(\\d+)\\texam (\\d+)\\tmember (-?\\d+)\\t([^\\t]*)\\t([^\\t]*)\\t(?:grade "
                       "[^\\t]*|not graded)\\t(.*)$"));
    // The list shows the total; the grade as stored is in the history.
    static const QRegularExpression stored(QStringLiteral("^submission \\d+\\t.*\\tgrade \"(.*)\"$"));
    for (const QString &line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Head lines start with a digit and answer lines with a tab, so a line cannot be both.
        // Lines that are neither are passed over, as are answers before the first head.
        const QRegularExpressionMatch m = head.match(line);
        if (m.hasMatch())
            out << StoredSubmission {m.captured(1),
                                     m.captured(2),
                                     m.captured(3),
                                     unescaped(m.captured(4)),
                                     m.captured(5),
                                     QString(),
                                     unescaped(m.captured(6)),
                                     QString()};
        else if (!out.isEmpty() && line.startsWith(QLatin1Char('\t')))
            out.last().answers = unescaped(line.mid(1));
    }
    for (StoredSubmission &s : out) {
        const AdminResult h = admin({QStringLiteral("history"), s.id});
        // Only the first line of the history is looked at. If it holds no quoted grade, the
        // submission's grade stays empty.
        const QRegularExpressionMatch m = stored.match(h.out.section(QLatin1Char('\n'), 0, 0));
        if (m.hasMatch())
            s.grade = unescaped(m.captured(1));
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
        // Splitting before unescaping matters: a tab inside a text is still written as an escape
        // here and does not break the columns.
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 7)
            continue;
        // The teacher as "DISPLAY NAME (USER)".
        static const QRegularExpression teacher(QStringLiteral("^(.*) \\((.*)\\)$"));
        // Fields from the seventh on are joined again before matching. The first group is greedy,
        // so the last bracket pair is the user: "A (B) (u)" gives the name "A (B)" and the user
        // "u". Without a match both are empty.
        const QRegularExpressionMatch t = teacher.match(f.mid(6).join(QLatin1Char('\t')));
        // Fields 3 and 4 lose their first word and field 5 keeps only its first: "x 12" becomes
        // "12", "30 y" becomes "30".
        out << StoredExam {f[0],
                           f[1],
                           unescaped(f[2]),
                           f[3].section(QLatin1Char(' '), 1),
                           f[4].section(QLatin1Char(' '), 1),
                           f[5].section(QLatin1Char(' '), 0, 0),
                           unescaped(t.captured(1)),
                           unescaped(t.captured(2))};
    }
    return out;
}

bool Server::provisionStudent(int member, const QString &name, const QStringList &extra)
{
    // One keys file is issued at the first call and used for the students after that. A member
    // added later does not cause a new issue.
    if (!m_keyFiles.contains(QStringLiteral("members"))) {
        const QString file = m_dir.path() + QStringLiteral("/keys-members.csv");
        const AdminResult r = admin({QStringLiteral("issue-keys"), QStringLiteral("--out"), file});
        if (!r.ok()) {
            error = r.err;
            return false;
        }
        m_keyFiles.insert(QStringLiteral("members"), file);
    }
    return provision(QStringList {QStringLiteral("--keys"), m_keyFiles.value(QStringLiteral("members")),
                                  QStringLiteral("--member"), QString::number(member),
                                  QStringLiteral("--name"), name}
                     + extra);
}

bool Server::provisionSupervisor(const QString &user, int type)
{
    // Files are kept per user, with the empty user standing for a key that fits any supervisor.
    // Provisioning the same user again reuses the first file.
    if (!m_keyFiles.contains(user)) {
        // Numbered by the size of the map, which only grows, so names do not repeat and the user's
        // name stays out of the path.
        const QString file = m_dir.path() + QStringLiteral("/keys-supervisor-%1.csv").arg(m_keyFiles.size());
        QStringList args {QStringLiteral("issue-key"), QStringLiteral("supervisor")};
        if (!user.isEmpty())
            args << user;
        const AdminResult r = admin(args + QStringList {QStringLiteral("--out"), file});
        if (!r.ok()) {
            error = r.err;
            return false;
        }
        m_keyFiles.insert(user, file);
    }
    QStringList args {QStringLiteral("--keys"), m_keyFiles.value(user),     QStringLiteral("--user-type"),
                      QString::number(type),    QStringLiteral("--member"), QStringLiteral("1"),
                      QStringLiteral("--name"), QStringLiteral("المشرف")};
    // Without a user the option is left out altogether rather than passed empty.
    if (!user.isEmpty())
        args << QStringLiteral("--supervisor") << user;
    return provision(args);
}

// The tool is looked up at each call and its absence is an error, not a skip, because create()
// does not ask for it.
bool Server::provision(const QStringList &args)
{
    const QString tool = executable("VORLESK_PROVISION");
    if (tool.isEmpty()) {
        error = QStringLiteral("vorlesk-provision not built (VORLESK_PROVISION unset)");
        return false;
    }
    // The institute's name in two lines, as the client shows it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the tool at the test's home folder, so that it does not touch the settings of whoever
    // runs the tests.
    env.insert(QStringLiteral("HOME"), TestSupport::homePath());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), TestSupport::homePath() + QStringLiteral("/.config"));
    QProcess p;
    p.setProcessEnvironment(env);
    // url() holds the port of the latest start. If a later start has to take another port, the
    // address written here no longer fits and the running client must be told, as moveServerClock
    // does.
    p.start(tool,
            QStringList {QStringLiteral("--url"), url(), QStringLiteral("--institute"),
                         QStringLiteral("معهد النور"), QStringLiteral("--institute"),
                         QStringLiteral("للعلوم الشرعية")}
                + args);
    if (!p.waitForFinished(adminTimeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QStringLiteral("vorlesk-provision failed: ") + QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    return true;
}

// Starts or restarts the server with its clock moved by laterSeconds. The shift counts from the
// offset fixed in create(), not from the previous start: start(60) followed by start(3600) is one
// hour on, not one hour and a minute.
bool Server::start(int laterSeconds)
{
    if (running())
        stop();
    m_laterSeconds = laterSeconds;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A restart asks for the port it had; when that is taken, any port.
        const int port = attempt == 0 ? m_port : 0;
        // With no earlier port the first attempt already asked for any port, so a second would
        // only repeat it.
        if (attempt == 1 && m_port == 0)
            break;
        m_process.reset(new ServerProcess);
        m_process->setStandardErrorFile(m_dir.path() + QStringLiteral("/server-stderr.txt"),
                                        QIODevice::Append);
        // Exams and members added behind its back show at once: no copies kept.
        m_process->start(m_serverPath,
                         {QStringLiteral("--db"), m_db, QStringLiteral("--listen"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(port),
                          QStringLiteral("--clock-offset"), QString::number(m_clockOffset + laterSeconds),
                          QStringLiteral("--cache-seconds"), QStringLiteral("0"),
                          QStringLiteral("--console-port"), QStringLiteral("0")});
        // A program that cannot be launched is given up at once, since another port would not
        // help.
        if (!m_process->waitForStarted(startTimeoutMs)) {
            error = QStringLiteral("vorlesk-server did not start: ") + m_process->errorString();
            m_process.reset();
            return false;
        }
        // One deadline covers both lines the server prints, the listening address and the
        // console's.
        QDeadlineTimer deadline(startTimeoutMs);
        // Output may arrive in pieces, so this waits for a whole line. It also ends when the
        // server exits, for instance over a taken port, instead of sitting out the deadline.
        while (!m_process->canReadLine() && m_process->state() == QProcess::Running && !deadline.hasExpired())
            m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
        static const QRegularExpression listening(
            QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)/$"));
        const QRegularExpressionMatch m = listening.match(line);
        if (m.hasMatch()) {
            // Kept across stop(), so the next start can ask for the same port and provisioned
            // clients keep a working address.
            m_port = m.captured(1).toInt();
            // The staff console's line follows at once.
            while (!m_process->canReadLine() && m_process->state() == QProcess::Running
                   && !deadline.hasExpired())
                m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            static const QRegularExpression console(
                QStringLiteral("^console on http://127\\.0\\.0\\.1:(\\d+)/$"));
            const QRegularExpressionMatch c =
                console.match(QString::fromUtf8(m_process->readLine()).trimmed());
            // A missing console line does not fail the start. The port becomes 0 and
            // consoleBoard() reports it when the console is needed.
            m_consolePort = c.hasMatch() ? c.captured(1).toInt() : 0;
            return true;
        }
        // Both texts go into one arg call, so a percent sign with a digit in the server's own line
        // is not taken for a placeholder.
        error = QStringLiteral("vorlesk-server did not report its port: \"%1\" %2").arg(line, serverOutput());
        stop();
    }
    return false;
}

// Returns false only when the server ignored the polite signal and had to be killed. With no
// process, or one that had already ended, it returns true; the exit code is not looked at.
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

bool Server::running() const { return m_process && m_process->state() == QProcess::Running; }

namespace {

// One request on a connection of its own; the whole reply, headers and all.
QByteArray consoleExchange(int port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    QByteArray reply;
    QDeadlineTimer deadline(15000);
    // Reads until the server closes the connection, as the reply's length is not examined.
    // Requests must therefore carry "Connection: close", or the call may last until the deadline.
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        reply += socket.readAll();
    }
    // Picks up bytes that arrived together with the close, after the loop's last read.
    return reply + socket.readAll();
}

} // namespace

// Logs in, takes the session cookie from the reply and asks for the exam's board with it. The rows
// are keyed by their first cell as text; of two rows with the same first cell the later one stays.
QMap<QString, QJsonArray> Server::consoleBoard(const QString &examId, const QString &user,
                                               const QString &password)
{
    if (!m_consolePort) {
        error = QStringLiteral("the server did not report its console");
        return {};
    }
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("user"), user);
    form.addQueryItem(QStringLiteral("password"), password);
    // Encoded before its size is taken, since Content-Length must count the bytes sent and not the
    // characters of an Arabic name or password.
    const QByteArray body = form.toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray login =
        consoleExchange(m_consolePort,
                        "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Captures the name and value up to the semicolon, which is just what the Cookie header sends
    // back. Case is ignored because HTTP header names may be written either way.
    static const QRegularExpression cookie(QStringLiteral("\r\nSet-Cookie: (vorlesk_console=[0-9a-f]+);"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = cookie.match(QString::fromLatin1(login));
    if (!m.hasMatch()) {
        error = QStringLiteral("the console refused the login: ") + QString::fromUtf8(login.left(200));
        return {};
    }
    const QByteArray reply = consoleExchange(m_consolePort,
                                             "GET /board.json?exam=" + examId.toUtf8()
                                                 + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                                                   "close\r\nCookie: "
                                                 + m.captured(1).toLatin1() + "\r\n\r\n");
    // The body starts four bytes on, after the blank line. A reply without one is parsed as empty
    // and ends in the "no board" error.
    const int bodyAt = reply.indexOf("\r\n\r\n");
    const QJsonDocument json = QJsonDocument::fromJson(bodyAt < 0 ? QByteArray() : reply.mid(bodyAt + 4));
    QMap<QString, QJsonArray> rows;
    // JSON numbers are read as doubles. Going through qint64 keeps large ids whole: 1234567 stays
    // "1234567", where the double would print as "1.23457e+06".
    for (const QJsonValue &row : json.object().value(QStringLiteral("rows")).toArray())
        rows.insert(QString::number(qint64(row.toArray().at(0).toDouble())), row.toArray());
    // A board without rows sets error as well, so an exam nobody appears in looks the same as a
    // failed request.
    if (rows.isEmpty())
        error = QStringLiteral("no board: ") + QString::fromUtf8(reply.left(300));
    return rows;
}

QString Server::url() const { return QStringLiteral("http://127.0.0.1:%1/brimol.php").arg(m_port); }

// Local time on the day fixed in create(), so at(12, 0) is the moment the server's clock was set
// to and moments keep their date if the real midnight passes.
QDateTime Server::at(int hour, int minute, int second) const
{
    return QDateTime(m_day, QTime(hour, minute, second));
}

// The file is appended to by each start, so the text covers earlier runs of this server too. It is
// empty when the file cannot be opened.
QString Server::serverOutput()
{
    QFile file(m_dir.path() + QStringLiteral("/server-stderr.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace E2E
