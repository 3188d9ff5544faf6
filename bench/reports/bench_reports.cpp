// Opening the reports manager on a folder of 5,000, 50,000 and 200,000
// reports (a supervisor's computer that gathers an institute's desktop
// copies), each figure against a floor measured in the same run:
//   first frame        vs the same window over an empty folder; the goal is
//                        the window painted within 100 ms whatever the folder
//                        holds
//   the whole list     vs the bare work the list cannot avoid: showing the
//                        window (as over an empty folder), listing the
//                        folder, reading each file and inflating it as far
//                        as the fields before the answers (at most 3x: the
//                        table's three items per row and the sorting come
//                        on top, on the same core)
//   heap held          vs the decompressed size of the reports (at most 0.5x)
// Each round runs the window and its floors alternately first and last; the
// ratio of each round's pair is taken, and the median of those is reported.

#include "bench/client/benchsupport.h"

#include "core/reportfile.h"
#include "reports/frmOptions.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

namespace {

const QString institute = QStringLiteral("معهد الفرقان<br />للعلوم الشرعية");
volatile qint64 g_sink = 0;

QString words(QRandomGenerator &random, int count)
{
    static const QStringList pool =
        QStringLiteral(
            "الوضوء الصلاة الزكاة الصيام الحج الطهارة النية الفقه الحديث التفسير السيرة العقيدة "
            "الأخلاق الأصول القواعد الإجماع القياس السنة الكتاب الواجب المندوب المكروه المباح الحرام")
            .split(QLatin1Char(' '));
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << pool.at(int(random.bounded(pool.size())));
    return out.join(QLatin1Char(' '));
}

// A record of about the size the client writes for a ten-question exam.
QByteArray recordBytes(QRandomGenerator &random, int index, const QString &stamp)
{
    QStringList answers {QStringLiteral("10")};
    for (int q = 0; q < 10; ++q)
        answers << words(random, 8) << QStringLiteral("1") << words(random, 60);
    const QStringList fields {stamp,
                              QStringLiteral("طالب رقم %1").arg(index),
                              QStringLiteral("student%1@example.org").arg(index),
                              QString::number(1000 + index),
                              institute,
                              QStringLiteral("no"),
                              QString::number(index % 40),
                              QString::number(index % 7),
                              QString::number(index % 3),
                              QStringLiteral("امتحان ") + words(random, 2),
                              answers.join(QStringLiteral("<:>"))};
    return fields.join(QStringLiteral("<::>")).toUtf8();
}

qint64 heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

// The report folder, grown from one size to the next.
struct Folder
{
    int count = 0;
    qint64 decompressed = 0;
};

void growFolder(Folder *folder, int count)
{
    const QString path = ReportFile::folder();
    if (folder->count == 0) {
        QDir(path).removeRecursively();
        QDir().mkpath(path);
    }
    QRandomGenerator random(20151228 + quint32(folder->count));
    const QDateTime start(QDate(2015, 12, 28), QTime(8, 0));
    for (int i = folder->count; i < count; ++i) {
        const QString stamp = ReportFile::stamp(start.addSecs(qint64(random.bounded(3 * 365 * 24 * 3600))));
        const QByteArray record = recordBytes(random, i, stamp);
        folder->decompressed += record.size();
        QFile file(path + ReportFile::fileName(QStringLiteral("امتحان %1").arg(i % 40), i % 7, i % 3, stamp));
        // Same names (the same exam within the same second) replace each
        // other: the folder then holds fewer files than were written.
        const QByteArray bytes = qCompress(record);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size()) {
            folder->decompressed -= record.size();
            random.generate(); // another stamp next time
            --i;
            continue;
        }
    }
    folder->count = count;
}

