#include "batch/batch_step_endpoint.h"

#include "connections/connection_controller.h"
#include "rc/batch_step_filter.h"
#include "rc/outside_remote_check.h"
#include "rc/rclone_config_values.h"
#include "rc/rclone_flags.h"
#include "rc/rclone_path.h"

#include <QDir>

namespace cirrodesk {

namespace {

bool batchIsHomePath(const QString& remote)
{
    return remote == QLatin1String("~") || remote.startsWith(QLatin1String("~/"));
}

} // namespace

bool batchRemoteIsLocalPath(const QString& remote)
{
    return remote.startsWith(u'/') || batchIsHomePath(remote) || hasWindowsDrivePrefix(remote);
}

BatchEndpoint batchStepEndpoint(const QString& remote, const QString& path, bool windowsHost,
                                const QString& homeFolder)
{
    if (!batchRemoteIsLocalPath(remote) || isLocalFs(remote)) {
        // A remote written with its colon ("name:", as a file list step's
        // output gives it) or as the root of its absolute paths ("name:/").
        const bool named = !isLocalFs(remote);
        if (named && remote.size() > 2 && remote.endsWith(QStringLiteral(":/"))) {
            qsizetype from = 0;
            while (from < path.size() && path.at(from) == u'/')
                ++from;
            return { remote + path.mid(from), false };
        }
        const QString name = named && remote.size() > 1 && remote.endsWith(u':') ? remote.chopped(1) : remote;
        const auto [fs, local] = makeFsString(name, path, windowsHost);
        return { fs, local };
    }
    QString folder = remote;
    if (batchIsHomePath(folder) && !homeFolder.isEmpty())
        folder = homeFolder + folder.mid(1);
    if (hasWindowsDrivePrefix(folder))
        folder.replace(u'\\', u'/');
    while (folder.size() > 1 && folder.endsWith(u'/') && !(hasWindowsDrivePrefix(folder) && folder.size() == 3))
        folder.chop(1);
    QString below = path;
    while (below.startsWith(u'/'))
        below.remove(0, 1);
    if (below.isEmpty())
        return { folder, true };
    return { folder.endsWith(u'/') ? folder + below : folder + u'/' + below, true };
}

BatchEndpoint batchStepEndpoint(const QString& remote, const QString& path)
{
    const ConnectionController& connections = ConnectionController::instance();
    return batchStepEndpoint(remote, path, connections.isWindows(),
                             connections.isRcloneHostLocal() ? QDir::homePath() : QString());
}

std::optional<QString> refusedBatchStepEndpoint(const BatchParameters& parameters, bool windowsHost,
                                                const QString& homeFolder, bool leaveReferences)
{
    static const std::pair<QString, QString> keys[] = {
        { QStringLiteral("remote"), QStringLiteral("path") },
        { QStringLiteral("src_remote"), QStringLiteral("src_path") },
        { QStringLiteral("dst_remote"), QStringLiteral("dst_path") },
    };
    for (const auto& [remoteKey, pathKey] : keys) {
        const QString remote = parameters.value(remoteKey);
        const QString path = parameters.value(pathKey);
        if (remote.isEmpty() && path.isEmpty())
            continue;
        if (leaveReferences && (remote.contains(QLatin1String("{{")) || path.contains(QLatin1String("{{"))))
            continue;
        const BatchEndpoint endpoint = batchStepEndpoint(remote, path, windowsHost, homeFolder);
        if (const std::optional<OutsideFsRefusal> refusal = refusedOutsideFs(endpoint.fs))
            return outsideFsRefusalText(remote.trimmed().isEmpty() ? pathKey : remoteKey, *refusal);
    }
    return std::nullopt;
}

std::optional<QString> refusedBatchStepEndpoint(const BatchParameters& parameters)
{
    const ConnectionController& connections = ConnectionController::instance();
    return refusedBatchStepEndpoint(parameters, connections.isWindows(),
                                    connections.isRcloneHostLocal() ? QDir::homePath() : QString());
}

std::optional<QString> refusedBatchStepFlagFolder(const BatchParameters& parameters, bool leaveReferences)
{
    const std::optional<CustomFlagMap> config = buildBatchStepConfigFromParams(parameters.toMap(), false);
    if (!config)
        return std::nullopt;
    for (const CustomFlag& flag : *config) {
        if (!isRefusedCustomFlagValue(rcloneConfigKeyForFlag(flag.name, nullptr), flag.values))
            continue;
        for (const FlagValue& value : flag.values) {
            const QString text = value.toText();
            if (leaveReferences && text.contains(QLatin1String("{{")))
                continue;
            if (const std::optional<OutsideFsRefusal> refusal = refusedOutsideFs(text))
                return outsideFsRefusalText(QStringLiteral("--") + flag.name, *refusal);
        }
    }
    return std::nullopt;
}

} // namespace cirrodesk
