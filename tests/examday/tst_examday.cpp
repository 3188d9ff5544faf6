/*
 * Runs the client's windows through one long test, with canned server replies and countdown ticks
 * called by hand in place of real seconds. A click in the start window fetches the exam list,
 * which brings up the information window and the countdown. The countdown then opens the exam,
 * counts its time down, has the answers sent and moves on to the second exam. The steps build on
 * one another: the number of ticks given so far fixes the clock that later checks expect.
 */
#include "support/testmain.h"

#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "student/FrmStart.h"
#include "support/dialogscript.h"
#include "support/testhttpserver.h"
#include "taking/FrmStart2.h"
#include "taking/FrmTimer.h"
#include "taking/FrmWeb.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

// The exam day from the start window to the first submission, against the
// test server: identification, the exam list, the information window, the
// exam at its start, the time box, the time-out and the send.
class TestExamDay : public QObject
{
    Q_OBJECT
private slots:
    void wholeRoad();
};

void TestExamDay::wholeRoad()
{
    TestHttpServer server;
    // The settings go in before the reset and before the start window is built, so whatever these
    // read is already this test's.
    TestSupport::writeSettings({{QStringLiteral("url"), server.url()},
                                {QStringLiteral("id_user"), QStringLiteral("17")},
                                {QStringLiteral("group"), QStringLiteral("no")},
                                {QStringLiteral("nickname"), QStringLiteral("Ahmad")},
                                {QStringLiteral("nameBrimol"), QStringLiteral("معهد النور")}});
    TestSupport::resetClient();
    DialogScript script;
    ClientState &state = clientState();
    ClientWindows &windows = clientWindows();
    auto *start = new FrmStart;
    windows.startWindow = start;
    start->show();

    // Two questions: the first has kind 1 and -1 and is answered in a text area, the second has
    // kind 3 and 2 choices, which follow it.
    const QString document = QStringLiteral("2|عرّف الصلاة|1|-1|هل الوتر واجب|3|2|نعم|لا");
    // Replies are queued in the order of the requests: this one answers "infousr", the next one
    // "login4".
    server.enqueuePayload(QStringLiteral("Ahmad<:>Ahmad@Example.org"));
    // The 10:00 exam stands first in the payload, so the table below is in order of start only if
    // the client sorts it.
    server.enqueuePayload(
        QStringLiteral("0<>a<>b<>2015-12-28 09:00:00<>c<>d|<|||>")
        + QStringLiteral("6<||>2015-12-28 10:00:00<||>60<||>السيرة<:>3<:>2<||>v<||>1|س|1|-1<|||>")
        + QStringLiteral("5<||>2015-12-28 09:00:05<||>2<||>الفقه<:>3<:>2<||>v<||>") + document);

    QTest::mouseClick(start->findChild<QPushButton *>(QStringLiteral("B_login")), Qt::LeftButton);
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(server.requests[0].field(QStringLiteral("cmd")), QStringLiteral("infousr"));
    QCOMPARE(server.requests[1].field(QStringLiteral("cmd")), QStringLiteral("login4"));
    QVERIFY(script.messages.isEmpty());
    QVERIFY(!windows.startWindow);

    // The information window with both exams, the next one first.
    QPointer<FrmTimer> countdown = windows.countdownWindow;
    // Guarded pointers turn null when their window is deleted, which lets later checks tell a
    // hidden window from a deleted one.
    QPointer<FrmStart2> info = windows.examInfoWindow;
    QVERIFY(countdown && info);
    QVERIFY(info->isVisible());
    QVERIFY(countdown->timer->isActive());
    countdown->timer->stop(); // the test gives the ticks
    auto *table = info->findChild<QTableWidget *>(QStringLiteral("table1"));
    QCOMPARE(info->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("الفقه\n[ الفوج:3 الفصل:2 ]"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("09:00"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("10:00"));

    // The clock starts at 09:00:00 and moves one second a tick, so four seconds remain to the
    // start at 09:00:05.
    countdown->slotTime();
    QCOMPARE(info->windowTitle(), QStringLiteral("لديك اختبار بعد : 00:00:04"));
    QCOMPARE(info->findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("00:00:04"));
    QVERIFY(info->findChild<QLabel *>(QStringLiteral("Ldate"))
                ->text()
                .contains(QStringLiteral("2015-12-28<br><span style=' color:#0000ff;'>09:00:01</span>")));
    QVERIFY(!windows.examWindow);

    // The first exam opens at its start, with the header filled.
    for (int i = 0; i < 3; ++i)
        countdown->slotTime();
    // Four ticks make 09:00:04, one second too early; the fifth has to open the exam.
    QVERIFY(!windows.examWindow);
    countdown->slotTime();
    QPointer<FrmWeb> exam = windows.examWindow;
    QVERIFY(exam);
    QVERIFY(exam->isVisible());
    QVERIFY(!info->isVisible());
    QCOMPARE(info->rowCount(), 1);
    QVERIFY(script.messages.isEmpty());
    // The page loads asynchronously, so its elements can be read only once the document is
    // complete.
    QWebFrame *frame = exam->webView()->page()->mainFrame();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return frame->evaluateJavaScript(QStringLiteral("document.readyState")).toString()
                == QLatin1String("complete");
        },
        5000));
    // The server gave the name and address with capitals; the page shows them in lower case.
    QCOMPARE(frame->findFirstElement(QStringLiteral("#userinfo")).toPlainText(),
             QStringLiteral("الاسم : ahmad\nالبريد: ahmad@example.org"));
    QCOMPARE(frame->findFirstElement(QStringLiteral("#brimolinfo")).toPlainText(),
             QStringLiteral("معهد النور"));
    QCOMPARE(frame->findFirstElement(QStringLiteral("#mada")).toPlainText(),
             QStringLiteral("الفقه [ الفوح:3 - الفصل:2 ]"));
    QCOMPARE(frame->findAllElements(QStringLiteral("form")).count(), 2);

    // The student answers.
    frame->findFirstElement(QStringLiteral("textarea"))
        .evaluateJavaScript(QStringLiteral("this.value = 'ركن'"));
    frame->findAllElements(QStringLiteral("input"))
        .at(0)
        .evaluateJavaScript(QStringLiteral("this.checked = true"));

    // The time box counts down.
    auto *timeBox = exam->findChild<QLabel *>(QStringLiteral("label"));
    countdown->slotTime();
    QCOMPARE(timeBox->text(), QStringLiteral("مدة الامتحان (بالدقائق) : 2\n00:01:59"));
    for (int i = 0; i < 118; ++i)
        countdown->slotTime();
    // 1 + 118 ticks leave one second of the 120, and nothing may have been sent yet.
    QCOMPARE(timeBox->text(), QStringLiteral("مدة الامتحان (بالدقائق) : 2\n00:00:01"));
    QVERIFY(countdown->examRunning);
    QCOMPARE(server.requests.size(), 2);

    // Time-out: the answers go to the server and the information window returns.
    countdown->slotTime();
    QVERIFY(!countdown->examRunning);
    QCOMPARE(server.requests.size(), 3);
    const TestHttpServer::Request &send = server.requests[2];
    QCOMPARE(send.field(QStringLiteral("cmd")), QStringLiteral("send"));
    QCOMPARE(send.field(QStringLiteral("id")), QStringLiteral("5"));
    QCOMPARE(send.field(QStringLiteral("titre")), QStringLiteral("الفقه"));
    // The sent text repeats question, kind and answer; for the choices it gives the count, then
    // [on] or [no] before each one.
    QCOMPARE(send.field(QStringLiteral("txt")),
             QStringLiteral("2<:>عرّف الصلاة<:>1<:>ركن<:>هل الوتر واجب<:>3<:>2<:>[on]نعم<:>[no]لا"));
    QCOMPARE(script.texts(), QStringList {QStringLiteral("تم بحمد الله إرسال الامتحان بنجاح    ")});
    // The exam window is deleted later, not at once, so pending deletions must run before the
    // pointer is checked.
    TestSupport::flushDeletes();
    QVERIFY(!exam);
    QVERIFY(info->isVisible());
    QCOMPARE(state.quitRequests, 0);

    // Waiting for the second exam.
    countdown->slotTime();
    QCOMPARE(countdown->examIds, QStringList {QStringLiteral("6")});
    // 5 ticks to the start, 120 for the exam and this one make 09:02:06, which is 57:54 before
    // 10:00:00.
    QCOMPARE(info->windowTitle(), QStringLiteral("لديك اختبار بعد : 00:57:54"));
}

VORLESK_TEST_MAIN(TestExamDay)
#include "tst_examday.moc"
