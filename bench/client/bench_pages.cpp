// The exam pages at 300, 3,000 and 10,000 questions, each path against the
// bare work it cannot avoid, measured in the same run (medians of the ratios
// of alternated pairs):
//   renderExam / renderAnsweredExam   vs the page's pieces (template parts
//                                     and texts) appended into a string
//                                     reserved up front, after the input is
//                                     split (and, answered, lower-cased)
//                                     (at most 2x)
//   opening the exam page (loadExam),
//   the answered page (the report
//   viewer) and the grade sheet (one
//   row per student), to the page
//   loaded and laid out               vs a bare QWebView::setHtml of the same
//                                     HTML, to its loadFinished and laid out
//                                     (at most 1.3x)
//   collectAnswers                    vs one script returning the value of
//                                     every field (at most 1.5x)
// VORLESK_BENCH_SIZES and VORLESK_BENCH_PAIRS narrow a run.

#include "benchsupport.h"

#include "common/exampagepage.h"
#include "common/pageprint.h"
#include "core/exampage.h"
#include "core/gradesheet.h"
#include "core/reportfile.h"
#include "reports/FrmView.h"
#include "taking/FrmWeb.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <cstdio>
#include <functional>

namespace {

const QString title = QStringLiteral("امتحان الفقه");

// Each timed result adds its size here. The variable is volatile, so the compiler has to keep the
// additions and cannot drop the work being timed as unused.
volatile qint64 g_sink = 0;

// A template cut at its placeholders: its literal parts.
QStringList literalsOf(const QString &text, const QStringList &marks)
{
    QStringList parts;
    int from = 0;
    for (;;) {
        // Looks for the mark nearest to from, whatever its place in the list. With "a#nu#b#soal#c"
        // the passes find #nu#, then #soal#, and the parts are "a", "b" and "c".
        int next = -1, size = 0;
        for (const QString &m : marks) {
            const int at = text.indexOf(m, from);
            if (at >= 0 && (next < 0 || at < next)) {
                next = at;
                size = m.size();
            }
        }
        if (next < 0)
            break;
        parts << text.mid(from, next - from);
        from = next + size;
    }
    // The rest after the last mark is added even when empty, so there is one more part than marks
    // found. fill relies on this to know where a value belongs.
    parts << text.mid(from);
    return parts;
}

// The floor of the renderers: the input split, then each question's
// template parts and texts appended, in page order, into one reserved
// string. Nothing is escaped or looked up: the pieces are known.
struct PieceFloor
{
    QString head, tail;
    // The parts of each question template in template order. The marks themselves are not kept, so
    // callers of fill must give the values in the order in which the marks stand in that template.
    QStringList limited, multi, single, answered;
    const QString checkbox = QStringLiteral("<input type=checkbox> ");
    const QString radio = QStringLiteral("<input type=radio name=R1> ");
    const QString note = QStringLiteral("ملاحظة : غير مسموح بتخطي ");
    const QString letters = QStringLiteral(" حرف");
    const QString ticked = QStringLiteral("<input disabled checked type=checkbox>");
    // The run of spaces is part of the expected page: renderFigures compares the two pages
    // character by character, so any change in this markup must match the renderer's.
    const QString unticked = QStringLiteral("<input disabled         type=checkbox>");
    const QString chosen = QStringLiteral("<input checked  type=radio name=R1>");
    const QString notChosen = QStringLiteral("<input disabled type=radio name=R1>");
    const QString lineEnd = QStringLiteral("<BR>\n");

    PieceFloor()
    {
        const QString page = ExamTemplates::examPageTemplate();
        const QString slot = QStringLiteral("<div id='txtab'></div>");
        // The empty slot is cut out of the page template. The head ends with the same div reopened
        // and the tail starts by closing it, so the questions only have to be appended between the
        // two.
        head = page.left(page.indexOf(slot)) + QStringLiteral("<div id='txtab'>\n");
        tail = QStringLiteral("\n</div>") + page.mid(page.indexOf(slot) + slot.size());
        // The empty textarea counts as a mark as a whole, so a template holding it is cut there
        // just as at the "#" marks.
        const QStringList marks = {
            QStringLiteral("#nu#"),   QStringLiteral("#soal#"),
            QStringLiteral("#choi#"), QStringLiteral("#notetxt#"),
            QStringLiteral("#mx#"),   QStringLiteral("<textarea id='texarea'></textarea>")};
        limited = literalsOf(ExamTemplates::limitedTextTemplate(), marks);
        multi = literalsOf(ExamTemplates::multiChoiceTemplate(), marks);
        single = literalsOf(ExamTemplates::singleChoiceTemplate(), marks);
        answered = literalsOf(ExamTemplates::freeTextTemplate(), marks);
    }

