/*
 * Drives the window that lists exams and their submissions and grades them, with a test HTTP
 * server in place of the real one and a script that answers the dialogs. A test queues a reply,
 * acts on the widgets, then compares the recorded requests, the tables, the page's HTML and the
 * message texts. The usual path is open() for the exam list, list() for one exam's submissions and
 * clickRow() to open a paper, so the first two requests are those lists and a save is the third,
 * requests.at(2). Replies, input texts and file names have to be queued before the click that uses
 * them, since the click is answered before it returns. What is compared is exact, down to the
 * blanks at the end of the Arabic messages.
 */
#include "support/testmain.h"

#include "authoring/FrmEntre.h"
#include "common/clientwindows.h"
#include "common/pageprint.h"
#include "core/clientstate.h"
#include "grading/FrmDisplay.h"
#include "net/command.h"
#include "net/frmConnect.h"
#include "support/dialogscript.h"
#include "support/gradingfixture.h"
#include "support/testhttpserver.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

namespace {
// An exam header has five parts split by "<>": subject, cohort, class, teacher and the exam
// document. The document is split by "|" and starts with its number of questions, here 2. The
// tests rely on the parts one by one: the teacher "ali" is the text changeTeacher() expects in its
// dialog, and f1 and c2 appear in the titles.
const QString header1 = QStringLiteral("fiqh<>f1<>c2<>ali<>2|question one|1|-1|question two|3|2|yes|no");
// The blanks at the end belong to the message and are compared with it.
const QString noteRefused = QStringLiteral("النقطة المدخلة غير صحيحة، اكتب عددا مثل 12.5 أو 12,5    ");
// The total has its own text because it must also be above zero; the "zero" and "negative" rows of
// totalEntry_data() expect it.
const QString totalRefused =
    QStringLiteral("الإجمالي المدخل غير صحيح، اكتب عددا أكبر من الصفر مثل 12.5 أو 12,5    ");
// A second exam with other values in its parts, so that a mix-up of the two rows shows in the
// comparisons.
const QString header2 = QStringLiteral("tafsir<>f2<>c3<>omar<>1|q|1|-1");
// The reply to "listvorlesk": a count, then one record per exam, joined by "<::>". A record holds
// id, date and header, joined by "<:>". Row 0 is therefore exam 5 and row 1 exam 6, and these ids
// come back in the later requests.
const QString exams =
    QStringLiteral("2<::>5<:>2024-01-02<:>") + header1 + QStringLiteral("<::>6<:>2024-01-03<:>") + header2;
// Two questions: a written answer and one choice among two.
const QString answers2 =
    QStringLiteral("2<:>question one<:>1<:>my answer<:>question two<:>3<:>2<:>[no]yes<:>[on]no");

QString record(const QString &answers, const QString &name, const QString &number, const QString &grade)
{
    return answers + QStringLiteral("<|>2024-01-02 10:00:00<|>") + name + QStringLiteral("<|>") + name
        + QStringLiteral("@x.org<|>") + number + QStringLiteral("<|>") + grade;
}

// Puts the true number of records in front, so two records give "2<::>r1<::>r2". A test that needs
// a count that disagrees with its records writes the payload by hand.
QString submissions(const QStringList &records)
{
    return QString::number(records.size()) + QStringLiteral("<::>") + records.join(QStringLiteral("<::>"));
}

} // namespace

// Qt Test runs each private slot as a test, and one with a partner named "..._data" once per row
// of that partner. The helpers stand under plain "private" so that they are not taken for tests.
// The server and the dialog script come from the fixture.
class TestFrmDisplay : public QObject, private GradingFixture
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before and cleanup() after each test function, and again for each data
    // row, so no row sees the window or requests of the one before.
    void init();
    void cleanup();

    void opening();
    void teacherTitle();
    void examList_data();
    void examList();
    void submissionList_data();
    void submissionList();
    void failedReloadKeepsTheList();
    void search_data();
    void search();
    void contextMenus();

    void openShowsGrades();
    void perQuestionGrading();
    void refusedNotes_data();
    void refusedNotes();
    void totalGradedStartsFreshNotes();
    void totalEntry_data();
    void totalEntry();
    void noteEditing_data();
    void noteEditing();
    void scrollsToTheNotes();
    void deleteSendsEmptyText();
    void saveFailures_data();
    void saveFailures();
    void damagedTextIsRepairedOnce();
    void failedRepairLeavesEmptyPage();
    void changeTeacher_data();
    void changeTeacher();
    void messagesBeforeTheWaitCloses_data();
    void messagesBeforeTheWaitCloses();
    void requestGuard();

    void gradeSheetOnScreen();
    void arabicHeadingPaintsOnce();
    void clipboard();
    void gradeSheetPdf();
    void gradeSheetPdfArabicTitle();
    void shownPagePdf();
    void printWithPreview();
    void blankExamSheet();
    void blankExamSheetPrints();
    void closeReturnsToComposer();

private:
    // A null payload means that the caller has queued the reply already. An empty but non-null
    // text is still queued as a reply.
    FrmDisplay *open(const QString &payload = exams);
    // examRow picks the exam in the upper list: 0 for id 5, 1 for id 6 with the usual payload.
    void list(const QStringList &records, int examRow = 0);
    void clickRow(QTableWidget *table, int row);
    template<class T>
    T *child(const char *name)
    {
        // Looks the widget up by its object name and type. The result is null when the window is
        // gone or nothing matches, and the callers use it unchecked, so a renamed widget ends the
        // test with a crash and not with a failed comparison.
        return m_window ? m_window->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    QTableWidget *table1() { return child<QTableWidget>("table1"); }
    QTableWidget *table2() { return child<QTableWidget>("table2"); }
    QPushButton *button(const char *name) { return child<QPushButton>(name); }

    // A QPointer, because the window can be deleted by its own close: it turns null then, which
    // closeReturnsToComposer() checks and the lambda in open() tests for.
    QPointer<FrmDisplay> m_window;
};

void TestFrmDisplay::init()
{
    // The nickname appears in the title that teacherTitle() expects, so the two have to change
    // together.
    setUpGrading({{QStringLiteral("nickname"), QStringLiteral("ustadh")}}, Role::Supervisor);
}

void TestFrmDisplay::cleanup() { tearDownGrading(m_window); }

// Creates the window, waits for its first request and then for the end of that request, with a
// limit of 5 seconds on the second wait. It gives null when either does not come, so callers wrap
// it in QVERIFY and stop there instead of working on a half-filled window.
FrmDisplay *TestFrmDisplay::open(const QString &payload)
{
    // isNull() and not isEmpty(), since an empty reply is a case of its own.
    if (!payload.isNull())
        m_server->enqueuePayload(payload);
    // The window asks for the exam list by itself when it is created, so the reply has to be
    // queued by now.
    m_window = new FrmDisplay;
    // Registered by hand because the test creates the window itself; closeReturnsToComposer()
    // checks that closing clears this entry.
    clientWindows().submissionsWindow = m_window;
    // Counted after the constructor and before the event loop runs, so the request still to arrive
    // is number before + 1.
    const int before = m_server->requests.size();
    if (!m_server->waitForRequests(before + 1))
        return nullptr;
    // The arrival of the request is not enough: the tables are filled when the reply has been
    // handled. m_window is tested first because the event loop runs here and the window could be
    // gone by then.
    if (!QTest::qWaitFor([this] { return m_window && !m_window->requestPending(); }, 5000))
        return nullptr;
    return m_window;
}

// Loads the submissions of one exam through the same button a user presses. There is no wait after
// the click: the button's handler comes back when the reply has been dealt with, and the tests
// read the tables right away.
void TestFrmDisplay::list(const QStringList &records, int examRow)
{
    table1()->setCurrentCell(examRow, 0);
    m_server->enqueuePayload(submissions(records));
    button("B_display")->click();
}

// Sends a real mouse click to the middle of the row's first cell, because opening a paper hangs on
// the click. Setting the current cell moves the selection and leaves openRow() at -1, as search()
// shows. visualRect() counts from the viewport, so the click has to go there and not to the table
// itself.
void TestFrmDisplay::clickRow(QTableWidget *table, int row)
{
    const QRect rect = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
}

// ---------------------------------------------------------------- lists

