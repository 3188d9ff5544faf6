// Opening the reports manager with 5,000 reports in the folder: the list is
// read, decompressed, filtered, sorted and put into the table on every opening,
// import and deletion. Budget: under one second.

#include "app/clientstate.h"
#include "app/settings.h"
#include "app/startup.h"
#include "reports/frmOptions.h"
#include "reports/reportfile.h"
#include "reports/reportlist.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>

namespace {
constexpr int reportCount = 5000;
constexpr int rounds = 7;
constexpr qint64 budgetMs = 1000;

const QString institute = QStringLiteral("معهد الفرقان<br />للعلوم الشرعية");

QString words(QRandomGenerator &random, int count)
{
    static const QStringList pool = QStringLiteral(
        "الوضوء الصلاة الزكاة الصيام الحج الطهارة النية الفقه الحديث التفسير السيرة العقيدة "
        "الأخلاق الأصول القواعد الإجماع القياس السنة الكتاب الواجب المندوب المكروه المباح الحرام")
                                        .split(QLatin1Char(' '));
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << pool.at(int(random.bounded(pool.size())));
    return out.join(QLatin1Char(' '));
}

// A record of about the size the client writes for a ten-question exam.
QByteArray reportBytes(QRandomGenerator &random, int index, const QString &stamp)
{
    QStringList answers{QStringLiteral("10")};
    for (int q = 0; q < 10; ++q) {
        answers << words(random, 8) << QStringLiteral("1") << words(random, 60);
    }
    const QStringList fields{stamp,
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
    return qCompress(fields.join(QStringLiteral("<::>")).toUtf8());
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vorlesk-bench-XXXXXX"));
    const QByteArray homePath = QFile::encodeName(home.path());
    qputenv("HOME", homePath);
    qputenv("XDG_CONFIG_HOME", homePath + "/.config");
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", homePath + "/run");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    initResources();
    installLook(app);
    app.setQuitOnLastWindowClosed(false);

    QDir().mkpath(home.path() + QStringLiteral("/.config/QVorlesk"));
    QFile settings(home.path() + QStringLiteral("/.config/QVorlesk/Settings.conf"));
    settings.open(QIODevice::WriteOnly);
    settings.write(QStringLiteral("[General]\nnameBrimol=معهد الفرقان::للعلوم الشرعية\nid_user=17\ngroup=no\ntype_user=-1\n")
                       .toUtf8());
    settings.close();
    loadSettings(clientState());

    const QString folder = ReportFile::folder();
    QDir().mkpath(folder);
    QRandomGenerator random(20151228);
    const QDateTime start(QDate(2015, 12, 28), QTime(8, 0));
    qint64 totalBytes = 0;
    for (int i = 0; i < reportCount; ++i) {
        const QDateTime when = start.addSecs(qint64(random.bounded(3 * 365 * 24 * 3600)));
        const QString stamp = when.toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
        const QByteArray bytes = reportBytes(random, i, stamp);
        totalBytes += bytes.size();
        QFile file(folder + QStringLiteral("امتحان_%1_الفوج1_الفصل1_%2.im").arg(i).arg(stamp));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write the reports\n");
            return 2;
        }
    }
    std::printf("%d reports, %.2f KB each on average (warm cache)\n", reportCount,
                double(totalBytes) / reportCount / 1024.0);

    QList<qint64> scanTimes;
    QList<qint64> openTimes;
    int rows = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        const auto entries = ReportList::scanFolder(folder, clientState().instituteName);
        scanTimes << clock.elapsed();
        if (entries.size() != reportCount) {
            std::fprintf(stderr, "listed %d of %d reports\n", int(entries.size()), reportCount);
            return 2;
        }

        // The opening as the start window does it, up to the first painted frame.
        clock.restart();
        auto *window = new frmOptions;
        clientState().reportsWindow = window;
        window->show();
        if (!QTest::qWaitForWindowExposed(window, 5000))
            std::fprintf(stderr, "window not exposed\n");
        QCoreApplication::processEvents();
        openTimes << clock.elapsed();
        rows = window->findChild<QTableWidget *>(QStringLiteral("table1"))->rowCount();
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    const qint64 openMedian = median(openTimes);
    std::printf("folder scan (read, decompress, split, filter, sort): median %lld ms, best %lld ms\n",
                median(scanTimes), *std::min_element(scanTimes.begin(), scanTimes.end()));
    std::printf("opening frmOptions with %d rows: median %lld ms, best %lld ms, worst %lld ms (budget %lld ms)\n",
                rows, openMedian, *std::min_element(openTimes.begin(), openTimes.end()),
                *std::max_element(openTimes.begin(), openTimes.end()), budgetMs);
    return openMedian < budgetMs ? 0 : 1;
}
