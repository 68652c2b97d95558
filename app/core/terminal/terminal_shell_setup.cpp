/*
 * Works out which shell to start for a terminal and the environment it gets, so that rclone run
 * inside it finds a suitable executable and configuration file. prepareTerminalShell() is the
 * entry point: it runs the two lookups, passes their results to terminalShellEnvironment() and
 * adds the shell program, but starts no process itself. Both lookups log a std::exception and
 * carry on with a fallback value, so unreadable settings or a daemon that does not answer still
 * leave a usable launch description.
 */
#include "terminal/terminal_shell_setup.h"

#include "base/dprint.h"
#include "base/preferences.h"
#include "base/process_util.h"
#include "batch/batch_utility_steps.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_settings.h"
#include "platform/home_dir.h"
#include "rc/api_info.h"
#include "terminal/rclone_terminal_alias.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace cirrodesk {

namespace {

// A directory with this name does not count, while a symbolic link to a file does.
bool terminalFileExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

QString terminalDefaultAliasFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/bin");
}

} // namespace

QCoro::Task<TerminalRcloneBinary> detectRcloneBinaryPath()
{
    TerminalRcloneBinary binary;
    try {
        const QString saved = loadRcloneSettings(Preferences::instance()).rcloneLocation.trimmed();
        binary.path = co_await EmbeddedRcloneManager::getRcloneExecutablePath(saved);
        appLog(QStringLiteral("debug"), QStringLiteral("detectRcloneBinaryPath: resolved path = ") + binary.path);
        if (needsRcloneAlias(binary.path)) {
            const QString folder = TerminalShellSetup::aliasFolder ? TerminalShellSetup::aliasFolder()
                                                                   : terminalDefaultAliasFolder();
            binary.aliasFolder = ensureRcloneAlias(binary.path, folder);
        }
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("detectRcloneBinaryPath failed: ") + QString::fromUtf8(error.what()));
        // A fresh value is returned instead of the partly filled one: if making the alias throws,
        // the path already resolved is dropped too.
        co_return TerminalRcloneBinary { QStringLiteral("rclone"), std::nullopt };
    }
    co_return binary;
}

// The home folder is taken by value because the coroutine still needs it after suspending at the
// daemon call, when a caller's string could be gone.
QCoro::Task<QString> detectRcloneConfig(QString home)
{
    try {
        const QString fromDaemon = co_await API::getConfigPath();
        if (terminalFileExists(fromDaemon)) {
            appLog(QStringLiteral("debug"), QStringLiteral("Using config path from rclone rc: ") + fromDaemon);
            co_return fromDaemon;
        }
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("detectRcloneConfig: rc path fetch failed: ") + QString::fromUtf8(error.what()));
    }
    // This has its own try block so that a failed daemon request does not skip the saved location,
    // nor a failure here the two standard paths.
    try {
        const QString saved = loadRcloneSettings(Preferences::instance()).configLocation.trimmed();
        if (terminalFileExists(saved)) {
            appLog(QStringLiteral("debug"), QStringLiteral("Using saved config path: ") + saved);
            co_return saved;
        }
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("detectRcloneConfig: local settings check failed: ")
                    + QString::fromUtf8(error.what()));
    }
    const QString newStyle = home + QStringLiteral("/.config/rclone/rclone.conf");
    if (terminalFileExists(newStyle)) {
        appLog(QStringLiteral("debug"), QStringLiteral("Using new-style config path: ") + newStyle);
        co_return newStyle;
    }
    const QString legacy = home + QStringLiteral("/.rclone.conf");
    if (terminalFileExists(legacy)) {
        appLog(QStringLiteral("debug"), QStringLiteral("Using legacy config path: ") + legacy);
        co_return legacy;
    }
    appLog(QStringLiteral("debug"), QStringLiteral("No config found, fallback to new-style: ") + newStyle);
    co_return newStyle;
}

QProcessEnvironment terminalShellEnvironment(const QString& home, const QString& configPath,
                                             const TerminalRcloneBinary& binary)
{
    QHash<QString, QString> additions;
    additions.insert(QStringLiteral("HOME"), home);
    additions.insert(QStringLiteral("RCLONE_CONFIG"), configPath);
    // A bare name has no folder to add: absolutePath() on "rclone" would yield the current working
    // directory and put that on PATH.
    const bool bareName = binary.path.isEmpty() || binary.path == QLatin1String("rclone")
        || binary.path == QLatin1String("rclone.exe");
    if (!bareName) {
        QStringList parts;
        const QString own = qEnvironmentVariable("PATH");
        if (qEnvironmentVariableIsSet("PATH"))
            parts.append(own);
        // With PATH "/usr/bin:/bin", executable "/opt/app/rclone" and alias folder "/data/bin",
        // the result is "/usr/bin:/bin:/opt/app:/data/bin". Shells search from the left, so an
        // rclone in the inherited folders is found first; RCLONE_PATH still names the resolved
        // one.
        parts.append(QFileInfo(binary.path).absolutePath());
        if (binary.aliasFolder)
            parts.append(*binary.aliasFolder);
        additions.insert(QStringLiteral("PATH"), parts.join(u':'));
        additions.insert(QStringLiteral("RCLONE_PATH"), binary.path);
    }
    QProcessEnvironment environment = childProcessEnvironment(additions, BatchShellLimits::hiddenEnvironment());
    // Checked on the finished environment, so a value already there is kept, even an empty one.
    if (!environment.contains(QStringLiteral("TERM")))
        environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    if (!environment.contains(QStringLiteral("LANG")))
        environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    return environment;
}

QCoro::Task<TerminalShellLaunch> prepareTerminalShell()
{
    const QString home = detectHomeDir();
    // Tasks start at once: the configuration lookup runs while the
    // executable is looked up.
    QCoro::Task<QString> config = detectRcloneConfig(home);
    const TerminalRcloneBinary binary = co_await detectRcloneBinaryPath();
    // The environment needs both results, so the lookup started above is joined here, whichever
    // finishes first.
    const QString configPath = co_await std::move(config);
    TerminalShellLaunch launch;
    launch.environment = terminalShellEnvironment(home, configPath, binary);
    const QString shell = qEnvironmentVariable("SHELL");
    // An empty SHELL is treated like an unset one.
    launch.program = shell.isEmpty() ? QStringLiteral("bash") : shell;
    co_return launch;
}

} // namespace cirrodesk
