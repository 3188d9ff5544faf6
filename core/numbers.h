#pragma once

#include <QString>

// Numbers typed by users or sent by the server. Arabic-Indic digits (U+0660..U+0669
// and U+06F0..U+06F9) count as their values, since an Arabic keyboard types them.
namespace Numbers {
// The text with Arabic-Indic digits replaced by ASCII digits.
QString asciiDigits(const QString &text);
// Decimal integer; 0 when the text is not a number. ok tells which.
int readInt(const QString &text, bool *ok = nullptr);
qint64 readInt64(const QString &text, bool *ok = nullptr);
// Single-precision number; "." "," and the Arabic "٫" all separate the
// decimals. 0 when the text is not a number.
float readFloat(const QString &text, bool *ok = nullptr);
} // namespace Numbers
