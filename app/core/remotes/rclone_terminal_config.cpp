/*
 * Starts rclone's configuration dialogue in a terminal, on the file the selected daemon uses. The
 * launch checks in turn that the daemon is local, that its configuration path is known and that an
 * executable rclone exists; the first check that fails ends it with an error text and nothing
 * started.
 */
#include "remotes/rclone_terminal_config.h"

#include "base/dprint.h"
#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "daemon/embedded_rclone_manager.h"
#include "platform/platform.h"

#include <QFileInfo>

namespace cirrodesk {

QStringList RcloneTerminalConfig::arguments(const QString& configPath)
{
    // Naming the file makes rclone edit the daemon's configuration rather than the default one of
    // its own.
    return { QStringLiteral("config"), QStringLiteral("--config"), configPath };
}

bool RcloneTerminalConfig::isOffered()
{
    return ConnectionController::instance().isRcloneHostLocal();
}

QCoro::Task<TerminalConfigLaunch> RcloneTerminalConfig::launch()
{
    // The local rclone edits a file of this machine: the path another
    // machine's daemon reports would name a local file of the same name.
    if (!isOffered()) {
        appLogWarning(QStringLiteral("CLI config: the daemon of the selected connection runs on another computer"));
        co_return TerminalConfigLaunch { false,
                                         QStringLiteral("the daemon of this connection runs on another computer; "
                                                        "its configuration file cannot be edited from here") };
    }
    const ConnectionPtr connection = ConnectionController::instance().selectedConnection();
    const bool internal = connection && connection->isInternal;
    // Left empty for a connection that is not internal; the search path fills it in below.
    QString rclone = internal ? EmbeddedRcloneManager::instance().rclonePath() : QString();
    QString configPath;
    QString unknown;
    try {
        configPath = co_await daemonConfigPath();
    } catch (const std::exception& error) {
        unknown = QString::fromUtf8(error.what());
    }
    // An exception with an empty text passes this test but leaves configPath empty, so the next
    // test still ends the launch.
    if (!unknown.isEmpty())
        co_return TerminalConfigLaunch { false, unknown };
    if (configPath.isEmpty()) {
        appLogWarning(QStringLiteral("CLI config: the daemon's configuration file is not known"));
        co_return TerminalConfigLaunch { false, QStringLiteral("the configuration file of the daemon is not known") };
    }
    Platform& platform = Platform::instance();
    if (rclone.isEmpty())
        rclone = platform.findOnSearchPath(QStringLiteral("rclone")).value_or(QString());
    // Also covers an embedded path that is not executable: the search path is tried only when that
    // path is empty.
    if (rclone.isEmpty() || !QFileInfo(rclone).isExecutable()) {
        appLogWarning(QStringLiteral("CLI config: no rclone executable found"));
        co_return TerminalConfigLaunch { false, QStringLiteral("rclone was not found") };
    }
    QString error;
    if (!platform.openTerminalWithCommand(rclone, arguments(configPath), &error))
        co_return TerminalConfigLaunch { false, error };
    co_return TerminalConfigLaunch { true, QString() };
}

} // namespace cirrodesk
