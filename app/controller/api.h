#pragma once

// The one client of the rclone daemon's remote-control API. Every command is a
// POST of a JSON body to the selected connection's address followed by "/" and
// the command path, with the connection's Basic credential and certificate
// policy and the command's time limit.
//
// The class is split by command family: the transport and shared helpers live
// in api_transport.cpp, the listing engine and its cache in
// api_listing_engine.cpp, the fs-string helpers that read the remote list in
// api_paths.cpp. A new command family adds its section below and its own
// api_<family>.cpp.

#include "controller/api_call_log.h"
#include "model/file_item.h"
#include "model/job_group_type.h"
#include "model/job_status.h"
#include "model/listing_status.h"
#include "model/stats_item.h"
#include "model/transferred_item.h"
#include "util/local_backend_flags.h"
#include "util/rclone_flags.h"
#include "util/rclone_path.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSet>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QWidget;

namespace cirrodesk {

class ConnectionInfo;
class DryRunCancelToken;

namespace api_detail {
QCoro::Task<void> defaultWait(std::chrono::milliseconds delay);
qint64 defaultNowUs();
} // namespace api_detail

// Ends the requests it was given when cancel() is called.
class RcCancellation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel();
    bool isCancelled() const { return _cancelled; }

signals:
    void cancelled();

private:
    bool _cancelled = false;
};

// Which time limit a command runs under.
enum class RcTimeLimit {
    standard,          // most commands: the reply's status and headers within 30 s
    mount,             // mount/mount: 45 s
    vfsRefresh,        // vfs/refresh: 600 s
    statsGroup,        // the statistics-group reads of a listing: 5 s
    coreCommand,       // core/command: 30 s for the reply's head
    coreCommandStream, // a streamed core/command: 300 s for the head
    none,              // listings, stat, size, rmdirs, config commands: no limit of their own
};

// The limits in force. Every request also ends after `idle` without any bytes
// moving, so a hung backend never keeps a caller waiting forever. Tests
// shorten them.
struct RcTimeLimits {
    std::chrono::milliseconds standard { std::chrono::seconds(30) };
    std::chrono::milliseconds mount { std::chrono::seconds(45) };
    std::chrono::milliseconds vfsRefresh { std::chrono::seconds(600) };
    std::chrono::milliseconds statsGroup { std::chrono::seconds(5) };
    std::chrono::milliseconds coreCommand { std::chrono::seconds(30) };
    std::chrono::milliseconds coreCommandStream { std::chrono::seconds(300) };
    std::chrono::milliseconds idle { std::chrono::minutes(5) };
};

struct RcRequestOptions {
    RcTimeLimit limit = RcTimeLimit::standard;
    // The idle limit of this request; RcTimeLimits::idle when unset.
    std::optional<std::chrono::milliseconds> idleLimit;
    // A request for a given record (the version request); the selected
    // connection when unset.
    std::shared_ptr<ConnectionInfo> connection;
    std::shared_ptr<RcCancellation> cancellation;
};

// What came back from one request.
struct RcResponse {
    QString command;
    int statusCode = 0; // 0 when no HTTP answer came
    QByteArray body;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    // Why the request failed below HTTP (refused, reset, time-out, TLS...);
    // empty when a complete HTTP answer arrived.
    QString errorText;
    bool timedOut = false;
    bool cancelled = false;

    bool transportFailed() const { return !errorText.isEmpty(); }
    bool hasStatus() const { return statusCode > 0 && !transportFailed(); }
    bool isOk() const { return statusCode == 200 && !transportFailed(); }
    // Nothing listens on the address (from the socket layer's error).
    bool connectionRefused() const;
    // The decoded body; throws nlohmann::json::parse_error when it is no JSON.
    nlohmann::ordered_json json() const;
};

// A listing result kept for a few seconds.
struct FileItemCacheEntry {
    QList<FileItem> items;
    qint64 storedAtUs = 0;
    quint64 serial = 0;
};

