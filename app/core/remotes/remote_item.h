#pragma once

// The application's record of one remote of the selected connection: name,
// backend type, sub-provider, configuration, the name to show, its icon and,
// once fetched, its capabilities.

#include "base/hook.h"
#include "rc/remote_fs_info.h"

#include <QImage>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

template <typename T>
class SingleFlight;

// Reads the picture an icon path names into size x size, keeping its
// proportions; a null image when there is none.
QImage loadRemoteIconFile(const QString& iconPath, int size);

struct RemoteIconHooks {
    // Draws the picture behind an icon path (its file name is the key). The
    // interface installs the drawing from its icon sets; the default reads
    // the path as an image file.
    static inline Hook<QImage(const QString& iconPath, int size)> render { "RemoteIconHooks::render",
                                                                           &loadRemoteIconFile };
};

class RemoteItem {
public:
    struct Fields {
        std::optional<QString> displayName;
        bool isLocal = false;
        // The whole configuration map (config/get's answer); null for none.
        std::shared_ptr<const nlohmann::ordered_json> options;
        QString path;
        std::optional<QString> provider;
    };

    RemoteItem(QString remoteName, QString remoteType);
    RemoteItem(QString remoteName, QString remoteType, Fields fields);

    // The photo library's own read-only remote.
    static RemoteItem createSynthetic(const QString& displayName);
    // A local path or drive root ("/", "C:/") as a remote: type "local" and
    // the single option "path".
    static RemoteItem localEntry(const QString& name, const QString& path);

    QString remoteName;
    QString remoteType;
    bool isLocal = false;
    QString path;
    std::optional<QString> provider;
    std::optional<QString> displayName;
    std::optional<RemoteFsInfo> fsInfo;

    // The configuration map, or null when the record has none.
    const nlohmann::ordered_json* options() const { return _options.get(); }
    // An option's value; none when absent or when the record has no options.
    std::optional<nlohmann::ordered_json> getOption(const QString& name) const;
    // An option's value when it is a text.
    std::optional<QString> getTextOption(const QString& name) const;

    // The fetched "PublicLink" feature; none when not known.
    std::optional<bool> getFeature() const;
    // The fetched hash names; empty when not known.
    QStringList getHashes() const;

    // Fetches the capabilities once: concurrent callers share one request;
    // a failed fetch leaves them unset so that a later call asks again.
    static QCoro::Task<void> fetchFsInfo(std::shared_ptr<RemoteItem> item);

    // Where the icon is, from the backend type and, for s3 and koofr, the
    // provider.
    QString getIconPath() const;
    // The icon scaled into size x size; a null image when it cannot be read.
    QImage getIconImage(int size) const;
    static QString iconPathForType(const QString& typeName);
    static QImage getIcon(const QString& typeName, int size);
    static QImage getLocalIconImage(int size);

    // For logs: secret options are redacted.
    QString toString() const;

    // Equal in name, type, path, local flag and provider.
    friend bool operator==(const RemoteItem& a, const RemoteItem& b);

private:
    std::shared_ptr<const nlohmann::ordered_json> _options;
    std::shared_ptr<SingleFlight<void>> _fsInfoFetch;
};

size_t qHash(const RemoteItem& item, size_t seed = 0);

} // namespace cirrodesk
