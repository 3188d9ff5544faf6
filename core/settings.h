#pragma once

#include <QString>

struct ClientState;

// Fills the settings-driven fields of the state from the per-user store
// (organisation "QVorlesk", application "Settings"), read once, never written.
void loadSettings(ClientState &state);

// The user's settings file when it exists but this account cannot read it
// (copied in as another user's), else empty: its values would silently be
// the placeholders.
QString unreadableSettingsFile();

// Drops leading "::" pairs, then turns every other "::" into a line break.
// Inline: the provisioning tool checks what it writes with this same reading.
inline QString cleanInstituteName(const QString &name)
{
    QString out = name;
    while (out.startsWith(QLatin1String("::")))
        out.remove(0, 2);
    out.replace(QLatin1String("::"), QLatin1String("\n"));
    return out;
}
