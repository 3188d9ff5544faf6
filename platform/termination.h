#pragma once

#include <functional>

class QObject;

namespace Platform {
// Calls onRequest on the GUI thread when the system asks the program to end
// (SIGTERM at a shutdown, SIGHUP when the session goes, SIGINT; on Windows
// WM_ENDSESSION when the session ends), instead of
// ending it on the spot. The handler is expected to end the program itself.
void onTerminationRequest(QObject *owner, std::function<void()> onRequest);
} // namespace Platform
