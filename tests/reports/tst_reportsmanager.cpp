/*
 * Drives the reports window, frmOptions, the way a user does and checks what becomes of the files,
 * the list and the messages. init() gives each test fresh settings, a new local server, an empty
 * report folder and a temporary folder outside it. A test then writes its reports, opens the
 * window through openFromStart() and clicks its buttons. DialogScript stands in for message boxes
 * and file dialogs: answers are queued before the click that needs them, and the calls it recorded
 * are compared afterwards. Closed windows are deleted later, so flushDeletes() has to run before a
 * test checks that one is gone.
 */
#include "support/testmain.h"

#include "authoring/FrmPwd.h"
#include "common/clientwindows.h"
#include "core/reportfile.h"
#include "core/reportloader.h"
#include "net/command.h"
#include "net/frmConnect.h"
#include "reportfixture.h"
#include "reports/FrmView.h"
#include "reports/frmOptions.h"
#include "student/FrmStart.h"
#include "support/dialogscript.h"
#include "support/testhttpserver.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>

using ReportFixture::Record;

// Needed before Reply can be a column type in addColumn and QFETCH, which pass values through the
// meta-type system. It has to stand outside any namespace.
Q_DECLARE_METATYPE(TestHttpServer::Reply)

namespace {
const QString titleProgram = QStringLiteral("برنامج الاختبار");
// The spaces at the end belong to the messages; the tests compare the texts exactly.
const QString noSendSelection = QStringLiteral("لم تقم بتحديد التقرير المراد إرساله      ");
const QString noSaveSelection = QStringLiteral("لم تقم بتحديد التقرير المراد حفظه      ");
const QString noDeleteSelection = QStringLiteral("لم تقم بتحديد التقرير المراد حذفه      ");
const QString filter = QStringLiteral("تقارير الامتحان (*.im)");

// The line about failures appears only when there are some: imported(1, 1) has two lines and
// imported(0, 0, 1) has three. The closing spaces follow the last line in both cases.
QString imported(int copied, int there, int failed = 0)
{
    return QStringLiteral("عدد التقارير التي تم جلبها : %1\nعدد التقارير الموجودة من قبل : %2")
               .arg(copied)
               .arg(there)
        + (failed ? QStringLiteral("\nعدد الملفات التي لم تجلب : %1").arg(failed) : QString())
        + QStringLiteral("   ");
}

// The summary after saving all reports. It has no line for failures, unlike the one for imports.
QString saved(int copied, int there)
{
    return QStringLiteral("عدد التقارير التي تم حفظها : %1\nعدد التقارير الموجودة من قبل : %2   ")
        .arg(copied)
        .arg(there);
}

// The question shows the full path, so comparing it also proves which file the window is about to
// remove.
QString deleteQuestion(const QString &path)
{
    return QStringLiteral("سيتم حذف التقرير التالي   \n") + path
        + QStringLiteral("\nهل أنت موافق ؟             ");
}
} // namespace

class TestReportsManager : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void windowAsBuilt();
    void buttonsByUserType_data();
    void buttonsByUserType();
    void emptyFolderAsksForASelection();
    void listShowsTheInstituteNewestFirst();
    void foreignReportIsNeitherListedNorImported();
    void importKeepsEveryDistinctReport();
    void fetchImportsEachChosenFile();
    void deleteAsksAndRemovesTheNamedFile();
    void saveSelected();
    void saveAllKeepsEveryReport();
    void sendSelected_data();
    void sendSelected();
    void viewOpensOneViewerAndReturns();
    void supervisorEntryAndBack();
    void closingBringsBackTheStartWindow();
    void largeFolderFillsWhileUsable();
    void damagedReportIsListedAndTold();
    void closingWhileListing();
    void changedSinceListedIsNotUsed_data();
    void changedSinceListedIsNotUsed();

private:
    frmOptions *openFromStart();
    QTableWidget *table(frmOptions *w) { return w->findChild<QTableWidget *>(QStringLiteral("table1")); }
    QPushButton *button(QWidget *w, const char *name)
    {
        return w->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    // The path ends with a slash; the tests append file names to it directly.
    QString folder() const { return ReportFile::folder(); }
    // As the user does it: a click on the row's first cell.
    void clickRow(frmOptions *w, int row)
    {
        // The row is scrolled into view first, because a click at the position of a row outside
        // the viewport would miss it. The click goes to the viewport, the widget that receives a
        // table's mouse events. A failed check in here returns from this helper only; the calling
        // test runs on, already marked as failed.
        QTableWidget *t = table(w);
        QTableWidgetItem *item = t->item(row, 0);
        QVERIFY(item);
        t->scrollToItem(item);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(item).center());
        QCOMPARE(t->selectionModel()->selectedRows().value(0).row(), row);
    }

    // Replaced by init(), so the requests a test counts are its own.
    TestHttpServer *m_server = nullptr;
    // A place outside the report folder. The tests use it as the other computers reports come from
    // and as the target for saved copies.
    QTemporaryDir *m_elsewhere = nullptr;
};

// Qt Test calls this before each test function, and for tests with a data table before each row.
void TestReportsManager::init()
{
    delete m_server;
    m_server = new TestHttpServer(this);
    delete m_elsewhere;
    m_elsewhere = new QTemporaryDir;
    // The institute matches the default Record, so an unchanged Record is listed. The user type -1
    // is one that sees both the supervisor and the view button.
    TestSupport::writeSettings({{QStringLiteral("url"), m_server->url()},
                                {QStringLiteral("nameBrimol"), ReportFixture::instituteSetting()},
                                {QStringLiteral("nickname"), QStringLiteral("أحمد بن علي")},
                                {QStringLiteral("id_user"), QStringLiteral("17")},
                                {QStringLiteral("group"), QStringLiteral("no")},
                                {QStringLiteral("type_user"), QStringLiteral("-1")}});
    TestSupport::resetClient();
    ReportFixture::emptyFolder(folder());
}

// Opens the reports window through the start window's button, as that is the window it has to come
// back to when closed. The result is null unless the start window has hidden and the reports
// window is showing, so callers check it before use.
frmOptions *TestReportsManager::openFromStart()
{
    auto *start = new FrmStart;
    // Registered before the click, since the client's windows find each other through
    // clientWindows().
    clientWindows().startWindow = start;
    start->show();
    start->findChild<QPushButton *>(QStringLiteral("B_options"))->click();
    frmOptions *reports = clientWindows().reportsWindow;
    if (reports && !start->isVisible() && reports->isVisible())
        return reports;
    return nullptr;
}

