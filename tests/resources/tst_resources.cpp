// The compiled-in pictures, fonts, style sheets and pages: every path the
// client asks for exists, has the size the windows and pages rely on, and
// the style sheets only point at pictures that are really there.

#include "support/testmain.h"

#include "core/exampage.h"
#include "core/gradetext.h"
#include "taking/FrmWeb.h"
#include "taking/mywidget.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>
#include <algorithm>
#include <functional>

namespace {

// An unreadable file and an empty one both come back as an empty string, so styleSheetPictures
// needs just one isEmpty() check to catch either case.
QString readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The url(...) targets of a style sheet, quotes removed.
QStringList urls(const QString &sheet)
{
    // Targets are returned in sheet order with repeats kept; a sheet without any url() gives an
    // empty list.
    QStringList found;
    // The capture stops at the first quote or closing parenthesis, so url("qrc:/a.png") and
    // url(qrc:/a.png) both give qrc:/a.png. Blanks before the parenthesis of an unquoted target
    // are still inside the capture, which is why it is trimmed below.
    static const QRegularExpression url(QStringLiteral("url\\(\\s*[\"']?([^\"')]+)[\"']?\\s*\\)"));
    auto it = url.globalMatch(sheet);
    while (it.hasNext())
        found << it.next().captured(1).trimmed();
    return found;
}

// Folder names under html/themes. pictures_data combines each with the eight frame pieces, so a
// theme added here needs all eight pictures.
const char *const kThemes[] = {"img",     "zakhrafa", "zakhrafa2", "mashaf",
                               "mashaf2", "mashaf3",  "arabesque", "arabesque2"};
// These names serve twice: as file names without .png, and in pageFramePainted as the ids of the
// table cells that show the pictures. Renaming one means changing the pictures and the page
// together.
const char *const kFramePieces[] = {"top_left", "top",      "top_right", "left",
                                    "right",    "bot_left", "bot",       "bot_right"};

// Shows the page and waits until it is loaded with its style sheet and pictures.
bool showPage(QWebView &view, const QString &html)
{
    // The spy must exist before setHtml(), because the page may finish loading inside that call.
    // In that case loaded is already filled, and waiting for another signal would only run into
    // the timeout.
    QSignalSpy loaded(&view, &QWebView::loadFinished);
    view.setHtml(html, QUrl());
    // The signal's argument tells whether loading succeeded. It is read only after a signal has
    // arrived, since first() on an empty spy is invalid; after 5 seconds without one the result is
    // false.
    return (!loaded.isEmpty() || loaded.wait(5000)) && loaded.first().first().toBool();
}

// Hues lie on a circle of 360 degrees, so the shorter way round counts. For 350 and 10 the plain
// difference is 340, and min(340, 20) gives 20.
int hueDistance(int a, int b)
{
    const int d = qAbs(a - b) % 360;
    return qMin(d, 360 - d);
}

} // namespace

// Qt Test pairs each slot ending in _data with the test of the same name and runs that test once
// for every row. The remaining tests have no table and run once.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void pictures_data();
    void pictures();
    void personIcons_data();
    void personIcons();
    void keyboardPictures_data();
    void keyboardPictures();
    void fonts_data();
    void fonts();
    void styleSheetPictures_data();
    void styleSheetPictures();
    void pageShows_data();
    void pageShows();
    void pageFramePainted();
    void applicationStyleApplies();
    void emptyPage();
};

