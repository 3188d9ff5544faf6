#pragma once

#include <QString>

// Guard against a second running copy of this user on this computer. The lock
// is an flock'd file of the runtime folder, which the kernel releases when the
// process ends in any way, as the shared-memory segment does on Windows.
class SingleInstanceGuard
{
public:
    explicit SingleInstanceGuard(const QString &key);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // False when another copy holds the guard.
    bool acquire();

private:
    QString m_path;
    int m_fd = -1;
};