// The inputs of a folder transfer's _config and _filter.
struct JobOptions {
    std::optional<int> transfers;
    std::optional<int> checkers;
    std::optional<int> multiThreadStreams;
    std::optional<int> retries;
    bool checkSum = false;
    std::optional<QString> maxDepth;
    std::optional<QString> maxAge;
    std::optional<QString> maxSize;
    std::optional<QStringList> excludeRule;
    // sync/copy and sync/move only; an empty list refuses the request.
    std::optional<QStringList> includeRules;
    // sync/copy only.
    std::optional<QString> filesFromRaw;
    bool excludeSystemFiles = false;
    bool useGlobalFlags = false;
    std::optional<CustomFlagMap> extraConfig;
    std::optional<nlohmann::ordered_json> extraFilter;
    std::optional<RequestFs> requestFs;
    bool createEmptySrcDirs = true;
    bool deleteEmptySrcDirs = true; // sync/move
    bool resync = false;            // sync/bisync
    bool force = false;             // sync/bisync
};

// The options of a core/command run of sync, move, bisync or copy.
struct SyncCommandOptions {
    std::optional<int> checkers;
    QString configPath;
    bool dryRun = true;
    std::optional<int> retries;
    std::optional<int> transfers;
    std::shared_ptr<DryRunCancelToken> cancelToken;
    bool checkSum = false;
    QStringList excludeRule;
    QStringList extraArgs;
    std::optional<CustomFlagMap> extraConfig;
    bool forceSync = false;
    bool isBisync = false;
    bool isCreateEmptySrcDirs = true;
    bool isDeleteEmptySrcDirs = true;
    bool isMove = false;
    std::optional<QString> maxAge;
    std::optional<QString> maxDepth;
    std::optional<QString> maxSize;
    std::optional<int> multiThreadStreams;
    bool withResync = false;
    bool filesFromRawOnly = false; // the copy preview
};

class API {
public:
    API() = delete;
    using JobOptions = cirrodesk::JobOptions;
    using SyncCommandOptions = cirrodesk::SyncCommandOptions;

    // ---- Transport (api_transport.cpp) ------------------------------------

    static inline RcTimeLimits timeLimits;

    // The selected connection's address; "" when nothing is selected.
    static QString serverURL();
    // base64("user:password") of the selected connection when it uses its
    // account; "" otherwise.
    static QString getCredential();
    static QString credentialFor(const ConnectionInfo* connection);
    // "Authorization" and "Content-Type" of the envelope.
    static QList<std::pair<QByteArray, QByteArray>> httpHeader();
    static bool _disableSSLVerification();

    // The HTTP client of this thread under a certificate policy, reused by
    // every request on the thread so connections are kept alive. The client
    // that accepts any certificate is a separate one, so a connection made
    // without checks is never reused for a request that checks.
    static QNetworkAccessManager* getHttpClient(std::optional<bool> disableSSLVerification = std::nullopt);

    // Sends one command. Never throws: a failure below HTTP comes back in the
    // response's errorText.
    static QCoro::Task<RcResponse> post(QString command, nlohmann::ordered_json body = nlohmann::ordered_json::object(),
                                        RcRequestOptions options = {});

    // The common contract of a command that reads information: HTTP 200 gives
    // the decoded body; another status logs "Failed to <failedWhat>. Status
    // Code: <status>" and a failure below HTTP or an undecodable body logs
    // "<operation> - Error: <error>"; both give none.
    static QCoro::Task<std::optional<nlohmann::ordered_json>>
    callJson(QString operation, QString failedWhat, QString command,
             nlohmann::ordered_json body = nlohmann::ordered_json::object(), RcRequestOptions options = {});

