/*
 * Walks the widgets below a window and turns each finding into a line of text. misfits() first has
 * checkPlace() test a widget's position, then hands the widget to the check for its type. These
 * checks compare a width or height from the font metrics with the space the style or geometry
 * leaves, and append to one shared list. Sizes are taken as they stand at the call, so the window
 * should already have its final size and layout.
 */
#include "support/textfits.h"

#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace TextFits {
namespace {

// Gives "window/widget" and leaves out the levels between: a label lblA in a group box inside
// window FrmB becomes "FrmB/lblA". An unnamed widget is shown by its class name; without a named
// ancestor there is no window part.
QString where(const QWidget *w)
{
    QString path =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            return p->window()->objectName() + QLatin1Char('/') + path;
    return path;
}

QString misfit(const QWidget *w, const QString &what, const QString &text, int need, int room)
{
    return QStringLiteral("%1 %2 \"%3\": needs %4 px, has %5").arg(where(w), what, text).arg(need).arg(room);
}

// Room for text in a push button: the style's contents rectangle (border and
// padding of the style sheet taken off), less the icon.
void checkButton(QPushButton *b, QStringList &out)
{
    if (b->text().isEmpty())
        return;
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    option.icon = b->icon();
    option.iconSize = b->iconSize();
    const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
    // The icon takes its width and a 4 px gap: contents of 80 px with a 16 px icon leave 60 px for
    // the caption.
    int room = contents.width();
    if (!b->icon().isNull())
        room -= b->iconSize().width() + 4;
    const QFontMetrics fm(b->font());
    const int need = fm.horizontalAdvance(b->text());
    if (need > room)
        out << misfit(b, QStringLiteral("button"), b->text(), need, room);
    // Kufi fonts reserve much room above and below their letters: the ink counts.
    const int tall = fm.tightBoundingRect(b->text()).height();
    if (tall > b->height() - 4)
        out << misfit(b, QStringLiteral("button height"), b->text(), tall, b->height() - 4);
}

// Whether text laid out in `room` (word-wrapped when `wrap`) fits, or is
// elided with the whole text as tooltip.
bool fits(const QFont &font, const QString &text, QSize room, bool wrap, int *need)
{
    const QFontMetrics fm(font);
    const int flags = wrap ? Qt::TextWordWrap : 0;
    // The width alone limits the layout here. Word wrap does not break inside a word, so a word
    // longer than the room still makes this rectangle too wide.
    const QRect r = fm.boundingRect(QRect(0, 0, room.width(), 100000), flags, text);
    // Lines are laid out in fractions of a pixel: whole pixels, rounded up.
    const QFontMetricsF exact(font);
    int widest = 0;
    // Each line is measured unwrapped, since a line break in the text starts a new line whatever
    // the room.
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, int(std::ceil(exact.horizontalAdvance(line))));
    const bool oneLine = !wrap || widest <= room.width();
    *need = r.width() > room.width() ? r.width() : oneLine ? r.height() : widest;
    // The unwrapped width counts only without word wrap, as wrapped text may be longer than the
    // room. Wrapped text 250 px long in a room of 100 x 20 that becomes three lines of 18 px fails
    // on height (54 > 20), and need is then 250. When the widths do fit, need is a height.
    return r.width() <= room.width() && r.height() <= room.height() && (wrap || widest <= room.width());
}

