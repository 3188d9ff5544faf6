#include "support/testmain.h"

#include "common/dialogs.h"
#include "common/requestguard.h"
#include "common/windowbehaviour.h"
#include "support/modalanswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QMessageBox>
#include <QPointer>

// The real message box, answered from inside its loop as a person would.
class TestMessages : public QObject
{
    Q_OBJECT
private slots:
    void captionsAndDirection();
    void escape_data();
    void escape();
    void yellowPanel_data();
    void yellowPanel();
    void opensOverItsWindow_data();
    void opensOverItsWindow();
    void closesWithItsWindow();
    void windowOutlivesItsDialog();
    void requestGuard();
    void roomForTheTitle();
};

using TestSupport::ModalAnswer;

void TestMessages::captionsAndDirection()
{
    QStringList captions;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QString title;
    ModalAnswer answer([&](QMessageBox *box) {
        for (QAbstractButton *b : box->buttons())
            captions << b->text();
        direction = box->layoutDirection();
        title = box->windowTitle();
        box->button(QMessageBox::Yes)->click();
    });
    const auto result = showMessage(QStringLiteral("رسالة"), QStringLiteral("نص    "),
                                    QMessageBox::Information, QMessageBox::Yes, QMessageBox::No);
    VERIFY_ANSWERED(answer);
    QCOMPARE(result, QMessageBox::Yes);
    captions.sort();
    QStringList expected {QStringLiteral("نعم"), QStringLiteral("لا")};
    expected.sort();
    QCOMPARE(captions, expected);
    QCOMPARE(direction, Qt::RightToLeft);
    QCOMPARE(title, QStringLiteral("رسالة"));
}

void TestMessages::escape_data()
{
    QTest::addColumn<bool>("question");
    QTest::addColumn<int>("expected");
    QTest::newRow("message") << false << int(QMessageBox::Ok);
    QTest::newRow("question") << true << int(QMessageBox::No);
}

