#include "support/testmain.h"

#include "common/dialogs.h"
#include "common/windowbehaviour.h"
#include "net/frmurl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

// The real message box, closed from a timer as a person would.
class TestMessages : public QObject
{
    Q_OBJECT
private slots:
    void captionsAndDirection();
    void escape_data();
    void escape();
    void yellowPanel();
    void requestLimitIsTenSeconds();
    void opensOverItsWindow_data();
    void opensOverItsWindow();
    void closesWithItsWindow();
    void windowOutlivesItsDialog();
};

static QMessageBox *openBox()
{
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
}

void TestMessages::captionsAndDirection()
{
    QStringList captions;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QString title;
    QTimer::singleShot(0, [&] {
        QMessageBox *box = openBox();
        QVERIFY(box);
        for (QAbstractButton *b : box->buttons())
            captions << b->text();
        direction = box->layoutDirection();
        title = box->windowTitle();
        box->button(QMessageBox::Yes)->click();
    });
    const auto result = showMessage(QStringLiteral("رسالة"), QStringLiteral("نص    "),
                                    QMessageBox::Information, QMessageBox::Yes, QMessageBox::No);
    QCOMPARE(result, QMessageBox::Yes);
    captions.sort();
    QStringList expected{QStringLiteral("نعم"), QStringLiteral("لا")};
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
    QTimer::singleShot(0, [] {
        QMessageBox *box = openBox();
        QVERIFY(box);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    const auto result = question ? showMessage(QStringLiteral("t"), QStringLiteral("q"),
                                               QMessageBox::Information, QMessageBox::Yes,
                                               QMessageBox::No)
                                 : showMessage(QStringLiteral("t"), QStringLiteral("m"));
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
    QTimer::singleShot(0, [&] {
        QMessageBox *box = openBox();
        QVERIFY(box);
        parent = box->parentWidget();
        onTop = box->windowFlags() & Qt::WindowStaysOnTopHint;
        quitOnClose = box->testAttribute(Qt::WA_QuitOnClose);
        QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(showMessage(QStringLiteral("t"), QStringLiteral("m")), QMessageBox::Ok);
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
    QTimer::singleShot(0, [&] {
        QVERIFY(openBox());
        window.hide();
    });
    QCOMPARE(showMessage(QStringLiteral("t"), QStringLiteral("m")), QMessageBox::NoButton);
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
    QTimer::singleShot(0, [&] {
        QVERIFY(openBox());
        closeAndReturn(window.data(), slot);
        TestSupport::flushDeletes();
        aliveAfterFlush = !window.isNull();
        if (QMessageBox *box = openBox())
            QTest::keyClick(box, Qt::Key_Escape);
    });
    showMessage(QStringLiteral("t"), QStringLiteral("m"));
    QVERIFY(aliveAfterFlush);
    QVERIFY(slot.isNull());
    TestSupport::flushDeletes();
    QVERIFY(window.isNull());
}

void TestMessages::yellowPanel()
{
    QVERIFY(yellowPanelStyle(YellowSelector::QFrame).startsWith(QStringLiteral("QFrame{\n\tbackground-color: qconicalgradient(cx:0, cy:0, angle:135, stop:0 rgba(255, 255, 0, 69)")));
    QVERIFY(yellowPanelStyle(YellowSelector::FrameId).startsWith(QStringLiteral("#frame\n{\n\tbackground-color")));
    QVERIFY(yellowPanelStyle(YellowSelector::FrameId).endsWith(QStringLiteral("stop:1 rgba(255, 255, 0, 69));\n}")));
}

void TestMessages::requestLimitIsTenSeconds()
{
    QCOMPARE(FrmURL::timeoutMs(), 10000);
}

VORLESK_TEST_MAIN(TestMessages)
#include "tst_messages.moc"