void TestReportsManager::windowAsBuilt()
{
    DialogScript script;
    frmOptions *w = openFromStart();
    QVERIFY(w);
    // The setting's "::" stands for a line break; in the title, which has one line, it becomes a
    // space.
    QCOMPARE(w->windowTitle(), QStringLiteral("إعدادات : معهد الفرقان للعلوم الشرعية"));
    // Equal minimum and maximum sizes make the window fixed, which fits the missing maximize
    // button checked below.
    QCOMPARE(w->minimumSize(), QSize(720, 500));
    QCOMPARE(w->maximumSize(), QSize(720, 500));
    QCOMPARE(w->layoutDirection(), Qt::RightToLeft);
    // It opens over the start window it replaces, wholly on the screen.
    // (within the frame's few pixels)
    QVERIFY((w->geometry().center() - clientWindows().startWindow->geometry().center()).manhattanLength()
            <= 8);
    QVERIFY(w->screen()->availableGeometry().contains(w->frameGeometry()));
    const Qt::WindowFlags flags = w->windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    QTableWidget *t = table(w);
    QCOMPARE(t->columnCount(), 3);
    // Name and date keep at least 80 and 100; the titles take the rest.
    QVERIFY(t->columnWidth(1) >= 80);
    QVERIFY(t->columnWidth(2) >= 100);
    // The widths settle only once the layout events have been processed, so the comparison is
    // repeated until it holds or the time runs out.
    QTRY_COMPARE(t->columnWidth(0) + t->columnWidth(1) + t->columnWidth(2), t->viewport()->width());
    QVERIFY(t->horizontalHeader()->isHidden());
    QVERIFY(t->verticalHeader()->isHidden());
    QVERIFY(t->horizontalHeader()->stretchLastSection());
    // The header is hidden, but its text is set all the same.
    QCOMPARE(t->horizontalHeaderItem(0)->text(), QStringLiteral("تقاير الاختبار"));
    QCOMPARE(t->verticalHeader()->defaultSectionSize(), 50);
    QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);

    const QList<QPair<const char *, QString>> buttons = {
        {"pushButton_2", QStringLiteral("إرسال التقرير المحدد")},
        {"pushButton_4", QStringLiteral("جلب تقارير للقائمة")},
        {"pushButton_5", QStringLiteral("حفظ التقرير المحدد في مكان آمن")},
        {"pushButton_6", QStringLiteral("حفظ كافة التقارير في مكان آمن")},
        {"pushButton_7", QStringLiteral("عرض التقرير")},
        {"pushButton_3", QStringLiteral("حذف التقرير")},
        {"pushButton", QStringLiteral("الدخول بالإشراف")},
    };
    for (const auto &b : buttons) {
        QPushButton *pb = button(w, b.first);
        QVERIFY2(pb, b.first);
        QCOMPARE(pb->text(), b.second);
        // Only the beginning is compared for the whole row of buttons: the supervisor button adds
        // a colour after it, which the next check covers in full.
        QVERIFY(pb->styleSheet().startsWith(
            QStringLiteral("min-width: 180px;\nmax-width: 180px;\nmin-height: 20px;")));
    }
    QCOMPARE(
        button(w, "pushButton")->styleSheet(),
        QStringLiteral("min-width: 180px;\nmax-width: 180px;\nmin-height: 20px;\ncolor: rgb(255, 0, 0);\n"));
    QVERIFY(w->findChild<QWidget *>(QStringLiteral("widget"))
                ->styleSheet()
                .startsWith(QStringLiteral("#frame\n{\n\tbackground-color: qconicalgradient(")));
    QVERIFY(t->styleSheet().contains(QStringLiteral("255, 255));\t\nselection-background-color")));
}

// -101 is the case between the groups: it gets the supervisor button but not the one that opens a
// report.
void TestReportsManager::buttonsByUserType_data()
{
    QTest::addColumn<QString>("userType");
    QTest::addColumn<bool>("supervisorShown");
    QTest::addColumn<bool>("viewShown");
    QTest::newRow("student 0") << "0" << false << false;
    QTest::newRow("student 3") << "3" << false << false;
    QTest::newRow("-101") << "-101" << true << false;
    QTest::newRow("supervisor -1") << "-1" << true << true;
    QTest::newRow("supervisor -102") << "-102" << true << true;
}

void TestReportsManager::buttonsByUserType()
{
    QFETCH(QString, userType);
    QFETCH(bool, supervisorShown);
    QFETCH(bool, viewShown);
    // Replaces the settings written by init(). They have to be in place, and the client reset,
    // before the window is built for the user type of this row.
    TestSupport::writeSettings({{QStringLiteral("url"), m_server->url()},
                                {QStringLiteral("nameBrimol"), ReportFixture::instituteSetting()},
                                {QStringLiteral("id_user"), QStringLiteral("17")},
                                {QStringLiteral("group"), QStringLiteral("no")},
                                {QStringLiteral("type_user"), userType}});
    TestSupport::resetClient();
    // Built directly, without the start window, since only the visibility of the buttons is
    // examined.
    frmOptions w;
    w.show();
    QCOMPARE(button(&w, "pushButton")->isVisible(), supervisorShown);
    QCOMPARE(button(&w, "pushButton_7")->isVisible(), viewShown);
    for (const char *always :
         {"pushButton_2", "pushButton_3", "pushButton_4", "pushButton_5", "pushButton_6"})
        QVERIFY2(button(&w, always)->isVisible(), always);
}

