/*
 * Chooses the media back end through one environment variable, which registerVideoBackend() fills
 * if needed and videoBackendName() reads back, so no other state has to be kept in step.
 */
#include "ui/explorer/video_backend.h"

#include "base/dprint.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

namespace cirrodesk {

namespace {

constexpr const char* kMediaBackendVariable = "QT_MEDIA_BACKEND";

bool ffmpegMediaPluginInstalled()
{
    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/multimedia"));
    // The wildcards allow for a platform's prefix and suffix, as in libffmpegmediaplugin.so; an
    // unreadable match counts as not installed.
    for (const QFileInfo& file : plugins.entryInfoList({ QStringLiteral("*ffmpegmediaplugin*") }, QDir::Files)) {
        if (file.isReadable())
            return true;
    }
    return false;
}

} // namespace

void registerVideoBackend()
{
    // A variable that is set but empty also counts as a choice and is left alone.
    if (qEnvironmentVariableIsSet(kMediaBackendVariable)) {
        appLogInfo(QStringLiteral("Video previews use the media back end \"%1\" named by %2")
                       .arg(videoBackendName(), QString::fromLatin1(kMediaBackendVariable)));
        return;
    }
    if (!ffmpegMediaPluginInstalled()) {
        appLogWarning(QStringLiteral("Qt Multimedia's FFmpeg back end is not installed; video previews use Qt's default "
                                     "media back end"));
        return;
    }
    qputenv(kMediaBackendVariable, "ffmpeg");
}

QString videoBackendName()
{
    return qEnvironmentVariable(kMediaBackendVariable);
}

} // namespace cirrodesk
