#pragma once

#include <QtGlobal>

namespace Platform {
// Milliseconds on a clock that never goes back and keeps counting while the
// computer sleeps (CLOCK_BOOTTIME on Linux, the tick count on Windows), so
// that time spent suspended still counts towards an exam's end.
qint64 bootClockMs();
} // namespace Platform