void TestFrmDisplay::opening()
{
    // open() is not used here: it returns after the list has arrived, and the first checks are
    // about the window before that.
    m_server->enqueuePayload(exams);
    m_window = new FrmDisplay;
    // Before the list arrives.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("عرض وتصحيح امتحانات : institute one city"));
    QVERIFY(m_window->isVisible());
    // The state is a set of flags, so the maximized bit is tested alone instead of comparing the
    // whole value.
    QVERIFY(m_window->windowState() & Qt::WindowMaximized);
    QVERIFY(!(m_window->windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(m_window->layoutDirection(), Qt::RightToLeft);
    // isHidden() tells whether the widget itself was hidden, whatever the state of its parents, so
    // it names the buttons that wait for a list or an open paper.
    for (const char *hidden : {"Lnote", "B_display", "B_ostad", "B_edit", "B_del_note"})
        QVERIFY2(child<QWidget>(hidden)->isHidden(), hidden);
    QVERIFY(!button("B_PDF")->isHidden());
    QVERIFY(!button("B_praint")->isHidden());
    QCOMPARE(child<QGroupBox>("groupBox_2")->title(), QString());
    QCOMPARE(table2()->horizontalHeaderItem(0)->text(), QStringLiteral("إسم الطالب"));
    QCOMPARE(table2()->horizontalHeaderItem(3)->text(), QStringLiteral("رقمه"));
    QCOMPARE(table1()->horizontalHeaderItem(0)->text(), QStringLiteral("إسم الامتحان"));
    QCOMPARE(table1()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table2()->selectionBehavior(), QAbstractItemView::SelectRows);

    QVERIFY(m_server->waitForRequests(1));
    // Both conditions are needed, since the request could end without having filled the table.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->requestPending() && table1()->rowCount() == 2, 5000);
    const TestHttpServer::Request &r = m_server->requests.at(0);
    // mid(1) leaves the first field out of the comparison. The rest is compared as a list, so the
    // order of the fields counts as well as their names.
    QCOMPARE(r.fieldNames().mid(1),
             QStringList({QStringLiteral("cmd"), QStringLiteral("id_user"), QStringLiteral("isgroup"),
                          QStringLiteral("user_admin"), QStringLiteral("pwd")}));
    QCOMPARE(r.field(QStringLiteral("cmd")), QStringLiteral("listvorlesk"));
    QCOMPARE(r.field(QStringLiteral("id_user")), QStringLiteral("17"));
    QCOMPARE(r.field(QStringLiteral("user_admin")), QStringLiteral("admin"));
    QCOMPARE(r.field(QStringLiteral("pwd")), QStringLiteral("secret"));
    // At least the planned widths (40, 160, 110; 40, 110); the first column
    // takes what is left.
    for (QTableWidget *t : {table1(), table2()}) {
        int sum = 0;
        for (int c = 0; c < t->columnCount(); ++c)
            sum += t->columnWidth(c);
        // The columns fill the viewport exactly: a smaller sum would leave a gap at the side, a
        // larger one would bring a horizontal scroll bar.
        QCOMPARE(sum, t->viewport()->width());
    }
    QVERIFY(table2()->columnWidth(1) >= 160);
    QVERIFY(table2()->columnWidth(2) >= 110);
    QVERIFY(table2()->columnWidth(3) >= 40);
    QVERIFY(table1()->columnWidth(1) >= 110);
    QVERIFY(table1()->columnWidth(2) >= 40);
}

// With this user type the title of the exam list names the teacher by nickname. It stands there
// without a count at first, and gets " عددها: 2 " added when the list is in.
void TestFrmDisplay::teacherTitle()
{
    // Set before the window is created, because the title is read straight after the constructor.
    clientState().userType = -101;
    m_server->enqueuePayload(exams);
    m_window = new FrmDisplay;
    QCOMPARE(child<QGroupBox>("groupBox")->title(), QStringLiteral(" قائمة الامتحانات للأستاذ ustadh"));
    QVERIFY(m_server->waitForRequests(1));
    QTRY_VERIFY_WITH_TIMEOUT(table1()->rowCount() == 2, 5000);
    QCOMPARE(child<QGroupBox>("groupBox")->title(),
             QStringLiteral(" قائمة الامتحانات للأستاذ ustadh  عددها: 2 "));
}

// The payload column counts for status 200 only; for another status the server answers with the
// status alone. The rows show what the window does when the count and the records disagree: the
// title repeats the count as it was sent, while the table follows the records.
void TestFrmDisplay::examList_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("message"); // "" = none
    QTest::addColumn<QString>("title");

    QTest::newRow("two exams") << 200 << exams << 2 << ""
                               << " قائمة الامتحانات عددها: 2 ";
    // The count does not limit the table: three records give three rows under a title that says 2.
    // The third header, "nahw", has no "<>" at all and tests the missing parts.
    QTest::newRow("count 2, three records")
        << 200 << exams + QStringLiteral("<::>7<:>2024-01-04<:>nahw") << 3 << ""
        << " قائمة الامتحانات عددها: 2 ";
    // A count of 0 wins over the record behind it: no row, and the message that there is no exam.
    QTest::newRow("count 0 with records")
        << 200 << QStringLiteral("0<::>5<:>2024-01-02<:>") + header1 << 0
        << QStringLiteral("لا يوجد أي إمتحان يخصك    ") << QStringLiteral(" قائمة الامتحانات عددها: 0 ");
    // A count that is not a number is treated like 0, yet the title shows the "x" as it came.
    QTest::newRow("count not a number")
        << 200 << QStringLiteral("x<::>5<:>d<:>") + header1 << 0
        << QStringLiteral("لا يوجد أي إمتحان يخصك    ") << QStringLiteral(" قائمة الامتحانات عددها: x ");
    // A refusal leaves the title without any count, unlike an empty list, whose title says 0. The
    // two rows below expect the same.
    QTest::newRow("no admin") << 200 << "no admin" << 0 << "ليس لك صلاحيات للإطلاع على القائمة    "
                              << "قائمة الامتحانات";
    QTest::newRow("empty payload") << 200 << "" << 0 << "حدث خلل ما الرجاء المحاولة من جديد    "
                                   << "قائمة الامتحانات";
    QTest::newRow("server error") << 500 << "" << 0 << "فشل الاتصال لانقطاع الخط حاول من جديد    "
                                  << "قائمة الامتحانات";
}

void TestFrmDisplay::examList()
{
    QFETCH(int, status);
    QFETCH(QString, payload);
    QFETCH(int, rows);
    QFETCH(QString, message);
    QFETCH(QString, title);
    if (status == 200)
        m_server->enqueuePayload(payload);
    else
        m_server->enqueueStatus(status);
    // Null, because the reply or the status was queued just above; another payload here would stay
    // in the queue and answer a later request.
    QVERIFY(open(QString()));

    QCOMPARE(table1()->rowCount(), rows);
    QCOMPARE(m_window->examHeaders().size(), rows);
    QCOMPARE(m_script->texts(), message.isEmpty() ? QStringList() : QStringList {message});
    if (!message.isEmpty())
        QCOMPARE(m_script->messages.at(0).title, QStringLiteral("رسالة"));
    QCOMPARE(child<QGroupBox>("groupBox")->title(), title);
    // Showing submissions and changing the teacher need an exam to work on, so these two buttons
    // appear with the first row.
    QCOMPARE(button("B_display")->isHidden(), rows == 0);
    QCOMPARE(button("B_ostad")->isHidden(), rows == 0);
    if (rows > 0) {
        QCOMPARE(table1()->item(0, 0)->text(), QStringLiteral("fiqh [ الفوج:f1  الفصل:c2 ]   للأستاذ : ali"));
        QCOMPARE(table1()->item(0, 1)->text(), QStringLiteral("2024-01-02"));
        QCOMPARE(table1()->item(0, 2)->text(), QStringLiteral("5"));
        QCOMPARE(table1()->item(0, 1)->textAlignment(), int(Qt::AlignCenter));
        // The header is kept whole, including the exam document that the table does not show.
        QCOMPARE(m_window->examHeaders().at(1), header2);
    }
    // Parts missing from a header come out as empty text, and the fixed words around them stay.
    if (rows == 3)
        QCOMPARE(table1()->item(2, 0)->text(), QStringLiteral("nahw [ الفوج:  الفصل: ]   للأستاذ : "));
}

// As with the exams, the title repeats the count as it was sent, even "-1" or "none", and the
// number of rows is checked apart from it.
void TestFrmDisplay::submissionList_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");

    const QString two =
        submissions({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("15::")),
                     record(answers2, QStringLiteral("omar"), QStringLiteral("32"), QStringLiteral(""))});
    QTest::newRow("two") << two << 2 << ""
                         << "  fiqh [ الفوج:f1  الفصل:c2 ]  عدد التقارير: 2  ";
    // A count below zero means that nothing was sent in, so the record behind it is not listed.
    QTest::newRow("count -1") << QStringLiteral("-1<::>")
            + record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral(""))
                              << 0 << QStringLiteral("لم يتم إرسال أي اختبار  من طرف الطلبة بعد      ")
                              << QStringLiteral("  fiqh [ الفوج:f1  الفصل:c2 ]  عدد التقارير: -1  ");
    QTest::newRow("count not a number") << "none" << 0 << "لم يتم إرسال أي اختبار  من طرف الطلبة بعد      "
                                        << "  fiqh [ الفوج:f1  الفصل:c2 ]  عدد التقارير: none  ";
    // This record stops after the name. The row is listed all the same, with the missing e-mail,
    // number and grade as empty text.
    QTest::newRow("short record") << "1<::>2<:>q<:>1<:>a<|>d<|>ali" << 1 << ""
                                  << "  fiqh [ الفوج:f1  الفصل:c2 ]  عدد التقارير: 1  ";
}

