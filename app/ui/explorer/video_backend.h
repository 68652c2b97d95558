#pragma once

// The media back end that plays the explorer's video previews.

#include <QString>

namespace cirrodesk {

// Chooses Qt Multimedia's FFmpeg back end for this process, unless the
// environment already names one (QT_MEDIA_BACKEND) or the plug-in is not
// installed. Must run before the first media player is made: Qt reads the
// choice once. Debian ships the GStreamer back end as the default, but
// without GStreamer's own decoder plug-ins it opens no file at all (it does
// not even report an error), while the FFmpeg one decodes with the libav
// libraries that Qt Multimedia depends on.
void registerVideoBackend();

// The back end the process will use ("ffmpeg", "gstreamer", ...); empty
// when Qt picks its built-in default.
QString videoBackendName();

} // namespace cirrodesk
