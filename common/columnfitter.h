#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>

class QTableView;
class QWidget;

// Keeps the texts of a table readable whatever the font and the data: every
// column but one gets at least its planned width and as much as its texts
// need; the `fill` column takes the rest of the viewport. A text that still
// does not fit is elided by the view and carries its whole text as tooltip.
// Rows grow to their (wrapped) texts, never below their planned height.
//
// The fitter follows the table (viewport resizes, rows added or changed) on
// its own; it measures at most `measuredRows` rows, so big lists stay cheap.
class ColumnFitter : public QObject
{
    Q_OBJECT
public:
    static constexpr int measuredRows = 500;

    // widths: planned width per column (columns not named keep their width as
    // their plan). rowHeight: planned row height, 0 to leave the rows alone.
    static ColumnFitter *attach(QTableView *table, const QMap<int, int> &widths, int fill, int rowHeight = 0);

    // Fits now (the fitter also does it by itself, after the event loop turns).
    void fit();

    // The widest line of the texts of a column among the measured rows, with
    // the cell margins; the header's own need when it is shown.
    static int neededWidth(const QTableView *table, int column);
    // Room for text in a cell of the column (margins taken off).
    static int textRoom(const QTableView *table, int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ColumnFitter(QTableView *table, const QMap<int, int> &widths, int fill, int rowHeight);
    void schedule();

    QPointer<QTableView> m_table;
    QMap<int, int> m_widths;
    int m_fill;
    int m_rowHeight;
    bool m_scheduled = false;
    bool m_fitting = false;
};