    // The common contract of a command that changes data: sends it, logs a
    // failure as callJson does and writes the outcome to the API call log
    // through the view context under kind (such as "Copy" or "Delete").
    static QCoro::Task<RcResponse> callLogged(QString operation, QString failedWhat, QPointer<QWidget> context,
                                              QString kind, QString command,
                                              nlohmann::ordered_json body = nlohmann::ordered_json::object(),
                                              RcRequestOptions options = {},
                                              OperationStatus successStatus = OperationStatus::success);

    // Writes the outcome of a data-changing command to the API call log: the
    // reply as JSON text on success; "Status Code: <status>" or the error's
    // text, with the error dialog, on failure.
    static void logCallOutcome(QPointer<QWidget> context, const QString& kind, const RcResponse& response,
                               OperationStatus successStatus = OperationStatus::success);

    // Logs at level error, after removing credentials from the text.
    static void logError(const QString& message);
    // "<operation> - Error: <error>".
    static void logOperationError(const QString& operation, const QString& error);

    // When the error text says the process ran out of open files: logs it,
    // opens the open-files notice and answers true.
    static bool handleTooManyOpenFiles(const QString& operation, const QString& errorText);
    static inline std::function<void()> showTooManyOpenFilesDialog = [] {};

    // The reply body as trimmed text; "(empty body)" / "(body unreadable: ...)".
    static QString _readRawBody(const RcResponse& response);
    // Line feeds to blanks, cut to 500 characters and "...".
    static QString _truncateBodyForLog(const QString& text);
    static QString _readBody(const RcResponse& response);

    // The integer itself, or the integer under "jobId" of a map; none otherwise.
    static std::optional<qint64> extractJobId(const nlohmann::ordered_json& value);

    // The "opt" map of a listing.
    static nlohmann::ordered_json _buildOptions(bool dirsOnly, bool filesOnly, bool showHash = false,
                                                const QString& hashType = QString());

    // ---- Listing engine (api_listing_engine.cpp) --------------------------

    // What the listing engine needs of the sign-in guard, the statistics
    // groups and the remote list. The defaults do nothing.
    struct ListingHooks {
        // The error recorded in a listing's statistics group, if any.
        static inline std::function<QCoro::Task<std::optional<QString>>(QString group)> statsGroupError =
            [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        // A real call was rejected at sign-in; answers the remotes concerned.
        static inline std::function<QStringList(const QString& remote, const QString& error)>
            noteRealCallAuthFailure = [](const QString&, const QString&) { return QStringList(); };
        // A real call could not reach the server; answers the remotes concerned
        // when the text is a refused connection or a time-out.
        static inline std::function<QStringList(const QString& remote, const std::optional<QString>& error)>
            noteRealCallConnectionFailure
            = [](const QString&, const std::optional<QString>&) { return QStringList(); };
        // The remotes behind a remote that sign in with a password.
        static inline std::function<QStringList(const QString& remote)> signInTargetsOf =
            [](const QString&) { return QStringList(); };
        // Starts fetching a remote's file-system information, not waited for.
        static inline std::function<void(const QString& remote)> fetchFsInfo = [](const QString&) {};
        // The pause between attempts.
        static inline std::function<QCoro::Task<void>(std::chrono::milliseconds)> wait =
            [](std::chrono::milliseconds delay) -> QCoro::Task<void> { co_await api_detail::defaultWait(delay); };
        // Microseconds since the epoch, for the cache's age.
        static inline std::function<qint64()> nowUs = [] { return api_detail::defaultNowUs(); };
    };

    // Lists with retries: up to maxRetries attempts, waiting 1 s, 2 s, 4 s, 5 s...
    // between them; HTTP 404 is not retried. Fills status on failure and
    // answers the items (an empty list on failure). Never throws.
    static QCoro::Task<QList<FileItem>> _retryRequest(QString command, nlohmann::ordered_json body,
                                                      std::shared_ptr<const FileItem> parent, int maxRetries = 3,
                                                      std::optional<QString> cacheKey = std::nullopt,
                                                      QString statsGroup = QString(),
                                                      std::shared_ptr<ListingStatus> status = nullptr,
                                                      std::shared_ptr<RcCancellation> cancellation = nullptr);

