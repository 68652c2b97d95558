/*
 * Builds the extra environment for the embedded rclone daemon and recognises Google Drive's upload
 * limit in error texts and Drive remotes by type. The GODEBUG part that godebugWithGoResolver
 * writes is the one environmentHasCompatDns looks for, so the two must change together.
 */
#include "rc/drive_upload_limit.h"

#include <QStringList>

namespace cirrodesk {

QString godebugWithGoResolver(const std::optional<QString>& currentGodebug)
{
    QStringList parts;
    for (const QString& part : currentGodebug.value_or(QString()).split(u',')) {
        const QString trimmed = part.trimmed();
        // Given "http2client=0, netdns=cgo" the result is "http2client=0,netdns=go". An absent or
        // empty value splits into one empty part, which is dropped here, so the result is just
        // "netdns=go" without a leading comma.
        if (!trimmed.isEmpty() && !trimmed.startsWith(QStringLiteral("netdns=")))
            parts.append(trimmed);
    }
    parts.append(QStringLiteral("netdns=go"));
    return parts.join(u',');
}

QHash<QString, QString> embeddedRcloneEnvironment(bool compatDns, const std::optional<QString>& configPassword,
                                                  const std::optional<QString>& currentGodebug)
{
    QHash<QString, QString> environment;
    environment.insert(QStringLiteral("RCLONE_DRIVE_STOP_ON_UPLOAD_LIMIT"), QStringLiteral("true"));
    if (configPassword && !configPassword->isEmpty())
        environment.insert(QStringLiteral("RCLONE_CONFIG_PASS"), *configPassword);
    if (compatDns)
        environment.insert(QStringLiteral("GODEBUG"), godebugWithGoResolver(currentGodebug));
    return environment;
}

bool environmentHasCompatDns(const QHash<QString, QString>& environment)
{
    const QStringList parts = environment.value(QStringLiteral("GODEBUG")).split(u',');
    for (const QString& part : parts) {
        if (part.trimmed() == QStringLiteral("netdns=go"))
            return true;
    }
    return false;
}

bool isDriveUploadLimitError(const QString& errorText)
{
    // Both the reason code and the message must appear, in exactly this case; one alone does not
    // count.
    return !errorText.isEmpty() && errorText.contains(QStringLiteral("userRateLimitExceeded"))
        && errorText.contains(QStringLiteral("User rate limit exceeded"));
}

bool isGoogleDriveRemote(const QString& remoteName)
{
    const std::optional<DriveRemoteInfo> info = driveRemoteInfoFromRemoteList(remoteName);
    if (!info)
        return false;
    const QString type = info->type.toLower();
    if (type == QStringLiteral("drive"))
        return true;
    if (type != QStringLiteral("alias") || !info->aliasTarget)
        return false;
    const qsizetype colon = info->aliasTarget->indexOf(u':');
    // "gdrive:Backup" has its colon at 6 and yields "gdrive"; -1 (no colon) and 0 (nothing before
    // it) name no remote.
    if (colon < 1)
        return false;
    // A plain lookup instead of a recursive call: an alias of an alias gives false, and aliases
    // that point at each other cannot loop.
    const std::optional<DriveRemoteInfo> target = driveRemoteInfoFromRemoteList(info->aliasTarget->left(colon));
    return target && target->type.toLower() == QStringLiteral("drive");
}

} // namespace cirrodesk
