/*
 * Presses the on-screen keyboard of a loaded exam page and checks that each key does what its
 * picture shows. The picture side works on pixels: faceAt finds a key's light area, inkOf turns
 * its caption into a darkness map, and readCaption picks the candidate text whose own drawing is
 * most alike. The other side opens the panel through the link in the page, presses key areas and
 * reads the text areas back by JavaScript. everyKeyDoesWhatItShows joins both: walk records
 * effect, text and picture per key, and the pictures are read afterwards. The plain walk must come
 * first, because it finds the shift keys that the shifted walk needs.
 */
#include "support/dialogscript.h"
#include "support/testmain.h"

#include "common/clientwindows.h"
#include "taking/FrmWeb.h"
#include "taking/mywidget.h"

#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

#include <algorithm>

namespace {
// One free text area, one limited to 3 letters, and a choice question.
const QString document = QStringLiteral("3|حر|1|-1|محدود|1|3|اختر|3|2|نعم|لا");

// ---- What a key shows. The picture under a key area is read back: the
// caption ink on the key's light face is compared with each candidate text
// drawn as the keyboard pictures draw captions, and the closest one wins.
// The candidates are every letter, mark and sign of an Arabic or Latin
// keyboard, so a key that types another letter than it shows, loses a
// combining mark, or lies over another key, reads as that.

bool isFace(QRgb c) { return qGray(c) >= 150; }

// The light face of the drawn key around seed (empty: seed is not on one).
QRect faceAt(const QImage &picture, const QPoint &seed, QVector<bool> *visited = nullptr)
{
    // Used only when the caller passes no map. With a shared map a second seed on the same face
    // returns an empty rectangle, which is how faces gets each face once.
    QVector<bool> own;
    if (!visited) {
        own.resize(picture.width() * picture.height());
        visited = &own;
    }
    QVector<bool> &seen = *visited;
    // The bounds test must come first, since the index and pixel() are valid only inside the
    // picture.
    if (!picture.rect().contains(seed) || seen[seed.y() * picture.width() + seed.x()]
        || !isFace(picture.pixel(seed)))
        return QRect();
    // Flood fill with its own stack. Pixels are marked when pushed, not when taken, so none is
    // queued twice. Only the four direct neighbours count, so faces that touch at a corner stay
    // apart.
    QVector<QPoint> todo {seed};
    seen[seed.y() * picture.width() + seed.x()] = true;
    QRect box(seed, seed);
    while (!todo.isEmpty()) {
        const QPoint p = todo.takeLast();
        // The result is the bounding box of the light pixels, so the dark caption in the middle of
        // a key lies inside it although the fill never enters it.
        box |= QRect(p, p);
        for (const QPoint &d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint q = p + d;
            if (!picture.rect().contains(q) || seen[q.y() * picture.width() + q.x()]
                || !isFace(picture.pixel(q)))
                continue;
            seen[q.y() * picture.width() + q.x()] = true;
            todo << q;
        }
    }
    return box;
}

// Every drawn key face of a picture: light, key-sized (not the title's
// letters, nor the frame around the keyboard).
QList<QRect> faces(const QImage &picture)
{
    QList<QRect> found;
    QVector<bool> seen(picture.width() * picture.height());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRect face = faceAt(picture, QPoint(x, y), &seen);
            // The empty rectangle for dark or visited pixels has width 0 and drops out here too,
            // as do small light spots enclosed by a letter.
            if (face.width() >= 15 && face.height() >= 15 && face.height() <= 30 && face.width() <= 240)
                found << face;
        }
    return found;
}

// How dark each pixel of a caption is, 0 (the face) to 1 (the caption's
// colour), with its weighted centre.
struct Ink
{
    QRect box;
    QVector<double> cover; // row by row over box
    // In the coordinates of the source image, not relative to box; (0, 0) when there is no ink.
    QPointF centre;
    double total = 0;
    // Points outside box count as no ink, so likeness can scan the union of two boxes without
    // bounds checks of its own.
    double at(const QPoint &p) const
    {
        return box.contains(p) ? cover[(p.y() - box.top()) * box.width() + p.x() - box.left()] : 0.0;
    }
};

