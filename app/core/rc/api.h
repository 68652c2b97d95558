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

#include "base/hook.h"
#include "rc/api_call_log.h"
#include "rc/disk_usage.h"
#include "rc/file_item.h"
#include "rc/job_group_type.h"
#include "rc/job_status.h"
#include "rc/listing_status.h"
#include "rc/remote_fs_info.h"
#include "rc/stats_item.h"
#include "rc/transferred_item.h"
#include "rc/local_backend_flags.h"
#include "rc/provider_item.h"
#include "rc/rclone_flags.h"
#include "rc/sign_in_gate.h"
#include "rc/rclone_path.h"

#include <QByteArray>
#include <QList>
#include <QMap>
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
#include <stdexcept>

class QNetworkAccessManager;
class QObject;

namespace cirrodesk {

class ConnectionInfo;
class DryRunCancelToken;

namespace api_detail {
QCoro::Task<void> defaultWait(std::chrono::milliseconds delay);
qint64 defaultNowUs();
QCoro::Task<std::optional<QString>> defaultStatsGroupError(QString group);
QCoro::Task<SignInGate> defaultAdmit(QString text, bool sendOnConnectionFailure);
QCoro::Task<std::optional<RemoteFsInfo>> defaultTrackRenamesFsInfo(QString root);
QCoro::Task<nlohmann::ordered_json> defaultCopyFilterFor(QString srcFs, QString dstFs, QPointer<QObject> context,
                                                         nlohmann::ordered_json extraFilter);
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

// A command failed with rclone's (or the transport's) text.
class RcloneCallError : public std::runtime_error {
public:
    explicit RcloneCallError(const QString& message, bool daemonUnreachable = false)
        : std::runtime_error(message.toStdString())
        , _daemonUnreachable(daemonUnreachable)
    {
    }
    // The daemon itself gave no HTTP answer.
    bool daemonUnreachable() const { return _daemonUnreachable; }

private:
    bool _daemonUnreachable;
};

// A command got no answer within its time limit.
class RcTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The outcome of core/version for one connection.
struct GetVersionResult {
    bool answered = false; // an HTTP answer came
    int statusCode = 0;    // 0 without an answer
    std::optional<QString> message;
    QString version = QStringLiteral("N/A");
};

// Where the daemon keeps its files (config/paths).
struct RcloneConfigPaths {
    std::optional<QString> cache;
    std::optional<QString> config;
    std::optional<QString> temp;
};

// One command of rclone's help.
struct RcloneCommand {
    QString name;
    QString description;
    bool operator==(const RcloneCommand&) const = default;
};

// A remote's quota; all -1 when none is known.
struct RemoteAbout {
    double free = -1;
    double other = -1;
    double total = -1;
    double used = -1;
    // The request failed (no answer, or rclone answered with an error): the
    // remote may well report a quota later. Clear when the remote answered
    // that it has none.
    bool unavailable = false;
    bool isEmpty() const { return free == -1 && other == -1 && total == -1 && used == -1; }
    static RemoteAbout fromJson(const nlohmann::ordered_json& json);
};


struct RcloneOptionsInfo;

// How a folder is listed.
struct ListingOptions {
    bool filesOnly = false;
    std::optional<QString> hashType;
    int maxRetries = 3;
    // Send although the sign-in check could not reach the host.
    bool sendOnConnectionFailure = false;
    std::shared_ptr<ListingStatus> status;
    bool useCache = false;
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
    // A limit on the reply's status and headers in place of `limit`'s.
    std::optional<std::chrono::milliseconds> headerLimit;
    // The idle limit of this request; RcTimeLimits::idle when unset.
    std::optional<std::chrono::milliseconds> idleLimit;
    // A request for a given record (the version request); the selected
    // connection when unset.
    std::shared_ptr<ConnectionInfo> connection;
    // A daemon at a fixed address with its own credential and certificate
    // policy (the embedded daemon on its loopback port while it is started,
    // looked for or stopped, before or without a connection record); takes
    // the place of `connection`.
    struct Endpoint {
        QString address; // "http://127.0.0.1:5582"
        QString user;
        QString password;
        bool disableSSLVerification = false;
    };
    std::optional<Endpoint> endpoint;
    std::shared_ptr<RcCancellation> cancellation;
    // Send no body and no Content-Type (only the Authorization header).
    bool noBody = false;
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
    // The SHA-256 (lower-case hex) of the certificate the server presented
    // over https; empty for plain http or when no TLS session was made.
    QString peerCertificateSha256;

