// The exam composer: stages, question entry, preview, PDF, publishing and the
// exam display switch, typed through its named widgets.
#include "authoring/FrmEntre.h"
#include "authoring/FrmPwd.h"
#include "authoring/publishing.h"
#include "common/clientwindows.h"
#include "common/pageprint.h"
#include "composerdriver.h"
#include "core/clientstate.h"
#include "grading/FrmDisplay.h"
#include "net/frmConnect.h"
#include "reports/frmOptions.h"
#include "support/dialogscript.h"
#include "support/testhttpserver.h"
#include "support/testmain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QGroupBox>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <memory>

namespace {
// The blanks at the ends of these texts count: QCOMPARE matches whole strings, so trimming a
// single space fails each test that expects the message.
const QString kFinished = QStringLiteral(" لقد اكتمل الاختبار    ");
const QString kConnectionFailure = QStringLiteral("فشل الاتصال لانقطاع الخط حاول من جديد    ");
const QString kSent = QStringLiteral("لقد تم إرسال الامتحان بنجاح    ");
const QString kDeja = QStringLiteral("لقد تم إرسال الامتحان سابقا فلا داعي لإرساله مرة أخرى    ");
const QString kChanged = QStringLiteral("لقد تم تغيير الحالة للسيرفور    ");
const QString kChangeRefused = QStringLiteral("نأسف كلمة المرور أو اسم المستخدم خطأ    ");

// Finds the preview by its object name, "web". The result is used unchecked, so renaming the
// widget crashes the tests here instead of failing them. The frame belongs to the page and stays
// the same one when new content is put in, so a test may fetch it once and read it after several
// previews.
QWebFrame *previewFrame(FrmEntre *w)
{
    return w->findChild<QWebView *>(QStringLiteral("web"))->page()->mainFrame();
}

// Runs a command-line tool to its end and returns what it printed. A tool that cannot start or
// needs more than 20 seconds gives a null string, which then fails the caller's pattern checks.
// The exit code and the error output are not looked at.
QString runTool(const QString &tool, const QStringList &args)
{
    QProcess process;
    process.start(tool, args);
    if (!process.waitForFinished(20000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}
} // namespace

// Qt Test calls the private slots in the order they are declared, with init() before and cleanup()
// after each one and after each row of a _data table. No composer, server or recorded request is
// therefore shared between tests. What a test needs must be set up in its own body.
class TestFrmEntre : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void construction();
    void statButtonVisibility_data();
    void statButtonVisibility();
    void headerStages();
    void composeExamples_data();
    void composeExamples();
    void storingChoiceQuestionTwice();
    void loweringCountMidway();
    void raisingCountGrowsList();
    void restartDuringChoicesResetsChoiceEntry();
    void choiceCountFixedWhenStored();
    void lengthLimitRefusals_data();
    void lengthLimitRefusals();
    void refusalsWithoutMessage();
    void teacherIsTheUserForMinus101();
    void reset();
    void keysReachingTheWindowDoNothing();

    void previewAfterQuestionsStart();
    void previewButtonShowsTxt1();
    void previewScrollsToEnd();
    void savePdf();
    void savePdfCancelled();

    void sendExamRequest();
    void pastDateAsks();
    void sendExamReplies_data();
    void sendExamReplies();
    void sendBeforeAllQuestions();
    void teacherList();
    void teacherListFailure();
    void teacherCompleter();
    void examDisplay_data();
    void examDisplay();
    void submissionsBrowser();
    void closeReturnsToReportsManager();
    void closeWhileRequestWaits();

    void wholeSession();

private:
    // User type 0 makes no request while the composer is built, so most tests need no queued reply
    // for it. With a supervisor type such as -100 the constructor asks for the teacher list, and
    // the reply must be queued before this call.
    FrmEntre *openComposer(int userType = 0, bool show = true);
    void activate(QWidget *w);

    // Replaced for each test. The connections tests make to it capture their locals by reference
    // and end with this object, so none is left over for the next test.
    std::unique_ptr<TestHttpServer> m_server;
    // Turns null when the composer is deleted, also when it deletes itself after closing. The
    // closing tests check that, and cleanup() relies on it, since deleting null does nothing.
    QPointer<FrmEntre> m_composer;
};

void TestFrmEntre::init()
{
    // A new server starts with an empty reply queue and an empty request list, so request counts
    // in the tests begin at zero.
    m_server.reset(new TestHttpServer);
    // The composer's clock at the start of today: the default exam date (today,
    // 00:00) is not in the past.
    FrmEntre::setClock([] { return QDateTime(QDate::currentDate(), QTime(0, 0)); });
}

void TestFrmEntre::cleanup()
{
    // The composer goes first, with its completer: resetClient disposes of
    // every top-level widget, the completer's pop-up included, which the
    // completer would then delete a second time.
    delete m_composer.data();
    TestSupport::resetClient();
    m_server.reset();
    // The clock is set through a static function and would outlast the composer, so a fixed time
    // from pastDateAsks() must not reach other tests.
    FrmEntre::setClock(nullptr);
}

// Settings are written before the composer is built because the constructor already uses them: the
// window title and the teacher list request depend on them. Tests that need to change client state
// between the settings and the constructor build the composer themselves.
FrmEntre *TestFrmEntre::openComposer(int userType, bool show)
{
    // The name is split at "::". The leading separator adds nothing, so "::Institute::Second line"
    // becomes "Institute Second line" in the title and "Institute", a newline and "Second line" in
    // the client state; construction() checks both.
    TestSupport::useSupervisor(m_server->url(),
                               {{QStringLiteral("type_user"), QString::number(userType)},
                                {QStringLiteral("nickname"), QStringLiteral("Shaykh Ali")},
                                {QStringLiteral("nameBrimol"), QStringLiteral("::Institute::Second line")}});
    m_composer = new FrmEntre;
    // Registered as the application's current composer so that the closing tests can check that
    // the entry is cleared along with the window.
    clientWindows().composerWindow = m_composer;
    if (show)
        m_composer->show();
    return m_composer;
}

// QApplication::focusWidget() only reports a widget of the active window, so a test that checks
// focus calls this first. A failed check here returns from this helper alone; the calling test
// records the failure and runs on.
void TestFrmEntre::activate(QWidget *w)
{
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
}

void TestFrmEntre::construction()
{
    openComposer();
    ComposerDriver d(m_composer);
    QCOMPARE(m_composer->windowTitle(), QStringLiteral("إدخال الامتحانات : Institute Second line"));
    QCOMPARE(clientState().instituteName, QStringLiteral("Institute\nSecond line"));
    QVERIFY(m_composer->windowState() & Qt::WindowMaximized);
    const Qt::WindowFlags flags = m_composer->windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);