void TestReportsManager::emptyFolderAsksForASelection()
{
    DialogScript script;
    frmOptions *w = openFromStart();
    QVERIFY(w);
    QCOMPARE(table(w)->rowCount(), 0);
    QVERIFY(w->reportPaths.isEmpty());
    // The four buttons that act on a selected row. The view button, third here, gives the same
    // message as the send button, which is why that text appears twice in the expected list.
    for (const char *name : {"pushButton_2", "pushButton_5", "pushButton_7", "pushButton_3"})
        button(w, name)->click();
    QCOMPARE(script.texts(),
             (QStringList {noSendSelection, noSaveSelection, noSendSelection, noDeleteSelection}));
    for (const auto &m : script.messages) {
        QCOMPARE(m.title, titleProgram);
        QCOMPARE(m.buttons, QList<QMessageBox::StandardButton> {QMessageBox::Ok});
    }
    // The selection is checked first: no file dialog has opened and nothing has gone to the
    // server.
    QVERIFY(script.fileCalls.isEmpty());
    QVERIFY(m_server->requests.isEmpty());
    QVERIFY(!clientWindows().reportViewerWindow);

    // A row that is no longer selected counts as none.
    ReportFixture::writeReport(folder(), QStringLiteral("r.im"), Record());
    // The row appears through a refresh and nothing has clicked it, so the delete button must
    // refuse although the table is no longer empty.
    w->refreshReports();
    QCOMPARE(table(w)->rowCount(), 1);
    button(w, "pushButton_3")->click();
    QCOMPARE(script.texts().last(), noDeleteSelection);
    QVERIFY(QFile::exists(folder() + QStringLiteral("r.im")));
}

void TestReportsManager::listShowsTheInstituteNewestFirst()
{
    DialogScript script;
    Record older;
    older.stamp = QStringLiteral("2015-12-28_14.05.09");
    older.title = QStringLiteral("امتحان الفقه");
    Record newer;
    newer.stamp = QStringLiteral("2016-03-01_08.30.00");
    newer.name = QStringLiteral("سعيد");
    newer.title = QStringLiteral("امتحان التفسير");
    newer.cohort = QStringLiteral("12");
    // Cohort 12 and class 4 differ from the defaults, so a mix-up of the two records would show in
    // the exam cell.
    newer.classNumber = QStringLiteral("4");
    // Names in the opposite order of the stamps.
    ReportFixture::writeReport(folder(), QStringLiteral("a.im"), older);
    ReportFixture::writeReport(folder(), QStringLiteral("b.im"), newer);
    ReportFixture::writeRaw(folder() + QStringLiteral("c.im"), QStringLiteral("too<::>short"));

    frmOptions *w = openFromStart();
    QVERIFY(w);
    QTableWidget *t = table(w);
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(t->item(0, 0)->text(), QStringLiteral("امتحان التفسير\n[ الفوج:12  الفصل:4 ]"));
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("سعيد"));
    QCOMPARE(t->item(0, 2)->text(), QStringLiteral("2016-03-01 08:30:00"));
    QCOMPARE(t->item(1, 2)->text(), QStringLiteral("2015-12-28 14:05:09"));
    // Table rows, reportPaths and reportRecords share one index; the buttons depend on that to
    // find the file of the selected row.
    QCOMPARE(w->reportPaths,
             (QStringList {folder() + QStringLiteral("b.im"), folder() + QStringLiteral("a.im")}));
    QCOMPARE(w->reportRecords.toList(), (QStringList {newer.text(), older.text()}));
    QVERIFY(script.messages.isEmpty()); // a short record is skipped without a word
}

void TestReportsManager::foreignReportIsNeitherListedNorImported()
{
    DialogScript script;
    Record own;
    ReportFixture::writeReport(folder(), QStringLiteral("own.im"), own);
    Record foreign;
    foreign.institute = QStringLiteral("معهد النور<br />فرع الشمال");
    // Placed in the folder by hand, past the import. The list leaves it out, but the file itself
    // must survive.
    const QString byHand = ReportFixture::writeReport(folder(), QStringLiteral("foreign.im"), foreign);
    const QString outside =
        ReportFixture::writeReport(m_elsewhere->path(), QStringLiteral("other.im"), foreign);

    frmOptions *w = openFromStart();
    QVERIFY(w);
    QCOMPARE(w->reportPaths, QStringList {folder() + QStringLiteral("own.im")});

    script.fileAnswers << QStringList {outside};
    button(w, "pushButton_4")->click();
    // Two messages for one refused file: the first names the institute it belongs to, with the tag
    // shown as a line break, and the summary then counts it as not fetched.
    QCOMPARE(script.texts(),
             (QStringList {
                 QStringLiteral(
                     "عذرا .. التقرير المحدد لاينتمي لهذا المعهد   \nينتمي لمعهد : معهد النور\nفرع الشمال"),
                 imported(0, 0, 1)}));
    QCOMPARE(script.messages[0].title, titleProgram);
    QCOMPARE(ReportFixture::filesIn(folder()),
             (QStringList {QStringLiteral("foreign.im"), QStringLiteral("own.im")}));
    QCOMPARE(table(w)->rowCount(), 1);
    QVERIFY(QFile::exists(byHand));
}