void TestResources::pictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size"); // invalid: any size

    // A default QSize is -1 by -1. pictures() compares a side only when it is above 0, so such a
    // row just asks that the picture exists and can be decoded.
    const QSize any;
    // The path is also the row name, so a failure names its picture.
    const auto row = [](const QString &path, const QSize &size) {
        QTest::newRow(qPrintable(path)) << path << size;
    };
    row(QStringLiteral(":/Resources/Internet.png"), any);
    row(QStringLiteral(":/Resources/bb.png"), any);
    row(QStringLiteral(":/Resources/lg.png"), QSize(329, 409)); // the fixed information window
    row(QStringLiteral(":/Resources/logo.png"), any);
    row(QStringLiteral(":/Resources/Basmala.png"), any);
    row(QStringLiteral(":/Resources/html/clavi.jpg"), QSize(68, 33));
    row(QStringLiteral(":/Resources/html/ky1.png"), QSize(397, 158));
    row(QStringLiteral(":/Resources/html/ky2.png"), QSize(397, 158));
    // msn0 to msn5 appear again in personIcons, which looks at their colour; here only their size
    // matters.
    for (const char *icon : {"msg", "copy", "pdf", "doc", "msn0", "msn1", "msn2", "msn3", "msn4", "msn5"})
        row(QStringLiteral(":/Resources/icons/%1.png").arg(QLatin1String(icon)), QSize(32, 32));
    // Corners are 30 x 30; the page style gives the bands a thickness of 30.
    for (const char *theme : kThemes) {
        const QString dir = QStringLiteral(":/Resources/html/themes/%1/").arg(QLatin1String(theme));
        for (const char *piece : kFramePieces) {
            const QString name = QLatin1String(piece);
            // Corners keep 30 x 30. For a band the direction in which it repeats is set to -1 and
            // left unchecked: top and bot must be 30 high with free width, left and right 30 wide
            // with free height.
            QSize size(30, 30);
            if (name == QLatin1String("top") || name == QLatin1String("bot"))
                size = QSize(-1, 30);
            else if (name == QLatin1String("left") || name == QLatin1String("right"))
                size = QSize(30, -1);
            row(dir + name + QStringLiteral(".png"), size);
        }
    }
    // Only mashaf3 has these extra pictures, r1.png to r4.png, so they stand outside the loop over
    // the themes.
    for (int i = 1; i <= 4; ++i)
        row(QStringLiteral(":/Resources/html/themes/mashaf3/r%1.png").arg(i), any);
}

void TestResources::pictures()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    const QImage image(path);
    // QImage is also null when the file exists but its contents cannot be decoded, so this catches
    // a broken picture that the check above lets through.
    QVERIFY2(!image.isNull(), qPrintable(path));
    // Each side is tested by itself because the bands fix only one of the two.
    if (size.width() > 0)
        QCOMPARE(image.width(), size.width());
    if (size.height() > 0)
        QCOMPARE(image.height(), size.height());
}

void TestResources::personIcons_data()
{
    // Hues are in degrees as QColor counts them. msn0 and msn5 share hue 0 and are separated by
    // the pale flag alone, which selects different lightness limits in personIcons.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("hue");
    QTest::addColumn<bool>("pale");

    QTest::newRow("msn0 red") << QStringLiteral(":/Resources/icons/msn0.png") << 0 << false;
    QTest::newRow("msn1 blue") << QStringLiteral(":/Resources/icons/msn1.png") << 220 << false;
    QTest::newRow("msn2 orange") << QStringLiteral(":/Resources/icons/msn2.png") << 32 << false;
    QTest::newRow("msn3 green") << QStringLiteral(":/Resources/icons/msn3.png") << 125 << false;
    QTest::newRow("msn4 violet") << QStringLiteral(":/Resources/icons/msn4.png") << 275 << false;
    QTest::newRow("msn5 pale red") << QStringLiteral(":/Resources/icons/msn5.png") << 0 << true;
}

