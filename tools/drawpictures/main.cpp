// Draws every picture that the client compiles in, so that they can be made
// again from source:
//   QT_QPA_PLATFORM=offscreen drawpictures resources/
// The fonts under resources/font must exist first (tools/fonts/make_fonts.py).

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <QTextStream>
#include <QTransform>
#include <QtMath>
#include <algorithm>
#include <cstdlib>

#include <cstdio>
#include <functional>

namespace {

// Paints frames, scroll bar parts, backgrounds, a logo, icons and keyboard pictures with QPainter
// and writes them as PNG or JPEG under one folder. main sets that folder, loads the fonts that the
// text needs, then calls the drawing functions one after another; they hand finished images to
// save, which counts successes and remembers a failure for the exit code. Shapes and colours come
// from the code and its constant tables, and small helpers such as star8, drawRosette, drawPage
// and drawKey are shared between pictures. Pieces that differ only in direction are painted once
// and turned in quarter steps. The folder must be set before the first save, and the fonts loaded
// before any text is measured or drawn.
QString g_out;
// Counts successful saves only; a complete run ends at 115.
int g_written = 0;
// Set by a failed save and never cleared, so one failure is enough to make main return 1 while the
// remaining pictures are still attempted.
bool g_failed = false;

// The relative name decides both the subfolder and the format, so a caller only has to pass a path
// such as "html/clavi.jpg".
void save(const QImage &image, const QString &relative)
{
    const QString path = g_out + QLatin1Char('/') + relative;
    // QImage::save does not create folders, so a missing one such as html/themes/mashaf3 is made
    // here first. The result is not looked at, because a folder that could not be made shows up as
    // a failed save just below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Only the exact lower-case ending ".jpg" selects JPEG at quality 92. Any other name is
    // written as PNG, where -1 leaves the compression at Qt's default.
    const bool jpeg = relative.endsWith(QLatin1String(".jpg"));
    if (!image.save(path, jpeg ? "JPG" : "PNG", jpeg ? 92 : -1)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        g_failed = true;
        return;
    }
    ++g_written;
}

// Without an explicit fill colour the picture starts fully transparent, which is what pieces laid
// over something else need. Callers that want an opaque picture either pass a colour or paint over
// the whole area themselves.
QImage canvas(int w, int h, const QColor &fill = Qt::transparent)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A QImage built from a size has undefined pixels, so the fill is needed even for a
    // transparent start.
    image.fill(fill);
    return image;
}

// Deterministic noise, so that a re-run gives the same pictures.
struct Random
{
    // The whole state of the generator. Passing a Random by reference continues the sequence,
    // while a copy would repeat the same numbers.
    quint32 state;
    explicit Random(quint32 seed)
        : state(seed)
    { }
    quint32 next()
    {
        // Unsigned arithmetic wraps modulo 2^32, and the sequence relies on that; a signed type
        // would make the overflow undefined.
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after very short cycles, so the lowest eight are
        // dropped. Results therefore lie in 0..16777215.
        return state >> 8;
    }
    // Gives steps of 1/100000 from 0 up to 0.99999 and never reaches 1, so int(unit() * 60) is at
    // most 59.
    double unit() { return double(next() % 100000u) / 100000.0; }
};

// Returns 16 points that alternate between the tips at distance r and the notches between them.
// The outline is not closed by a repeated point, since drawPolygon joins the last point to the
// first.
QPolygonF star8(QPointF c, double r)
{
    // Two overlapping squares: the khatam.
    QPolygonF p;
    // The distance at which the sides of the two squares cross, about 0.765 r; for r = 16 the
    // notches lie 12.25 from the centre. With another factor the sides of the squares would no
    // longer be straight through the notches.
    const double inner = r * qCos(M_PI / 4) / qCos(M_PI / 8);
    for (int i = 0; i < 16; ++i) {
        // Steps of 22.5 degrees starting at -90, which is straight up because y grows downwards.
        // Even steps are therefore the eight tips, at 0, 45, 90 degrees and so on from the top.
        const double a = i * M_PI / 8 - M_PI / 2;
        const double rr = (i % 2 == 0) ? r : inner;
        p << QPointF(c.x() + rr * qCos(a), c.y() + rr * qSin(a));
    }
    return p;
}

// Works in coordinates moved to c, so petals and heart are laid out around the origin. The
// caller's pen, brush and transform are restored at the end; drawEdgeMotif depends on that when it
// calls this under a turned painter.
void drawRosette(QPainter &p, QPointF c, double r, int petals, const QColor &petal, const QColor &line,
                 const QColor &heart)
{
    p.save();
    p.translate(c);
    // The outline grows with the flower but never gets thinner than 0.6: r = 16 gives about 1.14,
    // while r = 7.5 would give 0.54 and is raised to 0.6.
    p.setPen(QPen(line, qMax(0.6, r / 14)));
    p.setBrush(petal);
    for (int i = 0; i < petals; ++i) {
        // Saved and restored per petal, because rotate adds to the current transform and the
        // angles would otherwise pile up.
        p.save();
        p.rotate(360.0 * i / petals);
        // An upright petal reaching from 0.22 r to r above the centre. Its inner end lies inside
        // the heart of radius 0.3 r.
        p.drawEllipse(QRectF(-r * 0.22, -r, r * 0.44, r * 0.78));
        p.restore();
    }
    // Drawn after the petals so that it covers their inner ends.
    p.setBrush(heart);
    p.drawEllipse(QPointF(0, 0), r * 0.3, r * 0.3);
    p.restore();
}

// Turns clockwise as seen on screen. Quarter turns move whole pixels without blending them, and 90
// or 270 swap width and height: a 40 by 13 thumb becomes 13 by 40.
QImage rotated(const QImage &image, int degrees) { return image.transformed(QTransform().rotate(degrees)); }

// ---------------------------------------------------------------- frames

enum EdgeMotif { EdgeDots, EdgeStars, EdgeDiamonds, EdgeVine, EdgeFlowers, EdgeCircles };
enum CornerMotif { CornerSquare, CornerStar, CornerRosette };

// The table in drawThemes fills these members by position, so their order must match its rows.
struct Theme
{
    // Also the name of the folder below html/themes that receives the eight frame pieces.
    const char *name;
    QColor band; // ground of the frame band
    QColor band2; // lighter middle of the band
    QColor gold; // rules and motifs
    QColor accent; // second motif colour
    EdgeMotif edge;
    CornerMotif corner;
};

// Side of the square frame tiles. The motifs are placed with plain numbers such as 0, 15 and 30,
// so changing this constant alone would stop the patterns from joining at the tile borders.
const int kTile = 30;

// Band across a tile whose outer side is at y = 0.
void drawBandRules(QPainter &p, const QRect &band, const Theme &t, bool horizontal)
{
    // The gradient runs across the band, not along it, so the colour is constant in the direction
    // in which tiles are joined. The +1 is there because QRect::bottom() and right() name the last
    // pixel inside: a band from 3 with height 19 has bottom 21 but ends at 22.
    QLinearGradient g = horizontal ? QLinearGradient(0, band.top(), 0, band.bottom() + 1)
                                   : QLinearGradient(band.left(), 0, band.right() + 1, 0);
    g.setColorAt(0, t.band);
    g.setColorAt(0.5, t.band2);
    g.setColorAt(1, t.band);
    p.fillRect(band, g);
}

