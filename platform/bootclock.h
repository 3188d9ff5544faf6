#pragma once

#include <QString>

namespace Platform {
// Milliseconds on a clock that never goes back and keeps counting while the
// computer sleeps (CLOCK_BOOTTIME on Linux, the tick count on Windows), so
// that time spent suspended still counts towards an exam's end.
qint64 bootClockMs();
// Names this run of the computer: it changes when the computer starts again,
// and with it the boot clock starts from zero. Empty where it is unknown.
QString bootId();
} // namespace Platform
