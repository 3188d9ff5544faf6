// The supervisor login window against the test HTTP server.
#include "authoring/FrmEntre.h"
#include "authoring/FrmPwd.h"
#include "common/clientwindows.h"
#include "core/clientstate.h"
#include "net/frmConnect.h"
#include "reports/frmOptions.h"
#include "support/dialogscript.h"
#include "support/testhttpserver.h"
#include "support/testmain.h"

#include <QApplication>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace {
// The script comparisons use whole strings, so the trailing spaces are part of the expected text,
// and trimming them here would fail the tests. The first message belongs to an HTTP error, the
// second to a "no admin" answer, and the third to a refusal with any other tested payload, the
// empty one included.
const QString kConnectionFailure = QStringLiteral("فشل الاتصال لانقطاع الخط حاول من جديد    ");
const QString kWrongLogin = QStringLiteral("نأسف كلمة المرور أو اسم المستخدم فيه خطأ    ");
const QString kOtherFailure = QStringLiteral("حدث خطأ ما الرجاء إعادة المحاولة    ");

// Counts through Qt's list of top-level widgets, hidden ones included, because
// clientWindows().composerWindow can point at one composer at most and would not reveal a second
// one.
int liveComposers()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<FrmEntre *>(w))
            ++n;
    return n;
}
} // namespace

// Each test drives a real FrmPwd whose requests go to a local server that answers from a queue, so
// replies must be queued before the click that uses them. The click returns only after the whole
// exchange has finished, which is why assertions follow it directly, and why states in the middle
// of a check are observed from requestReceived handlers.
class TestFrmPwd : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around every test function and every data row, so each
    // row of login() starts with a new server and an empty request list.
    void init();
    void cleanup();
    void window();
    void login_data();
    void login();
    void enterKeys();
    void escapeDoesNothing();
    void credentialsStayInMemory();
    void failureEmptiesEarlierLogin();
    void closeBringsReportsBack();
    void noSecondCheckWhileTeacherListWaits();
    void closeWhileTeacherListWaits();

private:
    // The reports manager opens the login window and hides itself.
    FrmPwd *openLogin(int userType = 0);
    // Both helpers look the child up by object name on the current m_login, so they need a live
    // window and must not be called after it has been destroyed.
    QLineEdit *edit(const char *name) { return m_login->findChild<QLineEdit *>(QLatin1String(name)); }
    QPushButton *button() { return m_login->findChild<QPushButton *>(QStringLiteral("pushButton")); }

    std::unique_ptr<TestHttpServer> m_server;
    // A QPointer turns null when the window is destroyed, which lets the tests tell a window that
    // is merely hidden from one that is gone.
    QPointer<FrmPwd> m_login;
};

void TestFrmPwd::init() { m_server.reset(new TestHttpServer); }

void TestFrmPwd::cleanup()
{
    TestSupport::resetClient();
    m_server.reset();
}

FrmPwd *TestFrmPwd::openLogin(int userType)
{
    // The settings are written before the client is reset and the windows are built, so that
    // whatever those steps read belongs to this test. The values come back in the request: "17" as
    // id_user and "no" as isgroup. A userType of -100 makes an accepted login ask for the teacher
    // list as well.
    TestSupport::writeSettings({{QStringLiteral("url"), m_server->url()},
                                {QStringLiteral("id_user"), QStringLiteral("17")},
                                {QStringLiteral("group"), QStringLiteral("no")},
                                {QStringLiteral("type_user"), QString::number(userType)},
                                {QStringLiteral("nameBrimol"), QStringLiteral("Institute")}});
    TestSupport::resetClient();
    ClientWindows &windows = clientWindows();
    // The reports window is created but not shown here. If it is visible later, the login flow
    // brought it back.
    windows.reportsWindow = new frmOptions;
    m_login = new FrmPwd;
    windows.supervisorLoginWindow = m_login;
    m_login->show();
    return m_login;
}

void TestFrmPwd::window()
{
    openLogin();
    QCOMPARE(m_login->windowTitle(), QStringLiteral("الدخول بصلاحيات المشرف"));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(m_login->minimumSize(), QSize(340, 132));
    QCOMPARE(m_login->maximumSize(), QSize(340, 132));
    QCOMPARE(edit("Lpwd")->echoMode(), QLineEdit::Password);
    QCOMPARE(button()->text(), QStringLiteral("التحقق"));
    QCOMPARE(m_login->layoutDirection(), Qt::RightToLeft);
    const Qt::WindowFlags flags = m_login->windowFlags();
    // With CustomizeWindowHint the default title bar buttons are dropped, so each button exists
    // only if its own flag is set; hence the explicit checks for minimize, close and the absent
    // maximize.
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(m_login->findChild<QWidget *>(QStringLiteral("frame"))
                ->styleSheet()
                .startsWith(QStringLiteral("#frame\n{")));
}

