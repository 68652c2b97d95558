/*
 * Builds the list of volumes to show from either a mount table or a folder listing. Linux mounts
 * are chosen by the text of their mount points, without touching the disk. The two macOS forms
 * share one listing step and differ in how strictly they test each entry; the slower one suspends
 * while a disk image probe runs.
 */
#include "platform/local_volumes.h"

#include "base/dprint.h"
#include "platform/disk_image_probe.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace cirrodesk {

namespace {

QString localVolumesRelative(const QString& absolute)
{
    QString out = absolute;
    while (out.startsWith(QLatin1Char('/')))
        out.remove(0, 1);
    return out;
}

// The sub-folders of the volumes folder, symbolic links included.
std::optional<QFileInfoList> localVolumesEntries(const QString& volumesDir)
{
    const QDir dir(volumesDir);
    // A missing folder is an ordinary empty result; only one that exists but cannot be read is
    // logged and gives nullopt.
    if (!dir.exists())
        return QFileInfoList();
    if (!dir.isReadable()) {
        appLogError(QStringLiteral("Failed to list /Volumes: ") + volumesDir + QStringLiteral(" cannot be read"));
        return std::nullopt;
    }
    return dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

QString currentUserName()
{
    // The password database comes first; USER is read only when that has no entry or no name for
    // the real user id.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

QStringList linuxMediaFolders(const QString& userName)
{
    QStringList folders;
    if (!userName.isEmpty()) {
        folders.append(QStringLiteral("/media/") + userName);
        folders.append(QStringLiteral("/run/media/") + userName);
    }
    folders.append(QStringLiteral("/media"));
    return folders;
}

QList<LocalVolume> linuxMediaVolumes(const QList<MountTableEntry>& table, const QString& userName)
{
    const QStringList folders = linuxMediaFolders(userName);
    QList<LocalVolume> out;
    for (const MountTableEntry& entry : table) {
        const QString mountPoint = QDir::cleanPath(entry.mountPoint);
        const QFileInfo info(mountPoint);
        const QString parent = info.path();
        const QString name = info.fileName();
        // For user "u1", a mount on /media/u1/disk has the parent /media/u1 and is kept as
        // "media/u1/disk" with the name "disk". A mount on /media/u1 itself also has a media
        // folder as its parent, /media, so the last test is needed to leave it out. The root has
        // an empty name.
        if (name.isEmpty() || !folders.contains(parent) || folders.contains(mountPoint))
            continue;
        LocalVolume volume { localVolumesRelative(mountPoint), name };
        // Path and name are equal for a repeated mount point, so the earlier entry goes and the
        // volume takes the position of its last mount.
        out.removeAll(volume);
        out.append(volume);
    }
    return out;
}

QList<LocalVolume> macVolumesQuick(const QString& volumesDir)
{
    QList<LocalVolume> out;
    const std::optional<QFileInfoList> entries = localVolumesEntries(volumesDir);
    if (!entries)
        return out;
    for (const QFileInfo& entry : *entries) {
        if (entry.isSymLink())
            continue;
        // An entry that cannot be resolved gives an empty path, which differs from "/", so it
        // stays in this quick list.
        const QString resolved = entry.canonicalFilePath();
        if (resolved == QStringLiteral("/"))
            continue;
        out.append({ localVolumesRelative(entry.absoluteFilePath()), entry.fileName() });
    }
    return out;
}

QCoro::Task<QList<LocalVolume>> macVolumes(QString volumesDir)
{
    QList<LocalVolume> out;
    const std::optional<QFileInfoList> entries = localVolumesEntries(volumesDir);
    if (!entries)
        co_return out;
    for (const QFileInfo& entry : *entries) {
        if (entry.isSymLink() || !entry.exists())
            continue;
        const QString resolved = entry.canonicalFilePath();
        if (resolved.isEmpty() || resolved == QStringLiteral("/"))
            continue;
        const QString directory = entry.absoluteFilePath();
        const QString relative = localVolumesRelative(directory);
        // Comes last, so that the probe is awaited only for entries that passed the cheaper path
        // tests.
        if (co_await DiskImageProbe::isInstallerDiskImageVolume(directory, relative))
            continue;
        out.append({ relative, entry.fileName() });
    }
    co_return out;
}

} // namespace cirrodesk