// The face is a vertical gradient: each row's lightest pixel is its face.
Ink inkOf(const QImage &image, const QRect &within)
{
    Ink ink;
    ink.box = within;
    ink.cover.resize(within.width() * within.height());
    QPointF sum;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        // Taken anew for every row: with one value for the whole key, the darker end of the
        // gradient would count as ink. Each row therefore needs at least one pixel free of
        // caption.
        int faceGray = 0;
        for (int x = within.left(); x <= within.right(); ++x)
            faceGray = std::max(faceGray, qGray(image.pixel(x, y)));
        for (int x = within.left(); x <= within.right(); ++x) {
            // 0x30 is 48, just above the gray of the caption colour in drawnInk (44). On a white
            // row that colour gives (255 - 44) / (255 - 48) = 1.02, which is capped at 1.
            double c = double(faceGray - qGray(image.pixel(x, y))) / (faceGray - 0x30);
            // Faint differences are dropped as noise: gray 241 on a 255 row gives 14 / 207 = 0.07
            // and becomes 0.
            c = c < 0.1 ? 0.0 : std::min(c, 1.0);
            ink.cover[(y - within.top()) * within.width() + x - within.left()] = c;
            ink.total += c;
            sum += QPointF(x, y) * c;
        }
    }
    // Without ink the sum would be divided by zero.
    ink.centre = ink.total > 0 ? sum / ink.total : QPointF();
    // Trimmed to the dark part.
    QRect dark;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (ink.at(QPoint(x, y)) > 0)
                dark |= QRect(x, y, 1, 1);
    // A blank caption keeps the full box with all zeros; its total of 0 is what likeness tests.
    if (dark.isEmpty())
        return ink;
    // Only zeros are cut off, so total and centre stay right for the smaller box.
    Ink trimmed = ink;
    trimmed.box = dark;
    trimmed.cover.resize(dark.width() * dark.height());
    for (int y = dark.top(); y <= dark.bottom(); ++y)
        for (int x = dark.left(); x <= dark.right(); ++x)
            trimmed.cover[(y - dark.top()) * dark.width() + x - dark.left()] = ink.at(QPoint(x, y));
    return trimmed;
}

// Shared darkness over combined darkness of two inks laid centre on centre.
double likeness(const Ink &a, const Ink &b)
{
    // Less than one full pixel of ink is blank. Two blanks match fully, a blank and a text not at
    // all. Past this point both inks have a total of at least 1, so the division by either below
    // is sound.
    if (a.total < 1 || b.total < 1)
        return a.total < 1 && b.total < 1 ? 1.0 : 0.0;
    const QPointF d = a.centre - b.centre;
    double best = 0;
    // The centres give only a rough fit, because drawing differences move them a little, so 25
    // shifts around it are tried. A centre distance of 6.4 rounds to 6 and tries 4 to 8.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QPoint shift(qRound(d.x()) + dx, qRound(d.y()) + dy);
            double both = 0, either = 0;
            // The union of both boxes, so that ink only one side has, such as an extra dot or
            // mark, still adds to either and lowers the score.
            const QRect over = a.box | b.box.translated(shift);
            for (int y = over.top(); y <= over.bottom(); ++y)
                for (int x = over.left(); x <= over.right(); ++x) {
                    const double u = a.at(QPoint(x, y)), v = b.at(QPoint(x, y) - shift);
                    // A pixel with 0.8 in one ink and 0.5 in the other adds 0.5 here and 0.8
                    // below. Equal inks laid exactly over each other reach 1.
                    both += std::min(u, v);
                    either += std::max(u, v);
                }
            best = std::max(best, both / either);
        }
    return best;
}