    bool transportFailed() const { return !errorText.isEmpty(); }
    bool hasStatus() const { return statusCode > 0 && !transportFailed(); }
    bool isOk() const { return statusCode == 200 && !transportFailed(); }
    // Nothing listens on the address (from the socket layer's error).
    bool connectionRefused() const;
};

// One command's reply as every command family reads it: the response with its
// body decoded once, leniently, and rclone's error text read by the one reader
// of it (rc/rc_error_text.h).
struct RcReply : RcResponse {
    // The decoded body; discarded (is_discarded()) when the body is empty or
    // no JSON.
    nlohmann::ordered_json answer = nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    // rclone's error text of the body (rcErrorText) as scrubDaemonAnswer
    // leaves it, fit for a log or a dialog; none when it carries none.
    std::optional<QString> error;

    bool isJson() const { return !answer.is_discarded(); }
    bool isObject() const { return answer.is_object(); }
    // The decoded body; throws RcloneCallError when the body is no JSON.
    const nlohmann::ordered_json& json() const;
    // None after HTTP 200; otherwise rclone's error text, else the fallback.
    std::optional<QString> failureText(const QString& fallback) const
    {
        if (statusCode == 200)
            return std::nullopt;
        return error.value_or(fallback);
    }

    static RcReply of(RcResponse response);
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

// The result of a mount request. `unknown`: no answer in time, the mount may
// still appear.
enum class MountOutcome { mounted, failed, unknown };
enum class UnmountOutcome { unmounted, failed, unknown };

// One active mount as the daemon reports it.
struct MountPoint {
    QString fs;
    QString mountPoint;
    friend bool operator==(const MountPoint&, const MountPoint&) = default;
};

// A mount's outcome with the reason of its own failure, so that mounts started
// side by side never read each other's reasons from lastMountError.
struct MountResult {
    MountOutcome outcome = MountOutcome::failed;
    std::optional<QString> error;
};

// A mount run as an rclone process of its own: whether it mounted, and
// otherwise rclone's reason.
struct CliMountResult {
    bool mounted = false;
    std::optional<QString> error;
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

    // Sends one command and reads its reply. Never throws: a failure below
    // HTTP comes back in the reply's errorText. The way every command family
    // sends its commands.
    static QCoro::Task<RcReply> call(QString command, nlohmann::ordered_json body = nlohmann::ordered_json::object(),
                                     RcRequestOptions options = {});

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
    static QCoro::Task<RcReply> callLogged(QString operation, QString failedWhat, QPointer<QObject> context,
                                              QString kind, QString command,
                                              nlohmann::ordered_json body = nlohmann::ordered_json::object(),
                                              RcRequestOptions options = {},
                                              OperationStatus successStatus = OperationStatus::success);

    // Writes the outcome of a data-changing command to the API call log: the
    // reply as JSON text on success; "Status Code: <status>" or the error's
    // text, with the error dialog, on failure.
    static void logCallOutcome(QPointer<QObject> context, const QString& kind, const RcResponse& response,
                               OperationStatus successStatus = OperationStatus::success);

    // Logs at level error, after removing credentials from the text.
    static void logError(const QString& message);
    // "<operation> - Error: <error>".
    static void logOperationError(const QString& operation, const QString& error);

    // When the error text says the process ran out of open files: logs it,
    // opens the open-files notice and answers true.
    static bool handleTooManyOpenFiles(const QString& operation, const QString& errorText);
    static inline Hook<void()> showTooManyOpenFilesDialog { "API::showTooManyOpenFilesDialog", [] {} };