void TestFrmDisplay::submissionList()
{
    QFETCH(QString, payload);
    QFETCH(int, rows);
    QFETCH(QString, message);
    QFETCH(QString, title);
    QVERIFY(open());

    // Without a chosen exam nothing is asked.
    button("B_display")->click();
    QCOMPARE(m_script->texts(), QStringList {QStringLiteral("لم تقم بتحديد الاختبار المراد جلبه      ")});
    QCOMPARE(m_script->messages.at(0).title, QStringLiteral("برنامج الاختبار"));
    // One request, the exam list: the click without a chosen exam sent nothing.
    QCOMPARE(m_server->requests.size(), 1);
    // Emptied so that the comparison further down sees the messages of the real load and not this
    // one.
    m_script->messages.clear();

    table1()->setCurrentCell(0, 0);
    m_server->enqueuePayload(payload);
    button("B_display")->click();
    const TestHttpServer::Request &r = m_server->requests.at(1);
    QCOMPARE(r.fieldNames().mid(1),
             QStringList({QStringLiteral("cmd"), QStringLiteral("id_user"), QStringLiteral("id"),
                          QStringLiteral("isgroup"), QStringLiteral("user_admin"), QStringLiteral("pwd")}));
    QCOMPARE(r.field(QStringLiteral("cmd")), QStringLiteral("vorleskuser"));
    // The id of the exam in row 0 of the payload, not its row number.
    QCOMPARE(r.field(QStringLiteral("id")), QStringLiteral("5"));

    QCOMPARE(table2()->rowCount(), rows);
    // The answers and grades are kept in lists beside the table, one entry per row, and are looked
    // up by row number. They must stay as long as the table.
    QCOMPARE(m_window->submissionTexts().size(), rows);
    QCOMPARE(m_window->gradeTexts().size(), rows);
    QCOMPARE(m_window->examId(), QStringLiteral("5"));
    QCOMPARE(child<QGroupBox>("groupBox_2")->title(), title);
    QCOMPARE(m_script->texts(), message.isEmpty() ? QStringList() : QStringList {message});
    if (rows == 2) {
        // Row 1 is checked and not row 0, so a value taken from the first record by mistake would
        // show.
        QCOMPARE(table2()->item(1, 0)->text(), QStringLiteral("omar"));
        QCOMPARE(table2()->item(1, 1)->text(), QStringLiteral("omar@x.org"));
        QCOMPARE(table2()->item(1, 2)->text(), QStringLiteral("2024-01-02 10:00:00"));
        QCOMPARE(table2()->item(1, 3)->text(), QStringLiteral("32"));
        QCOMPARE(m_window->gradeTexts(), QStringList({QStringLiteral("15::"), QStringLiteral("")}));
        QCOMPARE(m_window->submissionTexts().at(0), answers2);
    }
    if (rows == 1) {
        QCOMPARE(table2()->item(0, 0)->text(), QStringLiteral("ali"));
        // The short record: its missing number is an empty cell, and its missing grade an empty
        // entry that keeps the lists in step.
        QCOMPARE(table2()->item(0, 3)->text(), QString());
        QCOMPARE(m_window->gradeTexts(), QStringList {QString()});
    }
}

// A failed load must leave the earlier list, its title and the open paper as they are. The list on
// screen still belongs to exam 5, so examId() has to stay 5 even though exam 6 is selected now.
void TestFrmDisplay::failedReloadKeepsTheList()
{
    QVERIFY(open());
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("15::"))});
    clickRow(table2(), 0);
    QCOMPARE(m_window->openRow(), 0);
    const QString title = child<QGroupBox>("groupBox_2")->title();

    // Two kinds of failure one after the other: the server answers with an error status, then it
    // answers properly but refuses.
    for (int status : {500, 200}) {
        // Row 1 is exam 6, so an id taken over too early would be seen.
        table1()->setCurrentCell(1, 0);
        if (status == 500)
            m_server->enqueueStatus(500);
        else
            m_server->enqueuePayload(QStringLiteral("no admin"));
        button("B_display")->click();
        QCOMPARE(m_window->examId(), QStringLiteral("5"));
        QCOMPARE(child<QGroupBox>("groupBox_2")->title(), title);
        QCOMPARE(table2()->rowCount(), 1);
        QCOMPARE(m_window->openRow(), 0);
        QVERIFY(!button("B_edit")->isHidden());
    }
    QCOMPARE(m_script->texts(),
             QStringList({QStringLiteral("فشل الاتصال لانقطاع الخط حاول من جديد    "),
                          QStringLiteral("ليس لك صلاحيات للإطلاع على القائمة    ")}));
}

// The table holds ali, omar, zaid and "omar b" in rows 0 to 3. The search starts at the row after
// the current one and wraps round: from row 1, "omar" skips row 1 itself and finds row 3; from row
// 2, "ali" goes past row 3 and on to row 0. The typed text is trimmed and its case ignored. Blank
// or unknown text leaves the current row alone.
void TestFrmDisplay::search_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("found");
    QTest::newRow("no current row") << -1 << "omar" << 1;
    QTest::newRow("next after current") << 1 << "omar" << 3;
    QTest::newRow("last row current starts at 0") << 3 << "omar" << 1;
    QTest::newRow("wraps round") << 2 << "ali" << 0;
    // "zaid@" occurs in the e-mail column but in no name, so this row fails if names alone are
    // searched.
    QTest::newRow("e-mail cell") << 0 << "zaid@" << 2;
    QTest::newRow("typed in capitals with blanks") << 0 << "  OMAR " << 1;
    QTest::newRow("blank text") << 2 << "   " << 2;
    QTest::newRow("not found") << 2 << "nobody" << 2;
}

void TestFrmDisplay::search()
{
    QFETCH(int, current);
    QFETCH(QString, text);
    QFETCH(int, found);
    QVERIFY(open());
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("")),
          record(answers2, QStringLiteral("omar"), QStringLiteral("32"), QStringLiteral("")),
          record(answers2, QStringLiteral("zaid"), QStringLiteral("33"), QStringLiteral("")),
          record(answers2, QStringLiteral("omar b"), QStringLiteral("34"), QStringLiteral(""))});
    // An invalid index clears the current cell, and currentRow() then gives -1.
    if (current < 0)
        table2()->setCurrentIndex(QModelIndex());
    else
        table2()->setCurrentCell(current, 0);
    child<QLineEdit>("T_chrch")->setText(text);
    button("B_cherch")->click();
    QCOMPARE(table2()->currentRow(), found);
    QCOMPARE(m_window->openRow(), -1); // the search only moves the selection
}

void TestFrmDisplay::contextMenus()
{
    QVERIFY(open());
    // No rows: no menu.
    QMetaObject::invokeMethod(m_window, "on_table2_customContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
    // The slot is called by its name, without a real right click. With an empty table it must not
    // leave a menu behind.
    QVERIFY(m_window->findChildren<QMenu *>().isEmpty());

    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("15::")),
          record(answers2, QStringLiteral("omar"), QStringLiteral("32"), QStringLiteral(""))});
    // Without a current cell there is nothing to copy, so the menu holds just the three entries
    // for the grade sheet.
    table2()->setCurrentIndex(QModelIndex());
    // Lists a menu as texts, with "-" for a separator, so that entries and their order are
    // compared in one go.
    auto texts = [](QMenu *menu) {
        QStringList out;
        for (QAction *a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    const QStringList sheets = {QStringLiteral("عرض جدول النقاط في الشاشة"),
                                QStringLiteral("حفظ جدول النقاط في ملف pdf"),
                                QStringLiteral("حفظ جدول النقاط في الذاكرة")};
    // The menu is built but not shown, so no popup waits for a user. The caller deletes it.
    QMenu *menu = m_window->buildSubmissionMenu();
    QCOMPARE(texts(menu), sheets);
    QCOMPARE(menu->layoutDirection(), Qt::RightToLeft);
    delete menu;

    const QStringList copies = {QStringLiteral("نسخ الإسم"), QStringLiteral("نسخ البريد"),
                                QStringLiteral("نسخ التوقيت"), QStringLiteral("نسخ الرقم")};
    // The column of the current cell decides which copy entry leads the menu: name, e-mail, time
    // or number. The row decides whose value is copied.
    for (int column = 0; column < 4; ++column) {
        table2()->setCurrentCell(1, column);
        menu = m_window->buildSubmissionMenu();
        QCOMPARE(texts(menu), QStringList({copies.at(column), QStringLiteral("-")}) + sheets);
        if (column == 1) {
            menu->actions().at(0)->trigger();
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("omar@x.org"));
        }
        // Deleted before the next round, so that no leftover menu is counted by the findChildren()
        // checks further down.
        delete menu;
    }

    // The exam list offers the blank sheet of its current row.
    table1()->setCurrentIndex(QModelIndex());
    QMetaObject::invokeMethod(m_window, "on_table1_customContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
    // No exam is current here, and a blank sheet needs one, so no menu appears.
    QVERIFY(m_window->findChildren<QMenu *>().isEmpty());
    table1()->setCurrentCell(0, 0);
    QMetaObject::invokeMethod(m_window, "on_table1_customContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
    const QList<QMenu *> menus = m_window->findChildren<QMenu *>();
    QCOMPARE(menus.size(), 1);
    QCOMPARE(texts(menus.at(0)), QStringList {QStringLiteral("عرض أرشيف الامتحان بدون أجوبة")});
    // The call returned with the menu still there, so the test closes it.
    menus.at(0)->close();
}

// ---------------------------------------------------------------- grading

void TestFrmDisplay::openShowsGrades()
{
    QVERIFY(open());
    // A grade text is "total::" or "0::" followed by one note per question, split by ":".
    // "0::2:3.5" means 2 for the first question and 3.5 for the second, and the page shows the sum
    // 5.5. An empty text means not graded.
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("0::2:3.5")),
          record(answers2, QStringLiteral("<b>omar</b>"), QStringLiteral("32"), QStringLiteral(""))});
    clickRow(table2(), 0);
    QCOMPARE(m_window->openRow(), 0);
    QVERIFY(!button("B_edit")->isHidden());
    QVERIFY(!button("B_del_note")->isHidden());
    const QString page = m_window->pageHtml();
    QVERIFY(page.contains(QStringLiteral("<div id='userinfo'>الاسم : ali<br />البريد: ali@x.org</div>")));
    QVERIFY(page.contains(QStringLiteral("<div id='brimolinfo'>institute one<br />city</div>")));
    QVERIFY(page.contains(QStringLiteral("<div id='mada'>fiqh [ الفوج:f1  الفصل:c2 ]</div>")));
    QVERIFY(page.contains(QStringLiteral("<span id='nokta'>3.5</span>")));
    QVERIFY(page.contains(QStringLiteral("20 / 5.5</span>")));
    QVERIFY(m_script->messages.isEmpty());
    QVERIFY(child<QWebView>("web")->page()->mainFrame()->toPlainText().contains(QStringLiteral("my answer")));

    clickRow(table2(), 1);
    QVERIFY(
        m_window->pageHtml().contains(QStringLiteral("<div id='total'>لم يتم تصحيح هذا الامتحان بعد</div>")));
    // The name comes from a request and goes into HTML, so its "<" and ">" must arrive escaped;
    // otherwise the name would change the page.
    QVERIFY(m_window->pageHtml().contains(QStringLiteral("الاسم : &lt;b&gt;omar&lt;/b&gt;")));
    QVERIFY(m_script->messages.isEmpty()); // the browser does not tell "ungraded"

    // Notes above 20 are kept, with the warning.
    list({record(QStringLiteral("4<:>a<:>1<:>x<:>b<:>1<:>x<:>c<:>1<:>x<:>d<:>1<:>x"), QStringLiteral("ali"),
                 QStringLiteral("31"), QStringLiteral("0::5:5:5:6"))});
    // 5 + 5 + 5 + 6 gives 21. The page shows the sum uncut, and the warning is a message, not a
    // refusal.
    clickRow(table2(), 0);
    QVERIFY(m_window->pageHtml().contains(QStringLiteral("20 / 21</span>")));
    QCOMPARE(m_script->texts(), QStringList {QStringLiteral("انتبه .. تجاوزت النقطة عشرون    ")});
    QCOMPARE(m_script->messages.at(0).title, QStringLiteral("برنامج الاختبار"));
}