    // Appends literals with values between them.
    static void fill(QString &out, const QStringList &literals, std::initializer_list<QStringView> values)
    {
        auto v = values.begin();
        // A value goes after each literal but the last. With three literals and two values the
        // output is literal, value, literal, value, literal; if the values run out, the remaining
        // literals simply follow one another.
        for (int i = 0; i < literals.size(); ++i) {
            out += literals.at(i);
            if (i + 1 < literals.size() && v != values.end())
                out += *v++;
        }
    }

    // size is the length of the finished page, taken from the real renderer, so the output string
    // need not grow while it is filled. The references from splitRef point into document, which
    // spares a copy of each field.
    QString exam(const QString &document, int size) const
    {
        const QVector<QStringRef> f = document.splitRef(QLatin1Char('|'));
        QString out;
        out.reserve(size);
        out += head;
        QString lines;
        // Field 0 is skipped. A question is its text, its kind and a third field: the limit for
        // kind 1, otherwise the number of choices, which then follow. A question at i = 1 with two
        // choices takes fields 1 to 5, so the next one starts at 1 + 3 + 2 = 6. The loop ends when
        // fewer than three fields are left.
        for (int i = 1, number = 1; i + 2 < f.size(); ++number) {
            const QString n = QString::number(number);
            if (f.at(i + 1) == QLatin1String("1")) {
                const QStringRef max = f.at(i + 2);
                // A limit that starts with "-" gets no note about the number of letters, but the
                // limit itself is still filled into the template.
                const QString noteText = max.startsWith(QLatin1Char('-')) ? QString() : note + max + letters;
                fill(out, limited, {n, f.at(i), noteText, max});
                i += 3;
            } else {
                const bool several = f.at(i + 1) == QLatin1String("2");
                const int count = f.at(i + 2).toInt();
                lines.resize(0); // keeps its room
                for (int c = 0; c < count; ++c)
                    lines += (several ? checkbox : radio) + f.at(i + 3 + c) + lineEnd;
                fill(out, several ? multi : single, {n, f.at(i), lines});
                i += 3 + count;
            }
        }
        out += tail;
        return out;
    }

