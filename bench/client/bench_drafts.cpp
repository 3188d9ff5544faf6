// The draft of a running exam of 300, 3,000 and 10,000 questions, all of
// them answered (no two answers alike), against the bare work each path
// cannot avoid, measured in the same run (medians of the ratios of
// alternated pairs):
//   the check on the GUI thread (reading the page, comparing, building the
//   record), with a change each time   vs one script returning the value of
//                                      every field (at most 1.5x; and at most
//                                      16 ms, a frame, up to 3,000 questions)
//   the draft written off the GUI
//   thread, one answer changed each
//   time                               vs the bare system calls of a crash-safe
//                                      replace of the same bytes (at most 2x)
//   the longest pause while typing: a key press every 40 ms into a text area
//   for 10 s, each one's delay from its moment plus its handling, with the
//   drafts kept                        vs the same typing with no drafts
//                                      (at most 50 ms more; 300 and 3,000)
// The disk is the one that holds the home folder, synced as in use.
// VORLESK_BENCH_SIZES and VORLESK_BENCH_PAIRS narrow a run.

#include "benchsupport.h"

#include "core/settings.h"
#include "taking/FrmWeb.h"
#include "taking/drafts.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString title = QStringLiteral("امتحان الفقه");

volatile qint64 g_sink = 0;

void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