// The floor of the list: every ".im" name of the folder, each file read and
// inflated only up to the tenth separator, the head decoded and split.
// Nothing of the window, the sorting or the table.
double bareListMs(int *listed)
{
    QElapsedTimer clock;
    clock.start();
    const QByteArray dirPath = QFile::encodeName(ReportFile::folder());
    DIR *dir = opendir(dirPath.constData());
    if (!dir)
        qFatal("cannot list the reports");
    const int dirFd = dirfd(dir);
    static char file[64 * 1024];
    static unsigned char head[64 * 1024];
    int count = 0;
    while (const dirent *entry = readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        if (entry->d_type != DT_REG || length < 3 || std::strcmp(entry->d_name + length - 3, ".im") != 0)
            continue;
        const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t size = read(fd, file, sizeof file);
        close(fd);
        if (size <= 4)
            continue;
        z_stream stream {};
        inflateInit(&stream);
        stream.next_in = reinterpret_cast<Bytef *>(file + 4);
        stream.avail_in = uInt(size - 4);
        int separators = 0;
        size_t end = 0;
        size_t searched = 0;
        while (separators < ReportFile::Answers && stream.total_out < sizeof head) {
            stream.next_out = head + stream.total_out;
            stream.avail_out = uInt(std::min<size_t>(1024, sizeof head - stream.total_out));
            const int status = inflate(&stream, Z_SYNC_FLUSH);
            for (; searched + 4 <= stream.total_out && separators < ReportFile::Answers; ++searched)
                if (std::memcmp(head + searched, "<::>", 4) == 0) {
                    ++separators;
                    end = searched;
                }
            if (status != Z_OK)
                break;
        }
        inflateEnd(&stream);
        const QStringList fields =
            QString::fromUtf8(reinterpret_cast<const char *>(head), int(end)).split(QStringLiteral("<::>"));
        g_sink = g_sink + fields.size();
        ++count;
    }
    closedir(dir);
    *listed = count;
    return double(clock.nsecsElapsed()) / 1e6;
}

// Ends a loop at the window's first paint.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QEventLoop *loop)
        : m_loop(loop)
    { }
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window's paint comes first; its children's follow in the same
        // pass, which is over before the loop sees the quit.
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            m_loop->quit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop *m_loop;
};

struct Opening
{
    double shownMs = 0; // to the window's first frame
    double listedMs = 0; // to the last row
    qint64 heap = 0; // held while the window is open
    int rows = 0;
};

Opening openWindow()
{
    Opening out;
    const qint64 before = heapInUse();
    QElapsedTimer clock;
    clock.start();
    auto *window = new frmOptions;
    clientWindows().reportsWindow = window;
    // Waited for in an event loop, as the application does: the thread and
    // the window share the core, and a loop that polls would take from both.
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    FirstPaint paint(&loop);
    window->installEventFilter(&paint);
    window->show();
    bound.start(5000);
    loop.exec();
    if (!paint.painted)
        std::printf("window not painted\n");
    out.shownMs = double(clock.nsecsElapsed()) / 1e6;
    window->removeEventFilter(&paint);
    if (window->isListing()) {
        QObject::connect(window, &frmOptions::reportsListed, &loop, &QEventLoop::quit);
        bound.start(300000);
        loop.exec();
    }
    QCoreApplication::processEvents();
    out.listedMs = double(clock.nsecsElapsed()) / 1e6;
    out.heap = heapInUse() - before;
    out.rows = window->findChild<QTableWidget *>(QStringLiteral("table1"))->rowCount();
    window->close();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    malloc_trim(0);
    return out;
}

// The same window over an empty folder: the folder is moved aside meanwhile.
double emptyWindowMs()
{
    const QString folder = ReportFile::folder();
    const QString aside = QDir::cleanPath(folder) + QStringLiteral("-aside");
    if (!QDir().rename(folder, aside) || !QDir().mkpath(folder))
        qFatal("cannot move the reports aside");
    const double ms = openWindow().shownMs;
    if (!QDir(folder).removeRecursively() || !QDir().rename(aside, folder))
        qFatal("cannot bring the reports back");
    return ms;
}

