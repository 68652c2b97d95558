#pragma once

#include "base/alive_flag.h"
#include "base/hook.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "base/single_flight.h"
#include "daemon/global_flags_check.h"
#include "daemon/global_flags_retry.h"

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

class AlertNotifier;
class AppLocalizations;
class ConnectionInfo;
struct RcReply;

// Whether the last daemon start found no rclone executable.
inline bool rcloneExecutableMissing = false;

// The result of a daemon start or restart.
struct RcloneStartResponse {
    bool success = false;
    QString message;
};

// Where the daemon behind the selected connection runs.
enum class RcloneHostKind { embedded, externalLocal, remote };

// The remote-control user and password of the embedded daemon. The user name
// is a fixed word; the password is a random secret made once per
// installation and kept in the encrypted store. Both reach rclone through its
// environment (RCLONE_RC_USER, RCLONE_RC_PASS), never its command line.
struct DaemonCredential {
    QString user;
    QString password;
};

// A daemon process this manager started: what it was started with, so that a
// pid is signalled only while it is still that process.
struct DaemonProcess {
    qint64 pid = 0;
    QString program;
    QStringList arguments;
    int port = 0;
    // The manager's generation when it was started.
    quint64 generation = 0;
    // The process group it was started in (a group of its own, made for it
    // at the start); 0 when it could not be read. While known, the process is
    // told by its pid and this group rather than by its command line (a
    // wrapper script shows its interpreter there), and it is ended together
    // with everything it started.
    qint64 processGroup = 0;
};

// Owner of the embedded rclone daemon: finds the rclone executable, starts
// `rclone rcd` on a free loopback port (or reuses one an earlier run left),
// stops and kills it. One per window process, on the interface thread.
class EmbeddedRcloneManager {
public:
    EmbeddedRcloneManager();
    ~EmbeddedRcloneManager();
    EmbeddedRcloneManager(const EmbeddedRcloneManager&) = delete;
    EmbeddedRcloneManager& operator=(const EmbeddedRcloneManager&) = delete;

    // The installed manager (AppServices, or a test's own), else the
    // process-wide one (made on first use). setInstance(nullptr) restores it.
    static EmbeddedRcloneManager& instance();
    static void setInstance(EmbeddedRcloneManager* manager);

    static const QString kCredentialUser;        // the remote-control user name
    static const QString kCredentialPasswordKey; // encrypted-store key of the password

    // --- replaceable collaborators and durations ---------------------------
    // The daemon credential; the default reads (or makes once) the password
    // in SecureSharedPreferences.
    static inline Hook<DaemonCredential()> credential { "EmbeddedRcloneManager::credential", realDefault };
    // The credential the embedded daemon is started and called with.
    static DaemonCredential currentCredential();
    // The variable ("NAME=value") in the environment of every daemon started
    // with that credential, by which a daemon this profile started is told
    // from any other rclone rcd of the user on a port the profile knows
    // (another profile's, one the user started). The value is derived from
    // the credential and gives nothing of it away.
    static QString ownerMark(const DaemonCredential& credential);
    // Starts program detached (no standard streams) with the arguments, the
    // working directory and the variables added to the application's
    // environment; answers its pid. Throws std::runtime_error on failure.
    static inline Hook<qint64(const QString& program, const QStringList& arguments,
                                       const QString& workingDirectory, const QHash<QString, QString>& environment)>
        startProcess { "EmbeddedRcloneManager::startProcess", realDefault };
    // The default of startProcess.
    static qint64 defaultStartProcess(const QString& program, const QStringList& arguments,
                                      const QString& workingDirectory, const QHash<QString, QString>& environment);
    // The version token of `path version`, nullopt when it cannot be read.
    static inline Hook<QCoro::Task<std::optional<QString>>(QString path)> readBinaryVersion { "EmbeddedRcloneManager::readBinaryVersion", realDefault };
    // The version through readBinaryVersion, or, when that is not replaced,
    // from `path version` within the limit.
    static QCoro::Task<std::optional<QString>> binaryVersion(QString path, std::chrono::milliseconds limit);
    // The embedded connection record saved by an earlier run (the connection
    // controller's), nullopt when none.
    static inline Hook<std::optional<ConnectionInfo>()> readSavedInternalConnection { "EmbeddedRcloneManager::readSavedInternalConnection", realDefault };
    // The defaults of the slots below: the settings controller's values, the
    // check without rclone's option catalogue, and the process's watcher.
    static std::optional<QString> settingsConfigPassword();
    static bool settingsCompatDnsMode();
    static void settingsUpdateLocalRcloneConfigLocation(const QString& path);
    static QSet<int> defaultReportedGlobalFlagWords(const QString& flags);
    static QList<GlobalFlagIssue> defaultCheckGlobalFlags(const QString& flags);
    static void watcherStart(const QString& configPath);
    static void watcherStop();
    static const AppLocalizations* mainPageLocalizations();

