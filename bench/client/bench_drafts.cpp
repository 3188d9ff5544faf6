// The draft of a running 300-question exam, all of it answered, against
// floors measured in the same run:
//   a check on the GUI thread (reading the page, comparing, building the
//   record)                            vs collectAnswers alone (at most 1.3x)
//   a draft written (compressed, synced, renamed, folder synced), off the
//   GUI thread                         vs the bare system calls of a crash-safe
//                                      replace of the same bytes (at most 1.5x,
//                                      median of the ratios of paired rounds)
//   the longest pause while typing: a key press every 40 ms into a text area
//   for 10 s, each one's delay from its moment plus its handling, with the
//   drafts kept                        vs the same typing with no drafts
//                                      (at most 50 ms more)
// The disk is the one that holds the home folder, synced as in use.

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

void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

FrmWeb *answeredWindow()
{
    auto *window = new FrmWeb;
    clientWindows().examWindow = window;
    window->loadExam(41, 60, title, QDateTime::currentDateTimeUtc(), Bench::examDocument(), 3, 2);
    QDeadlineTimer deadline(30000);
    while (!(window->drafts() && window->drafts()->isKeeping()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Bench::answerEveryQuestion(window->webView()->page()->mainFrame());
    return window;
}

double ms(qint64 ns) { return double(ns) / 1e6; }

bool checkAndWriteFigures()
{
    FrmWeb *window = answeredWindow();
    DraftKeeper *keeper = window->drafts();
    if (window->collectAnswers() != Bench::answeredExam()) {
        std::printf("the page holds something else than was answered\n");
        return false;
    }
    keeper->stop(); // checked by hand below
    QList<qint64> check;
    const int rounds = 31;
    const double collectMs = Bench::medianMicroseconds(rounds, [&] { window->collectAnswers(); }) / 1000.0;
    // A check that finds a change each time: the page's answers read, then
    // a record of them handed to the writer.
    DraftKeeper *live = new DraftKeeper(window);
    live->pageLoaded();
    for (int r = 0; r < rounds; ++r) {
        window->webView()->page()->mainFrame()->evaluateJavaScript(
            QStringLiteral("document.getElementsByTagName('textarea')[1].value += 'ي';"));
        QElapsedTimer clock;
        clock.start();
        live->check();
        check << clock.nsecsElapsed();
        live->writer().waitIdle();
    }
    live->stop();

    // The writer's work on its own thread, and its floor.
    Drafts::Draft draft;
    Drafts::read(Drafts::pathFor(clientState().memberNumber, 41), &draft);
    const QByteArray bytes = Drafts::encode(draft);
    QList<qint64> write, floor;
    QList<double> ratios;
    const QString path = Drafts::pathFor(clientState().memberNumber, 41);
    const QByteArray folder = QFile::encodeName(Drafts::folder());
    const QByteArray plain = folder + "plain.part";
    const QByteArray plainTarget = folder + "plain.bin";
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        live->writer().writeNow({path}, draft);
        write << clock.nsecsElapsed();
        // What any crash-safe replace of those bytes costs: a temporary file
        // written and synced, renamed over the old one, the folder synced.
        clock.restart();
        const int fd = ::open(plain.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool written = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size()
            && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        ::rename(plain.constData(), plainTarget.constData());
        const int dir = ::open(folder.constData(), O_RDONLY);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        floor << clock.nsecsElapsed();
        if (!written)
            std::printf("the floor's write failed\n");
        ratios << double(write.last()) / double(floor.last());
    }
    ::unlink(plainTarget.constData());
    std::printf("draft of 300 answered questions: answers %d characters, file %.1f KB\n",
                int(Bench::answeredExam().size()), bytes.size() / 1024.0);
    bool ok = Bench::report("draft check on the GUI thread (median)", ms(Bench::median(check)), collectMs,
                            1.3, "ms");
    std::printf("%-44s %9.3f ms\n", "draft check on the GUI thread (longest)",
                ms(*std::max_element(check.begin(), check.end())));
    // The disk is shared and drifts: the ratio is the median of each round's pair.
    const double ratio = Bench::median(ratios);
    const bool written = ratio <= 1.5;
    std::printf(
        "%-44s %9.3f ms  floor %9.3f ms  ratio %.2f (median of the rounds' pairs; at most 1.50)  %s\n",
        "draft write, its own thread (median)", ms(Bench::median(write)), ms(Bench::median(floor)), ratio,
        written ? "ok" : "MISSED");
    ok &= written;
    Bench::dispose(window);
    return ok;
}

// The longest delay of a key press every 40 ms for 10 s: how late its turn
// came plus how long its handling took.
double longestPause(bool drafts)
{
    FrmWeb *window = answeredWindow();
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

bool typingFigures()
{
    longestPause(false); // warm-up
    const double without = longestPause(false);
    const double with = longestPause(true);
    const bool ok = with >= 0 && without >= 0 && with <= without + 50;
    std::printf("%-44s %9.3f ms  without drafts %9.3f ms  (at most 50 ms more)  %s\n",
                "longest pause while typing, drafts kept", with, without, ok ? "ok" : "MISSED");
    std::fflush(stdout);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    auto home = Bench::privateHome();
    QApplication app(argc, argv);
    Bench::prepareClient(app, home->path());

    bool ok = checkAndWriteFigures();
    ok = typingFigures() && ok;
    return ok ? 0 : 1;
}