// The supervisors' account types are told apart by the colour of the figure alone.
void TestResources::personIcons()
{
    QFETCH(QString, path);
    QFETCH(int, hue);
    QFETCH(bool, pale);

    // Converting a null image gives a null image again, so the check after this line still notices
    // a picture that did not load.
    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            // Transparent background and soft edge pixels are left out; their colour values would
            // shift the mean away from the colour of the figure.
            if (qAlpha(c) < 200)
                continue;
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
            ++n;
        }
    // This also protects the divisions below from n being 0. Of the 1024 pixels of a 32 x 32 icon,
    // more than 150 must be nearly opaque, about 15 percent.
    QVERIFY2(n > 150, "the figure covers too little of the icon");
    const QColor mean(int(r / n), int(g / n), int(b / n));
    // With a tolerance of 20 degrees, orange at 32 accepts 12 to 52, and red at 0 accepts 340 to
    // 20 across the zero point.
    QVERIFY2(hueDistance(mean.hslHue(), hue) <= 20,
             qPrintable(QStringLiteral("hue %1, expected about %2").arg(mean.hslHue()).arg(hue)));
    // The gap between the two limits, above 165 for pale and below 150 for the others, keeps the
    // two red icons clearly apart. The saturation limit also rejects a grey figure, whose hue
    // QColor reports as -1, only one step from red.
    if (pale)
        QVERIFY2(mean.lightness() > 165, qPrintable(QString::number(mean.lightness())));
    else
        QVERIFY2(mean.lightness() < 150 && mean.hslSaturation() > 120,
                 qPrintable(QStringLiteral("lightness %1, saturation %2")
                                .arg(mean.lightness())
                                .arg(mean.hslSaturation())));
}

void TestResources::keyboardPictures_data()
{
    QTest::addColumn<bool>("shifted");
    QTest::newRow("plain") << false;
    QTest::newRow("shifted") << true;
}

