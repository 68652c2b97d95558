/*
 * Recognises an rclone binary by its per-architecture file name and puts a symbolic link called
 * "rclone" to it in a given folder. The link is checked first, so a call that finds it already
 * right changes nothing on disk. Each failure is logged and answered with no value.
 */
#include "terminal/rclone_terminal_alias.h"

#include "base/dprint.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace cirrodesk {

bool needsRcloneAlias(const QString& path)
{
    // Only the file name counts, whatever the folder; a plain "rclone" gives false.
    const QString name = QFileInfo(path).fileName();
    return name == QLatin1String("rclone_arm64") || name == QLatin1String("rclone_x86_64");
}

std::optional<QString> ensureRcloneAlias(const QString& executable, const QString& folder)
{
    const QString link = QDir(folder).filePath(QStringLiteral("rclone"));
    const QByteArray linkPath = QFile::encodeName(link);
    const QFileInfo existing(link);
    // isSymLink() also holds for a link whose target is gone, so a stale link is replaced too.
    // Anything else of that name is left alone, and symlink() below then fails with EEXIST.
    if (existing.isSymLink()) {
        // The target exactly as written, not resolved.
        char target[4096];
        const ssize_t length = ::readlink(linkPath.constData(), target, sizeof target);
        if (length >= 0 && QFile::decodeName(QByteArray(target, int(length))) == executable)
            return folder;
        if (::unlink(linkPath.constData()) != 0) {
            appLogError(QStringLiteral("Failed to create alias symlink for rclone: ")
                        + QString::fromLocal8Bit(std::strerror(errno)));
            return std::nullopt;
        }
    }
    if (!QDir().mkpath(folder)) {
        appLogError(QStringLiteral("Failed to create alias symlink for rclone: cannot create the folder ") + folder);
        return std::nullopt;
    }
    if (::symlink(QFile::encodeName(executable).constData(), linkPath.constData()) != 0) {
        appLogError(QStringLiteral("Failed to create alias symlink for rclone: ")
                    + QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(" (") + link
                    + QStringLiteral(")"));
        return std::nullopt;
    }
    appLog(QStringLiteral("debug"),
           QStringLiteral("Created alias symlink for rclone: ") + link + QStringLiteral(" -> ") + executable);
    return folder;
}

} // namespace cirrodesk
