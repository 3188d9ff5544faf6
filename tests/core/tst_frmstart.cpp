/*
 * Drives the start window against a local HTTP server and scripted message boxes. Each test writes
 * settings, opens a new window through setup, then types, clicks or calls the window's checks, and
 * compares widgets, the request sent, the dialogs shown and the shared client state. The server
 * comes from init, so setup can rely on it for the address. Client state and dialog script are
 * prepared after setup and before the call under test.
 */
#include "support/testmain.h"

#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "net/command.h"
#include "reports/frmOptions.h"
#include "student/FrmStart.h"
#include "support/dialogscript.h"
#include "support/testhttpserver.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TestFrmStart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void displayModes_data();
    void displayModes();
    void memberNumberCheck_data();
    void memberNumberCheck();
    void identifyBodies_data();
    void identifyBodies();
    void identifyOutcomes_data();
    void identifyOutcomes();
    void optionsButtonOpensReports();

private:
    void setup(const QMap<QString, QString> &settings);
    template<class T>
    T *child(const char *name)
    {
        // A name or type that matches no widget gives null, and the tests use the result directly,
        // so a widget renamed in the window shows up here at run time, not when compiling.
        return m_window->findChild<T *>(QLatin1String(name));
    }
    // Replaced by init; the test object is also its parent, so the last one is freed with it.
    TestHttpServer *m_server = nullptr;
    // The window made by the latest setup call, null before the first.
    FrmStart *m_window = nullptr;
};

// QtTest runs this before every test function and every data row. A new server starts with no
// queued replies and no recorded requests, which is why a test can expect exactly one request and
// look at index 0.
void TestFrmStart::init()
{
    delete m_server;
    m_server = new TestHttpServer(this);
}

void TestFrmStart::setup(const QMap<QString, QString> &settings)
{
    QMap<QString, QString> all = settings;
    // Inserted after the copy, so the address of the test server wins over any "url" a test
    // passes.
    all.insert(QStringLiteral("url"), m_server->url());
    TestSupport::writeSettings(all);
    TestSupport::resetClient();
    // Created only after the settings are written, as the tests read its widgets straight after
    // setup. It must also be shown, because isVisible() on a child is false while its window is
    // hidden.
    m_window = new FrmStart;
    clientWindows().startWindow = m_window;
    m_window->show();
}

// The two settings act independently: the group decides the label and the member number field, the
// user type decides the student buttons. The last row combines both, a group computer with a
// negative type.
void TestFrmStart::displayModes_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("userLabel");
    QTest::addColumn<bool>("memberShown");
    QTest::addColumn<bool>("studentButtons");
    QTest::newRow("individual") << "no"
                                << "0"
                                << "الإسم :" << false << true;
    QTest::newRow("group") << "الفوج"
                           << "0"
                           << "إسم المجموعة :" << true << true;
    // An empty group here means that the setting is left out altogether; the window then behaves
    // as on a group computer, so only "no" makes it individual.
    QTest::newRow("group missing") << ""
                                   << "0"
                                   << "إسم المجموعة :" << true << true;
    QTest::newRow("supervisor") << "no"
                                << "-100"
                                << "الإسم :" << false << false;
    QTest::newRow("supervisor on group") << "g"
                                         << "-1"
                                         << "إسم المجموعة :" << true << false;
}

void TestFrmStart::displayModes()
{
    QFETCH(QString, group);
    QFETCH(QString, type);
    QFETCH(QString, userLabel);
    QFETCH(bool, memberShown);
    QFETCH(bool, studentButtons);
    QMap<QString, QString> settings {{QStringLiteral("nickname"), QStringLiteral("سعيد")},
                                     {QStringLiteral("email"), QStringLiteral("s@x.org")},
                                     {QStringLiteral("id_user"), QStringLiteral("17")},
                                     {QStringLiteral("type_user"), type},
                                     {QStringLiteral("nameBrimol"), QStringLiteral("A::B")}};
    if (!group.isEmpty())
        settings.insert(QStringLiteral("group"), group);
    setup(settings);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("برنامج الاختبارات"));
    QCOMPARE(m_window->size(), QSize(329, 409));
    QCOMPARE(child<QLabel>("Luser")->text(), userLabel);
    QCOMPARE(child<QLineEdit>("Tuser")->text(), QStringLiteral("سعيد"));
    QCOMPARE(child<QLineEdit>("Tmail")->text(), QStringLiteral("s@x.org"));
    // The "::" in the institute's name is shown as a line break.
    QCOMPARE(child<QLabel>("LBrimol")->text(), QStringLiteral("A\nB"));
    QLineEdit *member = child<QLineEdit>("Iduser");
    QCOMPARE(member->isVisible(), memberShown);
    QCOMPARE(member->isReadOnly(), !memberShown);
    // On a group computer the field starts empty although id_user is 17, so the number has to be
    // typed; otherwise the field is hidden, read-only and holds 17.
    QCOMPARE(member->text(), memberShown ? QString() : QStringLiteral("17"));
    QCOMPARE(child<QPushButton>("B_login")->isVisible(), studentButtons);
    QCOMPARE(child<QPushButton>("B_natija")->isVisible(), studentButtons);
    QVERIFY(child<QPushButton>("B_options")->isVisible());
    QVERIFY(child<QLineEdit>("Tuser")->isReadOnly());
}

