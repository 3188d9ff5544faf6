/*
 * Checks the functions behind the report list without any window: cell texts made from a record,
 * scanning a folder for one institute's reports, copying reports, reading damaged files and
 * forming file names. A slot ending in _data fills a table, and Qt Test runs the slot of the same
 * name once for each of its rows. The tests share no state; those that need files work in a
 * QTemporaryDir of their own, which is removed when the test returns.
 */
#include "support/testmain.h"

#include "core/reportfile.h"
#include "core/reportlist.h"
#include "reportfixture.h"

#include <QFileInfo>
#include <QTemporaryDir>

using ReportFixture::Record;

class TestReportList : public QObject
{
    Q_OBJECT
private slots:
    void rowTexts_data();
    void rowTexts();
    void scanKeepsOnlyCompleteReportsOfTheInstitute();
    void scanOrdersNewestFirstWhateverTheNames();
    void targetStaysInsideTheFolder_data();
    void targetStaysInsideTheFolder();
    void copyIntoFolderNeverReplacesNorLeaves();
    void copyReplacing();
    void damagedFiles_data();
    void damagedFiles();
    void namesReadNewestFirst();
    void distinctNames_data();
    void distinctNames();
};

void TestReportList::rowTexts_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("exam");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("date");

    Record r;
    // Cohort 3 and class 2 of the default record end up in the second line of the exam cell, and
    // the stamp's underscore and dots become a space and colons.
    QTest::newRow("stored by the client")
        << r.text() << QStringLiteral("امتحان الفقه: الجزء 1/2\n[ الفوج:3  الفصل:2 ]")
        << QStringLiteral("أحمد بن علي") << QStringLiteral("2015-12-28 14:05:09");
    // Missing fields read as empty; nothing is invented.
    QTest::newRow("two fields") << QStringLiteral("2016-01-02_08.00.00<::>سعيد")
                                << QStringLiteral("\n[ الفوج:  الفصل: ]") << QStringLiteral("سعيد")
                                << QStringLiteral("2016-01-02 08:00:00");
}

void TestReportList::rowTexts()
{
    QFETCH(QString, record);
    QFETCH(QString, exam);
    QFETCH(QString, name);
    QFETCH(QString, date);
    // The second row splits into just two fields, so the cell functions are asked for title,
    // cohort and class at positions past the end of the list. They must give empty text there; the
    // exam cell then begins with its line break.
    const QStringList f = ReportFile::splitRecord(record);
    QCOMPARE(ReportList::examCellText(f), exam);
    QCOMPARE(ReportList::nameCellText(f), name);
    QCOMPARE(ReportList::dateCellText(f), date);
}

