#pragma once

// Information and configuration reads of the remote-control client
// (api_info.cpp): remotes, providers, options, sizes, quotas, versions and
// rclone's own help.

#include "base/hook.h"
#include "rc/disk_usage.h"
#include "rc/remote_about.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace cirrodesk {

class ConnectionInfo;
struct RcloneOptionsInfo;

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

namespace API {

using SignInRefused = std::function<void(const QString& detail)>;
// operations/fsinfo of a remote (the decoded answer); none on failure or
// when the sign-in guard holds the remote back.
QCoro::Task<std::optional<nlohmann::ordered_json>> getFsInfo(QString remote, SignInRefused onSignInRefused = {});
// The fs string the daemon answers for fs.
QCoro::Task<std::optional<QString>> fetchNormalizedFs(QString fs);
// How a fsinfo Name and Root make one fs string: the root alone for the
// local file system (the name rclone's own VFS list uses), else name:root.
extern Hook<QString(const QString& name, const QString& root)> normalizedFsString;
// The remote names; an empty list when the daemon cannot be reached.
QCoro::Task<QStringList> fetchRemoteItems();
// The same, but none when the daemon cannot be reached or answers badly.
QCoro::Task<std::optional<QStringList>> fetchRemoteNames();
QCoro::Task<nlohmann::ordered_json> fetchRemoteDetails(QString name);
// The entries of config/providers' "providers".
QCoro::Task<QList<nlohmann::ordered_json>> fetchProviders();
QCoro::Task<std::optional<RcloneOptionsInfo>> fetchOptionsInfo();
// The daemon's rclone.conf; the empty text when unknown.
QCoro::Task<QString> getConfigPath();
// The rclone.conf that an rclone run on behalf of the selected daemon must
// read (the --config of its core/command runs): the one the daemon reports
// (config/paths); for the embedded daemon, when it cannot say, the file its
// supervision started it with (the chosen one, else rclone's default in the
// daemon's environment). Another daemon that cannot say gets no guess:
// without --config its rclone would read the default rclone.conf, a file of
// some other configuration. Throws RcloneCallError then, with a message in
// the interface language that names the missing method (or the failure of
// the call).
QCoro::Task<QString> coreCommandConfigPath();
QCoro::Task<std::optional<RcloneConfigPaths>> getRcloneConfigPaths();
QCoro::Task<std::optional<DiskUsage>> getDiskUsage(QString dir);
// {"bytes", "count"}.
QCoro::Task<std::optional<QMap<QString, qint64>>> getSize(QString fs, QString path);
QString sizeFs(const QString& fs, const QString& path);
// Adds the file count of fs to the folder compare's counter.
QCoro::Task<void> getTotalSize(QString fs, QPointer<QObject> element);
extern Hook<void(QPointer<QObject> element, qint64 count)> addCompareFileCount;
// none when the answer has no link; the empty text on failure.
QCoro::Task<std::optional<QString>> getPublicLink(QString fs, QString path);
// Throws SignInGateException, RcTimeoutError or RcloneCallError.
QCoro::Task<RemoteAbout> fetchRemoteAbout(QString remote);
// Throws RcloneCallError.
QCoro::Task<nlohmann::ordered_json> fetchConfigDump();
QCoro::Task<bool> clearFsCache();
// Asks one connection (not necessarily the selected one) and updates its
// record's os and version.
QCoro::Task<GetVersionResult> getVersion(std::shared_ptr<ConnectionInfo> connection,
                                         QPointer<QObject> context = nullptr);
QCoro::Task<GetVersionResult> probeVersion(std::shared_ptr<ConnectionInfo> connection,
                                           std::optional<QString> refusedMessage = std::nullopt);
// Runs rclone itself (no shell, 10 s).
inline std::chrono::milliseconds helpTimeLimit { std::chrono::seconds(10) };
QCoro::Task<QString> getCommandHelp(QString command);
QCoro::Task<QList<RcloneCommand>> getRcloneCommands();
QList<RcloneCommand> parseRcloneCommands(const QString& helpText);

} // namespace API

} // namespace cirrodesk
