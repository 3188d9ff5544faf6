// One exam day of the Windows client under Wine, driven from outside as a
// student's hands do (tools/windows/wine-examday.sh runs it on a desktop of
// its own): the computer provisioned through the registry by the installer
// and a .reg file from vorlesk-provision, identification, the information
// window, the exam over the screen, answers typed with real keys on the
// Arabic layout, the page's alert above the exam, a kill -9 of the Windows
// process, the exam reopened filled in, the Windows session ended mid-exam
// (nothing handed in, the exam reopened again), Alt+F4 refused with a
// message (nothing handed in, typing goes on), and a send that the Linux
// reference server stores exactly as typed. Points on the screen are where
// the client draws them at 1280 x 1024 (its fonts are its own).
#include "desktop/desktopdriver.h"

#include "e2e/e2eclient.h"

#include "core/draftfile.h"
#include "core/reportfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <csignal>

using namespace E2E;

namespace {
const int member = 1001;
const QString document = QStringLiteral("4|ما هو التوحيد|1|-1|اذكر ركنين|1|60|ما نواقض "
                                        "الوضوء|2|3|النوم|الأكل|الريح|كم عدد الصلوات|3|3|ثلاث|خمس|سبع");
const QString freeText = QStringLiteral("التوحيد إفراد الله بالعبادة");
const QString limitedText = QStringLiteral("الصلاة والزكاة");
const QString startTitle = QStringLiteral("برنامج الاختبارات");
const QString messageTitle = QStringLiteral("برنامج الاختبار");
const int boundMs = 60000;

QString env(const char *name) { return qEnvironmentVariable(name); }

// A Unix path as Windows sees it.
QString windowsPath(QString path)
{
    return QStringLiteral("Z:") + path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString run(const QString &program, const QStringList &args, int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return QStringLiteral("(timed out)");
    return QString::fromUtf8(p.readAll());
}

// The X windows whose name is exactly `name`.
QList<WId> windowsNamed(const QString &name)
{
    QList<WId> out;
    const QString found =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QLatin1Char('^') + QRegularExpression::escape(name) + QLatin1Char('$')},
            10000);
    for (const QString &line : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const WId id = line.trimmed().toULongLong(&ok);
        if (ok)
            out << id;
    }
    return out;
}

// The exam window is named after its exam, as taskbars show it.
QString examTitle() { return QStringLiteral("الفقه [ الفوج:1 - الفصل:1 ]"); }

WId windowNamed(const QString &name)
{
    const QList<WId> all = windowsNamed(name);
    return all.isEmpty() ? 0 : all.last();
}

WId windowNamedStart(const QString &start)
{
    const QString found =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QLatin1Char('^') + QRegularExpression::escape(start)},
            10000);
    return found.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0).trimmed().toULongLong();
}

// Where the window's inside begins on the screen (xwininfo; xdotool's
// geometry of a framed window is off by the frame).
QPoint topLeftOf(WId window)
{
    const QString info =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)}, 10000);
    auto value = [&](const char *name) {
        const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
        return re.match(info).captured(1).toInt();
    };
    return QPoint(value("Absolute upper-left X"), value("Absolute upper-left Y"));
}

// Waits (bounded, polling the X server) until the condition holds.
bool waitUntil(const std::function<bool()> &condition, int ms = boundMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(100); // the X server and the other process move on meanwhile
    }
    return true;
}

QString answersInDraft(const QString &path)
{
    Drafts::Draft draft;
    if (!Drafts::read(path, &draft))
        return QString();
    return draft.fields.value(ReportFile::Answers);
}

const QString expectedAnswers = QStringLiteral("4<:>ما هو التوحيد<:>1<:>") + freeText
    + QStringLiteral("<:>اذكر ركنين<:>1<:>") + limitedText
    + QStringLiteral("<:>ما نواقض الوضوء<:>2<:>3<:>[on]النوم<:>[no]الأكل<:>[on]الريح"
                     "<:>كم عدد الصلوات<:>3<:>3<:>[no]ثلاث<:>[on]خمس<:>[no]سبع");
