// Drafts of a running exam: the file, the page filled from it, the keeper's
// writes, and the answers kept on this computer that the student is offered
// to send.

#include "support/dialogscript.h"
#include "support/testhttpserver.h"
#include "support/testmain.h"

#include "common/clientwindows.h"
#include "core/answers.h"
#include "core/clientstate.h"
#include "core/examlist.h"
#include "core/receipts.h"
#include "core/reportfile.h"
#include "net/command.h"
#include "taking/FrmTimer.h"
#include "taking/FrmWeb.h"
#include "taking/drafts.h"
#include "taking/keptanswers.h"

#include <QDir>
#include <QFile>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {

// A free text, a text limited to 6 letters, several choices, one choice.
const QString document = QStringLiteral(
    "4|اشرح الوضوء|1|-1|كلمة|1|6|أركان الإيمان|2|3|الملائكة|الصلاة|الكتب|القبلة|3|2|الشمال|الجنوب");

QString answersWith(const QString &first, const QString &second, const QString &multi, const QString &single)
{
    auto marks = [](const QString &ticks, const QStringList &choices) {
        QString out;
        for (int i = 0; i < choices.size(); ++i)
            out += QStringLiteral("<:>")
                + (ticks.at(i) == QLatin1Char('1') ? QStringLiteral("[on]") : QStringLiteral("[no]"))
                + choices.at(i);
        return out;
    };
    return QStringLiteral("4<:>اشرح الوضوء<:>1<:>") + first + QStringLiteral("<:>كلمة<:>1<:>") + second
        + QStringLiteral("<:>أركان الإيمان<:>2<:>3")
        + marks(multi, {QStringLiteral("الملائكة"), QStringLiteral("الصلاة"), QStringLiteral("الكتب")})
        + QStringLiteral("<:>القبلة<:>3<:>2")
        + marks(single, {QStringLiteral("الشمال"), QStringLiteral("الجنوب")});
}

// A record of member 17 for exam 41 with these (saved, quoted) answers.
QString recordOf(const QString &stamp, const QString &answers, int examId = 41, int member = 17)
{
    const int saved = clientState().memberNumber;
    clientState().memberNumber = member;
    const QString record =
        ReportFile::buildRecord(clientState(), stamp, examId, 3, 2, QStringLiteral("الفقه"), answers);
    clientState().memberNumber = saved;
    return record;
}

Drafts::Draft draftOf(const QString &record, const QString &end = QStringLiteral("2015-12-28 10:00:00"),
                      const QString &server = QStringLiteral("2015-12-28 09:20:00"), qint64 utcMs = 1000000)
{
    Drafts::Draft d;
    d.end = end;
    d.serverTime = server;
    d.utcMs = utcMs;
    d.record = record;
    d.fields = ReportFile::splitRecord(record);
    return d;
}

bool writeDraft(const Drafts::Draft &draft, int member = 17, int examId = 41)
{
    QDir().mkpath(Drafts::folder());
    return ReportFile::writeFileAtomically(Drafts::pathFor(member, examId), Drafts::encode(draft));
}

} // namespace

class TestDrafts : public QObject
{
    ClientWindows &windows = clientWindows();
    Q_OBJECT

    TestHttpServer *m_server = nullptr;

    // The exam window with the document loaded and its keeper at work.
    FrmWeb *openExam()
    {
        auto *web = new FrmWeb;
        windows.examWindow = web;
        web->loadExam(41, 40, QStringLiteral("الفقه"),
                      ExamList::readDateTime(QStringLiteral("2015-12-28 09:20:00")), document, 3, 2);
        if (!QTest::qWaitFor([web] { return web->drafts() && web->drafts()->isKeeping(); }, 5000))
            return nullptr;
        return web;
    }

    QVariant js(FrmWeb *web, const QString &script)
    {
        return web->webView()->page()->mainFrame()->evaluateJavaScript(script);
    }

private slots:
    void init()
    {
        TestSupport::resetClient();
        delete m_server;
        m_server = new TestHttpServer(this);
        TestSupport::useStudent(m_server->url());
        QDir(ReportFile::folder()).removeRecursively();
        QDir(ReportFile::desktopFolder()).removeRecursively();
        QDir().mkpath(ReportFile::folder());
        QDir().mkpath(ReportFile::desktopFolder());
    }

