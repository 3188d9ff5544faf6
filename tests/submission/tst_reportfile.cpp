/*
 * Checks how an exam report is named, packed, saved and read back. On disk a report is the byte
 * length of its UTF-8 text, four bytes big-endian, then a zlib stream. qCompress makes the same
 * layout, so tests can build good and broken files without the writer. Some tests take the whole
 * path through saveReport and readReport, others call fileName, encode, decode or
 * writeFileAtomically with one hard case. They share the client state and two folders, which
 * init() puts back to a known start before each test.
 */
#include "support/testmain.h"

#include "core/clientstate.h"
#include "core/reportfile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtEndian>

namespace {
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// QVERIFY returns from this helper alone, so after a failed open the calling test still runs on,
// though it is marked as failed. Leaving the function closes the file, which flushes the bytes
// before a test reads them.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The length prefix that stands before the zlib stream, high byte first: header(11) gives 00 00 00
// 0B.
QByteArray header(quint32 length)
{
    QByteArray h(4, '\0');
    qToBigEndian(length, h.data());
    return h;
}

QString desktop() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

// Hidden files are listed too, since on Unix a temporary name that begins with a dot would
// otherwise go unseen and the check for leftovers would pass.
QStringList partFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
}
} // namespace

class TestReportFile : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        TestSupport::resetClient();
        ClientState &s = clientState();
        s.studentName = QStringLiteral("أحمد بن علي");
        s.studentEmail = QStringLiteral("ahmad@example.org");
        s.memberNumber = 4711;
        // The line break matters: a record stores it as an HTML break, so both the writing and the
        // comparison of institutes have to deal with it.
        s.instituteName = QStringLiteral("معهد الدراسات\nالفرع الثاني");
        s.groupName = QStringLiteral("no");
        QDir(ReportFile::folder()).removeRecursively();
        QDir(desktop()).removeRecursively();
        QDir().mkpath(desktop());
    }

    void fileNameOfTheExample()
    {
        const QDateTime when(QDate(2015, 12, 28), QTime(14, 5, 9));
        QCOMPARE(ReportFile::stamp(when), QStringLiteral("2015-12-28_14.05.09"));
        QCOMPARE(
            ReportFile::fileName(QStringLiteral("امتحان الفقه: الجزء 1/2"), 3, 2, ReportFile::stamp(when)),
            QStringLiteral("امتحان_الفقه__الجزء_1_2_الفوج3_الفصل2_2015-12-28_14.05.09.im"));
    }

    void fileNameReplacements()
    {
        const QString stamp = QStringLiteral("2015-12-28_14.05.09");
        // Nine characters stand between ten letters, among them a tab, a line feed and DEL, and
        // each becomes one underscore. The j ends the hex escape, as it is no hex digit.
        QCOMPARE(ReportFile::fileName(QStringLiteral("a;b,c\\d?e/f:g\th\ni\x7fj"), 1, 2, stamp),
                 QStringLiteral("a_b_c_d_e_f_g_h_i_j_الفوج1_الفصل2_") + stamp + QStringLiteral(".im"));
    }

    // A long Arabic title is cut so the name fits 255 bytes, and the report is written.
    void longTitleIsShortenedAndWritten()
    {
        // 200 letters of two bytes make 400 bytes, far over the limit. The tail from the
        // underscore before the cohort to .im takes 49 bytes, so 206 remain for the title, which
        // is 103 letters and a name of exactly 255 bytes.
        const QString title = QString(200, QChar(0x0641)) + QStringLiteral(" x");
        const QDateTime when(QDate(2016, 1, 2), QTime(3, 4, 5));
        const QString name = ReportFile::fileName(title, 12, 34, ReportFile::stamp(when));
        QVERIFY(name.toUtf8().size() <= 255);
        QVERIFY(name.toUtf8().size() >= 254); // cut by whole two-byte letters only
        QVERIFY(name.endsWith(QStringLiteral("_الفوج12_الفصل34_2016-01-02_03.04.05.im")));
        QVERIFY(name.startsWith(QString(100, QChar(0x0641))));

        const QString path = saveReport(9, 12, 34, title, QStringLiteral("1"), when).folderPath;
        QCOMPARE(path, ReportFile::folder() + name);
        QVERIFY(QFile::exists(path));
        QCOMPARE(ReportFile::splitRecord(readReport(path)).value(ReportFile::Title), title);
    }

    void writtenAndReadBack()
    {
        const QString title = QStringLiteral("امتحان \"الفقه\" 'أ'");
        const QString answers = QStringLiteral("1<:>سؤال<:>1<:>جواب ``نعم`` و`لا`");
        const QDateTime when(QDate(2015, 12, 28), QTime(14, 5, 9));
        QVERIFY(!QDir(ReportFile::folder()).exists()); // created by the writer
        const QString path = saveReport(77, 3, 2, title, answers, when).folderPath;
        QVERIFY(!path.isEmpty());

        // Order of the eleven fields: time stamp, student name, e-mail, member number, institute,
        // group, exam id, cohort, class, title, answers. They are found by position, so another
        // order would make reports already on disk read wrongly.
        const QString record = QStringLiteral("2015-12-28_14.05.09<::>أحمد بن علي<::>ahmad@example.org"
                                              "<::>4711<::>معهد الدراسات<br />الفرع الثاني<::>no"
                                              "<::>77<::>3<::>2<::>")
            + title + QStringLiteral("<::>") + answers;
        const QByteArray bytes = readBytes(path);
        // 4-byte big-endian length of the UTF-8 text, then a zlib stream (0x78 ...).
        QCOMPARE(qFromBigEndian<quint32>(bytes.constData()), quint32(record.toUtf8().size()));
        QCOMPARE(quint8(bytes.at(4)), quint8(0x78));
        QCOMPARE(qUncompress(bytes), record.toUtf8());
        QCOMPARE(readReport(path), record);
        // The answers use <:> between their own parts, which does not match the field separator
        // <::>, so the split still gives eleven fields.
        QCOMPARE(ReportFile::splitRecord(record).size(), 11);
        QVERIFY(belongsToInstitute(record, clientState().instituteName));
        QVERIFY(partFiles(ReportFile::folder()).isEmpty());

        // The desktop copy is the same file.
        QCOMPARE(readBytes(desktop() + QLatin1Char('/') + QFileInfo(path).fileName()), bytes);
    }

    void institute()
    {
        const QString institute = QStringLiteral("معهد الدراسات\nالفرع الثاني");
        QVERIFY(belongsToInstitute(
            QStringLiteral(
                "s<::>n<::>e<::>1<::>معهد الدراسات<br />الفرع الثاني<::>no<::>1<::>1<::>1<::>t<::>a"),
            institute));
        QVERIFY(!belongsToInstitute(
            QStringLiteral("s<::>n<::>e<::>1<::>معهد الدراسات\nالفرع الثالث<::>no<::>1<::>1<::>1<::>t<::>a"),
            institute));
        // The institute is the fifth field. This record ends after two, and an empty one is what
        // readReport() gives for a bad file; neither may count as a match.
        QVERIFY(!belongsToInstitute(QStringLiteral("s<::>n"), institute));
        QVERIFY(!belongsToInstitute(QString(), institute));
    }

    // Same exam in the same second: the folder keeps the second, the desktop the first.
    void sameSecondTwice()
    {
        const QDateTime when(QDate(2015, 12, 28), QTime(14, 5, 9));
        const QString first =
            saveReport(5, 1, 1, QStringLiteral("t"), QStringLiteral("one"), when).folderPath;
        const QString second =
            saveReport(5, 1, 1, QStringLiteral("t"), QStringLiteral("two"), when).folderPath;
        QCOMPARE(first, second);
        QVERIFY(readReport(second).endsWith(QStringLiteral("<::>two")));
        const QString copy = desktop() + QLatin1Char('/') + QFileInfo(first).fileName();
        QVERIFY(readReport(copy).endsWith(QStringLiteral("<::>one")));
        QCOMPARE(QDir(ReportFile::folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // The old file is replaced by a rename, never rewritten in place: a reader
    // that holds the old file open still sees all of it.
    void replacementIsAtomic()
    {
        QDir().mkpath(ReportFile::folder());
        const QString path = ReportFile::folder() + QStringLiteral("r.im");
        const QByteArray oldBytes = ReportFile::encode(QString(5000, QLatin1Char('o')));
        writeBytes(path, oldBytes);
        // Opened before the replacement but not yet read, so what it yields later shows which file
        // the handle is tied to.
        QFile held(path);
        QVERIFY(held.open(QIODevice::ReadOnly));

#ifdef Q_OS_WIN
        // Windows cannot replace a file someone holds open: the write fails
        // whole, after a short wait for the reader, and the old file stays.
        QVERIFY(!ReportFile::writeFileAtomically(path, ReportFile::encode(QStringLiteral("new"))));
        QCOMPARE(held.readAll(), oldBytes);
        QCOMPARE(readReport(path), QString(5000, QLatin1Char('o')));
        QVERIFY(partFiles(ReportFile::folder()).isEmpty());
        held.close();
#endif
        QVERIFY(ReportFile::writeFileAtomically(path, ReportFile::encode(QStringLiteral("new"))));
#ifndef Q_OS_WIN
        // After the rename the open handle still belongs to the old file. A rewrite in place would
        // show the new bytes here.
        QCOMPARE(held.readAll(), oldBytes);
#endif
        QCOMPARE(readReport(path), QStringLiteral("new"));
        QVERIFY(partFiles(ReportFile::folder()).isEmpty());

        // A write that cannot happen leaves nothing behind and says so.
        QVERIFY(!ReportFile::writeFileAtomically(ReportFile::folder() + QStringLiteral("no/such/x.im"),
                                                 QByteArray("x")));
        QVERIFY(!ReportFile::writeFileAtomically(ReportFile::folder(), QByteArray("x")));
        QVERIFY(partFiles(ReportFile::folder()).isEmpty());
        QCOMPARE(readReport(path), QStringLiteral("new"));
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = qCompress(QByteArrayLiteral("a<::>b<::>c"));
        // The stream without its prefix, so rows can declare another length before it. The text is
        // 11 bytes long, so 12 claims one too many and 10 one too few.
        const QByteArray zlib = good.mid(4);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("three bytes") << QByteArray("\x00\x00\x01", 3);
        QTest::newRow("4 GB header on 20 bytes") << header(0xFFFFFFFFu) + QByteArray(16, 'x');
        QTest::newRow("2 GB header on a real stream") << header(0x7FFFFFF0u) + zlib;
        QTest::newRow("60 MB header on a real stream") << header(60u << 20) + zlib;
        QTest::newRow("not zlib") << header(11) + QByteArray("this is not zlib at all");
        QTest::newRow("half written") << good.left(good.size() - 5);
        QTest::newRow("shorter than declared") << header(12) + zlib;
        QTest::newRow("longer than declared") << header(10) + zlib;
        // The first four characters, 2015, read as a length give 0x32303135, about 842 million
        // bytes, and no zlib stream follows.
        QTest::newRow("plain text") << QByteArray("2015-12-28_14.05.09<::>name<::>");
        // Prefix and stream are right here; decoding has to fail because the byte 0xFF cannot
        // occur in UTF-8.
        QTest::newRow("not UTF-8") << qCompress(QByteArray("\xff\xfe\x80 abc", 7));
    }

    void badFiles()
    {
        QFETCH(QByteArray, bytes);
        // Starts at true so the check proves that decode() itself reports the failure.
        // readReport() has no flag, so an empty string is its sign for a bad file.
        bool ok = true;
        QCOMPARE(ReportFile::decode(bytes, &ok), QString());
        QVERIFY(!ok);
        const QString path = TestSupport::homePath() + QStringLiteral("/bad.im");
        writeBytes(path, bytes);
        QCOMPARE(readReport(path), QString());
    }

    // A record of fewer than eleven fields is read; its missing fields are empty.
    void shortRecordReadsWithEmptyFields()
    {
        const QString path = TestSupport::homePath() + QStringLiteral("/short.im");
        writeBytes(path, qCompress(QStringLiteral("2015-12-28_14.05.09<::>اسم").toUtf8()));
        const QStringList fields = ReportFile::splitRecord(readReport(path));
        QCOMPARE(fields.size(), 2);
        QCOMPARE(ReportFile::field(fields, ReportFile::StudentName), QStringLiteral("اسم"));
        QCOMPARE(ReportFile::field(fields, ReportFile::Answers), QString());
        QCOMPARE(readReport(TestSupport::homePath() + QStringLiteral("/missing.im")), QString());
    }

    void emptyRecordRoundTrip()
    {
        // An empty record and a failed decode both give an empty string; the flag tells them
        // apart, so it starts at false.
        bool ok = false;
        QCOMPARE(ReportFile::decode(ReportFile::encode(QString()), &ok), QString());
        QVERIFY(ok);
    }
};

VORLESK_TEST_MAIN(TestReportFile)
#include "tst_reportfile.moc"