// Typed after the restart, before Windows ends the session.
const QString moreText = QStringLiteral(" وحده");
const QString finalAnswers = QString(expectedAnswers).replace(freeText, freeText + moreText);
// Typed after Alt+F4 was refused.
const QString closedText = QStringLiteral(" تعالى");
const QString sentAnswers = QString(expectedAnswers).replace(freeText, freeText + moreText + closedText);

// Alt+F4 as Windows gets it: openbox grabs the keys on the root for the
// windows it frames, and the exam window is not one of them. Sent to the
// exam's X window itself, the keys reach Wine, whose DefWindowProc turns
// them into SC_CLOSE, then WM_CLOSE: a spontaneous close, as on Windows.
void closeKeys(WId window)
{
    run(QStringLiteral("xdotool"),
        {QStringLiteral("key"), QStringLiteral("--window"), QString::number(window),
         QStringLiteral("alt+F4")},
        10000);
}
} // namespace

class TestWineExamDay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup()
    {
        if (QTest::currentTestFailed())
            shot(QStringLiteral("wine-failed"));
    }
    void examDay();

private:
    void shot(const QString &name);
    void startClient();
    void login();
    void killClient();

    std::unique_ptr<Server> m_server;
    QProcess m_client;
    QString m_profile;
    QString m_installed;
};

void TestWineExamDay::initTestCase()
{
    QVERIFY2(!env("DISPLAY").isEmpty() && !env("WINEPREFIX").isEmpty() && !env("VORLESK_WIN_SETUP").isEmpty(),
             "run me through tools/windows/wine-examday.sh");
    QCOMPARE(Desktop::screenGeometry(), QRect(0, 0, 1280, 1024));
    m_profile = env("VORLESK_WINE_PROFILE");
    QVERIFY(QFileInfo(m_profile).isDir());
    m_installed = m_profile + QStringLiteral("/AppData/Local/Programs/Vorlesk/vorlesk.exe");
    Desktop::useArabicLayout();
}

void TestWineExamDay::cleanupTestCase()
{
    killClient();
    m_server.reset();
}

void TestWineExamDay::shot(const QString &name)
{
    const QString folder = env("VORLESK_WINE_SHOTS");
    if (!folder.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + name
                                                             + QStringLiteral(".png"));
}

void TestWineExamDay::startClient()
{
    m_client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_client.start(env("VORLESK_WINE64"), {m_installed});
    QVERIFY(m_client.waitForStarted(20000));
}

void TestWineExamDay::killClient()
{
    if (m_client.state() == QProcess::NotRunning)
        return;
    // The Windows process is this Unix process: SIGKILL, nothing of it runs on.
    ::kill(pid_t(m_client.processId()), SIGKILL);
    m_client.waitForFinished(20000);
}

// The student's own computer: the start window knows him; the login button.
void TestWineExamDay::login()
{
    WId start = 0;
    QVERIFY2(waitUntil([&] { return (start = windowNamed(startTitle)) != 0; }), "no start window");
    QVERIFY(waitUntil([&] { return Desktop::windowGeometry(start).width() > 300; }));
    const QPoint origin = topLeftOf(start);
    // B_login; a click that reaches a window Wine has not made ready yet is
    // lost: sent again until the start window goes.
    QVERIFY2(waitUntil([&] {
                 Desktop::click(origin + QPoint(263, 383));
                 return waitUntil([&] { return windowNamed(startTitle) == 0; }, 5000);
             }),
             "the login button did nothing");
}

