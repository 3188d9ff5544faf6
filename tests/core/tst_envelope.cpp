/*
 * Checks how replies are taken apart and requests put together as text. Reply bytes are decoded,
 * the payload is cut out from between its markers in lower case, and size lines are filtered out;
 * a query list becomes a form body that a decoder must turn back into the same fields. The last
 * test reads numbers in several digit scripts. The tests share no state.
 */
#include "support/testmain.h"

#include "core/commands.h"
#include "core/envelope.h"
#include "core/numbers.h"
#include "support/testhttpserver.h"

class TestEnvelope : public QObject
{
    Q_OBJECT
private slots:
    void extract_data();
    void extract();
    void filter_data();
    void filter();
    void decodeStopsAtZeroByte();
    void encodedValuesSurviveAStandardDecoder();
    void serverUrlItem();
    void numbers_data();
    void numbers();
};

void TestEnvelope::extract_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("payload");
    QTest::newRow("framed") << "xxdebut|abc|finyy"
                            << "abc";
    QTest::newRow("empty") << "debut||fin"
                           << "";
    QTest::newRow("no end marker") << "debut|abc"
                                   << "";
    QTest::newRow("no begin marker") << "abc|fin"
                                     << "";
    // The bar after "debut" ends the begin marker and also starts "|fin", so the end marker lies
    // before the payload begins. The expected result is then all the text after "debut|", not the
    // empty string of the row without an end marker.
    QTest::newRow("end inside begin") << "debut|fin and more"
                                      << "fin and more";
    QTest::newRow("upper case") << "debut|OK|fin"
                                << "ok";
    QTest::newRow("begin is case-sensitive") << "DEBUT|ok|fin"
                                             << "";
    // A question starting with "fin" must not cut the list short.
    QTest::newRow("payload holding |fin") << "debut|2|Find x|1|-1|fine|1|5|fin"
                                          << "2|find x|1|-1|fine|1|5";
    // The payload runs to the last "|fin"; the one right after the begin marker belongs to it.
    QTest::newRow("markers at the very edges") << "debut||fin|fin"
                                               << "|fin";
    QTest::newRow("arabic") << "debut|محمد<:>a@b.c|fin"
                            << "محمد<:>a@b.c";
}

void TestEnvelope::extract()
{
    QFETCH(QString, reply);
    QFETCH(QString, payload);
    QCOMPARE(extractPayload(reply), payload);
}

void TestEnvelope::filter_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("junk line removed") << "A\r\n1f4\r\nB"
                                       << "ab";
    QTest::newRow("line with blank kept") << "A\r\nx y\r\nB"
                                          << "a\r\nx y\r\nb";
    QTest::newRow("arabic kept") << "A\r\nسلام\r\nB"
                                 << "a\r\nسلام\r\nb";
    QTest::newRow("no line breaks") << "Hello"
                                    << "hello";
    // Both size lines go together with the line breaks around them: "\r\n1a\r\n" and "\r\n0\r\n"
    // vanish, "ok" stays, and the last "\r\n" is left over.
    QTest::newRow("chunked body") << "\r\n1a\r\nok\r\n0\r\n\r\n"
                                  << "ok\r\n";
    QTest::newRow("single line break") << "a\r\nb"
                                       << "a\r\nb";
}

void TestEnvelope::filter()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(filterPayload(input), output);
}

void TestEnvelope::decodeStopsAtZeroByte()
{
    // The length is given because a QByteArray made from a plain C string would itself end at the
    // zero byte: 12 bytes of envelope, the zero and 8 more make 21.
    QCOMPARE(Envelope::decodeReply(QByteArray("debut|ok|fin\0trailing", 21)), QStringLiteral("debut|ok|fin"));
    // Invalid UTF-8 decodes to replacement characters and never crashes.
    const QString bad = Envelope::decodeReply(QByteArray("debut|\xff\xfe|fin"));
    QCOMPARE(extractPayload(bad).size(), 2);
}

void TestEnvelope::encodedValuesSurviveAStandardDecoder()
{
    // Holds what incomplete encoding would damage: a raw %41 would come back as A, a raw + as a
    // blank, and a raw & would split the field.
    const QString tricky = QStringLiteral("1+1 %41 & = # 100% \"quoted\" 'x' سلام/؟");
    Query query;
    // Without a value the address goes out unencoded and with no = after it.
    query << QueryItem {QStringLiteral("http://host/brimol.php"), QString(), false}
          << QueryItem {QStringLiteral("txt"), tricky, true}
          << QueryItem {QStringLiteral("k&=+"), QStringLiteral("v"), true};
    QByteArray body = encodeQueryBody(query);
    QVERIFY(body.startsWith("?http://host/brimol.php&txt="));
    QVERIFY(!body.contains(' '));
    QVERIFY(!body.contains('+'));
    body.remove(0, 1);
    const auto fields = TestHttpServer::decodeForm(body);
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields[0].first, QStringLiteral("http://host/brimol.php"));
    QCOMPARE(fields[1].second, tricky);
    QCOMPARE(fields[2].first, QStringLiteral("k&=+"));
}

void TestEnvelope::serverUrlItem()
{
    const Query plain = Commands::serverUrlItems(QStringLiteral("http://h/brimol.php"));
    QCOMPARE(plain.size(), 1);
    QVERIFY(!plain[0].hasValue);
    // Splitting at & gives two items; the first is cut again at its =, so the path stays in its
    // key.
    const Query split = Commands::serverUrlItems(QStringLiteral("http://h/b.php?a=1&b"));
    QCOMPARE(split.size(), 2);
    QCOMPARE(split[0].key, QStringLiteral("http://h/b.php?a"));
    QCOMPARE(split[0].value, QStringLiteral("1"));
    QCOMPARE(encodeQueryBody(plain), QByteArray("?http://h/brimol.php"));
}

void TestEnvelope::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("ok");
    QTest::newRow("ascii") << "17" << 17 << true;
    QTest::newRow("arabic-indic") << "١٧" << 17 << true;
    QTest::newRow("extended arabic-indic") << "۱۲۳" << 123 << true;
    QTest::newRow("negative") << "-5" << -5 << true;
    // Digits followed by letters are refused as a whole: the value is 0, not 12.
    QTest::newRow("text") << "12abc" << 0 << false;
    QTest::newRow("empty") << "" << 0 << false;
}

void TestEnvelope::numbers()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(bool, ok);
    // Starts as the opposite of the expected flag, so a readInt that leaves it untouched fails the
    // row.
    bool good = !ok;
    QCOMPARE(Numbers::readInt(text, &good), value);
    QCOMPARE(good, ok);
    QCOMPARE(Numbers::readFloat(QStringLiteral("١٢٫٥")), 12.5f);
}

VORLESK_TEST_MAIN(TestEnvelope)
#include "tst_envelope.moc"
