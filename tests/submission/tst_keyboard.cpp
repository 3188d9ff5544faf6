#include "support/dialogscript.h"
#include "support/testmain.h"

#include "common/clientwindows.h"
#include "taking/FrmWeb.h"
#include "taking/mywidget.h"

#include <QLabel>
#include <QMouseEvent>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

namespace {
// One free text area, one limited to 3 letters, and a choice question.
const QString document = QStringLiteral("3|حر|1|-1|محدود|1|3|اختر|3|2|نعم|لا");

struct Key
{
    const char *name;
    QRect geometry;
    QString code;
};

// The key areas of the panel; non-ASCII written as code points so that a
// lost combining mark or a swapped letter shows.
QList<Key> keys()
{
    const auto s = [](const char16_t *text) { return QString::fromUtf16(text); };
    return {
        {"map_51", {12, 14, 14, 14}, QStringLiteral("close")},
        {"map_0", {15, 37, 22, 20}, s(u"\u0630: \u0651")},
        {"map_1", {41, 37, 22, 20}, QStringLiteral("1:!")},
        {"map_3", {67, 37, 22, 20}, QStringLiteral("2:@")},
        {"map_2", {92, 37, 22, 20}, QStringLiteral("3:#")},
        {"map_7", {119, 37, 22, 20}, QStringLiteral("4:$")},
        {"map_5", {145, 37, 22, 20}, QStringLiteral("5:%")},
        {"map_6", {171, 37, 22, 20}, QStringLiteral("6:^")},
        {"map_4", {195, 35, 22, 20}, QStringLiteral("7")},
        {"map_11", {222, 36, 22, 20}, QStringLiteral("8:*")},
        {"map_9", {247, 37, 22, 20}, QStringLiteral("9:(")},
        {"map_10", {273, 37, 22, 20}, QStringLiteral("0:)")},
        {"map_8", {299, 37, 22, 20}, QStringLiteral("-:_")},
        {"map_12", {326, 37, 22, 20}, QStringLiteral("=:+")},
        {"map_13", {352, 37, 47, 20}, QStringLiteral("del")},
        {"map_22", {53, 62, 22, 20}, s(u"\u0636:\u064E")},
        {"map_19", {79, 62, 22, 20}, s(u"\u0635:\u064B")},
        {"map_20", {105, 62, 22, 20}, s(u"\u062B:\u064F")},
        {"map_15", {131, 62, 22, 20}, s(u"\u0642:\u064C")},
        {"map_17", {157, 62, 22, 20}, s(u"\u0641:\u0644\u0625")},
        {"map_21", {183, 62, 22, 20}, s(u"\u063A:\u0625")},
        {"map_14", {209, 62, 22, 20}, s(u"\u0639:\u2018")},
        {"map_25", {235, 62, 22, 20}, s(u"\u0647:\u00F7")},
        {"map_16", {259, 62, 22, 20}, s(u"\u062E:\u00D7")},
        {"map_23", {285, 62, 22, 20}, s(u"\u062D:\u061B")},
        {"map_18", {311, 62, 22, 20}, s(u"\u062C:>")},
        {"map_26", {337, 62, 22, 20}, s(u"\u062F:<")},
        {"map_24", {364, 62, 35, 20}, QStringLiteral("/:|")},
        {"map_35", {66, 89, 22, 20}, s(u"\u0634:\u0650")},
        {"map_32", {92, 89, 22, 20}, s(u"\u0633:\u064D")},
        {"map_33", {118, 89, 22, 20}, s(u"\u064A:[")},
        {"map_28", {144, 89, 22, 20}, s(u"\u0628:]")},
        {"map_30", {170, 89, 22, 20}, s(u"\u0644:\u0644\u0623")},
        {"map_34", {196, 89, 22, 20}, s(u"\u0627:\u0623")},
        {"map_27", {222, 89, 22, 20}, s(u"\u062A:\u0640")},
        {"map_38", {248, 89, 22, 20}, s(u"\u0646:\u060C")},
        {"map_29", {272, 89, 22, 20}, s(u"\u0645:\"")},
        {"map_36", {298, 89, 22, 20}, s(u"\u0643:")},
        {"map_31", {324, 89, 22, 20}, s(u"\u0637:")},
        {"map_48", {15, 114, 59, 20}, QStringLiteral("shift")},
        {"map_39", {79, 114, 22, 20}, s(u"\u0626:~")},
        {"map_37", {106, 114, 22, 20}, s(u"\u0621:\u0652")},
        {"map_47", {131, 114, 22, 20}, s(u"\u0624:{")},
        {"map_40", {157, 114, 22, 20}, s(u"\u0631:}")},
        {"map_41", {183, 114, 22, 20}, s(u"\u0644\u0627:\u0644\u0622")},
        {"map_44", {209, 114, 22, 20}, s(u"\u0649:\u0622")},
        {"map_43", {235, 114, 22, 20}, s(u"\u0629:\u2019")},
        {"map_42", {261, 114, 22, 20}, s(u"\u0648:,")},
        {"map_46", {287, 114, 22, 20}, s(u"\u0632:.")},
        {"map_45", {313, 114, 22, 20}, s(u"\u0638:\u061F")},
        {"map_49", {339, 114, 59, 20}, QStringLiteral("shift")},
        {"map_50", {90, 140, 234, 20}, QStringLiteral("space")},
    };
}

QImage resourceImage(const QString &path) { return QImage(path).convertToFormat(QImage::Format_ARGB32); }

bool isCommand(const QString &code)
{
    return code == QLatin1String("close") || code == QLatin1String("del") || code == QLatin1String("shift")
        || code == QLatin1String("space");
}
} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

    QPointer<FrmWeb> m_web;

    mywidget *panel() { return m_web->findChild<mywidget *>(QStringLiteral("widget")); }
    mywidget *key(const QString &name)
    {
        auto *k = panel()->findChild<mywidget *>(name, Qt::FindDirectChildrenOnly);
        Q_ASSERT(k);
        return k;
    }
    void press(const QString &name) { QTest::mousePress(key(name), Qt::LeftButton); }
    QVariant js(const QString &script)
    {
        return m_web->webView()->page()->mainFrame()->evaluateJavaScript(script);
    }
    QString area(int n)
    {
        return js(QStringLiteral("document.getElementsByTagName('textarea')[%1].value").arg(n)).toString();
    }
    void focusArea(int n, const QString &value = QString())
    {
        js(QStringLiteral("var t = document.getElementsByTagName('textarea')[%1]; t.value = '%2'; t.focus();")
               .arg(n)
               .arg(value));
    }
    QImage picture()
    {
        auto *label = panel()->findChild<QLabel *>(QStringLiteral("Lkeybord"));
        return label ? label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32)
                     : QImage();
    }
    void clickKeyboardLink()
    {
        const QWebElement link = m_web->webView()->page()->mainFrame()->findFirstElement(
            QStringLiteral("a[href='#OpenKeyboard']"));
        QVERIFY(!link.isNull());
        m_web->webView()->page()->mainFrame()->setScrollPosition(QPoint(0, 0));
        const QPoint at = link.geometry().center();
        QTest::mouseClick(m_web->webView(), Qt::LeftButton, Qt::NoModifier, at);
    }
    void sendMouse(QWidget *target, QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

private slots:
    void init()
    {
        TestSupport::resetClient();
        m_web = new FrmWeb;
        clientWindows().examWindow = m_web;
        m_web->loadExam(7, 60, QStringLiteral("الفقه"), QDateTime::currentDateTime(), document, 3, 2);
        // The header pictures load after setHtml and move the link.
        QTRY_VERIFY_WITH_TIMEOUT(
            js(QStringLiteral(
                   "Array.prototype.every.call(document.images, function (i) { return i.complete; })"))
                    .toBool()
                && !m_web->webView()
                        ->page()
                        ->mainFrame()
                        ->findFirstElement(QStringLiteral("a[href='#OpenKeyboard']"))
                        .geometry()
                        .isEmpty(),
            5000);
        clickKeyboardLink();
        QTRY_VERIFY_WITH_TIMEOUT(panel()->isVisible(), 5000);
    }

    void cleanup()
    {
        delete m_web;
        TestSupport::flushDeletes();
    }

    void keyAreas()
    {
        const QList<Key> expected = keys();
        const QList<mywidget *> found = panel()->findChildren<mywidget *>(
            QRegularExpression(QStringLiteral("^map_")), Qt::FindDirectChildrenOnly);
        QCOMPARE(found.size(), 52);
        for (const Key &k : expected) {
            mywidget *w = key(QLatin1String(k.name));
            QCOMPARE(w->geometry(), k.geometry);
            QCOMPARE(w->toolTip(), k.code);
            QCOMPARE(w->toolTipDuration(), 0);
        }
        auto *label = panel()->findChild<QLabel *>(QStringLiteral("Lkeybord"));
        QVERIFY(label);
        QCOMPARE(panel()->findChildren<QLabel *>().size(), 1);
        QCOMPARE(label->geometry(), QRect(9, 9, 397, 158));
        QCOMPARE(label->toolTipDuration(), 0);
        QCOMPARE(picture(), resourceImage(QStringLiteral(":/Resources/html/ky1.png")));
        QVERIFY(!picture().isNull());
        // The keys lie above the picture: a click on a key reaches the key.
        const QPoint onKey = key(QStringLiteral("map_22"))->geometry().center();
        QCOMPARE(panel()->childAt(onKey), key(QStringLiteral("map_22")));
    }

    // Every character key, plain and shifted, on a real text area.
    void everyKeyTypes()
    {
        for (const Key &k : keys()) {
            if (isCommand(k.code))
                continue;
            const int colon = k.code.indexOf(QLatin1Char(':'));
            const QString plain = colon < 0 ? k.code : k.code.left(colon);
            const QString shifted = colon < 0 ? QStringLiteral("&") : k.code.mid(colon + 1);

            focusArea(0);
            press(QLatin1String(k.name));
            QCOMPARE(area(0), plain);

            focusArea(0);
            press(QStringLiteral("map_48"));
            QVERIFY(m_web->shiftOn);
            press(QLatin1String(k.name));
            QCOMPARE(area(0), shifted);
            QVERIFY(!m_web->shiftOn);
        }
    }

    void shift()
    {
        DialogScript script;
        const QImage plain = resourceImage(QStringLiteral(":/Resources/html/ky1.png"));
        const QImage shifted = resourceImage(QStringLiteral(":/Resources/html/ky2.png"));
        QVERIFY(plain != shifted);

        focusArea(0, QStringLiteral("ب"));
        press(QStringLiteral("map_49"));
        QCOMPARE(picture(), shifted);
        press(QStringLiteral("map_22")); // ض shifted: a fatha
        QCOMPARE(area(0), QString::fromUtf16(u"\u0628\u064E"));
        QVERIFY(!m_web->shiftOn);
        QCOMPARE(picture(), plain);

        press(QStringLiteral("map_48"));
        press(QStringLiteral("map_36")); // ك has no shifted text
        QCOMPARE(area(0), QString::fromUtf16(u"\u0628\u064E"));
        QVERIFY(!m_web->shiftOn);
        QCOMPARE(picture(), plain);

        press(QStringLiteral("map_48"));
        press(QStringLiteral("map_49"));
        QVERIFY(!m_web->shiftOn);
        QCOMPARE(picture(), plain);

        // Close keeps the shift state.
        press(QStringLiteral("map_48"));
        press(QStringLiteral("map_51"));
        QVERIFY(!panel()->isVisible());
        QVERIFY(m_web->shiftOn);
        QVERIFY(script.messages.isEmpty());
    }

    void deleteAndSpace()
    {
        DialogScript script;
        focusArea(0);
        press(QStringLiteral("map_13"));
        QCOMPARE(area(0), QString());
        press(QStringLiteral("map_16"));
        press(QStringLiteral("map_16"));
        press(QStringLiteral("map_50"));
        press(QStringLiteral("map_34"));
        QCOMPARE(area(0), QStringLiteral("خخ ا"));
        press(QStringLiteral("map_13"));
        QCOMPARE(area(0), QStringLiteral("خخ "));
        QVERIFY(script.messages.isEmpty());
    }

    // The page script keeps a limited area within its limit.
    void fullLimitedArea()
    {
        focusArea(1, QStringLiteral("ab"));
        press(QStringLiteral("map_22"));
        QCOMPARE(area(1), QStringLiteral("abض"));
        const QString note = js(QStringLiteral("document.getElementsByTagName('textarea')[1].parentNode."
                                               "querySelector('#msgtxt').innerHTML"))
                                 .toString();
        QCOMPARE(note, QStringLiteral("عدد الحروف المتبقية :0"));
        press(QStringLiteral("map_19"));
        press(QStringLiteral("map_41"));
        QCOMPARE(area(1), QStringLiteral("abض"));
    }

    void noFocusedField()
    {
        DialogScript script;
        js(QStringLiteral(
            "document.activeElement.blur(); document.getElementsByTagName('input')[0].focus();"));
        press(QStringLiteral("map_22"));
        QCOMPARE(script.texts(), QStringList {QStringLiteral("من فضلك : ضع المؤشر حيث تريد الكتابة")});
        press(QStringLiteral("map_50"));
        QCOMPARE(script.messages.size(), 2);
        press(QStringLiteral("map_13")); // del tells nothing
        QCOMPARE(script.messages.size(), 2);
        QCOMPARE(area(0), QString());
        QCOMPARE(area(1), QString());
        // The focus field of the window (offscreen, the window itself is not
        // always the active one; the desktop tests check the real focus).
        QCOMPARE(m_web->focusWidget(), static_cast<QWidget *>(m_web->webView()));
    }

    // Dragged away, closed and opened again: centred at y = 250.
    void dragCloseReopen()
    {
        mywidget *p = panel();
        const QPoint opened(m_web->width() / 2 - p->width() / 2, 250);
        QCOMPARE(p->pos(), opened);

        const QPoint grab = p->mapToGlobal(QPoint(200, 4)); // the panel, not a key
        QCOMPARE(p->childAt(QPoint(200, 4)), nullptr);
        sendMouse(p, QEvent::MouseButtonPress, grab, Qt::LeftButton);
        QVERIFY(m_web->dragging);
        sendMouse(p, QEvent::MouseMove, grab + QPoint(-30, 40), Qt::LeftButton);
        QCOMPARE(p->pos(), opened + QPoint(-30, 40));
        sendMouse(p, QEvent::MouseButtonRelease, grab + QPoint(-30, 40), Qt::NoButton);
        QVERIFY(!m_web->dragging);
        sendMouse(p, QEvent::MouseMove, grab + QPoint(50, 50), Qt::NoButton);
        QCOMPARE(p->pos(), opened + QPoint(-30, 40));

        press(QStringLiteral("map_51"));
        QVERIFY(!p->isVisible());
        clickKeyboardLink();
        QTRY_VERIFY_WITH_TIMEOUT(p->isVisible(), 5000);
        QCOMPARE(p->pos(), opened);
    }
};

VORLESK_TEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
