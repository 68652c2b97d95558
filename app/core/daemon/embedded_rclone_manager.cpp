#include "daemon/embedded_rclone_manager.h"

#include "connections/connection_controller.h"
#include "daemon/rclone_config_watcher.h"
#include "l10n/app_localizations.h"
#include "connections/connection_info.h"
#include "base/global.h"
#include "platform/platform.h"
#include "base/alert_provider.h"
#include "rc/custom_flags_check.h"
#include "base/user_prompts.h"
#include "base/dprint.h"
#include "rc/drive_upload_limit.h"
#include "daemon/global_flag_checks.h"
#include "daemon/global_flags_check.h"
#include "daemon/global_flags_retry.h"
#include "base/process_util.h"
#include "rclone_config/rclone_conf_transfer.h"
#include "daemon/rclone_executable.h"
#include "rc/rclone_flags.h"
#include "base/secure_storage.h"
#include "base/single_flight.h"
#include "settings/settings_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <csignal>

namespace cirrodesk {

namespace {
QString defaultApplicationFolder()
{
    // The folder of the resolved executable path.
    const QFileInfo executable(QCoreApplication::applicationFilePath());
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
    const QString bundled = QDir(appFolder).filePath(executableName);
    if (co_await exists(bundled))
        co_return bundled;
    const std::optional<QString> system = co_await _searchSystemRclone();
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

// ---------------------------------------------------------------------------
// Construction, credential, collaborators
// ---------------------------------------------------------------------------

const QString EmbeddedRcloneManager::kCredentialUser = QStringLiteral("kelpo");
const QString EmbeddedRcloneManager::kCredentialPasswordKey = QStringLiteral("embeddedRclonePassword");

namespace {

EmbeddedRcloneManager* g_installed = nullptr;

QString randomSecret(int length)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString secret;
    secret.reserve(length);
    for (int i = 0; i < length; ++i)
        secret.append(alphabet.at(static_cast<int>(QRandomGenerator::system()->bounded(alphabet.size()))));
    return secret;
}

DaemonCredential defaultCredential()
{
    SecureSharedPreferences& store = SecureSharedPreferences::instance();
    std::optional<QString> password = store.getString(EmbeddedRcloneManager::kCredentialPasswordKey);
    if (!password || password->isEmpty()) {
        password = randomSecret(32);
        if (!store.setString(EmbeddedRcloneManager::kCredentialPasswordKey, *password))
            appLogWarning(QStringLiteral("start: the rclone password could not be stored; a later run cannot reuse this daemon"));
    }
    return DaemonCredential { EmbeddedRcloneManager::kCredentialUser, *password };
}



QList<qint64> onePid(qint64 pid)
{
    QList<qint64> pids;
    pids.append(pid);
    return pids;
}

ProcessRunOptions lenientOptions()
{
    ProcessRunOptions options;
    options.stdoutEncoding = ProcessOutputEncoding::lenientUtf8;
    options.stderrEncoding = ProcessOutputEncoding::lenientUtf8;
    return options;
}

QCoro::Task<std::optional<QString>> defaultReadBinaryVersion(QString path)
{
    try {
        const QStringList arguments(QStringLiteral("version"));
        const ProcessRunOptions options = lenientOptions();
        const ProcessResult result
            = co_await runProcessWithTimeout(path, arguments, EmbeddedRcloneManager::versionTimeout, options);
        if (result.exitCode == 0)
            co_return EmbeddedRcloneManager::parseVersionOutput(result.stdoutText);
        appLogWarning(path + QStringLiteral(" version exited ") + QString::number(result.exitCode) + QStringLiteral(": ")
                      + result.stderrText);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Cannot run ") + path + QStringLiteral(" version: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

std::optional<ConnectionInfo> defaultSavedInternalConnection()
{
    const ConnectionPtr record = ConnectionController::instance().internalConnection();
    if (!record)
        return std::nullopt;
    return *record;
}

std::optional<ConnectionInfo> savedRecord()
{
    return EmbeddedRcloneManager::readSavedInternalConnection ? EmbeddedRcloneManager::readSavedInternalConnection()
                                                              : defaultSavedInternalConnection();
}

QString formatDuration(std::chrono::milliseconds duration)
{
    return formatProcessDuration(std::chrono::duration_cast<std::chrono::microseconds>(duration));
}

// Whether a ps command line is `rclone ... rcd ... --rc-addr=127.0.0.1:<port>`
// (and, when program is given, started from that executable).
bool isDaemonCommand(const QString& command, int port, const QString& program)
{
    const QStringList words = command.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return false;
    const QString executable = QFileInfo(words.first()).fileName();
    if (program.isEmpty() ? !executable.startsWith(QStringLiteral("rclone"))
                          : executable != QFileInfo(program).fileName())
        return false;
    return words.contains(QStringLiteral("rcd"))
        && words.contains(QStringLiteral("--rc-addr=127.0.0.1:") + QString::number(port));
}

} // namespace

DaemonCredential EmbeddedRcloneManager::currentCredential()
{
    return credential ? credential() : defaultCredential();
}

qint64 EmbeddedRcloneManager::defaultStartProcess(const QString& program, const QStringList& arguments,
                                                 const QString& workingDirectory,
                                                 const QHash<QString, QString>& environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        processEnvironment.insert(it.key(), it.value());
    process.setProcessEnvironment(processEnvironment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw std::runtime_error(process.errorString().toStdString());
    return pid;
}

EmbeddedRcloneManager::EmbeddedRcloneManager() = default;

EmbeddedRcloneManager::~EmbeddedRcloneManager()
{
    *_alive = false;
}

std::optional<QString> EmbeddedRcloneManager::settingsConfigPassword()
{
    const QString password = SettingsController::instance().rcloneConfigPassword();
    if (password.isEmpty())
        return std::nullopt;
    return password;
}

bool EmbeddedRcloneManager::settingsCompatDnsMode()
{
    return SettingsController::instance().state().compatDnsMode();
}

void EmbeddedRcloneManager::settingsUpdateLocalRcloneConfigLocation(const QString& path)
{
    SettingsController::instance().updateLocalRcloneConfigLocation(path);
}

QSet<int> EmbeddedRcloneManager::defaultReportedGlobalFlagWords(const QString& flags)
{
    return reportedGlobalFlagWordsWith(flags, std::nullopt, {});
}

QList<GlobalFlagIssue> EmbeddedRcloneManager::defaultCheckGlobalFlags(const QString& flags)
{
    const std::shared_ptr<const RcloneOptionsInfo> catalogue = CustomFlagsCheckHooks::selectedCatalogue();
    return GlobalFlagChecks::checkGlobalFlagsWith(flags, catalogue.get(), CustomFlagsCheckHooks::selectedProviders());
}

void EmbeddedRcloneManager::watcherStart(const QString& configPath)
{
    RcloneConfigWatcher::instance().start(configPath);
}

void EmbeddedRcloneManager::watcherStop()
{
    RcloneConfigWatcher::instance().stop();
}

const AppLocalizations* EmbeddedRcloneManager::mainPageLocalizations()
{
    const QPointer<QObject> page = UserPrompts::instance().mainPage();
    return page ? AppLocalizations::of(page) : nullptr;
}

EmbeddedRcloneManager& EmbeddedRcloneManager::instance()
{
    if (g_installed)
        return *g_installed;
    static EmbeddedRcloneManager manager;
    return manager;
}

void EmbeddedRcloneManager::setInstance(EmbeddedRcloneManager* manager)
{
    g_installed = manager;
}

std::optional<qint64> EmbeddedRcloneManager::daemonPid() const
{
    if (!_process)
        return std::nullopt;
    return _process->pid;
}

// ---------------------------------------------------------------------------
// Remote control
// ---------------------------------------------------------------------------

QCoro::Task<DaemonCallResult> EmbeddedRcloneManager::callDaemon(int port, QString command, QByteArray body,
                                                               std::chrono::milliseconds timeout,
                                                               DaemonCredential credential)
{
    QNetworkAccessManager client;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(command)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray pair = (credential.user + u':' + credential.password).toUtf8();
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Basic ") + pair.toBase64());
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    QNetworkReply* reply = client.post(request, body);
    co_await reply;
    DaemonCallResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError && result.status == 0)
        result.error = reply->errorString();
    reply->deleteLater();
    co_return result;
}

QCoro::Task<DaemonCallResult> EmbeddedRcloneManager::call(QString command, QByteArray body,
                                                          std::chrono::milliseconds timeout)
{
    if (_port == -1) {
        DaemonCallResult none;
        none.error = QStringLiteral("the embedded rclone is not running");
        co_return none;
    }
    co_return co_await callDaemon(_port, command, body, timeout, currentCredential());
}

// ---------------------------------------------------------------------------
// Ports
// ---------------------------------------------------------------------------

std::optional<int> EmbeddedRcloneManager::portOfAddress(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid() || url.port() < 1)
        return std::nullopt;
    return url.port();
}

bool EmbeddedRcloneManager::isPortInUse(int port)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
        return true;
    server.close();
    return false;
}

QCoro::Task<std::optional<int>> EmbeddedRcloneManager::getAvailablePort()
{
    for (int i = 0; i < portSearchLimit; ++i) {
        const int port = basePort + i;
        if (port > 65535)
            break;
        if (!isPortInUse(port))
            co_return port;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> EmbeddedRcloneManager::waitForPortRelease(int port, std::chrono::milliseconds timeout)
{
    const std::chrono::milliseconds connectTimeout(500);
    QElapsedTimer elapsed;
    elapsed.start();
    while (true) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
        const bool connected = co_await qCoro(socket).waitForConnected(connectTimeout);
        socket.abort();
        if (!connected)
            co_return true;
        if (elapsed.elapsed() >= timeout.count())
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
}

bool EmbeddedRcloneManager::acceptsConnections(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
    const bool connected = socket.waitForConnected(500);
    socket.abort();
    return connected;
}

std::optional<QString> EmbeddedRcloneManager::parseVersionOutput(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^rclone (v\\S+)"));
    QString rest = text;
    qsizetype start = 0;
    while (start < rest.size() && rest.at(start).isSpace())
        ++start;
    const QRegularExpressionMatch match = pattern.match(rest.mid(start));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

void EmbeddedRcloneManager::removeLogFile()
{
    if (!_logEnabled || _logFilePath.isEmpty())
        return;
    QFile file(_logFilePath);
    if (file.exists() && !file.remove())
        appLogWarning(QStringLiteral("Could not remove the old rclone log file ") + _logFilePath + QStringLiteral(": ")
                      + file.errorString());
}

// ---------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::start(QString cacheDir, QString configPath, QString globalFlags,
                                                              QString logFilePath, QString rcloneLocation,
                                                              bool logEnabled, QString logLevel, bool reuseRunning)
{
    // A start while another is under way joins it: two daemons must never be
    // started for one window.
    if (_startsInProgress > 0) {
        while (_startsInProgress > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        co_return _lastStartResult.value_or(RcloneStartResponse {});
    }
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

    RcloneStartResponse response = co_await _start(reuseRunning);
    _configNeedsPassword = response.success ? co_await _checkConfigNeedsPassword() : false;
    if (response.success) {
        co_await _applyVfsDefaults();
        updateLocalRcloneConfigLocation(configPath);
        _rclonePath = co_await getRcloneExecutablePath(_rcloneLocation);
        if (!_keptFlagIndexes && !_rclonePath.isEmpty())
            _probeRunningDaemonGlobalFlags(_globalFlags, _rclonePath);
        // The daemon reads the stored path, or rclone's default when the
        // given file did not exist: that is the file to watch.
        _watchedConfigPath = co_await effectiveConfigPath();
        if (startConfigWatcher)
            startConfigWatcher(_watchedConfigPath);
    }
    _lastStartResult = response;
    co_return response;
}

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::_start(bool reuseRunning)
{
    ++_startsInProgress;
    try {
        RcloneStartResponse response = co_await _startUnguarded(reuseRunning);
        --_startsInProgress;
        _lastStartResult = response;
        co_return response;
    } catch (...) {
        --_startsInProgress;
        throw;
    }
}

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::_startUnguarded(bool reuseRunning)
{
    _keptFlagIndexes.reset();
    _probedFlagIndexes.reset();
    if (reuseRunning) {
        const std::optional<QString> version = co_await _savedAddressRcloneVersion();
        if (version) {
            if (!co_await _runsAnotherRclone(*version)) {
                appLogInfo(QStringLiteral("Rclone is already running on port ") + QString::number(_port));
                const AppLocalizations* l = pageLocalizations ? pageLocalizations() : nullptr;
                co_return RcloneStartResponse { true,
                                                l ? l->rcloneIsAlreadyRunningOnPort(_port)
                                                  : QStringLiteral("Rclone is already running on port ")
                                                        + QString::number(_port) };
            }
            const int oldPort = _port;
            co_await _killProcesses();
            if (!co_await waitForPortRelease(oldPort, portReleaseTimeout))
                appLogWarning(QStringLiteral("start: the old rclone still holds port ") + QString::number(oldPort)
                              + QStringLiteral("; the new one will use another port"));
        }
    }
    removeLogFile();
    RcloneStartResponse response = co_await executeEmbeddedRclone(_logEnabled, _logFilePath, _logLevel, _globalFlags,
                                                                   _cacheDir, _configPath, _rcloneLocation);
    response.success = _port != -1;
    co_return response;
}

QCoro::Task<bool> EmbeddedRcloneManager::checkCurrentRcloneProcess()
{
    co_return (co_await _savedAddressRcloneVersion()).has_value();
}

QCoro::Task<std::optional<QString>> EmbeddedRcloneManager::_savedAddressRcloneVersion()
{
    _foreignPort.reset();
    const std::optional<ConnectionInfo> record = savedRecord();
    if (!record)
        co_return std::nullopt;
    const std::optional<int> port = portOfAddress(record->remoteAddress());
    if (!port)
        co_return std::nullopt;
    // The only request a program at the saved address gets: the version, with
    // the credential it must already know to be ours.
    const DaemonCallResult answer = co_await callDaemon(*port, QStringLiteral("core/version"), QByteArrayLiteral("{}"),
                                                        std::chrono::seconds(3), currentCredential());
    if (answer.status == 0) {
        appLogInfo(QStringLiteral("no rclone answers on the saved ") + record->remoteAddress()
                   + QStringLiteral("; starting one"));
        co_return std::nullopt;
    }
    std::optional<QString> version;
    if (answer.status == 200) {
        const nlohmann::ordered_json body = nlohmann::ordered_json::parse(answer.body.toStdString(), nullptr, false);
        if (body.is_object() && body.contains("version") && body["version"].is_string()) {
            const QString text = QString::fromStdString(body["version"].get<std::string>());
            if (text.startsWith(u'v'))
                version = text;
        }
    }
    if (!version) {
        appLogWarning(record->remoteAddress() + QStringLiteral(" answered core/version with HTTP ")
                      + QString::number(answer.status)
                      + QStringLiteral(" and no rclone version; it is not this app's rclone, so it is left alone and "
                                       "rclone starts on another port"));
        _foreignPort = *port;
        co_return std::nullopt;
    }
    _port = *port;
    co_return version;
}

QCoro::Task<bool> EmbeddedRcloneManager::_runsAnotherRclone(QString runningVersion)
{
    if (Global::windowId() != 0)
        co_return false;
    const QString path = co_await getRcloneExecutablePath(_rcloneLocation);
    if (path.isEmpty())
        co_return false;
    const auto reader = readBinaryVersion ? readBinaryVersion : defaultReadBinaryVersion;
    const std::optional<QString> version = co_await reader(path);
    if (!version || *version == runningVersion)
        co_return false;
    appLogWarning(QStringLiteral("rclone ") + runningVersion + QStringLiteral(" is running on port ")
                  + QString::number(_port) + QStringLiteral(", but ") + path + QStringLiteral(" is ") + *version
                  + QStringLiteral("; restarting it"));
    co_return true;
}

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::executeEmbeddedRclone(bool logEnabled, QString logFilePath,
                                                                              QString logLevel, QString globalFlags,
                                                                              QString cacheDir, QString configPath,
                                                                              QString rcloneLocation)
{
    const QString path = co_await getRcloneExecutablePath(rcloneLocation);
    _rclonePath = path;
    rcloneExecutableMissing = path.isEmpty();
    if (path.isEmpty()) {
        appLogError(QStringLiteral("Rclone executable not found - ") + path);
        const AppLocalizations* l = pageLocalizations ? pageLocalizations() : nullptr;
        co_return RcloneStartResponse { false, l ? l->rcloneExecutableNotFound()
                                                 : QStringLiteral("Rclone executable not found") };
    }
    const QStringList words = splitFlagsString(globalFlags);
    appLogInfo(QStringLiteral("Embedded Rclone Path = ") + path + QStringLiteral(", logEnabled = ")
               + (logEnabled ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", logFilePath = ")
               + logFilePath + QStringLiteral(", logLevel = ") + logLevel + QStringLiteral(", globalFlags = ")
               + redactGlobalFlagWordsForLog(words).join(u' ') + QStringLiteral(", configPath = ") + configPath);

    const std::optional<int> port = co_await getAvailablePort();
    if (!port) {
        appLogError(QStringLiteral("start: no free port among ") + QString::number(portSearchLimit)
                    + QStringLiteral(" ports from ") + QString::number(basePort));
        co_return RcloneStartResponse { false, QStringLiteral("No free port for rclone between %1 and %2")
                                                   .arg(basePort)
                                                   .arg(basePort + portSearchLimit - 1) };
    }

    // The credential travels in the environment (RCLONE_RC_USER/PASS): a
    // command line can be read by every local user.
    QStringList base { QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:") + QString::number(*port),
                       QStringLiteral("--ask-password=false") };
    if (!configPath.trimmed().isEmpty())
        base << QStringLiteral("--config") << configPath;
    if (logEnabled) {
        if (!logLevel.trimmed().isEmpty())
            base << QStringLiteral("--log-level") << logLevel;
        if (!logFilePath.trimmed().isEmpty()) {
            const QString folder = QFileInfo(logFilePath).absolutePath();
            if (QDir().mkpath(folder))
                base << QStringLiteral("--log-file") << logFilePath;
            else
                appLogWarning(QStringLiteral("Cannot create the rclone log folder ") + folder
                              + QStringLiteral("; starting rclone without --log-file: cannot create folder"));
        }
    }
    if (!cacheDir.trimmed().isEmpty())
        base << QStringLiteral("--cache-dir") << cacheDir.trimmed();

    const PartitionedFlags partition = partitionVfsFlags(words);
    if (!partition.vfsOptions.empty()) {
        QStringList names;
        for (auto it = partition.vfsOptions.begin(); it != partition.vfsOptions.end(); ++it)
            names.append(QString::fromStdString(it.key()));
        appLogInfo(QStringLiteral("VFS flags will be applied via options/set: ") + names.join(QStringLiteral(", ")));
    }

    QHash<QString, QString> environment = embeddedRcloneEnvironment(
        compatDnsMode(), configPassword(),
        qEnvironmentVariableIsSet("GODEBUG") ? std::optional<QString>(qEnvironmentVariable("GODEBUG")) : std::nullopt);
    if (environmentHasCompatDns(environment))
        appLogInfo(QStringLiteral("start: compatible DNS mode is on (GODEBUG=")
                   + environment.value(QStringLiteral("GODEBUG")) + u')');
    const DaemonCredential credential = currentCredential();
    environment.insert(QStringLiteral("RCLONE_RC_USER"), credential.user);
    environment.insert(QStringLiteral("RCLONE_RC_PASS"), credential.password);

    const int chosenPort = *port;
    const GlobalFlagsStartAttempt attempt = [this, path, chosenPort, environment](QStringList arguments) {
        return _tryStartProcess(path, std::move(arguments), chosenPort, environment);
    };
    const std::function<QSet<int>()> reported = [globalFlags] { return reportedGlobalFlagWords(globalFlags); };
    const GlobalFlagHelpProbe probe = rcloneHelpProbe(path);
    const GlobalFlagsStart outcome = co_await startWithGlobalFlagFallback(base, probe, reported, attempt, words);

    if (outcome.outcome != GlobalFlagsStartOutcome::failed)
        _keptFlagIndexes = outcome.keptIndexes;
    const AppLocalizations* l = pageLocalizations ? pageLocalizations() : nullptr;
    const QString started = l ? l->rcloneHasBeenStartedSuccessfully() : QStringLiteral("rclone has been started successfully");
    switch (outcome.outcome) {
    case GlobalFlagsStartOutcome::allFlags:
        co_return RcloneStartResponse { true, started };
    case GlobalFlagsStartOutcome::withoutS3DirectoryMarkers:
        appLogWarning(QStringLiteral("Rclone started without --s3-directory-markers"));
        co_return RcloneStartResponse { true, started };
    case GlobalFlagsStartOutcome::withoutSomeFlags:
    case GlobalFlagsStartOutcome::withoutGlobalFlags: {
        const bool partial = outcome.outcome == GlobalFlagsStartOutcome::withoutSomeFlags;
        const QString dropped = redactGlobalFlagWordsForLog(outcome.droppedWords).join(u' ');
        appLogWarning(partial ? QStringLiteral("Rclone started without these global flag words: ") + dropped
                              : QStringLiteral("Rclone started without global flags; dropped: ") + dropped);
        co_return RcloneStartResponse { true, recordDroppedGlobalFlags(globalFlags, outcome.droppedWords, partial) };
    }
    case GlobalFlagsStartOutcome::failed:
        break;
    }
    appLogError(QStringLiteral("Failed to start rclone on port ") + QString::number(chosenPort));
    co_await stop();
    co_return RcloneStartResponse { false, l ? l->failedToStartRcloneOnPort(chosenPort)
                                             : QStringLiteral("Failed to start rclone on port ")
                                                   + QString::number(chosenPort) };
}

QCoro::Task<bool> EmbeddedRcloneManager::_tryStartProcess(QString path, QStringList arguments, int port,
                                                          QHash<QString, QString> environment)
{
    if (_stopRequested) {
        appLogWarning(QStringLiteral("start: rclone was stopped while starting; not starting it"));
        co_return false;
    }
    QString workingDirectory = qEnvironmentVariable("HOME");
    if (workingDirectory.isEmpty())
        workingDirectory = QStringLiteral("/");
    _compatDns = environmentHasCompatDns(environment);

    DaemonProcess process;
    process.program = path;
    process.arguments = arguments;
    process.port = port;
    process.generation = ++_generation;
    try {
        const auto launcher = startProcess ? startProcess : defaultStartProcess;
        process.pid = launcher(path, arguments, workingDirectory, environment);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Failed to start rclone process: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
    _process = process;

    // Ready: our child still runs and an authenticated core/pid on the port
    // answers its pid. Something else listening there is never taken for it.
    const DaemonCredential credential = currentCredential();
    for (int check = 0; check < readinessChecks; ++check) {
        if (_stopRequested) {
            appLogWarning(QStringLiteral("start: rclone was stopped while starting; killing the new process"));
            break;
        }
        // Only whether it still runs: an rclone behind a wrapper script shows
        // the interpreter's command line until the script has exec'd rclone.
        // The core/pid answer below proves the process is our daemon.
        if (!co_await _stillRuns(process.pid)) {
            appLogWarning(QStringLiteral("start: rclone (pid ") + QString::number(process.pid)
                          + QStringLiteral(") exited before it was ready"));
            if (_process && _process->pid == process.pid)
                _process.reset();
            co_return false;
        }
        if (isPortInUse(port)) {
            const DaemonCallResult answer
                = co_await callDaemon(port, QStringLiteral("core/pid"), QByteArrayLiteral("{}"), readinessCallTimeout, credential);
            if (answer.status == 200) {
                const nlohmann::ordered_json body
                    = nlohmann::ordered_json::parse(answer.body.toStdString(), nullptr, false);
                if (body.is_object() && body.contains("pid") && body["pid"].is_number_integer()
                    && body["pid"].get<qint64>() == process.pid) {
                    _port = port;
                    Global::newRcloneRunId();
                    appLogInfo(QStringLiteral("start: rclone run ") + Global::rcloneRunId() + QStringLiteral(" on port ")
                               + QString::number(port));
                    co_return true;
                }
            }
        }
        co_await QCoro::sleepFor(readinessInterval);
    }
    // A failed or abandoned attempt leaves nothing behind.
    co_await _terminateAndReap(process);
    if (_process && _process->pid == process.pid)
        _process.reset();
    co_return false;
}

QCoro::Task<bool> EmbeddedRcloneManager::_checkConfigNeedsPassword()
{
    if (_port == -1)
        co_return false;
    const DaemonCallResult answer = co_await call(QStringLiteral("config/listremotes"), QByteArrayLiteral("{}"),
                                                  configCallTimeout);
    if (answer.status == 0) {
        appLogWarning(QStringLiteral("config/listremotes to check the config password failed: ") + answer.error);
        co_return false;
    }
    if (answer.status != 200 && isConfigDecryptError(QString::fromUtf8(answer.body))) {
        appLogWarning(QStringLiteral("rclone cannot decrypt its config file: no config password, or a wrong one"));
        co_return true;
    }
    co_return false;
}

QCoro::Task<void> EmbeddedRcloneManager::_applyVfsDefaults()
{
    if (_port == -1)
        co_return;
    const PartitionedFlags partition = partitionVfsFlags(splitFlagsString(_globalFlags));
    if (partition.vfsOptions.empty())
        co_return;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["vfs"] = partition.vfsOptions;
    QStringList names;
    for (auto it = partition.vfsOptions.begin(); it != partition.vfsOptions.end(); ++it)
        names.append(QString::fromStdString(it.key()));
    const DaemonCallResult answer
        = co_await call(QStringLiteral("options/set"), QByteArray::fromStdString(body.dump()), configCallTimeout);
    if (answer.status == 200)
        appLogInfo(QStringLiteral("Applied VFS defaults via options/set: ") + names.join(QStringLiteral(", ")));
    else if (answer.status == 0)
        appLogError(QStringLiteral("options/set for VFS defaults failed: ") + answer.error);
    else
        appLogError(QStringLiteral("options/set for VFS defaults failed: ") + QString::number(answer.status) + u' '
                    + QString::fromUtf8(answer.body));
}

QCoro::Task<QString> EmbeddedRcloneManager::effectiveConfigPath()
{
    if (!_configPath.isEmpty())
        co_return QString(_configPath);
    const QString path = _rclonePath.isEmpty() ? co_await getRcloneExecutablePath(_rcloneLocation) : _rclonePath;
    if (path.isEmpty())
        co_return QString();
    try {
        const QStringList arguments = QStringList() << QStringLiteral("config") << QStringLiteral("file");
        const ProcessRunOptions options = lenientOptions();
        const ProcessResult result = co_await runProcessWithTimeout(path, arguments, versionTimeout, options);
        if (result.exitCode == 0) {
            const QStringList lines = result.stdoutText.split(u'\n', Qt::SkipEmptyParts);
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

// ---------------------------------------------------------------------------
// Global flags
// ---------------------------------------------------------------------------

QStringList EmbeddedRcloneManager::globalFlagWordsForCommands(const QStringList& words,
                                                             const std::optional<QList<int>>& indexes,
                                                             const QSet<int>& reportedIndexes)
{
    const QList<int> chosen = indexes ? *indexes : partitionVfsFlags(words).keptIndices;
    QStringList result;
    for (const int index : chosen) {
        if (index >= 0 && index < words.size() && !reportedIndexes.contains(index))
            result.append(words.at(index));
    }
    return result;
}

QStringList EmbeddedRcloneManager::daemonGlobalFlagWords() const
{
    return globalFlagWordsForCommands(splitFlagsString(_globalFlags), _keptFlagIndexes ? _keptFlagIndexes : _probedFlagIndexes,
                                      reportedGlobalFlagWords(_globalFlags));
}

namespace {

// The catalogue as the flag texts read it: the text of a key with its
// placeholders left as "{name}".
GlobalFlagTexts flagTextsOf(const AppLocalizations* localizations)
{
    if (!localizations)
        return GlobalFlagTexts();
    return [localizations](const QString& key) {
        for (const l10n::KeyInfo& info : l10n::catalogueKeys()) {
            if (key != QLatin1String(info.key))
                continue;
            QVariantList values;
            for (const l10n::PlaceholderInfo& placeholder : info.placeholders) {
                if (placeholder.type != l10n::PlaceholderType::text)
                    return englishGlobalFlagText(key);
                values.append(QStringLiteral("{") + QString::fromLatin1(placeholder.name) + QStringLiteral("}"));
            }
            return l10n::callAccessor(*localizations, key, values).value_or(englishGlobalFlagText(key));
        }
        return englishGlobalFlagText(key);
    };
}

QString issueList(const QList<GlobalFlagIssue>& issues)
{
    QStringList parts;
    for (const GlobalFlagIssue& issue : issues)
        parts.append(issue.displayToken() + QStringLiteral(" (") + globalFlagIssueKindName(issue.kind) + u')');
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString EmbeddedRcloneManager::recordDroppedGlobalFlags(const QString& globalFlags, const QStringList& droppedWords,
                                                        bool partial)
{
    const QList<GlobalFlagIssue> issues = checkGlobalFlags ? checkGlobalFlags(globalFlags) : QList<GlobalFlagIssue>();
    if (!issues.isEmpty())
        appLogWarning(QStringLiteral("Global flags that look mistyped: ") + issueList(issues));
    _pendingDroppedNotice = DroppedFlagsNotice { droppedWords, partial, issues };
    const AppLocalizations* l = pageLocalizations ? pageLocalizations() : nullptr;
    return droppedGlobalFlagsMessage(flagTextsOf(l), droppedWords, partial, issues);
}

std::optional<QString> EmbeddedRcloneManager::takeDroppedGlobalFlagsNotice(const AppLocalizations* localizations)
{
    const std::optional<DroppedFlagsNotice> notice = std::exchange(_pendingDroppedNotice, std::nullopt);
    if (!notice)
        return std::nullopt;
    return droppedGlobalFlagsMessage(flagTextsOf(localizations), notice->droppedWords, notice->partial, notice->issues,
                                     false);
}

bool EmbeddedRcloneManager::showDroppedGlobalFlagsNotice(AlertNotifier& alertNotifier,
                                                         const AppLocalizations* localizations)
{
    const std::optional<QString> text = takeDroppedGlobalFlagsNotice(localizations);
    if (!text)
        return false;
    alertNotifier.showAlert(*text);
    return true;
}

namespace {
QCoro::Task<void> probeInBackground(std::shared_ptr<bool> alive, QString globalFlags,
                                    QString path, std::function<void(QList<int>)> store)
{
    try {
        const QStringList words = splitFlagsString(globalFlags);
        const GlobalFlagHelpProbe probe = rcloneHelpProbe(path);
        const QList<int> indexes = co_await probeDaemonGlobalFlagIndexes(words, probe);
        if (*alive)
            store(indexes);
    } catch (const std::exception& error) {
        if (*alive)
            appLogWarning(QStringLiteral("Probing the global flags of the running rclone failed: ")
                          + QString::fromUtf8(error.what()));
    }
}
} // namespace

void EmbeddedRcloneManager::_probeRunningDaemonGlobalFlags(QString globalFlags, QString path)
{
    const std::function<void(QList<int>)> store = [this, globalFlags](QList<int> indexes) {
        // Only while the settings and the daemon are still the ones probed.
        if (_globalFlags == globalFlags && !_keptFlagIndexes)
            _probedFlagIndexes = indexes;
    };
    probeInBackground(_alive, globalFlags, path, store);
}


// ---------------------------------------------------------------------------
// Stop and kill
// ---------------------------------------------------------------------------

QCoro::Task<bool> EmbeddedRcloneManager::_isOurs(DaemonProcess process)
{
    if (process.pid <= 0)
        co_return false;
    try {
        const ProcessCommands commands
            = co_await Platform::instance().processCommands(onePid(process.pid), killCommandTimeout);
        for (const auto& [pid, command] : commands) {
            if (pid == process.pid)
                co_return isDaemonCommand(command, process.port, process.program);
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("kill: cannot check pid ") + QString::number(process.pid) + QStringLiteral(": ")
                      + QString::fromUtf8(error.what()));
    }
    co_return false;
}

QCoro::Task<bool> EmbeddedRcloneManager::_stillRuns(qint64 pid)
{
    if (pid <= 0)
        co_return false;
    try {
        const ProcessCommands commands = co_await Platform::instance().processCommands(onePid(pid), killCommandTimeout);
        for (const auto& [found, command] : commands) {
            if (found == pid)
                co_return !command.contains(QStringLiteral("<defunct>"));
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("start: cannot check pid ") + QString::number(pid) + QStringLiteral(": ")
                      + QString::fromUtf8(error.what()));
    }
    co_return false;
}

QCoro::Task<bool> EmbeddedRcloneManager::_ownsPort(qint64 pid, int port)
{
    try {
        const ProcessCommands commands
            = co_await Platform::instance().processCommands(onePid(pid), killCommandTimeout);
        for (const auto& [found, command] : commands) {
            if (found == pid)
                co_return isDaemonCommand(command, port, QString());
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("kill: cannot check pid ") + QString::number(pid) + QStringLiteral(": ")
                      + QString::fromUtf8(error.what()));
    }
    co_return false;
}

QCoro::Task<void> EmbeddedRcloneManager::_signal(qint64 pid, int signal, quint64 generation)
{
    // A kill that outlived its budget must not hit a daemon started since.
    if (generation != _generation || pid <= 1)
        co_return;
    const ProcessSignal which = signal == SIGKILL ? ProcessSignal::kill
        : signal == SIGSTOP                       ? ProcessSignal::stop
                                                  : ProcessSignal::terminate;
    try {
        co_await Platform::instance().signalProcess(pid, which, killCommandTimeout);
    } catch (const ProcessTimeoutException& error) {
        appLogWarning(QStringLiteral("kill: ") + error.message());
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("kill: kill -") + QString::number(signal) + u' ' + QString::number(pid)
                      + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<QList<qint64>> EmbeddedRcloneManager::_children(qint64 pid)
{
    try {
        co_return co_await Platform::instance().childPids(pid, killCommandTimeout);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("kill: cannot list the children of ") + QString::number(pid) + QStringLiteral(": ")
                      + QString::fromUtf8(error.what()));
    }
    co_return QList<qint64>();
}

QCoro::Task<void> EmbeddedRcloneManager::_terminateAndReap(DaemonProcess process)
{
    if (!co_await _isOurs(process))
        co_return;
    const quint64 generation = _generation;
    co_await _signal(process.pid, SIGTERM, generation);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < exitGraceTimeout.count()) {
        if (!co_await _isOurs(process))
            co_return;
        co_await QCoro::sleepFor(exitPollInterval);
    }
    co_await _killStuckDaemon(process, generation);
}

QCoro::Task<void> EmbeddedRcloneManager::stop()
{
    if (stopConfigWatcher)
        stopConfigWatcher();
    if (_process) {
        const DaemonProcess process = *_process;
        _process.reset();
        if (co_await _isOurs(process))
            co_await _signal(process.pid, SIGTERM, _generation);
    }
    _port = -1;
}

QCoro::Task<void> EmbeddedRcloneManager::kill()
{
    _stopRequested = true;
    co_await _killProcesses();
}

QCoro::Task<void> EmbeddedRcloneManager::_killProcesses()
{
    const quint64 generation = ++_generation;
    QCoro::Task<void> killing = _killDaemon(generation);
    // An error of the kill within the budget is thrown from here.
    const bool inTime = co_await finishWithin(std::move(killing), killBudget);
    if (!inTime) {
        // Whatever the unfinished steps still try is now of an old generation.
        ++_generation;
        appLogWarning(QStringLiteral("kill: gave up after ") + formatDuration(killBudget)
                      + QStringLiteral("; the daemon may still be running"));
        _port = -1;
        _savedDaemonPort.reset();
        _process.reset();
    }
}

std::optional<int> EmbeddedRcloneManager::_daemonPort() const
{
    if (_port != -1)
        return _port;
    const std::optional<ConnectionInfo> record = savedRecord();
    if (record) {
        const std::optional<int> port = portOfAddress(record->remoteAddress());
        if (!port)
            return std::nullopt;
        if (_foreignPort && *port == *_foreignPort) {
            appLogInfo(QStringLiteral("kill: ") + QString::number(*port)
                       + QStringLiteral(" belongs to another program; leaving it alone"));
            return std::nullopt;
        }
        return port;
    }
    return _savedDaemonPort;
}

QCoro::Task<void> EmbeddedRcloneManager::_killDaemon(quint64 generation)
{
    if (stopConfigWatcher)
        stopConfigWatcher();
    co_await findSavedDaemonBeforeInit();
    const bool starting = _startsInProgress > 0;
    const std::optional<int> port = _daemonPort();
    std::optional<DaemonProcess> process = _process;
    if (!port && !process && !starting)
        co_return;
    if (port) {
        // Only a daemon proven ours is asked to quit with our credential: the
        // process we started, or an rclone rcd that listens on the port.
        bool ours = process && process->port == *port && co_await _isOurs(*process);
        if (!ours) {
            QList<qint64> owners;
            try {
                owners = co_await Platform::instance().listeningPids(*port, killCommandTimeout);
            } catch (const std::exception& error) {
                appLogWarning(QStringLiteral("kill: cannot look up the owner of ") + QString::number(*port)
                              + QStringLiteral(": ") + QString::fromUtf8(error.what()));
            }
            for (const qint64 pid : std::as_const(owners))
                ours = ours || co_await _ownsPort(pid, *port);
        }
        if (ours) {
            co_await callDaemon(*port, QStringLiteral("core/quit"), QByteArrayLiteral("{}"), quitRequestTimeout,
                                currentCredential());
            if (co_await waitForPortRelease(*port, quitConfirmTimeout)) {
                if (process)
                    co_await _reapAfterQuit(*process, generation);
                if (generation == _generation) {
                    _port = -1;
                    _savedDaemonPort.reset();
                    _process.reset();
                }
                co_return;
            }
            if (!process || !co_await _isOurs(*process)) {
                appLogWarning(QStringLiteral("kill: core/quit did not stop the daemon on ") + QString::number(*port)
                              + QStringLiteral("; killing the port owner"));
                co_await _killPortOwners(*port, generation);
            } else {
                appLogWarning(QStringLiteral("kill: core/quit did not stop the daemon (pid ")
                              + QString::number(process->pid) + QStringLiteral(") on ") + QString::number(*port)
                              + QStringLiteral("; killing it and its children"));
                co_await _killStuckDaemon(*process, generation);
            }
        } else {
            appLogWarning(QStringLiteral("kill: nothing of ours listens on ") + QString::number(*port)
                          + QStringLiteral("; leaving it alone"));
        }
    }
    if (process && co_await _isOurs(*process))
        co_await _signal(process->pid, SIGTERM, generation);
    if (generation == _generation) {
        _port = -1;
        _savedDaemonPort.reset();
        _process.reset();
    }
}

QCoro::Task<void> EmbeddedRcloneManager::_killPortOwners(int port, quint64 generation)
{
    QList<qint64> owners;
    try {
        owners = co_await Platform::instance().listeningPids(port, killCommandTimeout);
    } catch (const ProcessTimeoutException& error) {
        appLogWarning(QStringLiteral("kill: the owner lookup for ") + QString::number(port) + QStringLiteral(" timed out: ")
                      + error.message());
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("kill: cannot look up the owner of ") + QString::number(port) + QStringLiteral(": ")
                      + QString::fromUtf8(error.what()));
    }
    bool any = false;
    for (const qint64 pid : std::as_const(owners)) {
        if (co_await _ownsPort(pid, port)) {
            any = true;
            co_await _signal(pid, SIGKILL, generation);
        }
    }
    if (!any)
        appLogWarning(QStringLiteral("kill: nothing listening on ") + QString::number(port)
                      + QStringLiteral("; leaving other rclone processes alone"));
}

QCoro::Task<void> EmbeddedRcloneManager::_killStuckDaemon(DaemonProcess process, quint64 generation)
{
    if (!co_await _isOurs(process))
        co_return;
    co_await _signal(process.pid, SIGSTOP, generation);
    const QList<qint64> children = co_await _children(process.pid);
    for (const qint64 child : children)
        co_await _signal(child, SIGKILL, generation);
    co_await _signal(process.pid, SIGKILL, generation);
}

QCoro::Task<void> EmbeddedRcloneManager::_reapAfterQuit(DaemonProcess process, quint64 generation)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (true) {
        if (!co_await _isOurs(process))
            co_return;
        if (elapsed.elapsed() >= exitGraceTimeout.count()) {
            appLogWarning(QStringLiteral("kill: the daemon (pid ") + QString::number(process.pid)
                          + QStringLiteral(") released its port but has not exited after ")
                          + formatDuration(exitGraceTimeout) + QStringLiteral("; killing it and its children"));
            co_await _killStuckDaemon(process, generation);
            co_return;
        }
        co_await QCoro::sleepFor(exitPollInterval);
    }
}

QCoro::Task<void> EmbeddedRcloneManager::findSavedDaemonBeforeInit()
{
    if (_port != -1 || _savedDaemonPort || savedRecord())
        co_return;
    try {
        const std::optional<ConnectionInfo> record = ConnectionController::instance().storedInternalConnection();
        if (!record)
            co_return;
        const std::optional<int> port = portOfAddress(record->remoteAddress());
        if (!port || (_foreignPort && *_foreignPort == *port))
            co_return;
        const DaemonCallResult answer = co_await callDaemon(*port, QStringLiteral("core/version"),
                                                            QByteArrayLiteral("{}"), std::chrono::seconds(3),
                                                            currentCredential());
        const nlohmann::ordered_json body = nlohmann::ordered_json::parse(answer.body.toStdString(), nullptr, false);
        if (answer.status != 200 || !body.is_object() || !body.contains("version") || !body["version"].is_string()
            || !QString::fromStdString(body["version"].get<std::string>()).startsWith(u'v')) {
            appLogInfo(QStringLiteral("kill: no rclone answers on the saved ") + record->remoteAddress()
                       + QStringLiteral("; leaving it alone"));
            co_return;
        }
        appLogInfo(QStringLiteral("kill: the last session left rclone ")
                   + QString::fromStdString(body["version"].get<std::string>()) + QStringLiteral(" on ")
                   + QString::number(*port));
        _savedDaemonPort = *port;
    } catch (const std::exception&) {
    }
}

} // namespace cirrodesk
