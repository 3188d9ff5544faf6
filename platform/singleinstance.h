#pragma once

#include <QString>

#include <memory>

class QSharedMemory;

// Guard against a second running copy of this user on this computer.
// On Windows a named shared-memory segment of the session, which vanishes with
// the process that made it, however it ends. Elsewhere an flock'd file of the
// runtime folder, which the kernel releases the same way (System V segments
// outlive a killed process).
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
    std::unique_ptr<QSharedMemory> m_segment;
};