void TestReportList::scanKeepsOnlyCompleteReportsOfTheInstitute()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    Record own;
    ReportFixture::writeReport(folder, QStringLiteral("own.im"), own);
    // A leading dot does not exclude a report: this file is expected in the result.
    ReportFixture::writeReport(folder, QStringLiteral(".hidden.im"), own);

    Record foreign;
    foreign.institute = QStringLiteral("معهد آخر");
    ReportFixture::writeReport(folder, QStringLiteral("foreign.im"), foreign);
    // Same lines, but written without the line break tag: not this institute.
    Record oneLine;
    oneLine.institute = QStringLiteral("معهد الفرقان للعلوم الشرعية");
    ReportFixture::writeReport(folder, QStringLiteral("oneline.im"), oneLine);

    // Ten fields with the right institute in fifth place, so the field count alone is what rules
    // this file out.
    ReportFixture::writeRaw(
        folder + QStringLiteral("/short.im"),
        QStringLiteral("a<::>b<::>c<::>d<::>معهد الفرقان<br />للعلوم الشرعية<::>f<::>g<::>h<::>i<::>j"));
    // The ending is matched exactly and with its case: neither .imx nor .IM counts as .im.
    ReportFixture::writeReport(folder, QStringLiteral("wrong-ending.imx"), own);
    ReportFixture::writeReport(folder, QStringLiteral("upper.IM"), own);
    QFile garbage(folder + QStringLiteral("/garbage.im"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("not compressed at all");
    garbage.close();
    // Opening for writing creates the file, and the temporary QFile closes it at once, which
    // leaves a report name with zero bytes behind it.
    QFile(folder + QStringLiteral("/empty.im")).open(QIODevice::WriteOnly);
    // A folder and a link to nothing, both with the right ending: the name alone does not make an
    // entry a report.
    QVERIFY(QDir(folder).mkdir(QStringLiteral("folder.im")));
    QVERIFY(QFile::link(folder + QStringLiteral("/nowhere"), folder + QStringLiteral("/dangling.im")));

    // A record with a shifted field (more than eleven) is still a report.
    Record shifted;
    // The extra separator gives twelve fields, which is why the loop below asks for at least
    // eleven instead of exactly eleven.
    shifted.answers += QStringLiteral("<::>extra");
    ReportFixture::writeReport(folder, QStringLiteral("shifted.im"), shifted);

    // The folder is passed with a closing slash here and without one further down. The path check
    // in the loop expects a single slash between folder and name.
    const QList<ReportList::Entry> entries =
        ReportList::scanFolder(folder + QLatin1Char('/'), ReportFixture::institute());
    QStringList names;
    for (const auto &e : entries) {
        names << e.fileName;
        QCOMPARE(e.path, folder + QLatin1Char('/') + e.fileName);
        QCOMPARE(e.fields.size() >= 11, true);
    }
    // The three reports have equal stamps and this test is about which files are kept, so the
    // order is taken out of the comparison.
    names.sort();
    QCOMPARE(
        names,
        (QStringList {QStringLiteral(".hidden.im"), QStringLiteral("own.im"), QStringLiteral("shifted.im")}));

    // The configured name may itself carry the tag; both sides are compared as lines.
    QCOMPARE(ReportList::scanFolder(folder, QStringLiteral("معهد الفرقان<br />للعلوم الشرعية")).size(), 3);
    // A folder that does not exist gives an empty list, the same as one without reports.
    QCOMPARE(ReportList::scanFolder(folder + QStringLiteral("/missing"), ReportFixture::institute()).size(),
             0);
}

// The order comes from the stamp inside the record. c.im is one second later than b.im and so
// stands before it, and d.im and e.im, with equal stamps, fall back to ascending names although
// e.im was written first.
void TestReportList::scanOrdersNewestFirstWhateverTheNames()
{
    QTemporaryDir dir;
    // File names in the opposite order of their stamps, and one tie.
    const QList<QPair<QString, QString>> files = {
        {QStringLiteral("a.im"), QStringLiteral("2014-05-01_09.00.00")},
        {QStringLiteral("b.im"), QStringLiteral("2015-12-28_14.05.09")},
        {QStringLiteral("c.im"), QStringLiteral("2015-12-28_14.05.10")},
        {QStringLiteral("e.im"), QStringLiteral("2016-01-01_00.00.00")},
        {QStringLiteral("d.im"), QStringLiteral("2016-01-01_00.00.00")},
    };
    for (const auto &file : files) {
        Record r;
        r.stamp = file.second;
        ReportFixture::writeReport(dir.path(), file.first, r);
    }
    QStringList order;
    for (const auto &e : ReportList::scanFolder(dir.path(), ReportFixture::institute()))
        order << e.fileName;
    QCOMPARE(order,
             (QStringList {QStringLiteral("d.im"), QStringLiteral("e.im"), QStringLiteral("c.im"),
                           QStringLiteral("b.im"), QStringLiteral("a.im")}));
}

void TestReportList::targetStaysInsideTheFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    // A name in the client's form, with title, cohort, class and stamp; the dots inside the stamp
    // must not get it refused.
    QTest::newRow("plain") << QStringLiteral("امتحان_الفقه__الجزء_1_2_الفوج3_الفصل2_2015-12-28_14.05.09.im")
                           << true;
    // Two dots are refused only as the whole name or as a step in a path; inside a longer name
    // they are ordinary characters.
    QTest::newRow("dots inside") << QStringLiteral("..report..im") << true;
    QTest::newRow("parent") << QStringLiteral("..") << false;
    QTest::newRow("self") << QStringLiteral(".") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("climbs out") << QStringLiteral("../outside.im") << false;
    QTest::newRow("climbs far") << QStringLiteral("../../../../etc/passwd") << false;
    QTest::newRow("absolute") << QStringLiteral("/tmp/outside.im") << false;
    QTest::newRow("sub folder") << QStringLiteral("sub/inside.im") << false;
    // The back slash is a separator on Windows and an ordinary character on Unix; it is refused on
    // both.
    QTest::newRow("back slash") << QStringLiteral("..\\outside.im") << false;
    // System calls take a path up to its first NUL, so this name would reach the disk as "a"
    // instead of the name that was checked.
    QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b.im") << false;
}

