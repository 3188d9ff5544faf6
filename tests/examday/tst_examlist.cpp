/*
 * Checks the text rules of the exam list without windows or a server, mostly as tables of input
 * and expected result. The functions under test form a chain: the payload is split into head and
 * list, the head gives status and server time, the list gives entries, and the entries are
 * filtered by their remaining seconds and sorted by start. Each stage has its own tests, so a
 * failure points to the stage that broke. The last test changes the time zone of the whole process
 * and puts it back at its end.
 */
#include "support/testmain.h"

#include "core/constants.h"
#include "core/examlist.h"

#include <ctime>

using namespace ExamList;

class TestExamList : public QObject
{
    Q_OBJECT
private slots:
    void splitPayload_data();
    void splitPayload();
    void readHead_data();
    void readHead();
    void readEntries_data();
    void readEntries();
    void secondsUntilEnd_data();
    void secondsUntilEnd();
    void acceptedEntriesSortedStably();
    void dateTimesIgnoreLocalDaylightSaving();
};

void TestExamList::splitPayload_data()
{
    // Values must be streamed in the order of the columns and with their exact types; plain
    // literals are turned into QString by QTest.
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("missing");
    // The head ends one character before the first marker, so the "|" is dropped, and later
    // markers stay in the list text.
    QTest::newRow("separator before marker") << "0<>a<>b<>2015-12-28 09:00:00<>c<>d|<|||>e1<|||>e2"
                                             << "0<>a<>b<>2015-12-28 09:00:00<>c<>d"
                                             << "e1<|||>e2" << false;
    // With the marker at position 0 there is no character to drop, and the head falls back to the
    // whole payload while the list is still cut out.
    QTest::newRow("marker first: whole payload is head") << "<|||>e1"
                                                         << "<|||>e1"
                                                         << "e1" << false;
    QTest::newRow("no marker") << "0<>a<>b<>t"
                               << "0<>a<>b<>t"
                               << "" << true;
    // The only character before the marker is the one dropped, which leaves an empty head but does
    // not count as a missing marker.
    QTest::newRow("one character before marker") << "x<|||>"
                                                 << ""
                                                 << "" << false;
    // The marker is at position 2, so the head keeps 1 character, "a", and "b" is lost.
    QTest::newRow("first marker only") << "ab<|||>c<|||>d"
                                       << "a"
                                       << "c<|||>d" << false;
    QTest::newRow("empty") << ""
                           << ""
                           << "" << true;
}

void TestExamList::splitPayload()
{
    QFETCH(QString, payload);
    QFETCH(QString, head);
    QFETCH(QString, list);
    QFETCH(bool, missing);
    const Parts parts = ExamList::splitPayload(payload);
    QCOMPARE(parts.head, head);
    QCOMPARE(parts.listText, list);
    QCOMPARE(parts.markerMissing, missing);
}

void TestExamList::readHead_data()
{
    QTest::addColumn<QString>("head");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("now");
    // Fields are separated by "<>"; the status is the first and the server time the fourth.
    QTest::newRow("six fields") << "0<>a<>b<>2015-12-28 09:00:00<>c<>d" << false << "0"
                                << "2015-12-28 09:00:00";
    QTest::newRow("status later") << "1<><><>2015-12-28 09:00:00" << false << "1"
                                  << "2015-12-28 09:00:00";
    // A missing time is no error at this stage: it comes back empty, and the head does not count
    // as blank.
    QTest::newRow("time missing") << "0<>a" << false << "0"
                                  << "";
    // White space alone makes a head blank, and then no status is read from it.
    QTest::newRow("blank") << " \r\n\t" << true << ""
                           << "";
    QTest::newRow("empty") << "" << true << ""
                           << "";
}

void TestExamList::readHead()
{
    QFETCH(QString, head);
    QFETCH(bool, blank);
    QFETCH(QString, status);
    QFETCH(QString, now);
    const Head h = ExamList::readHead(head);
    QCOMPARE(h.blank, blank);
    QCOMPARE(h.status, status);
    QCOMPARE(h.serverNow, now);
}

