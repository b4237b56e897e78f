/*
 * Takes an exclusive flock on an open port. When another holder has the lock, finds that holder by
 * matching the device's inode against the FLOCK rows of /proc/locks and names the process from its
 * /proc comm.
 */
#include "serial/port_holder.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace orvik {

bool lockPort(int fd)
{
    // LOCK_NB makes a held lock fail at once instead of waiting; the lock stays with this open
    // file until it is closed.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

QString portHolder(const QString& devicePath)
{
    struct stat device { };
    if (::stat(QFile::encodeName(devicePath).constData(), &device) != 0) return {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) return {};
    // "1: FLOCK  ADVISORY  WRITE 4242 00:18:4 0 EOF": the pid, then the inode as the file system's device (major and
    // minor in hex) and its number.
    static const QRegularExpression row(QStringLiteral(R"(FLOCK\s+\S+\s+\S+\s+(\d+)\s+([0-9a-f]+):([0-9a-f]+):(\d+))"));
    // Formatted like /proc/locks: st_dev major 0, minor 0x18 and inode 4 give 00:18:4.
    const QString inode = QStringLiteral("%1:%2:%3")
                              .arg(major(device.st_dev), 2, 16, QLatin1Char('0'))
                              .arg(minor(device.st_dev), 2, 16, QLatin1Char('0'))
                              .arg(device.st_ino);
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QRegularExpressionMatch m = row.match(QString::fromLatin1(line));
        if (!m.hasMatch() || m.captured(2) + u':' + m.captured(3) + u':' + m.captured(4) != inode) continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(m.captured(1)));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString();
        // The first matching row names the holder; an unreadable comm leaves just the pid.
        return name.isEmpty() ? QStringLiteral("process %1").arg(m.captured(1))
                              : QStringLiteral("process %1 (%2)").arg(m.captured(1), name);
    }
    return {};
}

} // namespace orvik
