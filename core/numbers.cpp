/*
 * Turns text into numbers in two steps: digits are first mapped to ASCII, then Qt's conversion
 * decides whether the whole text is valid.
 */
#include "core/numbers.h"

namespace Numbers {

QString asciiDigits(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const ushort u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669)
            c = QChar('0' + (u - 0x0660));
        else if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar('0' + (u - 0x06F0));
    }
    return out;
}

int readInt(const QString &text, bool *ok)
{
    bool good = false;
    const int v = asciiDigits(text).toInt(&good, 10);
    if (ok)
        *ok = good;
    // A number beyond the int range fails the conversion too, and gives 0.
    return good ? v : 0;
}

qint64 readInt64(const QString &text, bool *ok)
{
    bool good = false;
    const qint64 v = asciiDigits(text).toLongLong(&good, 10);
    if (ok)
        *ok = good;
    return good ? v : 0;
}

float readFloat(const QString &text, bool *ok)
{
    bool good = false;
    // "12,5" and "١٢٫٥" are how many write 12.5; no grouping separator is
    // meant in a grade out of 20.
    QString t = asciiDigits(text);
    t.replace(QChar(0x066B), QLatin1Char('.')); // Arabic decimal separator
    // With commas turned into points, "1,234" reads as 1.234, while "1,234.5" ends up with two
    // points and is refused.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const float v = t.toFloat(&good);
    if (ok)
        *ok = good;
    return good ? v : 0.0f;
}

} // namespace Numbers