// Follows the note bar from the first question to the save. Each accepted note is added to the
// grade text and moves the counter on. After the last question the window asks whether to save; No
// keeps the bar and the notes, Yes sends them.
void TestFrmDisplay::perQuestionGrading()
{
    QVERIFY(open());
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral(""))});
    // No paper is open yet, which the button answers with a message.
    button("B_edit")->click();
    QCOMPARE(m_script->texts(), QStringList {QStringLiteral("لم تقم بتحديد الاختبار المراد تصحيحه      ")});
    m_script->messages.clear();

    clickRow(table2(), 0);
    button("B_edit")->click();
    auto *note = child<QLineEdit>("T_note_soal");
    auto *number = child<QLabel>("Nsoal");
    QVERIFY(!child<QFrame>("Lnote")->isHidden());
    QCOMPARE(number->text(), QStringLiteral("1"));

    // Typed with a comma, stored with a point: "3,5" becomes "0::3.5".
    note->setText(QStringLiteral("3,5"));
    button("B_edraj")->click();
    QCOMPARE(m_window->gradeText(), QStringLiteral("0::3.5"));
    QCOMPARE(number->text(), QStringLiteral("2"));
    QCOMPARE(note->text(), QString());
    QVERIFY(m_window->pageHtml().contains(QStringLiteral("<span id='nokta'>3.5</span>")));
    QVERIFY(m_script->messages.isEmpty());

    // The last question: the save question; No keeps the bar.
    m_script->answers << QMessageBox::No;
    // An Arabic-Indic four, which must be stored as "4".
    note->setText(QStringLiteral("٤"));
    // Return in the field does the same as the insert button.
    QTest::keyClick(note, Qt::Key_Return);
    QCOMPARE(m_window->gradeText(), QStringLiteral("0::3.5:4"));
    QCOMPARE(m_script->texts(), QStringList {QStringLiteral("هل تريد حفظ التنقيط ؟      ")});
    QCOMPARE(m_script->messages.at(0).buttons,
             QList<QMessageBox::StandardButton>({QMessageBox::Yes, QMessageBox::No}));
    // The counter stops at the number of questions, 2, and does not go on to a third.
    QCOMPARE(number->text(), QStringLiteral("2"));
    QVERIFY(!child<QFrame>("Lnote")->isHidden());
    // The two requests are the two lists, so the answer No has sent nothing.
    QCOMPARE(m_server->requests.size(), 2);

    // A further note is not appended beyond the questions; saving is offered again.
    m_server->enqueuePayload(QStringLiteral("edit"));
    // Both questions have their note, so this 5 is dropped and the text sent stays "0::3.5:4". No
    // answer is queued for the question that follows, and the script then says Yes.
    note->setText(QStringLiteral("5"));
    button("B_edraj")->click();
    QCOMPARE(m_script->messages.size(), 2);
    QCOMPARE(m_server->requests.size(), 3);
    const TestHttpServer::Request &r = m_server->requests.at(2);
    QCOMPARE(r.fieldNames().mid(1),
             QStringList({QStringLiteral("cmd"), QStringLiteral("id_user"), QStringLiteral("id"),
                          QStringLiteral("txt"), QStringLiteral("isgroup"), QStringLiteral("user_admin"),
                          QStringLiteral("pwd")}));
    QCOMPARE(r.field(QStringLiteral("cmd")), QStringLiteral("tankit"));
    // The id of a save is the number from the submission record, 31, and not the exam's id 5.
    QCOMPARE(r.field(QStringLiteral("id")), QStringLiteral("31"));
    QCOMPARE(r.field(QStringLiteral("txt")), QStringLiteral("0::3.5:4"));
    // The list takes the new grade over once the server has answered "edit"; saveFailures() shows
    // the other case.
    QCOMPARE(m_window->gradeTexts(), QStringList {QStringLiteral("0::3.5:4")});
    QVERIFY(child<QFrame>("Lnote")->isHidden());
    QCOMPARE(number->text(), QStringLiteral("1"));
}

// The colon matters most here: it splits the notes in the grade text, so "3:4" would turn one note
// into two. A comma is read as the decimal point, so "1,2,5" has two of them and is no number.
void TestFrmDisplay::refusedNotes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("colon") << "3:4";
    QTest::newRow("bar") << "2|1";
    QTest::newRow("text") << "good";
    QTest::newRow("empty") << "";
    QTest::newRow("two commas") << "1,2,5";
}

void TestFrmDisplay::refusedNotes()
{
    QFETCH(QString, typed);
    QVERIFY(open());
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral(""))});
    clickRow(table2(), 0);
    button("B_edit")->click();
    // A field has the focus only in an active window, and the last check of this test asks for the
    // focus.
    m_window->activateWindow();
    auto *note = child<QLineEdit>("T_note_soal");
    note->setText(typed);
    button("B_edraj")->click();
    QCOMPARE(m_script->texts(), QStringList {noteRefused});
    QCOMPARE(m_script->messages.at(0).title, QStringLiteral("برنامج الاختبار"));
    QCOMPARE(m_window->gradeText(), QString());
    QCOMPARE(child<QLabel>("Nsoal")->text(), QStringLiteral("1"));
    // The refused text stays in the field and is selected, so typing replaces it. For the "empty"
    // row both are empty.
    QCOMPARE(note->text(), typed);
    QCOMPARE(note->selectedText(), typed);
    // Activation comes through the window system a little later, so the focus is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(note->hasFocus(), 2000);
}

// A paper graded by a total has no notes to edit, so the button opens the note bar at once and
// asks for no question number. The first note then replaces the total: "15::" becomes "0::3", and
// the page shows 3 instead of 15.
void TestFrmDisplay::totalGradedStartsFreshNotes()
{
    QVERIFY(open());
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("15::"))});
    clickRow(table2(), 0);
    button("B_edit")->click();
    QVERIFY(!child<QFrame>("Lnote")->isHidden());
    QVERIFY(m_script->inputCalls.isEmpty());
    child<QLineEdit>("T_note_soal")->setText(QStringLiteral("3"));
    button("B_edraj")->click();
    QCOMPARE(m_window->gradeText(), QStringLiteral("0::3"));
    QVERIFY(m_window->pageHtml().contains(QStringLiteral("20 / 3</span>")));
}

// "accepted" is false when the dialog is cancelled. A total is stored with "::" after it and
// without needless zeros: "12.50" becomes "12.5::". Zero is refused, which fits the grade text,
// where a leading 0 stands before notes.
void TestFrmDisplay::totalEntry_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // "" = unchanged
    QTest::newRow("12.50") << true << "12.50"
                           << "12.5::";
    QTest::newRow("arabic-indic") << true << "١٨"
                                  << "18::";
    QTest::newRow("comma") << true << "12,5"
                           << "12.5::";
    QTest::newRow("zero") << true << "0"
                          << "";
    QTest::newRow("negative") << true << "-3"
                              << "";
    QTest::newRow("text") << true << "twelve"
                          << "";
    QTest::newRow("cancelled") << false << "12"
                               << "";
}

