// The client killed while a student types, then started again, as a
// computer that crashes or loses power: real processes against a real
// server. The client is this test binary started again with
// VORLESK_CLIENT_CHILD set; it runs the client's own start-up road (the
// start window and its offer, the exam button, the countdown, the exam
// page), types with key presses and clicks, and tells on its standard
// output what the page held after each of them.
//
// - Killed (SIGKILL) at random moments, many times: each restart reopens
//   the exam with a state the page really had, at most 5 s of typing old.
//   A shutdown's SIGTERM loses nothing.
// - Killed at minute 20 of a 60-minute exam and started at minute 22: 38
//   minutes left, the answers of minute 20, finished and stored once.
// - Started again at minute 22 with the computer's clock 2 h ahead or
//   behind (libfaketime): the same reopened exam, nothing sent.
// - Started again after the end: one step sends the kept answers, stored
//   once, and the report is marked received.

#include "e2e/e2eclient.h"

#include "app/startup.h"
#include "common/dialogs.h"
#include "core/answers.h"
#include "core/receipts.h"
#include "platform/bootclock.h"
#include "taking/drafts.h"
#include "taking/keptanswers.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace E2E;

namespace {

const QString studentName = QStringLiteral("أحمد بن علي");
// A free text, a text of at most 40 letters, one choice among three.
const QString document =
    QStringLiteral("3|اشرح معنى التوحيد|1|-1|اذكر ركنا|1|40|كم أركان الإسلام|3|3|ثلاثة|خمسة|سبعة");
constexpr int killRounds = 12; // one in five ends with SIGTERM instead
constexpr int eventMs = 10; // a key press or a click every 10 ms
constexpr qint64 lossBoundMs = 5000;

// Of the answers as a submission (and a draft) saves them.
QString hashOf(const QString &answers)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(answers.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// One line of the child's output: fields separated by tabs, line breaks
// inside a field written as \n.
QString escaped(QString text)
{
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
        .replace(QLatin1Char('\t'), QStringLiteral("\\t"));
}

QString unescaped(const QString &text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar c = text.at(++i);
            out += c == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                : c == QLatin1Char('t')  ? QChar(QLatin1Char('\t'))
                                         : c;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

void say(const QStringList &fields)
{
    QStringList parts;
    for (const QString &f : fields)
        parts << escaped(f);
    std::fputs((parts.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// The child: the client on the student's computer.

class Child : public QObject
{
public:
    QTimer typist;
    QRandomGenerator random;
    int events = 0;
    int maxEvents = 0;
    int focused = -1; // the text area that has the focus, -1 for none

    explicit Child(quint32 seed)
        : random(seed)
    { }

    static QString answers()
    {
        FrmWeb *exam = clientWindows().examWindow;
        return exam ? Answers::quoteForSubmission(exam->collectAnswers()) : QString();
    }

    void clickInto(int area)
    {
        clickElement(examElement(QStringLiteral("textarea"), area));
        focused = area;
    }

    void type(const QString &text) { TestSupport::typeText(clientWindows().examWindow->webView(), text); }

    // One random step of a student at work.
    void step()
    {
        static const QString letters = QStringLiteral("ابتثجحخدذرزسشصضطظعغفقكلمنهوي ءأإة");
        const quint32 roll = random.bounded(100);
        if (roll < 8 || focused < 0) {
            clickInto(int(random.bounded(2)));
        } else if (roll < 16) {
            clickElement(examElement(QStringLiteral("input"), int(random.bounded(3))));
            focused = -1;
        } else {
            type(QString(letters.at(int(random.bounded(letters.size())))));
        }
        ++events;
        say({QStringLiteral("e"), QString::number(events), QString::number(Platform::bootClockMs()),
             hashOf(answers())});
        if (events >= maxEvents) {
            typist.stop();
            say({QStringLiteral("done")});
        }
    }

    // The start window as the program shows it, its offer answered, then the
    // exam button; the exam opens at the first tick.
    bool openExam()
    {
        FrmStart *start = openStartWindow();
        QPointer<FrmStart> window(start);
        QCoreApplication::processEvents(); // the offer of kept answers
        if (!window)
            return false;
        QTest::mouseClick(child<QPushButton>(window, "B_login"), Qt::LeftButton);
        ClientState &state = clientState();
        if (!clientWindows().countdownWindow || !clientWindows().examInfoWindow || state.quitRequests > 0) {
            say({QStringLiteral("no exam")});
            return false;
        }
        clientWindows().countdownWindow->slotTime();
        return QTest::qWaitFor(
            [] {
                FrmWeb *exam = clientWindows().examWindow;
                return exam && exam->drafts() && exam->drafts()->isKeeping()
                    && examScript(QStringLiteral("document.readyState == 'complete' && "
                                                 "Array.prototype.every.call(document.images, function (i) { "
                                                 "return i.complete; })"))
                           .toBool();
            },
            15000);
    }

    [[noreturn]] void run(const QString &mode)
    {
        Dialogs::setMessageHook([](const Dialogs::MessageCall &call) {
            say({QStringLiteral("msg"), call.text});
            return call.buttons.value(0, QMessageBox::Ok);
        });
        Dialogs::setFileHook([](const Dialogs::FileDialogCall &) { return QStringList(); });
        if (!openExam()) {
            say({QStringLiteral("end")});
            std::_Exit(0);
        }
        // The time box after the next tick.
        clientWindows().countdownWindow->slotTime();
        say({QStringLiteral("ready"), hashOf(answers()), answers(), timeBox()});

        if (mode == QLatin1String("type")) {
            maxEvents = qEnvironmentVariableIntValue("VORLESK_CHILD_EVENTS");
            typist.setInterval(eventMs);
            connect(&typist, &QTimer::timeout, this, [this] { step(); });
            typist.start();
        } else if (mode == QLatin1String("answer")) {
            // A whole answer to each question, then a draft on disk.
            clickInto(0);
            type(QStringLiteral("إفراد الله بالعبادة"));
            clickInto(1);
            type(QStringLiteral("الصلاة"));
            clickElement(examElement(QStringLiteral("input"), 1));
            DraftKeeper *keeper = clientWindows().examWindow->drafts();
            // A missing draft shows in the parent's checks.
            (void)QTest::qWaitFor([keeper] { return keeper->writer().writesDone() > 0; }, 5000);
            keeper->writer().waitIdle();
            say({QStringLiteral("drafted"), answers()});
        } else if (mode == QLatin1String("finish")) {
            clickInto(0);
            QTest::keyClick(clientWindows().examWindow->webView(), Qt::Key_End, Qt::ControlModifier);
            type(QStringLiteral(" وحده لا شريك له"));
            say({QStringLiteral("final"), answers()});
            QTest::mouseClick(child<QPushButton>(clientWindows().examWindow, "pushButton"), Qt::LeftButton);
            say({QStringLiteral("end")});
            std::_Exit(0);
        }
        for (;;)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

// ---------------------------------------------------------------------------
// The test side.

struct Line
{
    QStringList fields;
    QString kind() const { return fields.value(0); }
};

QString fakeTimeLibrary() { return QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"); }

class Client
{
public:
    QProcess process;
    QByteArray buffer;
    QList<Line> lines;

    bool start(const QString &mode, const QString &home, quint32 seed = 0, int events = 0,
               const QString &wallClockShift = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!wallClockShift.isEmpty()) {
            // Only the wall clock moves: the boot clock is the computer's own.
            env.insert(QStringLiteral("LD_PRELOAD"), fakeTimeLibrary());
            env.insert(QStringLiteral("FAKETIME"), wallClockShift);
            env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
            // Under AddressSanitizer the preloaded library comes before its runtime.
            const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan + (asan.isEmpty() ? QStringLiteral("") : QStringLiteral(":"))
                           + QStringLiteral("verify_asan_link_order=0"));
        }
        env.insert(QStringLiteral("VORLESK_CLIENT_CHILD"), mode);
        env.insert(QStringLiteral("VORLESK_CHILD_HOME"), home);
        env.insert(QStringLiteral("VORLESK_CHILD_SEED"), QString::number(seed));
        env.insert(QStringLiteral("VORLESK_CHILD_EVENTS"), QString::number(events));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-silent")});
        return process.waitForStarted(10000);
    }

    void read()
    {
        buffer += process.readAllStandardOutput();
        int end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QString text = QString::fromUtf8(buffer.left(end));
            buffer.remove(0, end + 1);
            Line line;
            for (const QString &f : text.split(QLatin1Char('\t')))
                line.fields << unescaped(f);
            // QtTest's own lines of the child are not ours.
            if (!line.kind().isEmpty() && !line.kind().contains(QLatin1Char(' ')))
                lines << line;
        }
    }

    // Waits (bounded) for a line of this kind, meeting the condition.
    const Line *waitFor(const QString &kind, int ms = 20000,
                        const std::function<bool(const Line &)> &condition = nullptr)
    {
        QDeadlineTimer deadline(ms);
        int seen = 0;
        for (;;) {
            for (; seen < lines.size(); ++seen) {
                if (lines.at(seen).kind() == kind && (!condition || condition(lines.at(seen))))
                    return &lines.at(seen);
            }
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning) {
                read();
                if (seen == lines.size())
                    return nullptr;
                continue;
            }
            process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            read();
        }
    }

    QStringList messages() const
    {
        QStringList out;
        for (const Line &l : lines)
            if (l.kind() == QLatin1String("msg"))
                out << l.fields.value(1);
        return out;
    }

    bool stop(int signal)
    {
        ::kill(pid_t(process.processId()), signal);
        const bool ended = process.waitForFinished(10000);
        read();
        return ended;
    }

    ~Client()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

class TestFaultClientKill : public QObject
{
    Q_OBJECT

    QList<StoredSubmission> mine(const QList<StoredSubmission> &all) const
    {
        QList<StoredSubmission> out;
        for (const StoredSubmission &s : all)
            if (s.member == QString::number(m_member))
                out << s;
        return out;
    }

    std::unique_ptr<Server> m_server;
    QDateTime m_start;
    int m_member = 0;
    QString m_skip;

    QString computer() const { return TestSupport::homePath(); }

    // The server's clock at noon plus these seconds; noon is minute 20 of the exam.
    bool serverAt(int laterSeconds)
    {
        return (!m_server->running() || m_server->stop()) && m_server->start(laterSeconds);
    }

    // A student's own computer with nothing kept on it yet; each test its own member.
    void freshComputer(int memberNumber)
    {
        m_member = memberNumber;
        emptyReportFolders();
        QDir(Drafts::folder()).removeRecursively();
        QFile::remove(Receipts::path());
        QVERIFY2(m_server->provisionStudent(memberNumber, studentName), qPrintable(m_server->error));
    }

    QString draftPath() const { return Drafts::pathFor(m_member, 1); }

    // The student answers every question; once the draft is on disk the
    // computer dies.
    void answerThenCrash(QString &answered)
    {
        Client first;
        QVERIFY(first.start(QStringLiteral("answer"), computer()));
        const Line *drafted = first.waitFor(QStringLiteral("drafted"));
        QVERIFY2(drafted, qPrintable(first.messages().join(QLatin1Char('\n'))));
        answered = drafted->fields.value(1);
        QVERIFY(first.stop(SIGKILL));
    }

private slots:
    void initTestCase()
    {
        const QString mode = qEnvironmentVariable("VORLESK_CLIENT_CHILD");
        if (!mode.isEmpty()) {
            // This process is the student's computer: its home, its settings.
            const QByteArray home = qgetenv("VORLESK_CHILD_HOME");
            QDir(TestSupport::homePath()).removeRecursively();
            qputenv("HOME", home);
            qputenv("XDG_CONFIG_HOME", home + "/.config");
            TestSupport::resetClient();
            endOnTerminationRequest(*qApp);
            Child(quint32(qEnvironmentVariableIntValue("VORLESK_CHILD_SEED"))).run(mode);
        }
        m_server.reset(new Server(Backend::SQLite));
        E2E_CREATE_SERVER(*m_server);
        for (int n : {1001, 1002, 1003, 1004, 1005})
            QVERIFY(m_server
                        ->admin({QStringLiteral("add-member"), QString::number(n), studentName,
                                 QStringLiteral("--cohort"), QStringLiteral("1"), QStringLiteral("--class"),
                                 QStringLiteral("1")})
                        .ok());
        QVERIFY(
            m_server->admin({QStringLiteral("add-teacher"), QStringLiteral("omar"), QStringLiteral("عمر")})
                .ok());
        m_start = m_server->at(11, 40);
        QVERIFY2(
            m_server->addExam(QStringLiteral("العقيدة"), 1, 1, QStringLiteral("عمر"), m_start, 60, document),
            qPrintable(m_server->error));
    }

    void cleanupTestCase() { m_server.reset(); }

    // Killed at random moments while the student types: every restart
    // reopens the exam with a state the page had, never more than 5 s old.
    void killedWhileTyping()
    {
        QVERIFY(serverAt(0));
        E2E_STEP(freshComputer(1001));
        QRandomGenerator random(20151228);
        QString expected; // the hash the next start must reopen with (empty: a blank page)
        QList<qint64> losses;
        for (int round = 0; round < killRounds; ++round) {
            const bool terminate = round % 5 == 4;
            Client client;
            QVERIFY(client.start(QStringLiteral("type"), computer(), random.generate(), 400));
            const Line *ready = client.waitFor(QStringLiteral("ready"));
            QVERIFY2(ready, qPrintable(client.messages().join(QLatin1Char('\n'))));
            const QString reopened = ready->fields.value(1);
            if (round == 0)
                expected = reopened;
            QVERIFY2(reopened == expected,
                     qPrintable(QStringLiteral("round %1: reopened with a state it never had").arg(round)));
            // Every start after the first is a late one: the lateness message only.
            for (const QString &m : client.messages())
                QVERIFY2(m.startsWith(QStringLiteral("مدة الامتحان 60 دقيقة")), qPrintable(m));

            // Killed once it has done a random number of steps.
            const int steps = 3 + int(random.bounded(terminate ? 60 : 180));
            QVERIFY(client.waitFor(QStringLiteral("e"), 20000,
                                   [steps](const Line &l) { return l.fields.value(1).toInt() >= steps; }));
            const qint64 killedAt = Platform::bootClockMs();
            QVERIFY(client.stop(terminate ? SIGTERM : SIGKILL));
            if (terminate) {
                QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
                QCOMPARE(client.process.exitCode(), 0);
            }

            // The states it went through: the reopened one, then one per step.
            QList<QPair<QString, qint64>> states {{reopened, -1}};
            for (const Line &l : qAsConst(client.lines))
                if (l.kind() == QLatin1String("e"))
                    states << qMakePair(l.fields.value(3), l.fields.value(2).toLongLong());
            // The next start shows what the draft holds: the last state a
            // SIGTERM saw, or one a SIGKILL left at most 5 s behind.
            Drafts::Draft draft;
            QString drafted = reopened;
            if (Drafts::read(draftPath(), &draft))
                drafted = hashOf(draft.fields.value(ReportFile::Answers));
            int at = -1;
            for (int i = states.size() - 1; i >= 0 && at < 0; --i)
                if (states.at(i).first == drafted)
                    at = i;
            QVERIFY2(at >= 0,
                     qPrintable(
                         QStringLiteral("round %1: the draft holds a state the page never had").arg(round)));
            const qint64 loss = at + 1 < states.size() ? killedAt - states.at(at + 1).second : 0;
            if (terminate)
                QCOMPARE(at, states.size() - 1);
            QVERIFY2(loss <= lossBoundMs,
                     qPrintable(QStringLiteral("round %1: %2 ms of typing lost").arg(round).arg(loss)));
            losses << loss;
            expected = drafted;
            // A write cut short leaves no file behind that a later start would trip on.
            QVERIFY(Drafts::all().size() <= 1);
        }
        std::sort(losses.begin(), losses.end());
        qInfo("%d restarts: typing lost per kill, median %lld ms, longest %lld ms (bound %lld ms)",
              killRounds, losses.at(losses.size() / 2), losses.last(), lossBoundMs);
    }

    // Killed at minute 20 of a 60-minute exam, started again at minute 22.
    void killedAtMinute20()
    {
        QVERIFY(serverAt(0));
        E2E_STEP(freshComputer(1002));
        QString answered;
        E2E_STEP(answerThenCrash(answered));
        QVERIFY(answered.contains(QStringLiteral("إفراد الله بالعبادة")));
        QVERIFY(serverAt(120)); // minute 22

        Client second;
        QVERIFY(second.start(QStringLiteral("finish"), computer()));
        const Line *ready = second.waitFor(QStringLiteral("ready"));
        QVERIFY2(ready, qPrintable(second.messages().join(QLatin1Char('\n'))));
        QCOMPARE(second.messages().value(0),
                 QStringLiteral("مدة الامتحان 60 دقيقة ,بقي منها فقط  (38)      "));
        QCOMPARE(ready->fields.value(2), answered);
        // 38 minutes left, less the seconds this test took.
        const QString box = ready->fields.value(3);
        QVERIFY2(box.endsWith(QStringLiteral("\n00:38:00")) || box.contains(QStringLiteral("\n00:37:")),
                 qPrintable(box));
        const Line *final = second.waitFor(QStringLiteral("final"));
        QVERIFY(final);
        QVERIFY(second.waitFor(QStringLiteral("end")));
        QCOMPARE(second.messages().last(), sent);

        const QList<StoredSubmission> stored = mine(m_server->submissions());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).answers, final->fields.value(1));
        QVERIFY(stored.at(0).answers.contains(QStringLiteral("إفراد الله بالعبادة وحده لا شريك له")));
        QVERIFY(!QFile::exists(draftPath()));
    }

    // Killed at minute 20, started at minute 22 with the computer's clock
    // wrong (a hardware clock in local time, a clock that corrects itself
    // after a crash): the exam reopens as without it, nothing is sent.
    void restartedWithTheClockWrong_data()
    {
        QTest::addColumn<int>("member");
        QTest::addColumn<QString>("shift");
        QTest::newRow("2 h ahead") << 1004 << QStringLiteral("+2h");
        QTest::newRow("2 h behind") << 1005 << QStringLiteral("-2h");
    }

    void restartedWithTheClockWrong()
    {
        QFETCH(int, member);
        QFETCH(QString, shift);
        if (!QFile::exists(fakeTimeLibrary()))
            QSKIP("libfaketime is not installed (make deps)");
        QVERIFY(serverAt(0));
        E2E_STEP(freshComputer(member));
        QString answered;
        E2E_STEP(answerThenCrash(answered));
        QVERIFY(serverAt(120));

        Client second;
        QVERIFY(second.start(QStringLiteral("look"), computer(), 0, 0, shift));
        const Line *ready = second.waitFor(QStringLiteral("ready"));
        QVERIFY2(ready, qPrintable(second.messages().join(QLatin1Char('\n'))));
        QCOMPARE(second.messages(),
                 QStringList {QStringLiteral("مدة الامتحان 60 دقيقة ,بقي منها فقط  (38)      ")});
        QCOMPARE(ready->fields.value(2), answered);
        const QString box = ready->fields.value(3);
        QVERIFY2(box.endsWith(QStringLiteral("\n00:38:00")) || box.contains(QStringLiteral("\n00:37:")),
                 qPrintable(box));
        QVERIFY(second.stop(SIGKILL));
        QVERIFY(mine(m_server->submissions()).isEmpty());
        QVERIFY(reportFiles(ReportFile::folder()).isEmpty());
        QVERIFY(QFile::exists(draftPath()));
    }

    // Started again after the exam's end: the server no longer lists it, so
    // its draft becomes a report that the offer sends in one step; stored
    // once, marked received.
    void startedAfterTheEnd()
    {
        QVERIFY(serverAt(0));
        E2E_STEP(freshComputer(1003));
        QString answered;
        E2E_STEP(answerThenCrash(answered));
        QVERIFY(serverAt(41 * 60));

        Client second;
        QVERIFY(second.start(QStringLiteral("answer"), computer()));
        QVERIFY(second.waitFor(QStringLiteral("end")));
        const QStringList messages = second.messages();
        QCOMPARE(messages.size(), 3);
        QVERIFY2(messages.at(0).startsWith(QStringLiteral("أجوبتك في الامتحان التالي محفوظة")),
                 qPrintable(messages.at(0)));
        QVERIFY(messages.at(0).contains(QStringLiteral("العقيدة [ الفوج:1  الفصل:1 ]")));
        QCOMPARE(messages.at(1), sent);
        QCOMPARE(messages.at(2), QStringLiteral("عفوا امتحانات اليوم انتهت.    "));

        const QList<StoredSubmission> stored = mine(m_server->submissions());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).answers, answered);
        const QStringList reports = reportFiles(ReportFile::folder());
        QCOMPARE(reports.size(), 1);
        const QStringList fields = ReportFile::splitRecord(readReport(ReportFile::folder() + reports.at(0)));
        QCOMPARE(Receipts::load().replyFor(fields), QStringLiteral("ok"));
        QVERIFY(KeptAnswers::unsentReports().isEmpty());
        QVERIFY(Drafts::all().isEmpty());
    }
};

VORLESK_TEST_MAIN(TestFaultClientKill)
#include "tst_fault_clientkill.moc"
