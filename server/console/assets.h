// The console's one style sheet and its one script, built into the server.
#pragma once
#include <string>

namespace vorlesk {

const std::string &consoleStyleSheet();
const std::string &consoleScript();

} // namespace vorlesk
