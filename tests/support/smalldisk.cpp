/*
 * Mounts a tmpfs of limited size over a temporary directory and uses up its space with a single
 * filler file. A successful mount() has to come before fill(), which works from the size recorded
 * there.
 */
#include "smalldisk.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

SmallDisk::~SmallDisk()
{
    // Runs before m_dir is destroyed, so the directory is no longer a mount point when it is
    // removed; MNT_DETACH works even with files still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

bool SmallDisk::mount(qint64 bytes, bool readOnly)
{
    // Runs once per process, so later disks share the namespace. If it cannot be made, the mount
    // is still tried in the current one.
    static const bool ownNamespace = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        return true;
    }();
    Q_UNUSED(ownNamespace);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    const QByteArray where = QFile::encodeName(m_dir.path());
    if (::mount("tmpfs", where.constData(), "tmpfs", readOnly ? MS_RDONLY : 0, options.constData()) != 0) {
        m_why = QStringLiteral("cannot mount a small tmpfs (%1); run as root (or with CAP_SYS_ADMIN)")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_mounted = true;
    m_bytes = bytes;
    return true;
}

QString SmallDisk::fillerPath() const { return m_dir.path() + QStringLiteral("/filler"); }

bool SmallDisk::fill(qint64 room)
{
    QFile filler(fillerPath());
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray block(4096, 'x');
    const qint64 wanted = m_bytes - room;
    // Flushing each block makes a full disk show at once. With 65536 bytes and a room of 8192,
    // wanted is 57344, which is 14 blocks.
    while ((room == 0 || filler.size() + block.size() <= wanted) && filler.write(block) == block.size()
           && filler.flush()) { }
    if (room == 0) {
        // Down to the last byte.
        while (filler.write("x", 1) == 1 && filler.flush()) { }
    }
    return true;
}

void SmallDisk::empty() { QFile::remove(fillerPath()); }