// Draws one period of the pattern on a tile that already has its band. Shapes centred on x = 0 or
// x = 30 are cut in half by the image border, and the neighbouring tile supplies the other half;
// for that the shapes at both borders must stay identical.
void drawEdgeMotif(QPainter &p, const Theme &t)
{
    // Middle of the band, which frameEdge lays from y = 3 with height 19: 3 + 9.5 = 12.5.
    const double cy = 12.5;
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (t.edge) {
    case EdgeDots:
        p.setPen(Qt::NoPen);
        p.setBrush(t.gold);
        for (double x : {0.0, 15.0, 30.0})
            p.drawEllipse(QPointF(x, cy), 2.2, 2.2);
        p.setBrush(t.accent);
        // The small dots sit halfway between the large ones, which are 15 apart.
        for (double x : {7.5, 22.5})
            p.drawEllipse(QPointF(x, cy), 1.2, 1.2);
        break;
    case EdgeStars:
        p.setPen(QPen(t.band.darker(140), 0.8));
        p.setBrush(t.gold);
        p.drawPolygon(star8(QPointF(15, cy), 7.5));
        p.setBrush(t.accent);
        p.drawEllipse(QPointF(15, cy), 2.3, 2.3);
        p.setBrush(t.gold);
        // Half a diamond at either border; together with the next tile it forms a whole one
        // between two stars.
        for (double x : {0.0, 30.0}) {
            QPolygonF d;
            d << QPointF(x, cy - 3.5) << QPointF(x + 3.5, cy) << QPointF(x, cy + 3.5) << QPointF(x - 3.5, cy);
            p.drawPolygon(d);
        }
        break;
    case EdgeDiamonds: {
        p.setPen(QPen(t.gold, 1.6));
        p.setBrush(Qt::NoBrush);
        QPolygonF d;
        // The left and right points touch the tile borders, so the diamonds form an unbroken chain
        // along the side.
        d << QPointF(0, cy) << QPointF(15, cy - 7.5) << QPointF(30, cy) << QPointF(15, cy + 7.5);
        p.drawPolygon(d);
        QPolygonF d2;
        d2 << QPointF(5, cy) << QPointF(15, cy - 4.5) << QPointF(25, cy) << QPointF(15, cy + 4.5);
        p.setPen(QPen(t.accent, 1.0));
        p.drawPolygon(d2);
        p.setPen(Qt::NoPen);
        p.setBrush(t.gold);
        p.drawEllipse(QPointF(15, cy), 1.8, 1.8);
        break;
    }
    case EdgeVine: {
        // One period of the stem per tile, so the tiles join.
        QPainterPath stem;
        stem.moveTo(0, cy);
        for (int x = 1; x <= 30; ++x)
            stem.lineTo(x, cy + 5.0 * qSin(2 * M_PI * x / 30.0));
        p.setPen(QPen(t.gold, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(stem);
        p.setPen(QPen(t.band.darker(150), 0.6));
        p.setBrush(t.accent);
        // One leaf at each bend of the stem. At x = 7.5 the sine is 1 and the stem is at its
        // lowest, y = 17.5; at x = 22.5 it is at its highest, y = 7.5.
        for (int k = 0; k < 2; ++k) {
            const double x = 7.5 + 15 * k;
            const double y = cy + 5.0 * qSin(2 * M_PI * x / 30.0);
            p.save();
            p.translate(x, y);
            p.rotate(k == 0 ? 35 : -35);
            QPainterPath leaf;
            // Flips the leaf so that it grows from its bend back towards the middle of the band:
            // up from the low bend, down from the high one. Together with the turn of 35 or -35
            // degrees, both leaves lean to the right.
            const double dir = (k == 0) ? 1 : -1;
            leaf.moveTo(0, 0);
            leaf.quadTo(3.5, dir * -3.5, 0, dir * -7);
            leaf.quadTo(-3.5, dir * -3.5, 0, 0);
            p.drawPath(leaf);
            p.restore();
        }
        p.setPen(Qt::NoPen);
        p.setBrush(t.gold);
        for (double x : {0.0, 15.0, 30.0})
            p.drawEllipse(QPointF(x, cy), 1.6, 1.6);
        break;
    }
    case EdgeFlowers:
        drawRosette(p, QPointF(15, cy), 7.5, 4, t.gold, t.band.darker(150), t.accent);
        p.save();
        // Turns the painter by 45 degrees about the flower's centre instead of the tile's corner.
        // Transforms act on a point in reverse order: it is moved to the origin, turned, then
        // moved back. The four smaller petals thus show between the four larger ones.
        p.translate(15, cy);
        p.rotate(45);
        p.translate(-15, -cy);
        drawRosette(p, QPointF(15, cy), 5, 4, t.accent, t.band.darker(150), t.gold);
        p.restore();
        p.setPen(Qt::NoPen);
        p.setBrush(t.gold);
        for (double x : {0.0, 30.0})
            p.drawEllipse(QPointF(x, cy), 2.0, 2.0);
        break;
    case EdgeCircles:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(t.gold, 1.4));
        // Radius 7.5 at a spacing of 15 makes neighbouring circles just touch, at x = 7.5 and
        // 22.5, where the accent dots are then placed.
        for (double x : {0.0, 15.0, 30.0})
            p.drawEllipse(QPointF(x, cy), 7.5, 7.5);
        p.setPen(Qt::NoPen);
        p.setBrush(t.accent);
        for (double x : {7.5, 22.5})
            p.drawEllipse(QPointF(x, cy), 1.8, 1.8);
        break;
    }
    p.setRenderHint(QPainter::Antialiasing, false);
}

// Counterpart of drawEdgeMotif for the corner tile. It is painted over the square where the two
// bands cross, and has to stay within it to keep the gold rules visible.
void drawCornerMotif(QPainter &p, const Theme &t)
{
    // The crossing square runs from 3 to 22 in both directions, so its middle is 12.5, the same
    // line on which the edge motifs are centred.
    const QPointF c(12.5, 12.5);
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (t.corner) {
    case CornerSquare:
        p.setPen(QPen(t.band.darker(150), 0.8));
        p.setBrush(t.gold);
        p.drawRect(QRectF(5.5, 5.5, 14, 14));
        p.setBrush(t.accent);
        p.drawRect(QRectF(9, 9, 7, 7));
        break;
    case CornerStar:
        p.setPen(QPen(t.band.darker(150), 0.8));
        p.setBrush(t.gold);
        p.drawPolygon(star8(c, 9.5));
        // A smaller star in the band colour covers the middle of the gold one, leaving only a gold
        // ring in the shape of a star.
        p.setBrush(t.band);
        p.drawPolygon(star8(c, 6));
        p.setBrush(t.accent);
        p.drawEllipse(c, 2.6, 2.6);
        break;
    case CornerRosette:
        drawRosette(p, c, 9.5, 8, t.gold, t.band.darker(150), t.accent);
        break;
    }
    p.setRenderHint(QPainter::Antialiasing, false);
}

// Builds the top side, outer rim at y = 0. Rows 1-2 are gold, 3-21 the band, 22-23 gold again and
// 26 a thin line in the band colour; the remaining rows stay transparent unless a motif reaches
// them. frameCorner repeats these offsets, so both must be changed together.
QImage frameEdge(const Theme &t)
{
    QImage image = canvas(kTile, kTile);
    QPainter p(&image);
    p.fillRect(QRect(0, 1, kTile, 2), t.gold);
    drawBandRules(p, QRect(0, 3, kTile, 19), t, true);
    p.fillRect(QRect(0, 22, kTile, 2), t.gold);
    p.fillRect(QRect(0, 26, kTile, 1), t.band);
    // Comes last because the band's fill would otherwise paint over it.
    drawEdgeMotif(p, t);
    return image;
}

// Builds the top left corner with the offsets of frameEdge applied to both axes. Its right border
// then continues into the top tile and its lower border into the left tile.
QImage frameCorner(const Theme &t)
{
    QImage image = canvas(kTile, kTile);
    QPainter p(&image);
    p.fillRect(QRect(1, 1, kTile - 1, 2), t.gold);
    p.fillRect(QRect(1, 1, 2, kTile - 1), t.gold);
    drawBandRules(p, QRect(3, 3, kTile - 3, 19), t, true);
    // The upright band overpaints the level one in the square they share, from 3 to 22 both ways,
    // so the gradient there runs from left to right.
    drawBandRules(p, QRect(3, 3, 19, kTile - 3), t, false);
    // The inner rules start at 22, where they meet, because the two bands join into one area on
    // the outer side of that point. The thin line at 26 follows the same pattern.
    p.fillRect(QRect(22, 22, kTile - 22, 2), t.gold);
    p.fillRect(QRect(22, 22, 2, kTile - 22), t.gold);
    p.fillRect(QRect(26, 26, kTile - 26, 1), t.band);
    p.fillRect(QRect(26, 26, 1, kTile - 26), t.band);
    drawCornerMotif(p, t);
    return image;
}

// Paints only the top side and the top left corner and gains the other six pieces by turning
// clockwise: top becomes right, then bottom, then left, and the corner moves round in step.
void drawTheme(const Theme &t)
{
    const QString dir = QStringLiteral("html/themes/%1/").arg(QLatin1String(t.name));
    const QImage edge = frameEdge(t);
    const QImage corner = frameCorner(t);
    // The other sides are the same band turned, so every rule meets its neighbour.
    save(edge, dir + QStringLiteral("top.png"));
    save(rotated(edge, 90), dir + QStringLiteral("right.png"));
    save(rotated(edge, 180), dir + QStringLiteral("bot.png"));
    save(rotated(edge, 270), dir + QStringLiteral("left.png"));
    save(corner, dir + QStringLiteral("top_left.png"));
    save(rotated(corner, 90), dir + QStringLiteral("top_right.png"));
    save(rotated(corner, 180), dir + QStringLiteral("bot_right.png"));
    save(rotated(corner, 270), dir + QStringLiteral("bot_left.png"));
}

void drawThemes()
{
    // Shared by several themes and by the rings and petals of the medallions further down.
    const QColor gold(0xD4, 0xAF, 0x37);
    // Columns follow Theme: name, band, lighter middle, gold, accent, edge, corner. The gold
    // column is a role and not a fixed colour; in "mashaf" the band itself is golden and that
    // column holds a green.
    const Theme themes[] = {
        {"img", QColor(0x2E, 0x6B, 0x3A), QColor(0x3F, 0x85, 0x4C), gold, QColor(0xF3, 0xE7, 0xB8), EdgeDots,
         CornerSquare},
        {"zakhrafa", QColor(0x1F, 0x5E, 0x3B), QColor(0x2F, 0x7A, 0x50), gold, QColor(0x9E, 0x2A, 0x2A),
         EdgeStars, CornerStar},
        {"zakhrafa2", QColor(0x0F, 0x4D, 0x4A), QColor(0x1C, 0x6B, 0x66), QColor(0xE0, 0xB8, 0x48),
         QColor(0xF5, 0xEB, 0xC8), EdgeDiamonds, CornerStar},
        {"mashaf", QColor(0xB8, 0x92, 0x3E), QColor(0xE2, 0xC6, 0x7A), QColor(0x1F, 0x6B, 0x3A),
         QColor(0xA8, 0x2E, 0x2E), EdgeFlowers, CornerRosette},
        {"mashaf2", QColor(0x1E, 0x56, 0x31), QColor(0x2C, 0x72, 0x44), gold, QColor(0xC8, 0x3C, 0x3C),
         EdgeCircles, CornerRosette},
        {"mashaf3", QColor(0x21, 0x4A, 0x2E), QColor(0x33, 0x66, 0x42), gold, QColor(0xB0, 0x30, 0x30),
         EdgeFlowers, CornerStar},
        {"arabesque", QColor(0x2F, 0x6B, 0x2F), QColor(0x45, 0x8A, 0x45), gold, QColor(0x8F, 0xC9, 0x6A),
         EdgeVine, CornerRosette},
        {"arabesque2", QColor(0x24, 0x5C, 0x36), QColor(0x36, 0x7A, 0x4C), QColor(0xD8, 0xB4, 0x5A),
         QColor(0xE8, 0xD6, 0x8F), EdgeVine, CornerStar},
    };
    for (const Theme &t : themes)
        drawTheme(t);

    // The four medallions of mashaf3.
    const QColor green(0x21, 0x4A, 0x2E);
    // This red and the green above repeat the accent and band colours of the "mashaf3" row, so a
    // change there has to be made here as well.
    const QColor red(0xB0, 0x30, 0x30);
    const QColor dark = green.darker(150);
    // All four share the green disc with its gold ring and differ in what the switch adds: 8
    // petals, 12 petals, a star within a star, or 16 petals under a small red star.
    for (int i = 0; i < 4; ++i) {
        QImage image = canvas(40, 40);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QPointF c(20, 20);
        p.setPen(QPen(gold, 1.5));
        p.setBrush(green);
        p.drawEllipse(c, 18.5, 18.5);
        switch (i) {
        case 0:
            drawRosette(p, c, 16, 8, gold, dark, red);
            break;
        case 1:
            drawRosette(p, c, 16, 12, gold, dark, red);
            break;
        case 2:
            p.setPen(QPen(dark, 0.8));
            p.setBrush(gold);
            p.drawPolygon(star8(c, 16));
            p.setBrush(green);
            p.drawPolygon(star8(c, 10));
            p.setBrush(red);
            p.drawEllipse(c, 4, 4);
            break;
        default:
            drawRosette(p, c, 16, 16, gold, dark, green);
            p.setPen(QPen(dark, 0.8));
            p.setBrush(red);
            // Star radius 7 puts the notches at about 5.4, which is enough to cover the green
            // heart of radius 0.3 * 16 = 4.8.
            p.drawPolygon(star8(c, 7));
            break;
        }
        // The loop counts from 0 but the files from 1, giving r1.png to r4.png.
        save(image, QStringLiteral("html/themes/mashaf3/r%1.png").arg(i + 1));
    }
}

// ------------------------------------------------------------ scroll bars

struct BarLook
{
    // Appended to the file names of all six pieces drawn for this look, so it must differ from row
    // to row or pictures would overwrite one another.
    const char *suffix;
    // light colours the rims of the gradient, dark its middle and edge the outline. arrow is read
    // by stepButton only; thumb ignores it.
    QColor light, dark, edge, arrow;
};

// One row per look. drawScrollBars makes six pictures from each, so these four rows yield 24
// files, and a further row would add six more without any other change.
const BarLook kThumbLooks[] = {
    {"", QColor(0x8E, 0xD8, 0x8E), QColor(0x2E, 0x9B, 0x2E), QColor(0x00, 0x55, 0x00),
     QColor(0x00, 0x3E, 0x00)},
    {"-hover", QColor(0xA8, 0xF5, 0xA8), QColor(0x22, 0xC2, 0x22), QColor(0x00, 0x66, 0x00),
     QColor(0x00, 0x4A, 0x00)},
    {"-active", QColor(0x6A, 0xC4, 0x6A), QColor(0x10, 0x80, 0x10), QColor(0x00, 0x44, 0x00),
     QColor(0xFF, 0xFF, 0xFF)},
    {"-inactive", QColor(0xCF, 0xDB, 0xCF), QColor(0x9A, 0xAB, 0x9A), QColor(0x77, 0x88, 0x77),
     QColor(0x66, 0x77, 0x66)},
};

// A pill along the x axis; vertical pieces are drawn turned.
QImage thumb(int length, const BarLook &look)
{
    // The thickness of 13 is shared by thumb, track, stepButton and the corner square, so it has
    // to be changed in all of them at once.
    QImage image = canvas(length, 13);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(0, 1, 0, 12);
    g.setColorAt(0, look.light);
    g.setColorAt(0.5, look.dark);
    g.setColorAt(1, look.light);
    p.setBrush(g);
    p.setPen(QPen(look.edge, 1));
    // The half-pixel inset lets the one-pixel outline fall on whole pixels. Down the picture it
    // spans 1 to 12, matching the gradient and leaving a transparent row on either side.
    p.drawRoundedRect(QRectF(1.5, 1.5, length - 3, 10), 5, 5);
    return image;
}

// The picture is the same at every point along its length, so it can be repeated or stretched in
// that direction without a visible join.
QImage track(int length, bool inactive)
{
    QImage image = canvas(length, 13);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, 13);
    const QColor edge = inactive ? QColor(0xD8, 0xD8, 0xD0) : QColor(0xCF, 0xE6, 0xB8);
    const QColor middle = inactive ? QColor(0xF2, 0xF2, 0xEC) : QColor(0xFA, 0xF8, 0xE0);
    g.setColorAt(0, edge);
    g.setColorAt(0.5, middle);
    g.setColorAt(1, edge);
    p.fillRect(image.rect(), g);
    // Row 6 is the exact middle of 13 rows, six on either side, so the line stays centred after a
    // quarter turn too.
    p.fillRect(QRect(0, 6, length, 1), inactive ? QColor(0xCC, 0xCC, 0xC4) : QColor(0xB8, 0xD4, 0x9C));
    return image;
}

