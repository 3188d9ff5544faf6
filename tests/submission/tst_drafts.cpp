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
#include <QFileInfo>
#include <QTextLayout>

#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <sys/stat.h>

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

// The permission bits of a file or folder.
int modeOf(const QString &path)
{
    struct stat st
    { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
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

    // The day's schedule with exam 41 (09:20, 40 minutes) due, the server's clock at now.
    FrmTimer *scheduleAt(const QString &now)
    {
        ClientState &state = clientState();
        state.serverNow = now;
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
        return countdown;
    }

    QVariant js(FrmWeb *web, const QString &script)
    {
        return web->webView()->page()->mainFrame()->evaluateJavaScript(script);
    }

    // The student types a letter; the keeper's next check writes it, the
    // one after shows how that went.
    bool typeAndKeep(FrmWeb *web, const QString &letter)
    {
        js(web, QStringLiteral("document.getElementsByTagName('textarea')[0].value += '%1';").arg(letter));
        DraftKeeper *keeper = web->drafts();
        if (!keeper->check() || !keeper->writer().waitIdle())
            return false;
        keeper->check();
        return true;
    }

    void closeExam(FrmWeb *web)
    {
        web->drafts()->stop();
        windows.examWindow.clear();
        delete web;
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

    // The writer's encoder compresses again only what changed: each draft of
    // a run of edits is the bytes of a fresh encode and reads back whole,
    // through the reader of reports as well (the qCompress layout).
    void encoderReusesOnlyWhatIsUnchanged()
    {
        QStringList answers;
        for (int q = 0; q < 400; ++q)
            answers << QStringLiteral("سؤال %1<:>1<:>جواب طويل عن السؤال رقم %1 فيه ما فيه").arg(q);
        const QString base = QStringLiteral("400<:>") + answers.join(QStringLiteral("<:>"));
        const QString stamp = QStringLiteral("2015-12-28_09.20.05");
        const QString middle = base.left(base.size() / 2) + QStringLiteral("ي") + base.mid(base.size() / 2);
        const QStringList runs = {
            base,
            middle, // a letter typed in the middle
            middle + QStringLiteral("ب"), // and at the end
            middle.left(9000) + middle.mid(9003), // a separator removed
            middle.left(3000) + QString(20000, QChar(0x0628)) + middle.mid(3000), // a long paste
            base, // back as it was
            QString(), // nothing at all
            QString(9000, QLatin1Char('x')), // no separator
            base,
        };
        Drafts::Encoder encoder;
        qint64 utc = 1000000;
        for (const QString &run : runs) {
            const Drafts::Draft d = draftOf(recordOf(stamp, run), QStringLiteral("2015-12-28 10:00:00"),
                                            QStringLiteral("2015-12-28 09:20:00"), ++utc);
            const QByteArray bytes = encoder.encode(d);
            QCOMPARE(bytes, Drafts::encode(d));
            Drafts::Draft read;
            QVERIFY(Drafts::decode(bytes, &read));
            QCOMPARE(read.record, d.record);
            QCOMPARE(read.utcMs, utc);
            const QString whole = QString::fromUtf8(qUncompress(bytes));
            QVERIFY(whole.endsWith(d.record));
        }
    }

    // Whether a draft's exam is over is reckoned on the boot clock from the
    // server's clock seen at the last write, and only in the same run of the
    // computer; the wall clock (utcMs) plays no part, however far it moved.
    void isOver_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("boot"); // the boot id now
        QTest::addColumn<qint64>("laterMs"); // on the boot clock
        QTest::addColumn<bool>("over");
        const qint64 minute = 60 * 1000;
        const QString same = QStringLiteral("boot-a");
        const QString server = QStringLiteral("2015-12-28 09:20:00");
        QTest::newRow("killed at minute 20, back at 22") << server << same << 2 * minute << false;
        QTest::newRow("back at the end") << server << same << 40 * minute << true;
        QTest::newRow("back the next day") << server << same << 24 * 60 * minute << true;
        QTest::newRow("computer started again")
            << server << QStringLiteral("boot-b") << 24 * 60 * minute << false;
        QTest::newRow("boot clock went back") << server << same << -5 * minute << false;
        QTest::newRow("server time unknown") << QString() << same << 24 * 60 * minute << false;
    }

    void isOver()
    {
        QFETCH(QString, server);
        QFETCH(QString, boot);
        QFETCH(qint64, laterMs);
        QFETCH(bool, over);
        Drafts::Draft d = draftOf(recordOf(QStringLiteral("s"), QStringLiteral("1")),
                                  QStringLiteral("2015-12-28 10:00:00"), server, 5000000);
        d.bootId = QStringLiteral("boot-a");
        d.bootMs = 7000000;
        QVERIFY(Drafts::decode(Drafts::encode(d), &d));
        QCOMPARE(Drafts::isOver(d, boot, 7000000 + laterMs), over);
        // A draft of the first version knows no boot: never over by a clock.
        Drafts::Draft old = d;
        old.bootId.clear();
        QVERIFY(!Drafts::isOver(old, boot, 7000000 + laterMs));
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

    // A draft under this member's name whose record is another member's (a
    // classmate's file copied in) or another exam's is never filled in nor
    // written over: it becomes a report of whom it names.
    void draftUnderAnotherNameIsNotUsed_data()
    {
        QTest::addColumn<int>("member");
        QTest::addColumn<int>("exam");
        QTest::newRow("a classmate's") << 18 << 41;
        QTest::newRow("another exam's") << 17 << 40;
    }

    void draftUnderAnotherNameIsNotUsed()
    {
        QFETCH(int, member);
        QFETCH(int, exam);
        const QString theirs =
            answersWith(QStringLiteral("جواب غيري"), QString(), QStringLiteral("100"), QStringLiteral("10"));
        QVERIFY(writeDraft(draftOf(recordOf(QStringLiteral("2015-12-28_09.19.58"), theirs, exam, member)), 17,
                           41));
        QVERIFY(KeptAnswers::newestFor(17, 41, 3, 2).fields.isEmpty());
        FrmWeb *web = openExam();
        QVERIFY(web);
        QVERIFY(!web->drafts()->restored());
        QCOMPARE(web->collectAnswers(), Answers::blank(document));
        const QList<ReportList::Entry> reports = KeptAnswers::unsentReports();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].fields.value(ReportFile::MemberNumber), QString::number(member));
        QCOMPARE(reports[0].fields.value(ReportFile::Answers), theirs);
        // This member's own draft takes the name from now on.
        QVERIFY(typeAndKeep(web, QStringLiteral("م")));
        Drafts::Draft mine;
        QVERIFY(Drafts::read(Drafts::pathFor(17, 41), &mine));
        QCOMPARE(mine.fields.value(ReportFile::MemberNumber), QStringLiteral("17"));
        QVERIFY(web->keepingNotice().isEmpty());
    }

    // A damaged draft (cut short, random bytes, empty) is renamed aside,
    // never written over, and the exam window names the file.
    void damagedDraftIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = Drafts::encode(
            draftOf(recordOf(QStringLiteral("2015-12-28_09.19.58"), QStringLiteral("1<:>س<:>1<:>ج"))));
        QTest::newRow("cut short") << good.left(good.size() / 2);
        static const char noise[] = "\x8f\x01\xff"
                                    "zz\0\x13 not a draft";
        QTest::newRow("random bytes") << QByteArray(noise, int(sizeof noise) - 1);
        QTest::newRow("empty") << QByteArray();
    }

    void damagedDraftIsSetAside()
    {
        QFETCH(QByteArray, bytes);
        QDir().mkpath(Drafts::folder());
        QFile file(Drafts::pathFor(17, 41));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        FrmWeb *web = openExam();
        QVERIFY(web);
        const QString aside = Drafts::pathFor(17, 41) + QStringLiteral(".damaged");
        QCOMPARE(web->keepingNotice(), DraftKeeper::damagedSetAside({aside}));
        QVERIFY(web->keepingNotice().contains(Answers::leftToRight(aside)));
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
        QCOMPARE(web->collectAnswers(), Answers::blank(document));
        QVERIFY(typeAndKeep(web, QStringLiteral("م")));
        QVERIFY(QFile::exists(aside));
        Drafts::Draft fresh;
        QVERIFY(Drafts::read(Drafts::pathFor(17, 41), &fresh));
    }

    // Drafts that the report folder refuses (a file where its folder should
    // be) go to the desktop, then to memory; the exam window says so without
    // a box, the exam goes on, and the answers come back from the desktop
    // after a crash. The notice goes once the folder takes drafts again.
    void draftsFallBackWithANotice()
    {
        QDir(Drafts::folder()).removeRecursively();
        const QString blocked = Drafts::folder().chopped(1);
        QFile blocker(blocked);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        DialogScript script;
        FrmWeb *web = openExam();
        QVERIFY(web);
        QVERIFY(web->keepingNotice().isEmpty());
        QVERIFY(typeAndKeep(web, QStringLiteral("ا")));
        const QString onDesktop = Drafts::fallbackFolder() + QStringLiteral("17_41.draft");
        QCOMPARE(web->keepingNotice(), DraftKeeper::writtenElsewhere(onDesktop));
        QVERIFY(web->keepingNotice().contains(Answers::leftToRight(onDesktop)));
        QCOMPARE(modeOf(onDesktop), 0600);
        QCOMPARE(modeOf(Drafts::fallbackFolder()), 0700);
        QVERIFY(script.texts().isEmpty());
        QVERIFY(web->isVisible());

        // The program dies; the next start fills the page from the desktop.
        const QString typed = web->collectAnswers();
        closeExam(web);
        web = openExam();
        QVERIFY(web);
        QVERIFY(web->drafts()->restored());
        QCOMPARE(web->collectAnswers(), typed);

        // The desktop refuses too: in memory only, and the student is told.
        QDir(Drafts::fallbackFolder()).removeRecursively();
        QFile desk(Drafts::fallbackFolder().chopped(1));
        QVERIFY(desk.open(QIODevice::WriteOnly));
        desk.close();
        QVERIFY(typeAndKeep(web, QStringLiteral("ب")));
        QCOMPARE(web->keepingNotice(), DraftKeeper::writtenNowhere());
        QVERIFY(script.texts().isEmpty());

        // The folder is a folder again: the notice goes.
        QVERIFY(QFile::remove(blocked));
        QVERIFY(typeAndKeep(web, QStringLiteral("ت")));
        QVERIFY(web->keepingNotice().isEmpty());
        Drafts::Draft draft;
        QVERIFY(Drafts::read(Drafts::pathFor(17, 41), &draft));
        QCOMPARE(draft.fields.value(ReportFile::Answers), Answers::quoteForSubmission(web->collectAnswers()));
    }

    // Of a draft in each place the later one is used, by the boot clock when
    // both were written in this run of the computer: a restart under a clock
    // two hours ahead must not make its older draft look newer.
    void newestDraftOfTwoPlaces_data()
    {
        QTest::addColumn<QString>("fallbackBoot");
        QTest::addColumn<QString>("wins");
        QTest::newRow("same run: the boot clock") << QStringLiteral("boot-a") << QStringLiteral("desktop");
        QTest::newRow("another run: the stamps") << QStringLiteral("boot-b") << QStringLiteral("folder");
    }

    void newestDraftOfTwoPlaces()
    {
        QFETCH(QString, fallbackBoot);
        QFETCH(QString, wins);
        Drafts::Draft inFolder =
            draftOf(recordOf(QStringLiteral("2015-12-28_11.30.00"), QStringLiteral("folder")));
        inFolder.bootId = QStringLiteral("boot-a");
        inFolder.bootMs = 1000;
        Drafts::Draft onDesktop =
            draftOf(recordOf(QStringLiteral("2015-12-28_09.31.00"), QStringLiteral("desktop")));
        onDesktop.bootId = fallbackBoot;
        onDesktop.bootMs = 2000;
        QVERIFY(writeDraft(inFolder));
        QVERIFY(QDir().mkpath(Drafts::fallbackFolder()));
        QVERIFY(
            ReportFile::writeFileAtomically(Drafts::pathsFor(17, 41).value(1), Drafts::encode(onDesktop)));
        Drafts::Draft newest;
        QVERIFY(Drafts::newestOf(17, 41, &newest));
        QCOMPARE(newest.fields.value(ReportFile::Answers), wins);
        QCOMPARE(KeptAnswers::newestFor(17, 41, 3, 2).fields.value(ReportFile::Answers), wins);
    }

    // A report's path inside a right-to-left message reads left to right as
    // the file is named: folders first, then the title, cohort, class, date
    // and time in order (without the marks the date came out reversed).
    void pathsReadLeftToRight()
    {
        const QString path =
            QStringLiteral("/home/ahmad/.vorlesk/العقيدة_الفوج1_الفصل1_2026-12-18_21.47.00.im");
        for (const QString &text : {Answers::keptNotSent(path), Answers::savedElsewhere(path),
                                    KeptAnswers::savedAt(path), DraftKeeper::writtenElsewhere(path)}) {
            QTextLayout layout(text, QApplication::font());
            QTextOption option;
            option.setTextDirection(Qt::RightToLeft);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(100000); // one line
            layout.endLayout();
            const QTextLine line = layout.lineAt(0);
            // The pieces as the message holds them, marks and all.
            auto x = [&](const QString &piece) {
                const QString marked = Answers::leftToRight(piece).mid(2).chopped(2);
                const int at = text.indexOf(marked);
                return at < 0 ? -1.0 : line.cursorToX(at);
            };
            const QStringList order = {
                QStringLiteral("/home"), QStringLiteral(".vorlesk"), QStringLiteral("_الفوج1"),
                QStringLiteral("2026"),  QStringLiteral("-12"),      QStringLiteral("-18"),
                QStringLiteral("21."),   QStringLiteral(".47"),      QStringLiteral(".im")};
            for (int i = 1; i < order.size(); ++i)
                QVERIFY2(x(order.at(i - 1)) < x(order.at(i)),
                         qPrintable(order.at(i - 1) + QStringLiteral(" not left of ") + order.at(i)));
        }
    }

    // Answers on this computer are for this account alone: drafts, reports,
    // desktop copies and receipts 0600, their folders 0700, also a report
    // folder an earlier version left open.
    void answersAreOwnerOnly()
    {
        QVERIFY(QFile::setPermissions(ReportFile::folder(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther));
        FrmWeb *web = openExam();
        QVERIFY(web);
        QVERIFY(typeAndKeep(web, QStringLiteral("ا")));
        const QString record = recordOf(QStringLiteral("2015-12-28_09.30.00"), QStringLiteral("a"));
        const ReportFile::Saved saved =
            ReportFile::save(ReportFile::fileNameOf(ReportFile::splitRecord(record)), record);
        QVERIFY(!saved.folderPath.isEmpty() && !saved.desktopPath.isEmpty());
        QVERIFY(Receipts::record(ReportFile::splitRecord(record), QStringLiteral("ok")));
        for (const QString &file :
             {Drafts::pathFor(17, 41), saved.folderPath, saved.desktopPath, Receipts::path()})
            QVERIFY2(modeOf(file) == 0600, qPrintable(file + QStringLiteral(" %1").arg(modeOf(file), 0, 8)));
        for (const QString &dir : {ReportFile::folder(), Drafts::folder()})
            QVERIFY2(modeOf(dir) == 0700, qPrintable(dir + QStringLiteral(" %1").arg(modeOf(dir), 0, 8)));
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

    // One step sends every unsent report, newest first, and one summary
    // tells the outcome; a newer report of an exam taken settles the older
    // ones; a dead line stops the round, and what was not sent waits for
    // the server to answer again.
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

        // The line is down: one attempt, one summary, nothing marked.
        m_server->enqueueStatus(503);
        DialogScript script;
        KeptAnswers::offerToSend(unsent);
        QCOMPARE(script.texts(),
                 (QStringList {KeptAnswers::offerText(unsent), KeptAnswers::summaryText(0, 0, 3)}));
        QCOMPARE(m_server->requests.size(), 1);
        QCOMPARE(KeptAnswers::unsentReports().size(), 3);
        QCOMPARE(KeptAnswers::waitingCount(), 3);

        m_server->enqueuePayload(QStringLiteral("ok"));
        m_server->enqueuePayload(QStringLiteral("deja"));
        script.messages.clear();
        KeptAnswers::offerToSend(KeptAnswers::unsentReports());
        QCOMPARE(m_server->requests.size(), 3);
        QCOMPARE(m_server->requests[1].field(QStringLiteral("txt")), QStringLiteral("other"));
        QCOMPARE(m_server->requests[2].field(QStringLiteral("txt")), QStringLiteral("new"));
        QCOMPARE(script.texts(), (QStringList {script.texts().value(0), KeptAnswers::summaryText(1, 1, 0)}));
        QVERIFY(KeptAnswers::unsentReports().isEmpty());
        // All settled now: the round in the background has nothing to send.
        QCOMPARE(KeptAnswers::retryRound(), 0);
        QCOMPARE(m_server->requests.size(), 3);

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
        FrmTimer *countdown = scheduleAt(QStringLiteral("2015-12-28 09:59:30"));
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

    // Without answers kept for it, an exam reached with seconds left opens
    // with them (a choice can still be ticked); with none left it is not
    // opened and nothing is sent.
    void noTimeLeftOnlyWhereNoneIsLeft_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("opens");
        QTest::newRow("30 s left") << QStringLiteral("2015-12-28 09:59:30") << true;
        // The tick advances the clock by one second first.
        QTest::newRow("1 s left") << QStringLiteral("2015-12-28 09:59:58") << true;
        QTest::newRow("none left") << QStringLiteral("2015-12-28 09:59:59") << false;
    }

    void noTimeLeftOnlyWhereNoneIsLeft()
    {
        QFETCH(QString, now);
        QFETCH(bool, opens);
        FrmTimer *countdown = scheduleAt(now);
        DialogScript script;
        countdown->slotTime();
        QCOMPARE(bool(windows.examWindow), opens);
        QCOMPARE(countdown->examRunning, opens);
        if (opens) {
            QCOMPARE(script.texts().size(), 1); // the lateness message
            QVERIFY(script.texts().at(0).startsWith(QStringLiteral("مدة الامتحان 40 دقيقة")));
            countdown->examRunning = false;
        } else {
            QCOMPARE(script.texts(),
                     QStringList {FrmTimer::noTimeLeftMessage(QStringLiteral("الفقه"), 3, 2)});
        }
        QCOMPARE(m_server->count(QStringLiteral("send")), 0);
        // Passed over, it was the day's last: the day's exams are asked for once more.
        QCOMPARE(m_server->count(QStringLiteral("login4")), opens ? 0 : 1);
    }

    // The start-up offer: only reports written since this version first
    // ran (not a year of old ones after an update); damaged drafts are told
    // first; on a group computer nothing before a member identifies, then
    // only his; never on a supervisor's computer.
    void startOffer_data()
    {
        QTest::addColumn<QString>("computer");
        QTest::newRow("a student's") << QStringLiteral("student");
        QTest::newRow("a group's") << QStringLiteral("group");
        QTest::newRow("a supervisor's") << QStringLiteral("supervisor");
    }

    void startOffer()
    {
        QFETCH(QString, computer);
        ClientState &state = clientState();
        if (computer == QLatin1String("group"))
            state.groupName = QStringLiteral("مجموعة النور");
        if (computer == QLatin1String("supervisor"))
            state.userType = -1;
        // This version first ran on the 28th at 09:00.
        QCOMPARE(ReportFile::keptSince(QStringLiteral("2015-12-28_09.00.00")),
                 QStringLiteral("2015-12-28_09.00.00"));
        auto save = [](const QString &stamp, int member) {
            const QString record = recordOf(stamp, QStringLiteral("a") + stamp, 41, member);
            return ReportFile::save(ReportFile::fileNameOf(ReportFile::splitRecord(record)), record).any();
        };
        QVERIFY(save(QStringLiteral("2014-05-01_10.00.00"), 17)); // from before the update
        QVERIFY(save(QStringLiteral("2015-12-28_09.40.00"), 17));
        QVERIFY(save(QStringLiteral("2015-12-28_09.41.00"), 18));
        QDir().mkpath(Drafts::folder());
        QFile damaged(Drafts::pathFor(17, 44));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("vorlesk");
        damaged.close();

        DialogScript script;
        script.answers = {QMessageBox::Ok, QMessageBox::No};
        KeptAnswers::offerAtStart();
        const QString told =
            DraftKeeper::damagedSetAside({Drafts::pathFor(17, 44) + QStringLiteral(".damaged")})
            + QStringLiteral("    ");
        QCOMPARE(script.texts().value(0), told);
        if (computer == QLatin1String("student")) {
            const QList<ReportList::Entry> since =
                KeptAnswers::unsentReports(QStringLiteral("2015-12-28_09.00.00"));
            QCOMPARE(since.size(), 2);
            QCOMPARE(script.texts(), (QStringList {told, KeptAnswers::offerText(since)}));
            return;
        }
        QCOMPARE(script.texts(), QStringList {told});
        if (computer == QLatin1String("supervisor"))
            return;

        // Member 18 identifies: his report alone, sent on Yes with its own message.
        script.messages.clear();
        script.answers = {QMessageBox::Yes};
        m_server->enqueuePayload(QStringLiteral("ok"));
        const QList<ReportList::Entry> his = KeptAnswers::unsentReports(QString(), 18);
        QCOMPARE(his.size(), 1);
        KeptAnswers::offerAfterListing(18, {QStringLiteral("41")});
        QCOMPARE(script.texts(), (QStringList {KeptAnswers::offerText(his), Answers::sentSuccessfully()}));
        QCOMPARE(m_server->requests.size(), 1);
        QCOMPARE(m_server->requests[0].field(QStringLiteral("id_user")), QStringLiteral("18"));
        QVERIFY(KeptAnswers::unsentReports(QString(), 18).isEmpty());
        QCOMPARE(KeptAnswers::unsentReports(QString(), 17).size(), 2);
    }

    // Answers the server did not take (held in memory, or in a report) are
    // sent once it answers again, without a word while it does not; the
    // receipt marks them.
    void sentWhenTheServerIsBack()
    {
        const QString inMemory = recordOf(QStringLiteral("2015-12-28_09.50.00"), QStringLiteral("m"), 41);
        const QString inReport = recordOf(QStringLiteral("2015-12-28_09.51.00"), QStringLiteral("r"), 42);
        ReportFile::Saved held;
        held.name = ReportFile::fileNameOf(ReportFile::splitRecord(inMemory));
        held.record = inMemory;
        KeptAnswers::hold(held);
        QVERIFY(ReportFile::save(ReportFile::fileNameOf(ReportFile::splitRecord(inReport)), inReport).any());
        KeptAnswers::sendWhenBack(inReport);

        DialogScript script;
        m_server->enqueueStatus(503);
        QCOMPARE(KeptAnswers::retryRound(), 0);
        QVERIFY(script.texts().isEmpty());
        QCOMPARE(m_server->requests.size(), 1);
        QCOMPARE(KeptAnswers::heldCount(), 1);
        QCOMPARE(KeptAnswers::waitingCount(), 1);

        m_server->enqueuePayload(QStringLiteral("ok"));
        m_server->enqueuePayload(QStringLiteral("deja"));
        QCOMPARE(KeptAnswers::retryRound(), 2);
        QCOMPARE(script.texts(), QStringList {KeptAnswers::summaryText(1, 1, 0)});
        QCOMPARE(m_server->requests.size(), 3);
        QCOMPARE(m_server->requests[1].field(QStringLiteral("txt")), QStringLiteral("m"));
        QCOMPARE(KeptAnswers::heldCount(), 0);
        QCOMPARE(KeptAnswers::waitingCount(), 0);
        QCOMPARE(Receipts::load().replyFor(ReportFile::splitRecord(inReport)), QStringLiteral("deja"));
        QVERIFY(KeptAnswers::unsentReports().isEmpty());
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
