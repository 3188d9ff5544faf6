#include "taking/FrmWeb.h"

#include "taking/mywidget.h"
#include "ui_FrmWeb.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QVariant>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <vector>

// The on-screen Arabic keyboard of the exam window: invisible key areas over
// a picture of the keyboard, typing through the page's own scripts.

namespace {

struct KeyArea
{
    int number;
    int x, y, width, height;
    QString code; // a command word, or normal and shifted text joined by ":"
};

// By keyboard row, left to right. The codes hold combining marks (after the
// ":" of the diacritics keys) and two-letter parts: keep them byte for byte.
const std::vector<KeyArea> &keyAreas()
{
    // One key a line, row by row as in the picture.
    // clang-format off
    static const std::vector<KeyArea> keys = {
        {51, 12, 14, 14, 14, QStringLiteral("close")},
        {0, 15, 37, 22, 20, QStringLiteral("ذ: ّ")},
        {1, 41, 37, 22, 20, QStringLiteral("1:!")},
        {3, 67, 37, 22, 20, QStringLiteral("2:@")},
        {2, 92, 37, 22, 20, QStringLiteral("3:#")},
        {7, 119, 37, 22, 20, QStringLiteral("4:$")},
        {5, 145, 37, 22, 20, QStringLiteral("5:%")},
        {6, 171, 37, 22, 20, QStringLiteral("6:^")},
        {4, 195, 35, 22, 20, QStringLiteral("7")},
        {11, 222, 36, 22, 20, QStringLiteral("8:*")},
        {9, 247, 37, 22, 20, QStringLiteral("9:(")},
        {10, 273, 37, 22, 20, QStringLiteral("0:)")},
        {8, 299, 37, 22, 20, QStringLiteral("-:_")},
        {12, 326, 37, 22, 20, QStringLiteral("=:+")},
        {13, 352, 37, 47, 20, QStringLiteral("del")},
        {22, 53, 62, 22, 20, QStringLiteral("ض:َ")},
        {19, 79, 62, 22, 20, QStringLiteral("ص:ً")},
        {20, 105, 62, 22, 20, QStringLiteral("ث:ُ")},
        {15, 131, 62, 22, 20, QStringLiteral("ق:ٌ")},
        {17, 157, 62, 22, 20, QStringLiteral("ف:لإ")},
        {21, 183, 62, 22, 20, QStringLiteral("غ:إ")},
        {14, 209, 62, 22, 20, QStringLiteral("ع:‘")},
        {25, 235, 62, 22, 20, QStringLiteral("ه:÷")},
        {16, 259, 62, 22, 20, QStringLiteral("خ:×")},
        {23, 285, 62, 22, 20, QStringLiteral("ح:؛")},
        {18, 311, 62, 22, 20, QStringLiteral("ج:>")},
        {26, 337, 62, 22, 20, QStringLiteral("د:<")},
        {24, 364, 62, 35, 20, QStringLiteral("/:|")},
        {35, 66, 89, 22, 20, QStringLiteral("ش:ِ")},
        {32, 92, 89, 22, 20, QStringLiteral("س:ٍ")},
        {33, 118, 89, 22, 20, QStringLiteral("ي:[")},
        {28, 144, 89, 22, 20, QStringLiteral("ب:]")},
        {30, 170, 89, 22, 20, QStringLiteral("ل:لأ")},
        {34, 196, 89, 22, 20, QStringLiteral("ا:أ")},
        {27, 222, 89, 22, 20, QStringLiteral("ت:ـ")},
        {38, 248, 89, 22, 20, QStringLiteral("ن:،")},
        {29, 272, 89, 22, 20, QStringLiteral("م:\"")},
        {36, 298, 89, 22, 20, QStringLiteral("ك:")},
        {31, 324, 89, 22, 20, QStringLiteral("ط:")},
        {48, 15, 114, 59, 20, QStringLiteral("shift")},
        {39, 79, 114, 22, 20, QStringLiteral("ئ:~")},
        {37, 106, 114, 22, 20, QStringLiteral("ء:ْ")},
        {47, 131, 114, 22, 20, QStringLiteral("ؤ:{")},
        {40, 157, 114, 22, 20, QStringLiteral("ر:}")},
        {41, 183, 114, 22, 20, QStringLiteral("لا:لآ")},
        {44, 209, 114, 22, 20, QStringLiteral("ى:آ")},
        {43, 235, 114, 22, 20, QStringLiteral("ة:’")},
        {42, 261, 114, 22, 20, QStringLiteral("و:,")},
        {46, 287, 114, 22, 20, QStringLiteral("ز:.")},
        {45, 313, 114, 22, 20, QStringLiteral("ظ:؟")},
        {49, 339, 114, 59, 20, QStringLiteral("shift")},
        {50, 90, 140, 234, 20, QStringLiteral("space")},
    };
    // clang-format on
    return keys;
}

const QString plainPicture = QStringLiteral(":/Resources/html/ky1.png");
const QString shiftedPicture = QStringLiteral(":/Resources/html/ky2.png");

// The text a character key types. The "7" key has no shifted part; its
// picture shows "&" there, so that is what it types.
QString keyText(const QString &code, bool shifted)
{
    const int colon = code.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return shifted ? (code == QLatin1String("7") ? QStringLiteral("&") : QString()) : code;
    return shifted ? code.mid(colon + 1) : code.left(colon);
}

QString scriptLiteral(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return text;
}

} // namespace