// A step button 20 long, 13 thick, its arrow pointing to the left.
QImage stepButton(const BarLook &look)
{
    QImage image = canvas(20, 13);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(0, 0, 0, 13);
    g.setColorAt(0, look.light);
    g.setColorAt(0.5, look.dark);
    g.setColorAt(1, look.light);
    p.setBrush(g);
    p.setPen(QPen(look.edge, 1));
    // Inset by half a pixel, so the outline covers the outermost pixels of the 20 by 13 picture.
    p.drawRoundedRect(QRectF(0.5, 0.5, 19, 12), 3, 3);
    QPolygonF arrow;
    // The tip is at half height, 6.5, and the base reaches 3.5 above and below it. That symmetry
    // keeps the arrow centred in the three turned copies.
    arrow << QPointF(6, 6.5) << QPointF(12.5, 3) << QPointF(12.5, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(look.arrow);
    p.drawPolygon(arrow);
    return image;
}

void drawScrollBars()
{
    const QString dir = QStringLiteral("webkit_styles/");
    save(track(16, false), dir + QStringLiteral("bk2.png"));
    // Quarter turn of the horizontal track, giving the upright one: 13 wide and 16 tall.
    save(rotated(track(16, false), 90), dir + QStringLiteral("bk.png"));
    save(track(16, true), dir + QStringLiteral("bk2-inactive.png"));
    save(rotated(track(16, true), 90), dir + QStringLiteral("bk-inactive.png"));
    for (const BarLook &look : kThumbLooks) {
        const QString s = QLatin1String(look.suffix);
        const QImage h = thumb(40, look);
        save(h, dir + QStringLiteral("horizontal-thumb%1.png").arg(s));
        save(rotated(h, 90), dir + QStringLiteral("vertical-thumb%1.png").arg(s));
        const QImage left = stepButton(look);
        save(left, dir + QStringLiteral("left%1.png").arg(s));
        // The base arrow points left, so clockwise turns by 180, 90 and 270 degrees make it point
        // right, up and down. The last two come out 13 wide and 20 tall.
        save(rotated(left, 180), dir + QStringLiteral("righ%1.png").arg(s));
        save(rotated(left, 90), dir + QStringLiteral("up%1.png").arg(s));
        save(rotated(left, 270), dir + QStringLiteral("down%1.png").arg(s));
    }
    // A plain opaque square with the side of the bars' thickness.
    QImage corner = canvas(13, 13, QColor(0xE6, 0xEF, 0xD2));
    save(corner, dir + QStringLiteral("corner.png"));
}

// ------------------------------------------------------------ backgrounds

void blot(QImage &image, QPointF c, double r, const QColor &colour)
{
    // Drawn at every wrapped position, so the tile repeats without seams.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // The eight shifted copies matter only near a border. On a tile 200 wide, a blot at x = 190
    // with radius 50 reaches 240; the copy at x = -10 draws the missing part in columns 0 to 39.
    // One step each way suffices as long as the radius does not exceed the tile size;
    // drawParchment stays below 70.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            const QPointF at(c.x() + dx * image.width(), c.y() + dy * image.height());
            QRadialGradient g(at, r);
            g.setColorAt(0, colour);
            // The same colour with alpha 0, so the blot fades out completely at its radius and
            // shows no rim.
            QColor clear = colour;
            clear.setAlpha(0);
            g.setColorAt(1, clear);
            p.setBrush(g);
            p.drawEllipse(at, r, r);
        }
}