    // Subject stage: only the subject row.
    QVERIFY(d.visible("Tmada") && d.visible("Lmada"));
    // Every later stage must start hidden, since a field becoming visible is how the other tests
    // see that a step was accepted. QVERIFY2 prints the widget name, as the line number alone
    // would not tell which turn of the loop failed.
    for (const char *hidden : {"Tdate",  "Ldate",  "Tmoda",  "Lmoda",  "Tcount",      "Lcount",    "Tostad",
                               "Lostad", "Tfawj",  "Lfawj",  "Tfasl",  "Lfasl",       "Nsoal",     "Tsoal",
                               "Lsoal",  "Nchoix", "Tchoix", "Lchoix", "frame_choix", "frame_type"})
        QVERIFY2(!d.visible(hidden), hidden);
    // Only the first seven characters are compared, so the colours and borders in the style can
    // change without touching this test.
    QCOMPARE(d.get<QPlainTextEdit>("txt1")->styleSheet().left(7), QStringLiteral("QFrame{"));
    QVERIFY(!d.get<QPlainTextEdit>("txt1")->isUndoRedoEnabled());
    QCOMPARE(d.get<QWebView>("web")->contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(d.get<QDateTimeEdit>("Tdate")->displayFormat(), QStringLiteral("yyyy-MM-dd HH:mm"));
    QCOMPARE(d.get<QDateTimeEdit>("Tdate")->minimumDateTime(), QDateTime(QDate(2015, 5, 1), QTime(0, 0)));
    QCOMPARE(d.get<QDateTimeEdit>("Tdate")->maximumDate(), QDate(2050, 12, 31));
    QVERIFY(m_server->requests.isEmpty()); // user type 0: no teacher list
    QVERIFY(!m_composer->teacherCompleter()->model()
            || m_composer->teacherCompleter()->model()->rowCount() == 0);
}

// Types 0, 3 and -101 get neither the display button nor a teacher list; -100 and -1 get both. The
// withheld column is the display state before the composer is built and only affects the caption
// and style, which are checked even where the button is hidden.
void TestFrmEntre::statButtonVisibility_data()
{
    QTest::addColumn<int>("userType");
    QTest::addColumn<bool>("withheld");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("listRequested");
    QTest::newRow("student") << 0 << false << false << false;
    QTest::newRow("positive") << 3 << false << false << false;
    QTest::newRow("teacher -101") << -101 << true << false << false;
    QTest::newRow("supervisor -100, off") << -100 << false << true << true;
    QTest::newRow("supervisor -1, on") << -1 << true << true << true;
}

void TestFrmEntre::statButtonVisibility()
{
    QFETCH(int, userType);
    QFETCH(bool, withheld);
    QFETCH(bool, visible);
    QFETCH(bool, listRequested);
    DialogScript script;
    // Queued for each row, though only the supervisor rows fetch it. An unused reply goes away
    // with the server in cleanup().
    m_server->enqueuePayload(QStringLiteral("ali<:>-100"));
    TestSupport::writeSettings(
        {{QStringLiteral("url"), m_server->url()}, {QStringLiteral("type_user"), QString::number(userType)}});
    // The order matters: the settings are written, the client is reset, and only then is the flag
    // set, so the reset cannot undo it. The composer is built last because its button takes
    // caption and style from the flag at that point.
    TestSupport::resetClient();
    clientState().examsWithheld = withheld;
    m_composer = new FrmEntre;
    m_composer->show();
    ComposerDriver d(m_composer);
    auto *stat = d.get<QPushButton>("B_stat");
    QCOMPARE(stat->isVisible(), visible);
    QCOMPARE(stat->text(), examDisplayCaption(withheld));
    QCOMPARE(stat->styleSheet(), examDisplayStyle(withheld));
    // Nothing waits for the server here, so the teacher list request has to be complete by the
    // time the constructor and show() have returned.
    QCOMPARE(m_server->requests.size(), listRequested ? 1 : 0);
}

// Walks through the header fields in order and tries bad values at each. The result of enter()
// does not say that a value was accepted: it is true for the refused ones too. Acceptance shows in
// the next field becoming visible, so each refusal is paired with a check that it is still hidden.
void TestFrmEntre::headerStages()
{
    DialogScript script;
    openComposer();
    activate(m_composer);
    ComposerDriver d(m_composer);

    // An empty or blank subject is refused.
    QVERIFY(d.enter("Tmada", QStringLiteral("   ")));
    QVERIFY(!d.visible("Tdate"));

    QVERIFY(d.enter("Tmada", QStringLiteral("Fiqh")));
    auto *date = d.get<QDateTimeEdit>("Tdate");
    QVERIFY(date->isVisible() && d.visible("Ldate"));
    QCOMPARE(date->date(), QDate::currentDate());
    QCOMPARE(date->time(), QTime(0, 0));
    QCOMPARE(QApplication::focusWidget(), date);
    QTest::keyClick(date, Qt::Key_Return);
    QVERIFY(d.visible("Tmoda") && d.visible("Lmoda"));
    QCOMPARE(d.text("Tmoda"), QStringLiteral("60"));
    QCOMPARE(d.edit("Tmoda")->selectedText(), QStringLiteral("60"));
    QCOMPARE(QApplication::focusWidget(), d.edit("Tmoda"));

    // Leaving the date field again puts the duration back to 60.
    d.edit("Tmoda")->setText(QStringLiteral("90"));
    date->setFocus();
    d.edit("Tfawj")->setFocus(); // hidden, so the focus goes elsewhere; the date field loses it
    // Losing focus is what puts the duration back to 60. Asking a hidden field to take the focus
    // may leave it on the date field, so this moves it to the visible subject field when needed.
    if (QApplication::focusWidget() == date)
        d.edit("Tmada")->setFocus();
    QCOMPARE(d.text("Tmoda"), QStringLiteral("60"));

    // A duration must be a positive whole number: 0 and -5 are readable but too low, abc is not
    // readable. The refused text stays in place, selected, so the next typing replaces it.
    for (const QString &bad : {QStringLiteral("0"), QStringLiteral("-5"), QStringLiteral("abc")}) {
        QVERIFY(d.enter("Tmoda", bad));
        QCOMPARE(d.text("Tmoda"), bad); // left as it is, selected
        QCOMPARE(d.edit("Tmoda")->selectedText(), bad);
        QVERIFY(!d.visible("Tcount"));
    }
    QVERIFY(d.enter("Tmoda", QStringLiteral("٩٠"))); // Arabic-Indic digits count
    QVERIFY(d.visible("Tcount") && d.visible("Lcount"));
    QCOMPARE(d.text("Tcount"), QStringLiteral("0"));

    // The count field treats bad input differently from the duration: -2 is replaced by 0 instead
    // of being left selected. The group field does the same with x.
    QVERIFY(d.enter("Tcount", QStringLiteral("-2")));
    QCOMPARE(d.text("Tcount"), QStringLiteral("0"));
    QVERIFY(!d.visible("Tostad"));
    QVERIFY(d.enter("Tcount", QStringLiteral("3")));
    QVERIFY(d.visible("Tostad") && d.visible("Lostad"));
    QVERIFY(!d.edit("Tostad")->isReadOnly());
    QCOMPARE(QApplication::focusWidget(), d.edit("Tostad"));

    QVERIFY(d.enter("Tostad", QStringLiteral(""))); // an empty teacher is accepted
    QVERIFY(d.visible("Tfawj") && d.visible("Lfawj"));
    QCOMPARE(d.text("Tfawj"), QStringLiteral("0"));
    QVERIFY(d.enter("Tfawj", QStringLiteral("x")));
    QCOMPARE(d.text("Tfawj"), QStringLiteral("0"));
    QVERIFY(!d.visible("Tfasl"));
    QVERIFY(d.enter("Tfawj", QStringLiteral("4")));
    QVERIFY(d.visible("Tfasl") && d.visible("Lfasl"));
    QVERIFY(d.enter("Tfasl", QStringLiteral("0")));
    QCOMPARE(d.text("Tfasl"), QStringLiteral("0"));
    QVERIFY(!d.visible("Tsoal"));
    QVERIFY(d.examText().isEmpty());

    QVERIFY(d.enter("Tfasl", QStringLiteral("5")));
    QVERIFY(d.visible("Tsoal") && d.visible("Lsoal") && d.visible("Nsoal"));
    QCOMPARE(d.get<QLabel>("Nsoal")->text(), QStringLiteral("1"));
    // The exam text is the question count, a bar, and then the stored records. With three
    // questions announced and none stored it is just "3|", while the list already holds three
    // empty entries waiting to be filled.
    QCOMPARE(d.examText(), QStringLiteral("3|"));
    QCOMPARE(m_composer->questions(),
             (QStringList {QStringLiteral(""), QStringLiteral(""), QStringLiteral("")}));
    QVERIFY(!d.visible("frame_type"));

    // Question stage: Enter in Tsoal shows the kinds with R1 checked.
    QVERIFY(d.enter("Tsoal", QStringLiteral("Q1")));
    QVERIFY(d.visible("frame_type"));
    QVERIFY(!d.visible("frame_choix"));
    QVERIFY(d.get<myradio>("R1")->isChecked());
    QCOMPARE(QApplication::focusWidget(), d.get<QWidget>("R1"));

    // Tcountchoix serves two purposes, and the group title tells which. For kinds 2 and 3 it is
    // the number of choices and starts at 2; for kind 1 it is a length limit and starts at -1.
    // Each change of kind must reset the value, or a limit would be taken as a count.
    QVERIFY(d.chooseKind(2));
    QCOMPARE(d.get<QGroupBox>("grpChoix")->title(), QStringLiteral("عدد الخيارات"));
    QCOMPARE(d.text("Tcountchoix"), QStringLiteral("2"));
    // Enter on a focused kind button chooses it.
    QTest::keyClick(d.get<myradio>("R1"), Qt::Key_Return);
    QVERIFY(d.get<myradio>("R1")->isChecked());
    QCOMPARE(d.get<QGroupBox>("grpChoix")->title(), QStringLiteral("حجم الحروف المتاحة للكتابة"));
    QCOMPARE(d.text("Tcountchoix"), QStringLiteral("-1"));
    // The main Return key and the keypad Enter key have different codes in Qt. R1 was chosen with
    // the first, R3 is chosen with the second, so both are covered.
    QTest::keyClick(d.get<myradio>("R3"), Qt::Key_Enter);
    QVERIFY(d.get<myradio>("R3")->isChecked());
    QCOMPARE(d.text("Tcountchoix"), QStringLiteral("2"));
    QVERIFY(script.messages.isEmpty());
}

// Records have no end mark; their length follows from the kind. Kind 1 is text|1|limit. Kinds 2
// and 3 are text|kind|number of choices|choices. So 2|A|1|-1|B|3|2|x|y reads as two questions: A
// with limit -1, then B of kind 3 with the two choices x and y.
void TestFrmEntre::composeExamples_data()
{
    // Each question: text, kind, then the limit (kind 1) or the choices.
    QTest::addColumn<QString>("count");
    QTest::addColumn<QList<QStringList>>("questions");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("list");

    QTest::newRow("free text and one of two")
        << QStringLiteral("2")
        << QList<QStringList> {{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("-1")},
                               {QStringLiteral("B"), QStringLiteral("3"), QStringLiteral("x"),
                                QStringLiteral("y")}}
        << QStringLiteral("2|A|1|-1|B|3|2|x|y")
        << QStringList {QStringLiteral("A|1|-1"), QStringLiteral("B|3|2|x|y")};
    // Each bar and angle bracket in a question turns into one blank: a|b<c> has three of them and
    // becomes "a b c " with the last blank kept. A bar left in would be read as a field border and
    // shift the rest of the exam.
    QTest::newRow("reserved characters")
        << QStringLiteral("1")
        << QList<QStringList> {{QStringLiteral("a|b<c>"), QStringLiteral("1"), QStringLiteral("-1")}}
        << QStringLiteral("1|a b c |1|-1") << QStringList {QStringLiteral("a b c |1|-1")};
    // The choice p|q becomes "p q", so choices are cleaned like question texts. Without that, Q2
    // would announce three choices and carry four fields.
    QTest::newRow("all three kinds")
        << QStringLiteral("3")
        << QList<QStringList> {{QStringLiteral("Q1"), QStringLiteral("1"), QStringLiteral("10")},
                               {QStringLiteral("Q2"), QStringLiteral("2"), QStringLiteral("p|q"),
                                QStringLiteral("r"), QStringLiteral("s")},
                               {QStringLiteral("س٣"), QStringLiteral("3"), QStringLiteral("x"),
                                QStringLiteral("y")}}
        << QStringLiteral("3|Q1|1|10|Q2|2|3|p q|r|s|س٣|3|2|x|y")
        << QStringList {QStringLiteral("Q1|1|10"), QStringLiteral("Q2|2|3|p q|r|s"),
                        QStringLiteral("س٣|3|2|x|y")};
    // Unlike an empty subject, an empty question text is accepted. It keeps its place as an empty
    // field, hence the two bars in 1||1|0. A limit of 0 is accepted as well.
    QTest::newRow("empty question text, limit 0")
        << QStringLiteral("1")
        << QList<QStringList> {{QStringLiteral(""), QStringLiteral("1"), QStringLiteral("0")}}
        << QStringLiteral("1||1|0") << QStringList {QStringLiteral("|1|0")};
    // The limit is read as a number and written back with ASCII digits, so the Arabic-Indic input
    // is stored as 50.
    QTest::newRow("arabic-indic limit")
        << QStringLiteral("1")
        << QList<QStringList> {{QStringLiteral("Q"), QStringLiteral("1"), QStringLiteral("٥٠")}}
        << QStringLiteral("1|Q|1|50") << QStringList {QStringLiteral("Q|1|50")};
}

// Enters the questions of one row through the widgets and compares the whole exam text and the
// list of records. The two views must agree: the text is the count followed by the records joined
// with bars.
void TestFrmEntre::composeExamples()
{
    QFETCH(QString, count);
    QFETCH(QList<QStringList>, questions);
    QFETCH(QString, expected);
    QFETCH(QStringList, list);

    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("Fiqh"), QStringLiteral("60"), count, QStringLiteral("Ali"),
                     QStringLiteral("4"), QStringLiteral("5")));
    for (int i = 0; i < questions.size(); ++i) {
        const QStringList &q = questions.at(i);
        // Nsoal shows the number of the question about to be typed, starting at 1. Checking it at
        // the top of each turn proves that storing the previous question moved the entry on.
        QCOMPARE(d.get<QLabel>("Nsoal")->text(), QString::number(i + 1));
        // The closing message belongs to the last question only, so none may have come up before
        // any question is started.
        QVERIFY(script.messages.isEmpty());
        // In a choice row the items from index 2 on are all choices. Their number is not written
        // in the row: x and y must lead to the 2 seen in B|3|2|x|y.
        if (q.at(1) == QLatin1String("1"))
            QVERIFY(d.freeText(q.at(0), q.at(2)));
        else
            QVERIFY(d.choiceQuestion(q.at(0), q.at(1).toInt(), q.mid(2)));
    }
    QCOMPARE(d.examText(), expected);
    QCOMPARE(m_composer->examText(), expected);
    QCOMPARE(m_composer->questions(), list);
    // The last stored step ends the entry with the message.
    QCOMPARE(script.messages.size(), 1);
    QCOMPARE(script.messages.first().title, QStringLiteral("برنامج الاختبار"));
    QCOMPARE(script.messages.first().text, kFinished);
    for (const char *hidden :
         {"Nsoal", "Tsoal", "Lsoal", "Nchoix", "Tchoix", "Lchoix", "frame_choix", "frame_type"})
        QVERIFY2(!d.visible(hidden), hidden);
    // Finishing hides only the question widgets. The header stays, so its values can still be
    // changed before sending.
    QVERIFY(d.visible("Tfasl") && d.visible("Tmada"));
}