void TestExamList::readEntries_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("first"); // id, start, minutes, title, fifth
    QTest::addColumn<QStringList>("documents");
    QTest::addColumn<int>("count");
    // The first five fields are fixed and whatever follows is a document; "<:>" inside the title
    // does not split it.
    QTest::newRow("two documents")
        << "5<||>2015-12-28 09:30:00<||>30<||>الفقه<:>3<:>2<||>f<||>1|a|1|-1<||>1|b|1|-1"
        << QStringList {QStringLiteral("5"), QStringLiteral("2015-12-28 09:30:00"), QStringLiteral("30"),
                        QStringLiteral("الفقه<:>3<:>2"), QStringLiteral("f")}
        << QStringList {QStringLiteral("1|a|1|-1"), QStringLiteral("1|b|1|-1")} << 1;
    QTest::newRow("no document") << QStringLiteral("5<||>s<||>30<||>t<||>f")
                                 << QStringList {QStringLiteral("5"), QStringLiteral("s"),
                                                 QStringLiteral("30"), QStringLiteral("t"),
                                                 QStringLiteral("f")}
                                 << QStringList() << 1;
    // Missing fields read as empty strings, so a short entry is kept rather than refused.
    QTest::newRow("fields missing") << QStringLiteral("5<||>s")
                                    << QStringList {QStringLiteral("5"), QStringLiteral("s"),
                                                    QStringLiteral(""), QStringLiteral(""),
                                                    QStringLiteral("")}
                                    << QStringList() << 1;
    // Splitting an empty text gives one empty part, so the result is never an empty list here;
    // such an entry has no usable start and falls out when entries are filtered.
    QTest::newRow("empty list text is one empty entry")
        << QStringLiteral("")
        << QStringList {QStringLiteral(""), QStringLiteral(""), QStringLiteral(""), QStringLiteral(""),
                        QStringLiteral("")}
        << QStringList() << 1;
    // A trailing separator makes a sixth, empty field, which counts as a document, unlike the row
    // without one.
    QTest::newRow("empty document kept")
        << QStringLiteral("5<||>s<||>1<||>t<||>f<||>")
        << QStringList {QStringLiteral("5"), QStringLiteral("s"), QStringLiteral("1"), QStringLiteral("t"),
                        QStringLiteral("f")}
        << QStringList {QStringLiteral("")} << 1;
    // The trailing entry separator adds a third, empty entry.
    QTest::newRow("entries") << QStringLiteral("1<|||>2<|||>")
                             << QStringList {QStringLiteral("1"), QStringLiteral(""), QStringLiteral(""),
                                             QStringLiteral(""), QStringLiteral("")}
                             << QStringList() << 3;
}

void TestExamList::readEntries()
{
    QFETCH(QString, list);
    QFETCH(QStringList, first);
    QFETCH(QStringList, documents);
    QFETCH(int, count);
    const QList<Entry> entries = ExamList::readEntries(list);
    // A wrong count ends the test here, before first() is called on a list that might be empty.
    QCOMPARE(entries.size(), count);
    const Entry &e = entries.first();
    QCOMPARE((QStringList {e.id, e.start, e.minutes, e.title, e.fifth}), first);
    QCOMPARE(e.documents, documents);
}

