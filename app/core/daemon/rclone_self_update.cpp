/*
 * Runs rclone's selfupdate command, either to ask which versions exist or to replace the
 * executable. The check runs the command with a time limit and reads labelled lines from its
 * output. The update first tests file permissions, then stops the daemon, runs the command as the
 * user or as administrator, and starts the daemon again with its last settings. It works on the
 * coordinator's manager and uses the coordinator to tell the main window of the new port. Its
 * result is either the command's exit code or one of the rcloneSelfUpdate codes.
 */
#include "daemon/rclone_self_update.h"

#include "connections/connection_controller.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_restart_coordinator.h"
#include "base/dprint.h"
#include "base/process_util.h"
#include "platform/platform.h"

#include <QFileInfo>
#include <QStringList>

#include <qcoro/qcorotimer.h>

#include <sys/stat.h>

namespace cirrodesk {

namespace {

// Mode 0755 gives false and 0775 gives true, because the latter has the group write bit.
bool writableByGroupOrOthers(mode_t mode)
{
    return (mode & (S_IWGRP | S_IWOTH)) != 0;
}

} // namespace

// Keeps the text up to the first whitespace, so " abc def" gives "abc". Blank text gives nullopt,
// which the parser treats like a missing label.
std::optional<QString> RcloneSelfUpdate::_extractVersionToken(const QString& rest)
{
    const QString trimmed = rest.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    qsizetype end = 0;
    while (end < trimmed.size() && !trimmed.at(end).isSpace())
        ++end;
    return trimmed.left(end);
}

RcloneSelfUpdateCheckResult RcloneSelfUpdate::parseCheckOutput(const QString& output)
{
    std::optional<QString> yours;
    std::optional<QString> latest;
    std::optional<QString> beta;
    const QStringList lines = output.split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // The number given to mid() is the length of the label with its colon, 6 for "yours:". If
        // a label occurs twice, the later line wins.
        if (line.startsWith(QLatin1String("yours:")))
            yours = _extractVersionToken(line.mid(6));
        else if (line.startsWith(QLatin1String("latest:")))
            latest = _extractVersionToken(line.mid(7));
        else if (line.startsWith(QLatin1String("beta:")))
            beta = _extractVersionToken(line.mid(5));
    }
    RcloneSelfUpdateCheckResult result;
    // One recognised label is enough for success, and the others stay empty. With none, the whole
    // output becomes the error text, so the user sees what rclone printed.
    if (!yours && !latest && !beta) {
        result.error = output.trimmed();
        return result;
    }
    result.yours = yours.value_or(QString());
    result.latest = latest.value_or(QString());
    result.beta = beta.value_or(QString());
    result.success = true;
    return result;
}

QCoro::Task<RcloneSelfUpdateCheckResult> RcloneSelfUpdate::selfUpdateCheck(QString savedPath)
{
    RcloneSelfUpdateCheckResult failed;
    try {
        const QString path = co_await EmbeddedRcloneManager::getRcloneExecutablePath(savedPath);
        if (path.isEmpty()) {
            appLogError(QStringLiteral("Rclone executable path is empty"));
            failed.error = QStringLiteral("Rclone executable not found");
            co_return failed;
        }
        const QStringList arguments { QStringLiteral("selfupdate"), QStringLiteral("--check") };
        ProcessRunOptions options;
        options.stdoutEncoding = ProcessOutputEncoding::lenientUtf8;
        options.stderrEncoding = ProcessOutputEncoding::lenientUtf8;
        const ProcessResult result = co_await runProcessWithTimeout(path, arguments, checkTimeout, options);
        // Both streams are parsed as one text, so it does not matter which one carries the labels.
        // The newline keeps the last line of stdout apart from the first of stderr.
        co_return parseCheckOutput(result.stdoutText + u'\n' + result.stderrText);
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        appLogError(QStringLiteral("Failed to run rclone selfupdate --check: ") + text);
        failed.error = text;
    }
    co_return failed;
}

// Owner 0 is root. The folder counts as much as the file, because whoever can write to a folder
// can swap the files in it.
bool RcloneSelfUpdate::safeForAdministrator(const ExecutableTrust& trust)
{
    return trust.fileOwner == 0 && !trust.fileWritableByOthers && trust.folderOwner == 0
        && !trust.folderWritableByOthers;
}

