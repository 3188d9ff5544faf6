#pragma once

#include <QString>
#include <QTemporaryDir>

// A small tmpfs mounted for one test, in a mount namespace of the test
// process alone when it may make one: a full disk or a read-only folder that
// even root cannot write. Mounting needs root (or CAP_SYS_ADMIN).
class SmallDisk
{
public:
    SmallDisk() = default;
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    // False, with the reason in why(), when no such disk can be mounted.
    bool mount(qint64 bytes, bool readOnly = false);
    QString path() const { return m_dir.path(); }
    QString why() const { return m_why; }
    // Fills the disk, leaving about `room` bytes free (none: up to its last
    // byte); false when the filler cannot be opened.
    bool fill(qint64 room = 0);
    // Frees what fill() took.
    void empty();

private:
    QString fillerPath() const;

    QTemporaryDir m_dir;
    QString m_why;
    qint64 m_bytes = 0;
    bool m_mounted = false;
};
