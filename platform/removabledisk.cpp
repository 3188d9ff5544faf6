#include "platform/removabledisk.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Platform {

QString removableDiskFolder()
{
#ifdef Q_OS_WIN
    for (const QFileInfo &drive : QDir::drives()) {
        const QString root = QDir::toNativeSeparators(drive.absoluteFilePath());
        // A floppy drive counts as removable too; only one with a disk in it is a folder.
        if (GetDriveTypeW(reinterpret_cast<const wchar_t *>(root.utf16())) == DRIVE_REMOVABLE
            && drive.isDir())
            return drive.absoluteFilePath();
    }
#else
    const QString user = qEnvironmentVariable("USER");
    const QStringList dirs = {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user,
                              QStringLiteral("/media")};
    for (const QString &dir : dirs) {
        if (!user.isEmpty() && QFileInfo(dir).isDir())
            return dir;
    }
#endif
    return QString();
}

} // namespace Platform