// Shifts the brightness of single pixels by a random step between -amount and +amount. The pixels
// are read straight from memory as 32-bit values, so the image needs such a format, and it should
// be opaque: in a premultiplied image with lower alpha, a raised channel could exceed its alpha.
void grain(QImage &image, Random &rnd, int amount)
{
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // For amount 2 the remainder is 0..4 and the step -2..2. The cast to int must precede
            // the subtraction, since an unsigned remainder smaller than amount would wrap to a
            // huge number.
            const int d = int(rnd.next() % (2 * amount + 1)) - amount;
            const QRgb c = line[x];
            // The three channels get the same step, which changes lightness while hardly touching
            // the hue. qBound stops values near 0 or 255 from spilling into the neighbouring
            // channel when they are packed.
            line[x] = qRgba(qBound(0, qRed(c) + d, 255), qBound(0, qGreen(c) + d, 255),
                            qBound(0, qBlue(c) + d, 255), qAlpha(c));
        }
    }
}

void drawParchment()
{
    QImage image = canvas(200, 200, QColor(0xF7, 0xEF, 0xD6));
    // One sequence serves the blots first and the grain afterwards, so adding a blot or another
    // random value also changes the grain.
    Random rnd(20181);
    for (int i = 0; i < 18; ++i) {
        // Every third blot is darker than the ground and the others lighter: 6 against 12.
        QColor c = (i % 3 == 0) ? QColor(0xE8, 0xD8, 0xAE) : QColor(0xFF, 0xFA, 0xE8);
        // Alpha lies between 70 and 129, so overlapping blots blend and the ground still shows
        // through.
        c.setAlpha(70 + int(rnd.unit() * 60));
        blot(image, QPointF(rnd.unit() * 200, rnd.unit() * 200), 25 + rnd.unit() * 45, c);
    }
    grain(image, rnd, 2);
    // RGB32 has no alpha channel; nothing is lost, since the canvas was filled with an opaque
    // colour.
    save(image.convertToFormat(QImage::Format_RGB32), QStringLiteral("bb.png"));
}

