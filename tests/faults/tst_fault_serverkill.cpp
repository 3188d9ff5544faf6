// The institute server killed (SIGKILL) in the middle of the end-of-exam
// burst: every send it answered "ok" is in its database after the restart,
// exactly once and whole; a send that got no answer is stored at most once,
// and sending it again is answered "ok" or "deja". A client whose send got
// no answer asks to try again, or keeps its report and sends it later.

#include "faultfixture.h"

#include "support/dialogscript.h"
#include "support/testmain.h"

#include "core/answers.h"
#include "core/clientstate.h"
#include "core/commands.h"
#include "core/reportfile.h"
#include "taking/submission.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

namespace {

// Compared as exact strings with the script's recorded messages, so the trailing spaces count.
// retryConnection is also what clientRetriesAfterRestart waits for before it brings the server
// back.
const QString retryConnection = QStringLiteral("فشل الاتصال لانقطاع الخط هل تريد المحاولة من جديد    ");
const QString sent = QStringLiteral("تم بحمد الله إرسال الامتحان بنجاح    ");
const QString already = QStringLiteral("لقد تم استقبال امتحانك من قبل لا يمكنك إرساله مجددا    ");

constexpr int burstSize = 400;
// The burst uses members 100000 to 100399, well clear of clientMember 17, so the burst and the
// client tests never send for the same member.
constexpr int firstMember = 100000;
constexpr int clientMember = 17;

// Both paths come from the environment and are empty when the variable is not set; initTestCase
// then skips the whole test.
QString serverPath() { return qEnvironmentVariable("VORLESK_SERVER"); }
QString adminPath() { return qEnvironmentVariable("VORLESK_ADMIN"); }

// Output of one admin command, or a null array when it failed.
QByteArray admin(const QString &db, const QStringList &args)
{
    // Runs to the end before returning. A timeout after 30 s, a crash and a non-zero exit code all
    // give the same null array, with stderr logged.
    QProcess p;
    p.start(adminPath(), QStringList {QStringLiteral("--db"), db} + args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("admin %s: %s", qPrintable(args.join(QLatin1Char(' '))),
                 p.readAllStandardError().constData());
        return QByteArray();
    }
    const QByteArray out = p.readAllStandardOutput();
    // A command that succeeds without printing may leave a null array. It is turned into an empty,
    // non-null one, so that isNull() tells the callers about failure and nothing else.
    return out.isNull() ? QByteArray("") : out;
}

// A long answers text of one member (about 4 KB), different for each.
QString answersOf(int member)
{
    // Depends on the member number alone, so the checks rebuild the expected text instead of
    // keeping what was sent. Member 100000, question 1: (100000 + 1) % 20 = 1, so the filler is
    // 150 times U+0629. Members 20 apart share their filler letters, but the number written in
    // each answer still tells them apart.
    QString text = QStringLiteral("10");
    for (int q = 1; q <= 10; ++q)
        text += QStringLiteral("<:>السؤال %1<:>1<:>جواب الطالب %2 على السؤال %1 ").arg(q).arg(member)
            + QString(150, QChar(0x0628 + (member + q) % 20));
    return text;
}

// Owns one server child process. The destructor kills it, so a QVERIFY that returns early from a
// test leaves no server running on the database.
class ServerProcess
{
public:
    QProcess process;
    quint16 port = 0;

    // Returns true only once the server has announced its address. The port is taken from that
    // announcement, so wanted may be 0; passing the port of a killed server keeps the URL a client
    // already holds valid.
    bool start(const QString &db, quint16 wanted = 0)
    {
        // stderr stays apart because the pattern below is anchored at the start of the output: a
        // log line mixed in ahead of the announcement would stop it from matching.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        // The test changes the database behind the server's back and looks at
        // once: no copies of it kept.
        process.start(serverPath(),
                      {QStringLiteral("--db"), db, QStringLiteral("--port"), QString::number(wanted),
                       QStringLiteral("--threads"), QStringLiteral("2"), QStringLiteral("--cache-seconds"),
                       QStringLiteral("0")});
        if (!process.waitForStarted(10000))
            return false;
        QByteArray out;
        QDeadlineTimer deadline(15000);
        // The announcement may arrive in pieces, so output is gathered up to the first line end.
        // The loop also stops when the process exits or 15 s have passed, and the match below then
        // decides.
        while (!out.contains('\n') && !deadline.hasExpired() && process.state() == QProcess::Running) {
            process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            out += process.readAllStandardOutput();
        }
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)/"))
                .match(QString::fromUtf8(out));
        // Port 0 stands for a failed start.
        port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
        if (!port)
            qWarning("server: %s %s", out.constData(), process.readAllStandardError().constData());
        return port != 0;
    }