// The key areas of the exam window's keyboard panel lie over drawn keys:
// near each corner of an area there is a light key face, not the dark body
// of the keyboard.
void TestResources::keyboardPictures()
{
    QFETCH(bool, shifted);
    TestSupport::resetClient();
    // The window is never shown; the test relies on the geometry its widgets have after
    // construction.
    FrmWeb window;
    auto *panel = window.findChild<mywidget *>(QStringLiteral("widget"));
    QVERIFY(panel);
    auto *label = panel->findChild<QLabel *>(QStringLiteral("Lkeybord"), Qt::FindDirectChildrenOnly);
    QVERIFY(label);
    QList<QWidget *> keys;
    QWidget *closeKey = nullptr;
    QWidget *shiftKey = nullptr;
    // The key areas are found by their map_ object names, and their tool tips tell the special
    // ones apart. The close key is kept out of the list because its corner carries a red mark and
    // would fail the test for a light face. The shift key stays in the list, and if several have
    // that tool tip the first one found is pressed.
    for (QWidget *key : panel->findChildren<mywidget *>(QRegularExpression(QStringLiteral("^map_")),
                                                        Qt::FindDirectChildrenOnly)) {
        if (key->toolTip() == QLatin1String("close"))
            closeKey = key;
        else
            keys << key;
        if (!shiftKey && key->toolTip() == QLatin1String("shift"))
            shiftKey = key;
    }
    QVERIFY(!keys.isEmpty());
    QVERIFY(closeKey);
    QVERIFY(shiftKey);
    // Only a press is sent, without a release, so the window has to change its picture on the
    // press itself.
    if (shifted)
        QTest::mousePress(shiftKey, Qt::LeftButton);
    // In the plain row nothing was pressed, so this also proves that a new window starts
    // unshifted.
    QCOMPARE(window.shiftOn, shifted);

    const QImage image = label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
    // The same size that pictures_data demands of ky1.png and ky2.png.
    QCOMPARE(image.size(), QSize(397, 158));
    // With the label exactly as large as its picture, one label pixel is one picture pixel and the
    // key areas need no scaling.
    QCOMPARE(label->size(), image.size());
    // Keys and label are both children of the panel, so subtracting the label's position turns a
    // key's geometry into picture coordinates.
    const QPoint offset = label->pos();
    for (QWidget *key : keys) {
        const QRect r = key->geometry().translated(-offset);
        // The samples sit 3 pixels inside the area to keep clear of its very edge. QRect's right
        // and bottom are the last pixels that still belong to it, so -3 mirrors +3 exactly.
        const QPoint corners[] = {r.topLeft() + QPoint(3, 3), r.topRight() + QPoint(-3, 3),
                                  r.bottomLeft() + QPoint(3, -3), r.bottomRight() + QPoint(-3, -3)};
        for (const QPoint &p : corners) {
            // The position is checked first because pixel() gives no usable colour outside the
            // picture.
            QVERIFY2(image.rect().contains(p), qPrintable(key->objectName()));
            QVERIFY2(qGray(image.pixel(p)) >= 150,
                     qPrintable(QStringLiteral("%1 at %2,%3 is not over a key")
                                    .arg(key->objectName())
                                    .arg(p.x())
                                    .arg(p.y())));
        }
    }
    // The keys of a row are drawn in one line, 7 and 8 too (their areas sit
    // one and two pixels higher): the face of every key begins at one height.
    QMap<int, QList<int>> faceTops; // by row
    for (QWidget *key : keys) {
        const QRect r = key->geometry().translated(-offset);
        const int x = r.x() + 3; // beside the caption
        // The search starts up to 6 pixels above the area, since a face may begin higher than the
        // area laid over it, and is held at 0 for the top row.
        int y = qMax(0, r.y() - 6);
        // Moves down past the dark body to the first light pixel, using the same limit of 150 as
        // the corner check. If there is none, y ends one below the area.
        while (y <= r.bottom() && qGray(image.pixel(x, y)) < 150)
            ++y;
        // Adding 5 before dividing by the row height of 25 keeps areas that sit slightly higher in
        // their row: tops of 30, 29 and 28 give 35, 34 and 33, all row 1.
        faceTops[(key->y() + 5) / 25] << y;
    }
    // adjacent_find with not_equal_to looks for two neighbours that differ; reaching the end means
    // all tops of the row are equal. For 12, 12, 14 it stops at the second 12 and the message
    // reports 12/14.
    for (auto it = faceTops.cbegin(); it != faceTops.cend(); ++it)
        QVERIFY2(std::adjacent_find(it.value().cbegin(), it.value().cend(), std::not_equal_to<int>())
                     == it.value().cend(),
                 qPrintable(
                     QStringLiteral("a row of keys is drawn unevenly: tops %1")
                         .arg(QString::number(*std::min_element(it.value().cbegin(), it.value().cend()))
                              + QLatin1Char('/')
                              + QString::number(*std::max_element(it.value().cbegin(), it.value().cend())))));
    // The close key carries a red close mark.
    const QRgb close = image.pixel(closeKey->geometry().translated(-offset).topLeft() + QPoint(3, 7));
    QVERIFY2(qRed(close) > 150 && qGreen(close) < 100 && qBlue(close) < 100,
             "no close mark on the close key");
}

void TestResources::fonts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("style");

    // The family is the name stored inside the font, which need not resemble the file name:
    // DroidKufi-Bold.ttf must answer to Droid Arabic Kufi, the family pageShows expects on the
    // note lines.
    QTest::newRow("Al-Jazeera bold") << QStringLiteral(":/Resources/font/Al-Jazeera-Arabic-Bold.ttf")
                                     << QStringLiteral("Al-Jazeera-Arabic") << QStringLiteral("Bold");
    QTest::newRow("Kufi bold") << QStringLiteral(":/Resources/font/DroidKufi-Bold.ttf")
                               << QStringLiteral("Droid Arabic Kufi") << QStringLiteral("Bold");
    QTest::newRow("Kufi regular") << QStringLiteral(":/Resources/font/DroidKufi-Regular.ttf")
                                  << QStringLiteral("Droid Arabic Kufi") << QStringLiteral("Regular");
}