    void cleanup()
    {
        TestSupport::resetClient();
        KeptAnswers::clearHeld();
    }

    // The file reads back whole or not at all.
    void draftFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("whole");
        const Drafts::Draft d =
            draftOf(recordOf(QStringLiteral("2015-12-28_09.20.05"), QStringLiteral("1<:>س<:>1<:>ج")));
        const QByteArray good = Drafts::encode(d);
        QTest::newRow("whole") << good << true;
        QTest::newRow("cut short") << good.left(good.size() - 3) << false;
        QTest::newRow("not compressed") << QByteArray("vorlesk-draft 1\nend x\n") << false;
        auto withText = [](const QString &text) { return ReportFile::encode(text); };
        const QString record = d.record;
        QTest::newRow("another magic") << withText(
            QStringLiteral("vorlesk-draft 2\nend 2015-12-28 10:00:00\nserver \nutc 1\n\n") + record)
                                       << false;
        QTest::newRow("end not a time")
            << withText(QStringLiteral("vorlesk-draft 1\nend soon\nserver \nutc 1\n\n") + record) << false;
        QTest::newRow("utc not a number") << withText(
            QStringLiteral("vorlesk-draft 1\nend 2015-12-28 10:00:00\nserver \nutc x\n\n") + record)
                                          << false;
        QTest::newRow("ten fields") << withText(
            QStringLiteral("vorlesk-draft 1\nend 2015-12-28 10:00:00\nserver \nutc 1\n\n")
            + record.section(QStringLiteral("<::>"), 0, 9))
                                    << false;
        QTest::newRow("server time unknown") << withText(
            QStringLiteral("vorlesk-draft 1\nend 2015-12-28 10:00:00\nserver \nutc 1\n\n") + record)
                                             << true;
    }

    void draftFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, whole);
        Drafts::Draft read;
        QCOMPARE(Drafts::decode(bytes, &read), whole);
        if (whole)
            QCOMPARE(read.fields.size(), int(ReportFile::FieldCount));
    }

    // Whether a draft's exam is over is reckoned from the computer's clock
    // and the server's clock seen at the last write.
    void isOver_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<bool>("over");
        const qint64 minute = 60 * 1000;
        QTest::newRow("killed at minute 20, back at 22")
            << QStringLiteral("2015-12-28 09:20:00") << 2 * minute << false;
        QTest::newRow("back at the end") << QStringLiteral("2015-12-28 09:20:00") << 40 * minute << true;
        QTest::newRow("back the next day")
            << QStringLiteral("2015-12-28 09:20:00") << 24 * 60 * minute << true;
        QTest::newRow("clock put back") << QStringLiteral("2015-12-28 09:20:00") << -5 * minute << false;
        QTest::newRow("server time unknown") << QString() << 24 * 60 * minute << false;
    }

    void isOver()
    {
        QFETCH(QString, server);
        QFETCH(qint64, laterMs);
        QFETCH(bool, over);
        const Drafts::Draft d = draftOf(recordOf(QStringLiteral("s"), QStringLiteral("1")),
                                        QStringLiteral("2015-12-28 10:00:00"), server, 5000000);
        QCOMPARE(Drafts::isOver(d, 5000000 + laterMs), over);
    }

    // The page is filled from kept answers before the student types: texts,
    // ticked boxes, the chosen option, and the quotes the report changed.
    void restoreFillsThePage_data()
    {
        QTest::addColumn<QString>("kept"); // as a report holds them
        QTest::addColumn<QString>("page"); // as the page then gives them
        const QString full =
            answersWith(QStringLiteral("النية \"شرط\" والماء 'طهور'"), QStringLiteral("أبجده"),
                        QStringLiteral("101"), QStringLiteral("01"));
        QTest::newRow("everything answered") << Answers::quoteForSubmission(full) << full;
        QTest::newRow("only a choice")
            << answersWith(QString(), QString(), QStringLiteral("000"), QStringLiteral("10"))
            << answersWith(QString(), QString(), QStringLiteral("000"), QStringLiteral("10"));
        QTest::newRow("several lines") << answersWith(QStringLiteral("سطر\nسطر ثان"), QString(),
                                                      QStringLiteral("010"), QStringLiteral("00"))
                                       << answersWith(QStringLiteral("سطر\nسطر ثان"), QString(),
                                                      QStringLiteral("010"), QStringLiteral("00"));
    }

    void restoreFillsThePage()
    {
        QFETCH(QString, kept);
        QFETCH(QString, page);
        QVERIFY(writeDraft(draftOf(recordOf(QStringLiteral("2015-12-28_09.19.58"), kept))));
        FrmWeb *web = openExam();
        QVERIFY(web);
        QVERIFY(web->drafts()->restored());
        QCOMPARE(web->collectAnswers(), page);
        // The note of the limited area follows what it holds.
        if (!page.contains(QStringLiteral("<:>كلمة<:>1<:><:>")))
            QCOMPARE(js(web,
                        QStringLiteral("document.getElementsByTagName('textarea')[1].parentNode."
                                       "firstElementChild.textContent"))
                         .toString(),
                     QStringLiteral("عدد الحروف المتبقية :1"));
    }

    // Answers that are not this page's (another version of the exam) are
    // never written over: they become a report, and the page opens empty.
    void foreignDraftBecomesAReport()
    {
        const QString other = QStringLiteral("1<:>سؤال آخر<:>1<:>جواب قديم");
        QVERIFY(writeDraft(draftOf(recordOf(QStringLiteral("2015-12-28_09.19.58"), other))));
        FrmWeb *web = openExam();
        QVERIFY(web);
        QVERIFY(!web->drafts()->restored());
        QCOMPARE(web->collectAnswers(), Answers::blank(document));
        const QStringList reports =
            QDir(ReportFile::folder()).entryList({QStringLiteral("*.im")}, QDir::Files);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(
            ReportFile::splitRecord(readReport(ReportFile::folder() + reports[0])).value(ReportFile::Answers),
            other);
        QVERIFY(!QFile::exists(Drafts::pathFor(17, 41)));
    }

    // The newest kept answers of the exam win: a report the server never
    // took beats an older draft; a received report is never used.
    void newestKeptAnswers_data()
    {
        QTest::addColumn<QString>("draftStamp"); // empty: no draft
        QTest::addColumn<QString>("reportStamp");
        QTest::addColumn<bool>("received");
        QTest::addColumn<QString>("from"); // "draft", "report" or nothing
        QTest::newRow("draft alone") << "2015-12-28_09.30.00" << QString() << false << "draft";
        QTest::newRow("newer unsent report") << "2015-12-28_09.30.00"
                                             << "2015-12-28_09.31.00" << false << "report";
        QTest::newRow("older unsent report") << "2015-12-28_09.30.00"
                                             << "2015-12-28_09.29.00" << false << "draft";
        QTest::newRow("same second") << "2015-12-28_09.30.00"
                                     << "2015-12-28_09.30.00" << false << "draft";
        QTest::newRow("report alone") << QString() << "2015-12-28_09.31.00" << false << "report";
        QTest::newRow("received report") << QString() << "2015-12-28_09.31.00" << true << QString();
    }

    void newestKeptAnswers()
    {
        QFETCH(QString, draftStamp);
        QFETCH(QString, reportStamp);
        QFETCH(bool, received);
        QFETCH(QString, from);
        if (!draftStamp.isEmpty())
            QVERIFY(writeDraft(draftOf(recordOf(draftStamp, QStringLiteral("draft")))));
        if (!reportStamp.isEmpty()) {
            const QString record = recordOf(reportStamp, QStringLiteral("report"));
            QVERIFY(ReportFile::save(ReportFile::fileNameOf(ReportFile::splitRecord(record)), record).any());
            // Another member's and another exam's reports of the same class are not it.
            const QString others[] = {recordOf(reportStamp, QStringLiteral("x"), 41, 18),
                                      recordOf(reportStamp, QStringLiteral("y"), 40, 17)};
            for (const QString &r : others)
                QVERIFY(ReportFile::save(
                            QStringLiteral("b_") + ReportFile::fileNameOf(ReportFile::splitRecord(r)), r)
                            .any());
            if (received)
                QVERIFY(Receipts::record(ReportFile::splitRecord(record), QStringLiteral("ok")));
        }
        const KeptAnswers::Source source = KeptAnswers::newestFor(17, 41, 3, 2);
        QCOMPARE(source.fields.value(ReportFile::Answers), from);
        QCOMPARE(source.isDraft, from == QLatin1String("draft"));
    }

    // Nothing typed, nothing written; every change is handed to the writer
    // at the next check, also the change back to an empty page.
    void keeperWritesChanges()
    {
        FrmWeb *web = openExam();
        QVERIFY(web);
        DraftKeeper *keeper = web->drafts();
        QVERIFY(!keeper->check());
        QVERIFY(keeper->writer().waitIdle());
        QVERIFY(!QFile::exists(Drafts::pathFor(17, 41)));

        js(web,
           QStringLiteral("document.getElementsByTagName('textarea')[0].value = 'الماء';"
                          "document.getElementsByTagName('input')[4].click();"));
        QVERIFY(keeper->check());
        QVERIFY(!keeper->check()); // unchanged
        QVERIFY(keeper->writer().waitIdle());
        Drafts::Draft draft;
        QVERIFY(Drafts::read(Drafts::pathFor(17, 41), &draft));
        QCOMPARE(
            draft.fields.value(ReportFile::Answers),
            answersWith(QStringLiteral("الماء"), QString(), QStringLiteral("000"), QStringLiteral("01")));
        QCOMPARE(draft.end, QStringLiteral("2015-12-28 10:00:00"));
        QCOMPARE(draft.fields.value(ReportFile::ExamId), QStringLiteral("41"));

        js(web,
           QStringLiteral("document.getElementsByTagName('textarea')[0].value = '';"
                          "document.getElementsByTagName('input')[3].click();"));
        QVERIFY(keeper->check());
        QVERIFY(keeper->writer().waitIdle());
        QVERIFY(Drafts::read(Drafts::pathFor(17, 41), &draft));
        QCOMPARE(draft.fields.value(ReportFile::Answers),
                 answersWith(QString(), QString(), QStringLiteral("000"), QStringLiteral("10")));
        QCOMPARE(keeper->writer().writesFailed(), 0);

        // Stopped (the submission has read the page for good): never again.
        keeper->stop();
        js(web, QStringLiteral("document.getElementsByTagName('textarea')[0].value = 'بعد';"));
        QVERIFY(!keeper->check());
        QVERIFY(!keeper->flush());
    }

    // The submission's report replaces the draft; a received send leaves a
    // receipt, and the draft is gone.
    void submissionEndsTheDraft()
    {
        auto *countdown = new FrmTimer;
        windows.countdownWindow = countdown;
        clientState().serverNow = QStringLiteral("2015-12-28 09:30:00");
        FrmWeb *web = openExam();
        QVERIFY(web);
        js(web, QStringLiteral("document.getElementsByTagName('textarea')[0].value = 'الماء';"));
        QVERIFY(web->drafts()->flush());
        QVERIFY(QFile::exists(Drafts::pathFor(17, 41)));
        m_server->enqueuePayload(QStringLiteral("ok"));
        DialogScript script;
        countdown->submitAnswers();
        QVERIFY(!QFile::exists(Drafts::pathFor(17, 41)));
        const QList<ReportList::Entry> unsent = KeptAnswers::unsentReports();
        QVERIFY(unsent.isEmpty());
        QCOMPARE(QDir(ReportFile::folder()).entryList({QStringLiteral("*.im")}, QDir::Files).size(), 1);
    }

    // Receipts: a report is settled by its own "ok" or "deja", or by a later
    // report of the same member and exam that the server took.
    void receipts_data()
    {
        QTest::addColumn<QString>("takenStamp");
        QTest::addColumn<QString>("takenMember");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("settled");
        QTest::newRow("itself, ok") << "2015-12-28_09.30.00"
                                    << "17"
                                    << "ok" << true;
        QTest::newRow("itself, deja") << "2015-12-28_09.30.00"
                                      << "17"
                                      << "deja" << true;
        QTest::newRow("a later one") << "2015-12-28_09.31.00"
                                     << "17"
                                     << "ok" << true;
        QTest::newRow("an earlier one") << "2015-12-28_09.29.00"
                                        << "17"
                                        << "ok" << false;
        QTest::newRow("another member's") << "2015-12-28_09.31.00"
                                          << "18"
                                          << "ok" << false;
        QTest::newRow("refused, not a receipt") << "2015-12-28_09.30.00"
                                                << "17"
                                                << "no exam" << false;
    }

    void receipts()
    {
        QFETCH(QString, takenStamp);
        QFETCH(QString, takenMember);
        QFETCH(QString, reply);
        QFETCH(bool, settled);
        QStringList taken = ReportFile::splitRecord(recordOf(takenStamp, QStringLiteral("a")));
        taken[ReportFile::MemberNumber] = takenMember;
        QCOMPARE(Receipts::record(taken, reply),
                 reply == QLatin1String("ok") || reply == QLatin1String("deja"));
        const QStringList mine =
            ReportFile::splitRecord(recordOf(QStringLiteral("2015-12-28_09.30.00"), QStringLiteral("b")));
        QCOMPARE(Receipts::load().settled(mine), settled);
    }

    // A crash that cut the last line short spoils that line alone.
    void receiptsSurviveATornLine()
    {
        const QStringList first =
            ReportFile::splitRecord(recordOf(QStringLiteral("2015-12-28_09.30.00"), QStringLiteral("a"), 41));
        const QStringList second =
            ReportFile::splitRecord(recordOf(QStringLiteral("2015-12-28_09.30.00"), QStringLiteral("a"), 42));
        QVERIFY(Receipts::record(first, QStringLiteral("ok")));
        QFile file(Receipts::path());
        QVERIFY(file.open(QIODevice::Append));
        file.write("17\t43\t2015-12-28_0");
        file.close();
        QVERIFY(Receipts::record(second, QStringLiteral("deja")));
        const Receipts::Book book = Receipts::load();
        QCOMPARE(book.replyFor(first), QStringLiteral("ok"));
        QCOMPARE(book.replyFor(second), QStringLiteral("deja"));
        QCOMPARE(book.replies.size(), 2);
    }

    // One step sends every unsent report, newest first; a newer report of
    // an exam taken settles the older ones; a dead line stops the round.
    void offerSendsInOneStep()
    {
        auto save = [](const QString &stamp, const QString &answers, int exam) {
            const QString record = recordOf(stamp, answers, exam);
            return ReportFile::save(ReportFile::fileNameOf(ReportFile::splitRecord(record)), record).any();
        };
        QVERIFY(save(QStringLiteral("2015-12-28_09.10.00"), QStringLiteral("old"), 41));
        QVERIFY(save(QStringLiteral("2015-12-28_09.40.00"), QStringLiteral("new"), 41));
        QVERIFY(save(QStringLiteral("2015-12-28_11.00.00"), QStringLiteral("other"), 42));
        const QList<ReportList::Entry> unsent = KeptAnswers::unsentReports();
        QCOMPARE(unsent.size(), 3);

        // The line is down: one attempt, one message, nothing marked.
        m_server->enqueueStatus(503);
        DialogScript script;
        KeptAnswers::offerToSend(unsent);
        QCOMPARE(script.texts(),
                 (QStringList {KeptAnswers::offerText(unsent), SharedMessages::connectionFailure()}));
        QCOMPARE(m_server->requests.size(), 1);
        QCOMPARE(KeptAnswers::unsentReports().size(), 3);

        m_server->enqueuePayload(QStringLiteral("ok"));
        m_server->enqueuePayload(QStringLiteral("ok"));
        script.messages.clear();
        KeptAnswers::offerToSend(KeptAnswers::unsentReports());
        QCOMPARE(m_server->requests.size(), 3);
        QCOMPARE(m_server->requests[1].field(QStringLiteral("txt")), QStringLiteral("other"));
        QCOMPARE(m_server->requests[2].field(QStringLiteral("txt")), QStringLiteral("new"));
        QCOMPARE(script.texts().size(), 3); // the question, then each send's own message
        QVERIFY(KeptAnswers::unsentReports().isEmpty());

        // No: nothing is sent.
        QVERIFY(save(QStringLiteral("2015-12-28_12.00.00"), QStringLiteral("later"), 43));
        script.answers = {QMessageBox::No};
        KeptAnswers::offerToSend(KeptAnswers::unsentReports());
        QCOMPARE(m_server->requests.size(), 3);
    }

    // Started again with less than a minute left: the exam is not opened,
    // nothing is sent for it, and its draft becomes a report that is offered.
    void noTimeLeftKeepsTheDraft()
    {
        QVERIFY(writeDraft(
            draftOf(recordOf(QStringLiteral("2015-12-28_09.58.00"), QStringLiteral("1<:>س<:>1<:>ج")))));
        ClientState &state = clientState();
        state.serverNow = QStringLiteral("2015-12-28 09:59:30");
        state.secondsSinceServerNow = 0;
        auto *countdown = new FrmTimer;
        windows.countdownWindow = countdown;
        countdown->examIds << QStringLiteral("41");
        countdown->examStarts << QStringLiteral("2015-12-28 09:20:00");
        countdown->examMinutes << QStringLiteral("40");
        countdown->examTitles << QStringLiteral("الفقه<:>3<:>2");
        countdown->examFifthFields << QString();
        countdown->examDocumentOwners << QStringLiteral("41");
        countdown->examDocuments << document;
        DialogScript script;
        script.answers = {QMessageBox::Ok, QMessageBox::No};
        countdown->slotTime();

        QVERIFY(!windows.examWindow);
        QVERIFY(!countdown->examRunning);
        QVERIFY(countdown->examIds.isEmpty());
        const QList<ReportList::Entry> unsent = KeptAnswers::unsentReports();
        QCOMPARE(unsent.size(), 1);
        QCOMPARE(script.texts(),
                 (QStringList {FrmTimer::noTimeLeftMessage(QStringLiteral("الفقه"), 3, 2),
                               KeptAnswers::offerText(unsent)}));
        QCOMPARE(unsent.at(0).fields.value(ReportFile::Answers), QStringLiteral("1<:>س<:>1<:>ج"));
        QVERIFY(!QFile::exists(Drafts::pathFor(17, 41)));
        QCOMPARE(m_server->count(QStringLiteral("send")), 0);
        QCOMPARE(m_server->count(QStringLiteral("login4")), 1); // the day's exams asked for once more
        QCOMPARE(state.quitRequests, 1); // nothing else is left of the day
    }

    // After the day's list: this member's drafts of exams it no longer lists
    // become reports; listed ones wait, other members' are left alone.
    void unlistedDraftsBecomeReports()
    {
        QVERIFY(writeDraft(draftOf(recordOf(QStringLiteral("2015-12-28_09.20.00"), QStringLiteral("a"), 41)),
                           17, 41));
        QVERIFY(writeDraft(draftOf(recordOf(QStringLiteral("2015-12-28_09.20.00"), QStringLiteral("b"), 42)),
                           17, 42));
        QVERIFY(writeDraft(
            draftOf(recordOf(QStringLiteral("2015-12-28_09.20.00"), QStringLiteral("c"), 41, 18)), 18, 41));
        const QList<ReportList::Entry> made = KeptAnswers::settleUnlistedDrafts(17, {QStringLiteral("42")});
        QCOMPARE(made.size(), 1);
        QCOMPARE(made[0].fields.value(ReportFile::Answers), QStringLiteral("a"));
        QVERIFY(QFile::exists(made[0].path));
        QVERIFY(!QFile::exists(Drafts::pathFor(17, 41)));
        QVERIFY(QFile::exists(Drafts::pathFor(17, 42)));
        QVERIFY(QFile::exists(Drafts::pathFor(18, 41)));
        // The desktop copy, as every report has.
        QVERIFY(QFile::exists(ReportFile::desktopFolder() + QLatin1Char('/') + made[0].fileName));
    }
};

VORLESK_TEST_MAIN(TestDrafts)
#include "tst_drafts.moc"