    void kill()
    {
        // Lets kill() be called repeatedly: from the burst callback, after the burst and from the
        // destructor. It is also needed because processId() is 0 once the process has ended, and a
        // signal sent to pid 0 goes to the caller's whole process group, this test included.
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGKILL);
        // Waits until the process is really gone, so that its port and database files are released
        // before the caller restarts a server or reads the database.
        process.waitForFinished(10000);
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/brimol.php").arg(port); }

    ~ServerProcess() { kill(); }
};

// Sends of many members at once, each on its own connection, as at the end
// of an exam; a callback sees each "ok" as it arrives.
class Burst : public QObject
{
public:
    // One member's send. The socket handlers find their shot by its index in shots, so the list
    // must not change while a burst is under way.
    struct Shot
    {
        int member = 0;
        QByteArray reply;
        bool finished = false;
        // Looks at the raw bytes received so far, headers included. A reply cut inside the
        // envelope is not ok, even if its status line arrived.
        bool ok() const { return reply.startsWith("HTTP/1.1 200") && reply.contains("debut|ok|fin"); }
        // "ok", or "deja" for a send stored before an answer was lost.
        bool answered() const
        {
            return ok() || (reply.startsWith("HTTP/1.1 200") && reply.contains("debut|deja|fin"));
        }
    };
    QList<Shot> shots;
    // Called from within a socket handler while waitAll runs the event loop, so a server killed
    // here dies with the other sends still in flight.
    std::function<void(int okCount)> onOk;
    int okCount = 0;

    void fire(quint16 port, const QList<int> &members)
    {
        // The list is completed before the first socket is created, so each index is settled by
        // the time a handler can use it.
        shots.clear();
        okCount = 0;
        for (int member : members) {
            Shot shot;
            shot.member = member;
            shots << shot;
        }
        for (int i = 0; i < shots.size(); ++i) {
            const int member = shots[i].member;
            // Built by the client's own query code, with the member's number given as a field,
            // since clientState() holds clientMember for every shot.
            const Query query = Commands::buildQuery(
                QStringLiteral("send"),
                CommandFields {{QStringLiteral("id_user"), QString::number(member)},
                               {QStringLiteral("isgroup"), QStringLiteral("no")},
                               {QStringLiteral("txt"), answersOf(member)},
                               {QStringLiteral("id"), QStringLiteral("1")},
                               {QStringLiteral("titre"), QStringLiteral("امتحان الفقه")}},
                clientState());
            const QByteArray body = encodeQueryBody(query);
            // Encoded first because Content-Length counts the encoded bytes, not the characters of
            // the answers.
            const QByteArray request = "POST /brimol.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                       "Content-Type: application/x-www-form-urlencoded;charset=utf8\r\n"
                                       "Connection: close\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            auto *socket = new QTcpSocket(this);
            connect(socket, &QTcpSocket::connected, socket, [socket, request] { socket->write(request); });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, i] {
                Shot &shot = shots[i];
                // Compared before and after the new bytes are added, so each shot is counted once,
                // at the piece that completes it. If "debut|ok" arrives first and "|fin" later,
                // only the second piece raises okCount.
                const bool wasOk = shot.ok();
                shot.reply += socket->readAll();
                if (!wasOk && shot.ok()) {
                    ++okCount;
                    if (onOk)
                        onOk(okCount);
                }
            });
            // Ends a shot whether or not it got a reply. Both an error and a disconnect can lead
            // here, so the finished flag lets only the first one through; the last unread bytes
            // are collected before the socket is deleted.
            auto done = [this, socket, i] {
                if (shots[i].finished)
                    return;
                shots[i].reply += socket->readAll();
                shots[i].finished = true;
                socket->deleteLater();
            };
            connect(socket, &QTcpSocket::disconnected, this, done);
            connect(socket, &QAbstractSocket::errorOccurred, this,
                    [done](QAbstractSocket::SocketError error) {
                        // When the server closes the connection, disconnected follows and ends the
                        // shot. Other errors, such as a refused connection, may come without it
                        // and must end the shot here, or waitAll would run into its timeout.
                        if (error != QAbstractSocket::RemoteHostClosedError)
                            done();
                    });
            socket->connectToHost(QHostAddress::LocalHost, port);
        }
    }

    bool waitAll(int timeoutMs)
    {
        // True means that every shot has ended, not that it was answered. With no shots it returns
        // true at once, which the final resend relies on when nobody is left to send.
        QDeadlineTimer deadline(timeoutMs);
        auto pending = [this] {
            return std::any_of(shots.cbegin(), shots.cend(), [](const Shot &s) { return !s.finished; });
        };
        while (pending() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        return !pending();
    }
};