void TestReportList::targetStaysInsideTheFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/chosen");
    // The sub folder exists, so "sub/inside.im" could really be written. Its refusal has to come
    // from the check of the name, not from a missing folder.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    const QString target = ReportList::targetInside(folder, name);
    QCOMPARE(!target.isEmpty(), accepted);
    if (accepted)
        QCOMPARE(QFileInfo(target).absolutePath(), folder);

    // The copy writes nothing anywhere when the name is refused.
    QFile source(dir.path() + QStringLiteral("/source.im"));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("report");
    source.close();
    // copyIntoFolder must give the same verdict as targetInside for each name in the table.
    QCOMPARE(ReportList::copyIntoFolder(source.fileName(), folder, name), accepted);
    QStringList everything;
    for (QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        everything << it.next();
    // An accepted name leaves two files, the source and its copy; a refused one leaves the source
    // alone. Hidden files are searched too, so a leftover under a dotted name would raise the
    // count.
    QCOMPARE(everything.size(), accepted ? 2 : 1);
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/outside.im")));
}

void TestReportList::copyIntoFolderNeverReplacesNorLeaves()
{
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/r.im");
    ReportFixture::writeRaw(source, QStringLiteral("new"));
    const QString folder = dir.path() + QStringLiteral("/out");
    QDir().mkpath(folder);

    ReportFixture::writeRaw(folder + QStringLiteral("/r.im"), QStringLiteral("old"));
    const QByteArray old = ReportFixture::bytesOf(folder + QStringLiteral("/r.im"));
    // An occupied name is reported as false and the older file keeps its bytes. The caller has to
    // find another name.
    QVERIFY(!ReportList::copyIntoFolder(source, folder, QStringLiteral("r.im")));
    QCOMPARE(ReportFixture::bytesOf(folder + QStringLiteral("/r.im")), old);

    // A link planted under the report's name is never written through.
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere.im");
    // The link points to a file that does not exist. QFile::exists follows links and would call
    // this name free, while opening it for writing would create elsewhere.im outside the chosen
    // folder.
    QVERIFY(QFile::link(elsewhere, folder + QStringLiteral("/link.im")));
    QVERIFY(!ReportList::copyIntoFolder(source, folder, QStringLiteral("link.im")));
    QVERIFY(!QFile::exists(elsewhere));

    QVERIFY(ReportList::copyIntoFolder(source, folder, QStringLiteral("fresh.im")));
    QCOMPARE(ReportFixture::bytesOf(folder + QStringLiteral("/fresh.im")), ReportFixture::bytesOf(source));
    // The three entries are r.im, the dangling link.im and fresh.im.
    QCOMPARE(ReportFixture::filesIn(folder).size(), 3); // no temporary file left behind
}

// Unlike copyIntoFolder, this copy overwrites an existing file. A call that fails must leave the
// target as it was.
void TestReportList::copyReplacing()
{
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/r.im");
    ReportFixture::writeRaw(source, QStringLiteral("new"));
    const QByteArray bytes = ReportFixture::bytesOf(source);

    const QString target = dir.path() + QStringLiteral("/chosen.im");
    ReportFixture::writeRaw(target, QStringLiteral("old"));
    QVERIFY(ReportList::copyReplacing(source, target));
    QCOMPARE(ReportFixture::bytesOf(target), bytes);

    // The report chosen as its own target stays whole.
    QVERIFY(ReportList::copyReplacing(source, source));
    QCOMPARE(ReportFixture::bytesOf(source), bytes);

    // Targets that cannot be written, even with every right: false, nothing changed.
    const QString folderTarget = dir.path() + QStringLiteral("/folder.im");
    // The inner folder shows afterwards whether the refused copy removed or replaced anything.
    QDir().mkpath(folderTarget + QStringLiteral("/inner"));
    QVERIFY(!ReportList::copyReplacing(source, folderTarget));
    QVERIFY(QFileInfo(folderTarget + QStringLiteral("/inner")).isDir());
    // The parent in this path is a regular file, so no folder can be made there, whatever rights
    // the user has.
    QVERIFY(!ReportList::copyReplacing(source, target + QStringLiteral("/under-a-file.im")));
    QCOMPARE(ReportFixture::bytesOf(target), bytes);

    // A missing source has to be noticed before the target is touched, or the target would lose
    // its content for nothing.
    QVERIFY(!ReportList::copyReplacing(dir.path() + QStringLiteral("/missing.im"), target));
    QCOMPARE(ReportFixture::bytesOf(target), bytes);
}

