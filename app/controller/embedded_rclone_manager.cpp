/*
 * Finds an rclone executable by trying candidates in order and stopping at the first that exists.
 * The entry point gathers the executable name and application folder, then hands them with the
 * saved path to the resolver, which takes its existence test as a parameter. The system search
 * tests its own candidates with fileExists directly.
 */
#include "controller/embedded_rclone_manager.h"

#include "platform/platform.h"
#include "util/dprint.h"
#include "util/rclone_executable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace cirrodesk {

namespace {
QString defaultApplicationFolder()
{
    // The folder of the resolved executable path.
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    // canonicalFilePath follows symbolic links, so an application started through a link yields
    // its real folder; it is empty when the file does not exist, hence the absolute path as
    // fallback.
    return QFileInfo(executable.canonicalFilePath().isEmpty() ? executable.absoluteFilePath()
                                                               : executable.canonicalFilePath())
        .absolutePath();
}
} // namespace

QCoro::Task<bool> EmbeddedRcloneManager::fileExists(QString path)
{
    const QFileInfo info(path);
    co_return info.exists() && info.isFile();
}

QCoro::Task<QString> EmbeddedRcloneManager::getRcloneExecutablePath(QString savedPath)
{
    appLogInfo(QStringLiteral("getRcloneExecutablePath : settingsSavedPath = ") + savedPath);
    const QString executableName = co_await rcloneExecutableName();
    const QString appFolder = applicationFolder ? applicationFolder() : defaultApplicationFolder();
    co_return co_await resolveRclonePath(appFolder, executableName, &EmbeddedRcloneManager::fileExists, savedPath);
}

QCoro::Task<QString> EmbeddedRcloneManager::resolveRclonePath(QString appFolder, QString executableName, ExistsTest exists,
                                                              QString savedPath)
{
    if (!savedPath.isEmpty() && co_await exists(savedPath))
        co_return savedPath;
    if (executableName.isEmpty())
        co_return QString();
    // For example, folder "/opt/app" and name "rclone" give "/opt/app/rclone".
    const QString bundled = QDir(appFolder).filePath(executableName);
    if (co_await exists(bundled))
        co_return bundled;
    const std::optional<QString> system = co_await _searchSystemRclone();
    // The system result passes through the caller's test too, so a substituted test has the last
    // word.
    if (system && !system->isEmpty() && co_await exists(*system))
        co_return *system;
    co_return QString();
}

QCoro::Task<std::optional<QString>> EmbeddedRcloneManager::_searchSystemRclone()
{
    for (const QString& location : systemRcloneLocations) {
        if (co_await fileExists(location))
            co_return location;
    }
    const std::optional<QString> found = Platform::instance().findOnSearchPath(QStringLiteral("rclone"));
    if (found && co_await fileExists(*found))
        co_return found;
    co_return std::nullopt;
}

} // namespace cirrodesk