// The paper starts with one note, "0::2", so the test also shows that a total takes the place of
// the notes.
void TestFrmDisplay::totalEntry()
{
    QFETCH(bool, accepted);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QVERIFY(open());
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("0::2"))});
    clickRow(table2(), 0);
    m_script->inputAnswers << Dialogs::InputResult {accepted, typed};
    // Queued for the refused rows too, where nothing asks for it and it is left over.
    m_server->enqueuePayload(QStringLiteral("edit"));
    button("B_edraj_total")->click();

    QCOMPARE(m_script->inputCalls.size(), 1);
    const Dialogs::InputDialogCall &call = m_script->inputCalls.at(0);
    QCOMPARE(call.windowTitle, QStringLiteral("إدخال المجموع"));
    QCOMPARE(call.label, QStringLiteral("أدخل الإجمالي :"));
    QCOMPARE(call.okCaption, QStringLiteral("موافق"));
    QCOMPARE(call.cancelCaption, QStringLiteral("إلغاء الأمر"));
    if (stored.isEmpty()) {
        QCOMPARE(m_window->gradeText(), QStringLiteral("0::2"));
        // A cancelled entry is the user's own doing; a refused one is told.
        QCOMPARE(m_script->texts(), accepted ? QStringList {totalRefused} : QStringList());
        QCOMPARE(m_server->requests.size(), 2);
        return;
    }
    QCOMPARE(m_window->gradeText(), stored);
    QCOMPARE(m_script->texts(), QStringList {QStringLiteral("هل تريد حفظ التنقيط ؟      ")});
    QCOMPARE(m_server->requests.size(), 3);
    QCOMPARE(m_server->requests.at(2).field(QStringLiteral("txt")), stored);
    QCOMPARE(m_window->gradeTexts(), QStringList {stored});
    // chopped(2) takes the "::" off again: "12.5::" becomes "12.5", the way the page writes it.
    QVERIFY(m_window->pageHtml().contains(QStringLiteral("20 / ") + stored.chopped(2)
                                          + QStringLiteral("</span>")));
}

// Covers a paper that already has its notes: the button asks for a question number and then for
// the new note. A number outside the questions ends the matter without a message. A bad note is
// told, and the old one stays.
void TestFrmDisplay::noteEditing_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("newNote"); // "" = the second dialog is not asked
    QTest::addColumn<QString>("after");
    QTest::newRow("question 2 to 4") << "0::2:3"
                                     << "2"
                                     << "4"
                                     << "0::2:4";
    // Both dialogs take Arabic-Indic digits; here question 1 gets the note 5.
    QTest::newRow("question 1, arabic-indic") << "0::2:3"
                                              << "١"
                                              << "٥"
                                              << "0::5:3";
    QTest::newRow("question 3 of 2") << "0::2:3"
                                     << "3"
                                     << ""
                                     << "0::2:3";
    QTest::newRow("question 0") << "0::2:3"
                                << "0"
                                << ""
                                << "0::2:3";
    QTest::newRow("not a number") << "0::2:3"
                                  << "x"
                                  << ""
                                  << "0::2:3";
    // The total 12.5 is not whole and counts as 0, so the paper is taken as one with notes, and
    // question 1 is offered with an empty note. Compare totalGradedStartsFreshNotes(), where the
    // whole total 15 leads to the note bar.
    QTest::newRow("a total with a fraction counts as 0") << "12.5::"
                                                         << "1"
                                                         << "7"
                                                         << "0::7";
    QTest::newRow("refused note") << "0::2:3"
                                  << "2"
                                  << "4:5"
                                  << "0::2:3";
    QTest::newRow("note with a comma") << "0::2:3"
                                       << "2"
                                       << "4,5"
                                       << "0::2:4.5";
}

void TestFrmDisplay::noteEditing()
{
    QFETCH(QString, before);
    QFETCH(QString, question);
    QFETCH(QString, newNote);
    QFETCH(QString, after);
    QVERIFY(open());
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), before)});
    clickRow(table2(), 0);
    m_script->inputAnswers << Dialogs::InputResult {true, question};
    // Queued only for rows that reach the second dialog; the number of dialogs is compared below.
    if (!newNote.isEmpty())
        m_script->inputAnswers << Dialogs::InputResult {true, newNote};
    // The script answers No to the save question, so the list keeps the old grade and no third
    // request is made.
    m_script->defaultNo = true;
    button("B_edit")->click();

    QVERIFY(child<QFrame>("Lnote")->isHidden());
    QCOMPARE(m_script->inputCalls.size(), newNote.isEmpty() ? 1 : 2);
    QCOMPARE(m_script->inputCalls.at(0).windowTitle, QStringLiteral("إدخال "));
    QCOMPARE(m_script->inputCalls.at(0).label, QStringLiteral("أدخل رقم السؤال المراد تعديله :"));
    if (!newNote.isEmpty()) {
        const Dialogs::InputDialogCall &second = m_script->inputCalls.at(1);
        QCOMPARE(second.windowTitle, QStringLiteral("إدخال "));
        // The label writes the number in Latin digits even when it was typed in Arabic-Indic ones.
        const QString k = question == QStringLiteral("١") ? QStringLiteral("1") : question;
        QCOMPARE(second.label, QStringLiteral("عدل نقظة السؤال رقم : ") + k);
        // The dialog offers the present note: for "0::2:3" and question 2, the part after "::" is
        // "2:3" and its entry 1 is "3". For "12.5::" that part is empty and splits into a single
        // empty text, so at(0) is still valid.
        QCOMPARE(second.text,
                 before.section(QStringLiteral("::"), 1).split(QLatin1Char(':')).at(k.toInt() - 1));
    }
    QCOMPARE(m_window->gradeText(), after);
    const bool changed = after != before;
    // The second dialog was answered but the grade is the same: that is the refused note, which
    // has a message. A refused question number has none.
    const bool refused = !newNote.isEmpty() && !changed;
    QCOMPARE(m_script->texts(),
             changed       ? QStringList {QStringLiteral("هل تريد حفظ التنقيط ؟      ")}
                 : refused ? QStringList {noteRefused}
                           : QStringList());
    QCOMPARE(m_server->requests.size(), 2); // answered No: nothing saved
    QCOMPARE(m_window->gradeTexts(), QStringList {before});
}

void TestFrmDisplay::scrollsToTheNotes()
{
    QVERIFY(open());
    // Builds an answers text of eight written questions, which makes the page taller than the
    // view; otherwise there would be nothing to scroll.
    QStringList f {QStringLiteral("8")};
    for (int i = 1; i <= 8; ++i)
        f << QStringLiteral("question %1").arg(i) << QStringLiteral("1")
          << QStringLiteral("answer %1").arg(i);
    const QString eight = f.join(QStringLiteral("<:>"));
    // One paper without notes for the bar, and one with eight notes for the editing dialog, as the
    // two scroll by different rules.
    list({record(eight, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("")),
          record(eight, QStringLiteral("omar"), QStringLiteral("32"), QStringLiteral("0::1:1:1:1:1:1:1:1"))});
    QWebFrame *frame = child<QWebView>("web")->page()->mainFrame();
    auto scroll = [frame] { return frame->scrollBarValue(Qt::Vertical); };
    // getPosition() subtracts the page's own scroll (the body's scrollTop): add it back.
    auto noteTop = [frame, scroll](int i) {
        // The notes of all questions share the id "note2", so the element is picked by its place
        // in the page, counted from 0.
        return frame->findAllElements(QStringLiteral("#note2"))
                   .at(i)
                   .evaluateJavaScript(QStringLiteral("getPosition(this).y"))
                   .toInt()
            + scroll();
    };
    // The view cannot scroll past the end of the page, so the expected place is held within the
    // range of the scroll bar.
    auto clamp = [frame](int y) { return qBound(0, y, frame->scrollBarMaximum(Qt::Vertical)); };

    clickRow(table2(), 0);
    button("B_edit")->click();
    for (int n = 0; n < 3; ++n) {
        child<QLineEdit>("T_note_soal")->setText(QStringLiteral("1"));
        button("B_edraj")->click();
        // After a note is put in, the page stands at the note just given: question 1 is index 0.
        QCOMPARE(scroll(), clamp(noteTop(n)));
    }
    // If the page fitted the view, the comparisons above would all be 0 against 0 and prove
    // nothing.
    QVERIFY(scroll() > 0);

    clickRow(table2(), 1);
    m_script->defaultNo = true;
    m_script->inputAnswers << Dialogs::InputResult {true, QStringLiteral("6")}
                           << Dialogs::InputResult {true, QStringLiteral("2")};
    button("B_edit")->click();
    QCOMPARE(m_window->gradeText(), QStringLiteral("0::1:1:1:1:1:2:1:1"));
    // Editing question 6 scrolls to the note of question 5, index 4, plus 28 pixels.
    QCOMPARE(scroll(), clamp(noteTop(4) + 28));
    // Above 200, so that this place cannot be confused with the fixed one that question 1 gets
    // below.
    QVERIFY(scroll() > 200);
    m_script->inputAnswers << Dialogs::InputResult {true, QStringLiteral("1")}
                           << Dialogs::InputResult {true, QStringLiteral("2")};
    button("B_edit")->click();
    // Question 1 has no note before it to go by, so the page goes to a fixed 200.
    QCOMPARE(scroll(), clamp(200));
}

// A grade is deleted by the same save with an empty text. It happens only after a Yes: the first
// round answers No and must change nothing.
void TestFrmDisplay::deleteSendsEmptyText()
{
    QVERIFY(open());
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("15::"))});
    clickRow(table2(), 0);

    m_script->answers << QMessageBox::No;
    button("B_del_note")->click();
    QCOMPARE(m_script->texts(), QStringList {QStringLiteral("هل تريد حذف التنقيط ؟      ")});
    QCOMPARE(m_window->gradeText(), QStringLiteral("15::"));
    QCOMPARE(m_server->requests.size(), 2);

    m_server->enqueuePayload(QStringLiteral("edit"));
    button("B_del_note")->click();
    QCOMPARE(m_server->requests.size(), 3);
    const TestHttpServer::Request &r = m_server->requests.at(2);
    // The name is checked on its own, because an empty value does not show that the field was sent
    // at all.
    QVERIFY(r.fieldNames().contains(QStringLiteral("txt")));
    QCOMPARE(r.field(QStringLiteral("txt")), QString());
    QCOMPARE(m_window->gradeTexts(), QStringList {QString()});
    QVERIFY(
        m_window->pageHtml().contains(QStringLiteral("<div id='total'>لم يتم تصحيح هذا الامتحان بعد</div>")));
}