    // A copy of the cached listing under the key while it is at most 3 s old.
    static std::optional<QList<FileItem>> cachedFileItems(const QString& key);
    static void clearFileItemCache();

    // ---- fs strings that read the remote list (api_paths.cpp) -------------

    // The fs argument of a listing, stat, fsinfo, size, about, mkdir or
    // delete call for a remote name or a local fs.
    static QString prepareFs(const QString& name);
    static QString _withDropboxBusinessRoot(const QString& fs);
    static MountRootStyle mountRootStyleOf(const QString& name, int depth = 0);
    static QString prepareMountFs(const QString& name, const QString& folder);

    // ---- Job options and filters (api_job_options.cpp) --------------------

    // What the option builders read of the settings and the remote list. The
    // defaults answer "off" and "unknown".
    struct JobOptionHooks {
        // The setting hideSystemFiles.
        static inline std::function<bool(QPointer<QWidget> context)> hideSystemFiles = [](QPointer<QWidget>) {
            return false;
        };
        // The setting dropboxExcludeDotFiles.
        static inline std::function<bool(QPointer<QWidget> context)> dropboxExcludeDotFiles = [](QPointer<QWidget>) {
            return false;
        };
        // A remote's backend type after following one alias; none when unknown.
        static inline std::function<std::optional<QString>(const QString& remote)> getRemoteType =
            [](const QString&) -> std::optional<QString> { return std::nullopt; };
        // A remote's stored option (storage_class of an s3 remote); none when absent.
        static inline std::function<std::optional<QString>(const QString& remote, const QString& option)>
            remoteOption = [](const QString&, const QString&) -> std::optional<QString> { return std::nullopt; };
    };


    static nlohmann::ordered_json _copyFilterBase(QString srcFs, QString dstFs, QPointer<QWidget> context,
                                                  std::optional<nlohmann::ordered_json> extraFilter,
                                                  std::optional<QString> maxAge = std::nullopt,
                                                  std::optional<QString> maxSize = std::nullopt,
                                                  std::optional<QStringList> excludeRule = std::nullopt,
                                                  std::optional<QStringList> includeRules = std::nullopt);
    static void _mergeExtraFilter(nlohmann::ordered_json& filter,
                                  const std::optional<nlohmann::ordered_json>& extraFilter);
    static void _excludeDotFilesForDropbox(nlohmann::ordered_json& filter, const QString& srcFs,
                                           const QString& dstFs, QPointer<QWidget> context);
    static bool dropboxDotFileExclusionApplies(const QString& srcFs, const QString& dstFs, QPointer<QWidget> context);
    static bool _isDropboxFs(const QString& fs);
    static bool systemFileExclusionApplies(QPointer<QWidget> context);
    static QCoro::Task<void> _excludeSystemFiles(nlohmann::ordered_json* filter);
    static bool _prepareExcludeRules(nlohmann::ordered_json& filter);
    static QCoro::Task<void> _mergeGlobalExcludeRules(nlohmann::ordered_json* filter);
    static QCoro::Task<std::optional<QStringList>> fetchDaemonGlobalExcludeRules();
    static nlohmann::ordered_json _deleteFilter(const std::optional<nlohmann::ordered_json>& extraFilter,
                                                const std::optional<QStringList>& files);
    static void _applyRemoteToRemoteMetadataDefault(nlohmann::ordered_json& config, const QString& srcFs,
                                                    const QString& dstFs);
    static bool _isLocalPath(const QString& text);
    static void markMultiThreadStreamsSet(nlohmann::ordered_json& config);
    static bool _deleteModeRefused(const QString& label, const std::optional<CustomFlagMap>& extraConfig,
                                   JobGroupType jobGroupType, QPointer<QWidget> context);
    static std::optional<qint64> _maxDepthOrRefuse(const QString& label, const QString& text,
                                                   JobGroupType jobGroupType, QPointer<QWidget> context);
    static QCoro::Task<std::optional<nlohmann::ordered_json>> fetchDaemonFilterOptions();
    static QCoro::Task<std::optional<nlohmann::ordered_json>> fetchDaemonMainOptions();
    static QCoro::Task<std::optional<qint64>> fetchDaemonTransfers();