// The list decompresses and decodes only the fields before the answers: a
// file damaged there is not listed; one damaged further on is, and its record
// reads as readReport reads it (nothing).
void TestReportList::damagedFiles_data()
{
    // "listed" is what readRow should return, "readable" whether readReport gives a text. The two
    // differ when the damage lies after the head, and also for a sound file that holds too few
    // fields.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("readable");
    const QByteArray whole = qCompress(Record().text().toUtf8());
    QTest::newRow("whole") << whole << true << true;
    // The byte E9 opens a three-byte UTF-8 sequence, and nothing follows it. It stands at the very
    // end, in the answers, so the head still decodes.
    QTest::newRow("answers not UTF-8") << qCompress(Record().text().toUtf8() + "caf\xe9") << true << false;
    QByteArray latin = Record().text().toUtf8();
    // replace() changes each occurrence, but "17" is found only once in the default text, as the
    // member number. That field belongs to the head, so the row cannot be listed.
    latin.replace("17", "\xe9");
    QTest::newRow("member number not UTF-8") << qCompress(latin) << false << false;
    Record big;
    // Answers that do not compress away: the cut falls in them.
    quint32 seed = 1;
    // A fixed seed gives the same letters on each run, and the unsigned product simply wraps at 32
    // bits. The letter is taken from the upper half because the low bits of such a generator
    // repeat after short periods. Random letters out of 26 need about 4.7 bits each, so 20000 of
    // them still fill nearly 12 kB when compressed.
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        big.answers += QChar('a' + int((seed >> 16) % 26));
    }
    const QByteArray bigFile = qCompress(big.text().toUtf8());
    // Half of the file is several thousand bytes, far more than the ten short fields of the head
    // take.
    QTest::newRow("cut in the answers") << bigFile.left(bigFile.size() / 2) << true << false;
    QByteArray flipped = bigFile;
    // A zlib stream ends with a four-byte checksum of the data. Changing its last byte but one
    // leaves all the content intact, so only a reader that goes on to the end notices.
    flipped[flipped.size() - 2] = char(flipped.at(flipped.size() - 2) ^ 0x55);
    QTest::newRow("checksum wrong") << flipped << true << false;
    // Of these twelve bytes four are the length and two the zlib header; the rest cannot hold the
    // head.
    QTest::newRow("cut in the head") << whole.left(12) << false << false;
    // Sections 0 to 9 are the first ten fields: the file is sound and readReport returns its text,
    // but without an eleventh field it is no report.
    QTest::newRow("ten fields") << qCompress(Record().text().section(QStringLiteral("<::>"), 0, 9).toUtf8())
                                << false << true;
}

