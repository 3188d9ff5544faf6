// Every text of every window fits where it is drawn: button captions, table
// headers and cells, labels, line edits and group-box titles, measured with
// the font metrics of the widget against the room its style leaves. A text
// that cannot fit must be elided with the whole text in its tooltip.
//
// Windows are filled with data as long as an institute's (names, e-mail
// addresses, dates with seconds, titles with cohort and class) and sized as
// on a 1,280 x 1,024 screen.

#include "support/testmain.h"
#include "support/textfits.h"

#include "../authoring/composerdriver.h"
#include "../reports/reportfixture.h"
#include "authoring/FrmEntre.h"
#include "authoring/FrmPwd.h"
#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "grading/FrmDisplay.h"
#include "grading/FrmNataij.h"
#include "net/frmConnect.h"
#include "reports/FrmView.h"
#include "reports/frmOptions.h"
#include "student/FrmStart.h"
#include "support/dialogscript.h"
#include "support/testhttpserver.h"
#include "taking/FrmStart2.h"
#include "taking/FrmTimer.h"
#include "taking/FrmWeb.h"

#include <cmath>

#include <QAbstractButton>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QTextDocument>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {

// A maximised window on a 1,280 x 1,024 screen under a window manager.
const QSize maximised(1280, 994);

// Stands beside short titles in the sample data, mostly with cohort 12 and class 10, so that a
// table has to cope with both extremes at once.
const QString longTitle = QStringLiteral("أصول الفقه وقواعده الكلية");
// Runs parallel to emails: submissionsPayload pairs the two by index and loops over three entries,
// so both arrays need at least three. Entry 0 is the longest of each and serves wherever a window
// shows a single person.
const QString names[] = {QStringLiteral("عبد الرحمن بن يوسف الحسني"), QStringLiteral("مريم عبد الله"),
                         QStringLiteral("أحمد بن علي")};
const QString emails[] = {QStringLiteral("abdurrahman.alhasani@example.org"),
                          QStringLiteral("maryam@example.org"), QStringLiteral("ahmed@example.org")};

// Shown, laid out and painted once.
void settle(QWidget *window)
{
    // Events are processed twice because handling the first batch, such as show and resize, can
    // post further layout requests. The grab then renders the window into a pixmap, which forces
    // any layout still pending before sizes are measured.
    window->show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    window->grab();
}

// The window is set to its normal state first, since a maximised one need not keep a geometry
// given to it. The 30 pixels above leave room for a title bar: 30 + 994 fills the 1,024 of the
// screen height.
void maximise(QWidget *window)
{
    window->showNormal();
    window->setGeometry(QRect(QPoint(0, 30), maximised));
    settle(window);
}

// The leading "3" is the number of records that follow and has to change with them. Records are
// joined by "<::>" and their fields by "<>" and "<:>", so the bare bars inside the exam document
// do not clash with either.
QString examsPayload()
{
    // "listvorlesk": three exams, one with a long title.
    QStringList records {QStringLiteral("3")};
    const QString doc = QStringLiteral("1|q|1|-1");
    records << QStringLiteral("3<:>2026-12-18 10:39:03<:>العقيدة<>1<>1<>الأستاذ عمر<>") + doc
            << QStringLiteral("2<:>2026-12-18 10:54:03<:>النحو<>2<>1<>الأستاذ خالد<>") + doc
            << QStringLiteral("14<:>2026-12-19 08:30:00<:>") + longTitle
            + QStringLiteral("<>12<>10<>الأستاذ عمر<>") + doc;
    return records.join(QStringLiteral("<::>"));
}

// Fields are joined by "<|>" here, because the answers in the first field already contain "<:>".
// The loop varies each record: i = 0 gives the time 10:40:17 and the number 1021, i = 2 gives
// 10:42:17 and 1023. The last field is filled for the first record and empty for the others, so
// both forms appear in the table.
QString submissionsPayload()
{
    QStringList records {QStringLiteral("3")};
    const QString answers = QStringLiteral("1<:>q<:>1<:>a");
    for (int i = 0; i < 3; ++i)
        records << QStringList {answers,
                                QStringLiteral("2026-12-18 10:4%1:17").arg(i),
                                names[i],
                                emails[i],
                                QString::number(1021 + i),
                                i == 0 ? QStringLiteral("17.5::") : QString()}
                       .join(QStringLiteral("<|>"));
    return records.join(QStringLiteral("<::>"));
}

