#include "core/examtext.h"

#include "core/numbers.h"

namespace ExamText {

static bool isReserved(QChar c)
{
    return c == QLatin1Char('|') || c == QLatin1Char('<') || c == QLatin1Char('>');
}

QString blankReserved(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (isReserved(c))
            c = QLatin1Char(' ');
    return out;
}

QString removeReserved(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!isReserved(c))
            out += c;
    return out;
}

QString freeTextRecord(const QString &question, int limit)
{
    return blankReserved(question) + QStringLiteral("|1|") + QString::number(limit);
}

QString choiceRecord(const QString &question, Kind kind, int count)
{
    return blankReserved(question) + QLatin1Char('|') + QString::number(int(kind)) + QLatin1Char('|')
        + QString::number(count);
}

QString appendChoice(const QString &record, const QString &choice)
{
    return record + QLatin1Char('|') + blankReserved(choice);
}

bool readLengthLimit(const QString &typed, int *limit)
{
    bool ok = false;
    const int value = Numbers::readInt(typed, &ok);
    if (!ok || value < -1)
        return false;
    if (limit)
        *limit = value;
    return true;
}

QString buildExamText(const QString &countText, const QStringList &questions)
{
    // The count goes in as a decimal number: the students' clients and the
    // server read the document, and an edited count field must not be able to
    // add fields of its own.
    QString text = QString::number(Numbers::readInt(countText));
    bool any = false;
    for (const QString &record : questions) {
        if (record.isEmpty())
            break;
        text += QLatin1Char('|') + record;
        any = true;
    }
    if (!any)
        text += QLatin1Char('|');
    return text;
}

} // namespace ExamText
