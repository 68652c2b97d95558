#include "daemon/embedded_rclone_manager.h"
#include "rc/embedded_daemon_state.h"

#include "base/dprint.h"
#include "base/duration_text.h"
#include "base/global.h"
#include "daemon/global_flags_check.h"
#include "daemon/global_flags_precheck.h"
#include "daemon/global_flags_retry.h"
#include "l10n/app_localizations.h"
#include "base/json_read.h"
#include "base/process_util.h"
#include "rc/rc_reply.h"
#include "rc/drive_upload_limit.h"
#include "rc/rclone_flags.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <algorithm>

// EmbeddedRcloneManager: launching `rclone rcd` on a free loopback port (its
// arguments, environment and credential, the fallback without refused global
// flags) and waiting until it is ready.

namespace cirrodesk {

// ---------------------------------------------------------------------------
// Ports
// ---------------------------------------------------------------------------

bool EmbeddedRcloneManager::isPortInUse(int port)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
        return true;
    server.close();
    return false;
}

std::optional<int> EmbeddedRcloneManager::firstFreePortFrom(int from)
{
    for (int port = std::max(from, basePort); port < basePort + portSearchLimit; ++port) {
        if (port > 65535)
            break;
        if (!isPortInUse(port))
            return port;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<int>> EmbeddedRcloneManager::getAvailablePort()
{
    co_return firstFreePortFrom(basePort);
}

namespace {

// The Go runtime's soft memory limit the daemon starts with (GOMEMLIMIT)
// and how far its heap grows past what is live before a collection (GOGC),
// each unless the user's environment sets it.
constexpr const char* kDaemonSoftMemoryLimit = "512MiB";
constexpr const char* kDaemonCollectionPercent = "50";

// The arguments with rclone's remote-control address on port.
QStringList launchArgumentsOnPort(QStringList arguments, int port)
{
    static const QString addressFlag = QStringLiteral("--rc-addr=");
    for (QString& word : arguments) {
        if (word.startsWith(addressFlag))
            word = addressFlag + QStringLiteral("127.0.0.1:") + QString::number(port);
    }
    return arguments;
}

} // namespace

// ---------------------------------------------------------------------------
// Launch
// ---------------------------------------------------------------------------

qint64 EmbeddedRcloneManager::defaultStartProcess(const QString& program, const QStringList& arguments,
                                                 const QString& workingDirectory,
                                                 const QHash<QString, QString>& environment)
{
    QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        processEnvironment.insert(it.key(), it.value());
    return startDetachedProcess(program, arguments, processEnvironment, workingDirectory);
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

namespace {

// The version the daemon just started reports; empty when it tells none.
QCoro::Task<QString> startedDaemonVersion(EmbeddedRcloneManager* manager)
{
    const QString command = QStringLiteral("core/version");
    const nlohmann::ordered_json body = nlohmann::ordered_json::object();
    const std::chrono::milliseconds limit = EmbeddedRcloneManager::readinessCallTimeout;
    const RcReply answer = co_await manager->call(command, body, limit);
    if (answer.statusCode == 200 && answer.isObject()) {
        const std::optional<QString> version = jsonread::lenient::text(answer.answer, "version");
        if (version && version->startsWith(u'v'))
            co_return *version;
    }
    appLogWarning(QStringLiteral("rclone did not tell its version; what it made of the global flags is not kept"));
    co_return QString();
}

} // namespace

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::executeEmbeddedRclone(bool logEnabled, QString logFilePath,
                                                                              QString logLevel, QString globalFlags,
                                                                              QString cacheDir, QString configPath,
                                                                              QString rcloneLocation)
{
    const AliveToken alive = _alive.token();
    const QString path = co_await getRcloneExecutablePath(rcloneLocation);
    if (!*alive)
        co_return RcloneStartResponse();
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
    if (!*alive)
        co_return RcloneStartResponse();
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
    // Go keeps the heap a large listing took (a million entries: about 2 GB)
    // long after the answer went out; under a soft memory limit its runtime
    // gives much of it back soon after, and with collections at half the
    // live heap (not its double) the garbage of the answer stays smaller,
    // at no cost in listing time. Settings the user made in their own
    // environment stay theirs.
    if (qEnvironmentVariableIsEmpty("GOMEMLIMIT"))
        environment.insert(QStringLiteral("GOMEMLIMIT"), QString::fromLatin1(kDaemonSoftMemoryLimit));
    if (qEnvironmentVariableIsEmpty("GOGC"))
        environment.insert(QStringLiteral("GOGC"), QString::fromLatin1(kDaemonCollectionPercent));
    const DaemonCredential credential = currentCredential();
    environment.insert(QStringLiteral("RCLONE_RC_USER"), credential.user);
    environment.insert(QStringLiteral("RCLONE_RC_PASS"), credential.password);
    const QString mark = ownerMark(credential);
    const qsizetype equals = mark.indexOf(u'=');
    environment.insert(mark.left(equals), mark.mid(equals + 1));

    // What this rclone does not know is left out before the first launch
    // (asked of rclone once per executable and version): a default flag
    // quietly, a flag the user added with a notice.
    const GlobalFlagHelpProbe probe = rcloneHelpProbe(path);
    const RcloneVersionReader versionReader = [](QString executable) {
        return binaryVersion(std::move(executable), GlobalFlagPrecheckLimits::perRun);
    };
    const GlobalFlagPrecheck precheck = co_await precheckGlobalFlags(
        path, words, rcloneHelpProbe(path, GlobalFlagPrecheckLimits::perRun), versionReader);
    if (!*alive)
        co_return RcloneStartResponse();
    const QSet<int> defaults = defaultGlobalFlagIndexes(words);
    QStringList launchWords;
    QList<int> launchIndexes; // launch word -> word of the setting
    QStringList quietlyDropped;
    QStringList userDropped;
    for (int i = 0; i < words.size(); ++i) {
        if (!precheck.rejected.contains(i)) {
            launchWords.append(words.at(i));
            launchIndexes.append(i);
        } else if (defaults.contains(i)) {
            quietlyDropped.append(words.at(i));
        } else {
            userDropped.append(words.at(i));
        }
    }
    if (!quietlyDropped.isEmpty())
        appLogInfo(QStringLiteral("Starting rclone without the default global flags it does not know: ")
                   + quietlyDropped.join(u' '));
    if (!userDropped.isEmpty())
        appLogWarning(QStringLiteral("Starting rclone without the global flag words it rejects: ")
                      + redactGlobalFlagWordsForLog(userDropped).join(u' '));

    _launchPort = *port;
    _startFailure.reset();
    const GlobalFlagsStartAttempt attempt = [this, alive, path, environment](QStringList arguments) {
        return _startAttemptWhileAlive(alive, this, path, std::move(arguments), environment);
    };
    const std::function<QSet<int>()> reported = [globalFlags, launchIndexes] {
        const QSet<int> inSetting = reportedGlobalFlagWords(globalFlags);
        QSet<int> inLaunch;
        for (int i = 0; i < launchIndexes.size(); ++i) {
            if (inSetting.contains(launchIndexes.at(i)))
                inLaunch.insert(i);
        }
        return inLaunch;
    };
    const GlobalFlagsStart outcome = co_await startWithGlobalFlagFallback(base, probe, reported, attempt, launchWords);
    if (!*alive)
        co_return RcloneStartResponse();

    QList<int> keptIndexes;
    for (const int index : outcome.keptIndexes)
        keptIndexes.append(launchIndexes.at(index));
    if (outcome.outcome != GlobalFlagsStartOutcome::failed)
        _keptFlagIndexes = keptIndexes;
    // What this rclone makes of the words is kept once a start proved it:
    // all launched words ran, or rclone named the ones it rejects when the
    // check before the launch could not tell (it overran on a slow machine).
    // The next start then launches once, without asking again.
    std::optional<GlobalFlagProbeRecord> learned;
    if (precheck.record && outcome.outcome == GlobalFlagsStartOutcome::allFlags) {
        learned = precheck.record;
    } else if (precheck.record && outcome.droppedNamedByRclone) {
        learned = precheck.record;
        const QList<int> launchedCommand = partitionVfsFlags(launchWords).keptIndices;
        for (const int index : launchedCommand) {
            if (!outcome.keptIndexes.contains(index) && !learned->rejected.contains(launchIndexes.at(index)))
                learned->rejected.append(launchIndexes.at(index));
        }
        std::sort(learned->rejected.begin(), learned->rejected.end());
    }
    if (learned) {
        if (learned->version.isEmpty())
            learned->version = co_await startedDaemonVersion(this);
        if (!*alive)
            co_return RcloneStartResponse();
        if (!learned->version.isEmpty())
            GlobalFlagProbeStore::write(*learned);
    }
    // The notice names only words the user added; the defaults this rclone
    // cannot take are left out without one.
    QStringList noticeWords = userDropped;
    for (const QString& word : outcome.droppedWords) {
        if (!defaultGlobalFlagIndexes(QStringList { word }).isEmpty())
            quietlyDropped.append(word);
        else
            noticeWords.append(word);
    }
    const AppLocalizations* l = pageLocalizations ? pageLocalizations() : nullptr;
    const QString started = l ? l->rcloneHasBeenStartedSuccessfully() : QStringLiteral("rclone has been started successfully");
    const auto withNotice = [&](bool partial) {
        if (noticeWords.isEmpty())
            return RcloneStartResponse { true, started };
        return RcloneStartResponse { true, recordDroppedGlobalFlags(globalFlags, noticeWords, partial) };
    };
    switch (outcome.outcome) {
    case GlobalFlagsStartOutcome::allFlags:
        co_return withNotice(!keptIndexes.isEmpty());
    case GlobalFlagsStartOutcome::withoutS3DirectoryMarkers:
        appLogWarning(QStringLiteral("Rclone started without --s3-directory-markers"));
        co_return withNotice(!keptIndexes.isEmpty());
    case GlobalFlagsStartOutcome::withoutSomeFlags:
    case GlobalFlagsStartOutcome::withoutGlobalFlags: {
        const bool partial = outcome.outcome == GlobalFlagsStartOutcome::withoutSomeFlags;
        const QString dropped = redactGlobalFlagWordsForLog(outcome.droppedWords).join(u' ');
        appLogWarning(partial ? QStringLiteral("Rclone started without these global flag words: ") + dropped
                              : QStringLiteral("Rclone started without global flags; dropped: ") + dropped);
        co_return withNotice(partial);
    }
    case GlobalFlagsStartOutcome::failed:
        break;
    }
    const int lastPort = _launchPort;
    appLogError(QStringLiteral("Failed to start rclone on port ") + QString::number(lastPort));
    const std::optional<QString> failure = _startFailure;
    co_await stop();
    if (!*alive)
        co_return RcloneStartResponse();
    if (failure)
        co_return RcloneStartResponse { false, *failure };
    co_return RcloneStartResponse { false, l ? l->failedToStartRcloneOnPort(lastPort)
                                             : QStringLiteral("Failed to start rclone on port ")
                                                   + QString::number(lastPort) };
}

QCoro::Task<StartAttemptOutcome> EmbeddedRcloneManager::_startAttemptWhileAlive(AliveToken alive,
                                                                                EmbeddedRcloneManager* manager,
                                                                                QString path, QStringList arguments,
                                                                                QHash<QString, QString> environment)
{
    // The fallback tries one attempt after another; the manager may have gone
    // away since the last one.
    if (!*alive)
        co_return StartAttemptOutcome::gaveUp;
    co_return co_await manager->_tryStartOnFreePort(std::move(path), std::move(arguments), std::move(environment));
}

QCoro::Task<StartAttemptOutcome> EmbeddedRcloneManager::_tryStartOnFreePort(QString path, QStringList arguments,
                                                                            QHash<QString, QString> environment)
{
    const AliveToken alive = _alive.token();
    while (true) {
        if (isPortInUse(_launchPort)) {
            const std::optional<int> next = firstFreePortFrom(_launchPort + 1);
            if (!next) {
                appLogError(QStringLiteral("start: port ") + QString::number(_launchPort)
                            + QStringLiteral(" was taken by another program and no later port is free"));
                _startFailure = QStringLiteral("No free port for rclone between %1 and %2")
                                    .arg(basePort)
                                    .arg(basePort + portSearchLimit - 1);
                co_return StartAttemptOutcome::gaveUp;
            }
            appLogWarning(QStringLiteral("start: port ") + QString::number(_launchPort)
                          + QStringLiteral(" was taken by another program; starting rclone on ")
                          + QString::number(*next));
            _launchPort = *next;
        }
        const int port = _launchPort;
        const StartAttemptOutcome outcome
            = co_await _tryStartProcess(path, launchArgumentsOnPort(arguments, port), port, environment);
        // rclone ended because another program took its port meanwhile: the
        // same attempt again on the next free port.
        if (!*alive || outcome != StartAttemptOutcome::exited || !isPortInUse(port))
            co_return outcome;
    }
}

QCoro::Task<StartAttemptOutcome> EmbeddedRcloneManager::_tryStartProcess(QString path, QStringList arguments,
                                                                         int port,
                                                                         QHash<QString, QString> environment)
{
    if (_stopRequested) {
        appLogWarning(QStringLiteral("start: rclone was stopped while starting; not starting it"));
        co_return StartAttemptOutcome::gaveUp;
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
        const auto launcher = startProcess ? startProcess.function() : defaultStartProcess;
        process.pid = launcher(path, arguments, workingDirectory, environment);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Failed to start rclone process: ") + QString::fromUtf8(error.what()));
        co_return StartAttemptOutcome::gaveUp;
    }
    // Read while the process surely still runs: its group is how it (and
    // whatever it starts) is found and ended later.
    const AliveToken alive = _alive.token();
    process.processGroup = co_await _processGroupOf(process.pid);
    if (!*alive)
        co_return StartAttemptOutcome::gaveUp;
    _process = process;

    // Ready: our child still runs, the listener on the port is proven to be
    // an rclone daemon bound to it, and only then an authenticated core/pid
    // answers our child's pid. Something else listening there (a program that
    // took the port first) is never taken for it and never sees the
    // credential.
    const DaemonCredential credential = currentCredential();
    const std::chrono::milliseconds startLimit = readinessInterval * readinessChecks;
    QElapsedTimer elapsed;
    elapsed.start();
    // Looked at soon after the launch, then less often up to
    // readinessInterval: a daemon that answers in a fraction of the interval
    // is taken up when it does.
    std::chrono::milliseconds pause = std::min(readinessInterval, std::chrono::milliseconds(10));
    StartAttemptOutcome outcome = StartAttemptOutcome::gaveUp;
    while (true) {
        if (_stopRequested) {
            appLogWarning(QStringLiteral("start: rclone was stopped while starting; killing the new process"));
            break;
        }
        // Only whether it still runs: an rclone behind a wrapper script shows
        // the interpreter's command line until the script has exec'd rclone.
        // The core/pid answer below proves the process is our daemon.
        const bool runs = co_await _stillRuns(process.pid);
        if (!*alive)
            co_return StartAttemptOutcome::gaveUp;
        if (!runs) {
            appLogWarning(QStringLiteral("start: rclone (pid ") + QString::number(process.pid)
                          + QStringLiteral(") exited before it was ready"));
            // Ended by a stop or kill, it is no reason to try other flags.
            outcome = _stopRequested || process.generation != _generation ? StartAttemptOutcome::gaveUp
                                                                           : StartAttemptOutcome::exited;
            break;
        }
        bool listenerProven = false;
        if (isPortInUse(port)) {
            listenerProven = co_await _listenerIsOurDaemon(port);
            if (!*alive)
                co_return StartAttemptOutcome::gaveUp;
        }
        if (listenerProven) {
            const RcReply answer = co_await callDaemon(port, QStringLiteral("core/pid"),
                                                          nlohmann::ordered_json::object(), readinessCallTimeout,
                                                          credential);
            if (!*alive)
                co_return StartAttemptOutcome::gaveUp;
            if (answer.statusCode == 200) {
                const std::optional<qint64> pid
                    = answer.isObject() ? jsonread::lenient::integer(answer.answer, "pid") : std::nullopt;
                if (pid == process.pid) {
                    // A stop or kill that began while we asked wins: the new
                    // process is not taken for ready.
                    if (_stopRequested || process.generation != _generation) {
                        appLogWarning(
                            QStringLiteral("start: rclone was stopped while starting; killing the new process"));
                        break;
                    }
                    _port = port;
                    EmbeddedDaemonState::proven(port);
                    Global::newRcloneRunId();
                    appLogInfo(QStringLiteral("start: rclone run ") + Global::rcloneRunId() + QStringLiteral(" on port ")
                               + QString::number(port));
                    co_return StartAttemptOutcome::started;
                }
            }
        }
        if (elapsed.elapsed() >= startLimit.count()) {
            // It runs but never answers (a hung executable): another attempt
            // would only hang as long again.
            const QString limit = formatDuration(startLimit, DurationStyle::secondsOrMilliseconds);
            appLogError(QStringLiteral("start: rclone (pid ") + QString::number(process.pid)
                        + QStringLiteral(", ") + path + QStringLiteral(") did not answer on port ")
                        + QString::number(port) + QStringLiteral(" within ") + limit
                        + QStringLiteral("; ending it and everything it started"));
            break;
        }
        co_await QCoro::sleepFor(pause);
        pause = std::min(pause * 2, readinessInterval);
        if (!*alive)
            co_return StartAttemptOutcome::gaveUp;
    }
    // A failed or abandoned attempt leaves nothing behind, nor anything it
    // started.
    co_await _terminateAndReap(process);
    if (!*alive)
        co_return outcome;
    if (_process && _process->pid == process.pid)
        _process.reset();
    co_return outcome;
}

} // namespace cirrodesk
