#include "core/settings.h"

#include "core/clientstate.h"

#include <QFile>
#include <QSettings>
#include <QStringList>

#include <cctype>
#ifndef Q_OS_WIN
#include <cerrno>
#include <unistd.h>
#endif

namespace {

// The files QSettings("QVorlesk", "Settings") reads, in its order.
QStringList settingsFiles()
{
    const QString org = QStringLiteral("QVorlesk");
    const QString app = QStringLiteral("Settings");
    return {QSettings(QSettings::UserScope, org, app).fileName(),
            QSettings(QSettings::UserScope, org).fileName(),
            QSettings(QSettings::SystemScope, org, app).fileName(),
            QSettings(QSettings::SystemScope, org).fileName()};
}

// The text after "key=" in the general group of the first file holding the
// key, as written; null when no file holds it.
QString writtenValue(const QStringList &files, const QString &key)
{
    for (const QString &name : files) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool general = true;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &raw : lines) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.startsWith(QLatin1Char('['))) {
                general = line.compare(QLatin1String("[General]"), Qt::CaseInsensitive) == 0;
                continue;
            }
            const int equals = line.indexOf(QLatin1Char('='));
            if (!general || equals < 0 || line.left(equals).trimmed() != key)
                continue;
            return line.mid(equals + 1).trimmed();
        }
    }
    return QString();
}

// Would QSettings cut this value into a list or at a comment?
bool isCutByQt(const QString &written)
{
    bool quoted = false;
    for (int i = 0; i < written.size(); ++i) {
        const QChar c = written.at(i);
        if (c == QLatin1Char('\\'))
            ++i;
        else if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char(',') || c == QLatin1Char(';')))
            return true;
    }
    return false;
}

// The value whole: quotes dropped, Qt's escapes (\n, \", \\, \x623 ...)
// decoded, "," and ";" kept as they are.
QString wholeValue(const QString &written)
{
    QString out;
    for (int i = 0; i < written.size(); ++i) {
        const QChar c = written.at(i);
        if (c == QLatin1Char('"'))
            continue;
        if (c != QLatin1Char('\\') || i + 1 == written.size()) {
            out += c;
            continue;
        }
        const QChar e = written.at(++i);
        static const QString plain = QStringLiteral("abfnrtv");
        static const QString decoded = QStringLiteral("\a\b\f\n\r\t\v");
        if (plain.contains(e)) {
            out += decoded.at(plain.indexOf(e));
        } else if (e == QLatin1Char('x')) {
            int j = i + 1;
            while (j < written.size() && isxdigit(written.at(j).toLatin1()))
                ++j;
            out += QChar(ushort(written.mid(i + 1, j - i - 1).toUInt(nullptr, 16)));
            i = j - 1;
        } else {
            out += e; // \" \' \? \\ and anything else: the character itself
        }
    }
    return out;
}

// A value that is not plain text (a list, a broken entry) counts as missing.
QString textValue(const QSettings &settings, const QStringList &files, const QString &key,
                  const QString &fallback)
{
    // Written by hand without quotes, "a, b" is a list for Qt and "a; b" is
    // "a" followed by a comment: such values are read whole from the line.
    const QString written = writtenValue(files, key);
    if (!written.startsWith(QLatin1Char('@')) && isCutByQt(written))
        return wholeValue(written).trimmed();
    const QVariant v = settings.value(key);
    if (!v.isValid() || v.type() == QVariant::StringList || v.type() == QVariant::List
        || !v.canConvert<QString>())
        return fallback;
    return v.toString();
}

} // namespace

QString unreadableSettingsFile()
{
#ifdef Q_OS_WIN
    // The user's own registry key: always his to read.
    return QString();
#else
    const QString name = settingsFiles().first();
    // access() also fails on a folder on the way that this user may not enter.
    const QByteArray path = QFile::encodeName(name);
    if (::access(path.constData(), R_OK) == 0 || errno == ENOENT || errno == ENOTDIR)
        return QString();
    return name;
#endif
}

void loadSettings(ClientState &state)
{
    QSettings settings(QStringLiteral("QVorlesk"), QStringLiteral("Settings"));
    // Installers write UTF-8; Qt's own escapes read back under this codec too.
    settings.setIniCodec("UTF-8");
    const QStringList files = settingsFiles();
    auto text = [&](const char *key, const QString &fallback) {
        return textValue(settings, files, QLatin1String(key), fallback);
    };
    auto number = [&](const char *key) {
        bool ok = false;
        const int value = text(key, QStringLiteral("0")).toInt(&ok);
        return ok ? value : 0;
    };
    state.serverUrl = text("url", ClientState::defaultServerUrl());
    state.studentName = text("nickname", QStringLiteral("nickname"));
    state.instituteName = cleanInstituteName(text("nameBrimol", QStringLiteral("nameBrimol")));
    state.studentEmail = text("email", QStringLiteral("mail"));
    state.memberNumber = number("id_user");
    state.groupName = text("group", QString());
    state.userType = number("type_user");
}