void TestResources::fonts()
{
    QFETCH(QString, path);
    QFETCH(QString, family);
    QFETCH(QString, style);

    const int id = QFontDatabase::addApplicationFont(path);
    // addApplicationFont() returns -1 when the file is missing or is not a usable font.
    QVERIFY2(id >= 0, qPrintable(path));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    QVERIFY(!families.isEmpty());
    QCOMPARE(families.first(), family);
    QFontDatabase db;
    // Both Kufi files report the same family, so only the style shows that the bold and the
    // regular face are each present.
    QVERIFY2(db.styles(family).contains(style), qPrintable(db.styles(family).join(QLatin1Char(','))));
    // Without Arabic glyphs of its own a font would still load, but Qt would draw the Arabic text
    // with some other font.
    QVERIFY(db.writingSystems(family).contains(QFontDatabase::Arabic));
}

void TestResources::styleSheetPictures_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("scheme"); // what every url() starts with before ":/"
    QTest::addColumn<QStringList>("required");

    const QString styles = QStringLiteral(":/Resources/webkit_styles/");
    QStringList application;
    // The names must be spelled as the files are, righ.png included, because they are compared
    // letter by letter with the paths in the sheet.
    for (const char *name : {"bk.png", "bk2.png", "horizontal-thumb-active.png", "vertical-thumb-active.png",
                             "left.png", "righ.png", "up.png", "down.png"})
        application << styles + QLatin1String(name);
    // A Qt style sheet names resources directly as :/..., so there is no scheme to strip; the
    // page's CSS below needs qrc: in front for WebKit.
    QTest::newRow("stylesheet.qss") << QStringLiteral(":/Resources/stylesheet.qss") << QString()
                                    << application;

    QStringList page;
    // Of all themes, only arabesque2 is required of the page style; pageFramePainted compares
    // against the same folder.
    for (const char *piece : kFramePieces)
        page << QStringLiteral(":/Resources/html/themes/arabesque2/%1.png").arg(QLatin1String(piece));
    for (const char *name : {"bk.png", "bk2.png", "left.png", "righ.png", "up.png", "down.png",
                             "horizontal-thumb.png", "vertical-thumb.png", "horizontal-thumb-hover.png",
                             "vertical-thumb-active.png", "up-inactive.png", "bk-inactive.png"})
        page << styles + QLatin1String(name);
    QTest::newRow("style.css") << QStringLiteral(":/Resources/html/style.css") << QStringLiteral("qrc")
                               << page;
}

void TestResources::styleSheetPictures()
{
    QFETCH(QString, sheet);
    QFETCH(QString, scheme);
    QFETCH(QStringList, required);

    const QString text = readResource(sheet);
    QVERIFY2(!text.isEmpty(), qPrintable(sheet));
    QSet<QString> used;
    for (const QString &url : urls(text)) {
        // The scheme is required as well as the path, so a relative or web address in the sheet
        // fails here.
        QVERIFY2(url.startsWith(scheme + QStringLiteral(":/Resources/")), qPrintable(url));
        // Dropping the scheme leaves a path that QFile can open: qrc:/Resources/html/a.png without
        // its first three letters is :/Resources/html/a.png.
        const QString path = url.mid(scheme.size());
        QVERIFY2(QFile::exists(path), qPrintable(url + QStringLiteral(" is missing")));
        QVERIFY2(!QImage(path).isNull(), qPrintable(url + QStringLiteral(" is no picture")));
        used.insert(path);
    }
    // The loop above passes when the sheet has no url() at all, so the pictures that must be used
    // are checked separately. The sheet may use others besides these.
    for (const QString &path : required)
        QVERIFY2(used.contains(path), qPrintable(sheet + QStringLiteral(" does not use ") + path));
}