// "edit" is the reply that means saved. Any other payload here, even an empty one, gives the
// general error message, and an error status gives the one about the connection.
void TestFrmDisplay::saveFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("message");
    QTest::newRow("other payload") << 200 << "refused"
                                   << "حدث خلل ما الرجاء المحاولة من جديد    ";
    QTest::newRow("empty payload") << 200 << ""
                                   << "حدث خلل ما الرجاء المحاولة من جديد    ";
    QTest::newRow("no connection") << 503 << ""
                                   << "فشل الاتصال لانقطاع الخط حاول من جديد    ";
}

void TestFrmDisplay::saveFailures()
{
    QFETCH(int, status);
    QFETCH(QString, payload);
    QFETCH(QString, message);
    QVERIFY(open());
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("15::"))});
    clickRow(table2(), 0);
    if (status == 200)
        m_server->enqueuePayload(payload);
    else
        m_server->enqueueStatus(status);
    m_script->inputAnswers << Dialogs::InputResult {true, QStringLiteral("9")};
    button("B_edraj_total")->click();
    QCOMPARE(m_script->texts(), QStringList({QStringLiteral("هل تريد حفظ التنقيط ؟      "), message}));
    QCOMPARE(m_script->messages.at(1).title, QStringLiteral("رسالة"));
    // After a failed save the two copies differ on purpose: the list keeps "15::", which the
    // server still has, while the open paper keeps the typed "9::", so the teacher can try again
    // without typing it anew.
    QCOMPARE(m_window->gradeTexts(), QStringList {QStringLiteral("15::")});
    QCOMPARE(m_window->gradeText(), QStringLiteral("9::"));
    QVERIFY(m_window->pageHtml().contains(QStringLiteral("20 / 9</span>")));
}

void TestFrmDisplay::damagedTextIsRepairedOnce()
{
    QVERIFY(open());
    QString damaged = answers2;
    // Each "<:>" loses its brackets, so the fields can no longer be split in the usual way. With
    // the exam document as a guide, the repair has to give back answers2 exactly.
    damaged.replace(QStringLiteral("<:>"), QStringLiteral(":"));
    list({record(damaged, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral(""))});
    m_server->enqueuePayload(QStringLiteral("2|question one|1|-1|question two|3|2|yes|no"));
    clickRow(table2(), 0);

    QCOMPARE(m_script->texts(), QStringList {QStringLiteral("الامتحان معطوب    ")});
    QCOMPARE(m_script->messages.at(0).title, QStringLiteral("رسالة"));
    QCOMPARE(m_server->requests.size(), 3);
    const TestHttpServer::Request &r = m_server->requests.at(2);
    // The exam document is asked for without the administrator's name and password, unlike the
    // other requests of this window.
    QCOMPARE(r.fieldNames().mid(1),
             QStringList({QStringLiteral("cmd"), QStringLiteral("id_user"), QStringLiteral("id")}));
    QCOMPARE(r.field(QStringLiteral("cmd")), QStringLiteral("getvor"));
    QCOMPARE(r.field(QStringLiteral("id")), QStringLiteral("5"));
    // The repaired text takes the damaged one's place in the list, so the steps below work on it
    // and need no second repair.
    QCOMPARE(m_window->submissionTexts(), QStringList {answers2});
    QVERIFY(m_window->pageHtml().contains(QStringLiteral("my answer")));
    // "[on]no" marks the chosen answer, so the second choice comes out checked.
    QVERIFY(m_window->pageHtml().contains(QStringLiteral("<input checked  type=radio name=R1>no")));

    // Grading the repaired text counts its two questions and asks nothing more.
    button("B_edit")->click();
    child<QLineEdit>("T_note_soal")->setText(QStringLiteral("3"));
    button("B_edraj")->click();
    QCOMPARE(child<QLabel>("Nsoal")->text(), QStringLiteral("2"));
    QCOMPARE(m_server->requests.size(), 3);
    // Still the one message from the opening: grading neither warned nor asked the server again.
    QCOMPARE(m_script->messages.size(), 1);
}

// When the exam document does not arrive, the paper cannot be rebuilt. The page then shows nothing
// of it, and the text in the list stays as it was, neither replaced nor emptied.
void TestFrmDisplay::failedRepairLeavesEmptyPage()
{
    QVERIFY(open());
    list({record(QStringLiteral("2:question one:1:x"), QStringLiteral("ali"), QStringLiteral("31"),
                 QStringLiteral(""))});
    m_server->enqueuePayload(QString());
    clickRow(table2(), 0);
    QCOMPARE(m_script->texts(),
             QStringList({QStringLiteral("الامتحان معطوب    "),
                          QStringLiteral("حدث خلل ما الرجاء المحاولة من جديد    ")}));
    QVERIFY(!m_window->pageHtml().contains(QStringLiteral("question one")));
    QCOMPARE(m_window->submissionTexts(), QStringList {QStringLiteral("2:question one:1:x")});
}

// The characters "<", ">" and "|" are taken out of the typed name, since the header and the exam
// document use them as separators: "ha<s>an|" is sent as "hasan". A blank name sends nothing and
// gives no message.
void TestFrmDisplay::changeTeacher_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("sent"); // "" = nothing sent
    QTest::addColumn<QString>("message");
    QTest::newRow("changed") << "hasan"
                             << "edit"
                             << "hasan"
                             << "";
    QTest::newRow("separators removed") << "ha<s>an|"
                                        << "edit"
                                        << "hasan"
                                        << "";
    QTest::newRow("blank entry") << "   "
                                 << ""
                                 << ""
                                 << "";
    QTest::newRow("no ostad") << "hasan"
                              << "no ostad"
                              << "hasan"
                              << "أخطأت في كتابة اسم الأستاذ    ";
    QTest::newRow("no admin") << "hasan"
                              << "no admin"
                              << "hasan"
                              << "ليس لك الصلاحيات للقيام بهذا الأمر    ";
    QTest::newRow("other") << "hasan"
                           << "what"
                           << "hasan"
                           << "حدث خلل ما الرجاء المحاولة من جديد    ";
}

void TestFrmDisplay::changeTeacher()
{
    QFETCH(QString, typed);
    QFETCH(QString, payload);
    QFETCH(QString, sent);
    QFETCH(QString, message);
    QVERIFY(open());
    // Clears the current exam, so that the first click meets the case without a choice.
    table1()->setCurrentIndex(QModelIndex());
    button("B_ostad")->click();
    QCOMPARE(m_script->texts(),
             QStringList {QStringLiteral("لم تحدد الإمتحان المراد تغيير الأستاذ له      ")});
    m_script->messages.clear();

    table1()->setCurrentCell(0, 0);
    m_script->inputAnswers << Dialogs::InputResult {true, typed};
    m_server->enqueuePayload(payload);
    button("B_ostad")->click();
    const Dialogs::InputDialogCall &call = m_script->inputCalls.at(0);
    QCOMPARE(call.windowTitle, QStringLiteral("تغيير الأستاذ"));
    QCOMPARE(call.label, QStringLiteral("أدخل إسم الأستاذ :"));
    // The dialog starts with the present teacher, the fourth part of the header.
    QCOMPARE(call.text, QStringLiteral("ali"));
    QVERIFY(call.rightToLeft);
    if (sent.isEmpty()) {
        QVERIFY(m_script->messages.isEmpty());
        QCOMPARE(m_server->requests.size(), 1);
        return;
    }
    QCOMPARE(m_script->texts().value(0), QStringLiteral("هل تريد تغيير الأستاذ للمادة ؟      \nfiqh"));
    const TestHttpServer::Request &r = m_server->requests.at(1);
    QCOMPARE(r.fieldNames().mid(1),
             QStringList({QStringLiteral("cmd"), QStringLiteral("id_user"), QStringLiteral("id"),
                          QStringLiteral("ostad"), QStringLiteral("isgroup"), QStringLiteral("user_admin"),
                          QStringLiteral("pwd")}));
    QCOMPARE(r.field(QStringLiteral("cmd")), QStringLiteral("changeostad"));
    QCOMPARE(r.field(QStringLiteral("id")), QStringLiteral("5"));
    QCOMPARE(r.field(QStringLiteral("ostad")), sent);
    if (message.isEmpty()) {
        QCOMPARE(m_script->messages.size(), 1);
        // Only the teacher's part of the header changes; the exam document behind it must come
        // through untouched.
        QCOMPARE(m_window->examHeaders().at(0),
                 QStringLiteral("fiqh<>f1<>c2<>hasan<>2|question one|1|-1|question two|3|2|yes|no"));
        QCOMPARE(table1()->item(0, 0)->text(),
                 QStringLiteral("fiqh [ الفوج:f1  الفصل:c2 ]   للأستاذ : hasan"));
    } else {
        QCOMPARE(m_script->texts().value(1), message);
        QCOMPARE(m_script->messages.at(1).title, QStringLiteral("رسالة"));
        // A refused change leaves the header as it was.
        QCOMPARE(m_window->examHeaders().at(0), header1);
    }
}