// Students whose clocks agree hand in within the same second at a common
// time-out: their reports have the same name on different computers. Every
// one of them is kept; the user is told what came in and what was there.
void TestReportsManager::importKeepsEveryDistinctReport()
{
    DialogScript script;
    Record ahmad; // member 17
    const QString inFolder = ReportFixture::writeReport(folder(), QStringLiteral("r.im"), ahmad);
    const QByteArray before = ReportFixture::bytesOf(inFolder);
    Record said = ahmad;
    said.member = QStringLiteral("18");
    said.name = QStringLiteral("سعيد");
    said.answers = QStringLiteral("1<:>سؤال<:>1<:>جواب آخر");
    // Folders pc1 and pc2 stand for two computers that hold files of the same name.
    const QString fromSaid = ReportFixture::writeReport(m_elsewhere->path() + QStringLiteral("/pc2"),
                                                        QStringLiteral("r.im"), said);
    const QString sameAsAhmad = m_elsewhere->path() + QStringLiteral("/pc1/r.im");
    QDir().mkpath(m_elsewhere->path() + QStringLiteral("/pc1"));
    QVERIFY(QFile::copy(inFolder, sameAsAhmad));

    frmOptions *w = openFromStart();
    QVERIFY(w);
    // The first file shares the name r.im but has other content, so it is stored with its member
    // number as r_18.im. The second equals the existing r.im byte for byte and is only counted as
    // there.
    script.fileAnswers << QStringList {fromSaid, sameAsAhmad};
    button(w, "pushButton_4")->click();
    QCOMPARE(script.texts(), QStringList {imported(1, 1)});
    QCOMPARE(script.messages.last().title, titleProgram);
    QCOMPARE(ReportFixture::filesIn(folder()),
             (QStringList {QStringLiteral("r.im"), QStringLiteral("r_18.im")}));
    // The report that was there first keeps both its name and its bytes.
    QCOMPARE(ReportFixture::bytesOf(inFolder), before);
    QCOMPARE(ReportFixture::bytesOf(folder() + QStringLiteral("r_18.im")), ReportFixture::bytesOf(fromSaid));
    QCOMPARE(table(w)->rowCount(), 2);

    // Brought again, both are there already; a third report of the same
    // name and student gets the next name.
    Record saidAgain = said;
    saidAgain.answers = QStringLiteral("1<:>سؤال<:>1<:>جواب ثالث");
    const QString third = ReportFixture::writeReport(m_elsewhere->path() + QStringLiteral("/pc3"),
                                                     QStringLiteral("r.im"), saidAgain);
    // The first file differs from r.im but equals r_18.im, so a file is looked for under the names
    // it may have been given before, too. The third matches neither of them and becomes r_18-2.im.
    script.fileAnswers << QStringList {fromSaid, sameAsAhmad, third};
    button(w, "pushButton_4")->click();
    QCOMPARE(script.texts().last(), imported(1, 2));
    // The dash sorts before the dot, so the later r_18-2.im is listed ahead of r_18.im.
    QCOMPARE(ReportFixture::filesIn(folder()),
             (QStringList {QStringLiteral("r.im"), QStringLiteral("r_18-2.im"), QStringLiteral("r_18.im")}));
    QCOMPARE(table(w)->rowCount(), 3);

    // An empty path fails without a word: the message count stays at the two summaries.
    QCOMPARE(w->importReport(QString()), ReportList::CopyOutcome::Failed); // nothing chosen
    QCOMPARE(script.messages.size(), 2);
}

void TestReportsManager::fetchImportsEachChosenFile()
{
    DialogScript script;
    frmOptions *w = openFromStart();
    QVERIFY(w);
    Record first;
    first.stamp = QStringLiteral("2016-01-01_10.00.00");
    Record second;
    second.stamp = QStringLiteral("2016-01-02_10.00.00");
    const QString a = ReportFixture::writeReport(m_elsewhere->path(), QStringLiteral("first.im"), first);
    const QString b = ReportFixture::writeReport(m_elsewhere->path(), QStringLiteral("second.im"), second);
    const QString broken = m_elsewhere->path() + QStringLiteral("/broken.im");
    // Decompresses without error but has three fields, so it is refused for its content.
    ReportFixture::writeRaw(broken, QStringLiteral("1<::>2<::>3"));
    // The report folder went missing meanwhile; the import puts it back.
    QDir(folder()).removeRecursively();

    // The broken file stands in the middle to show that a failure does not end the import: the one
    // after it still arrives.
    script.fileAnswers << QStringList {a, broken, b};
    button(w, "pushButton_4")->click();
    QCOMPARE(script.fileCalls.size(), 1);
    QCOMPARE(script.fileCalls[0].kind, Dialogs::FileDialogCall::OpenFiles);
    QCOMPARE(script.fileCalls[0].caption, QStringLiteral("الرجاء تحديد الملفات المراد جلبها   "));
    QCOMPARE(script.fileCalls[0].directory, QDir::homePath());
    QCOMPARE(script.fileCalls[0].filter, filter);
    QCOMPARE(script.texts(),
             (QStringList {QStringLiteral("عذرا .. الملف المحدد ليس تقريرا صالحا   \nbroken.im"),
                           imported(2, 0, 1)}));
    QCOMPARE(ReportFixture::filesIn(folder()),
             (QStringList {QStringLiteral("first.im"), QStringLiteral("second.im")}));
    // The later stamp comes first, although the files were chosen in the opposite order.
    QCOMPARE(w->reportPaths,
             (QStringList {folder() + QStringLiteral("second.im"), folder() + QStringLiteral("first.im")}));
    QCOMPARE(ReportFixture::bytesOf(folder() + QStringLiteral("first.im")), ReportFixture::bytesOf(a));

    // Cancelled: the list is rebuilt from the folder all the same.
    QFile::remove(folder() + QStringLiteral("first.im"));
    // No answer is queued, so the dialog counts as cancelled. There is no summary then, and the
    // message count stays at two.
    button(w, "pushButton_4")->click();
    QCOMPARE(table(w)->rowCount(), 1);
    QCOMPARE(script.messages.size(), 2);
}

void TestReportsManager::deleteAsksAndRemovesTheNamedFile()
{
    DialogScript script;
    for (int day = 1; day <= 3; ++day) {
        Record r;
        // The days 1 to 3 are listed newest first, so row 0 is day3, row 1 day2 and row 2 day1.
        r.stamp = QStringLiteral("2016-01-0%1_10.00.00").arg(day);
        ReportFixture::writeReport(folder(), QStringLiteral("day%1.im").arg(day), r);
    }
    frmOptions *w = openFromStart();
    QVERIFY(w);
    const QString middle = folder() + QStringLiteral("day2.im");
    QCOMPARE(w->reportPaths.at(1), middle);

    clickRow(w, 1);
    // After a refusal the three files and the three rows are all still there.
    script.answers << QMessageBox::No;
    button(w, "pushButton_3")->click();
    QCOMPARE(script.texts(), QStringList {deleteQuestion(middle)});
    QCOMPARE(script.messages[0].title, titleProgram);
    QCOMPARE(script.messages[0].buttons,
             (QList<QMessageBox::StandardButton> {QMessageBox::Yes, QMessageBox::No}));
    QCOMPARE(ReportFixture::filesIn(folder()).size(), 3);
    QCOMPARE(table(w)->rowCount(), 3);

    // While the question is open a newer report arrives and the list is
    // rebuilt: row 1 now names another file, but the named one goes.
    script.onMessage = [&](const Dialogs::MessageCall &) {
        // This runs inside the open question. The rows become newest, day3, day2, day1, so row 1
        // is now day3. Looking the path up by row after the answer would delete day3 instead of
        // the day2 that the user confirmed.
        Record newest;
        newest.stamp = QStringLiteral("2017-01-01_10.00.00");
        ReportFixture::writeReport(folder(), QStringLiteral("newest.im"), newest);
        w->refreshReports();
    };
    // The earlier question led to nothing, so the row is clicked again to make sure it is the
    // selected one.
    clickRow(w, 1);
    button(w, "pushButton_3")->click();
    QCOMPARE(script.texts().last(), deleteQuestion(middle));
    QCOMPARE(
        ReportFixture::filesIn(folder()),
        (QStringList {QStringLiteral("day1.im"), QStringLiteral("day3.im"), QStringLiteral("newest.im")}));
    QCOMPARE(w->reportPaths,
             (QStringList {folder() + QStringLiteral("newest.im"), folder() + QStringLiteral("day3.im"),
                           folder() + QStringLiteral("day1.im")}));
    QCOMPARE(table(w)->rowCount(), 3);
}