// A rendered exam page and a graded answered page: every block of the pages
// looks as the page style makes it look, read from what WebKit computed and
// painted.
void TestResources::pageShows_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("property"); // computed style, or "box width"/"box height" as drawn
    QTest::addColumn<QString>("value");

    // Selector and property together form the row name, such as "#total color", so each pair
    // should appear only once.
    const auto row = [](const char *selector, const char *property, const char *value) {
        QTest::newRow(qPrintable(QLatin1String(selector) + QLatin1Char(' ') + QLatin1String(property)))
            << QString::fromLatin1(selector) << QString::fromLatin1(property) << QString::fromLatin1(value);
    };
    const char *const blue = "rgb(0, 0, 255)";
    const char *const red = "rgb(255, 0, 0)";
    row("#table1", "background-color", "rgb(255, 255, 204)");
    row("#table1", "border-collapse", "collapse");
    row("#table1 td", "padding-top", "0px");
    row("#top_left", "box width", "30");
    row("#top_left", "box height", "30");
    row("#top", "background-repeat", "repeat-x");
    row("#left", "background-repeat", "repeat-y");
    row("#bot", "box height", "30");
    row("#txt", "margin-left", "40px");
    row("#txt", "padding-right", "10px");
    row("#headtab", "padding-bottom", "10px");
    row("#basmal", "color", blue);
    row("#basmal", "margin-bottom", "15px");
    row("#userinfo", "float", "left");
    row("#userinfo", "color", blue);
    row("#brimolinfo", "float", "right");
    row("#brimolinfo", "color", "rgb(102, 0, 0)");
    row("#mada", "text-align", "center");
    row("#mada", "margin-top", "30px");
    row("#total", "color", red);
    row("#total", "box width", "300");
    row("#total", "clear", "both");
    row("#txtab", "margin-left", "20px");
    row("#soal", "color", red);
    row("#soal", "font-weight", "bold");
    row("#soal2", "font-weight", "bold");
    row("#soaltxt", "padding-right", "30px");
    row("#texarea", "height", "60px");
    row("#texarea", "resize", "none");
    row("#notetxt", "font-family", "'Droid Arabic Kufi'");
    row("#notetxt", "color", blue);
    row("#notetxt", "font-size", "10px");
    row("#msgtxt", "font-family", "'Droid Arabic Kufi'");
    row("#msgtxt", "color", red);
    row("#note2", "box width", "170"); // 160 with 4 px padding and a 1 px border
    row("#note2", "background-color", "rgb(187, 240, 137)");
    row("#note2", "border-top-color", "rgb(75, 143, 41)");
    row("#note2", "border-top-left-radius", "6px");
    row("#note2", "color", red);
    row("#nokta", "color", blue);
}

void TestResources::pageShows()
{
    QFETCH(QString, selector);
    QFETCH(QString, property);
    QFETCH(QString, value);

    // A limited text question (its note and remaining-letters line), a
    // choice, and the same exam answered and graded question by question.
    const auto header = [](std::optional<QString> total) {
        return PageHeader {studentLines(QStringLiteral("أحمد"), QStringLiteral("a@x.org")),
                           QStringLiteral("معهد النور"), QStringLiteral("الفقه"), total};
    };
    // Rows for these two selectors are read from the graded page, the rest from the blank one.
    // #notetxt does not begin with #note2 and so stays with the blank exam.
    const bool answered =
        selector.startsWith(QLatin1String("#note2")) || selector.startsWith(QLatin1String("#nokta"));
    // Both documents hold the same two questions: a text question of kind 1, and a choice of kind
    // 3 with two options. The blank one has a limit of 50 for the text; the answered one has the
    // text itself and [on] or [no] before each option.
    const QString page = answered
        ? applyGrades(fillPageHeader(renderAnsweredExam(QStringLiteral(
                                         "2<:>ما الركن<:>1<:>الصلاة<:>اختر<:>3<:>2<:>[on]نعم<:>[no]لا")),
                                     header(std::nullopt)),
                      QStringLiteral("0::5:3"))
              .html
        : fillPageHeader(renderExam(QStringLiteral("2|ما الركن|1|50|اختر|3|2|نعم|لا")),
                         header(QStringLiteral("المجموع")));
    QWebView view;
    view.resize(900, 700);
    QVERIFY(showPage(view, page));
    QWebFrame *frame = view.page()->mainFrame();
    // Setting value from a script raises no input event, so the page's textchange() is called by
    // hand. The graded page may have no such field, hence the test for t.
    frame->evaluateJavaScript(QStringLiteral(
        "var t = document.getElementById('texarea'); if (t) { t.value = 'ab'; textchange(t); }"));
    // Ids may repeat when a page has several questions; the first match is the one measured.
    const QWebElement element = frame->findFirstElement(selector);
    QVERIFY2(!element.isNull(), qPrintable(selector));
    QString shown;
    // geometry() is the drawn box with padding and border, unlike the computed width, which by
    // default covers the content only.
    if (property == QLatin1String("box width"))
        shown = QString::number(element.geometry().width());
    else if (property == QLatin1String("box height"))
        shown = QString::number(element.geometry().height());
    else
        shown = element.styleProperty(property, QWebElement::ComputedStyle);
    QCOMPARE(shown, value);
}