// Pressing Enter on the choice count stores the question at once, before its choices are typed,
// and each choice is then added to that record. Pressing it again must replace the record of the
// same question and not start another one.
void TestFrmEntre::storingChoiceQuestionTwice()
{
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("S"), QStringLiteral("60"), QStringLiteral("2"), QStringLiteral("T"),
                     QStringLiteral("1"), QStringLiteral("1")));
    QVERIFY(d.enter("Tsoal", QStringLiteral("Q1")));
    QVERIFY(d.chooseKind(2));
    QVERIFY(d.enter("Tcountchoix", QStringLiteral("3")));
    QVERIFY(d.enter("Tchoix", QStringLiteral("a")));
    QCOMPARE(d.get<QLabel>("Nchoix")->text(), QStringLiteral("2"));
    QCOMPARE(d.examText(), QStringLiteral("2|Q1|2|3|a"));

    // Enter again on the count: the question is stored afresh, choices restart.
    QVERIFY(d.enter("Tcountchoix", QStringLiteral("2")));
    // The earlier 3|a is gone: 2|Q1|2|3|a goes back to 2|Q1|2|2, and the choices typed next give
    // 2|Q1|2|2|c|d.
    QCOMPARE(d.examText(), QStringLiteral("2|Q1|2|2"));
    QCOMPARE(d.get<QLabel>("Nchoix")->text(), QStringLiteral("1"));
    QCOMPARE(m_composer->currentChoice(), 1);
    // The number already moved to 2 when the count was first stored. Storing the same question
    // again must leave it there, or question 2 would be skipped.
    QCOMPARE(m_composer->currentQuestion(), 2);
    QVERIFY(d.enter("Tchoix", QStringLiteral("c")));
    QVERIFY(d.enter("Tchoix", QStringLiteral("d")));
    QCOMPARE(d.examText(), QStringLiteral("2|Q1|2|2|c|d"));
    QCOMPARE(d.get<QLabel>("Nsoal")->text(), QStringLiteral("2"));
    QVERIFY(d.visible("Tsoal"));
    QVERIFY(d.text("Tsoal").isEmpty());
    QVERIFY(!d.visible("Tchoix"));
}

// The number of questions is read from its field each time a question is stored, not fixed when
// the header is done. After Q1 the field goes from 3 to 1, so storing Q2 finds the count passed
// and ends the entry. Stored records are not cut: the text starts with 1 and still holds both.
void TestFrmEntre::loweringCountMidway()
{
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("S"), QStringLiteral("60"), QStringLiteral("3"), QStringLiteral("T"),
                     QStringLiteral("1"), QStringLiteral("1")));
    QVERIFY(d.freeText(QStringLiteral("Q1")));
    d.edit("Tcount")->setText(QStringLiteral("1")); // edited without Enter
    QVERIFY(script.messages.isEmpty());
    QVERIFY(d.freeText(QStringLiteral("Q2")));
    QCOMPARE(script.texts(), QStringList {kFinished});
    QCOMPARE(d.examText(), QStringLiteral("1|Q1|1|-1|Q2|1|-1"));
    QVERIFY(!d.visible("Tsoal"));
}

// The opposite of lowering the count. The list starts with one entry; storing Q1 with 3 in the
// field grows it to three, so the entry goes on instead of ending. Raising it to 4 later has the
// same effect before Q3 is stored, and the closing message comes only after Q4.
void TestFrmEntre::raisingCountGrowsList()
{
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("S"), QStringLiteral("60"), QStringLiteral("1"), QStringLiteral("T"),
                     QStringLiteral("1"), QStringLiteral("1")));
    QCOMPARE(m_composer->questions().size(), 1);
    d.edit("Tcount")->setText(QStringLiteral("3")); // raised without going through step 7
    QVERIFY(d.freeText(QStringLiteral("Q1")));
    QVERIFY(script.messages.isEmpty());
    QCOMPARE(m_composer->questions(),
             (QStringList {QStringLiteral("Q1|1|-1"), QStringLiteral(""), QStringLiteral("")}));
    QVERIFY(d.choiceQuestion(QStringLiteral("Q2"), 3, {QStringLiteral("x"), QStringLiteral("y")}));
    d.edit("Tcount")->setText(QStringLiteral("4"));
    QVERIFY(d.freeText(QStringLiteral("Q3")));
    QVERIFY(d.freeText(QStringLiteral("Q4")));
    QCOMPARE(script.texts(), QStringList {kFinished});
    QCOMPARE(d.examText(), QStringLiteral("4|Q1|1|-1|Q2|3|2|x|y|Q3|1|-1|Q4|1|-1"));
    QCOMPARE(m_composer->questions().size(), 4);
}

// Starts the questions again from the last header field while a choice is still expected. The
// choice position has to be cleared with the list, or the next choice would be added to a question
// that is no longer there.
void TestFrmEntre::restartDuringChoicesResetsChoiceEntry()
{
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("S"), QStringLiteral("60"), QStringLiteral("2"), QStringLiteral("T"),
                     QStringLiteral("1"), QStringLiteral("1")));
    QVERIFY(d.enter("Tsoal", QStringLiteral("Q1")));
    QVERIFY(d.chooseKind(3));
    QVERIFY(d.enter("Tcountchoix", QStringLiteral("2")));
    QVERIFY(d.enter("Tchoix", QStringLiteral("x")));
    QCOMPARE(d.examText(), QStringLiteral("2|Q1|3|2|x"));

    // Header step 7 again: a fresh list, the choice entry ends.
    QVERIFY(d.enter("Tfasl", QStringLiteral("6")));
    QCOMPARE(d.examText(), QStringLiteral("2|"));
    // Zero means that no choice is being entered; while one is, the position starts at 1.
    QCOMPARE(m_composer->currentChoice(), 0);
    QCOMPARE(d.get<QLabel>("Nsoal")->text(), QStringLiteral("1"));
    for (const char *hidden : {"Tchoix", "Lchoix", "Nchoix", "frame_choix", "frame_type"})
        QVERIFY2(!d.visible(hidden), hidden);

    // A choice typed into the hidden field lands nowhere.
    QTest::keyClicks(d.edit("Tchoix"), QStringLiteral("y"));
    QTest::keyClick(d.edit("Tchoix"), Qt::Key_Return);
    QCOMPARE(m_composer->questions(), (QStringList {QStringLiteral(""), QStringLiteral("")}));
    QCOMPARE(d.examText(), QStringLiteral("2|"));

    // The entry goes on normally from question 1.
    QVERIFY(d.freeText(QStringLiteral("N1")));
    QVERIFY(d.freeText(QStringLiteral("N2")));
    QCOMPARE(d.examText(), QStringLiteral("2|N1|1|-1|N2|1|-1"));
}

