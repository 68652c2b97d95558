#pragma once

#include "mobile/mobile_launch_chapters.h"
#include "ui/mobile/mobile_launch_video_player.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QToolButton;

namespace cirrodesk {

class MobileLaunchVideoDownload;
class MobileLaunchVideoSection;

// One chapter of the row: icon, label, optional "NEW" badge and a progress
// strip along its top edge.
class MobileLaunchChapterButton : public QAbstractButton {
public:
    MobileLaunchChapterButton(MobileLaunchChapter chapter, const QString& label, QWidget* parent = nullptr);
    MobileLaunchChapter chapter() const { return _chapter; }
    double fill() const { return _fill; }
    bool isCurrent() const { return _current; }
    void setProgress(double fill, bool current);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How the label is drawn at the button's present width: the font and one
    // line, or two lines broken between words, each as wide as the room
    // beside the icon and the badge allows; cut with an ellipsis only when
    // even two lines at the smallest size are too wide (the tooltip then has
    // the whole label).
    struct LabelFit {
        QFont font;
        QStringList lines;
        int room = 0;
    };
    LabelFit labelFit() const;
    // The width that shows the label on one line at its full size.
    int naturalWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MobileLaunchChapter _chapter;
    double _fill = 0;
    bool _current = false;
};

// The picture area: black, the still image covering it from its top centre,
// the play disc while ready and paused. The video surface lies above it.
class MobileLaunchStage : public QAbstractButton {
public:
    explicit MobileLaunchStage(MobileLaunchVideoSection* section);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MobileLaunchVideoSection* _section;
};

// The promotion video: a 16:9 stage that plays it muted and looping, with a
// sound switch, and a row of four chapter buttons that jump to its parts and
// show the progress through each. Until the video plays, and whenever it
// cannot, the stage shows a still image.
class MobileLaunchVideoSection : public QWidget {
    Q_OBJECT
public:
    enum class VideoState { loading, ready, failed };

    struct Options {
        bool fetchVideo = true;
        QString lang;        // video language
        QUrl url;            // the video's address; empty: none
        QString folder;      // where the download goes; empty: the process's
        MobileLaunchPlayerFactory playerFactory;
        std::function<void(MobileLaunchChapter)> onChapter;
        std::chrono::milliseconds readyLimit { std::chrono::seconds(30) };
    };

    explicit MobileLaunchVideoSection(Options options, QWidget* parent = nullptr);
    ~MobileLaunchVideoSection() override;

    // The stage's height for a chosen height (none: the full 16:9 height of
    // width), never below three quarters of it.
    static double stageHeight(std::optional<double> chosen, double width);
    void setChosenStageHeight(std::optional<double> chosen);

    VideoState state() const { return _state; }
    bool started() const { return _started; }
    bool firstFramePlaceholder() const { return _firstFrame; }
    MobileLaunchVideoPlayer* player() const { return _player.get(); }
    QWidget* stage() const;
    QToolButton* soundButton() const { return _sound; }
    QList<MobileLaunchChapterButton*> chapterButtons() const { return _chapters; }
    // The still image the stage shows now.
    QImage stillImage() const;

    // Stage click: play or pause.
    void togglePlay();
    void toggleSound();
    void jumpTo(MobileLaunchChapter chapter);

    // The section's height at a width: the stage at its chosen height for
    // that width and the chapter row, known before the section is laid out.
    int heightAt(int width) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void startDownload();
    void onDownloaded(const QString& file);
    void startPlayer(const QString& file);
    void onInitialized(bool ok);
    void onPlayerChanged();
    void onReadyLimit();
    void onApplicationState(Qt::ApplicationState state);
    void fail();
    void releasePlayer(bool deleteFile);
    void refresh();
    void layoutStage();

    Options _options;
    VideoState _state = VideoState::loading;
    std::unique_ptr<MobileLaunchVideoPlayer> _player;
    MobileLaunchVideoPlayer* _initializing = nullptr;
    QPointer<MobileLaunchVideoDownload> _download;
    QTimer* _readyLimit = nullptr;
    QString _file;
    bool _started = false;
    bool _resumeOnReturn = false;
    bool _firstFrame = false;
    std::optional<double> _chosen;
    MobileLaunchStage* _stage = nullptr;
    QWidget* _surface = nullptr;
    QToolButton* _sound = nullptr;
    QList<MobileLaunchChapterButton*> _chapters;
};

} // namespace cirrodesk