void TestReportsManager::saveSelected()
{
    DialogScript script;
    const QString source = ReportFixture::writeReport(folder(), QStringLiteral("r.im"), Record());
    const QByteArray bytes = ReportFixture::bytesOf(source);
    frmOptions *w = openFromStart();
    QVERIFY(w);
    clickRow(w, 0);

    // A new place.
    const QString fresh = m_elsewhere->path() + QStringLiteral("/copy.im");
    script.fileAnswers << QStringList {fresh};
    button(w, "pushButton_5")->click();
    QCOMPARE(script.fileCalls.size(), 1);
    QCOMPARE(script.fileCalls[0].kind, Dialogs::FileDialogCall::SaveFile);
    QCOMPARE(script.fileCalls[0].caption, QStringLiteral("تحديد مكان حفظ الملف   "));
    // The dialog starts in the home folder with the report's own file name filled in.
    QCOMPARE(script.fileCalls[0].directory, QDir::homePath() + QStringLiteral("/r.im"));
    QCOMPARE(script.fileCalls[0].filter, filter);
    QCOMPARE(ReportFixture::bytesOf(fresh), bytes);

    // A file the user agreed to replace in the save dialog is replaced.
    const QString existing = m_elsewhere->path() + QStringLiteral("/existing.im");
    ReportFixture::writeRaw(existing, QStringLiteral("older content"));
    script.fileAnswers << QStringList {existing};
    // No question of the program's own follows: the messages are still empty below, as the save
    // dialog has already asked.
    button(w, "pushButton_5")->click();
    QCOMPARE(ReportFixture::bytesOf(existing), bytes);

    // The report itself as the target stays whole.
    script.fileAnswers << QStringList {source};
    // The copy must not open the target for writing before it has read the source, or this click
    // would destroy the report.
    button(w, "pushButton_5")->click();
    QCOMPARE(ReportFixture::bytesOf(source), bytes);
    QVERIFY(script.messages.isEmpty());

    // A place that cannot be written says so.
    const QString impossible = existing + QStringLiteral("/inside-a-file.im");
    script.fileAnswers << QStringList {impossible};
    button(w, "pushButton_5")->click();
    QCOMPARE(script.texts(),
             QStringList {QStringLiteral("تعذر حفظ التقرير في المكان المحدد   \n") + impossible});
    QCOMPARE(script.messages[0].title, titleProgram);

    // Cancelled: nothing.
    button(w, "pushButton_5")->click();
    QCOMPARE(script.messages.size(), 1);
    // None of the saves, not even the one onto the report itself, has left a temporary file in the
    // report folder.
    QCOMPARE(ReportFixture::filesIn(folder()), QStringList {QStringLiteral("r.im")});
}

void TestReportsManager::saveAllKeepsEveryReport()
{
    DialogScript script;
    // All three records are identical. Equal content under different names still counts as three
    // reports, so each has to arrive.
    for (const char *name : {"one.im", "two.im", "three.im"})
        ReportFixture::writeReport(folder(), QString::fromLatin1(name), Record());
    const QString target = m_elsewhere->path() + QStringLiteral("/safe");
    QDir().mkpath(target);
    // Occupies the name two.im with other content, which forces the second report onto a new name.
    ReportFixture::writeRaw(target + QStringLiteral("/two.im"), QStringLiteral("kept"));
    const QByteArray kept = ReportFixture::bytesOf(target + QStringLiteral("/two.im"));

    frmOptions *w = openFromStart();
    QVERIFY(w);
    script.fileAnswers << QStringList {target};
    button(w, "pushButton_6")->click();
    QCOMPARE(script.fileCalls.size(), 1);
    QCOMPARE(script.fileCalls[0].kind, Dialogs::FileDialogCall::ExistingDirectory);
    QCOMPARE(script.fileCalls[0].caption, QStringLiteral("تحديد مكان حفظ الملفات   "));
    QCOMPARE(script.fileCalls[0].directory, QDir::homePath());
    // "two.im" there is another report: it stays, and this one is saved beside it.
    QCOMPARE(ReportFixture::filesIn(target),
             (QStringList {QStringLiteral("one.im"), QStringLiteral("three.im"), QStringLiteral("two.im"),
                           QStringLiteral("two_17.im")}));
    // The stranger's bytes are untouched, and the report was saved with its member number 17 added
    // to the name.
    QCOMPARE(ReportFixture::bytesOf(target + QStringLiteral("/two.im")), kept);
    QCOMPARE(ReportFixture::bytesOf(target + QStringLiteral("/two_17.im")),
             ReportFixture::bytesOf(folder() + QStringLiteral("two.im")));
    QCOMPARE(ReportFixture::bytesOf(target + QStringLiteral("/one.im")),
             ReportFixture::bytesOf(folder() + QStringLiteral("one.im")));
    QCOMPARE(script.texts(), QStringList {saved(3, 0)});
    QCOMPARE(script.messages.at(0).title, titleProgram);

    // Saved again: everything is there already.
    script.fileAnswers << QStringList {target};
    // two.im still holds something else, but two_17.im equals the report. It must be recognised
    // under that name; otherwise each further save would add another copy.
    button(w, "pushButton_6")->click();
    QCOMPARE(script.texts().last(), saved(0, 3));
    QCOMPARE(ReportFixture::filesIn(target).size(), 4);

    // Cancelled: nothing is written anywhere, nothing is told.
    button(w, "pushButton_6")->click();
    // The cancelled dialog adds neither a file to the four nor a message to the two.
    QCOMPARE(ReportFixture::filesIn(target).size(), 4);
    QCOMPARE(script.messages.size(), 2);
}