const QString deleteLabel = QStringLiteral("حذف");
const QString spaceLabel = QStringLiteral("مسافة");
const QString shiftLabel = QStringLiteral("⇧ العالي");
// captionOf puts it before a lone mark and captionFont recognises such captions by it, so both
// have to use the same character.
const QChar dottedCircle(0x25CC);

// The caption a key that types `typed` carries: a lone mark sits on a dotted
// circle, a blank is the space bar.
QString captionOf(const QString &typed)
{
    // Must precede trimmed(), which would turn the blank into an empty text and make the space bar
    // look like a key without a caption.
    if (typed == QLatin1String(" "))
        return spaceLabel;
    const QString bare = typed.trimmed();
    // Only the first character decides: a fatha alone gets the circle, a letter followed by a
    // fatha does not. The emptiness test guards at(0).
    if (!bare.isEmpty() && bare.at(0).category() == QChar::Mark_NonSpacing)
        return dottedCircle + bare;
    return bare;
}

// As the pictures draw captions: words in the Kufi, a mark on its circle
// large in the Kufi, letters in the Naskh-like bold face, signs in DejaVu.
QFont captionFont(const QString &caption)
{
    QFont font;
    // Whole labels are compared before the script test: the delete and space labels begin with
    // Arabic letters and would get the 15 pixel letter face, and the shift label begins with an
    // arrow and would get the sign face.
    if (caption == deleteLabel || caption == spaceLabel || caption == shiftLabel) {
        font.setFamilies({QStringLiteral("Droid Arabic Kufi"), QStringLiteral("DejaVu Sans")});
        font.setPixelSize(10);
    } else if (caption.startsWith(dottedCircle)) {
        font.setFamilies({QStringLiteral("Droid Arabic Kufi")});
        font.setPixelSize(17);
    } else if (!caption.isEmpty() && caption.at(0).script() == QChar::Script_Arabic) {
        font.setFamilies({QStringLiteral("Al-Jazeera-Arabic"), QStringLiteral("Droid Arabic Kufi"),
                          QStringLiteral("DejaVu Sans")});
        font.setPixelSize(15);
    } else {
        font.setFamilies({QStringLiteral("DejaVu Sans")});
        font.setPixelSize(11);
    }
    font.setBold(true);
    return font;
}