    // The settings the start reads beside its own parameters: the rclone.conf
    // password (none when not set) and the compatible-DNS mode.
    static inline Hook<std::optional<QString>()> configPassword { "EmbeddedRcloneManager::configPassword", realDefault, &settingsConfigPassword };
    static inline Hook<bool()> compatDnsMode { "EmbeddedRcloneManager::compatDnsMode", realDefault, &settingsCompatDnsMode };
    // Told the rclone.conf location the daemon was started with.
    static inline Hook<void(const QString&)> updateLocalRcloneConfigLocation { "EmbeddedRcloneManager::updateLocalRcloneConfigLocation", realDefault, &settingsUpdateLocalRcloneConfigLocation };
    // The typographic check's reported word indexes for a flags text.
    static inline Hook<QSet<int>(const QString&)> reportedGlobalFlagWords { "EmbeddedRcloneManager::reportedGlobalFlagWords", realDefault, &defaultReportedGlobalFlagWords };
    // The suspicious words of a flags text, named in the dropped-flags notice.
    static inline Hook<QList<GlobalFlagIssue>(const QString&)> checkGlobalFlags { "EmbeddedRcloneManager::checkGlobalFlags", realDefault, &defaultCheckGlobalFlags };
    // The catalogue of the main page, null while there is none (the messages
    // then use their fixed English texts).
    static inline Hook<const AppLocalizations*()> pageLocalizations { "EmbeddedRcloneManager::pageLocalizations", realDefault, &mainPageLocalizations };

    // The rclone.conf watcher: started with the file the daemon reads after
    // every successful start, stopped by stop and kill.
    static inline Hook<void(const QString& configPath)> startConfigWatcher { "EmbeddedRcloneManager::startConfigWatcher", realDefault, &watcherStart };
    static inline Hook<void()> stopConfigWatcher { "EmbeddedRcloneManager::stopConfigWatcher", realDefault, &watcherStop };

    // The first port looked at and how many ports are tried from there.
    static inline int basePort = 5582;
    static inline int portSearchLimit = 100;
    static inline std::chrono::milliseconds readinessInterval = std::chrono::milliseconds(100);
    static inline int readinessChecks = 100;
    static inline std::chrono::milliseconds readinessCallTimeout = std::chrono::milliseconds(1000);
    static inline std::chrono::milliseconds versionTimeout = std::chrono::seconds(5);
    static inline std::chrono::milliseconds portReleaseTimeout = std::chrono::seconds(5);
    static inline std::chrono::milliseconds killBudget = std::chrono::seconds(12);
    static inline std::chrono::milliseconds quitRequestTimeout = std::chrono::seconds(2);
    static inline std::chrono::milliseconds quitConfirmTimeout = std::chrono::seconds(3);
    static inline std::chrono::milliseconds exitGraceTimeout = std::chrono::seconds(3);
    static inline std::chrono::milliseconds exitPollInterval = std::chrono::milliseconds(200);
    static inline std::chrono::milliseconds killCommandTimeout = std::chrono::seconds(5);
    static inline std::chrono::milliseconds configCallTimeout = std::chrono::seconds(10);

