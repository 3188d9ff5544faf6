#include "smalldisk.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

bool SmallDisk::mount(qint64 bytes, bool readOnly)
{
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
    return true;
}

void SmallDisk::fill()
{
    QFile filler(m_dir.path() + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) { }
    while (filler.write("x", 1) == 1 && filler.flush()) { }
}
