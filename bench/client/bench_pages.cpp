// The exam page: rendering it (300, 1,000, 3,000 and 10,000 questions),
// opening it in the exam window and reading the answers back (300
// questions), each against a floor measured in the same run:
//   renderExam / renderAnsweredExam   vs appending the page's characters one
//                                     by one to an empty string (at most 3x)
//   loadExam to the page loaded       vs a bare QWebView::setHtml of the same
//                                     HTML, to its loadFinished (at most 1.2x,
//                                     median of the ratios of 11 paired rounds)
//   collectAnswers                    vs a bare loop evaluating "this.value" /
//                                     "this.checked" on the same elements (at most 1.5x)

#include "benchsupport.h"

#include "core/exampage.h"
#include "taking/FrmWeb.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <cstdio>

namespace {

const QString title = QStringLiteral("امتحان الفقه");

volatile qint64 g_sink = 0;

// The floor of the renderers: the same number of characters, appended one by one.
double appendFloor(const QString &text, int rounds)
{
    return Bench::medianMicroseconds(rounds, [&] {
        QString out;
        for (const QChar c : text)
            out += c;
        g_sink = g_sink + out.size();
    });
}

bool renderFigures()
{
    bool ok = true;
    for (const int questions : {300, 1000, 3000, 10000}) {
        const QString document = Bench::examDocument(questions);
        const QString answers = Bench::answeredExam(questions);
        const QString page = renderExam(document);
        const QString answered = renderAnsweredExam(answers);
        std::printf("%d questions: document %d characters, exam page %d, answered page %d\n", questions,
                    int(document.size()), int(page.size()), int(answered.size()));
        // About the same time per size; odd, for a true median.
        const int rounds = qMax(21, 201 * 300 / questions) | 1;
        for (int pass = 0; pass < 2; ++pass) { // the first pass warms up
            const double pageFloor = appendFloor(page, rounds);
            const double renderTime =
                Bench::medianMicroseconds(rounds, [&] { g_sink = g_sink + renderExam(document).size(); });
            const double answeredFloor = appendFloor(answered, rounds);
            const double answeredTime = Bench::medianMicroseconds(
                rounds, [&] { g_sink = g_sink + renderAnsweredExam(answers).size(); });
            if (pass == 1) {
                const QByteArray n = QByteArray::number(questions);
                ok &= Bench::report(QByteArray("renderExam, " + n + " questions (median)").constData(),
                                    renderTime, pageFloor, 3.0, "us");
                ok &=
                    Bench::report(QByteArray("renderAnsweredExam, " + n + " questions (median)").constData(),
                                  answeredTime, answeredFloor, 3.0, "us");
            }
        }
    }
    return ok;
}

// Processes events until flag is set; false after the deadline.
bool waitFor(const bool &flag, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!flag && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return flag;
}

// A fresh exam window with its start page loaded.
FrmWeb *newExamWindow()
{
    auto *window = new FrmWeb;
    clientWindows().examWindow = window;
    QDeadlineTimer deadline(20000);
    QWebFrame *frame = window->webView()->page()->mainFrame();
    while (frame->evaluateJavaScript(QStringLiteral("document.readyState")).toString()
               != QLatin1String("complete")
           && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return window;
}

// Milliseconds from loadExam to the page's loadFinished.
double openExam(const QString &document)
{
    FrmWeb *window = newExamWindow();
    bool loaded = false;
    QObject::connect(window->webView(), &QWebView::loadFinished, [&](bool) { loaded = true; });
    QElapsedTimer clock;
    clock.start();
    window->loadExam(41, 30, title, QDateTime::currentDateTime(), document, 3, 2);
    const bool done = waitFor(loaded);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    Bench::dispose(window);
    return done ? ms : -1;
}

// Milliseconds from a bare setHtml of the same HTML to its loadFinished.
double bareSetHtml(const QString &html, const QSize &size)
{
    auto *view = new QWebView;
    view->resize(size);
    view->show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    bool loaded = false;
    QObject::connect(view, &QWebView::loadFinished, [&](bool) { loaded = true; });
    QElapsedTimer clock;
    clock.start();
    view->setHtml(html, QUrl());
    const bool done = waitFor(loaded);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    Bench::dispose(view);
    return done ? ms : -1;
}

bool openFigures()
{
    const QString document = Bench::examDocument();
    const QString html = FrmWeb::examPage(document, title, 3, 2);
    QSize size;
    {
        FrmWeb *probe = newExamWindow();
        size = probe->webView()->size();
        Bench::dispose(probe);
    }
    std::printf("exam page %.1f KB (UTF-8), view %dx%d\n", html.toUtf8().size() / 1024.0, size.width(),
                size.height());
    openExam(document); // warm-up
    bareSetHtml(html, size);
    QList<double> open, bare, ratios;
    for (int round = 0; round < 11; ++round) {
        // Alternated, so that neither side has the warmer caches.
        if (round % 2) {
            open << openExam(document);
            bare << bareSetHtml(html, size);
        } else {
            bare << bareSetHtml(html, size);
            open << openExam(document);
        }
        ratios << open.last() / bare.last();
    }
    if (open.contains(-1) || bare.contains(-1)) {
        std::printf("a page never finished loading\n");
        return false;
    }
    // The machine's load drifts: the ratio is the median of each round's pair.
    const double ratio = Bench::median(ratios);
    const bool ok = ratio <= 1.2;
    std::printf("%-44s %9.3f ms  floor %9.3f ms  ratio %.2f (median of the rounds' pairs, %.2f..%.2f; "
                "at most 1.20)  %s\n",
                "loadExam to page loaded (median)", Bench::median(open), Bench::median(bare), ratio,
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), ok ? "ok" : "MISSED");
    std::fflush(stdout);
    return ok;
}

bool collectFigures()
{
    const QString document = Bench::examDocument();
    FrmWeb *window = newExamWindow();
    bool loaded = false;
    QObject::connect(window->webView(), &QWebView::loadFinished, [&](bool) { loaded = true; });
    window->loadExam(41, 30, title, QDateTime::currentDateTime(), document, 3, 2);
    if (!waitFor(loaded)) {
        std::printf("the exam page never finished loading\n");
        return false;
    }
    QWebFrame *frame = window->webView()->page()->mainFrame();
    Bench::answerEveryQuestion(frame);
    const QString collected = window->collectAnswers();
    const QString expected = Bench::answeredExam();
    if (collected != expected) {
        std::printf("collectAnswers read something else than was answered\n");
        return false;
    }

    const QWebElementCollection elements = frame->findAllElements(QStringLiteral("textarea, input"));
    std::printf("collectAnswers over %d forms, %d elements\n",
                int(frame->findAllElements(QStringLiteral("form")).count()), int(elements.count()));
    const int rounds = 31;
    double collect = 0, bare = 0;
    for (int pass = 0; pass < 2; ++pass) {
        collect =
            Bench::medianMicroseconds(rounds, [&] { g_sink = g_sink + window->collectAnswers().size(); });
        bare = Bench::medianMicroseconds(rounds, [&] {
            QStringList values;
            for (QWebElement e : frame->findAllElements(QStringLiteral("textarea, input")))
                values << e.evaluateJavaScript(e.tagName() == QLatin1String("TEXTAREA")
                                                   ? QStringLiteral("this.value")
                                                   : QStringLiteral("this.checked"))
                              .toString();
            g_sink = g_sink + values.size();
        });
    }
    Bench::dispose(window);
    return Bench::report("collectAnswers (median)", collect / 1000.0, bare / 1000.0, 1.5, "ms");
}

} // namespace

int main(int argc, char **argv)
{
    auto home = Bench::privateHome();
    QApplication app(argc, argv);
    Bench::prepareClient(app, home->path());

    bool ok = renderFigures();
    ok = openFigures() && ok;
    ok = collectFigures() && ok;
    return ok ? 0 : 1;
}
