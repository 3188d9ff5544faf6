#include "common/columnfitter.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVector>

#include <cmath>

#include <algorithm>

namespace {

int cellMargin(const QTableView *table)
{
    // The text margin that the item view styles leave on each side.
    return table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
}

// The grid line is drawn inside the cell, at its end.
int gridWidth(const QTableView *table) { return table->showGrid() ? 1 : 0; }

QFont fontOf(const QTableView *table, const QModelIndex &index)
{
    const QVariant font = index.data(Qt::FontRole);
    return font.isValid() ? font.value<QFont>().resolve(table->font()) : table->font();
}

// Whole pixels, rounded up: the item delegate lays text out in fractions.
int widestLine(const QFont &font, const QString &text)
{
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return int(std::ceil(widest));
}

// Height of the text laid out in `room` pixels (wrapped when the view wraps),
// or -1 when a line cannot be broken to fit.
int laidOutHeight(const QTableView *table, const QModelIndex &index, int room)
{
    const QFont font = fontOf(table, index);
    const QString text = index.data().toString();
    const QRect r = QFontMetrics(font).boundingRect(QRect(0, 0, room, 1 << 20),
                                                    table->wordWrap() ? Qt::TextWordWrap : 0, text);
    // A word wider than the room (or, unwrapped, a line) does not fit.
    if (r.width() > room || (!table->wordWrap() && widestLine(font, text) > room))
        return -1;
    return r.height();
}

} // namespace

ColumnFitter::ColumnFitter(QTableView *table, const QMap<int, int> &widths, int fill, int rowHeight)
    : QObject(table)
    , m_table(table)
    , m_widths(widths)
    , m_fill(fill)
    , m_rowHeight(rowHeight)
{
    for (int c = 0; c < table->model()->columnCount(); ++c)
        if (!m_widths.contains(c))
            m_widths.insert(c, table->columnWidth(c));
    table->viewport()->installEventFilter(this);
    QAbstractItemModel *model = table->model();
    // Changes below the measured rows change nothing it measures: a list
    // that grows by thousands of rows is not measured again at each batch.
    auto fromRow = [this](int row) {
        if (row < measuredRows)
            schedule();
    };
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [fromRow](const QModelIndex &, int first, int) { fromRow(first); });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [fromRow](const QModelIndex &, int first, int) { fromRow(first); });
    connect(model, &QAbstractItemModel::modelReset, this, &ColumnFitter::schedule);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [fromRow](const QModelIndex &topLeft) { fromRow(topLeft.row()); });
}

ColumnFitter *ColumnFitter::attach(QTableView *table, const QMap<int, int> &widths, int fill, int rowHeight)
{
    auto *fitter = new ColumnFitter(table, widths, fill, rowHeight);
    fitter->fit();
    return fitter;
}

int ColumnFitter::neededWidth(const QTableView *table, int column)
{
    int need = 0;
    const QAbstractItemModel *model = table->model();
    const int rows = std::min(model->rowCount(), measuredRows);
    for (int r = 0; r < rows; ++r) {
        const QModelIndex index = model->index(r, column);
        need = std::max(need, widestLine(fontOf(table, index), index.data().toString()));
    }
    need += 2 * cellMargin(table) + gridWidth(table);
    const QHeaderView *header = table->horizontalHeader();
    if (!header->isHidden())
        need = std::max(need, header->sectionSizeHint(column));
    return need;
}

int ColumnFitter::textRoom(const QTableView *table, int column)
{
    return table->columnWidth(column) - 2 * cellMargin(table) - gridWidth(table);
}

bool ColumnFitter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && m_table && watched == m_table->viewport())
        schedule();
    return QObject::eventFilter(watched, event);
}

void ColumnFitter::schedule()
{
    if (m_scheduled || m_fitting)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        fit();
    });
}

void ColumnFitter::fit()
{
    QTableView *t = m_table;
    if (!t || m_fitting)
        return;
    m_fitting = true;
    t->ensurePolished();
    QHeaderView *header = t->horizontalHeader();

    // The fill column keeps at least what its header needs, or the minimum.
    int fillMinimum = header->minimumSectionSize();
    if (!header->isHidden())
        fillMinimum = std::max(fillMinimum, header->sectionSizeHint(m_fill));

    QMap<int, int> widths;
    int used = 0;
    for (int c = 0; c < t->model()->columnCount(); ++c) {
        if (c == m_fill || t->isColumnHidden(c))
            continue;
        widths[c] = std::max(m_widths.value(c), neededWidth(t, c));
        used += widths[c];
    }
    const int viewport = t->viewport()->width();
    // Too little left for the fill column: the others give back what they took
    // beyond their plan, the widest first.
    int missing = fillMinimum - (viewport - used);
    while (missing > 0) {
        int widest = -1;
        int surplus = 0;
        for (auto it = widths.cbegin(); it != widths.cend(); ++it) {
            const int s = it.value() - m_widths.value(it.key());
            if (s > surplus) {
                surplus = s;
                widest = it.key();
            }
        }
        if (widest < 0)
            break;
        const int give = std::min(surplus, missing);
        widths[widest] -= give;
        used -= give;
        missing -= give;
    }
    for (auto it = widths.cbegin(); it != widths.cend(); ++it)
        t->setColumnWidth(it.key(), it.value());
    t->setColumnWidth(m_fill, std::max(fillMinimum, viewport - used));

    QAbstractItemModel *model = t->model();
    const int columns = model->columnCount();
    const int rows = std::min(model->rowCount(), measuredRows);
    QVector<int> heights(columns);
    for (int r = 0; r < rows; ++r) {
        int rowNeed = 0;
        for (int c = 0; c < columns; ++c) {
            const QModelIndex index = model->index(r, c);
            const bool empty = t->isColumnHidden(c) || index.data().toString().isEmpty();
            heights[c] = empty ? 0 : laidOutHeight(t, index, textRoom(t, c));
            rowNeed = std::max(rowNeed, heights[c] + 2 + gridWidth(t));
        }
        if (m_rowHeight > 0)
            t->setRowHeight(r, std::max(m_rowHeight, rowNeed));
        for (int c = 0; c < columns; ++c) {
            if (t->isColumnHidden(c))
                continue;
            const QModelIndex index = model->index(r, c);
            const QString text = index.data().toString();
            const QString tip = index.data(Qt::ToolTipRole).toString();
            const bool shown = heights[c] >= 0 && heights[c] + 2 + gridWidth(t) <= t->rowHeight(r);
            // Only tooltips this fitter gave are taken away again.
            if (!shown && tip != text)
                model->setData(index, text, Qt::ToolTipRole);
            else if (shown && !tip.isEmpty() && tip == text)
                model->setData(index, QVariant(), Qt::ToolTipRole);
        }
    }
    m_fitting = false;
}
