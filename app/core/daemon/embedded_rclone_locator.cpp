/*
 * Finds an rclone executable by testing candidate paths in a fixed order, then runs it with
 * `version` or `config file` and reads the answer from its output. A run that fails or prints
 * something unexpected ends as nullopt or an empty text rather than an exception. daemonConfigPath
 * sends the embedded connection through the manager and everything else to the API, which is also
 * the fallback when the manager has no path. _runsAnotherRclone is the one coroutine here that
 * reads members after a co_await, so it carries an alive token.
 */
#include "daemon/embedded_rclone_manager.h"

#include "base/dprint.h"
#include "base/global.h"
#include "base/process_util.h"
#include "connections/connection_controller.h"
#include "daemon/rclone_executable.h"
#include "platform/platform.h"
#include "rc/api_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

// EmbeddedRcloneManager: where the rclone executable is, which version it is,
// and which rclone.conf it reads.

namespace cirrodesk {

namespace {

QString defaultApplicationFolder()
{
    // The folder of the resolved executable path.
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    // canonicalFilePath follows links, so an application started through a link still yields the
    // folder of the real file. It is empty when the file no longer exists on disk; the absolute
    // path stands in then.
    return QFileInfo(executable.canonicalFilePath().isEmpty() ? executable.absoluteFilePath()
                                                               : executable.canonicalFilePath())
        .absolutePath();
}

ProcessRunOptions lenientOptions()
{
    ProcessRunOptions options;
    options.stdoutEncoding = ProcessOutputEncoding::lenientUtf8;
    options.stderrEncoding = ProcessOutputEncoding::lenientUtf8;
    return options;
}

QCoro::Task<std::optional<QString>> versionWithin(QString path, std::chrono::milliseconds limit)
{
    try {
        const QStringList arguments(QStringLiteral("version"));
        const ProcessRunOptions options = lenientOptions();
        const ProcessResult result
            = co_await runProcessWithTimeout(path, arguments, limit, options);
        // Exit code 0 with output that does not parse gives nullopt without a log line.
        if (result.exitCode == 0)
            co_return EmbeddedRcloneManager::parseVersionOutput(result.stdoutText);
        appLogWarning(path + QStringLiteral(" version exited ") + QString::number(result.exitCode) + QStringLiteral(": ")
                      + result.stderrText);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Cannot run ") + path + QStringLiteral(" version: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------
// The executable
// ---------------------------------------------------------------------------

QCoro::Task<bool> EmbeddedRcloneManager::fileExists(QString path)
{
    const QFileInfo info(path);
    co_return info.exists() && info.isFile();
}

QCoro::Task<QString> EmbeddedRcloneManager::getRcloneExecutablePath(QString savedPath)
{
    appLogInfo(QStringLiteral("getRcloneExecutablePath : settingsSavedPath = ") + savedPath);
    // Asked for before savedPath is tested, so an exception from here ends the call even when
    // savedPath exists.
    const QString executableName = co_await rcloneExecutableName();
    const QString appFolder = applicationFolder ? applicationFolder() : defaultApplicationFolder();
    co_return co_await resolveRclonePath(appFolder, executableName, &EmbeddedRcloneManager::fileExists, savedPath);
}

QCoro::Task<QString> EmbeddedRcloneManager::resolveRclonePath(QString appFolder, QString executableName, ExistsTest exists,
                                                              QString savedPath)
{
    // A saved path with no file behind it is no error: the search goes on with the other places.
    if (!savedPath.isEmpty() && co_await exists(savedPath))
        co_return savedPath;
    if (executableName.isEmpty())
        co_return QString();
    const QString bundled = QDir(appFolder).filePath(executableName);
    if (co_await exists(bundled))
        co_return bundled;
    const std::optional<QString> system = co_await _searchSystemRclone();
    // _searchSystemRclone has already used fileExists; asking again lets a different exists test
    // passed by the caller reject the system's rclone too.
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
    // Reached when no fixed location has a file: with /usr/bin/rclone present, an rclone earlier
    // on the search path is not picked.
    const std::optional<QString> found = Platform::instance().findOnSearchPath(QStringLiteral("rclone"));
    if (found && co_await fileExists(*found))
        co_return found;
    co_return std::nullopt;
}

// ---------------------------------------------------------------------------
// Versions and the config file
// ---------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> EmbeddedRcloneManager::binaryVersion(QString path,
                                                                        std::chrono::milliseconds limit)
{
    // A replaced reader gets no limit and has to bound its own run.
    if (readBinaryVersion)
        co_return co_await readBinaryVersion(std::move(path));
    co_return co_await versionWithin(std::move(path), limit);
}

std::optional<QString> EmbeddedRcloneManager::parseVersionOutput(const QString& text)
{
    // Takes everything up to the next white space: "rclone v1.60.1" followed by a line break gives
    // "v1.60.1", and a suffix such as "-beta" stays in the token. Without the "v" there is no
    // match.
    static const QRegularExpression pattern(QStringLiteral("^rclone (v\\S+)"));
    QString rest = text;
    qsizetype start = 0;
    // The pattern is anchored at the very start, so leading blanks or line breaks would otherwise
    // make it fail.
    while (start < rest.size() && rest.at(start).isSpace())
        ++start;
    const QRegularExpressionMatch match = pattern.match(rest.mid(start));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// Whatever cannot be determined answers false, which leaves the running daemon alone. True is just
// the verdict; nothing is stopped here.
QCoro::Task<bool> EmbeddedRcloneManager::_runsAnotherRclone(QString runningVersion)
{
    if (Global::windowId() != 0)
        co_return false;
    // Taken before the first co_await, because _alive itself must not be touched once the manager
    // may be gone.
    const AliveToken alive = _alive.token();
    const QString path = co_await getRcloneExecutablePath(_rcloneLocation);
    if (path.isEmpty() || !*alive)
        co_return false;
    const std::optional<QString> version = co_await binaryVersion(path, versionTimeout);
    // Plain text comparison, so older and newer both count as different. runningVersion needs the
    // form parseVersionOutput gives: "1.60.1" against "v1.60.1" would count as another rclone.
    if (!version || *version == runningVersion || !*alive)
        co_return false;
    appLogWarning(QStringLiteral("rclone ") + runningVersion + QStringLiteral(" is running on port ")
                  + QString::number(_port) + QStringLiteral(", but ") + path + QStringLiteral(" is ") + *version
                  + QStringLiteral("; restarting it"));
    co_return true;
}

QCoro::Task<QString> EmbeddedRcloneManager::effectiveConfigPath()
{
    if (!_configPath.isEmpty())
        co_return QString(_configPath);
    // Not a conditional expression around the co_await: GCC 12 destroys the
    // copied arm twice there, which frees a string still shared elsewhere.
    QString path = _rclonePath;
    // Members are read no later than this call's argument, which is passed by value, so no alive
    // check follows. A member read added after the co_await would need one. An exception from the
    // search is not caught here.
    if (path.isEmpty())
        path = co_await getRcloneExecutablePath(_rcloneLocation);
    if (path.isEmpty())
        co_return QString();
    try {
        const QStringList arguments = QStringList() << QStringLiteral("config") << QStringLiteral("file");
        const ProcessRunOptions options = lenientOptions();
        const ProcessResult result = co_await runProcessWithTimeout(path, arguments, versionTimeout, options);
        if (result.exitCode == 0) {
            const QStringList lines = result.stdoutText.split(u'\n', Qt::SkipEmptyParts);
            // rclone prints a sentence first and the path after it, so the search runs from the
            // end: of "Configuration file is stored at:" and "/home/u/rclone.conf", the second
            // line is answered. Lines that do not start with a slash are passed over.
            for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
                const QString line = it->trimmed();
                if (line.startsWith(u'/'))
                    co_return line;
            }
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Cannot ask rclone for its config file: ") + QString::fromUtf8(error.what()));
    }
    co_return QString();
}

QCoro::Task<QString> daemonConfigPath()
{
    const ConnectionPtr connection = ConnectionController::instance().selectedConnection();
    // With no connection selected, the API is asked as well.
    if (connection && connection->isInternal)
        co_return co_await embeddedDaemonConfigPath();
    co_return co_await API::coreCommandConfigPath();
}

QCoro::Task<QString> embeddedDaemonConfigPath()
{
    // The supervision started the daemon and knows its file; rclone 1.60.1
    // cannot be asked (no config/paths).
    const QString path = co_await EmbeddedRcloneManager::instance().effectiveConfigPath();
    // Empty when no executable was found, its run failed or no absolute path was printed.
    if (!path.isEmpty())
        co_return path;
    co_return co_await API::getConfigPath();
}

} // namespace cirrodesk