// withheldBefore seeds the flag before the login, and withheld is the value expected after an
// accepted one; refused rows must leave the seed unchanged. An empty message means that no message
// box may appear.
void TestFrmPwd::login_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("withheldBefore");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("withheld");
    QTest::addColumn<QString>("message");

    // The seed is the opposite of the expected result here and in the next row, so a login that
    // never wrote the flag would fail: false becomes true for "ok|1", true becomes false for
    // "ok|0".
    QTest::newRow("ok|1") << "sup"
                          << "secret" << 200 << "ok|1" << false << true << true << QString();
    QTest::newRow("ok|0") << "sup"
                          << "secret" << 200 << "ok|0" << true << true << false << QString();
    // The answer is matched without regard to case, and text after the bar that is not a number
    // counts as not withheld.
    QTest::newRow("ok|letters") << "sup"
                                << "secret" << 200 << "OK|abc" << true << true << false << QString();
    // Extra letters between "ok" and the bar neither refuse the login nor stop the 1 after the bar
    // from being read.
    QTest::newRow("ok and more before the bar")
        << "sup"
        << "secret" << 200 << "okay|1" << false << true << true << QString();
    // Without a bar the login is still accepted, and a flag that was set earlier is cleared.
    QTest::newRow("ok without bar") << "sup"
                                    << "secret" << 200 << "ok" << true << true << false << QString();
    // Empty fields are sent like any others; the window does not refuse them itself, and the
    // server's answer decides.
    QTest::newRow("empty credentials") << ""
                                       << "" << 200 << "ok|0" << false << true << false << QString();
    // The space, plus, ampersand and equals sign have meaning in form encoding. Sent unescaped,
    // "&x=y" would arrive as an additional field and the password would be cut short.
    QTest::newRow("arabic credentials") << QStringLiteral("مشرف") << QStringLiteral("سر 1+1&x=y") << 200
                                        << "ok|0" << false << true << false << QString();
    QTest::newRow("no admin") << "sup"
                              << "bad" << 200 << "NO ADMIN" << false << false << false << kWrongLogin;
    QTest::newRow("other payload") << "sup"
                                   << "bad" << 200 << "no user" << false << false << false << kOtherFailure;
    QTest::newRow("empty payload") << "sup"
                                   << "bad" << 200 << "" << false << false << false << kOtherFailure;
    // The payload column is not used for this row, since login() queues a bare status whenever it
    // is not 200.
    QTest::newRow("http error") << "sup"
                                << "bad" << 500 << "" << false << false << false << kConnectionFailure;
}

void TestFrmPwd::login()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, payload);
    QFETCH(bool, withheldBefore);
    QFETCH(bool, accepted);
    QFETCH(bool, withheld);
    QFETCH(QString, message);

    DialogScript script;
    openLogin();
    ClientState &state = clientState();
    ClientWindows &windows = clientWindows();
    // Seeded after openLogin(), because the client reset in there could otherwise overwrite it.
    state.examsWithheld = withheldBefore;
    if (status == 200)
        m_server->enqueuePayload(payload);
    else
        m_server->enqueueStatus(status);

    // While the check waits: login window hidden, wait dialog with its text.
    bool hiddenWhileChecking = false;
    QString waitText;
    // Runs while the click below is still in progress. It captures locals by reference and stays
    // connected until cleanup() destroys the server, so no request may arrive after this function
    // returns.
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        hiddenWhileChecking = m_login && !m_login->isVisible();
        if (windows.waitDialog)
            waitText = windows.waitDialog->message();
    });

    edit("Luser")->setText(user);
    edit("Lpwd")->setText(password);
    QTest::mouseClick(button(), Qt::LeftButton);

    QCOMPARE(m_server->requests.size(), 1);
    const TestHttpServer::Request &request = m_server->requests.first();
    // The list comparison also fixes the order of the fields, and the first field name is the
    // server's URL itself.
    QCOMPARE(request.fieldNames(),
             (QStringList {m_server->url(), QStringLiteral("id_user"), QStringLiteral("user_admin"),
                           QStringLiteral("cmd"), QStringLiteral("isgroup"), QStringLiteral("pwd")}));
    QCOMPARE(request.field(QStringLiteral("id_user")), QStringLiteral("17"));
    QCOMPARE(request.field(QStringLiteral("user_admin")), user);
    QCOMPARE(request.field(QStringLiteral("cmd")), QStringLiteral("infoadmin"));
    QCOMPARE(request.field(QStringLiteral("isgroup")), QStringLiteral("no"));
    QCOMPARE(request.field(QStringLiteral("pwd")), password);
    QVERIFY(hiddenWhileChecking);
    QCOMPARE(waitText, QStringLiteral("جاري التحقق من المعلومات الرجاء الانتظار"));

    QCOMPARE(script.texts(), message.isEmpty() ? QStringList() : QStringList {message});
    // Deferred deletions must run first; otherwise the pointers checked below could still refer to
    // windows that are only waiting to be deleted.
    TestSupport::flushDeletes();
    QVERIFY(!windows.waitDialog);
    QCOMPARE(state.supervisorSession, accepted);
    if (accepted) {
        QCOMPARE(state.supervisorUser, user);
        QCOMPARE(state.supervisorPassword, password);
        QCOMPARE(state.examsWithheld, withheld);
        QVERIFY(windows.composerWindow);
        QVERIFY(windows.composerWindow->isVisible());
        QVERIFY(m_login); // kept, hidden, behind the composer
        QVERIFY(!m_login->isVisible());
        QCOMPARE(windows.supervisorLoginWindow.data(), m_login.data());
        QVERIFY(!windows.reportsWindow->isVisible());
    } else {
        // A refusal leaves no credentials behind and destroys the login window instead of showing
        // it again, so another attempt starts from the reports window.
        QVERIFY(state.supervisorUser.isEmpty());
        QVERIFY(state.supervisorPassword.isEmpty());
        QCOMPARE(state.examsWithheld, withheldBefore);
        QVERIFY(!windows.composerWindow);
        QVERIFY(!m_login);
        QVERIFY(!windows.supervisorLoginWindow);
        QVERIFY(windows.reportsWindow->isVisible());
    }
}