// A true "error" means the input is refused. Zero is refused although it is a number, while a
// negative one passes; the refused rows expect the stored number to remain 5.
void TestFrmStart::memberNumberCheck_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("stored");
    QTest::newRow("number") << "42" << false << 42;
    QTest::newRow("negative") << "-7" << false << -7;
    QTest::newRow("arabic digits") << "٤٢" << false << 42;
    QTest::newRow("empty") << "" << true << 5;
    QTest::newRow("zero") << "0" << true << 5;
    QTest::newRow("text") << "abc" << true << 5;
}

void TestFrmStart::memberNumberCheck()
{
    QFETCH(QString, typed);
    QFETCH(bool, error);
    QFETCH(int, stored);
    setup({{QStringLiteral("group"), QStringLiteral("g")}});
    // Set after setup, which resets the client. No row types 5, so finding it afterwards shows
    // that nothing was stored.
    clientState().memberNumber = 5;
    DialogScript script;
    TestSupport::typeText(child<QLineEdit>("Iduser"), typed);
    // The result is true on failure, the opposite sense of identifyStudent().
    QCOMPARE(m_window->checkMemberNumber(), error);
    QCOMPARE(clientState().memberNumber, stored);
    QCOMPARE(script.texts(),
             error ? QStringList {QStringLiteral("لم تقم بإدخال رقم العضوية    ")} : QStringList());
    if (error)
        QCOMPARE(script.messages[0].title, QStringLiteral("رسالة"));
}

void TestFrmStart::identifyBodies_data()
{
    QTest::addColumn<QString>("group");
    QTest::newRow("individual") << "no";
    QTest::newRow("group computer") << "الفوج 3";
}

void TestFrmStart::identifyBodies()
{
    QFETCH(QString, group);
    setup({{QStringLiteral("group"), group},
           {QStringLiteral("id_user"), QStringLiteral("17")},
           {QStringLiteral("nickname"), QStringLiteral("أحمد علي")}});
    // Set directly, since checkMemberNumber() is not called here and the field of a group computer
    // starts empty.
    clientState().memberNumber = 17;
    DialogScript script;
    // Queued before the call: identifyStudent() returns with the outcome already known, so the
    // reply has to be waiting. Its capitals must arrive in lower case.
    m_server->enqueuePayload(QStringLiteral("Ahmed<:>A@X.org"));
    QVERIFY(m_window->identifyStudent());
    QCOMPARE(m_server->requests.size(), 1);
    // Compared byte for byte, so the order of the fields counts too. The address stays raw, while
    // the blanks in the name and the group become %20.
    const QByteArray expected = "?" + m_server->url().toUtf8() + "&cmd=infousr&id_user=17&namegroup="
        + QUrl::toPercentEncoding(QStringLiteral("أحمد علي")) + "&isgroup=" + QUrl::toPercentEncoding(group);
    QCOMPARE(m_server->requests[0].body, expected);
    QCOMPARE(clientState().studentName, QStringLiteral("ahmed"));
    QCOMPARE(clientState().studentEmail, QStringLiteral("a@x.org"));
    // The line edits keep what they show.
    QCOMPARE(child<QLineEdit>("Tuser")->text(), QStringLiteral("أحمد علي"));
    // Only a group computer asks whether the student is the right one. No answer is queued, and
    // the expected result is that of Yes.
    if (group == QLatin1String("no")) {
        QVERIFY(script.messages.isEmpty());
    } else {
        QCOMPARE(script.texts(),
                 QStringList {QStringLiteral("هل أنت الطالب :    \nahmed\nإن كنت أنت الطالب إضغط نعم     ")});
        QCOMPARE(script.messages[0].buttons,
                 (QList<QMessageBox::StandardButton> {QMessageBox::Yes, QMessageBox::No}));
    }
}