// The frame's pictures are painted where the frame cells are: each corner
// shows its picture over the page colour, and each band repeats its own.
void TestResources::pageFramePainted()
{
    QWebView view;
    view.resize(900, 700);
    // The frame and header alone (a question of no known kind): a bare view
    // lacks the windows' script that keeps Arabic lines off the frame, and
    // WebKit's fields crash when painted under the application style sheet.
    QVERIFY(showPage(view, renderExam(QStringLiteral("1|x|9"))));
    QWebFrame *frame = view.page()->mainFrame();
    // The view is never shown, so the viewport gets its size here; positions from geometry() and
    // pixels of the image then agree.
    view.page()->setViewportSize(view.size());
    QImage page(view.size(), QImage::Format_ARGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    frame->render(&painter);
    painter.end();

    const QString themes = QStringLiteral(":/Resources/html/themes/arabesque2/");
    for (const char *piece : kFramePieces) {
        const QString name = QLatin1String(piece);
        const QRect cell = frame->findFirstElement(QLatin1Char('#') + name).geometry();
        // A missing element has an empty rectangle, so this catches both an absent cell and one
        // without any area.
        QVERIFY2(!cell.isEmpty(), piece);
        // The expected picture is as large as the page, so the same x and y address both images in
        // the comparison.
        QImage picture(page.size(), QImage::Format_ARGB32);
        picture.fill(QColor(0xFF, 0xFF, 0xCC)); // the page colour under the picture
        QPainter tiles(&picture);
        const QPixmap tile(themes + name + QStringLiteral(".png"));
        QVERIFY2(!tile.isNull(), piece);
        const bool across = name == QLatin1String("top") || name == QLatin1String("bot");
        const bool down = name == QLatin1String("left") || name == QLatin1String("right");
        // Bands repeat their picture along the cell; corners show it once.
        const QRect checked = QRect(cell.topLeft(),
                                    across     ? QSize(cell.width(), tile.height())
                                        : down ? QSize(tile.width(), cell.height())
                                               : tile.size())
                                  .intersected(cell);
        // Tiling starts at the top left of the cell, so a page style that shifts the background
        // would show up as differing pixels.
        tiles.drawTiledPixmap(checked, tile);
        tiles.end();
        int differ = 0;
        QRect where;
        for (int y = checked.top(); y <= checked.bottom(); ++y)
            for (int x = checked.left(); x <= checked.right(); ++x) {
                const QRgb a = page.pixel(x, y), b = picture.pixel(x, y);
                // The three channel differences are added up, and a sum of up to 24 out of a
                // possible 765 passes, leaving room for rounding when half-transparent pixels are
                // blended.
                if (qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) > 24) {
                    // Besides the count, the smallest rectangle around all differing pixels is
                    // kept for the failure message.
                    ++differ;
                    where |= QRect(x, y, 1, 1);
                }
            }
        // At most one pixel in a hundred may differ: a 30 x 30 corner has 900, so 9 pass (900 <=
        // 900) and 10 fail (1000 > 900).
        QVERIFY2(differ * 100 <= checked.width() * checked.height(),
                 qPrintable(QStringLiteral("%1: %2 of %3 pixels are not its picture (%4,%5 %6x%7)")
                                .arg(name)
                                .arg(differ)
                                .arg(checked.width() * checked.height())
                                .arg(where.x())
                                .arg(where.y())
                                .arg(where.width())
                                .arg(where.height())));
    }
}

