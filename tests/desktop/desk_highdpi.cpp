// A high-density screen (run at 144 and 192 dpi, see CMakeLists.txt): every
// window grows with its fonts, and no text of the start window, the
// information window and the exam window's time box is cut or covered.
#include "desktopdriver.h"

#include "../e2e/e2eclient.h"

#include "support/textfits.h"

#include <QGuiApplication>
#include <QScreen>

using namespace E2E;
using Desktop::Script;

namespace {
const int member = 1001;

// Shown by the X server as the window lays itself out (no frame counted).
bool shown(QWidget *window) { return window && window->isVisible() && Desktop::isViewable(window->winId()); }

QString misfitsOf(QWidget *window) { return TextFits::misfits(window).join(QLatin1Char('\n')); }
} // namespace

class TestDesktopHighDpi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyTextWhole();

private:
    std::unique_ptr<Server> m_server;
};

void TestDesktopHighDpi::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run me through desktop-session.sh");
}

void TestDesktopHighDpi::everyTextWhole()
{
    const int dpi = qEnvironmentVariableIntValue("VORLESK_DESKTOP_DPI");
    QVERIFY2(dpi > 0, "VORLESK_DESKTOP_DPI unset");
    QScreen *screen = QGuiApplication::primaryScreen();
    // Qt's scaling is on: a window of the .ui's size takes dpi/96 of it in pixels.
    // (Xvfb rounds the screen's size to whole millimetres: 1.4985 at 144 dpi.)
    const qreal ratio = screen->devicePixelRatio();
    QVERIFY2(qAbs(ratio - dpi / 96.0) < 0.01, qPrintable(QString::number(ratio)));

    m_server.reset(new Server(Backend::SQLite));
    E2E_CREATE_SERVER(*m_server);
    QVERIFY(m_server
                ->admin({QStringLiteral("add-member"), QString::number(member),
                         QStringLiteral("عبد الرحمن بن يوسف الحسني"), QStringLiteral("--cohort"),
                         QStringLiteral("12"), QStringLiteral("--class"), QStringLiteral("10")})
                .ok());
    QVERIFY2(m_server->addSupervisor(QStringLiteral("ali"), QStringLiteral("Ali"), -101,
                                     QStringLiteral("pw-ali-1234")),
             qPrintable(m_server->error));
    const QDateTime start = m_server->at(12, 5);
    QVERIFY2(m_server->addExam(QStringLiteral("أصول الفقه وقواعده الكلية"), 12, 10, QStringLiteral("Ali"),
                               start, 1000, QStringLiteral("1|سؤال|1|-1")),
             qPrintable(m_server->error));
    QVERIFY2(m_server->addExam(QStringLiteral("النحو"), 12, 10, QStringLiteral("Ali"), m_server->at(12, 50),
                               30, QStringLiteral("1|سؤال|1|-1")),
             qPrintable(m_server->error));
    QVERIFY2(m_server->start(), qPrintable(m_server->error));
    E2E_STEP(startStudent(*m_server, member, QStringLiteral("عبد الرحمن بن يوسف الحسني")));
    clientState().studentEmail = QStringLiteral("abdurrahman.alhasani@example.org");
    emptyReportFolders();

    QPointer<FrmStart> first = showStartWindow();
    Script s;
    s.waitFor(QStringLiteral("the start window shown"), [&] { return shown(first); });
    QVERIFY2(s.run(), qPrintable(s.failure));
    Desktop::saveScreenshot(QStringLiteral("start-%1dpi").arg(dpi));
    QVERIFY2(misfitsOf(first).isEmpty(), qPrintable(misfitsOf(first)));
    const QSize pixels = Desktop::windowGeometry(first->winId()).size();
    QVERIFY2(qAbs(pixels.width() - first->width() * ratio) < 2
                 && qAbs(pixels.height() - first->height() * ratio) < 2,
             qPrintable(QStringLiteral("%1 x %2").arg(pixels.width()).arg(pixels.height())));
    // Hidden, not closed: closing the last window would end the application.
    first->hide();
    clientWindows().startWindow.clear();

    E2E_STEP(fetchExams(2));
    QPointer<FrmStart2> info = clientWindows().examInfoWindow;
    Script i;
    i.waitFor(QStringLiteral("the information window shown"), [&] { return shown(info); });
    QVERIFY2(i.run(), qPrintable(i.failure));
    Desktop::saveScreenshot(QStringLiteral("information-%1dpi").arg(dpi));
    QVERIFY2(misfitsOf(info).isEmpty(), qPrintable(misfitsOf(info)));
    // In the middle of the screen, not in its corner.
    const QPoint off = info->frameGeometry().center() - screen->availableGeometry().center();
    QVERIFY2(off.manhattanLength() < 40, qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));

    E2E_STEP(openExam(start, 1));
    QPointer<FrmWeb> exam = clientWindows().examWindow;
    Script e;
    e.waitFor(QStringLiteral("the exam window over the screen"), [&] {
        return shown(exam) && Desktop::windowGeometry(exam->winId()) == Desktop::screenGeometry();
    });
    QVERIFY2(e.run(), qPrintable(e.failure));
    clientWindows().countdownWindow->slotTime(); // the time box filled
    QCoreApplication::processEvents();
    Desktop::saveScreenshot(QStringLiteral("exam-%1dpi").arg(dpi));
    QVERIFY2(misfitsOf(exam).isEmpty(), qPrintable(misfitsOf(exam)));
    TestSupport::resetClient();
    m_server.reset();
}

VORLESK_DESKTOP_TEST_MAIN(TestDesktopHighDpi)
#include "desk_highdpi.moc"