// Draws a caption as a key of the given size would carry it and returns its ink. Each result is
// kept for the whole run, because every key face is compared with every candidate.
Ink drawnInk(const QString &caption, const QSize &key)
{
    static QHash<QString, Ink> drawn;
    // The size is part of the name because the baseline and the image size depend on it; the same
    // letter on a larger key is a separate entry.
    const QString name = caption + QStringLiteral("@%1x%2").arg(key.width()).arg(key.height());
    const auto known = drawn.constFind(name);
    if (known != drawn.constEnd())
        return *known;
    // Three key widths plus a margin, so a caption wider than its key is not cut off. Its position
    // in the image does not matter, as likeness aligns the centres.
    QImage image(QSize(key.width() * 3, key.height()) + QSize(20, 20), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(captionFont(caption));
    p.setPen(QColor(0x1F, 0x3A, 0x22));
    // A key 26 high puts the baseline at 10 + 19 = 29, as 26 * 3 / 4 is cut to 19.
    p.drawText(QPoint(10, 10 + key.height() * 3 / 4), caption); // a whole pixel, as the pictures do
    p.end();
    return *drawn.insert(name, inkOf(image, image.rect()));
}

// Builds the texts a key face is matched against. The typed texts are added to the fixed ranges,
// so a key that types something outside them can still be recognised.
QStringList candidateCaptions(const QStringList &typed)
{
    // The empty text stands for a key without a caption; it scores 1 on a blank face and 0 on any
    // other.
    QStringList all {QString(), deleteLabel, spaceLabel, shiftLabel};
    const auto addRange = [&](ushort from, ushort to) {
        for (ushort c = from; c <= to; ++c)
            all << captionOf(QString(QChar(c)));
    };
    addRange(0x21, 0x7E); // Latin signs, digits and letters
    addRange(0x060C, 0x060C);
    addRange(0x061B, 0x061B);
    addRange(0x061F, 0x061F);
    addRange(0x0621, 0x063A); // Arabic letters
    addRange(0x0640, 0x0652); // tatweel, letters, the marks
    for (const char16_t c : {u'\u00D7', u'\u00F7', u'\u2018', u'\u2019', u'\u201C', u'\u201D'})
        all << QString(QChar(c));
    // Lam followed by each form of alef: two characters typed by one key.
    for (const char16_t alef : {u'\u0627', u'\u0623', u'\u0625', u'\u0622'})
        all << QString(QChar(0x0644)) + QChar(alef);
    for (const QString &text : typed)
        all << captionOf(text);
    // Marks already carry their circle here, so a typed mark falls together with the one from the
    // range.
    all.removeDuplicates();
    return all;
}

// What the picture shows on the key of that face, and how closely.
QPair<QString, double> readCaption(const QImage &picture, const QRect &face, const QStringList &candidates)
{
    // Only the shown ink is computed per call; the candidates' inks come from the cache in
    // drawnInk.
    const Ink shown = inkOf(picture, face.adjusted(1, 1, -1, -1)); // within the rounded border
    // Starts below the lowest score of 0, so the first candidate is always taken. As only a higher
    // score replaces it, the earlier of two equal candidates wins.
    QPair<QString, double> best {QString(), -1};
    for (const QString &caption : candidates) {
        // The key as drawn: the face with its border.
        const double score = likeness(shown, drawnInk(caption, face.size() + QSize(2, 2)));
        if (score > best.second)
            best = {caption, score};
    }
    return best;
}

// True when at least a third of the area is strongly red: an area of 18 by 18 has 324 pixels and
// needs 108.
bool hasCloseMark(const QImage &picture, const QRect &area)
{
    int red = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // An area may reach beyond the picture; points out there read as 0, which is not red,
            // but still count in the total.
            const QRgb c = picture.rect().contains(x, y) ? picture.pixel(x, y) : 0;
            if (qRed(c) > 150 && qGreen(c) < 100 && qBlue(c) < 100)
                ++red;
        }
    return red * 3 >= area.width() * area.height();
}

// Adds the code points to a text for failure messages, since a lone mark or a blank can hardly be
// told by eye. Lam and alef give U+0644 U+0627 after the quoted text.
QString visible(const QString &text)
{
    QStringList points;
    for (const QChar c : text)
        points << QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    return QLatin1Char('"') + text + QStringLiteral("\" (") + points.join(QLatin1Char(' '))
        + QLatin1Char(')');
}
// picture() converts to the same format; images of different formats never compare equal, whatever
// their pixels.
QImage resourceImage(const QString &path) { return QImage(path).convertToFormat(QImage::Format_ARGB32); }
} // namespace

// Qt Test runs init before and cleanup after each test slot, so every test starts with a new
// window and an open panel, and no test relies on another. The helpers look the panel and keys up
// by object name on every call and keep no pointers to them.
class TestKeyboard : public QObject
{
    Q_OBJECT

    QPointer<FrmWeb> m_web;