// member -> answers of the submissions of exam 1, as the database holds them.
QMultiMap<int, QString> storedSubmissions(const QString &db)
{
    // A multimap, so that a submission stored twice for one member shows up as a count of 2
    // instead of overwriting the first.
    QMultiMap<int, QString> stored;
    const QByteArray out = admin(db,
                                 {QStringLiteral("list-submissions"), QStringLiteral("--exam"),
                                  QStringLiteral("1"), QStringLiteral("--answers")});
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'));
    const QRegularExpression head(QStringLiteral("^\\d+\\texam 1\\tmember (\\d+)\\t"));
    // Each submission takes two lines: a head with the member number, then the answers behind a
    // tab. The bound i + 1 keeps the look at the second line inside the list.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QRegularExpressionMatch m = head.match(lines[i]);
        if (m.hasMatch() && lines[i + 1].startsWith(QLatin1Char('\t')))
            stored.insert(m.captured(1).toInt(), lines[i + 1].mid(1));
    }
    return stored;
}

} // namespace

// Each test gets its own directory, database and exam from init. The exam is the first one added,
// and the tests address it as number 1.
class TestFaultServerKill : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
    Faults::ExamDay m_day;

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips all the tests of the class, so none of them runs with an
        // empty program path.
        if (serverPath().isEmpty() || adminPath().isEmpty())
            QSKIP("VORLESK_SERVER and VORLESK_ADMIN name no server (built without server/)");
    }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_db = m_dir->filePath(QStringLiteral("institute.sqlite"));
        QFile csv(m_dir->filePath(QStringLiteral("members.csv")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // The last two columns, 3 and 2, are the values given to add-exam below as cohort and
        // class, for the client as well as for the burst members.
        csv.write(QStringLiteral("%1,أحمد,a@x.org,,3,2\n").arg(clientMember).toUtf8());
        for (int i = 0; i < burstSize; ++i)
            csv.write(QStringLiteral("%1,طالب %2,s%2@x.org,,3,2\n").arg(firstMember + i).arg(i).toUtf8());
        // Closing flushes the buffered rows to disk before another process imports the file.
        csv.close();
        QFile exam(m_dir->filePath(QStringLiteral("exam.txt")));
        QVERIFY(exam.open(QIODevice::WriteOnly));
        exam.write(Faults::document().toUtf8());
        exam.close();
        // The order matters: the database comes first, and the teacher "t" is added before the
        // exam that names him.
        QVERIFY(!admin(m_db, {QStringLiteral("init")}).isNull());
        // The burst goes out as from an institute without computer keys.
        QVERIFY(!admin(m_db, {QStringLiteral("set"), QStringLiteral("keys"), QStringLiteral("optional")})
                     .isNull());
        QVERIFY(!admin(m_db, {QStringLiteral("import-members"), csv.fileName()}).isNull());
        QVERIFY(!admin(m_db, {QStringLiteral("add-teacher"), QStringLiteral("t"), QStringLiteral("الأستاذ")})
                     .isNull());
        QVERIFY(!admin(m_db,
                       {QStringLiteral("add-exam"), QStringLiteral("--subject"), QStringLiteral("الفقه"),
                        QStringLiteral("--cohort"), QStringLiteral("3"), QStringLiteral("--class"),
                        QStringLiteral("2"), QStringLiteral("--teacher"), QStringLiteral("t"),
                        QStringLiteral("--start"), QStringLiteral("2015-12-28 09:00"),
                        QStringLiteral("--minutes"), QStringLiteral("30"), QStringLiteral("--file"),
                        exam.fileName()})
                     .isNull());

        TestSupport::writeSettings({{QStringLiteral("id_user"), QString::number(clientMember)},
                                    {QStringLiteral("group"), QStringLiteral("no")}});
        // The reset comes before the fields are filled in; the other way round it could undo them.
        TestSupport::resetClient();
        ClientState &state = clientState();
        state.memberNumber = clientMember;
        state.groupName = QStringLiteral("no");
        state.studentName = QStringLiteral("أحمد");
        state.studentEmail = QStringLiteral("a@x.org");
        state.instituteName = QStringLiteral("معهد النور");
        // Reports left by an earlier test would break the checks that the folder holds exactly
        // one.
        QDir(ReportFile::folder()).removeRecursively();
        QDir().mkpath(ReportFile::folder());
    }

    void cleanup()
    {
        if (m_day.countdown)
            m_day.countdown->examRunning = false;
        TestSupport::resetClient();
        m_dir.reset();
    }

    // Killed at a random point of the burst; who got no answer sends again,
    // three rounds.
    void killedDuringBurst()
    {
        // The fixed seed repeats the same sequence of draws in every run; which sends are in
        // flight at the kill still depends on timing.
        QRandomGenerator random(20151228);
        QList<int> members;
        for (int i = 0; i < burstSize; ++i)
            members << firstMember + i;
        // Kept across the rounds: members answered in round one are checked again after the later
        // kills, so a restart that lost or doubled an old submission would show.
        QSet<int> answered;
        QSet<int> unanswered;
        QSet<int> storedWithoutAnswer;
        for (int round = 0; round < 3; ++round) {
            ServerProcess server;
            QVERIFY(server.start(m_db));
            Burst burst;
            // With 400 members bounded(201) gives 0 to 200, so the kill comes at the 1st to the
            // 201st "ok". With a single member left it is still 1.
            const int killAt = 1 + int(random.bounded(members.size() / 2 + 1));
            burst.onOk = [&](int count) {
                // Equality, not "at least", so the kill happens once, however many replies are
                // still read afterwards.
                if (count == killAt)
                    server.kill();
            };
            burst.fire(server.port, members);
            QVERIFY(burst.waitAll(30000));
            // Needed when the count never reached killAt, for instance because many resends were
            // answered "deja". The database is then always read after the server's death.
            server.kill();

            // Who got no answer sends again in the next round.
            QList<int> next;
            for (const Burst::Shot &shot : burst.shots) {
                if (shot.answered())
                    answered << shot.member;
                else
                    next << shot.member;
            }
            const QMultiMap<int, QString> stored = storedSubmissions(m_db);
            for (const int member : answered) {
                QCOMPARE(stored.count(member), 1);
                QCOMPARE(stored.value(member), answersOf(member));
            }
            for (const int member : next) {
                unanswered << member;
                // No answer leaves two outcomes open, not stored or stored with the answer lost,
                // but never two copies. What is stored must be whole.
                QVERIFY(stored.count(member) <= 1);
                if (stored.contains(member)) {
                    storedWithoutAnswer << member;
                    QCOMPARE(stored.value(member), answersOf(member));
                }
            }
            members = next;
            if (members.isEmpty())
                break;
        }

        // Restarted: whoever got no answer sends again, and is told "ok" or "deja".
        ServerProcess server;
        QVERIFY(server.start(m_db));
        Burst again;
        again.fire(server.port, members);
        QVERIFY(again.waitAll(30000));
        for (const Burst::Shot &shot : again.shots)
            QVERIFY2(shot.answered(), shot.reply.constData());
        const QMultiMap<int, QString> stored = storedSubmissions(m_db);
        // 400 rows and 400 different members together mean that nobody is missing and nobody is
        // stored twice.
        QCOMPARE(stored.size(), burstSize);
        QCOMPARE(stored.uniqueKeys().size(), burstSize);
        for (int i = 0; i < burstSize; ++i)
            QCOMPARE(stored.value(firstMember + i), answersOf(firstMember + i));
        qInfo("%d members went unanswered at least once, %d of them were stored all the same",
              int(unanswered.size()), int(storedWithoutAnswer.size()));
    }

    // The client's send finds the server gone: it asks, the server comes back
    // meanwhile, Yes delivers the answers once.
    void clientRetriesAfterRestart()
    {
        // Started only to obtain a working port and URL, then killed, so that the client's first
        // send finds nobody listening there.
        ServerProcess first;
        QVERIFY(first.start(m_db));
        const quint16 port = first.port;
        clientState().serverUrl = first.url();
        first.kill();

        m_day.start(QStringLiteral("1"));
        QVERIFY(m_day.answerPage());
        // Declared outside the callback so that it outlives it: the retry is sent after the
        // callback has returned.
        ServerProcess second;
        DialogScript script;
        // Runs while the question is being asked, inside timeOut(). The state check keeps a
        // repeated question from starting the server a second time.
        script.onMessage = [&](const Dialogs::MessageCall &call) {
            if (call.text == retryConnection && second.process.state() == QProcess::NotRunning)
                QVERIFY(second.start(m_db, port));
        };
        m_day.timeOut();
        QCOMPARE(script.texts(), (QStringList {retryConnection, sent}));
        QCOMPARE(clientState().quitRequests, 1);
        const QMultiMap<int, QString> stored = storedSubmissions(m_db);
        QCOMPARE(stored.count(clientMember), 1);
        QCOMPARE(stored.value(clientMember), Faults::expectedAnswers());
        // The report stays in the folder after a successful send too.
        QCOMPARE(Faults::reportNames().size(), 1);
    }

    // No to the question: the student is free, the report waits, and the
    // reports manager's send delivers it once the server is back.
    void clientKeepsReport()
    {
        ServerProcess first;
        QVERIFY(first.start(m_db));
        const quint16 port = first.port;
        clientState().serverUrl = first.url();
        first.kill();

        m_day.start(QStringLiteral("1"));
        QVERIFY(m_day.answerPage());
        DialogScript script;
        script.answers = {QMessageBox::No};
        m_day.timeOut();
        const QStringList names = Faults::reportNames();
        QCOMPARE(names.size(), 1);
        // The names are read first because the second message contains the path of the report.
        QCOMPARE(script.texts(),
                 (QStringList {retryConnection, Answers::keptNotSent(ReportFile::folder() + names[0])}));
        QVERIFY(m_day.studentFree());
        QCOMPARE(clientState().quitRequests, 0);
        QVERIFY(storedSubmissions(m_db).isEmpty());

        const QString record = readReport(ReportFile::folder() + names[0]);
        QCOMPARE(ReportFile::splitRecord(record).value(ReportFile::Answers), Faults::expectedAnswers());

        ServerProcess second;
        QVERIFY(second.start(m_db, port));
        // The same record is sent twice on purpose: the first send delivers it, the second is told
        // that the exam was already received, and the database still holds one copy.
        sendStoredReport(record, false);
        sendStoredReport(record, false);
        // Skips the two messages already checked above, the question and the notice that the
        // report was kept.
        QCOMPARE(script.texts().mid(2), (QStringList {sent, already}));
        const QMultiMap<int, QString> stored = storedSubmissions(m_db);
        QCOMPARE(stored.count(clientMember), 1);
        QCOMPARE(stored.value(clientMember), Faults::expectedAnswers());
    }
};

VORLESK_TEST_MAIN(TestFaultServerKill)
#include "tst_fault_serverkill.moc"
