/*
 * Fills a ClientState from the stored settings. Reads go through textValue and intValue, which put
 * a fallback in place of an unusable value, so the state is filled even when nothing has been
 * stored. The institute's name also passes through cleanInstituteName, which turns its separators
 * into line breaks.
 */
#include "app/settings.h"

#include "app/clientstate.h"

#include <QSettings>

namespace {
// A value that is not plain text (a list, a broken entry) counts as missing.
QString textValue(const QSettings &settings, const QString &key, const QString &fallback)
{
    const QVariant v = settings.value(key);
    if (!v.isValid() || v.type() == QVariant::StringList || v.type() == QVariant::List
        || !v.canConvert<QString>())
        return fallback;
    return v.toString();
}

int intValue(const QSettings &settings, const QString &key)
{
    bool ok = false;
    // A missing key is read as "0"; text that is not a whole number, or one too large for an int,
    // also gives 0.
    const int value = textValue(settings, key, QStringLiteral("0")).toInt(&ok);
    return ok ? value : 0;
}
} // namespace

void loadSettings(ClientState &state)
{
    QSettings settings(QStringLiteral("QVorlesk"), QStringLiteral("Settings"));
    // Installers write UTF-8; Qt's own escapes read back under this codec too.
    settings.setIniCodec("UTF-8");
    state.serverUrl = textValue(settings, QStringLiteral("url"), ClientState::defaultServerUrl());
    state.studentName = textValue(settings, QStringLiteral("nickname"), QStringLiteral("nickname"));
    state.instituteName = cleanInstituteName(
        textValue(settings, QStringLiteral("nameBrimol"), QStringLiteral("nameBrimol")));
    state.studentEmail = textValue(settings, QStringLiteral("email"), QStringLiteral("mail"));
    state.memberNumber = intValue(settings, QStringLiteral("id_user"));
    state.groupName = textValue(settings, QStringLiteral("group"), QString());
    state.userType = intValue(settings, QStringLiteral("type_user"));
}

QString cleanInstituteName(const QString &name)
{
    QString out = name;
    // Leading pairs go first, or the name would begin with empty lines: "::::A::B" becomes "A::B",
    // then A and B on two lines.
    while (out.startsWith(QLatin1String("::")))
        out.remove(0, 2);
    out.replace(QLatin1String("::"), QLatin1String("\n"));
    return out;
}