void drawInfoBackground()
{
    // The gradient, the lattice and the two rules are computed from this size, so it can be
    // changed here alone.
    const int w = 329, h = 409;
    QImage image = canvas(w, h);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0xFB, 0xF7, 0xE4));
    g.setColorAt(0.55, QColor(0xF0, 0xF6, 0xDF));
    g.setColorAt(1, QColor(0xDD, 0xEE, 0xCC));
    p.fillRect(image.rect(), g);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A faint lattice of stars behind the text.
    QColor faint(0x3F, 0x85, 0x4C, 22);
    p.setPen(QPen(faint, 1));
    p.setBrush(Qt::NoBrush);
    // Alternate rows are shifted by half a step: y = 20 gives 20 / 56 = 0 and a start at 16, while
    // y = 76 gives 1 and a start at 44, which is 28 further. Stars that cross the right or lower
    // border are simply cut off.
    for (int y = 20; y < h; y += 56)
        for (int x = ((y / 56) % 2) ? 44 : 16; x < w; x += 56)
            p.drawPolygon(star8(QPointF(x, y), 16));
    // Double rule round the edge, green and gold.
    p.setPen(QPen(QColor(0x2E, 0x6B, 0x3A), 2));
    p.drawRoundedRect(QRectF(4, 4, w - 8, h - 8), 8, 8);
    p.setPen(QPen(QColor(0xD4, 0xAF, 0x37), 1));
    p.drawRoundedRect(QRectF(8.5, 8.5, w - 17, h - 17), 6, 6);
    p.end();
    save(image.convertToFormat(QImage::Format_RGB32), QStringLiteral("lg.png"));
}

// ------------------------------------------------------- logo, icon, text