void TestReportsManager::sendSelected_data()
{
    QTest::addColumn<TestHttpServer::Reply>("reply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("receipt"); // the reply the row is then marked with
    TestHttpServer::Reply ok;
    ok.body = TestHttpServer::envelope(QStringLiteral("OK"));
    TestHttpServer::Reply deja;
    // "deja" means that the server already holds this exam. It counts as received, so the row is
    // marked like after "OK".
    deja.body = TestHttpServer::envelope(QStringLiteral("deja"));
    TestHttpServer::Reply down;
    down.status = 500;
    TestHttpServer::Reply empty;
    // An envelope with nothing between its borders: the request succeeded but brought no usable
    // answer, so the general failure is told instead of the one for the connection.
    empty.body = "debut||fin";
    QTest::newRow("ok") << ok << QStringLiteral("تم بحمد الله إرسال الامتحان بنجاح    ") << "ok";
    QTest::newRow("deja") << deja << QStringLiteral("لقد تم استقبال امتحانك من قبل لا يمكنك إرساله مجددا    ")
                          << "deja";
    // An empty receipt means that the row must stay unmarked.
    QTest::newRow("failure") << down << SharedMessages::connectionFailure() << "";
    QTest::newRow("empty") << empty << SharedMessages::genericFailure() << "";
}

void TestReportsManager::sendSelected()
{
    QFETCH(TestHttpServer::Reply, reply);
    QFETCH(QString, message);
    QFETCH(QString, receipt);
    DialogScript script;
    QFile::remove(ReportFile::folder() + QStringLiteral("received"));
    Record r;
    r.member = QStringLiteral("99"); // the report's own member number, not the current one
    // A group name instead of the "no" from the settings, to show that this value is taken from
    // the report as well.
    r.group = QStringLiteral("حلقة الفجر");
    ReportFixture::writeReport(folder(), QStringLiteral("r.im"), r);
    frmOptions *w = openFromStart();
    QVERIFY(w);
    clickRow(w, 0);
    // The reply must be queued before the click, because the request is sent and answered while
    // the click is being handled.
    m_server->enqueue(reply);
    button(w, "pushButton_2")->click();

    QCOMPARE(m_server->requests.size(), 1);
    const auto &request = m_server->requests[0];
    // The first field is skipped and the rest compared in order, so a renamed, missing or moved
    // field is noticed.
    QCOMPARE(request.fieldNames().mid(1),
             (QStringList {QStringLiteral("cmd"), QStringLiteral("id_user"), QStringLiteral("isgroup"),
                           QStringLiteral("txt"), QStringLiteral("id"), QStringLiteral("titre")}));
    QCOMPARE(request.field(QStringLiteral("cmd")), QStringLiteral("send"));
    QCOMPARE(request.field(QStringLiteral("id_user")), QStringLiteral("99"));
    QCOMPARE(request.field(QStringLiteral("isgroup")), QStringLiteral("حلقة الفجر"));
    QCOMPARE(request.field(QStringLiteral("id")), QStringLiteral("42"));
    QCOMPARE(request.field(QStringLiteral("titre")), r.title);
    QCOMPARE(script.texts(), QStringList {message});
    if (!receipt.isEmpty()) // the outcome is not told behind the wait dialog
        QCOMPARE(script.waitDialogShown, QList<bool> {false});
    TestSupport::flushDeletes();
    QVERIFY(!clientWindows().waitDialog);
    QVERIFY(w->isVisible());

    // Received rows carry a mark and say so; the table keeps its columns, the
    // file stays as it was, and the mark is there when the list is built again.
    auto *table = w->findChild<QTableWidget *>(QStringLiteral("table1"));
    // The first pass looks at the row right after sending, the second after the list has been
    // rebuilt from the folder. A mark that lived only in the table would be missing in the second.
    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(table->columnCount(), 3);
        QCOMPARE(table->item(0, 0)->icon().isNull(), receipt.isEmpty());
        for (int column = 0; column < 3; ++column)
            QCOMPARE(table->item(0, column)->toolTip(), frmOptions::receiptText(receipt, !receipt.isEmpty()));
        w->refreshReports();
    }
    // The receipt is kept apart from the report: the record reads exactly as it was written.
    QCOMPARE(readReport(folder() + QStringLiteral("r.im")), r.text());
}

void TestReportsManager::viewOpensOneViewerAndReturns()
{
    ClientWindows &windows = clientWindows();
    DialogScript script;
    Record first;
    // The later stamp puts this report in row 0 and the other one in row 1.
    first.stamp = QStringLiteral("2016-01-02_10.00.00");
    Record second;
    second.stamp = QStringLiteral("2016-01-01_10.00.00");
    second.title = QStringLiteral("امتحان التفسير");
    ReportFixture::writeReport(folder(), QStringLiteral("first.im"), first);
    ReportFixture::writeReport(folder(), QStringLiteral("second.im"), second);
    frmOptions *w = openFromStart();
    QVERIFY(w);

    clickRow(w, 0);
    button(w, "pushButton_7")->click();
    // QPointer turns null when the viewer is deleted, which is how the end of this test sees that
    // it is gone.
    QPointer<FrmView> viewer = windows.reportViewerWindow;
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    QVERIFY(!w->isVisible());
    QCOMPARE(viewer->reportRecord, first.text());

    // While the viewer exists the view button reuses it.
    w->show();
    clickRow(w, 1);
    button(w, "pushButton_7")->click();
    // The same object with a new record and title: a second viewer would leave the first one
    // without a window to return to it.
    QCOMPARE(windows.reportViewerWindow.data(), viewer.data());
    QCOMPARE(viewer->reportRecord, second.text());
    QCOMPARE(viewer->title, QStringLiteral("امتحان التفسير"));

    viewer->close();
    // close() only schedules the deletion. Both the guarded pointer and the entry in
    // clientWindows() must be empty once it has run.
    TestSupport::flushDeletes();
    QVERIFY(!viewer);
    QVERIFY(!windows.reportViewerWindow);
    QVERIFY(w->isVisible());
    QVERIFY(script.messages.isEmpty());
}