    // The reply body as trimmed text as scrubDaemonAnswer leaves it, fit for
    // a log or a dialog; "(empty body)" / "(body unreadable: ...)".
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
        static inline Hook<QCoro::Task<std::optional<QString>>(QString group)> statsGroupError { "API::ListingHooks::statsGroupError", realDefault,
            [](QString group) { return api_detail::defaultStatsGroupError(std::move(group)); } };
        // A real call was rejected at sign-in; answers the remotes concerned.
        static inline Hook<QStringList(const QString& remote, const QString& error)>
            noteRealCallAuthFailure { "API::ListingHooks::noteRealCallAuthFailure", [](const QString&, const QString&) { return QStringList(); } };
        // A real call could not reach the server; answers the remotes concerned
        // when the text is a refused connection or a time-out.
        static inline Hook<QStringList(const QString& remote, const std::optional<QString>& error)>
            noteRealCallConnectionFailure { "API::ListingHooks::noteRealCallConnectionFailure", [](const QString&, const std::optional<QString>&) { return QStringList(); } };
        // The remotes behind a remote that sign in with a password.
        static inline Hook<QStringList(const QString& remote)> signInTargetsOf { "API::ListingHooks::signInTargetsOf",
            [](const QString&) { return QStringList(); } };
        // Starts fetching a remote's file-system information, not waited for.
        static inline Hook<void(const QString& remote)> fetchFsInfo { "API::ListingHooks::fetchFsInfo", [](const QString&) {} };
        // The pause between attempts.
        static inline Hook<QCoro::Task<void>(std::chrono::milliseconds)> wait { "API::ListingHooks::wait", realDefault,
            [](std::chrono::milliseconds delay) -> QCoro::Task<void> { co_await api_detail::defaultWait(delay); } };
        // Microseconds since the epoch, for the cache's age.
        static inline Hook<qint64()> nowUs { "API::ListingHooks::nowUs", realDefault, [] { return api_detail::defaultNowUs(); } };
    };

    // Lists with retries: up to maxRetries attempts, waiting 1 s, 2 s, 4 s, 5 s...
    // between them; HTTP 404 is not retried. Fills status on failure and
    // answers the items (an empty list on failure or cancellation). Never throws.
    static QCoro::Task<QList<FileItem>> _retryRequest(QString command, nlohmann::ordered_json body,
                                                      std::shared_ptr<const FileItem> parent, int maxRetries = 3,
                                                      std::optional<QString> cacheKey = std::nullopt,
                                                      QString statsGroup = QString(),
                                                      std::shared_ptr<ListingStatus> status = nullptr,
                                                      std::shared_ptr<RcCancellation> cancellation = nullptr);

    // A copy of the cached listing under the key while it is at most 3 s old.
    static std::optional<QList<FileItem>> cachedFileItems(const QString& key);
    static void clearFileItemCache();

    // ---- Listings (api_listings.cpp) --------------------------------------

    // The sign-in guard as the listings and information reads ask it.
    struct SignInHooks {
        static inline Hook<QCoro::Task<SignInGate>(QString text, bool sendOnConnectionFailure)> admit { "API::SignInHooks::admit", realDefault,
            [](QString text, bool sendOnConnectionFailure) {
                return api_detail::defaultAdmit(std::move(text), sendOnConnectionFailure);
            } };
    };

    // The photo library is no rclone remote: its folders come from its local
    // cache. Nothing is signed in until that part installs its own.
    struct PhotoLibraryHooks {
        static inline Hook<bool(const FileItem& parent)> isPhotoLibrary { "API::PhotoLibraryHooks::isPhotoLibrary", [](const FileItem&) {
            return false;
        } };
        static inline Hook<bool()> adapterPresent { "API::PhotoLibraryHooks::adapterPresent", [] { return false; } };
        // Throws on a cache or path error.
        static inline Hook<QCoro::Task<QList<FileItem>>(QString path)> listDirectory { "API::PhotoLibraryHooks::listDirectory",
            [](QString) -> QCoro::Task<QList<FileItem>> { co_return QList<FileItem>(); } };
    };

    using ListingOptions = cirrodesk::ListingOptions;