QFont kufi(double pixels, bool bold)
{
    // The family name must match the one inside the DroidKufi files that main loads, since fonts
    // are looked up by family and not by file name.
    QFont f(QStringLiteral("Droid Arabic Kufi"));
    // Sizes are given in pixels, not points, so the text does not depend on the screen resolution
    // that the platform reports. Fractions are rounded because Qt takes whole pixels here.
    f.setPixelSize(qRound(pixels));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Used for Latin letters and symbols. main loads no file for this family, so it has to be
// installed on the system; otherwise Qt picks a substitute and the captions look different.
QFont latin(double pixels, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(qRound(pixels));
    f.setBold(bold);
    return f;
}

void drawLogo()
{
    const int s = 110;
    QImage image = canvas(s, s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Most of the drawing is placed relative to this centre, 55,55, including the star, the disc
    // and the book.
    const QPointF c(s / 2.0, s / 2.0);
    const QColor gold(0xD4, 0xAF, 0x37);
    const QColor green(0x1F, 0x6B, 0x3A);
    // Ends at the radius of the star, so the tips reach the full dark green and the middle is
    // lighter.
    QRadialGradient g(c, 52);
    g.setColorAt(0, QColor(0x3F, 0x9A, 0x55));
    g.setColorAt(1, green);
    p.setPen(QPen(gold, 3));
    p.setBrush(g);
    p.drawPolygon(star8(c, 52));
    p.setPen(QPen(gold, 1.5));
    p.setBrush(QColor(0xFB, 0xF3, 0xD8));
    p.drawEllipse(c, 32, 32);
    // An open book.
    p.setPen(QPen(green.darker(130), 1.5));
    // Brightest at the outer page edges and darkest at the spine, which makes the pages seem to
    // sink towards the middle.
    QLinearGradient pages(c.x() - 22, 0, c.x() + 22, 0);
    pages.setColorAt(0, QColor(0xFF, 0xFF, 0xF4));
    pages.setColorAt(0.5, QColor(0xE9, 0xDD, 0xB0));
    pages.setColorAt(1, QColor(0xFF, 0xFF, 0xF4));
    p.setBrush(pages);
    QPainterPath book;
    // Starts at the top of the spine, goes round the left page to the foot of the spine and
    // returns round the right page. The two halves mirror each other, so a change to one needs the
    // same change with the opposite sign in the other.
    book.moveTo(c.x(), c.y() - 8);
    book.quadTo(c.x() - 11, c.y() - 15, c.x() - 22, c.y() - 11);
    book.lineTo(c.x() - 22, c.y() + 13);
    book.quadTo(c.x() - 11, c.y() + 9, c.x(), c.y() + 16);
    book.quadTo(c.x() + 11, c.y() + 9, c.x() + 22, c.y() + 13);
    book.lineTo(c.x() + 22, c.y() - 11);
    book.quadTo(c.x() + 11, c.y() - 15, c.x(), c.y() - 8);
    p.drawPath(book);
    p.drawLine(QPointF(c.x(), c.y() - 8), QPointF(c.x(), c.y() + 16));
    p.setPen(QPen(green, 1));
    // Four lines of writing on both pages, at y = 51, 55.5, 60 and 64.5. They drop by 1.5 towards
    // the spine to follow the slant of the pages.
    for (int i = 0; i < 4; ++i) {
        const double y = c.y() - 4 + i * 4.5;
        p.drawLine(QPointF(c.x() - 18, y), QPointF(c.x() - 4, y + 1.5));
        p.drawLine(QPointF(c.x() + 4, y + 1.5), QPointF(c.x() + 18, y));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(gold);
    p.drawPolygon(star8(QPointF(c.x(), c.y() - 20), 5));
    p.end();
    save(image, QStringLiteral("logo.png"));
}

void drawWindowIcon()
{
    const int s = 64;
    QImage image = canvas(s, s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(32, 32);
    // The centre of the gradient lies up and to the left of the disc's centre at 32,32, so the
    // disc looks like a ball lit from that side.
    QRadialGradient g(QPointF(24, 22), 38);
    g.setColorAt(0, QColor(0x9B, 0xE0, 0x8A));
    g.setColorAt(0.6, QColor(0x2E, 0x9B, 0x45));
    g.setColorAt(1, QColor(0x14, 0x55, 0x25));
    p.setPen(QPen(QColor(0x0E, 0x40, 0x1C), 1.5));
    p.setBrush(g);
    p.drawEllipse(c, 29, 29);
    // Meridians and parallels in gold.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xE8, 0xC5, 0x4A), 1.6));
    // As tall as the disc but narrower, so this meridian passes through both poles.
    p.drawEllipse(c, 12, 29);
    p.drawLine(QPointF(32, 3), QPointF(32, 61));
    p.drawLine(QPointF(3, 32), QPointF(61, 32));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. 180 * 16
    // is thus half a turn: from 0 it gives the upper half of the ellipse, and from 180 * 16, in
    // the next call, the lower half.
    p.drawArc(QRectF(5, 10, 54, 18), 0, 180 * 16);
    p.drawArc(QRectF(5, 36, 54, 18), 180 * 16, 180 * 16);
    p.setPen(Qt::NoPen);
    // Mostly transparent white for the gloss, painted last so that it lies over the gold lines
    // too.
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawEllipse(QPointF(22, 18), 9, 6);
    p.end();
    save(image, QStringLiteral("Internet.png"));
}

void drawBasmala()
{
    const QString text = QStringLiteral("بسم الله الرحمن الرحيم");
    // The same font object measures the text and later draws it; with two different ones the
    // computed width would not fit the writing.
    const QFont font = kufi(30, true);
    // Wide enough for the text and the two stars at the pointed ends.
    const int w = QFontMetrics(font).horizontalAdvance(text) + 130, h = 80;
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QColor gold(0xC9, 0xA2, 0x2E);
    const QColor green(0x1F, 0x5E, 0x3B);
    // A cartouche with pointed ends behind the text.
    QPainterPath shape;
    // Runs clockwise from the left tip and ends where it began, so the outline is closed. Only the
    // straight stretches between 80 and w - 80 grow with the text; the pointed ends keep their
    // shape.
    shape.moveTo(12, h / 2.0);
    shape.quadTo(40, 8, 80, 8);
    shape.lineTo(w - 80, 8);
    shape.quadTo(w - 40, 8, w - 12, h / 2.0);
    shape.quadTo(w - 40, h - 8, w - 80, h - 8);
    shape.lineTo(80, h - 8);
    shape.quadTo(40, h - 8, 12, h / 2.0);
    QLinearGradient g(0, 8, 0, h - 8);
    g.setColorAt(0, QColor(0xFF, 0xFB, 0xE6));
    g.setColorAt(1, QColor(0xF1, 0xE3, 0xB2));
    p.setBrush(g);
    p.setPen(QPen(gold, 2.5));
    p.drawPath(shape);
    p.setPen(QPen(green, 1));
    p.setBrush(Qt::NoBrush);
    // Shrinks the shape about the picture's centre to make an inner outline: for h = 80 the top
    // edge at 8 moves to 40 - 32 * 0.8 = 14.4. The path is mapped and not the painter, so the pen
    // keeps its width of 1.
    p.drawPath(
        QTransform().translate(w / 2.0, h / 2.0).scale(0.95, 0.8).translate(-w / 2.0, -h / 2.0).map(shape));
    for (double x : {34.0, double(w - 34)}) {
        p.setPen(QPen(green.darker(140), 0.8));
        p.setBrush(gold);
        p.drawPolygon(star8(QPointF(x, h / 2.0), 10));
        p.setBrush(green);
        p.drawEllipse(QPointF(x, h / 2.0), 3, 3);
    }
    p.setFont(font);
    p.setPen(green);
    // The box leaves 55 pixels free at both sides for the stars and is 20 wider than the measured
    // text (130 - 110). Its height of h - 4 lifts the centred line by 2 pixels.
    p.drawText(QRect(55, 0, w - 110, h - 4), Qt::AlignCenter, text);
    p.end();
    save(image, QStringLiteral("Basmala.png"));
}

// ------------------------------------------------------------------ icons

QImage iconCanvas() { return canvas(32, 32); }

// Draws a sheet with its top right corner folded over. The callers pass rectangles on half pixels,
// such as 3.5, 2.5, so the one-pixel upright and level edges come out sharp.
void drawPage(QPainter &p, const QRectF &r, const QColor &paper, const QColor &edge)
{
    const double fold = 7;
    QPainterPath page;
    page.moveTo(r.left(), r.top());
    page.lineTo(r.right() - fold, r.top());
    page.lineTo(r.right(), r.top() + fold);
    page.lineTo(r.right(), r.bottom());
    page.lineTo(r.left(), r.bottom());
    page.closeSubpath();
    p.setPen(QPen(edge, 1));
    p.setBrush(paper);
    p.drawPath(page);
    // Left open on purpose of the stroke: the slanted side is already drawn as part of the page
    // outline, and filling closes the triangle by itself.
    QPainterPath ear;
    ear.moveTo(r.right() - fold, r.top());
    ear.lineTo(r.right() - fold, r.top() + fold);
    ear.lineTo(r.right(), r.top() + fold);
    p.setBrush(paper.darker(115));
    p.drawPath(ear);
}

void drawIcons()
{
    const QColor edge(0x55, 0x5B, 0x66);
    const QColor paper(0xFF, 0xFF, 0xFF);
    { // msg: a speech balloon with lines of text
        QImage image = iconCanvas();
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(2.5, 3.5, 27, 19), 5, 5);
        QPainterPath tail;
        // The tail begins and ends slightly inside the balloon, whose lower edge is at 22.5, so
        // the two shapes overlap and can be merged.
        tail.moveTo(9, 21);
        tail.lineTo(7, 29);
        tail.lineTo(16, 21.5);
        // Merged into one path, so no line is drawn across the place where the tail leaves the
        // balloon.
        bubble = bubble.united(tail);
        QLinearGradient g(0, 3, 0, 29);
        g.setColorAt(0, QColor(0xE6, 0xF4, 0xFF));
        g.setColorAt(1, QColor(0x9C, 0xCB, 0xF2));
        p.setPen(QPen(QColor(0x1F, 0x5A, 0x9A), 1.2));
        p.setBrush(g);
        p.drawPath(bubble);
        p.setPen(QPen(QColor(0x1F, 0x5A, 0x9A), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 9.5), QPointF(24, 9.5));
        p.drawLine(QPointF(8, 13.5), QPointF(24, 13.5));
        p.drawLine(QPointF(12, 17.5), QPointF(24, 17.5));
        p.end();
        save(image, QStringLiteral("icons/msg.png"));
    }
    { // copy: two sheets
        QImage image = iconCanvas();
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        drawPage(p, QRectF(3.5, 2.5, 17, 21), QColor(0xE4, 0xEA, 0xF2), edge);
        // Drawn second, so the white sheet hides part of the bluish one behind it.
        drawPage(p, QRectF(11.5, 8.5, 17, 21), paper, edge);
        p.setPen(QPen(QColor(0x7A, 0x88, 0x99), 1));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(14.5, 17.5 + 3 * i), QPointF(25.5, 17.5 + 3 * i));
        p.end();
        save(image, QStringLiteral("icons/copy.png"));
    }
    { // pdf: a page with a red band
        QImage image = iconCanvas();
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        drawPage(p, QRectF(5.5, 1.5, 21, 29), paper, edge);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xC6, 0x28, 0x28));
        // Starts at x = 2, left of the page edge at 5.5, so the band sticks out over the side of
        // the sheet. It begins at y = 16, below the last of the three grey lines at 12.5.
        p.drawRoundedRect(QRectF(2, 16, 22, 10), 2, 2);
        p.setPen(Qt::white);
        p.setFont(latin(8, true));
        p.drawText(QRectF(2, 16, 22, 10), Qt::AlignCenter, QStringLiteral("PDF"));
        p.setPen(QPen(QColor(0xAA, 0xAA, 0xAA), 1));
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(9, 6.5 + 3 * i), QPointF(20, 6.5 + 3 * i));
        p.end();
        save(image, QStringLiteral("icons/pdf.png"));
    }
    { // doc: a page holding a table of marks
        QImage image = iconCanvas();
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        drawPage(p, QRectF(4.5, 1.5, 23, 29), paper, edge);
        // The table consists of level and upright lines at whole coordinates, which smoothing
        // would spread over two pixels.
        p.setRenderHint(QPainter::Antialiasing, false);
        const QColor blue(0x2B, 0x63, 0xB8);
        p.fillRect(QRect(8, 9, 16, 4), blue);
        p.setPen(QPen(blue, 1));
        p.setBrush(Qt::NoBrush);
        // With a one-pixel pen the outline of a 16 by 17 rectangle ends at x = 8 + 16 = 24 and y =
        // 9 + 17 = 26. The inner lines are drawn to those same limits.
        p.drawRect(QRect(8, 9, 16, 17));
        for (int y = 17; y < 26; y += 4)
            p.drawLine(8, y, 24, y);
        p.drawLine(18, 9, 18, 26);
        p.end();
        save(image, QStringLiteral("icons/doc.png"));
    }
    // msn0..msn5: a person, one colour per account type.
    const QColor figures[] = {
        QColor(0xD3, 0x2F, 0x2F), // red
        QColor(0x1E, 0x63, 0xD6), // blue
        QColor(0xF2, 0x8C, 0x1A), // orange
        QColor(0x2E, 0x9E, 0x3A), // green
        QColor(0x8A, 0x3F, 0xC7), // violet
        QColor(0xF2, 0x9E, 0x9E), // pale red
    };
    // The position in figures becomes the number in the file name, so reordering the colours
    // changes which picture is which. The bound 6 has to follow the length of that table.
    for (int i = 0; i < 6; ++i) {
        const QColor base = figures[i];
        QImage image = iconCanvas();
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Outline and highlights are derived from the base colour, so one entry in the table is
        // enough for a whole figure.
        const QColor line = base.darker(160);
        QRadialGradient body(QPointF(13, 20), 18);
        body.setColorAt(0, base.lighter(135));
        body.setColorAt(1, base);
        QPainterPath shoulders;
        shoulders.moveTo(4, 30);
        shoulders.cubicTo(4, 19, 9, 17.5, 16, 17.5);
        shoulders.cubicTo(23, 17.5, 28, 19, 28, 30);
        shoulders.closeSubpath();
        p.setPen(QPen(line, 1.2));
        p.setBrush(body);
        p.drawPath(shoulders);
        QRadialGradient head(QPointF(14, 8), 9);
        head.setColorAt(0, base.lighter(145));
        head.setColorAt(1, base);
        p.setBrush(head);
        p.drawEllipse(QPointF(16, 10), 6.5, 6.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawEllipse(QPointF(14, 7.5), 2.5, 1.8);
        p.end();
        save(image, QStringLiteral("icons/msn%1.png").arg(i));
    }
}