void TestMessages::escape()
{
    QFETCH(bool, question);
    QFETCH(int, expected);
    ModalAnswer answer([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
    const auto result = question ? showMessage(QStringLiteral("t"), QStringLiteral("q"),
                                               QMessageBox::Information, QMessageBox::Yes, QMessageBox::No)
                                 : showMessage(QStringLiteral("t"), QStringLiteral("m"));
    VERIFY_ANSWERED(answer);
    QCOMPARE(int(result), expected);
}

void TestMessages::opensOverItsWindow_data()
{
    QTest::addColumn<bool>("examUp");
    QTest::newRow("a window") << false;
    QTest::newRow("the exam window up as well") << true;
}

// A box belongs to a window: over it (above it when it stays on top), and
// closing it never ends the application.
void TestMessages::opensOverItsWindow()
{
    QFETCH(bool, examUp);
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    window.show();
    QWidget exam(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    if (examUp)
        exam.show();
    QWidget *expected = examUp ? &exam : &window;
    QWidget *parent = nullptr;
    bool onTop = false;
    bool quitOnClose = true;
    ModalAnswer answer([&](QMessageBox *box) {
        parent = box->parentWidget();
        onTop = box->windowFlags() & Qt::WindowStaysOnTopHint;
        quitOnClose = box->testAttribute(Qt::WA_QuitOnClose);
        QTest::keyClick(box, Qt::Key_Return);
    });
    const auto result = showMessage(QStringLiteral("t"), QStringLiteral("m"));
    VERIFY_ANSWERED(answer);
    QCOMPARE(result, QMessageBox::Ok);
    QCOMPARE(parent, expected);
    QCOMPARE(onTop, examUp);
    QVERIFY(!quitOnClose);
}

// A box whose window leaves the screen (an exam handed in at time-out under
// its alert) closes with it.
void TestMessages::closesWithItsWindow()
{
    QWidget window;
    window.show();
    ModalAnswer answer([&](QMessageBox *) { window.hide(); });
    const auto result = showMessage(QStringLiteral("t"), QStringLiteral("m"));
    VERIFY_ANSWERED(answer);
    QCOMPARE(result, QMessageBox::NoButton);
    QVERIFY(!QApplication::activeModalWidget());
}

// A window closed while one of its boxes waits is disposed of only after
// the box: the code that opened the box (a page script) still runs on it.
void TestMessages::windowOutlivesItsDialog()
{
    QPointer<QWidget> window = new QWidget;
    window->show();
    QPointer<QWidget> slot = window.data();
    bool aliveAfterFlush = false;
    ModalAnswer answer([&](QMessageBox *box) {
        QPointer<QMessageBox> guard = box;
        closeAndReturn(window.data(), slot);
        TestSupport::flushDeletes();
        aliveAfterFlush = !window.isNull();
        if (guard)
            QTest::keyClick(guard, Qt::Key_Escape);
    });
    showMessage(QStringLiteral("t"), QStringLiteral("m"));
    VERIFY_ANSWERED(answer);
    QVERIFY(aliveAfterFlush);
    QVERIFY(slot.isNull());
    TestSupport::flushDeletes();
    QVERIFY(window.isNull());
}

namespace {
// A window that puts its close off while a request waits, as the composer does.
class GuardedWindow : public QWidget
{
public:
    PendingRequests requests;
    int disposals = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        event->accept();
        if (requests.deferClose())
            return;
        ++disposals;
    }
};
} // namespace

// A request marks its window busy while it waits, and a close asked for
// meanwhile waits for the last request; the window may be destroyed while
// its request waits (the sanitizer build sees any touch of it).
void TestMessages::requestGuard()
{
    GuardedWindow window;
    window.show();
    {
        RequestGuard outer(&window, window.requests);
        {
            RequestGuard inner(&window, window.requests);
            QVERIFY(window.requests.any());
            window.close();
        }
        QVERIFY(window.requests.any());
        QCOMPARE(window.disposals, 0);
    }
    QVERIFY(!window.requests.any());
    QCOMPARE(window.disposals, 1);

    // Nothing asked meanwhile: nothing done at the end.
    {
        RequestGuard guard(&window, window.requests);
    }
    QCOMPARE(window.disposals, 1);

    auto *doomed = new GuardedWindow;
    {
        RequestGuard guard(doomed, doomed->requests);
        delete doomed;
        QVERIFY(!guard.windowAlive());
    }
}

void TestMessages::yellowPanel_data()
{
    QTest::addColumn<int>("selector");
    QTest::addColumn<QString>("panelName");
    QTest::addColumn<bool>("painted");
    QTest::newRow("any frame") << int(YellowSelector::QFrame) << QStringLiteral("txt1") << true;
    QTest::newRow("the frame by name") << int(YellowSelector::FrameId) << QStringLiteral("frame") << true;
    QTest::newRow("another frame") << int(YellowSelector::FrameId) << QStringLiteral("frame_2") << false;
}

// The panels behind the login and composer fields show yellow: Qt drops a
// sheet it cannot parse without a word.
void TestMessages::yellowPanel()
{
    QFETCH(int, selector);
    QFETCH(QString, panelName);
    QFETCH(bool, painted);
    QFrame panel;
    panel.setObjectName(panelName);
    panel.resize(200, 120);
    panel.setStyleSheet(yellowPanelStyle(YellowSelector(selector)));
    const QImage image = panel.grab().toImage();
    qint64 red = 0, blue = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            red += qRed(image.pixel(x, y));
            blue += qBlue(image.pixel(x, y));
        }
    const int points = ((image.width() + 3) / 4) * ((image.height() + 3) / 4);
    const int yellowness = int((red - blue) / points);
    QVERIFY2(painted ? yellowness > 60 : yellowness < 20, qPrintable(QString::number(yellowness)));
}

VORLESK_TEST_MAIN(TestMessages)
// A short text with a longer title: the box is wide enough that the window
// manager need not cut the title (seen: "برنام…تبار").
void TestMessages::roomForTheTitle()
{
    int width = 0;
    int needed = 0;
    ModalAnswer answer([&](QMessageBox *box) {
        QFont bold = box->font();
        bold.setBold(true);
        needed = QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 120; // icon and three buttons
        width = box->width();
        box->button(QMessageBox::Ok)->click();
    });
    showMessage(QStringLiteral("برنامج الاختبار"), QStringLiteral(" لقد اكتمل الاختبار    "));
    VERIFY_ANSWERED(answer);
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
}

#include "tst_messages.moc"