void TestFrmPwd::enterKeys()
{
    DialogScript script;
    openLogin();
    // Keyboard focus is only reported for the active window, and activation may complete later, so
    // the test waits before it relies on focusWidget().
    QApplication::setActiveWindow(m_login);
    QVERIFY(QTest::qWaitForWindowActive(m_login));
    edit("Luser")->setFocus();
    QTest::keyClicks(edit("Luser"), QStringLiteral("sup"));
    // Return in the user field only moves the focus on to the password; the empty request list
    // proves that no check was started.
    QTest::keyClick(edit("Luser"), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), edit("Lpwd"));
    QVERIFY(m_server->requests.isEmpty());

    m_server->enqueuePayload(QStringLiteral("ok|0"));
    QTest::keyClicks(edit("Lpwd"), QStringLiteral("pw"));
    // Key_Enter is the keypad key, which Qt reports separately from the Key_Return used above.
    QTest::keyClick(edit("Lpwd"), Qt::Key_Enter);
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(m_server->requests.first().field(QStringLiteral("user_admin")), QStringLiteral("sup"));
    QCOMPARE(m_server->requests.first().field(QStringLiteral("pwd")), QStringLiteral("pw"));
    QVERIFY(clientWindows().composerWindow);
}

void TestFrmPwd::escapeDoesNothing()
{
    openLogin();
    // Escape goes to the window and to an edit inside it. Flushing deletions afterwards makes sure
    // that a close with delayed deletion would show up as a null m_login.
    QTest::keyClick(m_login, Qt::Key_Escape);
    QTest::keyClick(edit("Luser"), Qt::Key_Escape);
    TestSupport::flushDeletes();
    QVERIFY(m_login);
    QVERIFY(m_login->isVisible());
    QVERIFY(m_server->requests.isEmpty());
}

void TestFrmPwd::credentialsStayInMemory()
{
    DialogScript script;
    openLogin();
    // Distinctive values, so that a match in some file cannot be a coincidence.
    const QByteArray user = "supervisorXQ";
    const QByteArray password = "pa55-WQZ-unique";
    m_server->enqueuePayload(QStringLiteral("ok|0"));
    edit("Luser")->setText(QString::fromLatin1(user));
    edit("Lpwd")->setText(QString::fromLatin1(password));
    button()->click();
    QVERIFY(clientState().supervisorSession);
    // Then a wrong answer for a second check, which shows a message.
    clientWindows().composerWindow->close();
    // The composer is closed and deleted before the scan, so that files written during closing are
    // searched too.
    TestSupport::flushDeletes();

    // Nothing under HOME (settings, report folder, anything) holds either value.
    QDirIterator it(TestSupport::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(!content.contains(password) && !content.contains(user), qPrintable(file.fileName()));
    }
    for (const QString &text : script.texts())
        QVERIFY(!text.contains(QString::fromLatin1(password)));
}