FrmWeb *answeredWindow(int questions)
{
    auto *window = new FrmWeb;
    clientWindows().examWindow = window;
    window->loadExam(41, 60, title, QDateTime::currentDateTimeUtc(), Bench::examDocument(questions), 3, 2);
    QDeadlineTimer deadline(600000);
    while (!(window->drafts() && window->drafts()->isKeeping()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Bench::answerEveryQuestion(window->webView()->page()->mainFrame(), questions);
    return window;
}

double ms(qint64 ns) { return double(ns) / 1e6; }

// What any crash-safe replace of those bytes costs: a temporary file
// written and synced, renamed over the old one, the folder synced.
qint64 bareCrashSafeWrite(const QByteArray &folder, const QByteArray &bytes)
{
    const QByteArray plain = folder + "plain.part";
    const QByteArray target = folder + "plain.bin";
    QElapsedTimer clock;
    clock.start();
    const int fd = ::open(plain.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool written =
        fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    ::rename(plain.constData(), target.constData());
    const int dir = ::open(folder.constData(), O_RDONLY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    const qint64 ns = clock.nsecsElapsed();
    if (!written)
        std::printf("the floor's write failed\n");
    return ns;
}

bool checkAndWriteFigures(int questions)
{
    FrmWeb *window = answeredWindow(questions);
    DraftKeeper *keeper = window->drafts();
    QWebFrame *frame = window->webView()->page()->mainFrame();
    if (window->collectAnswers() != Bench::answeredExam(questions)) {
        std::printf("the page holds something else than was answered\n");
        Bench::dispose(window);
        return false;
    }
    keeper->stop(); // checked by hand below
    const int rounds = Bench::pairs(questions, 31) < 11 ? 11 : Bench::pairs(questions, 31);
    // A check that finds a change each time (a letter typed into the second
    // text area), then a record handed to the writer; against the floor.
    DraftKeeper *live = new DraftKeeper(window);
    live->pageLoaded();
    live->writer().waitIdle();
    QList<double> check, read;
    qint64 longest = 0;
    for (int r = 0; r < rounds + 1; ++r) {
        frame->evaluateJavaScript(
            QStringLiteral("document.getElementsByTagName('textarea')[1].value += 'ي';"));
        QElapsedTimer clock;
        clock.start();
        live->check();
        const qint64 checked = clock.nsecsElapsed();
        live->writer().waitIdle();
        clock.restart();
        g_sink = g_sink + Bench::readEveryValue(frame).toList().size();
        const qint64 floor = clock.nsecsElapsed();
        if (r == 0)
            continue;
        check << ms(checked);
        read << ms(floor);
        longest = qMax(longest, checked);
    }
    live->stop();
    const QString n = QString::number(questions);
    bool ok = Bench::reportPairs(QStringLiteral("draft check on the GUI thread, ") + n
                                     + QStringLiteral(" questions"),
                                 check, read, 1.5, "ms");
    if (questions <= 3000)
        ok &= Bench::reportBound(QStringLiteral("draft check on the GUI thread, ") + n
                                     + QStringLiteral(" questions (median)"),
                                 Bench::median(check), 16.0, "ms");
    std::printf("%-52s %10.3f ms\n", qPrintable(QStringLiteral("draft check, longest")), ms(longest));

    // The writer's work, one answer longer each time, and its floor: the
    // same bytes replaced by bare system calls.
    Drafts::Draft draft;
    Drafts::read(Drafts::pathFor(clientState().memberNumber, 41), &draft);
    const QStringList places = {Drafts::pathFor(clientState().memberNumber, 41)};
    const QByteArray folder = QFile::encodeName(Drafts::folder());
    const int middle = draft.record.size() / 2;
    QList<double> write, floor;
    qint64 fileBytes = 0;
    // Writes take milliseconds at every size: as many pairs as at the smallest.
    for (int r = 0; r < 31 + 1; ++r) {
        draft.record.insert(middle, QChar(0x064A));
        const QByteArray bytes = Drafts::encode(draft);
        fileBytes = bytes.size();
        qint64 a = 0, b = 0;
        QElapsedTimer clock;
        if (r % 2) {
            b = bareCrashSafeWrite(folder, bytes);
            clock.start();
            live->writer().writeNow(places, draft);
            a = clock.nsecsElapsed();
        } else {
            clock.start();
            live->writer().writeNow(places, draft);
            a = clock.nsecsElapsed();
            b = bareCrashSafeWrite(folder, bytes);
        }
        if (r == 0)
            continue;
        write << ms(a);
        floor << ms(b);
    }
    ::unlink(QByteArray(folder + "plain.bin").constData());
    std::printf("draft of %d answered questions: record %d characters, file %.1f KB\n", questions,
                int(draft.record.size()), double(fileBytes) / 1024.0);
    ok &=
        Bench::reportPairs(QStringLiteral("draft write, its own thread, ") + n + QStringLiteral(" questions"),
                           write, floor, 2.0, "ms");
    Bench::dispose(window);
    return ok;
}

// The longest delay of a key press every 40 ms for 10 s: how late its turn
// came plus how long its handling took.
double longestPause(int questions, bool drafts)
{
    FrmWeb *window = answeredWindow(questions);
    if (!drafts)
        window->drafts()->stop();
    QWebView *view = window->webView();
    view->setFocus();
    view->page()->mainFrame()->evaluateJavaScript(
        QStringLiteral("document.getElementsByTagName('textarea')[1].focus();"));
    spin(200);

    const int keys = 250;
    const int periodMs = 40;
    QElapsedTimer clock;
    clock.start();
    qint64 longest = 0;
    int typed = 0;
    QTimer typist;
    typist.setTimerType(Qt::PreciseTimer);
    typist.setInterval(1);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        const qint64 due = qint64(typed) * periodMs * 1000000;
        const qint64 now = clock.nsecsElapsed();
        if (now < due)
            return;
        QTest::sendKeyEvent(QTest::Click, view, Qt::Key_unknown, QString(QChar(0x0628)), Qt::NoModifier);
        longest = qMax(longest, clock.nsecsElapsed() - due);
        ++typed;
    });
    typist.start();
    QDeadlineTimer deadline(qint64(keys) * periodMs + 20000);
    while (typed < keys && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    typist.stop();
    const int written = window->drafts()->writer().writesDone();
    const bool typedAll =
        view->page()
            ->mainFrame()
            ->evaluateJavaScript(QStringLiteral("document.getElementsByTagName('textarea')[1].value.length"))
            .toInt()
        >= keys;
    Bench::dispose(window);
    if (!typedAll || (drafts && written < 5)) {
        std::printf("typing went wrong (%d drafts written)\n", written);
        return -1;
    }
    return ms(longest);
}

bool typingFigures(int questions)
{
    longestPause(questions, false); // warm-up
    const double without = longestPause(questions, false);
    const double with = longestPause(questions, true);
    const bool ok = with >= 0 && without >= 0 && with <= without + 50;
    std::printf("%-52s %10.3f ms  without drafts %10.3f ms  (at most 50 ms more)  %s\n",
                qPrintable(QStringLiteral("longest pause while typing, drafts kept, ")
                           + QString::number(questions) + QStringLiteral(" questions")),
                with, without, ok ? "ok" : "MISSED");
    std::fflush(stdout);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    auto home = Bench::privateHome();
    QApplication app(argc, argv);
    Bench::prepareClient(app, home->path());

    bool ok = true;
    for (const int questions : Bench::sizes())
        ok = checkAndWriteFigures(questions) && ok;
    for (const int questions : Bench::sizes())
        if (questions <= 3000)
            ok = typingFigures(questions) && ok;
    return ok ? 0 : 1;
}