// --------------------------------------------------------------- keyboard

struct Key
{
    // keyboard draws from these numbers and draws no key that is missing from the table.
    int x, y, w, h; // as placed on the panel
    const char *code; // UTF-8: command word, or normal and shifted text joined by ":"
};

// Key areas of the on-screen keyboard panel, the same geometry as the
// clickable areas laid over the picture.
const Key kKeys[] = {
    {12, 14, 14, 14, "close"},   {15, 37, 22, 20, "ذ: ّ"},   {41, 37, 22, 20, "1:!"},
    {67, 37, 22, 20, "2:@"},     {92, 37, 22, 20, "3:#"},   {119, 37, 22, 20, "4:$"},
    {145, 37, 22, 20, "5:%"},    {171, 37, 22, 20, "6:^"},  {195, 35, 22, 20, "7"},
    {222, 36, 22, 20, "8:*"},    {247, 37, 22, 20, "9:("},  {273, 37, 22, 20, "0:)"},
    {299, 37, 22, 20, "-:_"},    {326, 37, 22, 20, "=:+"},  {352, 37, 47, 20, "del"},
    {53, 62, 22, 20, "ض:َ"},      {79, 62, 22, 20, "ص:ً"},    {105, 62, 22, 20, "ث:ُ"},
    {131, 62, 22, 20, "ق:ٌ"},     {157, 62, 22, 20, "ف:لإ"}, {183, 62, 22, 20, "غ:إ"},
    {209, 62, 22, 20, "ع:‘"},    {235, 62, 22, 20, "ه:÷"},  {259, 62, 22, 20, "خ:×"},
    {285, 62, 22, 20, "ح:؛"},    {311, 62, 22, 20, "ج:>"},  {337, 62, 22, 20, "د:<"},
    {364, 62, 35, 20, "/:|"},    {66, 89, 22, 20, "ش:ِ"},    {92, 89, 22, 20, "س:ٍ"},
    {118, 89, 22, 20, "ي:["},    {144, 89, 22, 20, "ب:]"},  {170, 89, 22, 20, "ل:لأ"},
    {196, 89, 22, 20, "ا:أ"},    {222, 89, 22, 20, "ت:ـ"},  {248, 89, 22, 20, "ن:،"},
    {272, 89, 22, 20, "م:\""},   {298, 89, 22, 20, "ك:"},   {324, 89, 22, 20, "ط:"},
    {15, 114, 59, 20, "shift"},  {79, 114, 22, 20, "ئ:~"},  {106, 114, 22, 20, "ء:ْ"},
    {131, 114, 22, 20, "ؤ:{"},   {157, 114, 22, 20, "ر:}"}, {183, 114, 22, 20, "لا:لآ"},
    {209, 114, 22, 20, "ى:آ"},   {235, 114, 22, 20, "ة:’"}, {261, 114, 22, 20, "و:,"},
    {287, 114, 22, 20, "ز:."},   {313, 114, 22, 20, "ظ:؟"}, {339, 114, 59, 20, "shift"},
    {90, 140, 234, 20, "space"},
};

// The label of the panel sits at 9,9: panel positions shift by that much.
const int kPanelOffset = 9;

// Picks the half of the code that applies: "8:*" gives 8, or * when shifted. A code with nothing
// after the colon gives an empty string, and that key is drawn blank. Command words are handled by
// keyboard and do not come here.
QString keyCaption(const QString &code, bool shifted)
{
    // The one text key whose code has no colon, so its shifted sign has to be supplied here.
    if (code == QLatin1String("7"))
        return shifted ? QStringLiteral("&") : code;
    const QStringList parts = code.split(QLatin1Char(':'));
    // value() returns an empty string for a missing part, where at() would require the index to
    // exist.
    QString text = shifted ? parts.value(1) : parts.value(0);
    // A lone vowel mark sits on a dotted circle, as keyboards show it.
    const QString bare = text.trimmed();
    // Trimming comes first because the shifted half of the first text key has a space before its
    // mark; untrimmed, the first character would be that space and the mark would go unnoticed.
    // U+25CC is the dotted circle.
    if (!bare.isEmpty() && bare.at(0).category() == QChar::Mark_NonSpacing)
        return QChar(0x25CC) + bare;
    return bare;
}

// The soft shadow goes down first, shifted by 0.8 and 1.2, so that the face leaves only a strip of
// it visible to the right and below.
void drawKey(QPainter &p, const QRect &r, bool lit)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawRoundedRect(QRectF(r).translated(0.8, 1.2), 3.5, 3.5);
    QLinearGradient g(0, r.top(), 0, r.bottom());
    // Golden when lit, which keyboard uses for the shift keys in the shifted picture; cream
    // otherwise.
    if (lit) {
        g.setColorAt(0, QColor(0xFF, 0xEE, 0xA8));
        g.setColorAt(1, QColor(0xD9, 0xB0, 0x40));
    } else {
        g.setColorAt(0, QColor(0xFF, 0xFE, 0xF6));
        g.setColorAt(1, QColor(0xE6, 0xE0, 0xC6));
    }
    p.setBrush(g);
    p.setPen(QPen(QColor(0x5A, 0x6B, 0x4E), 1));
    // Pulled in by half a pixel on all sides, so the one-pixel outline stays within the key's
    // rectangle.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
}

// The drawn rows: a key is drawn as tall as the keys of its row together, so
// that a row reads straight even where a key area sits a pixel or two higher
// (7 and 8), and every key area still lies over its drawn key.
QRect drawnKey(const Key &k)
{
    // Starts from the key's own extent and widens it, so a key alone in its row keeps its size.
    int top = k.y, bottom = k.y + k.h;
    for (const Key &other : kKeys) {
        // Keys count as one row when their y differs by at most 3. In the number row 35, 36 and 37
        // fall together, so its keys all span 35 to 57 and are 22 tall; the next row, at 62, is
        // well out of reach. The text is compared through QByteArray because comparing two char
        // pointers would only compare addresses.
        if (std::abs(other.y - k.y) <= 3 && QByteArray(other.code) != "close") {
            top = std::min(top, other.y);
            bottom = std::max(bottom, other.y + other.h);
        }
    }
    return QRect(k.x - kPanelOffset, top - kPanelOffset, k.w, bottom - top);
}