    // --- start and reuse ------------------------------------------------------
    // Starts the daemon or reuses the one at the saved address. A start while
    // another is under way joins it and gets its outcome.
    QCoro::Task<RcloneStartResponse> start(QString cacheDir, QString configPath, QString globalFlags,
                                           QString logFilePath, QString rcloneLocation, bool logEnabled = false,
                                           QString logLevel = QString(), bool reuseRunning = true);
    // True when our rclone answers core/version at the saved address (the
    // manager then takes that port over).
    QCoro::Task<bool> checkCurrentRcloneProcess();
    // The start proper, without the look at the saved address.
    QCoro::Task<RcloneStartResponse> executeEmbeddedRclone(bool logEnabled, QString logFilePath, QString logLevel,
                                                           QString globalFlags, QString cacheDir, QString configPath,
                                                           QString rcloneLocation);
    // The first free loopback port from basePort; nullopt after
    // portSearchLimit taken ports.
    static QCoro::Task<std::optional<int>> getAvailablePort();
    static bool isPortInUse(int port);
    // The port of a connection address; none when it has no port above 0.
    static std::optional<int> portOfAddress(const QString& address);
    static std::optional<QString> parseVersionOutput(const QString& text);
    void removeLogFile();

    // --- stop and kill --------------------------------------------------------
    // Ends only the process this manager started (SIGTERM); a reused daemon
    // keeps running.
    QCoro::Task<void> stop();
    // Asks the daemon to quit, then escalates to signals, within killBudget.
    QCoro::Task<void> kill();
    void _killCutShortDaemon();
    QCoro::Task<void> _killProcesses();
    // True once nothing accepts connections on 127.0.0.1:port.
    static QCoro::Task<bool> waitForPortRelease(int port, std::chrono::milliseconds timeout);
    QCoro::Task<void> findSavedDaemonBeforeInit();

    // --- global flags -----------------------------------------------------------
    // The global-flag words for rclone commands run outside the daemon.
    QStringList daemonGlobalFlagWords() const;
    static QStringList globalFlagWordsForCommands(const QStringList& words, const std::optional<QList<int>>& indexes,
                                                  const QSet<int>& reportedIndexes);
    // Keeps the notice that the daemon came up without droppedWords (partial:
    // with the other words) and answers its text, the start's message.
    QString recordDroppedGlobalFlags(const QString& globalFlags, const QStringList& droppedWords, bool partial = false);
    // The dropped-flags notice once (in the catalogue's words; English
    // without one), nullopt afterwards.
    std::optional<QString> takeDroppedGlobalFlagsNotice(const AppLocalizations* localizations = nullptr);
    // Takes the notice and shows it as the global alert; false when there was none.
    bool showDroppedGlobalFlagsNotice(AlertNotifier& alertNotifier, const AppLocalizations* localizations);
    // Learns in the background which of the words of globalFlags the rclone at
    // path accepts, for a daemon that was reused rather than started here.
    void _probeRunningDaemonGlobalFlags(QString globalFlags, QString path);

    // --- remote control ---------------------------------------------------------
    // POSTs command with body to http://127.0.0.1:port/ with the credential
    // (API::post with that address); timeout is the idle limit of the request.
    static QCoro::Task<RcReply> callDaemon(int port, QString command, nlohmann::ordered_json body,
                                              std::chrono::milliseconds timeout, DaemonCredential credential);
    // The same to this manager's daemon; no status and an error text when
    // there is none.
    QCoro::Task<RcReply> call(QString command, nlohmann::ordered_json body, std::chrono::milliseconds timeout);

    // --- restarts and self-update -------------------------------------------------
    // Lets the next start run again after a kill.
    void clearStopRequested() { _stopRequested = false; }
    // The program is ending and its daemon with it: a manager destroyed
    // before the stop has finished kills the daemon it started outright.
    void endWithTheProgram() { _endsWithProgram = true; }
    // Another window restarted the shared daemon on port: talk to it there.
    void followPortElsewhere(int port);
    // Starts the daemon again with the settings of the last start, without
    // looking for a running one (after the start under way, if any); on
    // success applies the VFS defaults and starts the rclone.conf watcher
    // again.
    QCoro::Task<RcloneStartResponse> startAgainWithLastSettings();

