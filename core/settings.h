#pragma once

#include <QString>

struct ClientState;

// Fills the settings-driven fields of the state from the per-user store
// (organisation "QVorlesk", application "Settings"), read once, never written.
void loadSettings(ClientState &state);

// Drops leading "::" pairs, then turns every other "::" into a line break.
QString cleanInstituteName(const QString &name);