void TestWineExamDay::examDay()
{
    // ---- the server, the exam in 40 seconds on its clock, the computer's .reg
    m_server.reset(new Server(Backend::SQLite));
    E2E_CREATE_SERVER(*m_server);
    QElapsedTimer sinceCreate;
    sinceCreate.start();
    QVERIFY(m_server
                ->admin({QStringLiteral("add-member"), QString::number(member), QStringLiteral("أحمد"),
                         QStringLiteral("--cohort"), QStringLiteral("1"), QStringLiteral("--class"),
                         QStringLiteral("1")})
                .ok());
    QVERIFY2(m_server->addSupervisor(QStringLiteral("ali"), QStringLiteral("Ali"), -101,
                                     QStringLiteral("pw-ali-1234")),
             qPrintable(m_server->error));
    QVERIFY2(m_server->start(), qPrintable(m_server->error));
    const QDateTime start = m_server->at(12, 0).addSecs(sinceCreate.elapsed() / 1000 + 40);
    QVERIFY2(m_server->addExam(QStringLiteral("الفقه"), 1, 1, QStringLiteral("Ali"), start, 30, document),
             qPrintable(m_server->error));
    const QString reg = TestSupport::homePath() + QStringLiteral("/student-1001.reg");
    QVERIFY2(m_server->provisionStudent(member, QStringLiteral("أحمد"),
                                        {QStringLiteral("--windows"), QStringLiteral("--file"), reg}),
             qPrintable(m_server->error));

    // ---- installed per user, settings from the .reg file, no administrator
    QFile::remove(m_installed);
    QProcess setup;
    setup.setProcessChannelMode(QProcess::ForwardedChannels);
    setup.start(
        env("VORLESK_WINE64"),
        {env("VORLESK_WIN_SETUP"), QStringLiteral("/S"), QStringLiteral("/SETTINGS=") + windowsPath(reg)});
    QVERIFY(setup.waitForFinished(120000));
    QCOMPARE(setup.exitCode(), 0);
    QVERIFY2(QFile::exists(reg), qPrintable(reg));
    const QString registry = run(env("VORLESK_WINE64"),
                                 {QStringLiteral("reg"), QStringLiteral("query"),
                                  QStringLiteral("HKCU\\Software\\QVorlesk\\Settings"), QStringLiteral("/v"),
                                  QStringLiteral("id_user")});
    QVERIFY2(registry.contains(QStringLiteral("1001")), qPrintable(registry + windowsPath(reg)));
    QVERIFY(QFile::exists(m_installed));
    QVERIFY(QFile::exists(m_profile + QStringLiteral("/AppData/Local/Programs/Vorlesk/uninstall.exe")));
    QVERIFY(QFile::exists(m_profile
                          + QStringLiteral("/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/")
                          + startTitle + QStringLiteral(".lnk")));

    // ---- identification and the information window
    E2E_STEP(startClient());
    E2E_STEP(login());
    WId info = 0;
    QVERIFY2(waitUntil([&] { return (info = windowNamedStart(QStringLiteral("لديك اختبار بعد"))) != 0; }),
             "no information window");
    shot(QStringLiteral("wine-1-information"));

    // ---- the exam over the whole screen, answered with real keys
    WId exam = 0;
    QVERIFY2(waitUntil(
                 [&] {
                     exam = windowNamed(examTitle());
                     return exam && Desktop::windowGeometry(exam) == Desktop::screenGeometry();
                 },
                 90000),
             "no exam window over the screen");
    const QString draft = m_profile + QStringLiteral("/.vorlesk/drafts/1001_1.draft");
    // The page is in place once its header picture is drawn.
    const QRect header(420, 50, 440, 70);
    QVERIFY2(waitUntil([&] { return Desktop::inkOnScreen(header) > 500; }), "no exam page");
    shot(QStringLiteral("wine-2-exam"));
    // Under Wine the exam window (a splash-screen window, which Wine does not
    // hand to the window manager) gets the X keyboard focus with a first
    // click: on a blank part of the page, so that it lands nowhere.
    Desktop::click(QPoint(640, 305));
    QVERIFY(waitUntil([&] { return Desktop::focusedWindow() == exam; }, 10000));
    Desktop::click(QPoint(700, 430)); // the free text area
    Desktop::type(freeText);
    QVERIFY2(waitUntil([&] { return answersInDraft(draft).contains(freeText); }, 10000),
             qPrintable(QStringLiteral("the draft holds: ") + answersInDraft(draft)));
    Desktop::click(QPoint(700, 605)); // the limited text area
    Desktop::type(limitedText);
    // Typing into the limited area shows its letters left, one line more.
    Desktop::click(QPoint(1119, 786)); // النوم
    Desktop::click(QPoint(1119, 840)); // الريح
    Desktop::click(QPoint(1119, 1009)); // خمس
    QVERIFY2(waitUntil([&] { return answersInDraft(draft) == expectedAnswers; }, 20000),
             qPrintable(QStringLiteral("the draft holds: ") + answersInDraft(draft)));

    // ---- the page's alert: a key of the on-screen keyboard with no field
    Desktop::click(QPoint(633, 256)); // the keyboard link
    WId alert = 0;
    QVERIFY(waitUntil(
        [&] {
            Desktop::click(QPoint(765, 348)); // ط, once the keyboard is there
            return waitUntil([&] { return (alert = windowNamed(messageTitle)) != 0; }, 2000);
        },
        20000));
    QVERIFY(
        waitUntil([&] { return Desktop::isAbove(alert, exam) && Desktop::focusedWindow() == alert; }, 10000));
    shot(QStringLiteral("wine-3-alert"));
    Desktop::key(QStringLiteral("Return"));
    QVERIFY(waitUntil([&] { return windowNamed(messageTitle) == 0; }, 10000));
    QCOMPARE(answersInDraft(draft), expectedAnswers); // nothing typed by the lost key

    // ---- killed outright mid-exam; started again, the exam comes back filled in
    const QDateTime killedAt = QDateTime::currentDateTime();
    killClient();
    QVERIFY(waitUntil([&] { return windowNamed(examTitle()) == 0; }, 20000));
    E2E_STEP(startClient());
    E2E_STEP(login());
    QVERIFY2(waitUntil([&] {
                 exam = windowNamed(examTitle());
                 return exam && Desktop::windowGeometry(exam) == Desktop::screenGeometry();
             }),
             "the exam did not open again");
    // Refilled from the draft: the page's first draft after the start holds
    // every answer again.
    QVERIFY2(waitUntil([&] { return QFileInfo(draft).lastModified() > killedAt; }),
             "no draft after the restart");
    QCOMPARE(answersInDraft(draft), expectedAnswers);
    shot(QStringLiteral("wine-4-reopened"));

    // ---- Windows ends the session mid-exam: the answers are written first,
    // nothing is handed in, and the next start reopens the exam with them.
    Desktop::click(QPoint(640, 305));
    QVERIFY(waitUntil([&] { return Desktop::focusedWindow() == exam; }, 10000));
    Desktop::click(QPoint(700, 430));
    Desktop::key(QStringLiteral("End"));
    Desktop::type(moreText);
    QVERIFY2(
        run(env("VORLESK_WINE64"), {QStringLiteral("wineboot"), QStringLiteral("--end-session")}).isEmpty(),
        "wineboot --end-session failed");
    QVERIFY2(m_client.waitForFinished(20000), "the client did not end with the session");
    QCOMPARE(m_client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_client.exitCode(), 0);
    QCOMPARE(answersInDraft(draft), finalAnswers);
    QVERIFY(m_server->submissions().isEmpty());
    const QDateTime endedAt = QDateTime::currentDateTime();
    E2E_STEP(startClient());
    E2E_STEP(login());
    QVERIFY2(waitUntil([&] {
                 exam = windowNamed(examTitle());
                 return exam && Desktop::windowGeometry(exam) == Desktop::screenGeometry();
             }),
             "the exam did not open again after the session's end");
    QVERIFY2(waitUntil([&] { return QFileInfo(draft).lastModified() > endedAt; }),
             "no draft after the restart");
    QCOMPARE(answersInDraft(draft), finalAnswers);

    // ---- Alt+F4 on the exam: refused with a message, nothing handed in, and
    // the exam goes on.
    Desktop::click(QPoint(640, 305));
    QVERIFY(waitUntil([&] { return Desktop::focusedWindow() == exam; }, 10000));
    Desktop::click(QPoint(700, 430));
    Desktop::key(QStringLiteral("End"));
    // A synthetic key can be dropped while Wine is busy: send it again until
    // the refusal is up (the exam never stacks a second one).
    WId refusal = 0;
    QVERIFY2(waitUntil(
                 [&] {
                     closeKeys(exam);
                     return waitUntil([&] { return (refusal = windowNamed(messageTitle)) != 0; }, 3000);
                 },
                 30000),
             "no refusal after Alt+F4");
    QVERIFY2(
        waitUntil([&] { return Desktop::isAbove(refusal, exam) && Desktop::focusedWindow() == refusal; }),
        "the refusal is not above the exam with the focus");
    shot(QStringLiteral("wine-5-close-refused"));
    QCOMPARE(m_client.state(), QProcess::Running);
    QCOMPARE(windowNamed(examTitle()), exam);
    QCOMPARE(Desktop::windowGeometry(exam), Desktop::screenGeometry());
    QVERIFY(m_server->submissions().isEmpty());
    Desktop::key(QStringLiteral("Return"));
    QVERIFY(waitUntil([&] { return windowNamed(messageTitle) == 0; }, 10000));
    // Under Wine openbox keeps the X focus once the message has gone (the
    // exam window is not one it frames): the student clicks back in.
    Desktop::click(QPoint(640, 305));
    QVERIFY(waitUntil([&] { return Desktop::focusedWindow() == exam; }, 10000));
    Desktop::click(QPoint(700, 430));
    Desktop::key(QStringLiteral("End"));
    Desktop::type(closedText);
    QVERIFY2(waitUntil([&] { return answersInDraft(draft) == sentAnswers; }, 10000),
             qPrintable(QStringLiteral("the draft holds: ") + answersInDraft(draft)));
    QVERIFY(m_server->submissions().isEmpty());

    // ---- handed in with the send button; the server has every answer as typed
    Desktop::click(QPoint(140, 104));
    WId sent = 0;
    QVERIFY2(waitUntil([&] { return (sent = windowNamed(QStringLiteral("رسالة"))) != 0; }),
             "no message after the send");
    QVERIFY(waitUntil([&] { return Desktop::focusedWindow() == sent; }, 10000));
    shot(QStringLiteral("wine-6-sent"));
    const QList<StoredSubmission> stored = m_server->submissions();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).member, QString::number(member));
    QCOMPARE(stored.at(0).answers, sentAnswers);
    Desktop::key(QStringLiteral("Return"));
    // The report file of the send, in the profile and on the desktop.
    QVERIFY(waitUntil(
        [&] {
            return !QDir(m_profile + QStringLiteral("/.vorlesk"))
                        .entryList({QStringLiteral("*.im")}, QDir::Files)
                        .isEmpty();
        },
        20000));
    QVERIFY(!QDir(m_profile + QStringLiteral("/Desktop"))
                 .entryList({QStringLiteral("*.im")}, QDir::Files)
                 .isEmpty());

    // The day is over: closed by the window manager, the program ends cleanly.
    QVERIFY(waitUntil(
        [&] {
            if (m_client.state() == QProcess::NotRunning)
                return true;
            const QString ids = run(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--pid"), QString::number(m_client.processId())},
                                    10000);
            for (const QString &id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), id.trimmed()},
                    10000);
            return m_client.waitForFinished(2000);
        },
        30000));
    QCOMPARE(m_client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_client.exitCode(), 0);
}

VORLESK_DESKTOP_TEST_MAIN(TestWineExamDay)

#include "wine_examday.moc"