// True when the first character of the field's text is drawn left of its last
// ("-1" as -1, not 1-).
bool readsLeftToRight(QLineEdit *edit)
{
    // Moves the text cursor to a position and asks for its rectangle, which reflects the order on
    // screen and not the order in the string. An empty text yields the same x twice and so returns
    // false. The cursor does not go back to where it was.
    const auto x = [edit](int position) {
        edit->setCursorPosition(position);
        return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
    };
    return x(0) < x(edit->text().size());
}

} // namespace

// Each test fills one window, settles it and collects the misfits as a list of lines. An empty
// list passes; otherwise the lines are joined into the failure message, so one run shows every
// misfit found and not just the first.
class TestTextFits : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startWindow_data();
    void startWindow();
    void examInformation();
    void examWindow_data();
    void examWindow();
    void timeBoxClearOfAnswers_data();
    void timeBoxClearOfAnswers();
    void reportsManager();
    void reportViewer();
    void supervisorLogin();
    void composer();
    void submissions();
    void results();
    void waitDialog();

private:
    // The server and the dialog script are created anew by init and deleted by cleanup, so replies
    // queued in one test or data row cannot reach the next.
    TestHttpServer *m_server = nullptr;
    DialogScript *m_script = nullptr;
    // Guarded pointers, because a window may be deleted before cleanup gets to it; the entry then
    // turns null and is skipped.
    QList<QPointer<QWidget>> m_windows;
    // Registers a window for closing in cleanup and hands back the same pointer, so it can wrap
    // the new expression. A failed QVERIFY returns from the test at once, and a close written at
    // the end of the test would then be missed.
    template<class T>
    T *keep(T *w)
    {
        m_windows << w;
        return w;
    }
};

void TestTextFits::init()
{
    m_server = new TestHttpServer;
    // The server has to exist by now, as its address goes into the client's settings. Tests that
    // build a window without settings of their own rely on this supervisor.
    TestSupport::useSupervisor(
        m_server->url(),
        {{QStringLiteral("nameBrimol"), QStringLiteral("معهد الإمام للدراسات الشرعية::قسم التعليم عن بعد")},
         {QStringLiteral("nickname"), names[0]},
         {QStringLiteral("email"), emails[0]},
         {QStringLiteral("id_user"), QStringLiteral("1001")}});
    m_script = new DialogScript;
}

void TestTextFits::cleanup()
{
    // Windows go first and their deferred deletes are flushed while the server and the script
    // still exist, so that a window's closing work does not meet a deleted object. The client
    // state is reset after that, when no window should be using it.
    for (const QPointer<QWidget> &w : qAsConst(m_windows))
        if (w)
            w->close();
    m_windows.clear();
    TestSupport::flushDeletes();
    TestSupport::resetClient();
    delete m_script;
    m_script = nullptr;
    delete m_server;
    m_server = nullptr;
}

// The columns hold settings as text, the way they are written to the settings. "no" stands for a
// user without a group, and "-100" is the type of a supervisor.
void TestTextFits::startWindow_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("type");
    QTest::newRow("student") << "no"
                             << "0";
    QTest::newRow("group") << "halaqa-nour"
                           << "0";
    QTest::newRow("supervisor") << "no"
                                << "-100";
}

void TestTextFits::startWindow()
{
    QFETCH(QString, group);
    QFETCH(QString, type);
    // Replaces the supervisor settings from init with those of the row. The client is reset after
    // the writing and before the window is built, so that FrmStart does not start from state left
    // by the earlier settings.
    TestSupport::writeSettings(
        {{QStringLiteral("url"), m_server->url()},
         {QStringLiteral("nameBrimol"), QStringLiteral("معهد الإمام للدراسات الشرعية::قسم التعليم عن بعد")},
         {QStringLiteral("nickname"), names[0]},
         {QStringLiteral("email"), emails[0]},
         {QStringLiteral("id_user"), QStringLiteral("1001")},
         {QStringLiteral("group"), group},
         {QStringLiteral("type_user"), type}});
    TestSupport::resetClient();
    auto *start = keep(new FrmStart);
    settle(start);
    const QStringList bad = TextFits::misfits(start);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
}

