#include "platform/singleinstance.h"

#include <QFile>
#include <QSharedMemory>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

SingleInstanceGuard::SingleInstanceGuard(const QString &key)
{
#ifdef Q_OS_WIN
    m_segment = std::make_unique<QSharedMemory>(key);
#else
    // The session's runtime folder is this computer's and this user's alone;
    // a lab may share one home over the network among many computers, where
    // a lock in the home would keep every computer but the first out.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        m_path = runtime + QLatin1Char('/') + key + QStringLiteral(".lock");
#endif
}

SingleInstanceGuard::~SingleInstanceGuard()
{
#ifndef Q_OS_WIN
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

bool SingleInstanceGuard::acquire()
{
#ifdef Q_OS_WIN
    // A named file mapping of the session (no "Global\" prefix), 512 bytes;
    // only AlreadyExists means another copy: any other failure lets the
    // student in.
    if (m_segment->create(512))
        return true;
    const bool held = m_segment->error() == QSharedMemory::AlreadyExists;
    // A refused create still holds a handle to the other copy's segment,
    // which would keep it alive after that copy ended.
    m_segment.reset();
    return !held;
#else
    if (m_path.isEmpty())
        return true; // no place for a lock: do not keep the student out
    const QByteArray path = QFile::encodeName(m_path);
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return true; // no place for a lock: do not keep the student out
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    const bool held = errno == EWOULDBLOCK;
    ::close(m_fd);
    m_fd = -1;
    return !held;
#endif
}
