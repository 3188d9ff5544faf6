#include "support/testmain.h"

#include "core/answers.h"
#include "core/clientstate.h"
#include "core/commands.h"
#include "core/reportfile.h"
#include "core/sendfields.h"

using Fields = QList<QPair<QString, QString>>;
Q_DECLARE_METATYPE(SendRoad)

namespace {
// The items after the server-URL item, in the order they are posted.
Fields posted(SendRoad road, const SendContent &content)
{
    ClientState state;
    state.serverUrl = QStringLiteral("http://127.0.0.1/brimol.php");
    Fields out;
    const Query query = Commands::buildQuery(QStringLiteral("send"), sendFields(road, content), state);
    for (int i = 1; i < query.size(); ++i)
        out << qMakePair(query.at(i).key, query.at(i).value);
    return out;
}

Fields expected(SendRoad road, const QString &answers, const QString &title)
{
    Fields out {{QStringLiteral("cmd"), QStringLiteral("send")}};
    if (road == SendRoad::StoredEdit)
        out << qMakePair(QStringLiteral("cmd2"), QStringLiteral("edit"));
    out << qMakePair(QStringLiteral("id_user"), QStringLiteral("808"))
        << qMakePair(QStringLiteral("isgroup"), QStringLiteral("الفوج 3"))
        << qMakePair(QStringLiteral("txt"), answers) << qMakePair(QStringLiteral("id"), QStringLiteral("31"))
        << qMakePair(QStringLiteral("titre"), title);
    return out;
}

const QString quotedTitle = QStringLiteral("امتحان 'الفقه' \"1\"");
} // namespace

// What "send" carries on each road for the same exam (member 808 of the
// group "الفوج 3", exam 31).
class TestSendFields : public QObject
{
    Q_OBJECT
private slots:
    void roads_data();
    void roads();
    void reportWrittenHereSendsItsAnswersAgain_data();
    void reportWrittenHereSendsItsAnswersAgain();
};

void TestSendFields::roads_data()
{
    QTest::addColumn<SendRoad>("road");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("answers"); // as the report holds them
    QTest::addColumn<QString>("sentTitle");
    QTest::addColumn<QString>("sentAnswers");

    // Quoted for submission: the page's it's "so" is kept as it`s ``so``.
    const QString quoted = QStringLiteral("1<:>q<:>1<:>it`s ``so``");
    QTest::newRow("live: title as received")
        << SendRoad::Live << quotedTitle << quoted << quotedTitle << quoted;
    QTest::newRow("stored: apostrophes dropped from the title")
        << SendRoad::Stored << quotedTitle << quoted << QStringLiteral("امتحان الفقه ``1``") << quoted;
    QTest::newRow("stored edit: cmd2 second")
        << SendRoad::StoredEdit << quotedTitle << quoted << QStringLiteral("امتحان الفقه ``1``") << quoted;

    // A report from elsewhere may still hold quotes in its answers.
    const QString raw = QStringLiteral("1<:>q<:>1<:>it's \"so\"");
    QTest::newRow("stored: raw quotes in the answers")
        << SendRoad::Stored << QStringLiteral("t") << raw << QStringLiteral("t")
        << QStringLiteral("1<:>q<:>1<:>it-s ``so``");
    QTest::newRow("live: answers taken as given")
        << SendRoad::Live << QStringLiteral("t") << raw << QStringLiteral("t") << raw;

    // Arabic, "|" (only a report from elsewhere holds one) and the field
    // separators themselves go unchanged on every road.
    const QString arabic =
        QStringLiteral("2<:>ما الصلاة؟<:>1<:>عماد الدين | ركن<:>اختر<:>3<:>2<:>[on]نعم<:>[no]لا");
    const QList<QPair<SendRoad, const char *>> roads = {
        {SendRoad::Live, "live"}, {SendRoad::Stored, "stored"}, {SendRoad::StoredEdit, "stored edit"}};
    for (const auto &road : roads)
        QTest::addRow("arabic, |, <:>: %s", road.second)
            << road.first << QStringLiteral("الفقه: الجزء 1/2") << arabic
            << QStringLiteral("الفقه: الجزء 1/2") << arabic;

    // Nothing answered: every question is still sent, with empty answers.
    const QString blank = QStringLiteral("2<:>q<:>1<:><:>c<:>2<:>2<:>[no]a<:>[no]b");
    QTest::newRow("empty answers") << SendRoad::Stored << QStringLiteral("t") << blank << QStringLiteral("t")
                                   << blank;
    // Empty fields are sent empty, not left out.
    QTest::newRow("empty title and answers, live")
        << SendRoad::Live << QString() << QString() << QString() << QString();
    QTest::newRow("empty title and answers, stored")
        << SendRoad::StoredEdit << QString() << QString() << QString() << QString();
}

void TestSendFields::roads()
{
    QFETCH(SendRoad, road);
    QFETCH(QString, title);
    QFETCH(QString, answers);
    QFETCH(QString, sentTitle);
    QFETCH(QString, sentAnswers);
    const SendContent content {QStringLiteral("808"), QStringLiteral("الفوج 3"), QStringLiteral("31"), title,
                               answers};
    QCOMPARE(posted(road, content), expected(road, sentAnswers, sentTitle));
}

void TestSendFields::reportWrittenHereSendsItsAnswersAgain_data()
{
    QTest::addColumn<QString>("collected");
    QTest::newRow("quotes") << QStringLiteral("1<:>q<:>1<:>it's \"so\" '' \"\"");
    QTest::newRow("apostrophe in a choice") << QStringLiteral("1<:>q<:>2<:>2<:>[on]it's<:>[no]\"no\"");
    QTest::newRow("empty") << QStringLiteral("1<:>q<:>1<:>");
}

// The hand-in writes the report, then a re-send of that report sends the
// same answers; only the title's apostrophes differ.
void TestSendFields::reportWrittenHereSendsItsAnswersAgain()
{
    QFETCH(QString, collected);
    ClientState state;
    state.memberNumber = 808;
    state.groupName = QStringLiteral("الفوج 3");
    const QString answers = Answers::quoteForSubmission(collected);
    const SendContent live {QString::number(state.memberNumber), state.groupName, QStringLiteral("31"),
                            quotedTitle, answers};
    const QStringList record = ReportFile::splitRecord(ReportFile::buildRecord(
        state, QStringLiteral("2015-12-28_14.05.09"), 31, 3, 2, quotedTitle, answers));

    const Fields sentLive = posted(SendRoad::Live, live);
    const Fields sentAgain = posted(SendRoad::Stored, SendContent::ofRecord(record));
    QCOMPARE(sentAgain, expected(SendRoad::Stored, answers, QStringLiteral("امتحان الفقه ``1``")));
    QCOMPARE(sentLive, expected(SendRoad::Live, answers, quotedTitle));
}

VORLESK_TEST_MAIN(TestSendFields)
#include "tst_sendfields.moc"