void checkTable(QTableWidget *table, QStringList &out)
{
    QHeaderView *header = table->horizontalHeader();
    // Text margin of an item view cell (each side), as the styles draw it.
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    for (int c = 0; c < table->columnCount(); ++c) {
        if (table->isColumnHidden(c))
            continue;
        const int width = table->columnWidth(c);
        if (!header->isHidden() && header->isVisibleTo(table->window())) {
            // The hint already includes the header's own margins, so it is compared with the full
            // column width and not with the smaller room used for cells.
            const int need = header->sectionSizeHint(c);
            if (need > width)
                out << misfit(table, QStringLiteral("header %1").arg(c),
                              table->horizontalHeaderItem(c) ? table->horizontalHeaderItem(c)->text()
                                                             : QString(),
                              need, width);
        }
        if (c == table->columnCount() - 1 && header->stretchLastSection()) {
            // The last section ends at the viewport's edge, not beyond it.
            const int end = header->sectionViewportPosition(c) + width;
            // A negative start means the column is cut off at the left edge. At the right edge one
            // pixel is tolerated: in a viewport of 300 px an end at 301 passes and 302 is
            // reported.
            const int start = header->sectionViewportPosition(c);
            if (start < 0 || end > table->viewport()->width() + 1)
                out << misfit(table, QStringLiteral("column %1 off the viewport").arg(c), QString(), end,
                              table->viewport()->width());
        }
        for (int r = 0; r < table->rowCount(); ++r) {
            const QTableWidgetItem *item = table->item(r, c);
            if (!item || item->text().isEmpty())
                continue;
            // What the item's font leaves unset comes from the table's font.
            const QFont font = item->font().resolve(table->font());
            const int grid = table->showGrid() ? 1 : 0; // drawn inside the cell
            // With a width of 100, a margin of 3 and a grid, the text gets 100 - 6 - 1 = 93 px.
            const QSize room(width - 2 * margin - grid, table->rowHeight(r) - 2 - grid);
            int need = 0;
            if (fits(font, item->text(), room, table->wordWrap(), &need))
                continue;
            // The tooltip must equal the cell text exactly; a tooltip with other words does not
            // excuse a cut text.
            const bool elided = table->textElideMode() != Qt::ElideNone && item->toolTip() == item->text();
            if (!elided)
                out << misfit(table, QStringLiteral("cell %1,%2").arg(r).arg(c), item->text(), need,
                              room.width());
        }
    }
}

void checkLabel(QLabel *label, QStringList &out)
{
    const QString text = label->text();
    // Plain font metrics cannot measure markup or a picture, so such labels also skip the button
    // check below.
    if (text.isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull() || Qt::mightBeRichText(text))
        return;
    const QRect room =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    int need = 0;
    if (!fits(label->font(), text, room.size(), label->wordWrap(), &need) && label->toolTip() != text) {
        const QFontMetrics fm(label->font());
        // Measured again because need may hold a width; the height decides which of the two
        // messages is given.
        const int tall = fm.boundingRect(room, label->wordWrap() ? Qt::TextWordWrap : 0, text).height();
        out << (tall > room.height()
                    ? misfit(label, QStringLiteral("label height"), text, tall, room.height())
                    : misfit(label, QStringLiteral("label"), text, need, room.width()));
    }
    // A button laid over the label (the time box's send button) leaves the
    // text in view: its lines, where the alignment puts them, end above it.
    QWidget *parent = label->parentWidget();
    if (!parent)
        return;
    const QFontMetrics fm(label->font());
    QRect drawn =
        fm.boundingRect(room, int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0), text);
    if (!label->wordWrap()) {
        // Kufi fonts keep much room below their letters: the ink of the last line counts.
        const QStringList lines = text.split(QLatin1Char('\n'));
        // From the top of the text down to the last baseline, then to the lowest ink. Two lines
        // with top 10, line spacing 20, ascent 15 and ink 3 px below the baseline end at 10 + 20 +
        // 15 + 3 = 48.
        drawn.setBottom(drawn.top() + (lines.size() - 1) * fm.lineSpacing() + fm.ascent()
                        + fm.tightBoundingRect(lines.last()).bottom());
    }
    // From the label's coordinates to the parent's, in which the button geometries below are
    // given.
    drawn.translate(label->pos());
    for (QPushButton *button : parent->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (button->isVisibleTo(parent) && button->geometry().intersects(drawn))
            out << QStringLiteral("%1: the text \"%2\" lies under %3 (%4 px of it)")
                       .arg(where(label), text, button->objectName())
                       .arg(drawn.bottom() - button->y() + 1);
    }
}