// A reply's message is shown while the wait dialog is still up, and the
// dialog closes after it, as everywhere else.
void TestFrmDisplay::messagesBeforeTheWaitCloses_data()
{
    // The step is the "cmd" of the request whose reply brings the message; the test takes it to
    // choose its clicks and to check the last request.
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("message");
    const QString noAdminList = QStringLiteral("ليس لك صلاحيات للإطلاع على القائمة    ");
    const QString failure = QStringLiteral("حدث خلل ما الرجاء المحاولة من جديد    ");
    QTest::newRow("exam list: no admin") << "listvorlesk"
                                         << "no admin" << noAdminList;
    QTest::newRow("submissions: no admin") << "vorleskuser"
                                           << "no admin" << noAdminList;
    QTest::newRow("grades: refused") << "tankit"
                                     << "refused" << failure;
    QTest::newRow("teacher: no ostad") << "changeostad"
                                       << "no ostad"
                                       << "أخطأت في كتابة اسم الأستاذ    ";
    QTest::newRow("teacher: no admin") << "changeostad"
                                       << "no admin"
                                       << "ليس لك الصلاحيات للقيام بهذا الأمر    ";
    QTest::newRow("teacher: other") << "changeostad"
                                    << "what" << failure;
}

void TestFrmDisplay::messagesBeforeTheWaitCloses()
{
    QFETCH(QString, step);
    QFETCH(QString, payload);
    QFETCH(QString, message);
    // For the exam list the reply under test is the very first one. The other steps need a good
    // list before they can start.
    QVERIFY(open(step == QLatin1String("listvorlesk") ? payload : exams));
    if (step == QLatin1String("vorleskuser")) {
        table1()->setCurrentCell(0, 0);
        m_server->enqueuePayload(payload);
        button("B_display")->click();
    } else if (step == QLatin1String("tankit")) {
        list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral(""))});
        clickRow(table2(), 0);
        m_server->enqueuePayload(payload);
        m_script->inputAnswers << Dialogs::InputResult {true, QStringLiteral("9")};
        button("B_edraj_total")->click(); // and Yes to saving
    } else if (step == QLatin1String("changeostad")) {
        table1()->setCurrentCell(0, 0);
        m_script->inputAnswers << Dialogs::InputResult {true, QStringLiteral("hasan")};
        m_server->enqueuePayload(payload);
        button("B_ostad")->click(); // and Yes to changing
    }
    QCOMPARE(m_server->requests.last().field(QStringLiteral("cmd")), step);
    QCOMPARE(m_script->texts().last(), message);
    // The script notes for each message whether the wait dialog was up at that moment; the last
    // entry belongs to the message just compared.
    QVERIFY(m_script->waitDialogShown.last());
    // Afterwards the dialog may be deleted or merely hidden; both count as closed.
    QVERIFY(!clientWindows().waitDialog || !clientWindows().waitDialog->isVisible());
}

// While a request waits, the event loop runs and clicks still arrive. A second request or a change
// of row at that time would put the reply on the wrong paper, so the window has to ignore them.
void TestFrmDisplay::requestGuard()
{
    QVERIFY(open());
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("15::")),
          record(answers2, QStringLiteral("omar"), QStringLiteral("32"), QStringLiteral(""))});
    clickRow(table2(), 0);

    TestHttpServer::Reply slow;
    slow.body = TestHttpServer::envelope(QStringLiteral("edit"));
    // The delay keeps the request open long enough for the clicks in the handler below.
    slow.delayMs = 100;
    m_server->enqueue(slow);
    bool acted = false;
    connect(m_server, &TestHttpServer::requestReceived, this, [&] {
        // Clicks made here could send a request and bring the handler back; the flag lets it act
        // once.
        if (acted)
            return;
        acted = true;
        // While "tankit" waits: another row and the request buttons do nothing.
        QVERIFY(m_window->requestPending());
        clickRow(table2(), 1);
        button("B_display")->click();
        button("B_edraj_total")->click();
    });
    m_script->inputAnswers << Dialogs::InputResult {true, QStringLiteral("11")};
    button("B_edraj_total")->click();
    // Without this, the test would also pass if the handler had never run.
    QVERIFY(acted);
    QCOMPARE(m_server->requests.size(), 3);
    // One input dialog: the click on the total button during the wait did not open a second.
    QCOMPARE(m_script->inputCalls.size(), 1);
    QCOMPARE(m_window->openRow(), 0);
    // The grade went to row 0, although row 1 was clicked while the save was under way.
    QCOMPARE(m_window->gradeTexts(), QStringList({QStringLiteral("11::"), QStringLiteral("")}));
}

// ---------------------------------------------------------------- grade sheets

void TestFrmDisplay::gradeSheetOnScreen()
{
    QVERIFY(open());
    // The three kinds of grade on one sheet: the total 15 as it is, the notes 3 + 4 + 5 as their
    // sum 12, and an empty cell for the ungraded paper.
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("15::")),
          record(answers2, QStringLiteral("omar"), QStringLiteral("32"), QStringLiteral("0::3:4:5")),
          record(answers2, QStringLiteral("zaid"), QStringLiteral("33"), QStringLiteral(""))});
    // Shown at once after listing.
    const QString page = m_window->pageHtml();
    QVERIFY(page.contains(QStringLiteral(
        "<div align='center'><strong>  fiqh [ الفوج:f1  الفصل:c2 ]  عدد التقارير: 3  </strong></div>")));
    QVERIFY(page.contains(QStringLiteral(
        "  <tr align='center'>\n    <td>ali</td>\n    <td>ali@x.org</td>\n"
        "    <td>2024-01-02 10:00:00</td>\n    <td>31</td>\n    <td id='note'>15</td>\n  </tr>\n")));
    // The second row carries a background colour that the first one lacks.
    QVERIFY(page.contains(QStringLiteral("  <tr align='center' bgcolor='#99CCFF'>\n    <td>omar</td>")));
    QVERIFY(page.contains(QStringLiteral("<td id='note'>12</td>")));
    QVERIFY(page.contains(QStringLiteral("<td>33</td>\n    <td id='note'></td>")));
    QVERIFY(page.contains(QStringLiteral("qrc:/Resources/html/style.css")));
    QVERIFY(
        child<QWebView>("web")->page()->mainFrame()->toPlainText().contains(QStringLiteral("zaid@x.org")));

    // After a grade is saved the sheet shows it when asked again.
    clickRow(table2(), 2);
    m_script->inputAnswers << Dialogs::InputResult {true, QStringLiteral("8")};
    m_server->enqueuePayload(QStringLiteral("edit"));
    button("B_edraj_total")->click();
    // Opening a paper replaced the sheet in the view. This builds it again from the list, which
    // now holds the saved 8.
    m_window->menudisplay();
    QVERIFY(m_window->pageHtml().contains(QStringLiteral("<td>33</td>\n    <td id='note'>8</td>")));
}

void TestFrmDisplay::arabicHeadingPaintsOnce()
{
    // An Arabic subject with cohort, class and count: its runs overlapped on
    // screen the first time (their places were right, their glyphs drawn as
    // measured before the split), while a sheet laid out afresh was right.
    const QString arabic = QStringLiteral("الفقه<>2<>1<>عمر<>1|q|1|-1");
    QVERIFY(open(QStringLiteral("1<::>5<:>2024-01-02<:>") + arabic));
    m_window->resize(1100, 700);
    m_window->show();
    // The window must be on screen before its painting can be judged.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    list({record(answers2, QStringLiteral("علي"), QStringLiteral("31"), QString())});
    QWebView *web = child<QWebView>("web");
    QVERIFY(web->page()->mainFrame()->toPlainText().contains(QStringLiteral("عدد التقارير: 1")));
    // Taken before the page is touched, so it holds the first layout.
    const QImage shown = web->grab().toImage();
    // Lays the page out afresh. Reading offsetHeight while the body is hidden makes the browser
    // carry that step out; without it the two style changes could cancel each other and nothing
    // would be laid out again.
    web->page()->mainFrame()->evaluateJavaScript(QStringLiteral(
        "var b = document.body; b.style.display = 'none'; void b.offsetHeight; b.style.display = '';"));
    // Compared pixel by pixel: if the first painting was right, a new layout changes nothing.
    QCOMPARE(web->grab().toImage(), shown);
}

void TestFrmDisplay::clipboard()
{
    QVERIFY(open());
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("15::")),
          record(answers2, QStringLiteral("omar"), QStringLiteral("32"), QStringLiteral("0::3:4:5"))});
    m_window->menucopy2();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    const QString text = data->text();
    // Two rows of five cells: one line break between them and none at the end, and four tabs in
    // each row, eight in all.
    QCOMPARE(text.count(QLatin1Char('\n')), 1);
    QCOMPARE(text.count(QLatin1Char('\t')), 8);
    QCOMPARE(text,
             QStringLiteral("ali\tali@x.org\t2024-01-02 10:00:00\t31\t15\n"
                            "omar\tomar@x.org\t2024-01-02 10:00:00\t32\t12"));
    QVERIFY(data->hasHtml());
    QVERIFY(data->html().contains(QStringLiteral("<td id='note'>12</td>")));
    QVERIFY(data->html().contains(QStringLiteral("عدد التقارير: 2")));
    // A "qrc:" address is resolved inside the application only, so the copied HTML must not point
    // to it.
    QVERIFY(!data->html().contains(QStringLiteral("qrc:/Resources/html/style.css")));
}

