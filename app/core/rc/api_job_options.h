#pragma once

// The _config and _filter of transfer jobs (api_job_options.cpp): filters
// with the daemon's global rules merged in, system and dot-file exclusions,
// custom flags, the track-renames plan and the daemon's option reads.

#include "base/hook.h"
#include "rc/job_group_type.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

class QObject;

namespace cirrodesk {

class CustomFlagMap;
struct LocalBackendRequestFlags;
struct RemoteFsInfo;
struct RequestFs;

namespace API {

// What the option builders read of the settings and the remote list. The
// defaults answer "off" and "unknown".
struct JobOptionHooks {
    // The setting hideSystemFiles.
    static Hook<bool(QPointer<QObject> context)> hideSystemFiles;
    // The setting dropboxExcludeDotFiles.
    static Hook<bool(QPointer<QObject> context)> dropboxExcludeDotFiles;
    // A remote's backend type after following one alias; none when unknown.
    static Hook<std::optional<QString>(const QString& remote)> getRemoteType;
    // A remote's stored option (storage_class of an s3 remote); none when absent.
    static Hook<std::optional<QString>(const QString& remote, const QString& option)> remoteOption;
};

// The copy filter of a job between two fs strings with its extra filter,
// the daemon's global exclude rules merged in.
extern Hook<QCoro::Task<nlohmann::ordered_json>(QString srcFs, QString dstFs, QPointer<QObject> context,
                                                nlohmann::ordered_json extraFilter)>
    copyFilterFor;

void _mergeExtraFilter(nlohmann::ordered_json& filter, const std::optional<nlohmann::ordered_json>& extraFilter);
void _excludeDotFilesForDropbox(nlohmann::ordered_json& filter, const QString& srcFs, const QString& dstFs,
                                QPointer<QObject> context);
bool dropboxDotFileExclusionApplies(const QString& srcFs, const QString& dstFs, QPointer<QObject> context);
bool systemFileExclusionApplies(QPointer<QObject> context);
QCoro::Task<void> _excludeSystemFiles(nlohmann::ordered_json* filter);
bool _prepareExcludeRules(nlohmann::ordered_json& filter);
QCoro::Task<void> _mergeGlobalExcludeRules(nlohmann::ordered_json* filter);
QCoro::Task<std::optional<QStringList>> fetchDaemonGlobalExcludeRules();
nlohmann::ordered_json _deleteFilter(const std::optional<nlohmann::ordered_json>& extraFilter,
                                     const std::optional<QStringList>& files);
void _applyRemoteToRemoteMetadataDefault(nlohmann::ordered_json& config, const QString& srcFs,
                                         const QString& dstFs);
bool _isLocalPath(const QString& text);
// The file-system information of an fs root ("/" or "remote:") for the
// track-renames plan; none when it cannot be read.
extern Hook<QCoro::Task<std::optional<RemoteFsInfo>>(QString root)> trackRenamesFsInfo;
// A sync with TrackRenames on: sets TrackRenamesStrategy when the two sides
// share no hash but both keep modification times; warns when rclone will
// ignore the option.
QCoro::Task<void> _planTrackRenames(nlohmann::ordered_json* config, QString srcFs, QString dstFs);
void markMultiThreadStreamsSet(nlohmann::ordered_json& config);
bool _deleteModeRefused(const QString& label, const std::optional<CustomFlagMap>& extraConfig,
                        JobGroupType jobGroupType, QPointer<QObject> context);
std::optional<qint64> _maxDepthOrRefuse(const QString& label, const QString& text, JobGroupType jobGroupType,
                                        QPointer<QObject> context);
QCoro::Task<std::optional<nlohmann::ordered_json>> fetchDaemonFilterOptions();
QCoro::Task<std::optional<nlohmann::ordered_json>> fetchDaemonMainOptions();
QCoro::Task<std::optional<qint64>> fetchDaemonTransfers();

void _addCustomFlags(nlohmann::ordered_json& config, const CustomFlagMap& flags);
// The local-only flags moved into the local sides' fs strings.
LocalBackendRequestFlags _localBackendFlags(const QString& label, const QString& srcFs, const QString& dstFs,
                                            const std::optional<RequestFs>& requestFs,
                                            const std::optional<CustomFlagMap>& flags);

} // namespace API

namespace api_detail {
// The real behaviour behind copyFilterFor and trackRenamesFsInfo.
QCoro::Task<nlohmann::ordered_json> defaultCopyFilterFor(QString srcFs, QString dstFs, QPointer<QObject> context,
                                                         nlohmann::ordered_json extraFilter);
QCoro::Task<std::optional<RemoteFsInfo>> defaultTrackRenamesFsInfo(QString root);
} // namespace api_detail

} // namespace cirrodesk