void TestReportsManager::supervisorEntryAndBack()
{
    DialogScript script;
    frmOptions *w = openFromStart();
    QVERIFY(w);
    // Works like the viewer: the login window takes the place of the list, and closing it brings
    // the list back.
    button(w, "pushButton")->click();
    QPointer<FrmPwd> login = clientWindows().supervisorLoginWindow;
    QVERIFY(login);
    QVERIFY(login->isVisible());
    QVERIFY(!w->isVisible());
    login->close();
    TestSupport::flushDeletes();
    QVERIFY(!login);
    QVERIFY(!clientWindows().supervisorLoginWindow);
    QVERIFY(w->isVisible());
}

void TestReportsManager::closingBringsBackTheStartWindow()
{
    DialogScript script;
    frmOptions *w = openFromStart();
    QVERIFY(w);
    QPointer<frmOptions> guard(w);
    // Escape is swallowed.
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(w->isVisible());
    w->close();
    TestSupport::flushDeletes();
    // The window deletes itself on closing, so w must not be used after this point.
    QVERIFY(!guard);
    QVERIFY(!clientWindows().reportsWindow);
    QVERIFY(clientWindows().startWindow->isVisible());
}

// More reports than are read at once: the window shows at once with a
// progress bar, the rows come newest first and can be used while the rest is
// read, and the list ends in order whatever the names say.
void TestReportsManager::largeFolderFillsWhileUsable()
{
    DialogScript script;
    // 300 above the limit, so that the rows cannot all be read while the window opens. The renamed
    // report further down makes it count + 1 files.
    const int count = ReportLoader::readAtOnceLimit() + 300;
    const QDateTime start(QDate(2016, 1, 1), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        Record r;
        // One minute apart, so that each stamp is different and a higher number means a newer
        // report. The file name carries the same stamp as the record.
        r.stamp = ReportFile::stamp(start.addSecs(60 * i));
        r.name = QStringLiteral("طالب %1").arg(i);
        ReportFixture::writeReport(folder(), QStringLiteral("exam_%1.im").arg(r.stamp), r);
    }
    // Renamed by hand: its name says it is the oldest, its record the newest.
    Record renamed;
    renamed.stamp = QStringLiteral("2030-01-01_00.00.00");
    // The names decide the reading order, so this file is read last although its record belongs at
    // the top of the finished list.
    ReportFixture::writeReport(folder(), QStringLiteral("old_2000-01-01_00.00.00.im"), renamed);

    frmOptions *w = openFromStart();
    QVERIFY(w);
    QVERIFY(w->isListing());
    // No row is there yet, since nothing but the opening itself has run: the loading goes on in
    // the event loop, which this test enters only with wait().
    QCOMPARE(table(w)->rowCount(), 0);
    // Even the names are listed after the window shows: a busy bar first,
    // then the count.
    auto *loader = w->findChild<ReportLoader *>();
    QVERIFY(loader);
    // -1 stands for a number of files that is not known yet.
    QCOMPARE(loader->fileCount(), -1);
    auto *progress = w->findChild<QProgressBar *>(QStringLiteral("loadProgress"));
    QVERIFY(progress && progress->isVisible());
    // A QProgressBar whose minimum and maximum are both 0 shows the moving busy display.
    QCOMPARE(progress->maximum(), 0);
    auto *progressText = w->findChild<QLabel *>(QStringLiteral("loadProgressText"));
    QVERIFY(progressText && progressText->isVisible());
    QCOMPARE(progressText->text(), QStringLiteral("قراءة قائمة التقارير ..."));
    // Read at the signal: the first rows may follow in the same turn.
    int maximum = -1;
    QString countText;
    // Qt calls slots in the order they were connected, so this one runs after those the window set
    // up when it opened and sees the bar already updated.
    connect(loader, &ReportLoader::filesListed, w, [&] {
        maximum = progress->maximum();
        countText = progressText->text();
    });
    // Created before the event loop runs again, so the signal cannot have been missed.
    QSignalSpy counted(loader, &ReportLoader::filesListed);
    QVERIFY(counted.wait(60000));
    QCOMPARE(counted.first().first().toInt(), count + 1);
    QCOMPARE(maximum, count + 1);
    QCOMPARE(countText, QStringLiteral("قراءة التقارير : 0 من %1").arg(count + 1));

    // At the first rows, the list already serves.
    bool usedWhileListing = false;
    QString chosen;
    const QString saved = m_elsewhere->path() + QStringLiteral("/newest.im");
    // Kept outside the lambda, which captures it by reference to disconnect itself: only the first
    // batch is to be examined.
    QMetaObject::Connection once;
    once = connect(loader, &ReportLoader::batchRead, w, [&] {
        disconnect(once);
        QVERIFY(w->isListing());
        QVERIFY(table(w)->rowCount() > 0);
        // The report with the highest number has the latest stamp among the names, so its row is
        // on top until the renamed report has been read.
        QCOMPARE(table(w)->item(0, 1)->text(), QStringLiteral("طالب %1").arg(count - 1));
        clickRow(w, 0);
        // The path is remembered now, because the row number will no longer fit once the list is
        // complete.
        chosen = w->reportPaths.at(0);
        // One answer for two clicks: it serves the save of the selected row. Saving all is refused
        // before its dialog opens and gives the message compared below.
        script.fileAnswers << QStringList {saved};
        button(w, "pushButton_5")->click();
        button(w, "pushButton_6")->click(); // save all waits for the whole list
        // Set last, because a failed check inside the lambda leaves only the lambda. The flag
        // tells the test that it ran to its end.
        usedWhileListing = true;
    });
    QSignalSpy listed(w, &frmOptions::reportsListed);
    QVERIFY(listed.wait(60000));
    QVERIFY(usedWhileListing);
    // The report chosen in row 0 has moved to row 1, as the renamed one was put in above it.
    QCOMPARE(ReportFixture::bytesOf(saved), ReportFixture::bytesOf(w->reportPaths.value(1)));
    QCOMPARE(script.texts(),
             QStringList {QStringLiteral("لم تكتمل قراءة التقارير بعد، أعد المحاولة بعد اكتمال القائمة   ")});

    QVERIFY(!w->isListing());
    QVERIFY(!progress->isVisible());
    QVERIFY(!progressText->isVisible());
    QCOMPARE(table(w)->rowCount(), count + 1);
    QCOMPARE(w->reportPaths.size(), count + 1);
    QCOMPARE(w->reportRecords.size(), count + 1);
    QCOMPARE(w->reportPaths.first(), folder() + QStringLiteral("old_2000-01-01_00.00.00.im"));
    QCOMPARE(w->reportRecords.at(0), renamed.text());
    QCOMPARE(table(w)->item(0, 2)->text(), QStringLiteral("2030-01-01 00:00:00"));
    // Date texts run from year to second with fixed widths, so comparing them as text compares the
    // times. No two are equal, hence the strict comparison.
    for (int row = 1; row < count + 1; ++row)
        QVERIFY(table(w)->item(row - 1, 2)->text() > table(w)->item(row, 2)->text());
    QCOMPARE(table(w)->item(count, 1)->text(), QStringLiteral("طالب 0"));
    // The row chosen while the list filled moved down by the one that came
    // out of place; the selection went with it, and so do the actions.
    QCOMPARE(table(w)->selectionModel()->selectedRows().value(0).row(), 1);
    QCOMPARE(w->reportPaths.at(1), chosen);
    const QString savedAfter = m_elsewhere->path() + QStringLiteral("/after.im");
    script.fileAnswers << QStringList {savedAfter};
    // Nothing has been clicked since the first batch: the button has to follow the moved
    // selection, not the old row number.
    button(w, "pushButton_5")->click();
    QCOMPARE(ReportFixture::bytesOf(savedAfter), ReportFixture::bytesOf(chosen));
}