// The number of choices is taken when Enter stores the question, and later edits of the field are
// ignored. This differs from the question count, which is read afresh at every store. The record
// already holds the number, so following the field would leave a number that does not match the
// choices after it.
void TestFrmEntre::choiceCountFixedWhenStored()
{
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("S"), QStringLiteral("60"), QStringLiteral("2"), QStringLiteral("T"),
                     QStringLiteral("1"), QStringLiteral("1")));
    QVERIFY(d.enter("Tsoal", QStringLiteral("Q1")));
    QVERIFY(d.chooseKind(2));
    QVERIFY(d.enter("Tcountchoix", QStringLiteral("2")));
    // If the live value 5 were followed, the entry would wait for three more choices after b, and
    // the record would hold five behind a count of 2.
    d.edit("Tcountchoix")->setText(QStringLiteral("5")); // edited afterwards, no Enter
    QVERIFY(d.enter("Tchoix", QStringLiteral("a")));
    QVERIFY(d.enter("Tchoix", QStringLiteral("b")));
    QCOMPARE(d.examText(), QStringLiteral("2|Q1|2|2|a|b"));
    QVERIFY(!d.visible("Tchoix"));
    QCOMPARE(d.get<QLabel>("Nsoal")->text(), QStringLiteral("2"));

    // Lowered below the choices already typed: the record still gets its two.
    QVERIFY(d.enter("Tsoal", QStringLiteral("Q2")));
    QVERIFY(d.chooseKind(3));
    QVERIFY(d.enter("Tcountchoix", QStringLiteral("2")));
    // With the live value 1, the entry would end after c and leave a record that announces two
    // choices and has one.
    d.edit("Tcountchoix")->setText(QStringLiteral("1"));
    QVERIFY(d.enter("Tchoix", QStringLiteral("c")));
    QVERIFY(d.visible("Tchoix"));
    QVERIFY(d.enter("Tchoix", QStringLiteral("d")));
    QCOMPARE(d.examText(), QStringLiteral("2|Q1|2|2|a|b|Q2|3|2|c|d"));
    QCOMPARE(script.texts(), QStringList {kFinished});
}

// Values a kind 1 question must not store. With 10|x the bar would add a field to the record, and
// -2 lies under -1, the lowest limit taken. Empty and blank input is refused too and not read as
// 0, which is itself a valid limit.
void TestFrmEntre::lengthLimitRefusals_data()
{
    QTest::addColumn<QString>("limit");
    QTest::newRow("injected field") << "10|x";
    QTest::newRow("below -1") << "-2";
    QTest::newRow("text") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << " ";
}

void TestFrmEntre::lengthLimitRefusals()
{
    QFETCH(QString, limit);
    DialogScript script;
    openComposer();
    activate(m_composer);
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("S"), QStringLiteral("60"), QStringLiteral("2"), QStringLiteral("T"),
                     QStringLiteral("1"), QStringLiteral("1")));
    QVERIFY(d.enter("Tsoal", QStringLiteral("Q1")));
    QVERIFY(d.chooseKind(1));
    QVERIFY(d.enter("Tcountchoix", limit));
    // A refusal stores nothing: the text keeps only the count and both entries stay empty. The
    // field keeps the refused text and the focus, so it can be corrected on the spot.
    QCOMPARE(d.examText(), QStringLiteral("2|"));
    QCOMPARE(m_composer->questions(), (QStringList {QStringLiteral(""), QStringLiteral("")}));
    QVERIFY(d.visible("Tcountchoix"));
    QCOMPARE(d.text("Tcountchoix"), limit);
    QCOMPARE(QApplication::focusWidget(), d.edit("Tcountchoix"));
    QVERIFY(script.messages.isEmpty());
    // A good limit is then taken.
    QVERIFY(d.enter("Tcountchoix", QStringLiteral("25")));
    QCOMPARE(d.examText(), QStringLiteral("2|Q1|1|25"));
}

// Covers bad choice counts and empty choices, which are refused by staying where they are, without
// a message box. Since messages are recorded by the script, the empty list at the end covers the
// whole run.
void TestFrmEntre::refusalsWithoutMessage()
{
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("S"), QStringLiteral("60"), QStringLiteral("1"), QStringLiteral("T"),
                     QStringLiteral("1"), QStringLiteral("1")));
    QVERIFY(d.enter("Tsoal", QStringLiteral("Q1")));
    QVERIFY(d.chooseKind(2));
    // At least one choice is needed. The value -1 is a valid limit for kind 1 but is refused here,
    // so the check on this shared field depends on the chosen kind.
    for (const QString &bad : {QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("many")}) {
        QVERIFY(d.enter("Tcountchoix", bad));
        QCOMPARE(d.text("Tcountchoix"), bad);
        QVERIFY(!d.visible("Tchoix"));
        QCOMPARE(d.examText(), QStringLiteral("1|"));
    }
    QVERIFY(d.enter("Tcountchoix", QStringLiteral("2")));
    QVERIFY(d.enter("Tchoix", QStringLiteral("   "))); // an empty choice is refused
    QCOMPARE(d.get<QLabel>("Nchoix")->text(), QStringLiteral("1"));
    // The blank choice is not added and the label stays at 1. The record keeps its announced count
    // of 2 and waits for real choices.
    QCOMPARE(d.examText(), QStringLiteral("1|Q1|2|2"));
    QVERIFY(d.enter("Tchoix", QStringLiteral("<a>")));
    // Brackets turn into blanks inside choices as well, and those blanks are kept, so <a> is
    // stored as " a " and the choice is accepted.
    QCOMPARE(d.examText(), QStringLiteral("1|Q1|2|2| a "));
    QVERIFY(script.messages.isEmpty());
}

// For user type -101 the teacher field is filled with the user's own nickname and locked. The
// header is typed step by step here because the test stops at the teacher field, before anything
// is entered in it.
void TestFrmEntre::teacherIsTheUserForMinus101()
{
    DialogScript script;
    openComposer(-101);
    ComposerDriver d(m_composer);
    QVERIFY(!d.visible("B_stat"));
    QVERIFY(m_server->requests.isEmpty());
    QVERIFY(d.enter("Tmada", QStringLiteral("S")));
    QTest::keyClick(d.get<QDateTimeEdit>("Tdate"), Qt::Key_Return);
    QVERIFY(d.enter("Tmoda", QStringLiteral("60")));
    QVERIFY(d.enter("Tcount", QStringLiteral("1")));
    QCOMPARE(d.text("Tostad"), QStringLiteral("Shaykh Ali"));
    QVERIFY(d.edit("Tostad")->isReadOnly());
    QCOMPARE(d.edit("Tostad")->selectedText(), QStringLiteral("Shaykh Ali"));
    // The field is read-only, so typed keys must leave the name unchanged even though its text is
    // selected and would otherwise be overwritten.
    QTest::keyClicks(d.edit("Tostad"), QStringLiteral("zz"));
    QCOMPARE(d.text("Tostad"), QStringLiteral("Shaykh Ali"));
}

// The reset goes back to the subject stage but keeps the subject text, selected for overtyping.
// The list, the question number, the exam text and the preview are all emptied, so nothing of the
// old exam can get into a new one.
void TestFrmEntre::reset()
{
    DialogScript script;
    openComposer();
    activate(m_composer);
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("Subject"), QStringLiteral("60"), QStringLiteral("2"),
                     QStringLiteral("T"), QStringLiteral("1"), QStringLiteral("1")));
    QVERIFY(d.freeText(QStringLiteral("Q1")));
    QVERIFY(!d.examText().isEmpty());
    QTest::mouseClick(d.get<QPushButton>("pushButton_5"), Qt::LeftButton);
    QCOMPARE(d.text("Tmada"), QStringLiteral("Subject"));
    QCOMPARE(d.edit("Tmada")->selectedText(), QStringLiteral("Subject"));
    QCOMPARE(QApplication::focusWidget(), d.edit("Tmada"));
    for (const char *hidden : {"Tdate", "Tmoda", "Tcount", "Tostad", "Tfawj", "Tfasl", "Tsoal", "frame_type"})
        QVERIFY2(!d.visible(hidden), hidden);
    QVERIFY(d.examText().isEmpty());
    QVERIFY(m_composer->questions().isEmpty());
    QCOMPARE(m_composer->currentQuestion(), 0);
    QVERIFY(previewFrame(m_composer)->findFirstElement(QStringLiteral("body")).toPlainText().isEmpty());
    // The header steps put their start values back.
    QVERIFY(d.enter("Tmada", QStringLiteral("Subject")));
    // The date, the duration and the later fields are hidden again but are filled anew on the way
    // through: leaving the date step gives 60 as at the first pass.
    QTest::keyClick(d.get<QDateTimeEdit>("Tdate"), Qt::Key_Return);
    QCOMPARE(d.text("Tmoda"), QStringLiteral("60"));
}

// The keys are delivered to the widget itself and do not pass through a window manager, so this
// checks the composer's own handling of Escape, Return and Alt+F4.
void TestFrmEntre::keysReachingTheWindowDoNothing()
{
    openComposer();
    QTest::keyClick(m_composer, Qt::Key_Escape);
    QTest::keyClick(m_composer, Qt::Key_Return);
    QTest::keyClick(m_composer, Qt::Key_F4, Qt::AltModifier);
    // A close could leave the window only marked for deletion. Carrying out the pending deletions
    // first makes sure the pointer check would notice it.
    TestSupport::flushDeletes();
    QVERIFY(m_composer);
    QVERIFY(m_composer->isVisible());
}

