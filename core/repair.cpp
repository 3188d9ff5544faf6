#include "core/repair.h"

#include "core/numbers.h"

#include <QStringList>

namespace {
const QString sep = QStringLiteral("<:>");

// The written answer of question q: from after "q:<kind>:" up to the ":" before
// the next question's text.
QString writtenAnswer(const QString &damaged, const QString &q, const QString *next)
{
    const int a = damaged.indexOf(q);
    if (a < 0)
        return QString(); // the question is not in the damaged text: no answer to recover
    const int start = a + q.size() + 3;
    if (start > damaged.size())
        return QString();
    if (!next)
        return damaged.mid(start);
    const int b = damaged.indexOf(*next, a + q.size());
    const int length = b - start - 1;
    return length < 0 ? damaged.mid(start) : damaged.mid(start, length);
}

// A choice counts as ticked when ":[on]" + choice follows the question and
// comes before the next question's text.
bool choiceTicked(const QString &damaged, const QString &q, const QString &choice, const QString &next)
{
    const int question = damaged.indexOf(QLatin1Char(':') + q);
    if (question < 0)
        return false;
    const int j = question + 1;
    const int e = damaged.indexOf(QStringLiteral(":[on]") + choice, j);
    if (e < 0)
        return false;
    if (!next.isEmpty()) {
        const int h = damaged.indexOf(QLatin1Char(':') + next, j);
        if (h >= 0 && h < e)
            return false;
    }
    return true;
}
} // namespace

QString repairAnswers(const QString &damaged, const QString &examDocument)
{
    const QStringList e = examDocument.split(QLatin1Char('|'));
    const int count = Numbers::readInt(e.value(0));
    QString out = e.value(0);

    int p = 1;
    for (int n = 0; n < count; ++n) {
        if (p + 2 >= e.size())
            break; // the document is shorter than its count
        const QString q = e.at(p);
        const int kind = Numbers::readInt(e.at(p + 1));
        const int choices = Numbers::readInt(e.at(p + 2));
        out += sep + q + sep + QString::number(kind);
        int i = p + 3;

        if (kind == 1) {
            const QString *next = i < e.size() ? &e.at(i) : nullptr;
            out += sep + writtenAnswer(damaged, q, next);
        } else if (kind == 2 || kind == 3) {
            out += sep + QString::number(choices);
            // A choice count near the integer limit must not wrap round.
            const qint64 nextAt = qint64(i) + choices;
            const QString next = nextAt >= 0 && nextAt < e.size() ? e.at(int(nextAt)) : QString();
            for (int c = 0; c < choices; ++c, ++i) {
                if (i >= e.size())
                    return out;
                const QString &choice = e.at(i);
                out += sep
                    + (choiceTicked(damaged, q, choice, next) ? QStringLiteral("[on]")
                                                              : QStringLiteral("[no]"))
                    + choice;
            }
        }
        p = i;
    }
    return out;
}
