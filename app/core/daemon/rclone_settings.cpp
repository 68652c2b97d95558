#include "daemon/rclone_settings.h"

#include "base/preferences.h"

#include <QDir>

namespace cirrodesk {

// No word that turns certificate checks off: a daemon started with one lets
// anyone on the path read the credentials it sends to every HTTPS and FTPS
// remote. A user whose server needs it adds it.
const QString RcloneSettings::defaultGlobalFlags = QStringLiteral("--s3-directory-markers");

namespace {

template<typename Value, typename Getter>
Value readOr(Getter getter, Value fallback)
{
    try {
        return getter().value_or(fallback);
    } catch (const PreferenceTypeError&) {
        return fallback;
    }
}

QString text(const Preferences& preferences, const QString& key, const QString& fallback = QString())
{
    return readOr<QString>([&] { return preferences.getString(key); }, fallback);
}

} // namespace

RcloneSettings loadRcloneSettings(const Preferences& preferences)
{
    RcloneSettings settings;
    settings.logEnabled = readOr<bool>([&] { return preferences.getBool(QStringLiteral("tovir.rcloneLogEnabled")); }, false);
    if (settings.logEnabled) {
        const QString defaultFolder = RcloneSettings::defaultLogFolderPath();
        QString folder = text(preferences, QStringLiteral("tovir.rcloneLogFolder"), defaultFolder);
        if (folder.isEmpty())
            folder = defaultFolder;
        const QString fileName = text(preferences, QStringLiteral("tovir.rcloneLogFileName"), QStringLiteral("rclone.log"));
        settings.logFilePath = folder.endsWith(QDir::separator()) ? folder + fileName : folder + QDir::separator() + fileName;
        settings.logLevel = text(preferences, QStringLiteral("tovir.rcloneLogLevel"));
    }
    settings.globalFlags = text(preferences, QStringLiteral("tovir.rcloneGlobalFlags"), RcloneSettings::defaultGlobalFlags);
    settings.configLocation = text(preferences, QStringLiteral("tovir.rcloneConfigLocation"));
    settings.rcloneLocation = text(preferences, QStringLiteral("tovir.rcloneLocation"));
    settings.cacheDir = text(preferences, QStringLiteral("tovir.rcloneCacheDir"));
    return settings;
}

} // namespace cirrodesk
