// Start-up and memory of the client, each in fresh processes:
//   from starting the process to the start window painted, through the
//   client's own start-up (runClient): under 400 ms; a bare QApplication
//   showing an empty window is measured alongside;
//   peak memory (VmHWM) of a client with its start window and an exam of 300
//   questions open: under 150 MB; a bare QWebView showing the same page is
//   measured alongside.
// The benchmark starts itself again for each measurement (--child-* modes).

#include "benchsupport.h"

#include "core/exampage.h"
#include "core/settings.h"
#include "student/FrmStart.h"
#include "taking/FrmWeb.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>
#include <QWebView>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

constexpr double startupBudgetMs = 400;
constexpr double memoryBudgetMb = 150;
constexpr int rounds = 7;

qint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Peak resident memory of this process in MB.
double peakMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

[[noreturn]] void answer(const QByteArray &text)
{
    std::fputs(text.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    ::_exit(0);
}

// Once a window of the class named is painted, the moment is printed and the
// process ends.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(const char *className)
        : m_className(className)
    { }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && object->isWidgetType()
            && static_cast<QWidget *>(object)->isWindow() && object->inherits(m_className)) {
            // Right after this paint has been handled.
            QTimer::singleShot(0, [] { answer(QByteArray::number(monotonicNs())); });
        }
        return false;
    }

private:
    const char *m_className;
};

enum class Child { None, Startup, Bare, Memory, BareMemory };
Child g_child = Child::None;

void watchForStartWindow()
{
    if (g_child == Child::Startup)
        qApp->installEventFilter(new PaintWatch("FrmStart"));
    else if (g_child == Child::Bare)
        qApp->installEventFilter(new PaintWatch("QWidget"));
}
Q_COREAPP_STARTUP_FUNCTION(watchForStartWindow)

// The client as started, its start window shown, an exam of 300 questions open.
int clientWithExam(int argc, char **argv)
{
    QApplication app(argc, argv);
    initResources();
    ClientState &state = clientState();
    loadSettings(state);
    installLook(app);
    auto *start = new FrmStart;
    clientWindows().startWindow = start;
    start->show();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    Bench::setStudent();
    auto *exam = new FrmWeb;
    clientWindows().examWindow = exam;
    QWebView *view = exam->webView();
    bool loaded = false;
    QObject::connect(view, &QWebView::loadFinished, [&](bool) { loaded = true; });
    // The start page first, then the exam.
    QDeadlineTimer deadline(30000);
    while (!loaded && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    if (!loaded)
        answer("-1");
    loaded = false;
    exam->loadExam(41, 30, QStringLiteral("امتحان الفقه"), QDateTime::currentDateTime(),
                   Bench::examDocument(), 3, 2);
    while (!loaded && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    answer(loaded ? QByteArray::number(peakMb()) : QByteArray("-1"));
}

// A bare QWebView showing the same exam page.
int bareWithExam(int argc, char **argv)
{
    QApplication app(argc, argv);
    initResources();
    Bench::setStudent();
    const QString html = FrmWeb::examPage(Bench::examDocument(), QStringLiteral("امتحان الفقه"), 3, 2);
    QWebView view;
    view.resize(800, 600);
    view.show();
    bool loaded = false;
    QObject::connect(&view, &QWebView::loadFinished, [&](bool) { loaded = true; });
    view.setHtml(html, QUrl());
    QDeadlineTimer deadline(30000);
    while (!loaded && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    answer(loaded ? QByteArray::number(peakMb()) : QByteArray("-1"));
}

int bareWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(400, 300);
    window.show();
    return app.exec();
}

// Runs this program again in a child mode with a fresh home; its one line of
// output, or an empty array.
QByteArray runChild(const QString &mode, qint64 *startedNs = nullptr)
{
    auto home = Bench::privateHome(); // sets this process's variables, inherited below
    Bench::writeSettings(home->path());
    QProcess child;
    const qint64 t0 = monotonicNs();
    child.start(QCoreApplication::applicationFilePath(), {mode});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    if (startedNs)
        *startedNs = t0;
    const QByteArray out = child.readAllStandardOutput().trimmed();
    // The toolkit's warnings are shown only when the run failed.
    if (out.isEmpty() || out == "-1")
        std::fprintf(stderr, "%s %s:\n%s\n", qPrintable(mode), out.constData(),
                     child.readAllStandardError().constData());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        const QByteArray mode = argv[1];
        if (mode == "--child-startup") {
            g_child = Child::Startup;
            return runClient(1, argv);
        }
        if (mode == "--child-bare") {
            g_child = Child::Bare;
            return bareWindow(1, argv);
        }
        if (mode == "--child-memory")
            return clientWithExam(1, argv);
        if (mode == "--child-bare-memory")
            return bareWithExam(1, argv);
    }

    auto home = Bench::privateHome();
    QCoreApplication app(argc, argv);

    QList<double> client, bare;
    for (int round = 0; round < rounds + 1; ++round) {
        for (const bool isClient : {true, false}) {
            qint64 t0 = 0;
            const QByteArray out =
                runChild(isClient ? QStringLiteral("--child-startup") : QStringLiteral("--child-bare"), &t0);
            bool ok = false;
            const qint64 shown = out.toLongLong(&ok);
            if (!ok) {
                std::printf("start-up run gave no time: '%s'\n", out.constData());
                return 1;
            }
            if (round > 0) // the first round warms the file cache
                (isClient ? client : bare) << double(shown - t0) / 1e6;
        }
    }
    const double startup = Bench::median(client);
    std::printf("%-44s %9.1f ms  budget %6.1f ms  (bare QApplication window %.1f ms)  %s\n",
                "start-up to start window painted (median)", startup, startupBudgetMs, Bench::median(bare),
                startup < startupBudgetMs ? "ok" : "MISSED");

    QList<double> peak, barePeak;
    for (int round = 0; round < 3; ++round) {
        peak << runChild(QStringLiteral("--child-memory")).toDouble();
        barePeak << runChild(QStringLiteral("--child-bare-memory")).toDouble();
    }
    const double memory = Bench::median(peak);
    std::printf("%-44s %9.1f MB  budget %6.1f MB  (bare QWebView with the page %.1f MB)  %s\n",
                "peak memory, 300-question exam open (median)", memory, memoryBudgetMb,
                Bench::median(barePeak), memory > 0 && memory < memoryBudgetMb ? "ok" : "MISSED");
    std::fflush(stdout);
    return startup < startupBudgetMs && memory > 0 && memory < memoryBudgetMb ? 0 : 1;
}
