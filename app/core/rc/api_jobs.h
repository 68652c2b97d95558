#pragma once

// Transfer and file-operation jobs of the remote-control client
// (api_jobs.cpp): folder copies, syncs, moves and bisyncs, single files,
// deletions, folders and folder checks.
//
// A job's request carries JSON values (the extra filter), so this header
// carries the full JSON header: include it from source files only.

#include "rc/job_group_type.h"
#include "rc/local_backend_flags.h"
#include "rc/rclone_flags.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

class QObject;

namespace cirrodesk {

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

namespace API {

using JobOptions = cirrodesk::JobOptions;

// Answer: rclone's job id, 0 for a call that finished at once, -1 when the
// request was refused or failed.
QCoro::Task<qint64> syncCopyJob(QString srcFs, QString dstFs, JobGroupType jobGroupType, QPointer<QObject> context,
                                JobOptions options = {});
QCoro::Task<qint64> syncSyncJob(QString srcFs, QString dstFs, JobGroupType jobGroupType, QPointer<QObject> context,
                                JobOptions options = {});
// -1 for an error; for another status than 200 the failure record
// {"jobId": -1, "jobGroupType", "operationStatus": "failed", "statusCode"}.
QCoro::Task<nlohmann::ordered_json> syncMoveJob(QString srcFs, QString dstFs, JobGroupType jobGroupType,
                                                QPointer<QObject> context, JobOptions options = {});
QCoro::Task<qint64> syncBisyncJob(QString path1, QString path2, JobGroupType jobGroupType,
                                  QPointer<QObject> context, JobOptions options = {});
QCoro::Task<qint64> copyFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath, bool async,
                                QPointer<QObject> context);
QCoro::Task<qint64> moveFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                JobGroupType jobGroupType, QPointer<QObject> context);
// files: absent deletes what the filter lets through below the folder; an
// empty list is refused (nothing is sent).
QCoro::Task<qint64> deleteJob(QString remote, QString path, QPointer<QObject> context,
                              std::optional<int> checkers = std::nullopt,
                              std::optional<CustomFlagMap> extraConfig = std::nullopt,
                              std::optional<nlohmann::ordered_json> extraFilter = std::nullopt,
                              std::optional<QStringList> files = std::nullopt);
QCoro::Task<std::optional<QString>> rmdirsAfterDelete(QString remote, QString path, std::optional<int> checkers,
                                                      std::optional<CustomFlagMap> extraConfig,
                                                      std::optional<nlohmann::ordered_json> extraFilter,
                                                      QPointer<QObject> context);
// Refuses (-1, nothing sent) a purge whose fs and remote name the root.
QCoro::Task<qint64> purgeJob(QString fs, QString remote, QPointer<QObject> context, bool async = false);
QCoro::Task<qint64> deleteSingleFileJob(QString fs, QString remote, QPointer<QObject> context);
QCoro::Task<qint64> deleteEmptyDirectoryJob(QString fs, QString remote, QPointer<QObject> context);
// Every empty folder below remote in fs, deepest first (operations/rmdirs,
// synchronous); the folder itself too unless leaveRoot.
QCoro::Task<qint64> removeEmptyFoldersJob(QString fs, QString remote, bool leaveRoot, QPointer<QObject> context);
QCoro::Task<qint64> createDirectoryJob(QString fs, QString remote, JobGroupType jobGroupType,
                                       QPointer<QObject> context, bool async);
QCoro::Task<std::optional<QString>> makeHostDirectory(QString path);
QCoro::Task<std::optional<QString>> removeHostDirectory(QString path);
struct CheckStart {
    std::optional<QString> error;
    std::optional<qint64> jobId;
    // The daemon has no operations/check (rclone before 1.65.0).
    bool methodMissing = false;
};
QCoro::Task<CheckStart> startFolderCheck(QString srcFs, QString dstFs, bool download,
                                         std::optional<CustomFlagMap> extraConfig,
                                         std::optional<nlohmann::ordered_json> filter, bool oneWay);
QString deletePathFs(const QString& remote, const QString& path);

} // namespace API

} // namespace cirrodesk