// Finishing the header already draws the preview, before any question is stored. The page is built
// from a template whose marks, such as #mada#, are replaced by the exam's values, and the parts
// are then found by their element ids.
void TestFrmEntre::previewAfterQuestionsStart()
{
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("<b>Fiqh</b> 2"), QStringLiteral("60"), QStringLiteral("3"),
                     QStringLiteral("T"), QStringLiteral("4"), QStringLiteral("5")));
    QWebFrame *frame = previewFrame(m_composer);
    const QWebElement mada = frame->findFirstElement(QStringLiteral("#mada"));
    QVERIFY(!mada.isNull());
    QCOMPARE(mada.toPlainText().simplified(), QStringLiteral("Fiqh 2 الفوج :4 - الفصل : 5"));
    QVERIFY(!mada.findFirst(QStringLiteral("b")).isNull()); // markup in the subject is markup
    // The institute name has one newline, and it becomes one br element in the page. The last
    // check of this test makes sure the name in the client state keeps its newline and is not
    // changed by the conversion.
    QCOMPARE(frame->findFirstElement(QStringLiteral("#brimolinfo")).findAll(QStringLiteral("br")).count(), 1);
    QVERIFY(frame->findFirstElement(QStringLiteral("#brimolinfo"))
                .toPlainText()
                .contains(QStringLiteral("Second line")));
    QCOMPARE(frame->findFirstElement(QStringLiteral("#userinfo")).toPlainText().simplified(),
             QStringLiteral("الاسم : البريد:"));
    QVERIFY(frame->findFirstElement(QStringLiteral("#total")).toPlainText().isEmpty());
    QVERIFY(!frame->toHtml().contains(QStringLiteral("#mada#")));
    QCOMPARE(clientState().instituteName, QStringLiteral("Institute\nSecond line"));
}

// The preview button draws whatever stands in txt1, while storing a question draws from the
// composer's own list. The two ways write the group word in the heading with a different last
// letter, and the test uses that to tell which one made the page, so both spellings must stay
// exact.
void TestFrmEntre::previewButtonShowsTxt1()
{
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("Fiqh"), QStringLiteral("60"), QStringLiteral("2"), QStringLiteral("T"),
                     QStringLiteral("4"), QStringLiteral("5")));
    d.get<QPlainTextEdit>("txt1")->setPlainText(QStringLiteral("1|HandTyped|1|-1"));
    QTest::mouseClick(d.get<QPushButton>("pushButton_3"), Qt::LeftButton);
    QWebFrame *frame = previewFrame(m_composer);
    QVERIFY(frame->toPlainText().contains(QStringLiteral("HandTyped")));
    QVERIFY(
        frame->findFirstElement(QStringLiteral("#mada")).toPlainText().contains(QStringLiteral("الفوح :4")));
    QCOMPARE(m_composer->questions(), (QStringList {QStringLiteral(""), QStringLiteral("")})); // untouched

    QVERIFY(d.freeText(QStringLiteral("Stored")));
    // Storing a question rewrites txt1 from the list, so the hand-typed record disappears. The
    // count is back to 2, the value in the header, and not the 1 typed by hand.
    QCOMPARE(d.examText(), QStringLiteral("2|Stored|1|-1"));
    QVERIFY(!frame->toPlainText().contains(QStringLiteral("HandTyped")));
    QVERIFY(frame->toPlainText().contains(QStringLiteral("Stored")));
    QVERIFY(
        frame->findFirstElement(QStringLiteral("#mada")).toPlainText().contains(QStringLiteral("الفوج :4")));
}

// After drawing, the preview must stand at its lower end, where the newest question is.
void TestFrmEntre::previewScrollsToEnd()
{
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("Fiqh"), QStringLiteral("60"), QStringLiteral("40"), QStringLiteral("T"),
                     QStringLiteral("4"), QStringLiteral("5")));
    // Each question adds five fields, for example Question 1|3|2|yes|no, so 40 questions and the
    // count make 201 fields. That is enough to make the page taller than the view.
    QStringList records {QStringLiteral("40")};
    for (int i = 1; i <= 40; ++i)
        records << QStringLiteral("Question %1").arg(i) << QStringLiteral("3") << QStringLiteral("2")
                << QStringLiteral("yes") << QStringLiteral("no");
    d.get<QPlainTextEdit>("txt1")->setPlainText(records.join(QLatin1Char('|')));
    // Connected before the click, so a load that finishes while the click is still being handled
    // is recorded too.
    QSignalSpy loaded(d.get<QWebView>("web"), &QWebView::loadFinished);
    QTest::mouseClick(d.get<QPushButton>("pushButton_3"), Qt::LeftButton);
    // The page lays itself out when its style sheet and pictures are in.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(loaded.cbegin(), loaded.cend(),
                                         [](const QList<QVariant> &args) { return args.at(0).toBool(); }),
                             5000);
    QWebFrame *frame = previewFrame(m_composer);
    // Needed before the next comparison: on a page that fits the view both values are 0, and they
    // would be equal without any scrolling.
    QVERIFY(frame->scrollBarMaximum(Qt::Vertical) > 0);
    QCOMPARE(frame->scrollBarValue(Qt::Vertical), frame->scrollBarMaximum(Qt::Vertical));
}

// Saves the exam as PDF through the scripted file dialog, checks what the dialog was given, and
// then looks into the file. The checks that need outside tools come last, so the others still run
// where those tools are absent.
void TestFrmEntre::savePdf()
{
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("PhysicsExam"), QStringLiteral("60"), QStringLiteral("1"),
                     QStringLiteral("T"), QStringLiteral("4"), QStringLiteral("5")));
    QVERIFY(d.freeText(QStringLiteral("WhatIsLight")));
    // The file is looked for under exactly this name further down, so the composer must use the
    // answer as it is and not add .pdf to it.
    const QString path = TestSupport::homePath() + QStringLiteral("/exam-copy"); // no extension
    script.fileAnswers << QStringList {path};
    QTest::mouseClick(d.get<QPushButton>("pushButton_6"), Qt::LeftButton);

    QCOMPARE(script.fileCalls.size(), 1);
    const Dialogs::FileDialogCall &call = script.fileCalls.first();
    QCOMPARE(call.kind, Dialogs::FileDialogCall::SaveFile);
    QCOMPARE(call.parent, static_cast<QWidget *>(m_composer));
    QCOMPARE(call.caption, QStringLiteral("save file"));
    QCOMPARE(call.filter, QStringLiteral("PDF (*.pdf)"));
    // The dialog opens in the home folder with a proposed name made of date and time, such as
    // vorlesk_2026-03-02_09.30.00.pdf. The home path is escaped because it may hold characters,
    // such as a dot, that have a meaning in a pattern.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(QDir::homePath())
                           + QStringLiteral("/vorlesk_\\d{4}-\\d\\d-\\d\\d_\\d\\d\\.\\d\\d\\.\\d\\d\\.pdf$"))
            .match(call.directory)
            .hasMatch(),
        qPrintable(call.directory));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");
    // Storing the only question gave the closing message. Saving must not add another one, so
    // success is silent.
    QVERIFY(script.messages.size() == 1); // only the end of the entry

    // QSKIP leaves the test here, after the file has been shown to exist and to begin as a PDF.
    // Only the text, page count and paper size go unchecked.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext is not installed");
    const QString text = TestSupport::pdfText(path);
    QVERIFY2(text.contains(QStringLiteral("PhysicsExam")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("WhatIsLight")));
    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    // The first digit must be 1 to 9, so a document with no pages is not accepted.
    QVERIFY2(QRegularExpression(QStringLiteral("Pages:\\s+[1-9]")).match(info).hasMatch(), qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("(A4)")), qPrintable(info));
}

void TestFrmEntre::savePdfCancelled()
{
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("S"), QStringLiteral("60"), QStringLiteral("1"), QStringLiteral("T"),
                     QStringLiteral("4"), QStringLiteral("5")));
    QTest::mouseClick(d.get<QPushButton>("pushButton_6"), Qt::LeftButton); // no answer: cancelled
    QCOMPARE(script.fileCalls.size(), 1);
    // Cancelling must leave no file behind, neither a PDF nor one with the proposed name.
    QVERIFY(QDir(TestSupport::homePath())
                .entryList({QStringLiteral("*.pdf"), QStringLiteral("vorlesk_*")}, QDir::Files)
                .isEmpty());
    QVERIFY(script.messages.isEmpty());

    // A place that cannot be written is told.
    const QString nowhere = TestSupport::homePath() + QStringLiteral("/no such folder/exam.pdf");
    script.fileAnswers << QStringList {nowhere};
    QTest::mouseClick(d.get<QPushButton>("pushButton_6"), Qt::LeftButton);
    QCOMPARE(script.texts(), QStringList {PagePrint::pdfFailedText(nowhere)});
}

