// The start of EmbeddedRcloneManager: reusing the daemon an earlier run left
// on the saved port, or launching one, and what follows a start (the config
// password check, the VFS defaults, the watched config file).
#include "daemon/embedded_rclone_manager.h"
#include "daemon/embedded_rclone_manager_internal.h"

#include "base/dprint.h"
#include "base/json_read.h"
#include "l10n/app_localizations.h"
#include "rc/embedded_daemon_state.h"
#include "rc/rc_reply.h"
#include "rclone_config/rclone_conf_transfer.h"
#include "rclone_config/rclone_config_encryption.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <chrono>

namespace cirrodesk {

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::start(QString cacheDir, QString configPath, QString globalFlags,
                                                              QString logFilePath, QString rcloneLocation,
                                                              bool logEnabled, QString logLevel, bool reuseRunning)
{
    // A start while another is under way joins it and gets its outcome: two
    // daemons must never be started for one window.
    return _startFlight.run(
        [this, cacheDir, configPath, globalFlags, logFilePath, rcloneLocation, logEnabled, logLevel, reuseRunning] {
            return _startWithSettings(cacheDir, configPath, globalFlags, logFilePath, rcloneLocation, logEnabled,
                                      logLevel, reuseRunning);
        },
        [] { appLogInfo(QStringLiteral("start: a start is already under way; joining it")); });
}

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::_startWithSettings(QString cacheDir, QString configPath,
                                                                           QString globalFlags, QString logFilePath,
                                                                           QString rcloneLocation, bool logEnabled,
                                                                           QString logLevel, bool reuseRunning)
{
    _logEnabled = logEnabled;
    _logFilePath = logFilePath;
    _logLevel = logLevel;
    _globalFlags = globalFlags;
    _cacheDir = cacheDir;
    _configPath = configPath;
    _rcloneLocation = rcloneLocation;
    if (configPath.isEmpty() || !QFileInfo(configPath).isFile()) {
        appLogError(QStringLiteral("Config file not found: ") + configPath);
        _configPath.clear();
        appLogInfo(QStringLiteral("Using default config file location"));
    }

    // The manager may go away while the start waits (the services of a test
    // end): after each wait nothing more of it is touched then.
    const AliveToken alive = _alive.token();
    RcloneStartResponse response = co_await _start(reuseRunning);
    if (!*alive)
        co_return response;
    const bool needsPassword = response.success ? co_await _checkConfigNeedsPassword() : false;
    if (!*alive)
        co_return response;
    _configNeedsPassword = needsPassword;
    if (response.success) {
        co_await _applyVfsDefaults();
        if (!*alive)
            co_return response;
        updateLocalRcloneConfigLocation(configPath);
        const QString rclonePath = co_await getRcloneExecutablePath(_rcloneLocation);
        if (!*alive)
            co_return response;
        _rclonePath = rclonePath;
        if (!_keptFlagIndexes && !_rclonePath.isEmpty())
            _probeRunningDaemonGlobalFlags(_globalFlags, _rclonePath);
        co_await _watchEffectiveConfig(false);
    }
    co_return response;
}

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::startAgainWithLastSettings()
{
    // Never beside another start: after the one under way, if any.
    return _startFlight.runNext([this] { return _startAgainWithLastSettings(); });
}

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::_startAgainWithLastSettings()
{
    const AliveToken alive = _alive.token();
    RcloneStartResponse response = co_await _start(false);
    if (!*alive)
        co_return response;
    if (response.success) {
        co_await _applyVfsDefaults();
        if (!*alive)
            co_return response;
        co_await _watchEffectiveConfig(true);
    }
    co_return response;
}

QCoro::Task<void> EmbeddedRcloneManager::_watchEffectiveConfig(bool keepKnown)
{
    const AliveToken alive = _alive.token();
    if (!keepKnown || _watchedConfigPath.isEmpty()) {
        // The daemon reads the stored path, or rclone's default when the
        // given file did not exist: that is the file to watch.
        const QString watched = co_await effectiveConfigPath();
        if (!*alive)
            co_return;
        _watchedConfigPath = watched;
    }
    if (startConfigWatcher)
        startConfigWatcher(_watchedConfigPath);
}

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::_start(bool reuseRunning)
{
    const AliveToken alive = _alive.token();
    // What a start answers once the manager went away during it.
    const RcloneStartResponse gone;
    _keptFlagIndexes.reset();
    _probedFlagIndexes.reset();
    if (reuseRunning) {
        const std::optional<QString> version = co_await _savedAddressRcloneVersion();
        if (!*alive)
            co_return gone;
        if (version) {
            const bool another = co_await _runsAnotherRclone(*version);
            if (!*alive)
                co_return gone;
            if (!another) {
                appLogInfo(QStringLiteral("Rclone is already running on port ") + QString::number(_port));
                const AppLocalizations* l = pageLocalizations ? pageLocalizations() : nullptr;
                co_return RcloneStartResponse { true,
                                                l ? l->rcloneIsAlreadyRunningOnPort(_port)
                                                  : QStringLiteral("Rclone is already running on port ")
                                                        + QString::number(_port) };
            }
            const int oldPort = _port;
            co_await _killProcesses();
            if (!*alive)
                co_return gone;
            if (!co_await waitForPortRelease(oldPort, portReleaseTimeout))
                appLogWarning(QStringLiteral("start: the old rclone still holds port ") + QString::number(oldPort)
                              + QStringLiteral("; the new one will use another port"));
            if (!*alive)
                co_return gone;
        }
    }
    removeLogFile();
    RcloneStartResponse response;
    try {
        response = co_await executeEmbeddedRclone(_logEnabled, _logFilePath, _logLevel, _globalFlags, _cacheDir,
                                                  _configPath, _rcloneLocation);
    } catch (...) {
        // The requests held for the daemon's port learn that none comes.
        if (*alive && _port == -1)
            EmbeddedDaemonState::lost();
        throw;
    }
    if (!*alive)
        co_return response;
    response.success = _port != -1;
    if (!response.success)
        EmbeddedDaemonState::lost();
    co_return response;
}

QCoro::Task<bool> EmbeddedRcloneManager::checkCurrentRcloneProcess()
{
    co_return (co_await _savedAddressRcloneVersion()).has_value();
}

QCoro::Task<std::optional<QString>> EmbeddedRcloneManager::_savedAddressRcloneVersion()
{
    const AliveToken alive = _alive.token();
    _foreignPort.reset();
    const std::optional<ConnectionInfo> record = savedEmbeddedConnectionRecord();
    if (!record)
        co_return std::nullopt;
    const std::optional<int> port = portOfAddress(record->remoteAddress());
    if (!port)
        co_return std::nullopt;
    // The credential goes only to a listener proven to be an rclone daemon of
    // this user on that port; anything else gets no request at all.
    // A port nothing listens on has no owner to look up (the look-up runs a
    // tool, which a later start would otherwise wait for every time).
    bool ours = false;
    if (isPortInUse(*port))
        ours = co_await _listenerIsOurDaemon(*port);
    if (!*alive)
        co_return std::nullopt;
    if (!ours) {
        if (isPortInUse(*port)) {
            appLogWarning(record->remoteAddress()
                          + QStringLiteral(" is held by a program that is not this app's rclone; it is left alone and "
                                           "rclone starts on another port"));
            _foreignPort = *port;
        } else {
            appLogInfo(QStringLiteral("no rclone answers on the saved ") + record->remoteAddress()
                       + QStringLiteral("; starting one"));
        }
        co_return std::nullopt;
    }
    const RcReply answer = co_await callDaemon(*port, QStringLiteral("core/version"),
                                                  nlohmann::ordered_json::object(), std::chrono::seconds(3),
                                                  currentCredential());
    if (!*alive)
        co_return std::nullopt;
    if (answer.statusCode == 0) {
        appLogInfo(QStringLiteral("no rclone answers on the saved ") + record->remoteAddress()
                   + QStringLiteral("; starting one"));
        co_return std::nullopt;
    }
    std::optional<QString> version;
    if (answer.statusCode == 200 && answer.isObject()) {
        const std::optional<QString> text = jsonread::lenient::text(answer.answer, "version");
        if (text && text->startsWith(u'v'))
            version = text;
    }
    if (!version) {
        appLogWarning(record->remoteAddress() + QStringLiteral(" answered core/version with HTTP ")
                      + QString::number(answer.statusCode)
                      + QStringLiteral(" and no rclone version; it is not this app's rclone, so it is left alone and "
                                       "rclone starts on another port"));
        _foreignPort = *port;
        co_return std::nullopt;
    }
    _port = *port;
    EmbeddedDaemonState::proven(*port);
    co_return version;
}

QCoro::Task<bool> EmbeddedRcloneManager::_checkConfigNeedsPassword()
{
    if (_port == -1)
        co_return false;
    const QString configPath = _configPath;
    const RcReply answer
        = co_await call(QStringLiteral("config/listremotes"), nlohmann::ordered_json::object(), configCallTimeout);
    if (answer.statusCode == 0) {
        appLogWarning(QStringLiteral("config/listremotes to check the config password failed: ") + answer.errorText);
        // rclone 1.60.1 ends the daemon instead of answering when it cannot
        // decrypt its configuration: an encrypted file that gets no answer
        // needs a (right) password.
        // Not a conditional expression around the co_await (see
        // effectiveConfigPath): the copied arm would be destroyed twice.
        QString path = configPath;
        if (path.isEmpty())
            path = co_await effectiveConfigPath();
        if (!path.isEmpty() && isRcloneConfigEncryptedSync(path)) {
            appLogWarning(QStringLiteral("rclone cannot decrypt its config file: no config password, or a wrong one"));
            co_return true;
        }
        co_return false;
    }
    if (answer.statusCode != 200 && isConfigDecryptError(QString::fromUtf8(answer.body))) {
        appLogWarning(QStringLiteral("rclone cannot decrypt its config file: no config password, or a wrong one"));
        co_return true;
    }
    co_return false;
}


} // namespace cirrodesk
