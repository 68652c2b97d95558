/*
 * Shows a poster with a play button and, once that is pressed, moves through a loading stage to
 * playing or error; rebuild creates the widgets of the current stage. A file found locally at
 * construction starts captureThumbnail, which grabs one frame with a player of its own.
 * onPlayPressed asks about a large remote file, fetches it, loads it and hands its player to the
 * playing stage. Both are coroutines that can outlive the widget, so they hold it through a
 * QPointer. Pressing play also raises _generation, which makes a capture still running drop its
 * result.
 */
#include "ui/explorer/explorer_video_preview_view.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "previews/file_preview_provider.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/dialogs.h"
#include "ui/explorer/explorer_preview_view.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <qcoro/qcorotimer.h>

#include <memory>

namespace cirrodesk {

namespace {

using namespace std::chrono_literals;

// A video that has already run to its end counts as loaded too. NoMedia and LoadingMedia are not
// listed, so the caller keeps polling on them.
bool videoPreviewStatusReady(QMediaPlayer::MediaStatus status)
{
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia
        || status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::EndOfMedia;
}

// Opens the file in the player and waits until it is loaded; false when it
// cannot be played (or did not load within the limit).
QCoro::Task<bool> videoPreviewInitialise(QPointer<QMediaPlayer> player, QString path)
{
    if (!player)
        co_return false;
    player->setSource(QUrl::fromLocalFile(path));
    // The player reports its status from its decoding thread; awaiting that
    // signal with a time limit lets a status queued after the limit reach a
    // wait that has already ended, so the status is read on a short timer.
    for (int waited = 0; player && waited < 200; ++waited) {
        // The limit is 200 rounds of 50 ms, about 10 s. The player can be deleted during a sleep,
        // for instance along with its parent widget, which is why the loop tests the pointer
        // before every round.
        const QMediaPlayer::MediaStatus status = player->mediaStatus();
        if (videoPreviewStatusReady(status))
            co_return true;
        if (status == QMediaPlayer::InvalidMedia || player->error() != QMediaPlayer::NoError)
            co_return false;
        co_await QCoro::sleepFor(50ms);
    }
    co_return false;
}

} // namespace

ExplorerVideoPreview::ExplorerVideoPreview(FileItem item, QWidget* parent)
    : QWidget(parent)
    , _item(std::move(item))
{
    setObjectName(QStringLiteral("explorerVideoPreview"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    const PreviewResult local = filePreviewProvider().loadVideoFileLocalOnly(_item);
    if (local.status == PreviewStatus::ready) {
        _localPath = local.path;
        // QCoro starts a task at once, so the capture runs up to its first wait before rebuild
        // below is reached. Its poster arrives later and causes a rebuild of its own.
        runDetached(captureThumbnail(QPointer<ExplorerVideoPreview>(this), _localPath, ++_generation),
                    QStringLiteral("Capturing a video thumbnail"));
    }
    rebuild();
}

// Runs before QWidget deletes the children, so playback ends while both the player and the video
// widget it draws into still exist.
ExplorerVideoPreview::~ExplorerVideoPreview()
{
    if (_player)
        _player->stop();
}

std::optional<qint64> ExplorerVideoPreview::posterPositionMs(qint64 durationMs)
{
    if (durationMs <= 0)
        return std::nullopt;
    // A 90 s video gives 1000 and one of 1500 ms gives 750. At 2000 ms both branches give 1000, so
    // there is no jump at the limit.
    return durationMs > 2000 ? 1000 : durationMs / 2;
}

// Works on a private player and sink held by the coroutine, so _player is not touched. Each early
// return leaves _poster unset, and the file icon stays in its place.
QCoro::Task<void> ExplorerVideoPreview::captureThumbnail(QPointer<ExplorerVideoPreview> self, QString path,
                                                         int generation)
{
    // The capture player is released at the end, whatever happens.
    auto player = std::make_unique<QMediaPlayer>();
    auto sink = std::make_unique<QVideoSink>();
    player->setVideoSink(sink.get());
    if (!co_await videoPreviewInitialise(QPointer<QMediaPlayer>(player.get()), path))
        co_return;
    // The generation is compared as well as the pointer: play may have been pressed while the file
    // was loading, and the poster is then no longer wanted.
    if (!self || self->_generation != generation)
        co_return;
    // A frame reaches the sink only once the player runs (without sound: no
    // audio output is set).
    if (const std::optional<qint64> position = posterPositionMs(player->duration()))
        player->setPosition(*position);
    player->play();
    // (The sink's frame signal is const, which QCoro cannot await.)
    for (int waited = 0; waited < 30 && !sink->videoFrame().isValid(); ++waited)
        co_await QCoro::sleepFor(100ms);
    player->pause();
    co_await QCoro::sleepFor(200ms);
    if (!self || self->_generation != generation)
        co_return;
    const QVideoFrame frame = sink->videoFrame();
    const QSize size = frame.size();
    if (size.width() < 1 || size.height() < 1)
        co_return;
    const QImage image = frame.toImage().convertToFormat(QImage::Format_RGBA8888);
    // This format takes four bytes per pixel, so a 640 by 360 frame needs at least 921600 bytes; a
    // failed or short conversion gives no poster.
    if (image.isNull() || qint64(image.sizeInBytes()) < qint64(size.width()) * size.height() * 4)
        co_return;
    self->_poster = image;
    if (self->_stage == Stage::thumbnail)
        self->rebuild();
}

void ExplorerVideoPreview::setStage(Stage stage)
{
    _stage = stage;
    rebuild();
}

void ExplorerVideoPreview::rebuild()
{
    const AppLocalizations& texts = textsOf(this);
    _play = nullptr;
    // The playing stage keeps its video widget.
    if (_stageWidget && _builtStage == Stage::playing && _stage == Stage::playing)
        return;
    if (_stageWidget) {
        // Deletion is put off because this can run inside the play button's own click: for a local
        // file onPlayPressed reaches setStage without waiting. Hiding keeps the old stage off the
        // screen until then.
        _stageWidget->hide();
        _stageWidget->deleteLater();
        _stageWidget = nullptr;
        _video = nullptr;
    }
    auto* box = new QWidget(this);
    _stageWidget = box;
    _builtStage = _stage;
    switch (_stage) {
    case Stage::thumbnail: {
        auto* stack = new QStackedLayout(box);
        stack->setStackingMode(QStackedLayout::StackAll);
        auto* picture = new QLabel(box);
        picture->setAlignment(Qt::AlignCenter);
        picture->setMinimumSize(40, 40);
        picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        if (!_poster.isNull())
            picture->setPixmap(QPixmap::fromImage(_poster.scaled(QSize(480, 360), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        else
            picture->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(96, 96));
        picture->installEventFilter(this);
        _play = new QPushButton(box);
        _play->setObjectName(QStringLiteral("videoPlay"));
        _play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        _play->setIconSize(QSize(48, 48));
        _play->setFlat(true);
        _play->setToolTip(texts.previewPlayTooltip());
        _play->setAccessibleName(texts.previewPlayTooltip());
        QPointer<ExplorerVideoPreview> self(this);
        connect(_play, &QPushButton::clicked, this,
                [self] { runDetached(onPlayPressed(self), QStringLiteral("Playing a video")); });
        auto* overlay = new QWidget(box);
        auto* centre = new QVBoxLayout(overlay);
        centre->addWidget(_play, 0, Qt::AlignCenter);
        overlay->setAttribute(Qt::WA_TranslucentBackground);
        // The first widget added becomes the current one, and StackAll keeps the current one on
        // top. Adding the picture first would put it over the button.
        stack->addWidget(overlay);
        stack->addWidget(picture);
        break;
    }
    case Stage::loading: {
        auto* centre = new QVBoxLayout(box);
        centre->addWidget(new BusyIndicator(36, box), 0, Qt::AlignCenter);
        break;
    }
    case Stage::playing: {
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        box->setStyleSheet(QStringLiteral("background: black;"));
        _video = new QVideoWidget(box);
        _video->setAspectRatioMode(Qt::KeepAspectRatio);
        _video->installEventFilter(this);
        column->addWidget(_video, 1);
        if (_player)
            _player->setVideoOutput(_video);
        break;
    }
    case Stage::error: {
        auto* column = new QVBoxLayout(box);
        column->addStretch(1);
        auto* message = new QLabel(texts.previewUnableMessage(), box);
        message->setObjectName(QStringLiteral("previewMessage"));
        message->setAlignment(Qt::AlignCenter);
        column->addWidget(message);
        // A path is known here when the player failed on a file that is at hand. If a remote file
        // could not be fetched it is empty, and only the message shows.
        if (!_localPath.isEmpty() && previewMayOpenWithDefaultApp(_localPath)) {
            auto* open = new QPushButton(appIcon(AppIcon::openInNew, AppTheme::current().color(ColorRole::primary)),
                                         texts.previewOpen(), box);
            open->setObjectName(QStringLiteral("previewOpen"));
            const QString path = _localPath;
            connect(open, &QPushButton::clicked, this, [path] { ExplorerPreviewView::openLocalCopy(path); });
            column->addWidget(open, 0, Qt::AlignCenter);
        }
        column->addStretch(1);
        break;
    }
    }
    _layout->addWidget(box, 1);
}

QCoro::Task<void> ExplorerVideoPreview::onPlayPressed(QPointer<ExplorerVideoPreview> self)
{
    if (!self)
        co_return;
    const FileItem item = self->_item;
    if (!filePreviewProvider().isLocal(item) && item.size > kPreviewLargeVideoBytes) {
        bool yes = false;
        if (confirmLargeDownload) {
            yes = co_await confirmLargeDownload(self.data());
        } else {
            const AppLocalizations& texts = textsOf(self.data());
            const QList<ButtonAction> actions { ButtonAction::closing(texts.ok(), QVariant(true)),
                                                ButtonAction::closing(texts.cancel(), QVariant(false)) };
            const std::optional<QVariant> answer = co_await showChoiceDialog(
                texts.previewVideoLargeConfirmTitle(), texts.previewVideoLargeConfirmMessage(), actions);
            yes = answer && answer->toBool();
        }
        if (!yes)
            co_return;
    }
    if (!self)
        co_return;
    // Raised only after the question, so declining leaves the poster stage as it was. Entering the
    // loading stage also takes the play button away.
    const int generation = ++self->_generation;
    self->setStage(Stage::loading);
    const PreviewResult result = co_await filePreviewProvider().resolveLocalOrDownload(item);
    if (!self || self->_generation != generation)
        co_return;
    if (result.status != PreviewStatus::ready) {
        self->setStage(Stage::error);
        co_return;
    }
    self->_localPath = result.path;
    QPointer<QMediaPlayer> player = new QMediaPlayer(self.data());
    const bool initialised = co_await videoPreviewInitialise(player, result.path);
    // The player is a child of the widget and goes with it. If the widget lives on but the attempt
    // failed or was overtaken by a newer one, the player must be deleted here; only the latest
    // attempt may show the error stage.
    if (!self || self->_generation != generation || !initialised) {
        if (player)
            player->deleteLater();
        if (self && self->_generation == generation)
            self->setStage(Stage::error);
        co_return;
    }
    // The order matters: rebuild attaches the video output through _player, and playback starts
    // once there is a widget to draw into.
    self->_player = player;
    player->setLoops(1);
    self->setStage(Stage::playing);
    player->play();
}

bool ExplorerVideoPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (!_localPath.isEmpty())
            ExplorerPreviewView::openLocalCopy(_localPath);
        return true;
    }
    // Any state but playing starts playback, so a click on a video that has run to its end plays
    // it again.
    if (event->type() == QEvent::MouseButtonRelease && watched == _video && _player) {
        if (_player->playbackState() == QMediaPlayer::PlayingState)
            _player->pause();
        else
            _player->play();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace cirrodesk