// "name  figure  floor  ratio (median of the pairs, min..max; goal)  ok|MISSED"
void printLine(const QByteArray &name, const QList<double> &figures, const QList<double> &floors,
               const QList<double> &ratios, const char *unit, const char *goal, bool ok)
{
    std::printf("%-46s %9.1f %s  floor %9.1f %s  ratio %.2f (median of pairs, %.2f..%.2f; %s)  %s\n",
                name.constData(), Bench::median(figures), unit, Bench::median(floors), unit,
                Bench::median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), goal, ok ? "ok" : "MISSED");
    std::fflush(stdout);
}

bool ratioLine(const QByteArray &name, const QList<double> &figures, const QList<double> &floors,
               const QList<double> &ratios, double limit, const char *unit, const char *goal)
{
    const bool ok = Bench::median(ratios) <= limit;
    printLine(name, figures, floors, ratios, unit, goal, ok);
    return ok;
}

bool figures(Folder *folder, int count, int rounds)
{
    growFolder(folder, count);
    int listed = 0;
    bareListMs(&listed); // warms the cache
    std::printf("%d reports, %.2f KB each decompressed (warm cache)\n", listed,
                double(folder->decompressed) / count / 1024.0);
    openWindow();
    QList<double> bare, full, listRatios, shown, empty, shownRatios, heaps, decompressed, heapRatios;
    int rows = 0;
    for (int round = 0; round < rounds; ++round) {
        // Alternated, so that neither side has the warmer caches; the
        // machine's load drifts, so each round's pair gives a ratio.
        Opening o;
        double floorMs = 0;
        double emptyMs = 0;
        if (round % 2) {
            floorMs = bareListMs(&listed);
            emptyMs = emptyWindowMs();
            o = openWindow();
        } else {
            o = openWindow();
            emptyMs = emptyWindowMs();
            floorMs = bareListMs(&listed);
        }
        bare << floorMs + emptyMs;
        full << o.listedMs;
        listRatios << o.listedMs / (floorMs + emptyMs);
        shown << o.shownMs;
        empty << emptyMs;
        shownRatios << o.shownMs / emptyMs;
        heaps << double(o.heap) / 1048576.0;
        decompressed << double(folder->decompressed) / 1048576.0;
        heapRatios << double(o.heap) / double(folder->decompressed);
        rows = o.rows;
    }
    if (rows != listed) {
        std::printf("listed %d of %d reports\n", rows, listed);
        return false;
    }
    const QByteArray n = QByteArray::number(count);
    const QByteArray prefix = "reports manager, " + n + " reports, ";
    // The goal of the first frame is absolute; its floor shows what the
    // window itself costs.
    const bool shownOk = Bench::median(shown) <= 100.0;
    printLine(prefix + "first frame", shown, empty, shownRatios, "ms",
              "floor: empty folder; at most 100.0 ms", shownOk);
    bool ok = ratioLine(prefix + "whole list", full, bare, listRatios, 3.0, "ms",
                        "floor: show, list, read, inflate heads; at most 3.00")
        && shownOk;
    ok = ratioLine(prefix + "heap", heaps, decompressed, heapRatios, 0.5, "MB",
                   "floor: decompressed size; at most 0.50")
        && ok;
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    auto home = Bench::privateHome();
    QApplication app(argc, argv);
    Bench::prepareClient(app, home->path());

    // VORLESK_BENCH_REPORTS=5000,50000 runs only those sizes.
    QList<int> sizes {5000, 50000, 200000};
    const QString only = qEnvironmentVariable("VORLESK_BENCH_REPORTS");
    if (!only.isEmpty()) {
        sizes.clear();
        for (const QString &s : only.split(QLatin1Char(',')))
            sizes << s.toInt();
    }
    Folder folder;
    bool ok = true;
    for (int size : sizes)
        ok = figures(&folder, size, size >= 200000 ? 3 : size >= 50000 ? 5 : 7) && ok;
    QDir(ReportFile::folder()).removeRecursively();
    return ok ? 0 : 1;
}