void TestTextFits::examInformation()
{
    auto *countdown = keep(new FrmTimer);
    // The countdown window is registered and filled before FrmStart2 is created, so the exam lists
    // are complete from the moment the information window can look at them.
    clientWindows().countdownWindow = countdown;
    clientState().serverNow = QStringLiteral("2026-12-18 10:00:00");
    const QStringList titles {QStringLiteral("العقيدة<:>1<:>1"), longTitle + QStringLiteral("<:>12<:>10"),
                              QStringLiteral("النحو<:>2<:>1")};
    // The lists run parallel, one entry per exam at the same index, so each turn has to append to
    // all of them, even an empty string. The starts come out as 11:30, 12:30 and 13:30, all later
    // than the server time of 10:00.
    for (int i = 0; i < titles.size(); ++i) {
        countdown->examIds << QString::number(i + 1);
        countdown->examStarts << QStringLiteral("2026-12-18 1%1:30:00").arg(i + 1);
        countdown->examMinutes << QStringLiteral("120");
        countdown->examTitles << titles[i];
        countdown->examFifthFields << QString();
        countdown->examDocumentOwners << QString();
        countdown->examDocuments << QStringLiteral("1|q|1|-1");
    }
    auto *info = keep(new FrmStart2);
    clientWindows().examInfoWindow = info;
    countdown->timer->stop(); // the test shows the countdown itself
    settle(info);
    // The remaining time agrees with the data above: from 10:00 to the first start at 11:30 is
    // 01:30:00. The window is settled again because the new texts can change its layout.
    info->showCountdown(QStringLiteral("2026-12-18 10:00:00"), QStringLiteral("01:30:00"));
    settle(info);
    const QStringList bad = TextFits::misfits(info);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
}

void TestTextFits::examWindow_data()
{
    QTest::addColumn<int>("minutes");
    QTest::newRow("60") << 60;
    QTest::newRow("120") << 120;
    QTest::newRow("1000") << 1000;
}

// The time box with its longest texts, and the keyboard picture's close key.
void TestTextFits::examWindow()
{
    QFETCH(int, minutes);
    auto *exam = keep(new FrmWeb);
    // 16:39:59 is one second less than 1,000 minutes (16 x 60 + 40), the most the longest exam can
    // show. The shorter exams use it too, so the time text is equally wide in every row and just
    // the minutes differ.
    exam->showTimeLeft(QStringLiteral("16:39:59"), minutes);
    maximise(exam);
    const QStringList bad = TextFits::misfits(exam);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
}

// Window width decides where the question lines wrap and how close the answer boxes come to the
// left edge, so the rows go from a full screen down to 844 pixels.
void TestTextFits::timeBoxClearOfAnswers_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("minutes");
    QTest::newRow("1280, 120 min") << maximised << 120;
    QTest::newRow("844, 60 min") << QSize(844, 580) << 60;
    QTest::newRow("1024, 1000 min") << QSize(1024, 768) << 1000;
}

// However far the page scrolls, no answer box lies under the time box that
// floats over the left of the page (where right-to-left lines end).
void TestTextFits::timeBoxClearOfAnswers()
{
    QFETCH(QSize, size);
    QFETCH(int, minutes);
    auto *exam = keep(new FrmWeb);
    exam->showNormal();
    exam->setGeometry(QRect(QPoint(0, 0), size));
    // Builds the exam document: the count 6, then text, kind and length limit for each question,
    // joined by bars. The limit alternates, -1 for i = 0 and 120 for i = 1, so that answers with
    // and without a limit are both laid out.
    QStringList parts {QStringLiteral("6")};
    for (int i = 0; i < 6; ++i)
        parts << QStringLiteral("سؤال طويل رقم %1 عن أحكام الطهارة والصلاة والزكاة والصوم").arg(i + 1)
              << QStringLiteral("1") << (i % 2 ? QStringLiteral("120") : QStringLiteral("-1"));
    exam->loadExam(3, minutes, QStringLiteral("العقيدة"), QDateTime::currentDateTime(),
                   parts.join(QLatin1Char('|')), 1, 1);
    QWebFrame *frame = exam->webView()->page()->mainFrame();
    // The page may finish loading after loadExam returns, and measuring earlier could find boxes
    // missing or not yet in place. The state is polled for up to five seconds.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return frame->evaluateJavaScript(QStringLiteral("document.readyState")).toString()
                == QLatin1String("complete");
        },
        5000));
    // The time box gets its text before its geometry is read, as the text may affect its size.
    exam->showTimeLeft(QStringLiteral("01:59:59"), minutes);
    QCoreApplication::processEvents();
    const QRect box = exam->findChild<QFrame *>(QStringLiteral("frame"))->geometry();
    const int height = frame->contentsSize().height();
    QVERIFY(height > size.height()); // the page scrolls
    // The loop runs to the full content height, past the last possible scroll position. The frame
    // limits such values to its range, so the bottom of the page is tested whatever the height is.
    // A step of 97 pixels is small against the window height, so each part of the page passes by
    // the box.
    for (int y = 0; y <= height; y += 97) {
        frame->setScrollPosition(QPoint(0, y));
        // getBoundingClientRect measures from the visible top left corner, so the rectangles
        // change with each scroll step and have to be fetched again. The bare "out" at the end is
        // the value the script returns, a list of four numbers for each box.
        const QVariantList rects = frame
                                       ->evaluateJavaScript(QStringLiteral(
                                           "var out=[];var t=document.getElementsByTagName('textarea');"
                                           "for(var i=0;i<t.length;++i){var r=t[i].getBoundingClientRect();"
                                           "out.push([r.left,r.top,r.width,r.height]);}out"))
                                       .toList();
        // One box is expected for each question. Without this count, a script that returned
        // nothing would leave the inner loop empty and the test would pass.
        QCOMPARE(rects.size(), 6);
        for (const QVariant &r : rects) {
            const QVariantList v = r.toList();
            const QRect answer(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
            QVERIFY2(!answer.intersects(box),
                     qPrintable(QStringLiteral(
                                    "scrolled %1: answer box %2,%3 %4 x %5 under the time box %6,%7 %8 x %9")
                                    .arg(y)
                                    .arg(answer.x())
                                    .arg(answer.y())
                                    .arg(answer.width())
                                    .arg(answer.height())
                                    .arg(box.x())
                                    .arg(box.y())
                                    .arg(box.width())
                                    .arg(box.height())));
        }
    }
}

