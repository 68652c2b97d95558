#pragma once

// rclone runs through core/command of the remote-control client
// (api_core_command.cpp): previews and runs of sync, copy, move, bisync,
// delete and dedupe with their argument words.

#include "base/hook.h"
#include "rc/job_group_type.h"
#include "rc/rclone_flags.h"

#include <QPointer>

#include <nlohmann/json_fwd.hpp>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace cirrodesk {

class DryRunCancelToken;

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

namespace API {

using SyncCommandOptions = cirrodesk::SyncCommandOptions;

struct CoreCommandHooks {
    // The global-flag words the running embedded daemon took at its start.
    static Hook<QStringList()> daemonGlobalFlagWords;
    // Starts the stuck-process watch of one run; answers its stop action.
    static Hook<std::function<void()>(QPointer<QObject> context, std::function<void()> abandon,
                                      bool mayShowWindow)>
        startStuckForkWatch;
};

QCoro::Task<QString> runSyncJobWithCoreCommand(QString srcFs, QString dstFs, JobGroupType jobGroupType,
                                               QPointer<QObject> context, SyncCommandOptions options);
QCoro::Task<QString> runCopyJobWithCoreCommand(QString srcFs, QString dstFs, QPointer<QObject> context,
                                               SyncCommandOptions options);
QCoro::Task<QString> runDeleteJobWithCoreCommand(QString fs, QString command, QPointer<QObject> context,
                                                 std::shared_ptr<DryRunCancelToken> cancelToken, QString configPath,
                                                 QStringList extraArgs, std::optional<CustomFlagMap> flags,
                                                 bool rmdirs);
std::chrono::milliseconds coreCommandTimeout(bool streaming);
QStringList customFlagCommandArgs(const std::optional<CustomFlagMap>& flags, bool preview);
bool hasDisableFlag(const QStringList& words);
// The argument words of each run (exposed for tests).
QStringList _syncCommandArgs(const QString& srcFs, const QString& dstFs, QPointer<QObject> context,
                             const SyncCommandOptions& options);
QStringList _copyCommandArgs(const QString& srcFs, const QString& dstFs, QPointer<QObject> context,
                             const SyncCommandOptions& options);
QStringList _deleteCommandArgs(const QString& fs, const QString& command, const QString& configPath,
                               const QStringList& extraArgs, const std::optional<CustomFlagMap>& flags,
                               bool rmdirs);
// A core/command run is a new rclone process: a memory remote, whose files
// live only inside the daemon, is empty there. The reason a run over these
// locations cannot be made that way, naming the first such remote; none when
// it can (or when the daemon does not say).
QCoro::Task<std::optional<QString>> remoteOutsideCommandReach(QStringList locations);
// Renames files of the same name in a folder (rclone dedupe --dedupe-mode
// rename); none on success, else why it failed.
QCoro::Task<std::optional<QString>> dedupeWithCoreCommand(QString path);
// The folder check as rclone's `check` command, for daemons without
// operations/check: the same comparison (filter and flags as words, the
// global exclude rules merged in) with its combined report on standard
// output, one "<sign> <path>" line per file among the command's log lines.
// The whole output; empty when the command could not be run or was cancelled.
QCoro::Task<QString> runCheckWithCoreCommand(QString srcFs, QString dstFs, bool oneWay, bool download,
                                             std::optional<CustomFlagMap> extraConfig,
                                             std::optional<nlohmann::ordered_json> filter,
                                             std::shared_ptr<DryRunCancelToken> cancelToken);
// The argument words of that run.
QStringList _checkCommandArgs(const QString& srcFs, const QString& dstFs, bool oneWay, bool download,
                              const std::optional<CustomFlagMap>& extraConfig,
                              const std::optional<nlohmann::ordered_json>& filter, const QString& configPath);

} // namespace API

} // namespace cirrodesk
