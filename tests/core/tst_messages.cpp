#include "support/testmain.h"

#include "common/dialogs.h"
#include "common/windowbehaviour.h"
#include "net/frmurl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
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