    // The children of a folder. Never throws: a failure gives an empty list
    // and, when options.status is given, says what happened there.
    static QCoro::Task<QList<FileItem>> fetchChildFileItems(std::shared_ptr<const FileItem> parent, bool dirsOnly,
                                                            ListingOptions options = {});
    // "kxlist/<microseconds>-<counter>".
    static QString listingStatsGroup();
    // The error rclone counted in the group, or none; deletes the group.
    static QCoro::Task<std::optional<QString>> listingErrorOfStatsGroup(QString group);
    static void _deleteStatsGroup(QString group);
    static bool _isEmptyList(const nlohmann::ordered_json& answer);
    // Lists the remote's root; throws RcloneCallError with rclone's text on
    // failure.
    static QCoro::Task<void> checkRemoteConnection(QString remote, std::optional<int> lowLevelRetries = std::nullopt,
                                                   std::optional<QString> probeTag = std::nullopt);
    // The folder's entry (operations/stat, folders only); none when rclone
    // answers that there is no such folder. Throws when that cannot be told:
    // RcloneCallError when the request failed (daemonUnreachable() without an
    // HTTP answer) or the answer cannot be read, SignInGateException when the
    // sign-in gate held the request back.
    static QCoro::Task<std::optional<FileItem>> checkFolderExists(QString fs, QString path);
    // none when it cannot tell.
    static QCoro::Task<std::optional<bool>> pathExists(QString fs, QString path);
    // The copy filter of a job between two fs strings with its extra filter,
    // the daemon's global exclude rules merged in.
    static inline Hook<QCoro::Task<nlohmann::ordered_json>(QString srcFs, QString dstFs,
                                                                    QPointer<QObject> context,
                                                                    nlohmann::ordered_json extraFilter)>
        copyFilterFor { "API::copyFilterFor", realDefault, [](QString srcFs, QString dstFs, QPointer<QObject> context,
                           nlohmann::ordered_json extraFilter) {
            return api_detail::defaultCopyFilterFor(std::move(srcFs), std::move(dstFs), context,
                                                    std::move(extraFilter));
        } };
    // The files already on a copy's destination; throws RcloneCallError.
    static QCoro::Task<QStringList> listExistingFilePaths(QString dstFs, nlohmann::ordered_json extraFilter,
                                                          QPointer<QObject> context, QString srcFs);

    // ---- Information and configuration reads (api_info.cpp) ---------------

    using SignInRefused = std::function<void(const QString& detail)>;
    // operations/fsinfo of a remote (the decoded answer); none on failure or
    // when the sign-in guard holds the remote back.
    static QCoro::Task<std::optional<nlohmann::ordered_json>> getFsInfo(QString remote,
                                                                       SignInRefused onSignInRefused = {});
    static QCoro::Task<std::optional<nlohmann::ordered_json>> _fetchFsInfo(QString remote,
                                                                          SignInRefused onSignInRefused = {});
    // The fs string the daemon answers for fs.
    static QCoro::Task<std::optional<QString>> fetchNormalizedFs(QString fs);
    // How a fsinfo Name and Root make one fs string: the root alone for the
    // local file system (the name rclone's own VFS list uses), else name:root.
    static inline Hook<QString(const QString& name, const QString& root)> normalizedFsString { "API::normalizedFsString", realDefault,
        [](const QString& name, const QString& root) { return cirrodesk::normalizedFsString(name, root).value_or(root); } };
    // The remote names; an empty list when the daemon cannot be reached.
    static QCoro::Task<QStringList> fetchRemoteItems();
    // The same, but none when the daemon cannot be reached or answers badly.
    static QCoro::Task<std::optional<QStringList>> fetchRemoteNames();
    static QCoro::Task<nlohmann::ordered_json> fetchRemoteDetails(QString name);
    // The entries of config/providers' "providers".
    static QCoro::Task<QList<nlohmann::ordered_json>> fetchProviders();
    static QCoro::Task<std::optional<RcloneOptionsInfo>> fetchOptionsInfo();
    // The daemon's rclone.conf; the empty text when unknown.
    static QCoro::Task<QString> getConfigPath();
    static QCoro::Task<std::optional<RcloneConfigPaths>> getRcloneConfigPaths();
    static QCoro::Task<std::optional<DiskUsage>> getDiskUsage(QString dir);
    // {"bytes", "count"}.
    static QCoro::Task<std::optional<QMap<QString, qint64>>> getSize(QString fs, QString path);
    static QString sizeFs(const QString& fs, const QString& path);
    // Adds the file count of fs to the folder compare's counter.
    static QCoro::Task<void> getTotalSize(QString fs, QPointer<QObject> element);
    static inline Hook<void(QPointer<QObject> element, qint64 count)> addCompareFileCount { "API::addCompareFileCount",
        [](QPointer<QObject>, qint64) {} };
    // none when the answer has no link; the empty text on failure.
    static QCoro::Task<std::optional<QString>> getPublicLink(QString fs, QString path);
    // Throws SignInGateException, RcTimeoutError or RcloneCallError.
    static QCoro::Task<RemoteAbout> fetchRemoteAbout(QString remote);
    // Throws RcloneCallError.
    static QCoro::Task<nlohmann::ordered_json> fetchConfigDump();
    static QCoro::Task<bool> clearFsCache();
    // Asks one connection (not necessarily the selected one) and updates its
    // record's os and version.
    static QCoro::Task<GetVersionResult> getVersion(std::shared_ptr<ConnectionInfo> connection,
                                                    QPointer<QObject> context = nullptr);
    static QCoro::Task<GetVersionResult> probeVersion(std::shared_ptr<ConnectionInfo> connection,
                                                      std::optional<QString> refusedMessage = std::nullopt);
    // Runs rclone itself (no shell, 10 s).
    static inline std::chrono::milliseconds helpTimeLimit { std::chrono::seconds(10) };
    static QCoro::Task<QString> getCommandHelp(QString command);
    static QCoro::Task<QList<RcloneCommand>> getRcloneCommands();
    static QList<RcloneCommand> parseRcloneCommands(const QString& helpText);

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
        static inline Hook<bool(QPointer<QObject> context)> hideSystemFiles { "API::JobOptionHooks::hideSystemFiles", [](QPointer<QObject>) {
            return false;
        } };
        // The setting dropboxExcludeDotFiles.
        static inline Hook<bool(QPointer<QObject> context)> dropboxExcludeDotFiles { "API::JobOptionHooks::dropboxExcludeDotFiles", [](QPointer<QObject>) {
            return false;
        } };
        // A remote's backend type after following one alias; none when unknown.
        static inline Hook<std::optional<QString>(const QString& remote)> getRemoteType { "API::JobOptionHooks::getRemoteType",
            [](const QString&) -> std::optional<QString> { return std::nullopt; } };
        // A remote's stored option (storage_class of an s3 remote); none when absent.
        static inline Hook<std::optional<QString>(const QString& remote, const QString& option)>
            remoteOption { "API::JobOptionHooks::remoteOption", [](const QString&, const QString&) -> std::optional<QString> { return std::nullopt; } };
    };