// An exam dated before now is sent only after a Yes; the minute now is not past.
void TestFrmEntre::pastDateAsks()
{
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("S"), QStringLiteral("60"), QStringLiteral("1"), QStringLiteral("T"),
                     QStringLiteral("4"), QStringLiteral("5")));
    auto *date = d.get<QDateTimeEdit>("Tdate");
    date->setDateTime(QDateTime(QDate(2026, 3, 2), QTime(9, 30)));
    // One minute after the exam's start. The clock from init() stands at the start of today, so
    // the test sets its own to have a fixed distance from the fixed exam date.
    FrmEntre::setClock([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 31)); });
    {
        // Each block has its own script, so its message list holds only what that click caused,
        // and it ends before the next script is made.
        DialogScript script;
        script.answers << QMessageBox::No;
        QTest::mouseClick(d.get<QPushButton>("pushButton_2"), Qt::LeftButton);
        QCOMPARE(script.texts(),
                 QStringList {QStringLiteral(
                     "تاريخ الاختبار قد مضى : 2026-03-02 09:30\nهل تريد إرسال الامتحان رغم ذلك ؟    ")});
        QCOMPARE(script.messages.first().buttons,
                 (QList<QMessageBox::StandardButton> {QMessageBox::Yes, QMessageBox::No}));
        // The question comes before any request: after a No, the server must not have heard from
        // the composer at all.
        QCOMPARE(m_server->requests.size(), 0);
    }
    {
        // With no answer queued, the script says Yes. Two texts are then expected: the question
        // about the date and the report that the exam was sent.
        DialogScript script; // Yes
        m_server->enqueuePayload(QStringLiteral("ok"));
        QTest::mouseClick(d.get<QPushButton>("pushButton_2"), Qt::LeftButton);
        QCOMPARE(m_server->requests.size(), 1);
        QCOMPARE(script.texts().size(), 2);
        QCOMPARE(script.texts().last(), kSent);
    }
    // 09:30 and 59 seconds: still the exam's own minute.
    FrmEntre::setClock([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 30, 59)); });
    DialogScript script;
    m_server->enqueuePayload(QStringLiteral("ok"));
    QTest::mouseClick(d.get<QPushButton>("pushButton_2"), Qt::LeftButton);
    QCOMPARE(script.texts(), QStringList {kSent});
}

// Checks the complete request for an exam: the field names and their order, the cleaned values,
// and what the user sees while it is under way.
void TestFrmEntre::sendExamRequest()
{
    ClientWindows &windows = clientWindows();
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("A<b>|c"), QStringLiteral("90"), QStringLiteral("2"),
                     QStringLiteral("Mr|<x>"), QStringLiteral("4"), QStringLiteral("5")));
    QVERIFY(d.freeText(QStringLiteral("Q1")));
    QVERIFY(d.choiceQuestion(QStringLiteral("Q2"), 2, {QStringLiteral("a"), QStringLiteral("b")}));
    // Drops the closing message of the question entry, so that the list at the end shows only what
    // sending produced.
    script.messages.clear();

    QString waitText;
    bool composerVisible = false;
    // The wait dialog exists only while the request runs and is gone after the click returns. Its
    // text is therefore picked up at the moment the request reaches the server.
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        if (windows.waitDialog)
            waitText = windows.waitDialog->message();
        composerVisible = m_composer->isVisible();
    });
    d.get<QPlainTextEdit>("txt1")->setPlainText(QStringLiteral("9|not sent")); // txt1 is not what is sent
    m_server->enqueuePayload(QStringLiteral("ok"));
    QTest::mouseClick(d.get<QPushButton>("pushButton_2"), Qt::LeftButton);

    QCOMPARE(m_server->requests.size(), 1);
    const TestHttpServer::Request &r = m_server->requests.first();
    // The request body begins with a question mark and the server address, followed by the pairs,
    // so the address shows up as the first field name. That is why the value loop compares with
    // index i + 1.
    QCOMPARE(r.fieldNames(),
             (QStringList {m_server->url(), QStringLiteral("cmd"), QStringLiteral("isgroup"),
                           QStringLiteral("id_user"), QStringLiteral("ostad"), QStringLiteral("fawj"),
                           QStringLiteral("fasl"), QStringLiteral("user_admin"), QStringLiteral("pwd"),
                           QStringLiteral("titre"), QStringLiteral("txt"), QStringLiteral("moda"),
                           QStringLiteral("dateim")}));
    // The C locale gives ASCII digits whatever the system language is. The time is 00:00 because
    // the test leaves the date field at its default.
    const QString date =
        QLocale::c().toString(QDate::currentDate(), QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00");
    // In the subject and the teacher name, bars and angle brackets are removed: A<b>|c is sent as
    // Abc and Mr|<x> as Mrx. That differs from question texts, where each such character becomes a
    // blank.
    const QStringList values {QStringLiteral("sendim"), QStringLiteral("no"),
                              QStringLiteral("17"),     QStringLiteral("Mrx"),
                              QStringLiteral("4"),      QStringLiteral("5"),
                              QStringLiteral("admin"),  QStringLiteral("secret"),
                              QStringLiteral("Abc"),    QStringLiteral("2|Q1|1|-1|Q2|2|2|a|b"),
                              QStringLiteral("90"),     date};
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(r.fields.at(i + 1).second, values.at(i));
    QCOMPARE(waitText, QStringLiteral("جاري إرسال الامتحان الرجاء الانتظار"));
    QVERIFY(composerVisible);
    QCOMPARE(script.texts(), QStringList {kSent});
    // The wait dialog is deleted later by the event loop, so pending deletions are carried out
    // before its pointer is checked.
    TestSupport::flushDeletes();
    QVERIFY(!windows.waitDialog);
    QCOMPARE(d.text("Tmada"), QStringLiteral("A<b>|c")); // the composer keeps its content
}

// Only ok counts as accepted, in either case, as the OK row shows. Three refusals have their own
// message. An unknown or empty answer is refused without any message, while a failed HTTP status
// is reported as a connection failure.
void TestFrmEntre::sendExamReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::newRow("ok") << 200 << "OK" << true << kSent;
    QTest::newRow("no ostad") << 200 << "no ostad" << false
                              << QStringLiteral("لا يوجد أي أستاذ بهذا الإسم الذي عينته    ");
    QTest::newRow("no admin") << 200 << "no admin" << false
                              << QStringLiteral("ليس لك الصلاحيات لإرسال الامتحان    ");
    QTest::newRow("deja") << 200 << "deja" << false << kDeja;
    QTest::newRow("unknown") << 200 << "fail" << false << QString();
    QTest::newRow("empty") << 200 << "" << false << QString();
    QTest::newRow("http error") << 503 << "" << false << kConnectionFailure;
}

// Sends each exam twice. The direct call to sendExam() shows the returned result; the click on the
// button then shows that the composer keeps its text, its records and its window in every case.
void TestFrmEntre::sendExamReplies()
{
    QFETCH(int, status);
    QFETCH(QString, payload);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("S"), QStringLiteral("60"), QStringLiteral("1"), QStringLiteral("T"),
                     QStringLiteral("4"), QStringLiteral("5")));
    QVERIFY(d.freeText(QStringLiteral("Q1")));
    script.messages.clear();
    // The same choice is made again before the click, because each request uses up one queued
    // reply.
    if (status == 200)
        m_server->enqueuePayload(payload);
    else
        m_server->enqueueStatus(status);

    QCOMPARE(sendExam(m_composer->examText(), 17, QStringLiteral("T"), QStringLiteral("2030-01-01 10:00"), 4,
                      5, 60, QStringLiteral("S")),
             accepted);
    QCOMPARE(script.texts(), message.isEmpty() ? QStringList() : QStringList {message});
    TestSupport::flushDeletes();
    QVERIFY(!clientWindows().waitDialog);

    // Through the button the composer stays as it was, whatever the answer.
    if (status == 200)
        m_server->enqueuePayload(payload);
    else
        m_server->enqueueStatus(status);
    QTest::mouseClick(d.get<QPushButton>("pushButton_2"), Qt::LeftButton);
    // One request from the direct call and one from the button: a refusal or failure is not
    // followed by an automatic second try.
    QCOMPARE(m_server->requests.size(), 2);
    QCOMPARE(d.examText(), QStringLiteral("1|Q1|1|-1"));
    QCOMPARE(m_composer->questions(), QStringList {QStringLiteral("Q1|1|-1")});
    QVERIFY(m_composer->isVisible());
}

// Sending is allowed before all questions are stored. The text then announces more questions than
// it carries: 3|Q1|1|-1 has the count 3 and one record, and the empty entries add nothing.
void TestFrmEntre::sendBeforeAllQuestions()
{
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    QVERIFY(d.header(QStringLiteral("S"), QStringLiteral("60"), QStringLiteral("3"), QStringLiteral("T"),
                     QStringLiteral("4"), QStringLiteral("5")));
    QVERIFY(d.freeText(QStringLiteral("Q1")));
    m_server->enqueuePayload(QStringLiteral("ok"));
    QTest::mouseClick(d.get<QPushButton>("pushButton_2"), Qt::LeftButton);
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(m_server->requests.first().field(QStringLiteral("txt")), QStringLiteral("3|Q1|1|-1"));
    // Still entering: question 2 is next.
    QVERIFY(d.visible("Tsoal"));
    QCOMPARE(d.get<QLabel>("Nsoal")->text(), QStringLiteral("2"));
}