QImage keyboard(bool shifted)
{
    // The key areas minus kPanelOffset must fit in this size; the shift key at the far right ends
    // at 339 + 59 - 9 = 389.
    const int w = 397, h = 158;
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QLinearGradient body(0, 0, 0, h);
    body.setColorAt(0, QColor(0x3C, 0x7D, 0x4A));
    body.setColorAt(1, QColor(0x1F, 0x55, 0x30));
    p.setBrush(body);
    p.setPen(QPen(QColor(0xD4, 0xAF, 0x37), 2));
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 8, 8);
    p.setFont(kufi(9, true));
    p.setPen(QColor(0xF3, 0xE7, 0xB8));
    // Begins at x = 24, clear of the close button, which covers 3 to 17. The same margin on the
    // right keeps the title centred.
    p.drawText(QRect(24, 2, w - 48, 22), Qt::AlignCenter,
               shifted ? QStringLiteral("لوحة المفاتيح العربية - الحروف العليا")
                       : QStringLiteral("لوحة المفاتيح العربية"));

    // Letters in Naskh: in a bold Kufi this small, و and ز read as Latin g and j.
    QFont arabic(QStringLiteral("Al-Jazeera-Arabic"));
    arabic.setPixelSize(15);
    // Matches the font file loaded by main, which is the bold cut.
    arabic.setBold(true);
    // A fallback order: a character that the first family lacks is taken from the next one.
    arabic.setFamilies({QStringLiteral("Al-Jazeera-Arabic"), QStringLiteral("Droid Arabic Kufi"),
                        QStringLiteral("DejaVu Sans")});
    const QFont symbols = latin(11, true);

    for (const Key &k : kKeys) {
        const QString code = QString::fromUtf8(k.code);
        // The close button keeps its exact area, while the other keys take the common height of
        // their row.
        const QRect r = code == QLatin1String("close")
            ? QRect(k.x - kPanelOffset, k.y - kPanelOffset, k.w, k.h)
            : drawnKey(k);
        if (code == QLatin1String("close")) {
            p.setPen(QPen(QColor(0x6E, 0x10, 0x10), 1));
            p.setBrush(QColor(0xC6, 0x28, 0x28));
            p.drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
            const QRectF x = QRectF(r).adjusted(4, 4, -4, -4);
            p.drawLine(x.topLeft(), x.bottomRight());
            p.drawLine(x.topRight(), x.bottomLeft());
            // The button has its own look, so the key face and the caption below are skipped.
            continue;
        }
        // Both shift keys carry the same code, so both light up in the shifted picture.
        const bool isShift = code == QLatin1String("shift");
        drawKey(p, r, isShift && shifted);
        p.setPen(QColor(0x1F, 0x3A, 0x22));
        if (isShift) {
            QFont shift = kufi(10, true);
            // The caption mixes an arrow with Arabic text; the second family can supply the arrow
            // if the first has none.
            shift.setFamilies({QStringLiteral("Droid Arabic Kufi"), QStringLiteral("DejaVu Sans")});
            p.setFont(shift);
            p.drawText(r, Qt::AlignCenter, QStringLiteral("⇧ العالي"));
        } else if (code == QLatin1String("del")) {
            p.setFont(kufi(10, true));
            p.drawText(r, Qt::AlignCenter, QStringLiteral("حذف"));
        } else if (code == QLatin1String("space")) {
            p.setFont(kufi(10, true));
            p.drawText(r, Qt::AlignCenter, QStringLiteral("مسافة"));
        } else {
            const QString caption = keyCaption(code, shifted);
            // The first character decides the font. The dotted circle is not an Arabic letter by
            // its script, so it is tested for separately.
            const bool arabicText = !caption.isEmpty()
                && (caption.at(0).script() == QChar::Script_Arabic || caption.at(0).unicode() == 0x25CC);
            const bool mark = caption.startsWith(QChar(0x25CC));
            // Marks are tested first and set larger, 17 pixels, because they are tiny beside a
            // letter. Digits and Latin punctuation fall through to the symbol font.
            const QFont font = mark ? kufi(17, true) : arabicText ? arabic : symbols;
            // Centred by its ink, not its line: a hamza, a madda or the upper
            // stroke of a tanwin would otherwise fall off the key's face.
            QPainterPath ink;
            // Laid out with its origin at 0,0, so the box tells where the ink lies relative to the
            // baseline start. An empty caption leaves an empty path, and nothing is drawn.
            ink.addText(0, 0, font, caption);
            const QRectF box = ink.boundingRect();
            p.setFont(font);
            // Places the origin so that the middle of the ink meets the middle of the key. If the
            // ink runs from -10 to 2, its middle is -4; in the number row, with the key's centre
            // at 36, the baseline goes to 36 + 0.5 + 4 = 40.5, rounded to 41.
            p.drawText(QPointF(qRound(r.center().x() + 0.5 - box.center().x()),
                               qRound(r.center().y() + 0.5 - box.center().y())),
                       caption);
        }
    }
    p.end();
    return image;
}

void drawKeyboards()
{
    // The two states share size and key positions, so one picture can replace the other without
    // the keys moving.
    save(keyboard(false), QStringLiteral("html/ky1.png"));
    save(keyboard(true), QStringLiteral("html/ky2.png"));

    // The small picture of the page link that opens the keyboard.
    const int w = 68, h = 33;
    // JPEG cannot hold transparency, so the corners outside the rounded panel need a real colour
    // from the start.
    QImage image = canvas(w, h, QColor(0xFF, 0xFF, 0xCC));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient body(0, 0, 0, h);
    body.setColorAt(0, QColor(0x3C, 0x7D, 0x4A));
    body.setColorAt(1, QColor(0x1F, 0x55, 0x30));
    p.setBrush(body);
    p.setPen(QPen(QColor(0xD4, 0xAF, 0x37), 1.5));
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFB, 0xF6, 0xE2));
    // Left start and number of keys per row. With a pitch of 6 and a key width of 4.5, the first
    // row runs from 4 to 4 + 9 * 6 + 4.5 = 62.5; the others start further in and hold fewer keys.
    const int rows[3][2] = {{4, 10}, {8, 9}, {12, 8}};
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < rows[row][1]; ++i)
            p.drawRoundedRect(QRectF(rows[row][0] + i * 6, 4 + row * 6.5, 4.5, 5), 1, 1);
    // The space bar, centred in the 68 pixels: 17 + 34 / 2 = 34.
    p.drawRoundedRect(QRectF(17, 24, 34, 5), 1, 1);
    p.end();
    // The ".jpg" ending makes save choose JPEG for this picture.
    save(image.convertToFormat(QImage::Format_RGB32), QStringLiteral("html/clavi.jpg"));
}

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before fonts are loaded or measured. It also takes the options it knows out of
    // argc and argv, so the folder is looked for only afterwards.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: drawpictures <resources folder>\n");
        return 2;
    }
    // Made absolute once, so the messages name full paths.
    g_out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    for (const char *font : {"DroidKufi-Regular.ttf", "DroidKufi-Bold.ttf", "Al-Jazeera-Arabic-Bold.ttf"}) {
        const QString path = g_out + QStringLiteral("/font/") + QLatin1String(font);
        // A negative id means that the font was not loaded. The run stops here, because Qt would
        // otherwise quietly draw the Arabic text in some substitute font.
        if (QFontDatabase::addApplicationFont(path) < 0) {
            std::fprintf(stderr, "cannot load %s (run tools/fonts/make_fonts.py first)\n", qPrintable(path));
            return 1;
        }
    }

    // These calls do not use one another's results; they share only the output folder, the counter
    // and the failure flag, so their order is free.
    drawWindowIcon();
    drawParchment();
    drawInfoBackground();
    drawLogo();
    drawBasmala();
    drawScrollBars();
    drawThemes();
    drawIcons();
    drawKeyboards();

    std::printf("%d pictures written under %s\n", g_written, qPrintable(g_out));
    // 0 means that all pictures were written and 1 that a font or a picture failed; 2, further up,
    // means that the folder argument was not given.
    return g_failed ? 1 : 0;
}