void TestTextFits::reportsManager()
{
    const QString folder = TestSupport::homePath() + QStringLiteral("/.vorlesk");
    // The row count below expects exactly the two reports written here, so reports from elsewhere
    // have to go first. Emptying the folder again at the end is not enough, since a failed check
    // returns before it.
    ReportFixture::emptyFolder(folder);
    ReportFixture::Record record;
    record.institute = QStringLiteral("معهد الإمام للدراسات الشرعية<br />قسم التعليم عن بعد");
    record.name = names[0];
    record.title = longTitle;
    record.cohort = QStringLiteral("12");
    record.classNumber = QStringLiteral("10");
    ReportFixture::writeReport(folder, QStringLiteral("a.im"), record);
    // The record is reused: institute, cohort and class stay as set above, and just the name and
    // the title become short for the second row.
    record.name = names[1];
    record.title = QStringLiteral("العقيدة");
    ReportFixture::writeReport(folder, QStringLiteral("b.im"), record);
    // The window is built once as a supervisor (-100) and once as a student (0). The type is set
    // before the window is created, so that whatever depends on it is right from the start.
    for (const char *type : {"-100", "0"}) {
        clientState().userType = QByteArray(type).toInt();
        auto *reports = keep(new frmOptions);
        settle(reports);
        QCOMPARE(reports->findChild<QTableWidget *>(QStringLiteral("table1"))->rowCount(), 2);
        const QStringList bad = TextFits::misfits(reports);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
        reports->close();
    }
    ReportFixture::emptyFolder(folder);
}

void TestTextFits::reportViewer()
{
    ReportFixture::Record record;
    record.name = names[0];
    record.title = longTitle;
    auto *viewer = keep(new FrmView);
    // The report is loaded before the window is enlarged and settled, so the layout that gets
    // measured already includes its texts.
    viewer->loadReport(record.text());
    maximise(viewer);
    const QStringList bad = TextFits::misfits(viewer);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
}

void TestTextFits::supervisorLogin()
{
    auto *login = keep(new FrmPwd);
    settle(login);
    const QStringList bad = TextFits::misfits(login);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
}

