#pragma once

#include <QStringList>

class QWidget;

// Whether every text of a window fits where it is drawn: button captions,
// table headers and cells, labels (their width and height, and clear of a
// button laid over them), line edits, date edits and group-box titles,
// measured with the widget's font against the room its style leaves; and
// named widgets inside their parents without overlapping siblings. A text
// that cannot fit must be elided with the whole text in its tooltip.
namespace TextFits {
// One line per misfit; empty when everything fits.
QStringList misfits(QWidget *window);
} // namespace TextFits
