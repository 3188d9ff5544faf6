// Opening the reports manager on a folder of 5,000 and of 50,000 reports (a
// supervisor's computer that gathers an institute's desktop copies), against
// floors measured in the same run:
//   the whole list in the window     vs reading and decompressing the same
//                                      files one after the other (at most 1.5x)
//   heap held by the open window      vs the decompressed size of the files
//                                      (at most 2x)
//   the window on screen              printed: it shows at once, its list fills
//                                      while the folder is read

#include "bench/client/benchsupport.h"

#include "core/reportfile.h"
#include "reports/frmOptions.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QtTest/QTest>

#include <malloc.h>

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

struct Folder
{
    QStringList paths;
    qint64 decompressed = 0;
};

Folder writeFolder(int count)
{
    const QString folder = ReportFile::folder();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QRandomGenerator random(20151228);
    const QDateTime start(QDate(2015, 12, 28), QTime(8, 0));
    Folder out;
    for (int i = 0; i < count; ++i) {
        const QString stamp = ReportFile::stamp(start.addSecs(qint64(random.bounded(3 * 365 * 24 * 3600))));
        const QByteArray record = recordBytes(random, i, stamp);
        out.decompressed += record.size();
        const QString path =
            folder + ReportFile::fileName(QStringLiteral("امتحان %1").arg(i % 40), i % 7, i % 3, stamp);
        QFile file(path);
        const QByteArray bytes = qCompress(record);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the reports");
        out.paths << path;
    }
    return out;
}

// The floor: each file read whole and decompressed, nothing else.
double floorMs(const QStringList &paths)
{
    QElapsedTimer clock;
    clock.start();
    for (const QString &path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            g_sink = g_sink + qUncompress(file.readAll()).size();
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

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
    window->show();
    if (!QTest::qWaitForWindowExposed(window, 5000))
        std::printf("window not exposed\n");
    out.shownMs = double(clock.nsecsElapsed()) / 1e6;
    QDeadlineTimer deadline(120000);
    while (window->isListing() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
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

bool figures(int count, int rounds)
{
    const Folder folder = writeFolder(count);
    std::printf("%d reports, %.2f KB each decompressed (warm cache)\n", count,
                double(folder.decompressed) / count / 1024.0);
    floorMs(folder.paths); // warms the cache
    openWindow();
    QList<double> floors, listed, shown, ratios;
    QList<qint64> heaps;
    int rows = 0;
    for (int round = 0; round < rounds; ++round) {
        // Alternated, so that neither side has the warmer caches; the
        // machine's load drifts, so each round's pair gives a ratio.
        Opening o;
        if (round % 2) {
            floors << floorMs(folder.paths);
            o = openWindow();
        } else {
            o = openWindow();
            floors << floorMs(folder.paths);
        }
        listed << o.listedMs;
        shown << o.shownMs;
        heaps << o.heap;
        ratios << o.listedMs / floors.last();
        rows = o.rows;
    }
    if (rows != count) {
        std::printf("listed %d of %d reports\n", rows, count);
        return false;
    }
    const QByteArray n = QByteArray::number(count);
    const double ratio = Bench::median(ratios);
    const bool timeOk = ratio <= 1.5;
    std::printf("%-44s %9.3f ms  floor %9.3f ms  ratio %.2f (median of the rounds' pairs, %.2f..%.2f; "
                "at most 1.50)  %s\n",
                QByteArray("reports manager, " + n + " reports, whole list").constData(),
                Bench::median(listed), Bench::median(floors), ratio,
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), timeOk ? "ok" : "MISSED");
    std::printf("%-44s %9.3f ms  (first frame; the list fills after it)\n",
                QByteArray("reports manager, " + n + " reports, shown").constData(), Bench::median(shown));
    const bool memoryOk = Bench::report(QByteArray("reports manager, " + n + " reports, heap").constData(),
                                        double(Bench::median(heaps)) / 1048576.0,
                                        double(folder.decompressed) / 1048576.0, 2.0, "MB");
    QDir(ReportFile::folder()).removeRecursively();
    return timeOk && memoryOk;
}

} // namespace

int main(int argc, char **argv)
{
    auto home = Bench::privateHome();
    QApplication app(argc, argv);
    Bench::prepareClient(app, home->path());

    bool ok = figures(5000, 7);
    ok = figures(50000, 3) && ok;
    return ok ? 0 : 1;
}