    // --- state ----------------------------------------------------------------------
    int port() const { return _port; }
    // No start, stop or kill of this manager is under way.
    bool settled() const { return !_startFlight.inFlight() && *_stopsUnderWay == 0; }
    std::optional<qint64> daemonPid() const;
    bool compatDnsActive() const { return _process && _compatDns; }
    QString rclonePath() const { return _rclonePath; }
    bool configNeedsPassword() const { return _configNeedsPassword; }
    bool stopRequested() const { return _stopRequested; }
    std::optional<int> foreignPort() const { return _foreignPort; }
    // The rclone.conf the daemon really reads (the stored config path, or
    // rclone's default location); empty when it cannot be told.
    QCoro::Task<QString> effectiveConfigPath();
    std::optional<QList<int>> keptFlagIndexes() const { return _keptFlagIndexes; }
    std::optional<QList<int>> probedFlagIndexes() const { return _probedFlagIndexes; }
    // The rclone.conf the daemon of the last successful start reads (the
    // watcher was started on it): the chosen file, else rclone's default.
    QString watchedConfigPath() const { return _watchedConfigPath; }

    using ExistsTest = std::function<QCoro::Task<bool>(QString)>;

    // The folder of the running application executable (where the bundled
    // rclone lies).
    static inline Hook<QString()> applicationFolder { "EmbeddedRcloneManager::applicationFolder", realDefault };
    // The fixed places looked at before the search path.
    static inline QStringList systemRcloneLocations { QStringLiteral("/usr/bin/rclone"),
                                                      QStringLiteral("/usr/local/bin/rclone") };

    // The absolute path of an existing rclone executable for savedPath (the
    // user's choice, may be empty), or the empty text when none was found.
    // Only a failure to run `uname` (ProcessStartException, time-out) is
    // passed on; the daemon start treats it like any unexpected error.
    static QCoro::Task<QString> getRcloneExecutablePath(QString savedPath);

    // The search order, first match wins: savedPath when a file exists there;
    // appFolder/executableName; an rclone of the system (_searchSystemRclone).
    // The last two only when executableName is not empty.
    static QCoro::Task<QString> resolveRclonePath(QString appFolder, QString executableName, ExistsTest exists,
                                                   QString savedPath);

    // An rclone at one of systemRcloneLocations, else on the search path
    // (looked up without a shell), when a file exists there.
    static QCoro::Task<std::optional<QString>> _searchSystemRclone();