// The client reads the sheet as 8-bit text up to a zero byte, and Qt drops a
// sheet it cannot parse: check both through what the sheet does to widgets.
void TestResources::applicationStyleApplies()
{
    QFile file(QStringLiteral(":/Resources/stylesheet.qss"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.isEmpty());
    // The cast to uchar matters where char is signed: a byte such as 0xD9 would be negative there
    // and slip under 0x80.
    for (char c : bytes)
        QVERIFY2(c != '\0' && uchar(c) < 0x80, "the style sheet must stay plain ASCII");

    // The sheet applies to the whole application, so the earlier one is kept and put back at the
    // end for the tests that follow.
    const QString previous = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromLatin1(bytes));
    QPushButton button(QStringLiteral("ok"));
    // Widgets that are never shown are not polished by themselves; without this the size hint
    // could ignore the sheet.
    button.ensurePolished();
    // A lower bound rather than an exact width, because the hint also depends on the font of the
    // caption.
    QVERIFY2(button.sizeHint().width() >= 80, qPrintable(QString::number(button.sizeHint().width())));
    QScrollBar horizontal(Qt::Horizontal);
    horizontal.ensurePolished();
    // The sheet's thickness of 13 is the height of a horizontal bar and the width of a vertical
    // one.
    QCOMPARE(horizontal.sizeHint().height(), 13);
    QScrollBar vertical(Qt::Vertical);
    vertical.ensurePolished();
    QCOMPARE(vertical.sizeHint().width(), 13);
    qApp->setStyleSheet(previous);
}

// The page the web views show before their first page: nothing but the
// page style.
void TestResources::emptyPage()
{
    QWebView view;
    view.resize(400, 300);
    QSignalSpy loaded(&view, &QWebView::loadFinished);
    view.load(QUrl(QStringLiteral("qrc:/Resources/html/index2.html")));
    QVERIFY(loaded.wait(5000));
    QCOMPARE(loaded.first().first().toBool(), true);
    QWebFrame *frame = view.page()->mainFrame();
    // Elements and bare text are checked separately, since text directly in the body is no child
    // element. Both checks must come before the script below, which adds a div to the page.
    QCOMPARE(frame->evaluateJavaScript(QStringLiteral("document.body.childElementCount")).toInt(), 0);
    QCOMPARE(frame->evaluateJavaScript(QStringLiteral("document.body.textContent.trim()")).toString(),
             QString());
    // Its style is the pages' style: a question line put into it is red.
    QCOMPARE(frame
                 ->evaluateJavaScript(QStringLiteral("var d = document.createElement('div'); d.id = 'soal';"
                                                     "document.body.appendChild(d);"
                                                     "window.getComputedStyle(d).color"))
                 .toString(),
             QStringLiteral("rgb(255, 0, 0)"));
    // Lowered first, because engines differ in writing the name as UTF-8 or utf-8.
    QCOMPARE(frame->evaluateJavaScript(QStringLiteral("document.characterSet")).toString().toLower(),
             QStringLiteral("utf-8"));
}

// The class is declared in a source file, so its meta-object code has to be included below from
// the .moc file.
VORLESK_TEST_MAIN(TestResources)

#include "tst_resources.moc"
