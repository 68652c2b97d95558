#pragma once

// The preview of a video: a poster frame (for a file on the local disk) with
// a play button; pressing it fetches the file when needed and plays it.

#include "base/hook.h"
#include "rc/file_item.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class QLabel;
class QMediaPlayer;
class QPushButton;
class QVBoxLayout;
class QVideoWidget;

namespace cirrodesk {

class ExplorerVideoPreview : public QWidget {
    Q_OBJECT
public:
    enum class Stage { thumbnail, loading, playing, error };

    explicit ExplorerVideoPreview(FileItem item, QWidget* parent = nullptr);
    ~ExplorerVideoPreview() override;

    Stage stage() const { return _stage; }
    const QImage& posterFrame() const { return _poster; }
    QString localPath() const { return _localPath; }
    QPushButton* playButton() const { return _play; }
    QMediaPlayer* player() const { return _player; }

    // Where the poster frame is taken: at 1 s, or halfway through a video of
    // at most 2 s; none for a video without a duration.
    static std::optional<qint64> posterPositionMs(qint64 durationMs);

    // Asks whether a large remote video may be downloaded; tests replace it.
    static inline Hook<QCoro::Task<bool>(QWidget* context)> confirmLargeDownload { "ExplorerVideoPreview::confirmLargeDownload",
                                                                                    realDefault };

    static QCoro::Task<void> onPlayPressed(QPointer<ExplorerVideoPreview> self);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setStage(Stage stage);
    void rebuild();
    static QCoro::Task<void> captureThumbnail(QPointer<ExplorerVideoPreview> self, QString path, int generation);

    FileItem _item;
    int _generation = 0;
    Stage _stage = Stage::thumbnail;
    QString _localPath;
    QMediaPlayer* _player = nullptr;
    QVideoWidget* _video = nullptr;
    QImage _poster;
    QVBoxLayout* _layout = nullptr;
    QWidget* _stageWidget = nullptr;
    Stage _builtStage = Stage::thumbnail;
    QPushButton* _play = nullptr;
};

} // namespace cirrodesk