    // True for a regular file or a link to one; folders fail, execute
    // permission plays no part.
    static QCoro::Task<bool> fileExists(QString path);

private:
    QCoro::Task<RcloneStartResponse> _startWithSettings(QString cacheDir, QString configPath, QString globalFlags,
                                                        QString logFilePath, QString rcloneLocation, bool logEnabled,
                                                        QString logLevel, bool reuseRunning);
    QCoro::Task<RcloneStartResponse> _startAgainWithLastSettings();
    // Reuses the daemon at the saved address or launches one.
    QCoro::Task<RcloneStartResponse> _start(bool reuseRunning);
    QCoro::Task<std::optional<QString>> _savedAddressRcloneVersion();
    QCoro::Task<bool> _runsAnotherRclone(QString runningVersion);
    // One start attempt on _launchPort, moving to the next free port when
    // another program holds it (before the start or as the reason rclone
    // ended).
    QCoro::Task<StartAttemptOutcome> _tryStartOnFreePort(QString path, QStringList arguments,
                                                         QHash<QString, QString> environment);
    // One attempt of the global-flags fallback, none once alive is false.
    static QCoro::Task<StartAttemptOutcome> _startAttemptWhileAlive(AliveToken alive,
                                                                    EmbeddedRcloneManager* manager, QString path,
                                                                    QStringList arguments,
                                                                    QHash<QString, QString> environment);
    QCoro::Task<StartAttemptOutcome> _tryStartProcess(QString path, QStringList arguments, int port,
                                                      QHash<QString, QString> environment);
    // The first free port from `from` within the searched range.
    static std::optional<int> firstFreePortFrom(int from);
    QCoro::Task<bool> _checkConfigNeedsPassword();
    QCoro::Task<void> _applyVfsDefaults();
    // Watches the configuration file the daemon reads, found anew unless one
    // is known and keepKnown.
    QCoro::Task<void> _watchEffectiveConfig(bool keepKnown);
    QCoro::Task<void> _killDaemon(quint64 generation);
    std::optional<int> _daemonPort() const;
    QCoro::Task<bool> _isOurs(DaemonProcess process);
    // The process exists and has not exited (whatever it runs).
    QCoro::Task<bool> _stillRuns(qint64 pid);
    QCoro::Task<bool> _ownsPort(qint64 pid, int port);
    // A process listening on the port runs an rclone daemon bound to it; only
    // such a listener is sent the daemon's credential.
    QCoro::Task<bool> _listenerIsOurDaemon(int port);
    QCoro::Task<void> _signal(qint64 pid, int signal, quint64 generation);
    QCoro::Task<void> _signalGroup(qint64 group, int signal, quint64 generation);
    // Some process of the group still runs.
    QCoro::Task<bool> _groupRuns(qint64 group);
    // The process group of a process just started; 0 when unknown (or when
    // it is this application's own group, which is never signalled).
    QCoro::Task<qint64> _processGroupOf(qint64 pid);
    QCoro::Task<QList<qint64>> _children(qint64 pid);
    QCoro::Task<void> _killPortOwners(int port, quint64 generation);
    QCoro::Task<void> _killStuckDaemon(DaemonProcess process, quint64 generation);
    QCoro::Task<void> _reapAfterQuit(DaemonProcess process, quint64 generation);
    QCoro::Task<void> _terminateAndReap(DaemonProcess process);

    int _port = -1;
    std::optional<DaemonProcess> _process;
    bool _compatDns = false;
    bool _logEnabled = false;
    QString _logFilePath;
    QString _logLevel;
    QString _globalFlags;
    QString _cacheDir;
    QString _configPath;
    QString _rcloneLocation;
    QString _rclonePath;
    std::optional<QList<int>> _keptFlagIndexes;
    std::optional<QList<int>> _probedFlagIndexes;
    // The start under way (start, startAgainWithLastSettings).
    SingleFlight<RcloneStartResponse> _startFlight;
    bool _stopRequested = false;
    bool _endsWithProgram = false;
    QString _watchedConfigPath;
    bool _configNeedsPassword = false;
    std::optional<int> _foreignPort;
    struct DroppedFlagsNotice {
        QStringList droppedWords;
        bool partial = false;
        QList<GlobalFlagIssue> issues;
    };
    std::optional<DroppedFlagsNotice> _pendingDroppedNotice;
    std::optional<int> _savedDaemonPort;
    // The port the start under way launches rclone on.
    int _launchPort = -1;
    // Why the start under way gave up, when an attempt said so.
    std::optional<QString> _startFailure;
    // Raised by every process start and every kill: signals of an older
    // generation are never sent.
    quint64 _generation = 0;
    // Stops and kills that have not ended yet; shared with them, as one may
    // end after the manager.
    std::shared_ptr<int> _stopsUnderWay = std::make_shared<int>(0);
    // Cleared when the manager goes away: its coroutines copy it and, after
    // each co_await, touch nothing of the manager once it is false.
    AliveFlag _alive;
};

// The rclone.conf the selected connection's daemon reads: the embedded
// daemon's own file, known from its supervision (also where config/paths is
// missing); another daemon's through config/paths only. Throws
// RcloneCallError when another daemon cannot say (API::coreCommandConfigPath).
QCoro::Task<QString> daemonConfigPath();
// The embedded daemon's rclone.conf, whichever connection is selected: what
// this computer's rclone reads when it runs for the embedded daemon (a
// command-line mount). Empty when unknown.
QCoro::Task<QString> embeddedDaemonConfigPath();

} // namespace cirrodesk