    // The custom flags' _config keys of the selected connection's catalogue.
    static QString _configKeyForFlag(const QString& flag);
    static void _addCustomFlags(nlohmann::ordered_json& config, const CustomFlagMap& flags);
    // The local-only flags moved into the local sides' fs strings.
    static LocalBackendRequestFlags _localBackendFlags(const QString& label, const QString& srcFs,
                                                       const QString& dstFs, const std::optional<RequestFs>& requestFs,
                                                       const std::optional<CustomFlagMap>& flags);

    // ---- Transfer and file-operation jobs (api_jobs.cpp) -------------------

    // Answer: rclone's job id, 0 for a call that finished at once, -1 when the
    // request was refused or failed.
    static QCoro::Task<qint64> syncCopyJob(QString srcFs, QString dstFs, JobGroupType jobGroupType,
                                           QPointer<QWidget> context, JobOptions options = {});
    static QCoro::Task<qint64> syncSyncJob(QString srcFs, QString dstFs, JobGroupType jobGroupType,
                                           QPointer<QWidget> context, JobOptions options = {});
    // -1 for an error; for another status than 200 the failure record
    // {"jobId": -1, "jobGroupType", "operationStatus": "failed", "statusCode"}.
    static QCoro::Task<nlohmann::ordered_json> syncMoveJob(QString srcFs, QString dstFs, JobGroupType jobGroupType,
                                                           QPointer<QWidget> context, JobOptions options = {});
    static QCoro::Task<qint64> syncBisyncJob(QString path1, QString path2, JobGroupType jobGroupType,
                                             QPointer<QWidget> context, JobOptions options = {});
    static QCoro::Task<qint64> copyFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                           bool async, QPointer<QWidget> context);
    static QCoro::Task<qint64> moveFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                           JobGroupType jobGroupType, QPointer<QWidget> context);
    // files: absent deletes what the filter lets through below the folder; an
    // empty list is refused (nothing is sent).
    static QCoro::Task<qint64> deleteJob(QString remote, QString path, QPointer<QWidget> context,
                                         std::optional<int> checkers = std::nullopt,
                                         std::optional<CustomFlagMap> extraConfig = std::nullopt,
                                         std::optional<nlohmann::ordered_json> extraFilter = std::nullopt,
                                         std::optional<QStringList> files = std::nullopt);
    static QCoro::Task<std::optional<QString>> rmdirsAfterDelete(QString remote, QString path,
                                                                 std::optional<int> checkers,
                                                                 std::optional<CustomFlagMap> extraConfig,
                                                                 std::optional<nlohmann::ordered_json> extraFilter,
                                                                 QPointer<QWidget> context);
    static QCoro::Task<qint64> purgeJob(QString fs, QString remote, QPointer<QWidget> context, bool async = false);
    static QCoro::Task<qint64> deleteSingleFileJob(QString fs, QString remote, QPointer<QWidget> context);
    static QCoro::Task<qint64> deleteEmptyDirectoryJob(QString fs, QString remote, QPointer<QWidget> context);
    static QCoro::Task<qint64> createDirectoryJob(QString fs, QString remote, JobGroupType jobGroupType,
                                                  QPointer<QWidget> context, bool async);
    static QCoro::Task<std::optional<QString>> makeHostDirectory(QString path);
    static QCoro::Task<std::optional<QString>> removeHostDirectory(QString path);
    struct CheckStart {
        std::optional<QString> error;
        std::optional<qint64> jobId;
    };
    static QCoro::Task<CheckStart> startFolderCheck(QString srcFs, QString dstFs, bool download,
                                                    std::optional<CustomFlagMap> extraConfig,
                                                    std::optional<nlohmann::ordered_json> filter, bool oneWay);
    static QString deletePathFs(const QString& remote, const QString& path);

    // ---- Job status, statistics and bandwidth (api_job_status.cpp) -------

    static QCoro::Task<bool> cancelJob(std::optional<qint64> jobId);
    static QCoro::Task<JobStatus> getJobStatus(qint64 jobId);
    static QCoro::Task<StatsItem> coreStatsJob(qint64 jobId);
    static QCoro::Task<QList<TransferredItem>> fetchTransferredJob(
        qint64 jobId, QSet<QString> destinations = {},
        std::function<void(const QSet<QString>&)> onBackupCopies = nullptr);
    static QCoro::Task<std::optional<QString>> setBwLimitRate(QString rate);
    static QCoro::Task<std::optional<QString>> getBwLimitRate();
    static QCoro::Task<std::optional<QString>> _bwLimit(nlohmann::ordered_json body);

    // ---- core/command runs (api_core_command.cpp) -------------------------

    struct CoreCommandHooks {
        // The global-flag words the running embedded daemon took at its start.
        static inline std::function<QStringList()> daemonGlobalFlagWords = [] { return QStringList(); };
        // Starts the stuck-process watch of one run; answers its stop action.
        static inline std::function<std::function<void()>(QPointer<QWidget> context, std::function<void()> abandon,
                                                          bool mayShowWindow)>
            startStuckForkWatch = [](QPointer<QWidget>, std::function<void()>, bool) {
                return std::function<void()>([] {});
            };
    };


    static QCoro::Task<QString> runSyncJobWithCoreCommand(QString srcFs, QString dstFs, JobGroupType jobGroupType,
                                                          QPointer<QWidget> context, SyncCommandOptions options);
    static QCoro::Task<QString> runCopyJobWithCoreCommand(QString srcFs, QString dstFs, QPointer<QWidget> context,
                                                          SyncCommandOptions options);
    static QCoro::Task<QString> runDeleteJobWithCoreCommand(QString fs, QString command, QPointer<QWidget> context,
                                                            std::shared_ptr<DryRunCancelToken> cancelToken,
                                                            QString configPath, QStringList extraArgs,
                                                            std::optional<CustomFlagMap> flags, bool rmdirs);
    static std::chrono::milliseconds coreCommandTimeout(bool streaming);
    static QStringList customFlagCommandArgs(const std::optional<CustomFlagMap>& flags, bool preview);
    static bool hasDisableFlag(const QStringList& words);
    static QStringList _coreCommandGlobalFlags();
    // The argument words of each run (exposed for tests).
    static QStringList _syncCommandArgs(const QString& srcFs, const QString& dstFs, QPointer<QWidget> context,
                                        const SyncCommandOptions& options);
    static QStringList _copyCommandArgs(const QString& srcFs, const QString& dstFs, QPointer<QWidget> context,
                                        const SyncCommandOptions& options);
    static QStringList _deleteCommandArgs(const QString& fs, const QString& command, const QString& configPath,
                                          const QStringList& extraArgs, const std::optional<CustomFlagMap>& flags,
                                          bool rmdirs);

private:
    // One streamed core/command run; "" on every failure.
    static QCoro::Task<QString> _sendCoreCommand(QString operation, QString failedWhat, QString kind,
                                                 QString command, QStringList args, QPointer<QWidget> context,
                                                 std::shared_ptr<DryRunCancelToken> cancelToken, bool streaming,
                                                 bool mayShowStuckWindow);
    static void storeInCache(const QString& key, const QList<FileItem>& items);
};

} // namespace cirrodesk