    mywidget *panel() { return m_web->findChild<mywidget *>(QStringLiteral("widget")); }
    mywidget *key(const QString &name)
    {
        // Direct children only, so a widget of the same name deeper down is not taken for the key.
        auto *k = panel()->findChild<mywidget *>(name, Qt::FindDirectChildrenOnly);
        Q_ASSERT(k);
        return k;
    }
    // Sends the press straight to the named key, without a release, so the keys have to act on the
    // press alone. It works even if another widget covers the key; click is the one that notices
    // that.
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
        // The value goes into the script between single quotes as it is, so it must hold no quote,
        // backslash or line break.
        js(QStringLiteral("var t = document.getElementsByTagName('textarea')[%1]; t.value = '%2'; t.focus();")
               .arg(n)
               .arg(value));
    }
    QImage picture()
    {
        // A null image if the label is missing; panelLayout checks for both.
        auto *label = panel()->findChild<QLabel *>(QStringLiteral("Lkeybord"));
        return label ? label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32)
                     : QImage();
    }
    void clickKeyboardLink()
    {
        const QWebElement link = m_web->webView()->page()->mainFrame()->findFirstElement(
            QStringLiteral("a[href='#OpenKeyboard']"));
        // A failure here leaves only this helper. Callers find out by waiting for the panel to
        // appear.
        QVERIFY(!link.isNull());
        // The link's geometry is relative to the page while the click is relative to the view;
        // they agree only when the page is scrolled to the top.
        m_web->webView()->page()->mainFrame()->setScrollPosition(QPoint(0, 0));
        const QPoint at = link.geometry().center();
        QTest::mouseClick(m_web->webView(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // Delivers one mouse event directly to target, without moving the real pointer. buttons is the
    // state after the event, hence none for a release.
    void sendMouse(QWidget *target, QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        // The local position is worked out from the global one at the time of sending, so it stays
        // right after an earlier event has moved the panel.
        QMouseEvent event(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    QList<mywidget *> keyAreas()
    {
        // Anchored at both ends, so only map_ followed by digits and nothing else counts as a key
        // area.
        return panel()->findChildren<mywidget *>(QRegularExpression(QStringLiteral("^map_\\d+$")),
                                                 Qt::FindDirectChildrenOnly);
    }
    QRect inPicture(const QWidget *area)
    {
        // Areas and the picture label are both placed in the panel, so subtracting the label's
        // position gives picture coordinates: with the label at (9, 9), an area at (20, 30)
        // becomes (11, 21).
        return area->geometry().translated(-panel()->findChild<QLabel *>(QStringLiteral("Lkeybord"))->pos());
    }
    // A click on the panel where the area lies: the key that takes it.
    void click(const QWidget *area)
    {
        const QPoint at = area->geometry().center();
        // Asks the panel which child is on top at the centre, as a real click would. If that is
        // another widget the check fails and nothing is pressed; walk looks for the failure
        // afterwards.
        QWidget *taker = panel()->childAt(at);
        QVERIFY2(taker == area, qPrintable(area->objectName() + QStringLiteral(" is covered")));
        QTest::mousePress(taker, Qt::LeftButton, Qt::NoModifier, taker->mapFrom(panel(), at));
    }

    // One walk over the code's own key areas, plain or shifted.
    struct Pressed
    {
        // Owned by the window, so a record is valid only until cleanup deletes it.
        mywidget *area;
        enum { Types, Deletes, Shifts, Closes } effect;
        QString typed;
        QImage picture; // what the panel showed when it was pressed
    };
    // Presses each key area once in the wanted shift state and records what happened. A failure
    // returns an empty list, and the caller has to test currentTestFailed because a failed check
    // here does not end the test slot.
    QList<Pressed> walk(bool shifted, const QList<mywidget *> &shiftKeys)
    {
        QList<Pressed> done;
        for (mywidget *k : keyAreas()) {
            // The close key hides the panel, so the next key has to open it again through the
            // link.
            if (!panel()->isVisible()) {
                clickKeyboardLink();
                if (!QTest::qWaitFor([&] { return panel()->isVisible(); }, 5000))
                    return {};
            }
            // Checked before every key, because a shifted press switches shift off again. The
            // plain walk passes no shift keys: there, shift being on means a key failed to switch
            // it back.
            if (m_web->shiftOn != shifted) {
                if (shiftKeys.isEmpty()) {
                    QTest::qFail("shift stays on", __FILE__, __LINE__);
                    return {};
                }
                click(shiftKeys.first());
            }
            // The known start text tells the effects apart: one character fewer is a deletion, and
            // anything after the second is what the key typed.
            focusArea(0, QStringLiteral("ab"));
            // The picture is taken after shift is set and before the press, since the press itself
            // may change or hide it.
            Pressed p {k, Pressed::Types, QString(), picture()};
            click(k);
            if (QTest::currentTestFailed())
                return {};
            const QString value = area(0);
            // Tested first, because closing leaves the text as it was and would otherwise pass for
            // a key that types nothing.
            if (!panel()->isVisible()) {
                p.effect = Pressed::Closes;
            } else if (value == QLatin1String("a")) {
                // Kept apart from typing nothing: a key without text leaves "ab" and stays Types
                // with an empty text.
                p.effect = Pressed::Deletes;
            } else if (shifted ? shiftKeys.contains(k) : m_web->shiftOn) {
                // In the plain walk a shift key is known by shift being on after the press. In the
                // shifted walk it switches shift off just as a letter does, so only the list from
                // the plain walk can tell it.
                p.effect = Pressed::Shifts;
                // A second press switches shift off again, so the next key is pressed plain.
                if (!shifted)
                    click(k);
            }
            // What follows "ab": "abض" gives "ض", while "ab" and "a" both give an empty text.
            p.typed = value.mid(2);
            done << p;
        }
        return done;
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
        // Waits rather than checks once, since the panel need not be visible as soon as the click
        // returns.
        QTRY_VERIFY_WITH_TIMEOUT(panel()->isVisible(), 5000);
    }

    void cleanup()
    {
        // The window takes the panel and its keys with it, and the QPointer becomes null by
        // itself.
        delete m_web;
        TestSupport::flushDeletes();
    }

    // The panel's 52 named key areas, over the picture.
    void panelLayout()
    {
        const QList<mywidget *> areas = keyAreas();
        // Together with the lookup of map_0 to map_51 below, this shows that each name exists
        // exactly once and that there is no other.
        QCOMPARE(areas.size(), 52);
        for (int i = 0; i < 52; ++i) {
            const QString name = QStringLiteral("map_%1").arg(i);
            auto *k = panel()->findChild<mywidget *>(name, Qt::FindDirectChildrenOnly);
            QVERIFY2(k, qPrintable(name));
            QCOMPARE(k->toolTipDuration(), 0);
        }
        auto *label = panel()->findChild<QLabel *>(QStringLiteral("Lkeybord"));
        QVERIFY(label);
        QCOMPARE(panel()->findChildren<QLabel *>().size(), 1);
        QCOMPARE(label->geometry(), QRect(9, 9, 397, 158));
        QCOMPARE(label->toolTipDuration(), 0);
        QVERIFY(!picture().isNull());
        // The panel opens with the plain picture; ky2 is the shifted one.
        QCOMPARE(picture(), resourceImage(QStringLiteral(":/Resources/html/ky1.png")));
        // Every key drawn in either picture can be pressed.
        for (const QString &path :
             {QStringLiteral(":/Resources/html/ky1.png"), QStringLiteral(":/Resources/html/ky2.png")}) {
            const QList<QRect> drawn = faces(resourceImage(path));
            QCOMPARE(drawn.size(), 51); // all but the round close mark
            for (const QRect &face : drawn) {
                // The opposite of inPicture: the label's position is added to get from the picture
                // to the panel.
                QWidget *at = panel()->childAt(face.center() + label->pos());
                // Where no key lies, childAt may return the picture label. The cast is harmless
                // then, as the pointer is only compared and never followed.
                QVERIFY2(at && areas.contains(static_cast<mywidget *>(at)),
                         qPrintable(QStringLiteral("the key drawn at %1,%2 has no area")
                                        .arg(face.center().x())
                                        .arg(face.center().y())));
            }
        }
    }

    // Every key area, pressed plain and shifted into a real text area, does
    // what the picture shows on the key beneath it.
    void everyKeyDoesWhatItShows()
    {
        DialogScript script;
        const QList<Pressed> plain = walk(false, {});
        QVERIFY(!QTest::currentTestFailed());
        QList<mywidget *> shiftKeys;
        for (const Pressed &p : plain)
            if (p.effect == Pressed::Shifts)
                shiftKeys << p.area;
        // walk(true) presses the first of them, so the list must not be empty.
        QCOMPARE(shiftKeys.size(), 2);
        const QList<Pressed> shifted = walk(true, shiftKeys);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(script.messages.isEmpty());

        QStringList typed;
        for (const QList<Pressed> *pass : {&plain, &shifted})
            for (const Pressed &p : *pass)
                typed << p.typed;
        // Built from both walks, so a plain key that shows its shifted text, or the reverse, is
        // read as that text and reported by name.
        const QStringList candidates = candidateCaptions(typed);
        int closeKeys = 0;
        QStringList wrong;
        for (const QList<Pressed> *pass : {&plain, &shifted})
            for (const Pressed &p : *pass) {
                const QString where =
                    p.area->objectName() + (pass == &shifted ? QStringLiteral(" shifted") : QString());
                const QRect area = inPicture(p.area);
                if (p.effect == Pressed::Closes) {
                    QVERIFY2(hasCloseMark(p.picture, area),
                             qPrintable(where + QStringLiteral(" closes: no close mark")));
                    // Counted in the plain walk only, as the same key closes in the shifted walk
                    // too; the sum must be 1 at the end.
                    closeKeys += pass == &plain;
                    continue;
                }
                QString expected;
                switch (p.effect) {
                case Pressed::Deletes:
                    expected = deleteLabel;
                    break;
                case Pressed::Shifts:
                    expected = shiftLabel;
                    break;
                default:
                    // A key that typed nothing gets an empty caption here, so its face must be
                    // blank in that picture.
                    expected = captionOf(p.typed);
                }
                if (p.effect != Pressed::Types)
                    QVERIFY2(p.typed.isEmpty() || p.effect == Pressed::Deletes, qPrintable(where));
                // Starts near the corner of the area rather than at its centre, where the seed
                // could hit the dark caption and find no face.
                const QRect face = faceAt(p.picture, area.topLeft() + QPoint(3, 3));
                QVERIFY2(!face.isEmpty(), qPrintable(where + QStringLiteral(" lies over no drawn key")));
                const QPair<QString, double> shown = readCaption(p.picture, face, candidates);
                // Mismatches are collected instead of failing at once, so one run names every
                // wrong key.
                if (shown.first != expected)
                    wrong << QStringLiteral("%1 types %2 but shows %3")
                                 .arg(where, visible(p.typed), visible(shown.first));
            }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        QCOMPARE(closeKeys, 1);
    }

    void shift()
    {
        DialogScript script;
        const QImage plain = resourceImage(QStringLiteral(":/Resources/html/ky1.png"));
        const QImage shifted = resourceImage(QStringLiteral(":/Resources/html/ky2.png"));
        QVERIFY(plain != shifted);

        // A letter is there first, so the fatha typed next has something to sit on.
        focusArea(0, QStringLiteral("ب"));
        press(QStringLiteral("map_49"));
        QCOMPARE(picture(), shifted);
        press(QStringLiteral("map_22")); // ض shifted: a fatha
        QCOMPARE(area(0), QString::fromUtf16(u"\u0628\u064E"));
        // Shift holds for one key only: the picture and the flag go back together.
        QVERIFY(!m_web->shiftOn);
        QCOMPARE(picture(), plain);

        // The other shift key. A key without shifted text adds nothing but still uses the shift
        // up.
        press(QStringLiteral("map_48"));
        press(QStringLiteral("map_36")); // ك has no shifted text
        QCOMPARE(area(0), QString::fromUtf16(u"\u0628\u064E"));
        QVERIFY(!m_web->shiftOn);
        QCOMPARE(picture(), plain);

        // Shift pressed twice, once on each shift key, cancels itself.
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
        // Deleting in an empty area must do nothing and raise no message.
        press(QStringLiteral("map_13"));
        QCOMPARE(area(0), QString());
        press(QStringLiteral("map_16"));
        press(QStringLiteral("map_16"));
        press(QStringLiteral("map_50"));
        press(QStringLiteral("map_34"));
        // Two presses of map_16, the space bar and an alef, in this order.
        QCOMPARE(area(0), QStringLiteral("خخ ا"));
        press(QStringLiteral("map_13"));
        // Only the alef goes; the blank before it stays, so one press removes one character and
        // does not trim.
        QCOMPARE(area(0), QStringLiteral("خخ "));
        QVERIFY(script.messages.isEmpty());
    }

    // The page script keeps a limited area within its limit.
    void fullLimitedArea()
    {
        // Two of the three allowed letters, so exactly one more key fits.
        focusArea(1, QStringLiteral("ab"));
        press(QStringLiteral("map_22"));
        QCOMPARE(area(1), QStringLiteral("abض"));
        // Searched from the parent of the second area, so the note read is the one beside that
        // area.
        const QString note = js(QStringLiteral("document.getElementsByTagName('textarea')[1].parentNode."
                                               "querySelector('#msgtxt').innerHTML"))
                                 .toString();
        QCOMPARE(note, QStringLiteral("عدد الحروف المتبقية :0"));
        // At the limit further keys change nothing: neither a fourth letter nor a replaced one.
        press(QStringLiteral("map_19"));
        press(QStringLiteral("map_41"));
        QCOMPARE(area(1), QStringLiteral("abض"));
    }

    void noFocusedField()
    {
        DialogScript script;
        // Moves the focus to an input of the choice question, so a field has the focus but none
        // that takes text.
        js(QStringLiteral(
            "document.activeElement.blur(); document.getElementsByTagName('input')[0].focus();"));
        press(QStringLiteral("map_22"));
        QCOMPARE(script.texts(), QStringList {QStringLiteral("من فضلك : ضع المؤشر حيث تريد الكتابة")});
        press(QStringLiteral("map_50"));
        // The space bar asks for a field as the letters do, which makes a second message.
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
        // Both halves are cut to whole pixels one by one: a window 1001 wide and a panel 416 wide
        // give 500 - 208 = 292.
        const QPoint opened(m_web->width() / 2 - p->width() / 2, 250);
        QCOMPARE(p->pos(), opened);

        // The picture label begins at y = 9, so y = 4 is on the bare edge of the panel.
        const QPoint grab = p->mapToGlobal(QPoint(200, 4)); // the panel, not a key
        QCOMPARE(p->childAt(QPoint(200, 4)), nullptr);
        sendMouse(p, QEvent::MouseButtonPress, grab, Qt::LeftButton);
        QVERIFY(m_web->dragging);
        sendMouse(p, QEvent::MouseMove, grab + QPoint(-30, 40), Qt::LeftButton);
        QCOMPARE(p->pos(), opened + QPoint(-30, 40));
        sendMouse(p, QEvent::MouseButtonRelease, grab + QPoint(-30, 40), Qt::NoButton);
        QVERIFY(!m_web->dragging);
        // After the release a move must not take the panel along, even from where it was held.
        sendMouse(p, QEvent::MouseMove, grab + QPoint(50, 50), Qt::NoButton);
        QCOMPARE(p->pos(), opened + QPoint(-30, 40));

        press(QStringLiteral("map_51"));
        QVERIFY(!p->isVisible());
        clickKeyboardLink();
        QTRY_VERIFY_WITH_TIMEOUT(p->isVisible(), 5000);
        // Opening places the panel anew; the dragged position is not remembered.
        QCOMPARE(p->pos(), opened);
    }
};

// The class is declared in a source file, so its moc output has to be included below for the slots
// to be found and the program to link.
VORLESK_TEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