void checkLineEdit(QLineEdit *edit, QStringList &out)
{
    const QString text = edit->text();
    // Other echo modes show something else than text(), so its width would say nothing.
    if (text.isEmpty() || edit->echoMode() != QLineEdit::Normal)
        return;
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins m = edit->textMargins();
    const int room = contents.width() - m.left() - m.right() - 4; // the edit's own 2 px each side
    const int need = edit->fontMetrics().horizontalAdvance(text);
    if (need > room)
        out << misfit(edit, QStringLiteral("line edit"), text, need, room);
}

void checkGroupBox(QGroupBox *box, QStringList &out)
{
    if (box->title().isEmpty())
        return;
    const int need = box->fontMetrics().horizontalAdvance(box->title()) + 8;
    if (need > box->width())
        out << misfit(box, QStringLiteral("group box title"), box->title(), need, box->width());
}

// Qt gives helper widgets inside its own controls names that begin with "qt_". Those and unnamed
// widgets are left out of the place check.
bool isInternal(const QWidget *w)
{
    return w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"));
}

// A named widget lies inside its parent, and laid-out siblings do not overlap.
void checkPlace(QWidget *w, QStringList &out)
{
    QWidget *parent = w->parentWidget();
    if (isInternal(w) || !parent || w->isWindow())
        return;
    if (!parent->rect().contains(w->geometry()))
        out << QStringLiteral("%1 lies outside %2: %3,%4 %5 x %6 in %7 x %8")
                   .arg(where(w), parent->objectName())
                   .arg(w->x())
                   .arg(w->y())
                   .arg(w->width())
                   .arg(w->height())
                   .arg(parent->width())
                   .arg(parent->height());
    // Layouts set this attribute on the widgets they place. Widgets positioned by hand may overlap
    // on purpose, like a button over a label, which checkLabel() judges by the text.
    if (!w->testAttribute(Qt::WA_LaidOut))
        return;
    for (QObject *o : parent->children()) {
        auto *other = qobject_cast<QWidget *>(o);
        // The name comparison reports a pair once: for siblings a and b, the overlap is found
        // while checking a and skipped while checking b.
        if (!other || other == w || other->isWindow() || isInternal(other) || !other->isVisibleTo(parent)
            || !other->testAttribute(Qt::WA_LaidOut) || other->objectName() < w->objectName())
            continue;
        if (w->geometry().intersects(other->geometry()))
            out << QStringLiteral("%1 and %2 overlap").arg(where(w), other->objectName());
    }
}

} // namespace

// Every visible text of the window.
QStringList misfits(QWidget *window)
{
    QStringList out;
    // Polishing applies the style sheet, which can change fonts and padding, so it comes before
    // measuring.
    window->ensurePolished();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        w->ensurePolished();
        // isVisibleTo() also works while the window itself is not shown. Widgets of a child dialog
        // are found too, but belong to another window and are skipped.
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        checkPlace(w, out);
        if (auto *b = qobject_cast<QPushButton *>(w))
            checkButton(b, out);
        else if (auto *t = qobject_cast<QTableWidget *>(w))
            checkTable(t, out);
        else if (auto *l = qobject_cast<QLabel *>(w))
            checkLabel(l, out);
        else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            // The editor inside a date edit is measured in the date edit's own branch, so it is
            // not reported twice.
            if (!qobject_cast<QDateTimeEdit *>(e->parentWidget()))
                checkLineEdit(e, out);
        } else if (auto *d = qobject_cast<QDateTimeEdit *>(w)) {
            if (QLineEdit *inner = d->findChild<QLineEdit *>()) {
                const int need = d->fontMetrics().horizontalAdvance(d->text());
                // The inner editor's width already excludes the arrow buttons, which the date
                // edit's own width would include.
                const int room = inner->width() - 4;
                if (need > room)
                    out << misfit(d, QStringLiteral("date edit"), d->text(), need, room);
            }
        } else if (auto *g = qobject_cast<QGroupBox *>(w))
            checkGroupBox(g, out);
    }
    return out;
}

} // namespace TextFits