void FrmWeb::setupKeyboard()
{
    mywidget *panel = m_ui->widget;
    QLabel *picture = panel->findChild<QLabel *>(QStringLiteral("Lkeybord"), Qt::FindDirectChildrenOnly);
    if (!picture) {
        picture = new QLabel(panel);
        picture->setObjectName(QStringLiteral("Lkeybord"));
    }
    picture->setGeometry(9, 9, 397, 158);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture->setPixmap(QPixmap(plainPicture));
    picture->setToolTipDuration(0);

    // Created after the picture, so the keys lie above it.
    for (const KeyArea &area : keyAreas()) {
        auto *key = new mywidget(panel);
        key->setObjectName(QStringLiteral("map_") + QString::number(area.number));
        key->setGeometry(area.x, area.y, area.width, area.height);
        key->setToolTip(area.code);
        key->setToolTipDuration(0);
        connect(key, &mywidget::mousePress, this, &FrmWeb::mapkey);
    }
}

void FrmWeb::openKeyboard()
{
    mywidget *panel = m_ui->widget;
    panel->move(width() / 2 - panel->width() / 2, 250);
    panel->show();
    panel->raise();
    m_ui->web->setFocus();
}

void FrmWeb::mapkey(QMouseEvent *event)
{
    Q_UNUSED(event);
    auto *key = qobject_cast<QWidget *>(sender());
    if (!key)
        return;
    const QString code = key->toolTip();
    QWebView *web = m_ui->web;
    web->setFocus();
    QLabel *picture = m_ui->widget->findChild<QLabel *>(QStringLiteral("Lkeybord"));
    const auto setShift = [&](bool on) {
        shiftOn = on;
        if (picture)
            picture->setPixmap(QPixmap(on ? shiftedPicture : plainPicture));
    };
    const auto run = [&](const QString &script) {
        return web->page()->currentFrame()->evaluateJavaScript(script).toString();
    };

    if (code == QLatin1String("shift")) {
        setShift(!shiftOn);
        return;
    }
    if (code == QLatin1String("close")) {
        m_ui->widget->hide();
        return;
    }
    if (code == QLatin1String("del")) {
        if (run(QStringLiteral("keyborddel();")) == QLatin1String("no"))
            web->setFocus();
        return;
    }
    if (code == QLatin1String("space")) {
        if (run(QStringLiteral("keybordvr(' ');")) == QLatin1String("no"))
            web->setFocus();
        return;
    }

    const QString result =
        run(QStringLiteral("keybordvr('") + scriptLiteral(keyText(code, shiftOn)) + QStringLiteral("')"));
    if (shiftOn)
        setShift(false); // shift acts on one character only
    else if (result == QLatin1String("no"))
        web->setFocus();
}

void FrmWeb::on_widget_mousePress(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton)
        return;
    dragging = true;
    dragOffset = event->globalPos() - m_ui->widget->pos();
}

void FrmWeb::on_widget_mouseMove(QMouseEvent *event)
{
    if (event->buttons() != Qt::NoButton && dragging)
        m_ui->widget->move(event->globalPos() - dragOffset);
}

void FrmWeb::on_widget_mouseRelease(QMouseEvent *event)
{
    Q_UNUSED(event);
    dragging = false;
}
