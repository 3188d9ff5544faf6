/*
 * Reads the system's boot clock and boot identifier, with a fallback where the platform branch
 * gives none.
 */
#include "platform/bootclock.h"

#include <QElapsedTimer>
#include <QFile>

#if defined(Q_OS_LINUX)
#include <time.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace Platform {

qint64 bootClockMs()
{
#if defined(Q_OS_LINUX)
    timespec now {};
    // For example 12 s and 345678901 ns give 12000 + 345 = 12345 ms; the cast comes first so that
    // the product is 64 bits wide.
    if (::clock_gettime(CLOCK_BOOTTIME, &now) == 0)
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#elif defined(Q_OS_WIN)
    return qint64(GetTickCount64());
#endif
    // Elsewhere the monotonic clock, which may stop during a suspend.
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

QString bootId()
{
#if defined(Q_OS_LINUX)
    // Read once per process, as it cannot change while the program runs; a failed read is kept as
    // an empty string too.
    static const QString id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromLatin1(file.readAll().trimmed());
    }();
    return id;
#else
    return QString();
#endif
}

} // namespace Platform