void TestExamList::secondsUntilEnd_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("minutes");
    // The column is qint64, so the rows wrap their numbers in qint64(); a plain int would not
    // match the column's type.
    QTest::addColumn<qint64>("seconds");
    const QString now = QStringLiteral("2015-12-28 10:00:00");
    // The result is start plus minutes less server time: 09:00 and 60 minutes end at 10:00, which
    // leaves 0.
    QTest::newRow("ends exactly now") << now << "2015-12-28 09:00:00" << 60 << qint64(0);
    QTest::newRow("ends one second later") << "2015-12-28 09:59:59"
                                           << "2015-12-28 09:00:00" << 60 << qint64(1);
    // 1441 minutes are a day and one minute, so the end is 10:01:00 today, across the change of
    // date.
    QTest::newRow("started long ago") << now << "2015-12-27 10:00:00" << 1441 << qint64(60);
    QTest::newRow("later today") << now << "2015-12-28 11:00:00" << 30 << qint64(5400);
    // A start or server time that can't be read gives 0, the same value as an exam that ends right
    // now.
    QTest::newRow("start not in format") << now << "2015-12-28T11:00:00" << 30 << qint64(0);
    QTest::newRow("start empty") << now << "" << 30 << qint64(0);
    QTest::newRow("server time empty") << ""
                                       << "2015-12-28 11:00:00" << 30 << qint64(0);
    QTest::newRow("no duration") << now << "2015-12-28 11:00:00" << 0 << qint64(3600);
}

void TestExamList::secondsUntilEnd()
{
    QFETCH(QString, now);
    QFETCH(QString, start);
    QFETCH(int, minutes);
    QFETCH(qint64, seconds);
    QCOMPARE(ExamList::secondsUntilEnd(minutes, readDateTime(start), now), seconds);
}

void TestExamList::acceptedEntriesSortedStably()
{
    // At 10:00:00 "gone" ended an hour ago and "bad" has no readable start, so both are left out.
    // "e" runs until 10:01:00 and stays. "b" and "d" share one start, as do "a" and "c", and each
    // pair must keep its order from the list.
    const QString list = QStringLiteral("a<||>2015-12-28 11:00:00<||>30<|||>"
                                        "b<||>2015-12-28 10:30:00<||>30<|||>"
                                        "c<||>2015-12-28 11:00:00<||>30<|||>"
                                        "gone<||>2015-12-28 08:00:00<||>60<|||>"
                                        "d<||>2015-12-28 10:30:00<||>30<|||>"
                                        "bad<||>28/12/2015 11:00<||>30<|||>"
                                        "e<||>2015-12-28 09:00:00<||>61");
    QStringList ids;
    for (const Entry &e : acceptedEntries(ExamList::readEntries(list), QStringLiteral("2015-12-28 10:00:00")))
        ids << e.id;
    QCOMPARE(ids,
             (QStringList {QStringLiteral("e"), QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("a"),
                           QStringLiteral("c")}));
}

void TestExamList::dateTimesIgnoreLocalDaylightSaving()
{
    // Clocks in Berlin jump from 02:00 to 03:00 on 2021-03-28; the server's
    // times are taken as written.
    const QByteArray oldTz = qgetenv("TZ");
    // tzset makes the C library take up the changed TZ.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // This time does not exist on Berlin clocks, so it survives unchanged only if it is not read
    // as local time.
    const QDateTime gap = readDateTime(QStringLiteral("2021-03-28 02:30:00"));
    QVERIFY(gap.isValid());
    QCOMPARE(QLocale::c().toString(gap, Vorlesk::dateTimeFormat()), QStringLiteral("2021-03-28 02:30:00"));
    // 01:30 plus 120 minutes is 03:30, and from 01:00 that is two and a half hours, or 9000
    // seconds.
    QCOMPARE(ExamList::secondsUntilEnd(120, readDateTime(QStringLiteral("2021-03-28 01:30:00")),
                                       QStringLiteral("2021-03-28 01:00:00")),
             qint64(9000));
    // Two hours added in Berlin local time would show 04:00:00, because the clocks skip an hour on
    // the way.
    QCOMPARE(QLocale::c().toString(readDateTime(QStringLiteral("2021-03-28 01:00:00")).addSecs(7200),
                                   Vorlesk::dateTimeFormat()),
             QStringLiteral("2021-03-28 03:00:00"));
    // A null value means TZ was not set at all, which differs from set but empty, so it is removed
    // again.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

VORLESK_TEST_MAIN(TestExamList)
#include "tst_examlist.moc"

#include <QLocale>