// Every entry row shown: the header, a choice question at its choices.
void TestTextFits::composer()
{
    // Queued before the window is created, so the reply is ready however early the window asks for
    // it. The header filled in below uses the first of these two names, which therefore has to
    // stay in the payload.
    m_server->enqueuePayload(QStringLiteral("الأستاذ عمر<:>-101<|>الأستاذ خالد<:>-101"));
    auto *composer = keep(new FrmEntre);
    clientWindows().composerWindow = composer;
    maximise(composer);
    ComposerDriver drive(composer);
    QVERIFY(drive.header(longTitle, QStringLiteral("120"), QStringLiteral("12"),
                         QStringLiteral("الأستاذ عمر"), QStringLiteral("12"), QStringLiteral("10")));
    QVERIFY(drive.enter("Tsoal", QStringLiteral("ما هو تعريف التوحيد لغة واصطلاحا؟")));
    QVERIFY(drive.chooseKind(1));
    settle(composer);
    // Measured twice, since the kind of question changes what the entry row holds: the limit -1
    // for kind 1, and the number of choices for kind 3. Misfits of the first state are kept in the
    // list and reported together with those of the second.
    QStringList bad = TextFits::misfits(composer); // the length limit "-1"
    auto *limit = composer->findChild<QLineEdit *>(QStringLiteral("Tcountchoix"));
    QCOMPARE(limit->text(), QStringLiteral("-1"));
    QVERIFY(readsLeftToRight(limit));
    auto *date = composer->findChild<QDateTimeEdit *>(QStringLiteral("Tdate"));
    // The text has to begin with the year for the next check to mean anything: its first character
    // lying on the left then shows that the year does. The date edit draws its text in a child
    // line edit, which is what the helper needs.
    QVERIFY(date->text().startsWith(QString::number(QDate::currentDate().year())));
    QVERIFY(readsLeftToRight(date->findChild<QLineEdit *>()));
    QVERIFY(drive.chooseKind(3));
    QVERIFY(drive.enter("Tcountchoix", QStringLiteral("3")));
    settle(composer);
    bad += TextFits::misfits(composer);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
}

void TestTextFits::submissions()
{
    m_server->enqueuePayload(examsPayload());
    auto *display = keep(new FrmDisplay);
    clientWindows().submissionsWindow = display;
    // Waiting for the request to arrive comes first. Otherwise requestPending could be false
    // simply because nothing had been sent yet, and the table would be read too early.
    QVERIFY(m_server->waitForRequests(1));
    QTRY_VERIFY_WITH_TIMEOUT(!display->requestPending(), 5000);
    maximise(display);
    auto *exams = display->findChild<QTableWidget *>(QStringLiteral("table1"));
    QCOMPARE(exams->rowCount(), 3);
    // The exam has to be the current row before the button is clicked, and the reply has to be
    // queued by then too, as the click asks for that exam's submissions.
    exams->setCurrentCell(0, 0);
    m_server->enqueuePayload(submissionsPayload());
    display->findChild<QPushButton *>(QStringLiteral("B_display"))->click();
    auto *subs = display->findChild<QTableWidget *>(QStringLiteral("table2"));
    QTRY_COMPARE_WITH_TIMEOUT(subs->rowCount(), 3, 5000);
    // A submission open and graded question by question: every button shows.
    const QRect cell = subs->visualRect(subs->model()->index(1, 0));
    QTest::mouseClick(subs->viewport(), Qt::LeftButton, {}, cell.center());
    // Each click may take effect later, so the test waits for a widget of the next state before
    // going on: B_edit once a submission is open, Lnote once grading has begun.
    QTRY_VERIFY_WITH_TIMEOUT(display->findChild<QPushButton *>(QStringLiteral("B_edit"))->isVisible(), 5000);
    display->findChild<QPushButton *>(QStringLiteral("B_edit"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(display->findChild<QWidget *>(QStringLiteral("Lnote"))->isVisible(), 5000);
    settle(display);
    const QStringList bad = TextFits::misfits(display);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
}

void TestTextFits::results()
{
    auto *results = keep(new FrmNataij);
    clientWindows().resultsWindow = results;
    maximise(results);
    // The first record is the person, name and address; the exams follow. Records are joined by
    // "<|>" and fields by a bare bar, which the record separator also contains, so a reader has to
    // split by record first. One exam has its last field filled and the other has it empty, to
    // show both forms.
    QStringList records {names[0] + QStringLiteral("|") + emails[0]};
    records << QStringLiteral("العقيدة<:>1<:>1|1021|2026-12-18 10:39:03|1<:>q<:>1<:>a|17.5::")
            << longTitle + QStringLiteral("<:>12<:>10|1022|2026-12-18 11:39:03|1<:>q<:>1<:>a|");
    results->loadResults(records.join(QStringLiteral("<|>")));
    settle(results);
    const QStringList bad = TextFits::misfits(results);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
}

void TestTextFits::waitDialog()
{
    auto *wait = keep(new frmConnect);
    settle(wait);
    // The dialog is measured with the text it opens with and again with a long message, because
    // setMessage may need more room than the first layout gave. Both results go into one list.
    QStringList bad = TextFits::misfits(wait);
    wait->setMessage(QStringLiteral("جاري إرسال الامتحان للإدارة الرجاء الانتظار ..."));
    settle(wait);
    bad += TextFits::misfits(wait);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
}

VORLESK_TEST_MAIN(TestTextFits)
#include "tst_textfits.moc"
