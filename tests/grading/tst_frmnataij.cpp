/*
 * Drives the results window from a reply text to the graded page, the PDF and the printout, with
 * dialogs answered by a script instead of a user. The tests build a reply with results(), hand it
 * to open(), pick an exam with clickRow() and then read back the page, the messages and the
 * requests sent. Only resultsRoad() starts earlier, at the start window's button, with its replies
 * queued in the test server. The start window and the pointers in clientWindows() are shared
 * state, so init() must set them up before a results window opens.
 */
#include "support/testmain.h"

#include "common/clientwindows.h"
#include "common/pageprint.h"
#include "core/clientstate.h"
#include "grading/FrmNataij.h"
#include "student/FrmStart.h"
#include "support/dialogscript.h"
#include "support/gradingfixture.h"
#include "support/testhttpserver.h"

#include <QFile>
#include <QHeaderView>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QWebFrame>
#include <QWebView>

namespace {
// Two answered questions: "question one" of kind 1 with the written text "my answer", and
// "question two" of kind 3 with 2 options, of which the second, marked [on], is ticked.
const QString answers2 =
    QStringLiteral("2<:>question one<:>1<:>my answer<:>question two<:>3<:>2<:>[no]yes<:>[on]no");

// Each record is led by <|> and has title, number, date, answers and grade parted by single bars.
// One grade makes one record, so the grades "15::" and "" give exams 31 and 32, the second
// ungraded. An empty list leaves the header alone, without a marker.
QString results(const QStringList &grades)
{
    QString payload = QStringLiteral("ali|ali@x.org");
    int n = 31;
    // arg() works on the literal alone, before the answers and the grade are joined on, so a
    // percent sign in those could not be taken for a place marker.
    for (const QString &grade : grades)
        payload += QStringLiteral("<|>fiqh<:>f1<:>c2|%1|2024-01-02 10:00:00|").arg(n++) + answers2
            + QLatin1Char('|') + grade;
    return payload;
}

} // namespace

// QObject has to be the first base class, as moc requires. The fixture is a private base that
// supplies m_script, m_server and the set-up calls.
class TestFrmNataij : public QObject, private GradingFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void window();
    void nothingReceived_data();
    void nothingReceived();
    void headerOnly();
    void rows();
    void showOneExam_data();
    void showOneExam();
    void damagedTextGivesEmptyPage();
    void pdf();
    void print();
    void closeReturnsToStart();
    void resultsRoad();

private:
    FrmNataij *open(const QString &payload);
    void clickRow(int row);
    // Finds a widget by object name and type, so both must agree with the window's own. The result
    // is nullptr when nothing matches or the window is already deleted.
    template<class T>
    T *child(const char *name)
    {
        return m_window ? m_window->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    QTableWidget *table() { return child<QTableWidget>("table1"); }

    QPointer<FrmStart> m_start;
    // QPointer turns null when the window is deleted, which is how nothingReceived() and
    // closeReturnsToStart() see that a closed window frees itself.
    QPointer<FrmNataij> m_window;
};

// QtTest calls this before each test and each data row, so a case never sees the start window of
// the one before.
void TestFrmNataij::init()
{
    setUpGrading({{QStringLiteral("nickname"), QStringLiteral("ali")},
                  {QStringLiteral("email"), QStringLiteral("ali@x.org")}});
    m_start = new FrmStart;
    clientWindows().startWindow = m_start;
}

// m_window may be null by now, when a test has let the window delete itself.
void TestFrmNataij::cleanup() { tearDownGrading(m_window); }

// What the start window does with the results reply.
FrmNataij *TestFrmNataij::open(const QString &payload)
{
    m_window = new FrmNataij;
    clientWindows().resultsWindow = m_window;
    // The window is shown and the start window hidden before the text arrives, because
    // loadResults() may have to undo both: with nothing received it closes the window and the
    // start window comes back.
    m_window->show();
    m_start->hide();
    m_window->loadResults(payload);
    // Still valid after such a close, since the deletion waits for flushDeletes().
    return m_window;
}

void TestFrmNataij::clickRow(int row)
{
    // Column 0 is not hidden, so its cell has an area to click. visualRect() gives viewport
    // coordinates, so the click must go to the viewport and not to the table itself.
    const QRect rect = table()->visualRect(table()->model()->index(row, 0));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rect.center());
}