// The teacher list is fetched while the composer is built. Entries are separated by <|>, name and
// type by <:>, and the names end up in a model that feeds the completer.
void TestFrmEntre::teacherList()
{
    DialogScript script;
    // Starts as true on purpose: it can only become false if the request arrives and no wait
    // dialog is open at that moment.
    bool waitDialogShown = true;
    connect(m_server.get(), &TestHttpServer::requestReceived, this,
            [&] { waitDialogShown = !clientWindows().waitDialog.isNull(); });
    // Besides two known types, the list has a positive type, one that is no number, and a name
    // without a type. None of them may drop an entry, so five rows are expected.
    m_server->enqueuePayload(QStringLiteral("Ali<:>-100<|>Bob<:>-101<|>Cat<:>5<|>Dan<:>x<|>Eve"));
    openComposer(-100);
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(m_server->requests.first().fieldNames(),
             (QStringList {m_server->url(), QStringLiteral("cmd"), QStringLiteral("isgroup"),
                           QStringLiteral("id_user"), QStringLiteral("user_admin"), QStringLiteral("pwd")}));
    QCOMPARE(m_server->requests.first().field(QStringLiteral("cmd")), QStringLiteral("listostad"));
    QCOMPARE(m_server->requests.first().field(QStringLiteral("user_admin")), QStringLiteral("admin"));
    QCOMPARE(m_server->requests.first().field(QStringLiteral("pwd")), QStringLiteral("secret"));
    QVERIFY(!waitDialogShown);
    QVERIFY(script.messages.isEmpty());

    QStandardItemModel *model = m_composer->teacherModel();
    QVERIFY(model);
    QCOMPARE(m_composer->teacherCompleter()->model(), static_cast<QAbstractItemModel *>(model));
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->item(row)->text();
    QCOMPARE(names,
             (QStringList {QStringLiteral("ali"), QStringLiteral("bob"), QStringLiteral("cat"),
                           QStringLiteral("dan"), QStringLiteral("eve")})); // the payload arrives lower-cased
    // Icons by type: red, blue, pale red for 5, an unreadable type and no type.
    const auto image = [](const QIcon &icon) { return icon.pixmap(32, 32).toImage(); };
    const QString icons = QStringLiteral(":/Resources/icons/msn%1.png");
    // Row by row: -100 gives icon 0, -101 gives icon 1, and the types 5, x and none all give icon
    // 5.
    const int expectedIcon[] = {0, 1, 5, 5, 5};
    for (int row = 0; row < 5; ++row) {
        QVERIFY(!image(model->item(row)->icon()).isNull());
        QCOMPARE(image(model->item(row)->icon()), image(QIcon(icons.arg(expectedIcon[row]))));
    }
    // Guards the loop above: if these two pictures were alike, matching images would not prove
    // that the right icon was chosen.
    QVERIFY(image(QIcon(icons.arg(0))) != image(QIcon(icons.arg(5))));

    // A second fill replaces the model.
    QPointer<QStandardItemModel> old = model;
    m_composer->fillTeacherModel({QStringLiteral("")});
    QVERIFY(!old);
    QCOMPARE(m_composer->teacherModel()->rowCount(), 1);
}

// A failed list request is reported once and leaves no model. The composer must stay usable, so
// the header is then filled in with a name typed by hand.
void TestFrmEntre::teacherListFailure()
{
    DialogScript script;
    m_server->enqueueStatus(500);
    openComposer(-100);
    QCOMPARE(script.texts(), QStringList {kConnectionFailure});
    QVERIFY(!m_composer->teacherModel());
    ComposerDriver d(m_composer);
    // The teacher field works without proposals.
    QVERIFY(d.header(QStringLiteral("S"), QStringLiteral("60"), QStringLiteral("1"),
                     QStringLiteral("Someone"), QStringLiteral("4"), QStringLiteral("5")));
    QVERIFY(d.visible("Tsoal"));
}

// Checks the two ways the name proposals open: by themselves on reaching the teacher step, and
// with Ctrl+Space for the text typed so far.
void TestFrmEntre::teacherCompleter()
{
    DialogScript script;
    m_server->enqueuePayload(QStringLiteral("Ali<:>-100<|>Alia<:>-102<|>Bob<:>-101"));
    openComposer(-100);
    activate(m_composer);
    ComposerDriver d(m_composer);
    QCompleter *completer = m_composer->teacherCompleter();
    QCOMPARE(d.edit("Tostad")->completer(), completer);
    QCOMPARE(completer->caseSensitivity(), Qt::CaseInsensitive);

    QVERIFY(d.enter("Tmada", QStringLiteral("S")));
    QTest::keyClick(d.get<QDateTimeEdit>("Tdate"), Qt::Key_Return);
    QVERIFY(d.enter("Tmoda", QStringLiteral("60")));
    QVERIFY(d.enter("Tcount", QStringLiteral("1")));
    // Header step 4 opens the whole list.
    QTRY_VERIFY_WITH_TIMEOUT(completer->popup()->isVisible(), 2000);
    QCOMPARE(completer->completionCount(), 3);
    // Closed again so that the later wait can only succeed if Ctrl+Space opens the list anew.
    completer->popup()->hide();

    d.edit("Tostad")->setFocus();
    // Setting the text from code opens no proposals, so the list seen next comes from the key. AL
    // matches ali and alia whatever the case but not bob, which gives 2.
    d.edit("Tostad")->setText(QStringLiteral("AL"));
    QTest::keyClick(d.edit("Tostad"), Qt::Key_Space, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(completer->popup()->isVisible(), 2000);
    QCOMPARE(completer->completionCount(), 2);
}

// The stat column is what the composer asks for, the opposite of the state before: 1 when off, 0
// when on. After ok the server's value decides, so asking 1 and getting ok|0 leaves it off. An ok
// without a value means the asked state. Any other answer, an empty one included, leaves the state
// alone.
void TestFrmEntre::examDisplay_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("stat");
    QTest::addColumn<bool>("after");
    QTest::addColumn<QString>("message");
    QTest::newRow("off, ok|1") << false << 200 << "ok|1"
                               << "1" << true << kChanged;
    QTest::newRow("on, ok|0") << true << 200 << "ok|0"
                              << "0" << false << kChanged;
    QTest::newRow("asked 1, server says 0") << false << 200 << "ok|0"
                                            << "1" << false << kChanged;
    QTest::newRow("ok without bar") << false << 200 << "ok"
                                    << "1" << true << kChanged;
    QTest::newRow("refused") << false << 200 << "no admin"
                             << "1" << false << kChangeRefused;
    QTest::newRow("empty payload") << true << 200 << ""
                                   << "0" << true << kChangeRefused;
    QTest::newRow("http error") << true << 500 << ""
                                << "0" << true << kConnectionFailure;
}

void TestFrmEntre::examDisplay()
{
    ClientWindows &windows = clientWindows();
    QFETCH(bool, before);
    QFETCH(int, status);
    QFETCH(QString, payload);
    QFETCH(QString, stat);
    QFETCH(bool, after);
    QFETCH(QString, message);
    DialogScript script;
    // Replies are used in the order they are queued. This one answers the teacher list request of
    // the constructor; the one queued before the click answers the switch.
    m_server->enqueuePayload(QStringLiteral("ali<:>-100"));
    TestSupport::useSupervisor(m_server->url());
    // Set after the client has been prepared and before the composer is built, so that the button
    // starts with the caption for this row. This is why openComposer() is not used here.
    clientState().examsWithheld = before;
    m_composer = new FrmEntre;
    m_composer->show();
    ComposerDriver d(m_composer);
    auto *button = d.get<QPushButton>("B_stat");
    QCOMPARE(button->text(), examDisplayCaption(before));

    QString waitText;
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        if (windows.waitDialog)
            waitText = windows.waitDialog->message();
    });
    if (status == 200)
        m_server->enqueuePayload(payload);
    else
        m_server->enqueueStatus(status);
    QTest::mouseClick(button, Qt::LeftButton);

    QCOMPARE(m_server->requests.size(), 2);
    // Index 0 is the teacher list request, so the switch request is the second one. Its fields
    // have their own order, with cmd last, unlike the request that sends an exam.
    const TestHttpServer::Request &r = m_server->requests.at(1);
    QCOMPARE(r.fieldNames(),
             (QStringList {m_server->url(), QStringLiteral("isgroup"), QStringLiteral("stat"),
                           QStringLiteral("user_admin"), QStringLiteral("pwd"), QStringLiteral("id_user"),
                           QStringLiteral("cmd")}));
    QCOMPARE(r.field(QStringLiteral("stat")), stat);
    QCOMPARE(r.field(QStringLiteral("cmd")), QStringLiteral("changetat"));
    QCOMPARE(r.field(QStringLiteral("user_admin")), QStringLiteral("admin"));
    QCOMPARE(r.field(QStringLiteral("id_user")), QStringLiteral("17"));
    QCOMPARE(waitText, QStringLiteral("جاري تغيير الحالة للسيرفور"));
    QCOMPARE(script.texts(), QStringList {message});
    // State, caption and style are checked together: after a refusal or failure the button must
    // still show the old state, since the same button is used to try again.
    QCOMPARE(clientState().examsWithheld, after);
    QCOMPARE(button->text(), examDisplayCaption(after));
    QCOMPARE(button->styleSheet(), examDisplayStyle(after));
    TestSupport::flushDeletes();
    QVERIFY(!windows.waitDialog);
}

// The submissions browser takes the composer's place on the screen: opening it hides the composer,
// and closing it brings the composer back.
void TestFrmEntre::submissionsBrowser()
{
    DialogScript script; // the browser may ask the server for its list
    openComposer();
    ComposerDriver d(m_composer);
    ClientWindows &windows = clientWindows();
    QTest::mouseClick(d.get<QPushButton>("pushButton"), Qt::LeftButton);
    QPointer<FrmDisplay> first = windows.submissionsWindow.data();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(!m_composer->isVisible());

    first->close();
    // The closed browser is deleted by the event loop, so both the local pointer and the
    // registered one turn null only after this.
    TestSupport::flushDeletes();
    QVERIFY(!first);
    QVERIFY(!windows.submissionsWindow);
    QVERIFY(m_composer->isVisible());

    // A browser left open is closed before a new one opens.
    QTest::mouseClick(d.get<QPushButton>("pushButton"), Qt::LeftButton);
    QPointer<FrmDisplay> second = windows.submissionsWindow.data();
    // Opening the browser hid the composer. It is shown again by hand to press the button while
    // the second browser is still open.
    m_composer->show();
    QTest::mouseClick(d.get<QPushButton>("pushButton"), Qt::LeftButton);
    TestSupport::flushDeletes();
    QVERIFY(!second);
    QVERIFY(windows.submissionsWindow);
    QVERIFY(!m_composer->isVisible());
}

