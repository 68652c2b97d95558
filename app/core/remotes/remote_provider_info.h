#pragma once

// The application's catalogue of storage services a user can pick when adding
// a remote: each row names a service, the rclone backend that serves it, the
// key that selects the service inside that backend, its picker tab and the
// options the remote form asks for up front.

#include <QList>
#include <QString>
#include <QStringList>

namespace cirrodesk {

// virtual_ stands for virtual remotes (a keyword in C++).
enum class RemoteCategory { personal, business, s3_compatible, servers, virtual_, unknown };

// The picker's tabs, in tab order.
enum class RemoteTabCategory { all, personal, s3_compatible, servers, virtual_, business };

struct RemoteProviderInfo {
    QString displayName;
    QString remoteType; // the rclone backend type the row creates
    QString provider;   // the row's key (an S3 vendor's "provider" value)
    RemoteCategory category = RemoteCategory::unknown;
    // Option names shown up front, or "name=value" fixed values.
    QStringList necessaryOptions;
    bool isCLIType = false;
    bool collapseOptions = false;
    QStringList remotePathOptions;

    // A row for a backend the catalogue does not know: every name is `name`.
    static RemoteProviderInfo adHoc(const QString& name);
};

// The catalogue, in picker order; built once.
const QList<RemoteProviderInfo>& remoteProviderInfoList();

// The display name of the first row with exactly this key; the key itself
// when no row has it.
QString getDisplayNameRemoteProviderInfoList(const QString& provider);

// The first row with exactly this key, else an ad-hoc row.
RemoteProviderInfo getRemoteProviderInfoByName(const QString& name);

} // namespace cirrodesk