void TestReportList::damagedFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, listed);
    QFETCH(bool, readable);
    QTemporaryDir dir;
    QFile out(dir.path() + QStringLiteral("/r.im"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The column already holds compressed bytes, so they are written as they are; writeRaw would
    // compress them a second time.
    out.write(file);
    out.close();
    QCOMPARE(!readReport(out.fileName()).isEmpty(), readable);
    ReportList::Row row;
    QCOMPARE(ReportList::readRow(dir.path(), QStringLiteral("r.im"), ReportFixture::institute(), &row),
             listed);
    if (listed) {
        QCOMPARE(row.nameCell, Record().name);
        // The row carries the ten fields before the answers and nothing after them.
        QCOMPARE(row.head, Record().text().split(QStringLiteral("<::>")).mid(0, 10));
        // The list is given a path and at() returns the record's text, which must be what
        // readReport gives for that file: an empty string when the answers are damaged.
        ReportList::RecordList records;
        records.append(row.path);
        QCOMPARE(records.at(0), readReport(out.fileName()));
    }
    // Whoever needs every report whole reads only the readable ones.
    QCOMPARE(ReportList::scanFolder(dir.path(), ReportFixture::institute()).size(),
             readable && listed ? 1 : 0);
}

// The stamp the client puts at the end of a name gives the reading order,
// so that the newest rows come first while a large folder is read.
void TestReportList::namesReadNewestFirst()
{
    QTemporaryDir dir;
    // The content "x" is no report, yet the names are returned: reportFileNames goes by the names
    // and does not look into the files.
    for (const char *name : {"fiqh_الفوج3_الفصل2_2015-12-28_14.05.09.im", "hand.im",
                             "tafsir_الفوج1_الفصل1_2016-01-02_08.00.00.im",
                             "fiqh_الفوج3_الفصل2_2015-12-28_14.05.09_18.im", "notes.txt", "b.im"})
        ReportFixture::writeRaw(dir.path() + QLatin1Char('/') + QString::fromUtf8(name), QStringLiteral("x"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.im")));
    // Later stamps come first. The two names with the same stamp follow in ascending order, the
    // dot sorting before the underscore, and names without a stamp come last, also ascending.
    QCOMPARE(ReportList::reportFileNames(dir.path()),
             (QStringList {QStringLiteral("tafsir_الفوج1_الفصل1_2016-01-02_08.00.00.im"),
                           QStringLiteral("fiqh_الفوج3_الفصل2_2015-12-28_14.05.09.im"),
                           QStringLiteral("fiqh_الفوج3_الفصل2_2015-12-28_14.05.09_18.im"),
                           QStringLiteral("b.im"), QStringLiteral("hand.im")}));
    // A member number and a counter after the stamp do not hide it. The time must be written with
    // dots, though: with dashes the result is empty and the name sorts among those without a
    // stamp.
    QCOMPARE(ReportList::stampInName(QStringLiteral("a_2015-12-28_14.05.09_18-2.im")),
             QStringLiteral("2015-12-28_14.05.09"));
    QCOMPARE(ReportList::stampInName(QStringLiteral("a_2015-12-28_14-05-09.im")), QString());
}

void TestReportList::distinctNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("distinct");
    const QString stamped = QStringLiteral("fiqh_الفوج3_الفصل2_2015-12-28_14.05.09.im");
    // With a tag the first attempt adds the tag alone, and later attempts add the counter after a
    // dash. Without a tag the counter itself follows the underscore.
    QTest::newRow("member number") << stamped << "4711" << 1
                                   << "fiqh_الفوج3_الفصل2_2015-12-28_14.05.09_4711.im";
    QTest::newRow("then a counter") << stamped << "4711" << 3
                                    << "fiqh_الفوج3_الفصل2_2015-12-28_14.05.09_4711-3.im";
    QTest::newRow("no member number") << stamped << "" << 2 << "fiqh_الفوج3_الفصل2_2015-12-28_14.05.09_2.im";
    // A name at the length limit: the title gives way, by whole letters.
    const QString longName =
        QString(104, QChar(0x0641)) + QStringLiteral("_الفوج3_الفصل2_2015-12-28_14.05.09.im");
    // The letter takes two bytes in UTF-8, so the name is 208 + 47 = 255 bytes long. "_4711" adds
    // five. Dropping two letters would give 256, so three go and 254 remain; the part from the
    // cohort on is kept whole.
    QTest::newRow("long name") << longName << "4711" << 1
                               << QString(101, QChar(0x0641))
            + QStringLiteral("_الفوج3_الفصل2_2015-12-28_14.05.09_4711.im");
}

void TestReportList::distinctNames()
{
    QFETCH(QString, name);
    QFETCH(QString, tag);
    QFETCH(int, n);
    QFETCH(QString, distinct);
    const QString made = ReportList::distinctName(name, tag, n);
    QCOMPARE(made, distinct);
    // The limit counts UTF-8 bytes. The number of characters would come out far too small for
    // Arabic names.
    QVERIFY(made.toUtf8().size() <= ReportFile::maxFileNameBytes());
}

VORLESK_TEST_MAIN(TestReportList)
#include "tst_reportlist.moc"
