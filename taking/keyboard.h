#pragma once

#include <QString>

#include <vector>

// The on-screen Arabic keyboard of the exam window: invisible key areas over
// a picture of the keyboard, typing through the page's own scripts.
namespace Keyboard {

struct KeyArea
{
    int number; // the key widget is named "map_" + number
    int x, y, width, height; // in the keyboard panel
    QString code; // a command word, or normal and shifted text joined by ":"
};

// By keyboard row, left to right.
const std::vector<KeyArea> &keyAreas();

QString plainPicture(); // ":/Resources/html/ky1.png"
QString shiftedPicture(); // ":/Resources/html/ky2.png"

// The text a character key types, shifted or not.
QString keyText(const QString &code, bool shifted);
// The text inside a '...' script literal.
QString scriptLiteral(QString text);

} // namespace Keyboard
