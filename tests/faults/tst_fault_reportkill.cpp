// The client killed (SIGKILL) while it writes a report, many times: every
// report in the folder still reads back whole, the report being replaced holds
// either its previous content or its new one, and the other reports are never
// touched.
//
// The writer is this test binary itself, started again with
// VORLESK_FAULT_WRITER set: it writes the report of one exam under one name
// (the same stamp each time, as two hand-ins within one second do) again and
// again, a new answers text each time, and prints the number of each write
// once it is done.

#include "support/testmain.h"

#include "core/clientstate.h"
#include "core/reportfile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const QDateTime fixedTime(QDate(2015, 12, 28), QTime(14, 5, 9));
const QString title = QStringLiteral("امتحان الفقه");
constexpr int kills = 40;

void setStudent()
{
    ClientState &state = clientState();
    state.studentName = QStringLiteral("أحمد");
    state.studentEmail = QStringLiteral("a@x.org");
    state.memberNumber = 17;
    state.groupName = QStringLiteral("no");
    state.instituteName = QStringLiteral("معهد النور\nللعلوم");
}

// The answers of write number n: long enough (about 150 KB, poorly
// compressible) that a write takes a while, and different for every n.
QString answersFor(quint64 n)
{
    static const QStringList pool =
        QStringLiteral(
            "الوضوء الصلاة الزكاة الصيام الحج الطهارة النية الفقه الحديث التفسير السيرة العقيدة "
            "الأخلاق الأصول القواعد الإجماع القياس السنة الكتاب الواجب المندوب المكروه المباح الحرام")
            .split(QLatin1Char(' '));
    QRandomGenerator random(n);
    QString text = QStringLiteral("60");
    for (int q = 0; q < 60; ++q) {
        text += QStringLiteral("<:>السؤال %1<:>1<:>").arg(q + 1);
        for (int w = 0; w < 180; ++w)
            text += pool.at(int(random.bounded(pool.size()))) + QLatin1Char(' ');
    }
    return text + QStringLiteral("<:>write %1").arg(n);
}

// The number of the write an answers text belongs to; -1 when it is not one.
qint64 writeNumber(const QString &answers)
{
    const int at = answers.lastIndexOf(QLatin1String("<:>write "));
    if (at < 0)
        return -1;
    bool ok = false;
    const qint64 n = answers.mid(at + 9).toLongLong(&ok);
    return ok && answers == answersFor(quint64(n)) ? n : -1;
}

[[noreturn]] void runWriter(const QByteArray &home, quint64 first)
{
    // A killed writer cannot clean up: its own temporary home goes first.
    QDir(TestSupport::homePath()).removeRecursively();
    qputenv("HOME", home);
    setStudent();
    // The next text is ready before a write is told done, so that what
    // follows the line is the next write itself.
    QString answers = answersFor(first);
    QElapsedTimer clock;
    for (quint64 n = first;; ++n) {
        clock.start();
        if (saveReport(41, 3, 2, title, answers, fixedTime).folderPath.isEmpty()) {
            std::fprintf(stdout, "failed\n");
            std::fflush(stdout);
            ::_exit(3);
        }
        const qint64 us = clock.nsecsElapsed() / 1000;
        answers = answersFor(n + 1);
        std::fprintf(stdout, "%llu %lld\n", static_cast<unsigned long long>(n), us);
        std::fflush(stdout);
    }
}

// The writes the writer told done, as (number, microseconds it took); its
// test log lines aside.
QList<QPair<qint64, qint64>> doneWrites(const QByteArray &out)
{
    QList<QPair<qint64, qint64>> writes;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        bool number = false, time = false;
        const qint64 n = words.value(0).toLongLong(&number);
        const qint64 us = words.value(1).toLongLong(&time);
        if (words.size() == 2 && number && time)
            writes << qMakePair(n, us);
    }
    return writes;
}

} // namespace

class TestFaultReportKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QByteArray home = qgetenv("VORLESK_FAULT_WRITER");
        if (!home.isEmpty())
            runWriter(home, qgetenv("VORLESK_FAULT_FIRST").toULongLong());
        setStudent();
    }

    void killedWhileWriting()
    {
        const QString folder = ReportFile::folder();
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QDir().mkpath(desktop);

        // An earlier report of another exam, and the first version of the one
        // the writer will replace.
        const QString earlier =
            saveReport(40, 3, 2, QStringLiteral("امتحان السيرة"), answersFor(999999), fixedTime.addDays(-1))
                .folderPath;
        QVERIFY(!earlier.isEmpty());
        const QByteArray earlierBytes = [&] {
            QFile f(earlier);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        const QString target = saveReport(41, 3, 2, title, answersFor(0), fixedTime).folderPath;
        QVERIFY(!target.isEmpty());

        QRandomGenerator random(20151228);
        qint64 lastDone = 0; // the newest write known to be complete
        int interrupted = 0; // kills that left a write half done
        for (int round = 0; round < kills; ++round) {
            QProcess writer;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VORLESK_FAULT_WRITER"), QDir::homePath());
            env.insert(QStringLiteral("VORLESK_FAULT_FIRST"), QString::number(lastDone + 1));
            writer.setProcessEnvironment(env);
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-silent")});
            QVERIFY(writer.waitForStarted(10000));

            // Killed after a random number of whole writes, inside the next one.
            const int writes = 1 + int(random.bounded(3));
            QByteArray out;
            QDeadlineTimer deadline(20000);
            while (doneWrites(out).size() < writes && !deadline.hasExpired()) {
                writer.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
                out += writer.readAllStandardOutput();
            }
            QVERIFY2(doneWrites(out).size() >= writes, out.constData());
            // Then at a random moment of the next write: its text is compressed
            // and written to a temporary file, synced and renamed into place.
            const qint64 spanUs = doneWrites(out).last().second * 5 / 4;
            const qint64 delayUs = qint64(random.bounded(quint32(qBound<qint64>(1, spanUs, 1000000))));
            QElapsedTimer wait;
            wait.start();
            while (wait.nsecsElapsed() / 1000 < delayUs) { }
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            out += writer.readAllStandardOutput();
            QVERIFY2(!out.contains("failed"), out.constData());
            const qint64 reported = doneWrites(out).last().first;
            QVERIFY2(reported > lastDone, out.constData());

            // Whole reports only, in the folder and on the desktop.
            for (const QString &dir : {folder, desktop}) {
                for (const QString &name : QDir(dir).entryList({QStringLiteral("*.im")}, QDir::Files)) {
                    QFile file(dir + QLatin1Char('/') + name);
                    QVERIFY(file.open(QIODevice::ReadOnly));
                    bool ok = false;
                    const QString record = ReportFile::decode(file.readAll(), &ok);
                    QVERIFY2(ok, qPrintable(name));
                    QCOMPARE(ReportFile::splitRecord(record).size(), 11);
                }
            }
            QStringList names = QDir(folder).entryList({QStringLiteral("*.im")}, QDir::Files);
            QCOMPARE(names.size(), 2);

            // The replaced report: the last write that finished, or the one under way.
            const qint64 held = writeNumber(
                ReportFile::field(ReportFile::splitRecord(readReport(target)), ReportFile::Answers));
            QVERIFY2(held == reported || held == reported + 1,
                     qPrintable(QStringLiteral("holds %1, last done %2").arg(held).arg(reported)));
            QVERIFY(held >= lastDone);
            lastDone = held;

            QFile earlierFile(earlier);
            QVERIFY(earlierFile.open(QIODevice::ReadOnly));
            QCOMPARE(earlierFile.readAll(), earlierBytes);

            // A write cut short leaves only its temporary file behind.
            const QStringList parts =
                QDir(folder).entryList({QStringLiteral(".report-*.part")}, QDir::Files | QDir::Hidden);
            if (!parts.isEmpty())
                ++interrupted;
            for (const QString &part : parts)
                QFile::remove(folder + part);
        }
        qInfo("%d kills, %d inside a write, %lld writes done", kills, interrupted, lastDone);
    }
};

VORLESK_TEST_MAIN(TestFaultReportKill)
#include "tst_fault_reportkill.moc"