void TestFrmNataij::window()
{
    open(results({QStringLiteral("15::")}));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("عرض النتائج : institute one city"));
    QVERIFY(m_window->windowState() & Qt::WindowMaximized);
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    for (Qt::WindowType hint : {Qt::WindowTitleHint, Qt::WindowMinimizeButtonHint,
                                Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
        QVERIFY(flags & hint);
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    QCOMPARE(m_window->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(child<QWebView>("web")->url(), QUrl(QStringLiteral("qrc:///Resources/html/index2.html")));
    QCOMPARE(child<QPushButton>("B_print")->text(), QStringLiteral("طباعة ورقة الامتحان"));
    QCOMPARE(child<QPushButton>("B_pdf")->text(), QStringLiteral("حفظ ورقة الامتحان pdf"));
    QCOMPARE(table()->contextMenuPolicy(), Qt::NoContextMenu);

    // Escape does not close the results.
    QTest::keyClick(m_window, Qt::Key_Escape);
    QVERIFY(m_window->isVisible());
    // A close would also clear this pointer, so it is checked along with the visibility.
    QCOMPARE(clientWindows().resultsWindow.data(), m_window.data());
}

void TestFrmNataij::nothingReceived_data()
{
    QTest::addColumn<QString>("payload");
    // An empty text and a header without <|> both mean that no exam was received; headerOnly()
    // shows that the marker alone changes this.
    QTest::newRow("empty") << "";
    QTest::newRow("header without marker") << "ali|ali@x.org";
}

void TestFrmNataij::nothingReceived()
{
    QFETCH(QString, payload);
    open(payload);
    QCOMPARE(m_script->texts(),
             QStringList {QStringLiteral("عذرا .. لم تستقبل منك الإدارة أي امتحان من قبل   ")});
    QCOMPARE(m_script->messages.at(0).title, QStringLiteral("برنامج الاختبار"));
    QVERIFY(!m_window->isVisible());
    QVERIFY(clientWindows().resultsWindow.isNull());
    QVERIFY(m_start->isVisible());
    // The window is hidden and unregistered at once but deleted later, so the pending deletes must
    // run before the QPointer can turn null.
    TestSupport::flushDeletes();
    QVERIFY(m_window.isNull());
}

void TestFrmNataij::headerOnly()
{
    open(QStringLiteral("ali|ali@x.org<|>"));
    QVERIFY(m_script->messages.isEmpty());
    QVERIFY(m_window->isVisible());
    // The marker opens a record even when nothing follows it, hence one row of empty fields. Its
    // title keeps the line break and the bracketed labels around the empty names.
    QCOMPARE(table()->rowCount(), 1);
    QCOMPARE(table()->item(0, 0)->text(), QStringLiteral("\n[ الفوج: - الفصل: ]"));
    for (int c = 1; c < 5; ++c)
        QCOMPARE(table()->item(0, c)->text(), QString());
    QCOMPARE(m_window->resultsHeader(), QStringList({QStringLiteral("ali"), QStringLiteral("ali@x.org")}));
}

void TestFrmNataij::rows()
{
    open(results({QStringLiteral("15::"), QStringLiteral("")}));
    QCOMPARE(table()->rowCount(), 2);
    QCOMPARE(table()->item(0, 0)->text(), QStringLiteral("fiqh\n[ الفوج:f1 - الفصل:c2 ]"));
    // The table puts the date before the number, while the reply has them the other way round.
    QCOMPARE(table()->item(1, 1)->text(), QStringLiteral("2024-01-02 10:00:00"));
    QCOMPARE(table()->item(1, 2)->text(), QStringLiteral("32"));
    QCOMPARE(table()->item(0, 3)->text(), answers2);
    QCOMPARE(table()->item(0, 4)->text(), QStringLiteral("15::"));
    QCOMPARE(table()->item(0, 2)->textAlignment(), int(Qt::AlignCenter));
    QVERIFY(table()->isColumnHidden(3));
    QVERIFY(table()->isColumnHidden(4));
    // Date and number keep at least 140 and 40; the title takes the rest.
    QVERIFY(table()->columnWidth(1) >= 140);
    QVERIFY(table()->columnWidth(2) >= 40);
    // Widths settle only once layout events have run, so this retries instead of comparing once.
    // The hidden columns take no room, so the three others must fill the viewport exactly.
    QTRY_COMPARE(table()->columnWidth(0) + table()->columnWidth(1) + table()->columnWidth(2),
                 table()->viewport()->width());
    QCOMPARE(table()->horizontalHeaderItem(4)->text(), QStringLiteral("التنقيط"));
    QCOMPARE(table()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
}

void TestFrmNataij::showOneExam_data()
{
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QStringList>("inPage");
    QTest::addColumn<QStringList>("messages");
    // The notes 2 and 3.5 go to the two questions in order, and the total is their sum, 5.5.
    QTest::newRow("notes") << QStringLiteral("0::2:3.5")
                           << QStringList {QStringLiteral("<span id='nokta'>3.5</span>"),
                                           QStringLiteral("20 / 5.5</span>")}
                           << QStringList();
    QTest::newRow("total") << QStringLiteral("15::") << QStringList {QStringLiteral("20 / 15</span>")}
                           << QStringList();
    // 12 + 9 = 21 is shown uncut, and a warning comes with it.
    QTest::newRow("above 20") << QStringLiteral("0::12:9") << QStringList {QStringLiteral("20 / 21</span>")}
                              << QStringList {QStringLiteral("انتبه .. تجاوزت النقطة عشرون    ")};
    QTest::newRow("ungraded") << QStringLiteral(
        "") << QStringList {QStringLiteral("<div id='total'>لم يتم تصحيح هذا الامتحان بعد</div>")}
                              << QStringList {QStringLiteral("لم يتم تصحيح هذا الامتحان بعد    ")};
}

void TestFrmNataij::showOneExam()
{
    QFETCH(QString, grade);
    QFETCH(QStringList, inPage);
    QFETCH(QStringList, messages);
    // The exam under test is the second row, behind one graded 15. Choosing the wrong row would
    // therefore fail in each case but "total", where both grades are the same.
    open(results({QStringLiteral("15::"), grade}));
    clickRow(1);
    QCOMPARE(m_window->gradeText(), grade);
    const QString page = m_window->pageHtml();
    QVERIFY(page.contains(QStringLiteral("<div id='userinfo'>الاسم : ali<br />البريد: ali@x.org</div>")));
    QVERIFY(page.contains(QStringLiteral("<div id='brimolinfo'>institute one<br />city</div>")));
    QVERIFY(page.contains(QStringLiteral("<div id='mada'>fiqh\n[ الفوج:f1 - الفصل:c2 ]</div>")));
    for (const QString &part : inPage)
        QVERIFY2(page.contains(part), qPrintable(part));
    QCOMPARE(m_script->texts(), messages);
    for (const auto &m : m_script->messages)
        QCOMPARE(m.title, QStringLiteral("برنامج الاختبار"));
    // pageHtml() is the window's own text of the page; this asks the web view what it really
    // displays.
    QVERIFY(child<QWebView>("web")->page()->mainFrame()->toPlainText().contains(QStringLiteral("my answer")));
    QVERIFY(m_server->requests.isEmpty());
}

void TestFrmNataij::damagedTextGivesEmptyPage()
{
    // The answers are parted by ":" where "<:>" is expected, so they do not split into questions.
    // The window shows a page without them and sends no request.
    open(QStringLiteral("ali|ali@x.org<|>fiqh<:>f1<:>c2|31|d|2:question one:1:x|15::"));
    clickRow(0);
    QVERIFY(!m_window->pageHtml().contains(QStringLiteral("question one")));
    QVERIFY(m_server->requests.isEmpty()); // no repair here
}

void TestFrmNataij::pdf()
{
    open(results({QStringLiteral("0::2:3.5")}));
    clickRow(0);
    const QString file = TestSupport::homePath() + QStringLiteral("/result.pdf");
    QFile::remove(file);
    // With no file queued, the script behaves like a cancelled dialog. That still counts as call
    // 0, so the saved file's dialog is found at index 1.
    child<QPushButton>("B_pdf")->click(); // cancelled
    QVERIFY(!QFile::exists(file));
    m_script->fileAnswers << QStringList {file};
    child<QPushButton>("B_pdf")->click();

    const Dialogs::FileDialogCall &call = m_script->fileCalls.at(1);
    QCOMPARE(call.parent, m_window.data());
    QCOMPARE(call.caption, QStringLiteral("save file"));
    QCOMPARE(call.filter, QStringLiteral("PDF (*.pdf)"));
    // The proposed name carries date and time, such as vorlesk_2024-01-02_10.00.00.pdf. The folder
    // is escaped because a home path may hold characters that mean something in a pattern.
    QVERIFY2(QRegularExpression(QRegularExpression::escape(QDir::homePath() + QStringLiteral("/vorlesk_"))
                                + QStringLiteral("\\d{4}-\\d\\d-\\d\\d_\\d\\d\\.\\d\\d\\.\\d\\d\\.pdf$"))
                 .match(call.directory)
                 .hasMatch(),
             qPrintable(call.directory));
    const QString text = TestSupport::pdfText(file);
    for (const char *expected : {"my answer", "ali@x.org", "3.5", "5.5"})
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
    QVERIFY(m_script->messages.isEmpty());

    // Writing fails in a folder that does not exist. No message had been shown until now, so the
    // failure text must be the only one.
    const QString nowhere = TestSupport::homePath() + QStringLiteral("/no such folder/result.pdf");
    m_script->fileAnswers << QStringList {nowhere};
    child<QPushButton>("B_pdf")->click();
    QCOMPARE(m_script->texts(), QStringList {PagePrint::pdfFailedText(nowhere)});
}

void TestFrmNataij::print()
{
    open(results({QStringLiteral("15::")}));
    clickRow(0);
    const QString file = TestSupport::homePath() + QStringLiteral("/printed.pdf");
    QFile::remove(file);
    QWidget *parent = nullptr;
    int previews = 0;
    // Takes the place of the preview dialog: it turns the printer to a PDF file and calls the
    // paint function itself, so the printed text can be read back without a printer or a user.
    Dialogs::setPrintPreviewHook(
        [&](QWidget *p, QPrinter *printer, const std::function<void(QPrinter *)> &paint) {
            ++previews;
            parent = p;
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(file);
            paint(printer);
        });
    child<QPushButton>("B_print")->click();
    QCOMPARE(previews, 1);
    QCOMPARE(parent, m_window.data());
    QVERIFY(TestSupport::pdfText(file).contains(QStringLiteral("my answer")));
}

void TestFrmNataij::closeReturnsToStart()
{
    open(results({QStringLiteral("15::")}));
    QVERIFY(!m_start->isVisible());
    m_window->close();
    QVERIFY(m_start->isVisible());
    QVERIFY(clientWindows().resultsWindow.isNull());
    TestSupport::flushDeletes();
    QVERIFY(m_window.isNull());
}

// From the start window's results button to a graded page.
void TestFrmNataij::resultsRoad()
{
    m_start->show();
    // The replies must be queued in the order of the requests: the click sends two, and the
    // second, getvorlesk, has to meet the results text.
    m_server->enqueuePayload(QStringLiteral("ali<:>ali@x.org"));
    m_server->enqueuePayload(results({QStringLiteral(""), QStringLiteral("0::4:3.5")}));
    m_start->findChild<QPushButton *>(QStringLiteral("B_natija"))->click();

    QCOMPARE(m_server->requests.size(), 2);
    const TestHttpServer::Request &r = m_server->requests.at(1);
    QCOMPARE(r.fieldNames().mid(1),
             QStringList({QStringLiteral("id_user"), QStringLiteral("cmd"), QStringLiteral("isgroup")}));
    QCOMPARE(r.field(QStringLiteral("cmd")), QStringLiteral("getvorlesk"));
    QCOMPARE(r.field(QStringLiteral("id_user")), QStringLiteral("17"));
    // open() is not used here, so the window made by the start window is taken over; table(),
    // clickRow() and cleanup() all work on m_window.
    m_window = clientWindows().resultsWindow;
    QVERIFY(m_window);
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_start->isVisible());
    QCOMPARE(table()->rowCount(), 2);

    // The graded row goes first, as the message list must still be empty at the check below; row 0
    // is ungraded and adds a message. The total shown is 4 + 3.5 = 7.5.
    clickRow(1);
    const QString page = m_window->pageHtml();
    QVERIFY(page.contains(QStringLiteral("<div id='note2'>النقطة : <span id='nokta'>4</span></div>")));
    QVERIFY(page.contains(QStringLiteral(
        "<div id='total'><div id='total'>المجموع : <span id='nokta'> 20 / 7.5</span></div></div>")));
    QVERIFY(page.contains(QStringLiteral("الاسم : ali<br />البريد: ali@x.org")));
    QVERIFY(child<QWebView>("web")->page()->mainFrame()->toPlainText().contains(QStringLiteral("7.5")));
    QVERIFY(m_script->messages.isEmpty());

    clickRow(0);
    QCOMPARE(m_script->texts(), QStringList {QStringLiteral("لم يتم تصحيح هذا الامتحان بعد    ")});

    m_window->close();
    QVERIFY(m_start->isVisible());
    QVERIFY(clientWindows().resultsWindow.isNull());
}

// Q_OBJECT stands in a source file here, not in a header, so moc's output has to be included after
// the class.
VORLESK_TEST_MAIN(TestFrmNataij)
#include "tst_frmnataij.moc"