    QString answeredPage(const QString &answers, int size) const
    {
        // Lower-casing comes before the split because the page shows the lower-cased text, and the
        // references in f point into this string, which must outlive them. It also lets the "[on]"
        // test below use a single spelling.
        const QString lower = answers.toLower();
        const QVector<QStringRef> f = lower.splitRef(QStringLiteral("<:>"));
        QString out;
        out.reserve(size);
        out += head;
        QString lines, shown;
        // Same walk as in exam, but with "<:>" between the fields, and kind 1 carries the written
        // answer as its third field instead of a limit.
        for (int w = 1, number = 1; w + 2 < f.size(); ++number) {
            const QString n = QString::number(number);
            if (f.at(w + 1) == QLatin1String("1")) {
                shown = f.at(w + 2) + QLatin1Char('\n');
                fill(out, answered, {n, f.at(w), shown});
                w += 3;
            } else {
                const bool several = f.at(w + 1) == QLatin1String("2");
                const int count = f.at(w + 2).toInt();
                lines.resize(0); // keeps its room
                for (int c = 0; c < count; ++c) {
                    // The first four characters of a choice are its state and are cut off whether
                    // or not they read "[on]", so the state of an unchosen choice must be four
                    // characters wide as well.
                    const QStringRef field = f.at(w + 3 + c);
                    const bool on = field.startsWith(QLatin1String("[on]"));
                    lines += (several ? (on ? ticked : unticked) : (on ? chosen : notChosen)) + field.mid(4)
                        + lineEnd;
                }
                fill(out, several ? multi : single, {n, f.at(w), lines});
                w += 3 + count;
            }
        }
        out += tail;
        return out;
    }
};

bool renderFigures(int questions)
{
    // Static, so the templates are cut once and that work stays out of the timings and is not
    // repeated for each size.
    static const PieceFloor floor;
    const QString document = Bench::examDocument(questions);
    const QString answers = Bench::answeredExam(questions);
    const QString page = renderExam(document);
    const QString answered = renderAnsweredExam(answers);
    // The floor renders the same page, or it would not be its floor.
    if (floor.exam(document, page.size()) != page
        || floor.answeredPage(answers, answered.size()) != answered) {
        std::printf("the renderers' floor renders another page\n");
        return false;
    }
    std::printf("%d questions: document %d characters, exam page %d, answered page %d\n", questions,
                int(document.size()), int(page.size()), int(answered.size()));
    // Fewer rounds for larger exams, but at least 21: 300 questions give 201, while 3,000 give 201
    // * 300 / 3000 = 20 and so 21. Setting the lowest bit makes the count odd, which leaves a
    // single middle value for a median.
    const int rounds = qMax(21, 201 * 300 / questions) | 1;
    QList<double> exam, examFloor, shown, shownFloor;
    // Gives microseconds. Both sides are run through the same std::function, so the cost of the
    // call weighs on each alike.
    const auto time = [](const std::function<void()> &work) {
        QElapsedTimer clock;
        clock.start();
        work();
        return double(clock.nsecsElapsed()) / 1000.0;
    };
    // The two extra rounds are the ones thrown away below, which leaves exactly rounds samples in
    // each list.
    for (int r = 0; r < rounds + 2; ++r) {
        const double a = time([&] { g_sink = g_sink + renderExam(document).size(); });
        const double b = time([&] { g_sink = g_sink + floor.exam(document, page.size()).size(); });
        const double c = time([&] { g_sink = g_sink + renderAnsweredExam(answers).size(); });
        const double d = time([&] { g_sink = g_sink + floor.answeredPage(answers, answered.size()).size(); });
        if (r < 2)
            continue; // warming up
        exam << a;
        examFloor << b;
        shown << c;
        shownFloor << d;
    }
    const QString n = QString::number(questions);
    bool ok = Bench::reportPairs(QStringLiteral("renderExam, ") + n + QStringLiteral(" questions"), exam,
                                 examFloor, 2.0, "us");
    // Unlike &&, &= still runs the right side after a miss, so the second figure is reported too.
    ok &= Bench::reportPairs(QStringLiteral("renderAnsweredExam, ") + n + QStringLiteral(" questions"), shown,
                             shownFloor, 2.0, "us");
    return ok;
}

// Processes events until flag is set; false after the deadline.
bool waitFor(const bool &flag, int timeoutMs = 600000)
{
    // flag is a reference because a signal handler sets it while events are processed here; a copy
    // would never change and the loop would run to the deadline.
    QDeadlineTimer deadline(timeoutMs);
    while (!flag && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return flag;
}

// Loaded, and laid out as it is about to be drawn: a page whose layout
// waits past its loadFinished is not open yet.
void layOut(QWebView *view)
{
    // Asking for offsetHeight makes the engine finish any pending layout before it can answer, so
    // the layout falls inside the caller's timing.
    g_sink = g_sink
        + view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.body.offsetHeight")).toInt();
}

void settle()
{
    // Handles what creating, sizing and showing a window has queued, so that this work is not
    // counted once the clock starts.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A fresh exam window with its start page loaded.
FrmWeb *newExamWindow()
{
    auto *window = new FrmWeb;
    clientWindows().examWindow = window;
    QDeadlineTimer deadline(20000);
    QWebFrame *frame = window->webView()->page()->mainFrame();
    // Polling the state also works when the start page was loaded before anything could connect to
    // loadFinished. The wait matters to the callers: a late loadFinished of the start page would
    // be taken for that of the exam.
    while (frame->evaluateJavaScript(QStringLiteral("document.readyState")).toString()
               != QLatin1String("complete")
           && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle();
    return window;
}

// Milliseconds from loadExam to the page loaded and laid out.
double openExam(const QString &document)
{
    FrmWeb *window = newExamWindow();
    bool loaded = false;
    // Connected after the start page is done and before loadExam, so the flag can neither be set
    // by the earlier page nor miss a load that ends within the call.
    QObject::connect(window->webView(), &QWebView::loadFinished, [&](bool) { loaded = true; });
    QElapsedTimer clock;
    clock.start();
    window->loadExam(41, 30, title, QDateTime::currentDateTime(), document, 3, 2);
    const bool done = waitFor(loaded);
    layOut(window->webView());
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    Bench::dispose(window);
    return done ? ms : -1;
}

// Milliseconds from the report viewer's loadReport to its page loaded and
// laid out; the page it showed in html.
double openReport(const QString &record, QString *html)
{
    auto *window = new FrmView;
    // The view is looked up by its object name, so renaming it in the viewer's form breaks this
    // benchmark and not the build.
    QWebView *view = window->findChild<QWebView *>(QStringLiteral("web"));
    settle();
    bool loaded = false;
    QObject::connect(view, &QWebView::loadFinished, [&](bool) { loaded = true; });
    QElapsedTimer clock;
    clock.start();
    window->loadReport(record);
    const bool done = waitFor(loaded);
    layOut(view);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    // Copied after the clock was read, so it is not timed, and before dispose, since the text
    // belongs to the window.
    if (html)
        *html = window->pageHtml;
    Bench::dispose(window);
    return done ? ms : -1;
}

// Milliseconds to show a grade sheet as the grading window does.
double openGradeSheet(const QString &html, const QSize &size)
{
    auto *view = new QWebView;
    ExamPagePage::install(view);
    // The size comes from the exam window's view. The bare side gets the same one, because the
    // work of laying out a page depends on its width.
    view->resize(size);
    view->show();
    settle();
    QElapsedTimer clock;
    clock.start();
    // No flag is needed here, as the result of loadPage tells whether the page was loaded. The
    // limit equals the default of waitFor.
    const bool done = PagePrint::loadPage(view, html, 600000);
    ExamPagePage::layOutAfresh(view);
    layOut(view);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    Bench::dispose(view);
    return done ? ms : -1;
}

// Milliseconds from a bare setHtml of the same HTML to its loadFinished,
// laid out.
double bareSetHtml(const QString &html, const QSize &size)
{
    auto *view = new QWebView;
    view->resize(size);
    view->show();
    settle();
    bool loaded = false;
    // Connected before setHtml, so a load that ends within the call is still seen.
    QObject::connect(view, &QWebView::loadFinished, [&](bool) { loaded = true; });
    QElapsedTimer clock;
    clock.start();
    view->setHtml(html, QUrl());
    const bool done = waitFor(loaded);
    layOut(view);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    Bench::dispose(view);
    return done ? ms : -1;
}

// Alternated pairs, so that neither side has the warmer caches.
bool openPairs(const QString &name, int count, const std::function<double()> &open,
               const std::function<double()> &bare)
{
    QList<double> opened, floors;
    for (int round = 0; round < count; ++round) {
        // Even rounds start with the bare side, odd ones with the client's. Each round adds one
        // value to both lists, so equal positions belong to the same pair.
        if (round % 2) {
            opened << open();
            floors << bare();
        } else {
            floors << bare();
            opened << open();
        }
    }
    return Bench::reportPairs(name, opened, floors, 1.3, "ms");
}

QString record(int questions)
{
    // The time stamp is fixed, so the record does not differ from run to run because of the clock.
    return ReportFile::buildRecord(clientState(), QStringLiteral("2026-01-05_10.00.00"), 41, 3, 2, title,
                                   Bench::answeredExam(questions));
}

QString gradeSheet(int students)
{
    QList<GradingLists::SubmissionRecord> submissions;
    for (int s = 0; s < students; ++s) {
        GradingLists::SubmissionRecord r;
        r.name = QStringLiteral("طالب رقم ") + QString::number(s + 1) + QStringLiteral(" بن عبد الله");
        r.email = QStringLiteral("student%1@example.org").arg(s + 1);
        // The minute wraps at 60 and is padded to two digits: s = 65 gives "10:05:00".
        r.sentAt = QStringLiteral("2026-01-05 10:%1:00").arg(s % 60, 2, 10, QLatin1Char('0'));
        r.number = QString::number(1000 + s);
        // Every third student, starting with the first, has no grade, so both kinds of row are
        // drawn. The others run through 0 to 20: s = 22 gives "1::".
        r.gradeText = s % 3 ? QString::number(s % 21) + QStringLiteral("::") : QString();
        submissions << r;
    }
    return gradeSheetPage(gradeSheetTitle(title, QString::number(students)), gradeTableRows(submissions));
}

bool openFigures(int questions)
{
    const QString document = Bench::examDocument(questions);
    // Uses the same title and numbers as openExam, so that the bare side loads the HTML the exam
    // window would show. Change them in both places or the ratio compares different pages.
    const QString html = FrmWeb::examPage(document, title, 3, 2);
    QSize size;
    {
        // This window is opened only to learn the size of its web view and is disposed of before
        // any timing.
        FrmWeb *probe = newExamWindow();
        size = probe->webView()->size();
        Bench::dispose(probe);
    }
    const QString n = QString::number(questions);
    std::printf("%d questions: exam page %.1f KB (UTF-8), view %dx%d\n", questions,
                html.toUtf8().size() / 1024.0, size.width(), size.height());
    const int count = Bench::pairs(questions);
    bool ok = openPairs(
        QStringLiteral("opening the exam page, ") + n + QStringLiteral(" questions"), count,
        [&] { return openExam(document); }, [&] { return bareSetHtml(html, size); });

    const QString report = record(questions);
    QString shown;
    // An untimed first opening that fetches the HTML the viewer really shows. It has to come
    // before openPairs, whose bare side loads that text.
    openReport(report, &shown);
    ok &= openPairs(
        QStringLiteral("opening the answered page, ") + n + QStringLiteral(" questions"), count,
        [&] { return openReport(report, nullptr); }, [&] { return bareSetHtml(shown, size); });

    // The question count serves as the number of students here, one row for each.
    const QString sheet = gradeSheet(questions);
    ok &= openPairs(
        QStringLiteral("opening the grade sheet, ") + n + QStringLiteral(" students"), count,
        [&] { return openGradeSheet(sheet, size); }, [&] { return bareSetHtml(sheet, size); });
    return ok;
}

bool collectFigures(int questions)
{
    const QString document = Bench::examDocument(questions);
    FrmWeb *window = newExamWindow();
    bool loaded = false;
    QObject::connect(window->webView(), &QWebView::loadFinished, [&](bool) { loaded = true; });
    window->loadExam(41, 30, title, QDateTime::currentDateTime(), document, 3, 2);
    if (!waitFor(loaded)) {
        std::printf("the exam page never finished loading\n");
        return false;
    }
    QWebFrame *frame = window->webView()->page()->mainFrame();
    Bench::answerEveryQuestion(frame, questions);
    // Answers are entered through the page and read back before timing, so a fast but wrong
    // collectAnswers fails instead of giving a good figure.
    if (window->collectAnswers() != Bench::answeredExam(questions)) {
        std::printf("collectAnswers read something else than was answered\n");
        Bench::dispose(window);
        return false;
    }
    QList<double> collect, floor;
    // 300 questions give 31 rounds; 3,000 and 10,000 fall to the minimum of 11. One more round is
    // run, and the first is dropped as a warm-up.
    const int rounds = qMax(11, 31 * 300 / questions) | 1;
    for (int r = 0; r < rounds + 1; ++r) {
        QElapsedTimer clock;
        clock.start();
        g_sink = g_sink + window->collectAnswers().size();
        const double a = double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        // The floor reads the same answered page in the same window, so both sides face the same
        // fields.
        g_sink = g_sink + Bench::readEveryValue(frame).toList().size();
        const double b = double(clock.nsecsElapsed()) / 1e6;
        if (r == 0)
            continue;
        collect << a;
        floor << b;
    }
    Bench::dispose(window);
    return Bench::reportPairs(QStringLiteral("collectAnswers, ") + QString::number(questions)
                                  + QStringLiteral(" questions"),
                              collect, floor, 1.5, "ms");
}

} // namespace

int main(int argc, char **argv)
{
    // Held until main returns, because the client is set up with this folder's path and uses it
    // for the whole run.
    auto home = Bench::privateHome();
    QApplication app(argc, argv);
    Bench::prepareClient(app, home->path());

    bool ok = true;
    // The figures function stands before "&& ok", so a missed bound does not stop the remaining
    // sizes or groups from being measured. The miss only shows in the exit code, 1 instead of 0.
    for (const int questions : Bench::sizes())
        ok = renderFigures(questions) && ok;
    for (const int questions : Bench::sizes())
        ok = collectFigures(questions) && ok;
    // A warm-up of the engine and the client's resources.
    openExam(Bench::examDocument(30));
    for (const int questions : Bench::sizes())
        ok = openFigures(questions) && ok;
    return ok ? 0 : 1;
}
