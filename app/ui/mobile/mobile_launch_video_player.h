#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace cirrodesk {

// What the promotion's video section needs of a video player: open a local
// file, play, pause, seek, volume and looping, a surface to show the picture,
// and its current value with a signal on every change.
class MobileLaunchVideoPlayer : public QObject {
    Q_OBJECT
public:
    struct Value {
        bool initialized = false;
        bool playing = false;
        std::chrono::microseconds position { 0 };
        QSize videoSize;
        double volume = 1;
        QString error; // empty: none
    };

    using QObject::QObject;

    const Value& value() const { return _value; }

    // Opens the file; initializeSettled tells the outcome (also through
    // value().initialized and value().error).
    virtual void initialize() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seekTo(std::chrono::microseconds position) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void setLooping(bool looping) = 0;
    // The widget that shows the picture, made once; owned by parent.
    virtual QWidget* surface(QWidget* parent) = 0;

signals:
    void changed();
    void initializeSettled(bool ok);

protected:
    void publish(const Value& value)
    {
        _value = value;
        emit changed();
    }

private:
    Value _value;
};

// Makes the player of a file; throws when none can be made.
using MobileLaunchPlayerFactory = std::function<std::unique_ptr<MobileLaunchVideoPlayer>(const QString& file)>;

// The Qt Multimedia player.
std::unique_ptr<MobileLaunchVideoPlayer> makeQtMobileLaunchVideoPlayer(const QString& file);

} // namespace cirrodesk