// The refused rows without a student in the reply expect "nickname" and "mail", which no reply
// contains. An empty message means that no dialog may appear.
void TestFrmStart::identifyOutcomes_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("answerNo");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    const QString none;
    QTest::newRow("http error") << "no" << 500 << "x" << false << false << SharedMessages::connectionFailure()
                                << "nickname"
                                << "mail";
    QTest::newRow("empty payload") << "no" << 200 << "" << false << false << SharedMessages::genericFailure()
                                   << "nickname"
                                   << "mail";
    // The request itself succeeds, but the payload refuses the number; the message ends with the
    // group's name.
    QTest::newRow("no user")
        << "grp" << 200 << "no user" << false << false
        << QStringLiteral("رقم العضوية الذي أدخلت لا ينتمي للمجموعة التالية       :\nnickname      ")
        << "nickname"
        << "mail";
    // Without the "<:>" separator the whole payload is the name; the student is accepted with an
    // empty address.
    QTest::newRow("name only") << "no" << 200 << "Omar" << false << true << none << "omar"
                               << "";
    QTest::newRow("group yes") << "grp" << 200 << "omar<:>o@x" << false << true
                               << QStringLiteral("هل أنت الطالب :    \nomar\nإن كنت أنت الطالب إضغط نعم     ")
                               << "omar"
                               << "o@x";
    // After No the call returns false, yet name and address are already those of the reply. A
    // false result therefore does not mean that the client state is unchanged.
    QTest::newRow("group no") << "grp" << 200 << "omar<:>o@x" << true << false
                              << QStringLiteral("هل أنت الطالب :    \nomar\nإن كنت أنت الطالب إضغط نعم     ")
                              << "omar"
                              << "o@x";
}

void TestFrmStart::identifyOutcomes()
{
    QFETCH(QString, group);
    QFETCH(int, status);
    QFETCH(QString, payload);
    QFETCH(bool, answerNo);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    QFETCH(QString, name);
    QFETCH(QString, email);
    setup({{QStringLiteral("group"), group}, {QStringLiteral("id_user"), QStringLiteral("9")}});
    clientState().memberNumber = 9;
    DialogScript script;
    if (answerNo)
        script.answers << QMessageBox::No;
    // The payload is framed even with status 500, so that row fails by its status alone; the empty
    // one arrives as a well-formed envelope with nothing in it and gets a different message.
    m_server->enqueueStatus(status, TestHttpServer::envelope(payload));
    QCOMPARE(m_window->identifyStudent(), accepted);
    QCOMPARE(script.texts(), message.isEmpty() ? QStringList() : QStringList {message});
    if (!message.isEmpty())
        QCOMPARE(script.messages[0].title, QStringLiteral("رسالة"));
    QCOMPARE(clientState().studentName, name);
    QCOMPARE(clientState().studentEmail, email);
}

void TestFrmStart::optionsButtonOpensReports()
{
    ClientWindows &windows = clientWindows();
    // With the number 0 the button must stop at the same message as the member number check and
    // create no reports window.
    setup(
        {{QStringLiteral("group"), QStringLiteral("no")}, {QStringLiteral("id_user"), QStringLiteral("0")}});
    DialogScript script;
    QTest::mouseClick(child<QPushButton>("B_options"), Qt::LeftButton);
    QCOMPARE(script.texts(), QStringList {QStringLiteral("لم تقم بإدخال رقم العضوية    ")});
    QVERIFY(!windows.reportsWindow);

    // A second window replaces the first in m_window, so the next click goes to a button that
    // belongs to the new settings.
    setup(
        {{QStringLiteral("group"), QStringLiteral("no")}, {QStringLiteral("id_user"), QStringLiteral("3")}});
    QTest::mouseClick(child<QPushButton>("B_options"), Qt::LeftButton);
    QVERIFY(windows.reportsWindow);
    QVERIFY(windows.reportsWindow->isVisible());
    // The start window gives way to the reports window instead of staying open behind it.
    QVERIFY(!m_window->isVisible());
}

VORLESK_TEST_MAIN(TestFrmStart)
#include "tst_frmstart.moc"
