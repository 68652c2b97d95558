/*
 * Plays a local video file through QMediaPlayer and turns its state into the snapshots that the
 * player interface publishes. Commands go straight to the player or its audio output, while the
 * results come back only through a repeating poll that compares fresh readings with the last
 * value. The poll starts in initialize(), so nothing is published before that call.
 */
#include "ui/mobile/mobile_launch_video_player.h"

#include <QAudioOutput>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>

namespace cirrodesk {

namespace {

// Qt Multimedia behind the player interface. Its state is read on a short
// timer: the back end reports from its own thread.
class QtMobileLaunchVideoPlayer final : public MobileLaunchVideoPlayer {
public:
    explicit QtMobileLaunchVideoPlayer(QString file)
        : _file(std::move(file))
    {
        _player.setAudioOutput(&_audio);
        _poll.setInterval(50);
        connect(&_poll, &QTimer::timeout, this, [this] { poll(); });
    }

    void initialize() override
    {
        _player.setSource(QUrl::fromLocalFile(_file));
        _poll.start();
    }
    void play() override { _player.play(); }
    void pause() override { _player.pause(); }
    // QMediaPlayer counts in milliseconds, so the division drops the remainder: 1,234,567 µs seeks
    // to 1234 ms, and poll() reports that as 1,234,000 µs.
    void seekTo(std::chrono::microseconds position) override { _player.setPosition(position.count() / 1000); }
    void setVolume(double volume) override { _audio.setVolume(float(volume)); }
    void setLooping(bool looping) override { _player.setLoops(looping ? QMediaPlayer::Infinite : 1); }
    QWidget* surface(QWidget* parent) override
    {
        // The video widget is made on the first call and belongs to that call's parent; later
        // calls return the same widget and ignore their argument.
        if (!_surface) {
            _surface = new QVideoWidget(parent);
            _surface->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
            _player.setVideoOutput(_surface);
        }
        return _surface;
    }

private:
    void poll()
    {
        Value v = value();
        const QMediaPlayer::MediaStatus status = _player.mediaStatus();
        if (_player.error() != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia)
            v.error = _player.errorString().isEmpty() ? QStringLiteral("the file cannot be played") : _player.errorString();
        // EndOfMedia counts as loaded because a very short clip can finish between two ticks.
        const bool loaded = status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia
            || status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::EndOfMedia;
        // Once set, the flag stays set, so a later stall or error does not undo it.
        v.initialized = v.initialized || (loaded && v.error.isEmpty());
        v.playing = _player.playbackState() == QMediaPlayer::PlayingState;
        v.position = std::chrono::microseconds(_player.position() * 1000);
        v.volume = _audio.volume();
        const QVariant size = _player.metaData().value(QMediaMetaData::Resolution);
        v.videoSize = size.toSize();
        const bool changedNow = v.initialized != value().initialized || v.playing != value().playing
            || v.position != value().position || v.error != value().error || v.volume != value().volume;
        if (changedNow)
            publish(v);
        // Success or failure is announced once, on the first tick that shows either; the timer
        // keeps running afterwards to track position and playback.
        if (!_settled && (v.initialized || !v.error.isEmpty())) {
            _settled = true;
            emit initializeSettled(v.initialized && v.error.isEmpty());
        }
    }

    QString _file;
    QMediaPlayer _player;
    QAudioOutput _audio;
    QTimer _poll;
    QVideoWidget* _surface = nullptr;
    bool _settled = false;
};

} // namespace

std::unique_ptr<MobileLaunchVideoPlayer> makeQtMobileLaunchVideoPlayer(const QString& file)
{
    return std::make_unique<QtMobileLaunchVideoPlayer>(file);
}

} // namespace cirrodesk