void TestFrmPwd::failureEmptiesEarlierLogin()
{
    DialogScript script;
    openLogin();
    m_server->enqueuePayload(QStringLiteral("ok|1"));
    edit("Luser")->setText(QStringLiteral("sup"));
    edit("Lpwd")->setText(QStringLiteral("good"));
    button()->click();
    ClientState &state = clientState();
    ClientWindows &windows = clientWindows();
    QCOMPARE(state.supervisorPassword, QStringLiteral("good"));
    // Closing the composer also ends the login window kept hidden behind it, as the null pointer
    // below confirms.
    windows.composerWindow->close();
    TestSupport::flushDeletes();
    QVERIFY(!windows.supervisorLoginWindow);

    // Back at the reports manager: a new login that fails.
    m_login = new FrmPwd;
    windows.supervisorLoginWindow = m_login;
    m_login->show();
    m_server->enqueuePayload(QStringLiteral("no admin"));
    edit("Luser")->setText(QStringLiteral("sup"));
    edit("Lpwd")->setText(QStringLiteral("wrong"));
    button()->click();
    // The same user name is used in both attempts, so only emptiness shows that neither the
    // earlier login nor the refused one is still stored.
    QVERIFY(state.supervisorUser.isEmpty());
    QVERIFY(state.supervisorPassword.isEmpty());
    QVERIFY(!state.supervisorSession);
    QCOMPARE(script.texts(), QStringList {kWrongLogin});
}

void TestFrmPwd::closeBringsReportsBack()
{
    openLogin();
    ClientWindows &windows = clientWindows();
    QVERIFY(!windows.reportsWindow->isVisible());
    // Closing without a check must release the window and show the reports again without
    // contacting the server.
    m_login->close();
    TestSupport::flushDeletes();
    QVERIFY(!m_login);
    QVERIFY(!windows.supervisorLoginWindow);
    QVERIFY(windows.reportsWindow->isVisible());
    QVERIFY(m_server->requests.isEmpty());
}

void TestFrmPwd::noSecondCheckWhileTeacherListWaits()
{
    DialogScript script;
    openLogin(-100);
    // Replies are used in order: this one accepts the login, and the delayed one below answers the
    // teacher list request that follows for user type -100.
    m_server->enqueuePayload(QStringLiteral("ok|0"));
    TestHttpServer::Reply slowList;
    slowList.body = TestHttpServer::envelope(QStringLiteral("ali<:>-100"));
    slowList.delayMs = 200;
    m_server->enqueue(slowList);

    bool visibleWhileListWaits = false;
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        // The first request is the login check itself, during which the window is hidden. Only at
        // the second one is the window visible again, with its login still pending.
        if (m_server->requests.size() != 2)
            return;
        visibleWhileListWaits = m_login->isVisible();
        // A failed QVERIFY here leaves only the handler, not the test function, although the
        // failure is still recorded.
        QVERIFY(m_login->loginPending());
        // Both ways of starting a check are tried while the first login is unfinished. If either
        // got through, the server would count a third request or a second composer would exist.
        button()->click();
        QTest::keyClick(edit("Lpwd"), Qt::Key_Return);
    });
    button()->click();

    QVERIFY(visibleWhileListWaits);
    QCOMPARE(m_server->requests.size(), 2);
    QCOMPARE(m_server->requests.at(1).field(QStringLiteral("cmd")), QStringLiteral("listostad"));
    TestSupport::flushDeletes();
    QCOMPARE(liveComposers(), 1);
    QVERIFY(clientWindows().composerWindow->isVisible());
    QVERIFY(!m_login->isVisible());
    QVERIFY(!m_login->loginPending());
}

void TestFrmPwd::closeWhileTeacherListWaits()
{
    DialogScript script;
    openLogin(-100);
    m_server->enqueuePayload(QStringLiteral("ok|0"));
    TestHttpServer::Reply slowList;
    slowList.body = TestHttpServer::envelope(QStringLiteral("ali<:>-100"));
    slowList.delayMs = 200;
    m_server->enqueue(slowList);

    // The window is closed after the login was accepted but before the list arrives. The late
    // reply must then not open a composer for a login the user has already left.
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        if (m_server->requests.size() == 2)
            m_login->close();
    });
    button()->click();
    TestSupport::flushDeletes();

    ClientWindows &windows = clientWindows();
    QCOMPARE(m_server->requests.size(), 2);
    QVERIFY(!m_login);
    QVERIFY(!windows.supervisorLoginWindow);
    QVERIFY(!windows.composerWindow);
    // Checked besides the null pointer above, since a composer could exist without being
    // registered in clientWindows().
    QCOMPARE(liveComposers(), 0);
    QVERIFY(windows.reportsWindow->isVisible());
}

// The test class is declared in a .cpp file, so the moc output has to be included here for its
// meta-object code to be compiled.
VORLESK_TEST_MAIN(TestFrmPwd)
#include "tst_frmpwd.moc"
