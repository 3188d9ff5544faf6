/*
 * Holds the layout of the on-screen keyboard and turns a key's code into the text it types.
 * keyAreas gives the rectangle and code of each key, keyText picks the normal or the shifted half
 * of such a code, and scriptLiteral makes text fit to stand inside a quoted script string. No
 * shift state is kept here: the caller passes it in. The key table is built at the first call and
 * shared by reference from then on. Key numbers do not follow the order of the table (the top row
 * begins 51, 0, 1, 3, 2), so a number is not an index into it.
 */
#include "taking/keyboard.h"

namespace Keyboard {

// By keyboard row, left to right. The codes hold combining marks (after the
// ":" of the diacritics keys) and two-letter parts: keep them byte for byte.
const std::vector<KeyArea> &keyAreas()
{
    // One key a line, row by row as in the picture.
    // clang-format off
    static const std::vector<KeyArea> keys = {
        {51, 12, 14, 14, 14, QStringLiteral("close")},
        {0, 15, 37, 22, 20, QStringLiteral("ذ: ّ")},
        {1, 41, 37, 22, 20, QStringLiteral("1:!")},
        {3, 67, 37, 22, 20, QStringLiteral("2:@")},
        {2, 92, 37, 22, 20, QStringLiteral("3:#")},
        {7, 119, 37, 22, 20, QStringLiteral("4:$")},
        {5, 145, 37, 22, 20, QStringLiteral("5:%")},
        {6, 171, 37, 22, 20, QStringLiteral("6:^")},
        {4, 195, 35, 22, 20, QStringLiteral("7")},
        {11, 222, 36, 22, 20, QStringLiteral("8:*")},
        {9, 247, 37, 22, 20, QStringLiteral("9:(")},
        {10, 273, 37, 22, 20, QStringLiteral("0:)")},
        {8, 299, 37, 22, 20, QStringLiteral("-:_")},
        {12, 326, 37, 22, 20, QStringLiteral("=:+")},
        {13, 352, 37, 47, 20, QStringLiteral("del")},
        {22, 53, 62, 22, 20, QStringLiteral("ض:َ")},
        {19, 79, 62, 22, 20, QStringLiteral("ص:ً")},
        {20, 105, 62, 22, 20, QStringLiteral("ث:ُ")},
        {15, 131, 62, 22, 20, QStringLiteral("ق:ٌ")},
        {17, 157, 62, 22, 20, QStringLiteral("ف:لإ")},
        {21, 183, 62, 22, 20, QStringLiteral("غ:إ")},
        {14, 209, 62, 22, 20, QStringLiteral("ع:‘")},
        {25, 235, 62, 22, 20, QStringLiteral("ه:÷")},
        {16, 259, 62, 22, 20, QStringLiteral("خ:×")},
        {23, 285, 62, 22, 20, QStringLiteral("ح:؛")},
        {18, 311, 62, 22, 20, QStringLiteral("ج:>")},
        {26, 337, 62, 22, 20, QStringLiteral("د:<")},
        {24, 364, 62, 35, 20, QStringLiteral("/:|")},
        {35, 66, 89, 22, 20, QStringLiteral("ش:ِ")},
        {32, 92, 89, 22, 20, QStringLiteral("س:ٍ")},
        {33, 118, 89, 22, 20, QStringLiteral("ي:[")},
        {28, 144, 89, 22, 20, QStringLiteral("ب:]")},
        {30, 170, 89, 22, 20, QStringLiteral("ل:لأ")},
        {34, 196, 89, 22, 20, QStringLiteral("ا:أ")},
        {27, 222, 89, 22, 20, QStringLiteral("ت:ـ")},
        {38, 248, 89, 22, 20, QStringLiteral("ن:،")},
        {29, 272, 89, 22, 20, QStringLiteral("م:\"")},
        {36, 298, 89, 22, 20, QStringLiteral("ك:")},
        {31, 324, 89, 22, 20, QStringLiteral("ط:")},
        {48, 15, 114, 59, 20, QStringLiteral("shift")},
        {39, 79, 114, 22, 20, QStringLiteral("ئ:~")},
        {37, 106, 114, 22, 20, QStringLiteral("ء:ْ")},
        {47, 131, 114, 22, 20, QStringLiteral("ؤ:{")},
        {40, 157, 114, 22, 20, QStringLiteral("ر:}")},
        {41, 183, 114, 22, 20, QStringLiteral("لا:لآ")},
        {44, 209, 114, 22, 20, QStringLiteral("ى:آ")},
        {43, 235, 114, 22, 20, QStringLiteral("ة:’")},
        {42, 261, 114, 22, 20, QStringLiteral("و:,")},
        {46, 287, 114, 22, 20, QStringLiteral("ز:.")},
        {45, 313, 114, 22, 20, QStringLiteral("ظ:؟")},
        {49, 339, 114, 59, 20, QStringLiteral("shift")},
        {50, 90, 140, 234, 20, QStringLiteral("space")},
    };
    // clang-format on
    return keys;
}

QString plainPicture() { return QStringLiteral(":/Resources/html/ky1.png"); }
QString shiftedPicture() { return QStringLiteral(":/Resources/html/ky2.png"); }

// The text a character key types. The "7" key has no shifted part; its
// picture shows "&" there, so that is what it types.
QString keyText(const QString &code, bool shifted)
{
    // -1 when the code has no ":", which the next test relies on.
    const int colon = code.indexOf(QLatin1Char(':'));
    // The codes without ":" are "7" and the command words. Unshifted they come back whole, so
    // "del" gives "del"; shifted, the command words give empty text. The caller has to tell
    // command words apart itself.
    if (colon < 0)
        return shifted ? (code == QLatin1String("7") ? QStringLiteral("&") : QString()) : code;
    // "9:(" has its colon at 1: left(1) is "9", mid(2) is "(". For a code that ends in its colon,
    // mid starts at the end of the text and gives an empty string, so that key types nothing when
    // shifted.
    return shifted ? code.mid(colon + 1) : code.left(colon);
}

// Works on its own copy, so the caller's text stays as it was. The surrounding quotes are not
// added.
QString scriptLiteral(QString text)
{
    // Backslashes go first. The other way round, the backslash put before a quote would be doubled
    // in its turn, and the quote would end the literal.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return text;
}

} // namespace Keyboard