void TestReportsManager::closingWhileListing()
{
    // The loop includes the limit itself, so it writes limit + 1 files, the smallest number that
    // is no longer read at once.
    for (int i = 0; i <= ReportLoader::readAtOnceLimit(); ++i)
        ReportFixture::writeReport(folder(), QStringLiteral("r%1.im").arg(i), Record());
    QPointer<frmOptions> w = openFromStart();
    QVERIFY(w);
    QVERIFY(w->isListing());
    // Closed while files are still to be read. The window must be deleted all the same, and the
    // loading must not reach into it afterwards.
    w->close();
    TestSupport::flushDeletes();
    QVERIFY(w.isNull());
    QVERIFY(clientWindows().startWindow->isVisible());
}

// The list reads only the start of each file: a report damaged past it is
// listed (and can be saved elsewhere or deleted), and says so when used.
void TestReportsManager::damagedReportIsListedAndTold()
{
    DialogScript script;
    Record r;
    // Fixed seed, so the same pseudo-random letters on each run. They hardly compress, which makes
    // the answers by far the largest part of the file.
    quint32 seed = 7;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        r.answers += QChar('a' + int((seed >> 16) % 26));
    }
    const QByteArray whole = qCompress(r.text().toUtf8());
    QFile file(folder() + QStringLiteral("cut.im"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first half holds the whole head and breaks off in the answers.
    file.write(whole.left(whole.size() / 2));
    file.close();

    frmOptions *w = openFromStart();
    QVERIFY(w);
    QCOMPARE(table(w)->rowCount(), 1);
    // The name comes from the intact head, so the row looks like that of a sound report until it
    // is used.
    QCOMPARE(table(w)->item(0, 1)->text(), r.name);
    clickRow(w, 0);
    const QString damaged = QStringLiteral("عذرا .. التقرير المحدد معطوب ولا يمكن قراءته   \ncut.im");
    button(w, "pushButton_2")->click();
    button(w, "pushButton_7")->click();
    // Sending and viewing need the full record and give the same message. It stops them before a
    // request is made or a viewer opens.
    QCOMPARE(script.texts(), (QStringList {damaged, damaged}));
    QVERIFY(m_server->requests.isEmpty());
    QVERIFY(!clientWindows().reportViewerWindow);
    QVERIFY(w->isVisible());
}

// The list keeps no record: a file replaced or removed after it was listed
// is not sent, shown or saved in the row's name; the user is told and the
// list is read again.
void TestReportsManager::changedSinceListedIsNotUsed_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("removed");
    // Send, view and save, each with the file replaced and with the file removed, give six rows.
    for (const char *name : {"pushButton_2", "pushButton_7", "pushButton_5"}) {
        QTest::newRow(QByteArray(name).append(" replaced").constData()) << QString::fromLatin1(name) << false;
        QTest::newRow(QByteArray(name).append(" removed").constData()) << QString::fromLatin1(name) << true;
    }
}

void TestReportsManager::changedSinceListedIsNotUsed()
{
    QFETCH(QString, button);
    QFETCH(bool, removed);
    DialogScript script;
    Record listed;
    const QString path = ReportFixture::writeReport(folder(), QStringLiteral("r.im"), listed);
    frmOptions *w = openFromStart();
    QVERIFY(w);
    QCOMPARE(table(w)->rowCount(), 1);
    clickRow(w, 0);
    Record other = listed;
    // The new name is visible in the table, so the last check can tell whether the row was really
    // read again.
    other.name = QStringLiteral("عمر بن سعيد");
    other.member = QStringLiteral("18");
    if (removed)
        QVERIFY(QFile::remove(path));
    else
        ReportFixture::writeReport(folder(), QStringLiteral("r.im"), other);

    // Queued for the save button only, and expected to stay unused: the change has to be noticed
    // before the dialog opens, as the empty fileCalls below shows.
    script.fileAnswers << QStringList {m_elsewhere->path() + QStringLiteral("/copy.im")};
    // Searched directly, because the fetched variable button hides the helper of the same name.
    w->findChild<QPushButton *>(button)->click();
    QCOMPARE(script.texts(),
             QStringList {QStringLiteral(
                 "عذرا .. تغير التقرير المحدد أو حذف بعد عرض القائمة، وستعاد قراءتها   \nr.im")});
    QVERIFY(m_server->requests.isEmpty());
    QVERIFY(!clientWindows().reportViewerWindow);
    QVERIFY(script.fileCalls.isEmpty());
    QVERIFY(w->isVisible());
    // Read again: the row shows what the folder holds now.
    QCOMPARE(table(w)->rowCount(), removed ? 0 : 1);
    if (!removed)
        QCOMPARE(table(w)->item(0, 1)->text(), other.name);
}

VORLESK_TEST_MAIN(TestReportsManager)
#include "tst_reportsmanager.moc"