// Closing the composer ends the supervisor's session: the composer and the login window are
// deleted, both registrations are cleared, and the reports manager is shown.
void TestFrmEntre::closeReturnsToReportsManager()
{
    openComposer();
    ClientWindows &windows = clientWindows();
    // Not shown here, so finding it visible at the end proves that closing the composer did it.
    windows.reportsWindow = new frmOptions;
    QPointer<FrmPwd> login = new FrmPwd;
    windows.supervisorLoginWindow = login;
    m_composer->close();
    TestSupport::flushDeletes();
    QVERIFY(!m_composer);
    QVERIFY(!windows.composerWindow);
    QVERIFY(!login);
    QVERIFY(!windows.supervisorLoginWindow);
    QVERIFY(windows.reportsWindow->isVisible());
}

// A close during a running request has to be put off: the composer is still in use by the call
// that waits for the answer. The request is finished, its result is reported, and only then do the
// composer and the login window go.
void TestFrmEntre::closeWhileRequestWaits()
{
    DialogScript script;
    openComposer();
    ComposerDriver d(m_composer);
    ClientWindows &windows = clientWindows();
    windows.reportsWindow = new frmOptions;
    QPointer<FrmPwd> login = new FrmPwd;
    windows.supervisorLoginWindow = login;
    QVERIFY(d.header(QStringLiteral("S"), QStringLiteral("60"), QStringLiteral("1"), QStringLiteral("T"),
                     QStringLiteral("4"), QStringLiteral("5")));
    TestHttpServer::Reply slow;
    slow.body = TestHttpServer::envelope(QStringLiteral("ok"));
    // The delay leaves the composer waiting for the answer when the handler below runs, so the
    // close falls into the middle of the request.
    slow.delayMs = 150;
    m_server->enqueue(slow);
    // Runs inside the waiting click, while the composer has its request pending. The composer
    // still exists after close(), so the two further presses are valid; the request count of 1
    // afterwards shows that they sent nothing.
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        QVERIFY(m_composer->requestPending());
        m_composer->close();
        // A second press while it waits starts nothing.
        QTest::mouseClick(d.get<QPushButton>("pushButton_2"), Qt::LeftButton);
        QTest::mouseClick(d.get<QPushButton>("B_stat"), Qt::LeftButton);
    });
    QTest::mouseClick(d.get<QPushButton>("pushButton_2"), Qt::LeftButton);
    QCOMPARE(m_server->requests.size(), 1);
    // The exam was taken by the server, so the user is told even though the window was already
    // asked to close.
    QCOMPARE(script.texts(), QStringList {kSent});
    TestSupport::flushDeletes();
    QVERIFY(!m_composer);
    QVERIFY(!windows.composerWindow);
    QVERIFY(!login);
    QVERIFY(windows.reportsWindow->isVisible());
}

// Log in, compose a three-question exam, preview, PDF, publish, toggle the
// display twice and close back to the reports manager.
void TestFrmEntre::wholeSession()
{
    DialogScript script;
    // No administrator name or password is prepared here. They have to come from the login window,
    // and the request body checked further down shows that they did.
    TestSupport::writeSettings({{QStringLiteral("url"), m_server->url()},
                                {QStringLiteral("id_user"), QStringLiteral("17")},
                                {QStringLiteral("group"), QStringLiteral("no")},
                                {QStringLiteral("type_user"), QStringLiteral("-100")},
                                {QStringLiteral("nameBrimol"), QStringLiteral("Institute")}});
    TestSupport::resetClient();
    ClientState &state = clientState();
    ClientWindows &windows = clientWindows();

    // The reports manager's supervisor button opens the login window.
    auto *reports = new frmOptions;
    windows.reportsWindow = reports;
    reports->show();
    QTest::mouseClick(reports->findChild<QPushButton *>(QStringLiteral("pushButton")), Qt::LeftButton);
    QPointer<FrmPwd> login = windows.supervisorLoginWindow.data();
    QVERIFY(login);
    QVERIFY(login->isVisible());
    QVERIFY(!reports->isVisible());
    activate(login);

    // Two replies are needed for one login: the first accepts it and carries the display state,
    // where 1 means withheld, and the second is the teacher list the new composer asks for while
    // it is built.
    m_server->enqueuePayload(QStringLiteral("ok|1"));
    m_server->enqueuePayload(QStringLiteral("Ali<:>-100<|>Bob<:>-103"));
    auto *user = login->findChild<QLineEdit *>(QStringLiteral("Luser"));
    auto *password = login->findChild<QLineEdit *>(QStringLiteral("Lpwd"));
    user->setFocus();
    QTest::keyClicks(user, QStringLiteral("sup"));
    QTest::keyClick(user, Qt::Key_Return);
    QTest::keyClicks(password, QStringLiteral("s3cret"));
    QTest::keyClick(password, Qt::Key_Return);
    QCOMPARE(m_server->requests.size(), 2);
    QVERIFY(windows.composerWindow);
    // The login created this composer, not openComposer(). Storing it here lets cleanup() delete
    // it first, as it must, when the test ends early.
    m_composer = windows.composerWindow.data();
    QVERIFY(m_composer->isVisible());
    QVERIFY(!login->isVisible());
    QCOMPARE(state.examsWithheld, true);

    ComposerDriver d(m_composer);
    QCOMPARE(d.get<QPushButton>("B_stat")->text(), examDisplayCaption(true));
    QVERIFY(d.header(QStringLiteral("Physics"), QStringLiteral("90"), QStringLiteral("3"),
                     QStringLiteral("ali"), QStringLiteral("4"), QStringLiteral("5")));
    QVERIFY(d.freeText(QStringLiteral("Q1"), QStringLiteral("100")));
    QVERIFY(d.choiceQuestion(QStringLiteral("Q2"), 2,
                             {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QVERIFY(d.choiceQuestion(QStringLiteral("Q3"), 3, {QStringLiteral("x"), QStringLiteral("y")}));
    QCOMPARE(script.texts(), QStringList {kFinished});
    const QString exam = QStringLiteral("3|Q1|1|100|Q2|2|3|a|b|c|Q3|3|2|x|y");
    QCOMPARE(d.examText(), exam);

    QWebFrame *frame = previewFrame(m_composer);
    QVERIFY(
        frame->findFirstElement(QStringLiteral("#mada")).toPlainText().contains(QStringLiteral("Physics")));
    QVERIFY(frame->toPlainText().contains(QStringLiteral("Q3")));

    const QString pdf = TestSupport::homePath() + QStringLiteral("/physics.pdf");
    script.fileAnswers << QStringList {pdf};
    QTest::mouseClick(d.get<QPushButton>("pushButton_6"), Qt::LeftButton);
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");

    m_server->enqueuePayload(QStringLiteral("ok"));
    QTest::mouseClick(d.get<QPushButton>("pushButton_2"), Qt::LeftButton);
    QCOMPARE(m_server->requests.size(), 3);
    const QString date = QLocale::c().toString(QDate::currentDate(), QStringLiteral("yyyy-MM-dd"));
    // The one place where the raw request body is compared as a whole. Bars are sent as %7C and
    // the blank in the date as %20, while the colon in the time stays as it is.
    const QByteArray expected = "?" + m_server->url().toUtf8()
        + "&cmd=sendim&isgroup=no&id_user=17&ostad=ali&fawj=4&fasl=5&user_admin=sup&pwd=s3cret"
          "&titre=Physics&txt=3%7CQ1%7C1%7C100%7CQ2%7C2%7C3%7Ca%7Cb%7Cc%7CQ3%7C3%7C2%7Cx%7Cy"
          "&moda=90&dateim="
        + date.toUtf8() + "%2000:00";
    // Index 2, since the login and the teacher list came first.
    QCOMPARE(m_server->requests.at(2).body, expected);
    QCOMPARE(script.texts().last(), kSent);

    // The login left the display withheld, so the first press asks for 0 and the second for 1,
    // which brings the state back to where it began.
    m_server->enqueuePayload(QStringLiteral("ok|0"));
    QTest::mouseClick(d.get<QPushButton>("B_stat"), Qt::LeftButton);
    QCOMPARE(m_server->requests.at(3).field(QStringLiteral("stat")), QStringLiteral("0"));
    QCOMPARE(d.get<QPushButton>("B_stat")->text(), examDisplayCaption(false));
    m_server->enqueuePayload(QStringLiteral("ok|1"));
    QTest::mouseClick(d.get<QPushButton>("B_stat"), Qt::LeftButton);
    QCOMPARE(m_server->requests.at(4).field(QStringLiteral("stat")), QStringLiteral("1"));
    QCOMPARE(d.get<QPushButton>("B_stat")->text(), examDisplayCaption(true));
    QCOMPARE(state.examsWithheld, true);

    m_composer->close();
    TestSupport::flushDeletes();
    QVERIFY(!m_composer);
    QVERIFY(!windows.composerWindow);
    QVERIFY(!windows.supervisorLoginWindow);
    QVERIFY(!login);
    QVERIFY(reports->isVisible());
    // Login, teacher list, exam and two switches make five. Preview, PDF and closing must not
    // contact the server.
    QCOMPARE(m_server->requests.size(), 5);
    QVERIFY(!windows.waitDialog);
}

// The test class is declared in a source file and not in a header, so its generated meta-object
// code has to be included here after it; without that the program does not link.
VORLESK_TEST_MAIN(TestFrmEntre)
#include "tst_frmentre.moc"