// Gives nullopt when the path does not resolve, is not a regular file or cannot be examined;
// selfUpdateBlockedByPermissions() takes that as blocked.
std::optional<ExecutableTrust> RcloneSelfUpdate::defaultInspectExecutable(const QString& path)
{
    // The file that would really run: links resolved.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return std::nullopt;
    struct stat file {};
    struct stat folder {};
    if (::stat(QFile::encodeName(real).constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return std::nullopt;
    if (::stat(QFile::encodeName(QFileInfo(real).absolutePath()).constData(), &folder) != 0)
        return std::nullopt;
    ExecutableTrust trust;
    trust.fileOwner = file.st_uid;
    trust.fileWritableByOthers = writableByGroupOrOthers(file.st_mode);
    trust.folderOwner = folder.st_uid;
    trust.folderWritableByOthers = writableByGroupOrOthers(folder.st_mode);
    return trust;
}

QCoro::Task<bool> RcloneSelfUpdate::selfUpdateBlockedByPermissions(QString path)
{
    // As the user, both the file and the folder holding the resolved file must be writable.
    // Otherwise the ownership rules for administrator rights decide.
    if (selfUpdateRunsAsUser) {
        const QFileInfo file(path);
        const QFileInfo folder(file.canonicalPath());
        co_return !file.isWritable() || !folder.isWritable();
    }
    const auto inspect = inspectExecutable ? inspectExecutable.function() : defaultInspectExecutable;
    const std::optional<ExecutableTrust> trust = inspect(path);
    co_return !trust || !safeForAdministrator(*trust);
}

QCoro::Task<int> RcloneSelfUpdate::selfUpdate(RcloneRestartCoordinator& coordinator, QString savedPath, bool beta)
{
    EmbeddedRcloneManager& manager = coordinator.manager();
    manager.clearStopRequested();
    const QString path = co_await EmbeddedRcloneManager::getRcloneExecutablePath(savedPath);
    if (path.isEmpty()) {
        appLogError(QStringLiteral("Rclone executable path is empty"));
        co_return rcloneSelfUpdateNoExecutable;
    }
    // Tested before the daemon is stopped, so a blocked update leaves it running.
    if (co_await selfUpdateBlockedByPermissions(path)) {
        if (selfUpdateRunsAsUser)
            appLogWarning(QStringLiteral("selfupdate: cannot replace ") + path + QStringLiteral(" as this user; not attempting it"));
        else
            appLogWarning(QStringLiteral("selfupdate: ") + path
                          + QStringLiteral(" (or its folder) is not owned by root or can be changed by other users; "
                                           "not running it with administrator rights"));
        co_return rcloneSelfUpdateBlocked;
    }

    // The old daemon must be gone before its executable is replaced. The result of the port wait
    // is not used: the update goes on after the time limit and the settling delay.
    const int oldPort = manager.port();
    if (oldPort != -1) {
        co_await manager._killProcesses();
        co_await EmbeddedRcloneManager::waitForPortRelease(oldPort, EmbeddedRcloneManager::portReleaseTimeout);
        co_await QCoro::sleepFor(settleDelay);
    }

    QStringList arguments { QStringLiteral("selfupdate") };
    if (beta)
        arguments.append(QStringLiteral("--beta"));
    int code = 0;
    try {
        if (selfUpdateRunsAsUser) {
            const ProcessResult result = co_await runProcessWithTimeout(path, arguments, userUpdateTimeout);
            code = result.exitCode;
        } else {
            code = co_await runCommandAsAdmin(path, arguments);
        }
        appLogInfo(QStringLiteral("selfupdate: ") + path + u' ' + arguments.join(u' ') + QStringLiteral(" exited with ")
                   + QString::number(code));
    } catch (const std::exception& error) {
        // No way to get the rights (or the command hung): the update did not happen.
        appLogError(QStringLiteral("selfupdate: cannot run the update: ") + QString::fromUtf8(error.what()));
        // The exception ends here instead of leaving the coroutine, because the daemon may already
        // have been killed and must still be started below.
        code = 127;
    }

    // Runs whatever the update's exit code was, and also when no daemon was running before.
    const RcloneStartResponse response = co_await manager.startAgainWithLastSettings();
    if (!response.success) {
        appLogError(QStringLiteral("Failed to start rclone after self update"));
        // This code takes the place of the update's own exit code, which is then found only in the
        // log.
        co_return rcloneSelfUpdateNotRestarted;
    }
    // The new daemon may have another port, so the connection is updated before the main window is
    // told. A nonzero exit code from the update is still returned after a good start.
    co_await ConnectionController::instance().updateInternalConnectionInfo(manager.port());
    coordinator._announceRestart();
    co_return code;
}

} // namespace cirrodesk