    static nlohmann::ordered_json _copyFilterBase(QString srcFs, QString dstFs, QPointer<QObject> context,
                                                  std::optional<nlohmann::ordered_json> extraFilter,
                                                  std::optional<QString> maxAge = std::nullopt,
                                                  std::optional<QString> maxSize = std::nullopt,
                                                  std::optional<QStringList> excludeRule = std::nullopt,
                                                  std::optional<QStringList> includeRules = std::nullopt);
    static void _mergeExtraFilter(nlohmann::ordered_json& filter,
                                  const std::optional<nlohmann::ordered_json>& extraFilter);
    static void _excludeDotFilesForDropbox(nlohmann::ordered_json& filter, const QString& srcFs,
                                           const QString& dstFs, QPointer<QObject> context);
    static bool dropboxDotFileExclusionApplies(const QString& srcFs, const QString& dstFs, QPointer<QObject> context);
    static bool _isDropboxFs(const QString& fs);
    static bool systemFileExclusionApplies(QPointer<QObject> context);
    static QCoro::Task<void> _excludeSystemFiles(nlohmann::ordered_json* filter);
    static bool _prepareExcludeRules(nlohmann::ordered_json& filter);
    static QCoro::Task<void> _mergeGlobalExcludeRules(nlohmann::ordered_json* filter);
    static QCoro::Task<std::optional<QStringList>> fetchDaemonGlobalExcludeRules();
    static nlohmann::ordered_json _deleteFilter(const std::optional<nlohmann::ordered_json>& extraFilter,
                                                const std::optional<QStringList>& files);
    static void _applyRemoteToRemoteMetadataDefault(nlohmann::ordered_json& config, const QString& srcFs,
                                                    const QString& dstFs);
    static bool _isLocalPath(const QString& text);
    // The file-system information of an fs root ("/" or "remote:") for the
    // track-renames plan; none when it cannot be read.
    static inline Hook<QCoro::Task<std::optional<RemoteFsInfo>>(QString root)> trackRenamesFsInfo { "API::trackRenamesFsInfo", realDefault,
        [](QString root) { return api_detail::defaultTrackRenamesFsInfo(std::move(root)); } };
    // A sync with TrackRenames on: sets TrackRenamesStrategy when the two sides
    // share no hash but both keep modification times; warns when rclone will
    // ignore the option.
    static QCoro::Task<void> _planTrackRenames(nlohmann::ordered_json* config, QString srcFs, QString dstFs);
    static void markMultiThreadStreamsSet(nlohmann::ordered_json& config);
    static bool _deleteModeRefused(const QString& label, const std::optional<CustomFlagMap>& extraConfig,
                                   JobGroupType jobGroupType, QPointer<QObject> context);
    static std::optional<qint64> _maxDepthOrRefuse(const QString& label, const QString& text,
                                                   JobGroupType jobGroupType, QPointer<QObject> context);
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
                                           QPointer<QObject> context, JobOptions options = {});
    static QCoro::Task<qint64> syncSyncJob(QString srcFs, QString dstFs, JobGroupType jobGroupType,
                                           QPointer<QObject> context, JobOptions options = {});
    // -1 for an error; for another status than 200 the failure record
    // {"jobId": -1, "jobGroupType", "operationStatus": "failed", "statusCode"}.
    static QCoro::Task<nlohmann::ordered_json> syncMoveJob(QString srcFs, QString dstFs, JobGroupType jobGroupType,
                                                           QPointer<QObject> context, JobOptions options = {});
    static QCoro::Task<qint64> syncBisyncJob(QString path1, QString path2, JobGroupType jobGroupType,
                                             QPointer<QObject> context, JobOptions options = {});
    static QCoro::Task<qint64> copyFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                           bool async, QPointer<QObject> context);
    static QCoro::Task<qint64> moveFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                           JobGroupType jobGroupType, QPointer<QObject> context);
    // files: absent deletes what the filter lets through below the folder; an
    // empty list is refused (nothing is sent).
    static QCoro::Task<qint64> deleteJob(QString remote, QString path, QPointer<QObject> context,
                                         std::optional<int> checkers = std::nullopt,
                                         std::optional<CustomFlagMap> extraConfig = std::nullopt,
                                         std::optional<nlohmann::ordered_json> extraFilter = std::nullopt,
                                         std::optional<QStringList> files = std::nullopt);
    static QCoro::Task<std::optional<QString>> rmdirsAfterDelete(QString remote, QString path,
                                                                 std::optional<int> checkers,
                                                                 std::optional<CustomFlagMap> extraConfig,
                                                                 std::optional<nlohmann::ordered_json> extraFilter,
                                                                 QPointer<QObject> context);
    // Refuses (-1, nothing sent) a purge whose fs and remote name the root.
    static QCoro::Task<qint64> purgeJob(QString fs, QString remote, QPointer<QObject> context, bool async = false);
    static QCoro::Task<qint64> deleteSingleFileJob(QString fs, QString remote, QPointer<QObject> context);
    static QCoro::Task<qint64> deleteEmptyDirectoryJob(QString fs, QString remote, QPointer<QObject> context);
    static QCoro::Task<qint64> createDirectoryJob(QString fs, QString remote, JobGroupType jobGroupType,
                                                  QPointer<QObject> context, bool async);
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
        static inline Hook<QStringList()> daemonGlobalFlagWords { "API::CoreCommandHooks::daemonGlobalFlagWords", [] { return QStringList(); } };
        // Starts the stuck-process watch of one run; answers its stop action.
        static inline Hook<std::function<void()>(QPointer<QObject> context, std::function<void()> abandon,
                                                          bool mayShowWindow)>
            startStuckForkWatch { "API::CoreCommandHooks::startStuckForkWatch", [](QPointer<QObject>, std::function<void()>, bool) {
                return std::function<void()>([] {});
            } };
    };


    static QCoro::Task<QString> runSyncJobWithCoreCommand(QString srcFs, QString dstFs, JobGroupType jobGroupType,
                                                          QPointer<QObject> context, SyncCommandOptions options);
    static QCoro::Task<QString> runCopyJobWithCoreCommand(QString srcFs, QString dstFs, QPointer<QObject> context,
                                                          SyncCommandOptions options);
    static QCoro::Task<QString> runDeleteJobWithCoreCommand(QString fs, QString command, QPointer<QObject> context,
                                                            std::shared_ptr<DryRunCancelToken> cancelToken,
                                                            QString configPath, QStringList extraArgs,
                                                            std::optional<CustomFlagMap> flags, bool rmdirs);
    static std::chrono::milliseconds coreCommandTimeout(bool streaming);
    static QStringList customFlagCommandArgs(const std::optional<CustomFlagMap>& flags, bool preview);
    static bool hasDisableFlag(const QStringList& words);
    static QStringList _coreCommandGlobalFlags();
    // The argument words of each run (exposed for tests).
    static QStringList _syncCommandArgs(const QString& srcFs, const QString& dstFs, QPointer<QObject> context,
                                        const SyncCommandOptions& options);
    static QStringList _copyCommandArgs(const QString& srcFs, const QString& dstFs, QPointer<QObject> context,
                                        const SyncCommandOptions& options);
    // Renames files of the same name in a folder (rclone dedupe --dedupe-mode
    // rename); none on success, else why it failed.
    static QCoro::Task<std::optional<QString>> dedupeWithCoreCommand(QString path);
    static QStringList _transferCommandArgs(const QString& srcFs, const QString& dstFs, QPointer<QObject> context,
                                            const SyncCommandOptions& options, bool copyPreview);
    static QStringList _dedupeCommandArgs(const QString& path, const QString& configPath);
    static QStringList _deleteCommandArgs(const QString& fs, const QString& command, const QString& configPath,
                                          const QStringList& extraArgs, const std::optional<CustomFlagMap>& flags,
                                          bool rmdirs);
    // ---- Mounts and VFS (api_mount.cpp) ------------------------------------

    // The reason of the last failed mount of this process, none after a
    // mount started. The mount code also sets it for failures it finds.
    static inline std::optional<QString> lastMountError;

    // What the mount calls need of the mount code and of the daemon's owner.
    struct MountHooks {
        // Runs a mount as an rclone process of its own.
        static inline Hook<QCoro::Task<CliMountResult>(QString fs, QString mountPoint, QString mountType,
                                                      nlohmann::ordered_json mountOpt, nlohmann::ordered_json vfsOpt,
                                                      QString rclonePath, std::optional<CustomFlagMap> customFlags)>
            cliMount { "API::MountHooks::cliMount", [](QString, QString, QString, nlohmann::ordered_json, nlohmann::ordered_json, QString,
                          std::optional<CustomFlagMap>) -> QCoro::Task<CliMountResult> { co_return CliMountResult {}; } };
        // The rclone executable for the user's saved location.
        static std::function<QCoro::Task<QString>(QString savedPath)> getRcloneExecutablePath;
        // The user's saved rclone location.
        static std::function<QString()> savedRcloneLocation;
    };

    // The daemon's mount types: the decoded answer, always with "mountTypes".
    static QCoro::Task<nlohmann::ordered_json> fetchMountTypes();
    // rclone's "mount" and "vfs" option blocks (no other block of the
    // answer is kept) with the mount types added; {} on failure.
    static QCoro::Task<nlohmann::ordered_json> fetchMountOptions();
    // The daemon's active mounts; none on failure. timeout defaults to 30 s;
    // onTimedOut is called when the request ran into it.
    static QCoro::Task<std::optional<QList<MountPoint>>>
    fetchMountPoints(std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                     std::function<void()> onTimedOut = nullptr);
    // fetchMountPoints with the defaults; empty on failure.
    static QCoro::Task<QList<MountPoint>> fetchMountList();
    // Mounts fs at mountPoint. Duration options given as rclone text ("5m")
    // are sent as nanoseconds, the form every daemon version takes.
    static QCoro::Task<MountResult> mount(QString fs, QString mountPoint, QString mountType,
                                          nlohmann::ordered_json mountOpt, nlohmann::ordered_json vfsOpt,
                                          QPointer<QObject> context,
                                          std::optional<CustomFlagMap> customFlags = std::nullopt,
                                          bool isInternal = false);
    static QCoro::Task<UnmountOutcome> unmount(QString mountPoint, QPointer<QObject> context);
    static QCoro::Task<UnmountOutcome> unmountAllActiveMounts(QPointer<QObject> context);
    // None when the refresh succeeded, else a one-line reason.
    static QCoro::Task<std::optional<QString>> refreshVfs(QString fs);
    // The names of the daemon's VFS instances; none on failure.
    static QCoro::Task<std::optional<QStringList>> listActiveVfs();

    // The option map with duration texts of the known duration options
    // replaced by nanoseconds; other values as they are.
    static nlohmann::ordered_json _durationsAsNanoseconds(const nlohmann::ordered_json& options);
    // The "mount/mount" body.
    static nlohmann::ordered_json _mountRequestBody(const QString& fs, const QString& mountPoint,
                                                    const QString& mountType, const nlohmann::ordered_json& mountOpt,
                                                    const nlohmann::ordered_json& vfsOpt,
                                                    const std::optional<CustomFlagMap>& customFlags);


    // ---- Remote configuration (api_config.cpp) ------------------------------

    // Where a failed configuration run writes what the user should read.
    // Runs append to it and never clear it.
    using ErrorBuffer = std::shared_ptr<QString>;
    // Answers a question with the answer text, or none when the user cancels.
    using QuestionHandler = std::function<QCoro::Task<std::optional<QString>>(RcloneConfigQuestion question,
                                                                              std::optional<QString> previousError)>;

    // What the configuration calls need of the remote list, the sign-in guard
    // and store, and the rclone.conf watcher. The defaults do nothing.
    struct ConfigHooks {
        // The application is about to write this remote: ignore rclone.conf
        // changes for the next 5 s.
        static inline Hook<void(const QString& name)> suppressConfigWatcher { "API::ConfigHooks::suppressConfigWatcher", [](const QString&) {} };
        // Reloads the remote list after a write; answers its success.
        static inline Hook<QCoro::Task<bool>()> reloadRemoteListAfterWrite { "API::ConfigHooks::reloadRemoteListAfterWrite", []() -> QCoro::Task<bool> {
            co_return true;
        } };
        static inline Hook<void(const QString& name)> forgetVerifiedSignIn { "API::ConfigHooks::forgetVerifiedSignIn", [](const QString&) {} };
        // May throw; the error is logged and goes no further.
        static inline Hook<void(const QString& name)> clearSignInStore { "API::ConfigHooks::clearSignInStore", [](const QString&) {} };
    };

    // rclone's OAuth listener.
    static inline quint16 authWebServerPort = 53682;
    static constexpr int kConfigStepLimit = 50;

    struct CreateRemoteOptions {
        bool allowOverwrite = false;
        ErrorBuffer errorBuffer;
        bool nonInteractive = false;
        // Told whether the name was taken before the call (or could not be checked).
        std::function<void(bool existedBefore)> onExistedBefore;
        QuestionHandler onQuestion;
        nlohmann::ordered_json parameterOverrides = nlohmann::ordered_json::object();
    };
    static QCoro::Task<bool> createRemote(QString name, ProviderItem item, CreateRemoteOptions options);
    static QCoro::Task<bool> updateRemote(QString name, ProviderItem item, ErrorBuffer errorBuffer,
                                          bool nonInteractive = false, QuestionHandler onQuestion = nullptr,
                                          nlohmann::ordered_json parameterOverrides = nlohmann::ordered_json::object());
    static QCoro::Task<bool> deleteRemote(QString name, bool refreshRemoteList = true);
    // The names translated in order; an empty list for none; none on failure.
    static QCoro::Task<std::optional<QStringList>> cryptEncode(QString cryptRemote, QStringList names);
    static QCoro::Task<std::optional<QStringList>> cryptDecode(QString cryptRemote, QStringList names);
    static std::optional<QStringList> parseBackendCommandResult(const RcReply& reply);
    // The text says the OAuth listener's address is taken.
    static bool authWebServerBusyError(const QString& text);
    // One GET on the listener's root, which makes a waiting listener finish.
    static QCoro::Task<void> getRequestOnAuthWebServer();
    // True once nothing listens on the port (tried for at most 3 s).
    static QCoro::Task<bool> waitForAuthWebServerRelease();

    enum class _RemoteState { absent, exists, unknown };
    struct _RemoteLookup {
        _RemoteState state = _RemoteState::unknown;
        QString reason;
    };
    static QCoro::Task<bool> _runConfigStateMachine(QString command, ErrorBuffer errorBuffer,
                                                    nlohmann::ordered_json body, QString logTag, bool nonInteractive,
                                                    std::function<QCoro::Task<void>()> onFailure,
                                                    QuestionHandler onQuestion,
                                                    nlohmann::ordered_json parameterOverrides);
    static QCoro::Task<_RemoteLookup> _lookupRemote(QString name);
    static nlohmann::ordered_json _getParameters(const ProviderItem& item, const QString& provider);
    static QString _getSelectedProvider(const ProviderItem& item);
    static QCoro::Task<void> _rollbackCreatedRemote(QString name, bool existedBefore);
    static void _clearSignInFailure(const QString& name);
    static QCoro::Task<std::optional<QStringList>> _cryptBackend(QString command, QString fs, QStringList args);
    static QString _truncateForLog(const QString& text);

private:
    // One streamed core/command run; "" on every failure.
    static QCoro::Task<QString> _sendCoreCommand(QString operation, QString failedWhat, QString kind,
                                                 QString command, QStringList args, QPointer<QObject> context,
                                                 std::shared_ptr<DryRunCancelToken> cancelToken, bool streaming,
                                                 bool mayShowStuckWindow);
    static void storeInCache(const QString& key, const QList<FileItem>& items);
};

} // namespace cirrodesk