void TestFrmDisplay::gradeSheetPdf()
{
    QVERIFY(open());
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("15::")),
          record(answers2, QStringLiteral("omar"), QStringLiteral("32"), QStringLiteral("0::3:4:5"))});
    const QString file = TestSupport::homePath() + QStringLiteral("/sheet.pdf");
    // A file left by an earlier run would make the check for a cancelled dialog fail.
    QFile::remove(file);

    // No file name is queued, which the script treats as a cancelled dialog; nothing may be
    // written then.
    m_window->menupdf(); // cancelled
    QVERIFY(!QFile::exists(file));
    m_script->fileAnswers << QStringList {file};
    m_window->menupdf();

    QCOMPARE(m_script->fileCalls.size(), 2);
    const Dialogs::FileDialogCall &call = m_script->fileCalls.at(1);
    QCOMPARE(call.kind, Dialogs::FileDialogCall::SaveFile);
    QCOMPARE(call.parent, m_window.data());
    QCOMPARE(call.caption, QStringLiteral("حفظ تقرير التنقيط"));
    QCOMPARE(call.filter, QStringLiteral("PDF (*.pdf)"));
    // The proposed name carries date and time to the second, so it is matched by a pattern. The
    // folder is escaped because a path can hold characters with a meaning in patterns.
    const QRegularExpression proposed(
        QRegularExpression::escape(QDir::homePath() + QStringLiteral("/التنقيط_"))
        + QStringLiteral("\\d{4}-\\d\\d-\\d\\d_\\d\\d\\.\\d\\d\\.\\d\\d\\.pdf$"));
    QVERIFY2(proposed.match(call.directory).hasMatch(), qPrintable(call.directory));
    QVERIFY(
        call.directory.contains(QLocale::c().toString(QDate::currentDate(), QStringLiteral("yyyy-MM-dd"))));

    QVERIFY(QFile::exists(file));
    const QString text = TestSupport::pdfText(file);
    for (const char *expected : {"ali@x.org", "omar@x.org", "31", "32", "15", "12"})
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
    // The web view still shows the sheet on screen: the PDF used its own view.
    QVERIFY(m_window->pageHtml().contains(QStringLiteral("style.css")));

    // A place that cannot be written is told.
    const QString nowhere = TestSupport::homePath() + QStringLiteral("/no such folder/sheet.pdf");
    m_script->fileAnswers << QStringList {nowhere};
    m_window->menupdf();
    QCOMPARE(m_script->texts(), QStringList {PagePrint::pdfFailedText(nowhere)});
    QCOMPARE(m_script->messages.at(0).title, QStringLiteral("برنامج الاختبار"));
}

// The PDF's own page is laid out afresh as the screen's is: an Arabic
// title with cohort, class and count came out with its runs drawn over
// each other, its words scattered over several lines of the PDF's text.
void TestFrmDisplay::gradeSheetPdfArabicTitle()
{
    QVERIFY(open(QStringLiteral("1<::>5<:>2024-01-02<:>الفقه<>2<>1<>عمر<>1|q|1|-1")));
    list({record(answers2, QStringLiteral("علي"), QStringLiteral("31"), QStringLiteral("15::"))});
    const QString file = TestSupport::homePath() + QStringLiteral("/arabic-sheet.pdf");
    QFile::remove(file);
    m_script->fileAnswers << QStringList {file};
    m_window->menupdf();
    // PDF text can give Arabic letters back as presentation forms, each a character of its own.
    // The KC normal form turns them into the plain letters that the comparison uses.
    const QStringList lines =
        TestSupport::pdfText(file).normalized(QString::NormalizationForm_KC).split(QLatin1Char('\n'));
    bool titleOnOneLine = false;
    // The subject and the count stand at the two ends of the title, so finding both in one line
    // shows that the title was not scattered.
    for (const QString &line : lines)
        titleOnOneLine = titleOnOneLine
            || (line.contains(QStringLiteral("الفقه")) && line.contains(QStringLiteral("عدد التقارير")));
    QVERIFY2(titleOnOneLine, qPrintable(lines.join(QLatin1Char('|'))));
}

// The PDF button saves what the view shows, here the opened paper and not the grade sheet. Its
// proposed name starts differently from the sheet's, though the dialog's caption is the same. The
// 5.5 in the text is the sum of the notes 2 and 3.5.
void TestFrmDisplay::shownPagePdf()
{
    QVERIFY(open());
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("0::2:3.5"))});
    clickRow(table2(), 0);
    const QString file = TestSupport::homePath() + QStringLiteral("/page.pdf");
    QFile::remove(file);
    m_script->fileAnswers << QStringList {file};
    button("B_PDF")->click();
    const Dialogs::FileDialogCall &call = m_script->fileCalls.at(0);
    QCOMPARE(call.caption, QStringLiteral("حفظ تقرير التنقيط"));
    QVERIFY(call.directory.startsWith(QDir::homePath() + QStringLiteral("/تقرير_الامتحان_")));
    QVERIFY(call.directory.endsWith(QStringLiteral(".pdf")));
    const QString text = TestSupport::pdfText(file);
    for (const char *expected : {"my answer", "ali@x.org", "3.5", "5.5"})
        QVERIFY2(text.contains(QLatin1String(expected)), expected);

    const QString nowhere = TestSupport::homePath() + QStringLiteral("/no such folder/page.pdf");
    m_script->fileAnswers << QStringList {nowhere};
    button("B_PDF")->click();
    QCOMPARE(m_script->texts(), QStringList {PagePrint::pdfFailedText(nowhere)});
}

void TestFrmDisplay::printWithPreview()
{
    QVERIFY(open());
    list({record(answers2, QStringLiteral("ali"), QStringLiteral("31"), QStringLiteral("15::"))});
    clickRow(table2(), 0);
    // The preview "prints" into a PDF so that its painting can be read back.
    const QString file = TestSupport::homePath() + QStringLiteral("/preview.pdf");
    QFile::remove(file);
    int previews = 0;
    int resolution = 0;
    QWidget *parent = nullptr;
    // The hook stands in front of the preview dialog and receives the function that would paint
    // it. The test turns the printer into a PDF file before it calls that function.
    Dialogs::setPrintPreviewHook(
        [&](QWidget *p, QPrinter *printer, const std::function<void(QPrinter *)> &paint) {
            ++previews;
            parent = p;
            // Read before the output format is changed, so that it is the value the window has
            // set.
            resolution = printer->resolution();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(file);
            paint(printer);
        });
    button("B_praint")->click();
    QCOMPARE(previews, 1);
    QCOMPARE(parent, m_window.data());
    QVERIFY(resolution > 96); // high resolution
    const QString text = TestSupport::pdfText(file);
    QVERIFY(text.contains(QStringLiteral("my answer")));
    QVERIFY(text.contains(QStringLiteral("ali@x.org")));
}

// Shows the exam itself with no answers in it: the places for name and e-mail are blank lines, and
// the total is empty instead of saying that the paper is not graded yet.
void TestFrmDisplay::blankExamSheet()
{
    QVERIFY(open());
    table1()->setCurrentCell(0, 0);
    m_window->menudisplay2();
    const QString page = m_window->pageHtml();
    QVERIFY(page.contains(QStringLiteral("<div id='userinfo'>الاسم :<br /><br />البريد:<br /></div>")));
    QVERIFY(page.contains(QStringLiteral("<div id='brimolinfo'>institute one<br />city</div>")));
    QVERIFY(page.contains(QStringLiteral("<div id='mada'>fiqh<br />الفوح :f1 - الفصل : c2</div>")));
    QVERIFY(page.contains(QStringLiteral("<div id='total'></div>")));
    QVERIFY(page.contains(QStringLiteral("question one")));
    // No "checked" here, unlike the radio button of an answered paper.
    QVERIFY(page.contains(QStringLiteral("<input type=radio name=R1> yes")));
    QCOMPARE(child<QWebView>("web")->page()->mainFrame()->scrollBarValue(Qt::Vertical), 0);
}

// The blank sheet's text areas once crashed WebKit when printed.
void TestFrmDisplay::blankExamSheetPrints()
{
    QVERIFY(open());
    table1()->setCurrentCell(0, 0);
    m_window->menudisplay2();

    const QString pdf = TestSupport::homePath() + QStringLiteral("/blank.pdf");
    QFile::remove(pdf);
    // Saving as PDF and printing are two ways through the window, so the sheet is sent through
    // both.
    m_script->fileAnswers << QStringList {pdf};
    button("B_PDF")->click();
    QVERIFY(m_script->messages.isEmpty());
    QVERIFY(TestSupport::pdfText(pdf).contains(QStringLiteral("question one")));

    const QString printed = TestSupport::homePath() + QStringLiteral("/blank-printed.pdf");
    QFile::remove(printed);
    Dialogs::setPrintPreviewHook(
        [&](QWidget *, QPrinter *printer, const std::function<void(QPrinter *)> &paint) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(printed);
            paint(printer);
        });
    button("B_praint")->click();
    QVERIFY(TestSupport::pdfText(printed).contains(QStringLiteral("question two")));
}

void TestFrmDisplay::closeReturnsToComposer()
{
    auto *composer = new FrmEntre;
    clientWindows().composerWindow = composer;
    QVERIFY(open());
    // Hidden first, so that its being visible later can come only from the close.
    composer->hide();
    m_window->close();
    QVERIFY(composer->isVisible());
    // The entry is empty right after the close, before pending deletions are carried out.
    QVERIFY(clientWindows().submissionsWindow.isNull());
    // Runs the pending deletions; the QPointer then shows that closing also deletes the window.
    TestSupport::flushDeletes();
    QVERIFY(m_window.isNull());
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output is included at the end;
// without it the meta-object would be missing when linking.
VORLESK_TEST_MAIN(TestFrmDisplay)
#include "tst_frmdisplay.moc"
