#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#ifndef VORLESK_VERSION
#error "VORLESK_VERSION comes from CMake (the project's version)"
#endif

// Constants shared by every part of the client.
namespace Vorlesk {
inline QString programVersion() { return QStringLiteral(VORLESK_VERSION); }
// Date-times exchanged with the server and kept in drafts.
inline QString dateTimeFormat() { return QStringLiteral("yyyy-MM-dd hh:mm:ss"); }
// A date-time in dateTimeFormat, with ASCII digits whatever the system's language.
inline QString dateTimeText(const QDateTime &time) { return QLocale::c().toString(time, dateTimeFormat()); }
inline QString junkLineAlphabet() { return QStringLiteral("0123456789azertyuiopqsdfghjklmwxcvbn@._-"); }
// Titles of the message dialogs.
inline QString titleMessage() { return QStringLiteral("رسالة"); }
inline QString titleProgram() { return QStringLiteral("برنامج الاختبار"); }
} // namespace Vorlesk
