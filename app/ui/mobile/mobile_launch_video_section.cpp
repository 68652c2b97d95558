/*
 * Plays a promotion clip above a row of chapter buttons, from download to looping playback. The
 * constructor starts the download, whose file goes through onDownloaded() and startPlayer() to a
 * player; onInitialized() then makes the section ready and starts playback, while errors and the
 * time limit end in fail(). Player signals come back through onPlayerChanged(), and refresh()
 * derives the look of stage, sound switch and chapter buttons from _state and the player's value,
 * so it has to run after either changes. releasePlayer() must come before fail() where a player
 * exists, since fail() leaves the player in place.
 */
#include "ui/mobile/mobile_launch_video_section.h"

#include "mobile/mobile_launch_video.h"

#include "base/dprint.h"
#include "base/global.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/app_icons.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "mobile/mobile_launch_svg_path.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QFile>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace cirrodesk {

namespace {

// The top 3 pixels carry the progress strip, which leaves 33 for the label; two lines therefore
// fit up to a line spacing of 16.5.
constexpr int kChapterRowHeight = 36;

QString chapterLabel(MobileLaunchChapter chapter)
{
    // The switch has no default branch, so a compiler that warns about unhandled enum values
    // points here when a chapter is added.
    const AppLocalizations& texts = textsOf();
    switch (chapter) {
    case MobileLaunchChapter::backup:
        return texts.mobileLaunchChapterBackup();
    case MobileLaunchChapter::stream:
        return texts.mobileLaunchChapterStream();
    case MobileLaunchChapter::sync:
        return texts.mobileLaunchChapterSync();
    case MobileLaunchChapter::freeup:
        return texts.mobileLaunchChapterFreeUp();
    }
    return QString();
}

// The chapter badge's letters and the width of its pill.
QFont chapterBadgeFont(const QFont& base)
{
    QFont small = base;
    small.setPixelSize(8);
    small.setBold(true);
    return small;
}

int chapterBadgeWidth(const QFont& base, const QString& text)
{
    // A pill is the text plus 4 pixels on either side, but at least 26 wide: a 14 pixel text gives
    // 22 and is raised to 26, a 30 pixel text gives 38.
    return std::max(26, QFontMetrics(chapterBadgeFont(base)).horizontalAdvance(text) + 8);
}

// The room the "NEW" badge takes after a label, with its gap; none for a
// chapter without it.
int mobileLaunchBadgeRoom(MobileLaunchChapter chapter, const QFont& font, const QString& badgeText)
{
    // The 4 is the gap between label and pill. paintEvent() subtracts it again to get the pill's
    // own width, so both places must change together.
    return mobileLaunchChapterInfo(chapter).isNew ? chapterBadgeWidth(font, badgeText) + 4 : 0;
}

int mobileLaunchTextWidth(const QFontMetricsF& metrics, const QString& text)
{
    // Rounded up, so that a fraction of a pixel is not lost when the width is compared with a
    // whole-pixel room: 40.2 counts as 41.
    return int(std::ceil(metrics.horizontalAdvance(text)));
}

// The label broken at the space that leaves the narrower wider line, or none
// when it has no space.
QStringList mobileLaunchTwoLines(const QString& text, const QFontMetricsF& metrics)
{
    QStringList best;
    int bestWidth = 0;
    // Tries a break at each space. With words 20, 10 and 30 wide, and spaces left out of the sum,
    // the first break gives 20 and 40, the second 30 and 30; the second wins because its wider
    // line is 30. On a tie the earlier break stays.
    for (int at = text.indexOf(u' '); at >= 0; at = text.indexOf(u' ', at + 1)) {
        const QString first = text.left(at).trimmed();
        const QString second = text.mid(at + 1).trimmed();
        // A leading, trailing or doubled space can leave one side empty, which would not be a real
        // second line.
        if (first.isEmpty() || second.isEmpty())
            continue;
        const int widest = std::max(mobileLaunchTextWidth(metrics, first), mobileLaunchTextWidth(metrics, second));
        if (best.isEmpty() || widest < bestWidth) {
            best = { first, second };
            bestWidth = widest;
        }
    }
    return best;
}

// The room a chapter button takes besides its label: the icon, the gap after
// it, the "NEW" badge where there is one and the side margins.
int mobileLaunchChapterChrome(MobileLaunchChapter chapter, const QFont& font, const QString& badgeText)
{
    // Without a badge this is 33; with the narrowest badge of 26 and its gap of 4 it is 63. The
    // numbers 15 and 6 are used again in paintEvent(), and the 12 is the margin of both sides
    // together.
    return 15 + 6 + mobileLaunchBadgeRoom(chapter, font, badgeText) + 12;
}

AppIcon chapterIcon(MobileLaunchChapter chapter)
{
    switch (chapter) {
    case MobileLaunchChapter::backup:
        return AppIcon::cloud;
    case MobileLaunchChapter::stream:
        return AppIcon::playCircle;
    case MobileLaunchChapter::sync:
        return AppIcon::sync;
    case MobileLaunchChapter::freeup:
        return AppIcon::autoFix;
    }
    return AppIcon::none;
}

// The still image drawn for a language: the app's name on a dark ground, the
// same for the first frame and the poster (no bitmaps ship with the app).
QImage mobileLaunchStill(bool firstFrame)
{
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    const AppTheme& theme = AppTheme::current();
    QLinearGradient ground(0, 0, 0, 360);
    ground.setColorAt(0, theme.color(ColorRole::inverseSurface));
    // The ground's lower end is darkened more for the first frame than for the poster: the
    // colour's brightness is divided by 2.6 instead of 2.
    ground.setColorAt(1, theme.color(ColorRole::primary).darker(firstFrame ? 260 : 200));
    painter.fillRect(image.rect(), ground);
    paintAppIcon(painter, AppIcon::smartphone, QRectF(288, 100, 64, 64), theme.color(ColorRole::onInverseSurface));
    QFont font = painter.font();
    font.setPixelSize(30);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(theme.color(ColorRole::onInverseSurface));
    // The product's name, not translated.
    painter.drawText(QRect(0, 180, 640, 60), Qt::AlignCenter, QStringLiteral("Cirrodesk Mobile"));
    return image;
}

// A speaker, with sound waves or crossed out.
QIcon mobileLaunchSpeakerIcon(bool muted, const QColor& colour)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes below are given on a 24 by 24 grid and scaled to the 40 pixel pixmap.
    painter.scale(40 / 24.0, 40 / 24.0);
    static const QPainterPath speaker = parseMobileLaunchSvgPath(QStringLiteral("M3 9h4l5-4v14l-5-4H3z"));
    painter.fillPath(speaker, colour);
    painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
    if (muted) {
        painter.drawLine(QPointF(15, 9), QPointF(21, 15));
        painter.drawLine(QPointF(21, 9), QPointF(15, 15));
    } else {
        // Qt counts arc angles in sixteenths of a degree, from three o'clock: each wave runs from
        // -60 to +60 degrees, so it opens to the right.
        painter.drawArc(QRectF(10, 8, 8, 8), -60 * 16, 120 * 16);
        painter.drawArc(QRectF(8, 5, 14, 14), -60 * 16, 120 * 16);
    }
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

MobileLaunchChapterButton::MobileLaunchChapterButton(MobileLaunchChapter chapter, const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , _chapter(chapter)
{
    setText(label);
    // The whole name, for a button too narrow to show all of it.
    setToolTip(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kChapterRowHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MobileLaunchChapterButton::setProgress(double fill, bool current)
{
    // refresh() calls this for each button on every player change, so an unchanged value must not
    // cost a repaint.
    if (fill == _fill && current == _current)
        return;
    _fill = fill;
    _current = current;
    update();
}

QSize MobileLaunchChapterButton::sizeHint() const
{
    return QSize(naturalWidth(), kChapterRowHeight);
}

QSize MobileLaunchChapterButton::minimumSizeHint() const
{
    // Its longest word at the smallest size, the label then on two lines.
    QFont font = this->font();
    // Measured in the heavier weight that the current chapter uses, so the minimum does not shift
    // when playback enters or leaves this chapter.
    font.setWeight(QFont::DemiBold);
    // A font sized in points reports a pixel size of -1, which makes this test tell the two kinds
    // apart. The sizes 9 and 7 are the same floors that labelFit() stops at.
    if (font.pixelSize() > 0)
        font.setPixelSize(9);
    else
        font.setPointSizeF(7);
    const QFontMetricsF metrics(font);
    int widest = 0;
    for (const QString& word : text().split(u' ', Qt::SkipEmptyParts))
        widest = std::max(widest, int(std::ceil(metrics.horizontalAdvance(word))));
    return QSize(mobileLaunchChapterChrome(_chapter, this->font(), textsOf(this).mobileLaunchNewBadge()) + widest, kChapterRowHeight);
}


int MobileLaunchChapterButton::naturalWidth() const
{
    // Also measured in the current chapter's weight. The preferred width thus stays the same while
    // the highlight moves along the row, and the layout does not jump.
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    return mobileLaunchChapterChrome(_chapter, this->font(), textsOf(this).mobileLaunchNewBadge()) + mobileLaunchTextWidth(QFontMetricsF(font), text());
}

MobileLaunchChapterButton::LabelFit MobileLaunchChapterButton::labelFit() const
{
    LabelFit fit;
    // What remains for text: a 120 pixel button without a badge has 120 - 33 = 87. The floor of 1
    // keeps the room positive when the button is narrower than its icon and margins.
    fit.room = std::max(1, width() - mobileLaunchChapterChrome(_chapter, this->font(), textsOf(this).mobileLaunchNewBadge()));
    QFont font = this->font();
    font.setWeight(_current ? QFont::DemiBold : QFont::Normal);
    // The theme's fonts are sized in pixels, others in points.
    const bool inPixels = font.pixelSize() > 0;
    // Takes one step down, 1 pixel or half a point, and returns false without a change once the
    // floor is reached. The loops below rely on that false to end.
    const auto smaller = [inPixels](QFont& f) {
        if (inPixels ? f.pixelSize() <= 9 : f.pointSizeF() <= 7)
            return false;
        if (inPixels)
            f.setPixelSize(f.pixelSize() - 1);
        else
            f.setPointSizeF(f.pointSizeF() - 0.5);
        return true;
    };
    const QString label = text();
    // One line, scaled down a little at most, reads best; then two lines at
    // the largest size that holds them; then one line at the smallest size.
    QFont oneLine = font;
    // Three attempts at most: a 13 pixel font is tried at 13, 12 and 11. A font that reaches the
    // floor earlier leaves the loop at once.
    for (int step = 0; step <= 2; ++step) {
        if (mobileLaunchTextWidth(QFontMetricsF(oneLine), label) <= fit.room) {
            fit.font = oneLine;
            fit.lines = QStringList { label };
            return fit;
        }
        if (!smaller(oneLine))
            break;
    }
    // Starts again from the full size, not from the size the one-line attempts ended at, because a
    // broken label may fit without any scaling.
    QFont wrapped = font;
    do {
        const QFontMetricsF metrics(wrapped);
        const QStringList lines = mobileLaunchTwoLines(label, metrics);
        if (lines.isEmpty())
            break;
        // Both limits must hold: the two lines have to fit under the 3 pixel strip, and the wider
        // of them within the room. Otherwise the next smaller size is tried, where the best break
        // is worked out again.
        if (2 * metrics.lineSpacing() <= height() - 3
            && std::max(mobileLaunchTextWidth(metrics, lines.at(0)), mobileLaunchTextWidth(metrics, lines.at(1)))
                   <= fit.room) {
            fit.font = wrapped;
            fit.lines = lines;
            return fit;
        }
    } while (smaller(wrapped));
    QFont smallest = font;
    // The empty body is intended, as smaller() does the work in the condition. It stops at the
    // first size that fits or at the floor, and the text is cut just when the floor is still too
    // wide.
    while (mobileLaunchTextWidth(QFontMetricsF(smallest), label) > fit.room && smaller(smallest)) { }
    fit.font = smallest;
    const QFontMetricsF metrics(smallest);
    fit.lines = QStringList { mobileLaunchTextWidth(metrics, label) <= fit.room
                                  ? label
                                  : metrics.elidedText(label, Qt::ElideRight, fit.room) };
    return fit;
}

void MobileLaunchChapterButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    const QColor foreground = _current ? theme.color(ColorRole::onSurface) : theme.color(ColorRole::onSurfaceVariant);
    const QColor ink = isEnabled() ? foreground : theme.color(ColorRole::outline);
    painter.fillRect(QRect(0, 0, width(), 3), theme.color(ColorRole::outlineVariant));
    // _fill is a share of the width, so 0.25 on a 120 pixel button paints 30 pixels.
    painter.fillRect(QRectF(0, 0, width() * _fill, 3), theme.color(ColorRole::primary));
    const MobileLaunchChapterInfo& info = mobileLaunchChapterInfo(_chapter);
    const LabelFit fit = labelFit();
    const QFontMetricsF metrics(fit.font);
    int textWidth = 0;
    for (const QString& line : fit.lines)
        textWidth = std::max(textWidth, mobileLaunchTextWidth(metrics, line));
    // An elided or barely fitting line may measure wider than the room; the limit keeps the badge
    // from being pushed out of the button.
    textWidth = std::min(textWidth, fit.room);
    const QString badgeText = textsOf(this).mobileLaunchNewBadge();
    const int badgeWidth = mobileLaunchBadgeRoom(_chapter, this->font(), badgeText);
    const int total = 15 + 6 + textWidth + badgeWidth;
    // Centres icon, label and badge as one group. A label that fills its room leaves 12 pixels, so
    // the group starts at 6; the floor of 4 applies when the button is too narrow.
    int x = qMax(4, (width() - total) / 2);
    // The middle of the area below the strip, not of the whole button.
    const int mid = 3 + (height() - 3) / 2;
    paintAppIcon(painter, chapterIcon(_chapter), QRectF(x, mid - 7.5, 15, 15), ink);
    x += 21;
    painter.setFont(fit.font);
    painter.setPen(ink);
    // Each line is drawn whole; the fit has already made it short enough.
    const qreal lineHeight = metrics.lineSpacing();
    qreal y = mid - lineHeight * fit.lines.size() / 2.0;
    for (const QString& line : fit.lines) {
        painter.drawText(QRectF(x, y, textWidth + 1, lineHeight), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip,
                         line);
        y += lineHeight;
    }
    if (info.isNew) {
        x += textWidth + 4;
        const QRectF badge(x, mid - 7, badgeWidth - 4, 14);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColors::current().danger);
        painter.drawRoundedRect(badge, 7, 7);
        painter.setFont(chapterBadgeFont(this->font()));
        painter.setPen(theme.color(ColorRole::onError));
        painter.drawText(badge, Qt::AlignCenter, badgeText);
    }
}

MobileLaunchStage::MobileLaunchStage(MobileLaunchVideoSection* section)
    : QAbstractButton(section)
    , _section(section)
{
    setFocusPolicy(Qt::NoFocus);
}

void MobileLaunchStage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Qt::black);
    const QImage still = _section->stillImage();
    // Cover the stage, anchored at the top centre.
    const double scale = qMax(double(width()) / still.width(), double(height()) / still.height());
    const QSizeF drawn(still.width() * scale, still.height() * scale);
    painter.setClipRect(rect());
    painter.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, 0), drawn), still);
    MobileLaunchVideoPlayer* player = _section->player();
    // The state is tested first because a player already exists while it is still opening its
    // file, when there is nothing to start yet.
    if (_section->state() == MobileLaunchVideoSection::VideoState::ready && player && !player->value().playing) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(width() / 2.0 - 28, height() / 2.0 - 28, 56, 56);
        painter.setPen(Qt::NoPen);
        QColor shade = AppTheme::current().color(ColorRole::inverseSurface);
        shade.setAlphaF(0.6);
        painter.setBrush(shade);
        painter.drawEllipse(disc);
        paintAppIcon(painter, AppIcon::play, disc.adjusted(16, 16, -16, -16), AppTheme::current().color(ColorRole::onInverseSurface));
    }
}

MobileLaunchVideoSection::MobileLaunchVideoSection(Options options, QWidget* parent)
    : QWidget(parent)
    , _options(std::move(options))
{
    if (!_options.playerFactory)
        _options.playerFactory = makeQtMobileLaunchVideoPlayer;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _stage = new MobileLaunchStage(this);
    _stage->setMinimumHeight(10);
    connect(_stage, &QAbstractButton::clicked, this, [this] {
        if (_state == VideoState::ready)
            togglePlay();
    });
    layout->addWidget(_stage);

    // A child of the stage and in no layout: layoutStage() places it by hand, and it must be
    // raised again whenever the video surface appears, or the surface would cover it.
    _sound = new QToolButton(_stage);
    _sound->setFixedSize(32, 32);
    _sound->setAutoRaise(true);
    _sound->hide();
    connect(_sound, &QToolButton::clicked, this, &MobileLaunchVideoSection::toggleSound);

    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    for (const MobileLaunchChapterInfo& info : mobileLaunchChapters()) {
        if (!_chapters.isEmpty()) {
            auto* divider = new QFrame(row);
            divider->setFrameShape(QFrame::VLine);
            divider->setFixedWidth(1);
            rowLayout->addWidget(divider);
        }
        auto* button = new MobileLaunchChapterButton(info.chapter, chapterLabel(info.chapter), row);
        const MobileLaunchChapter chapter = info.chapter;
        connect(button, &QAbstractButton::clicked, this, [this, chapter] { jumpTo(chapter); });
        // Equal shares when they fit; otherwise a long label ("Kopieren &
        // synchronisieren") takes room that a short one does not need.
        rowLayout->addWidget(button, 1);
        _chapters.append(button);
    }
    layout->addWidget(row);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, &MobileLaunchVideoSection::onApplicationState);

    if (!_options.fetchVideo) {
        fail();
    } else {
        startDownload();
    }
    // Needed after startDownload(), which does not touch the controls: it puts them into their
    // disabled look while loading.
    refresh();
}

MobileLaunchVideoSection::~MobileLaunchVideoSection()
{
    if (_download)
        _download->abort();
    // The downloaded file stays on disk; closing the section says nothing against it.
    if (_player)
        releasePlayer(false);
}

double MobileLaunchVideoSection::stageHeight(std::optional<double> chosen, double width)
{
    // At a width of 640 the full height is 360 and the allowed range 270 to 360, so a chosen 200
    // becomes 270 and a chosen 500 becomes 360.
    const double natural = width * 9.0 / 16.0;
    if (!chosen)
        return natural;
    return qBound(0.75 * natural, *chosen, natural);
}

void MobileLaunchVideoSection::setChosenStageHeight(std::optional<double> chosen)
{
    _chosen = chosen;
    layoutStage();
}

int MobileLaunchVideoSection::heightAt(int width) const
{
    // The layout's height holds the stage at its present fixed height.
    const int rest = layout()->totalSizeHint().height() - _stage->minimumHeight();
    return rest + qMax(10, int(stageHeight(_chosen, width) + 0.5));
}

QWidget* MobileLaunchVideoSection::stage() const
{
    return _stage;
}

QImage MobileLaunchVideoSection::stillImage() const
{
    // Both images are painted on the first call and then shared by all sections. The poster also
    // replaces the first-frame image once the section has failed.
    static const QImage firstFrame = mobileLaunchStill(true);
    static const QImage poster = mobileLaunchStill(false);
    return _firstFrame && _state != VideoState::failed ? firstFrame : poster;
}

void MobileLaunchVideoSection::startDownload()
{
    MobileLaunchVideoDownload* download = nullptr;
    if (_options.folder.isEmpty()) {
        download = downloadMobileLaunchVideo(_options.url, _options.lang, this);
    } else {
        MobileLaunchVideoDownload::Options o;
        o.url = _options.url;
        o.folder = _options.folder;
        o.fileName = QStringLiteral("promo_") + _options.lang + QStringLiteral(".mp4");
        download = new MobileLaunchVideoDownload(o, this);
    }
    _download = download;
    _firstFrame = download->alreadyLocal();
    _readyLimit = new QTimer(this);
    _readyLimit->setSingleShot(true);
    connect(_readyLimit, &QTimer::timeout, this, &MobileLaunchVideoSection::onReadyLimit);
    // One limit spans both the download and the opening of the player: it is not restarted in
    // between, and onInitialized() or fail() stops it.
    _readyLimit->start(_options.readyLimit);
    if (download->isFinished()) {
        // Queued, so that the section is whole before the player starts.
        QTimer::singleShot(0, this, [this, file = download->file()] { onDownloaded(file); });
    } else {
        connect(download, &MobileLaunchVideoDownload::finished, this, &MobileLaunchVideoSection::onDownloaded);
    }
}

void MobileLaunchVideoSection::onDownloaded(const QString& file)
{
    if (_download) {
        // This may run inside the download's own finished signal, so the object is left to the
        // event loop instead of being deleted here.
        _download->deleteLater();
        _download = nullptr;
    }
    // The time limit may have failed the section while a queued call was still on its way; a late
    // file must not bring a player up then.
    if (_state == VideoState::failed)
        return;
    if (file.isEmpty()) {
        fail();
        return;
    }
    startPlayer(file);
}

void MobileLaunchVideoSection::startPlayer(const QString& file)
{
    try {
        _player = _options.playerFactory(file);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Mobile launch video: cannot create player: ") + QString::fromUtf8(error.what()));
        fail();
        return;
    }
    if (!_player) {
        appLogWarning(QStringLiteral("Mobile launch video: cannot create player: none"));
        fail();
        return;
    }
    // Set once the player exists, so releasePlayer(true) can remove the file. A factory that fails
    // leaves _file empty and the download untouched.
    _file = file;
    // The marker and the connection come before initialize(), so that an outcome reported from
    // within that call is not missed.
    _initializing = _player.get();
    connect(_player.get(), &MobileLaunchVideoPlayer::initializeSettled, this, &MobileLaunchVideoSection::onInitialized);
    try {
        _player->initialize();
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Mobile launch video: cannot open player: ") + QString::fromUtf8(error.what()));
        _initializing = nullptr;
        releasePlayer(true);
        fail();
    }
}

void MobileLaunchVideoSection::onInitialized(bool ok)
{
    // Accepts one outcome per player: _initializing is cleared on the first one, on a timeout and
    // on a throw, so a late or repeated signal stops here.
    if (!_player || _initializing != _player.get())
        return;
    _initializing = nullptr;
    if (_readyLimit)
        _readyLimit->stop();
    if (!ok || !_player->value().error.isEmpty() || !_player->value().initialized) {
        appLogWarning(QStringLiteral("Mobile launch video: cannot play the downloaded file"));
        // A file that would not open is deleted along with the player, rather than left behind in
        // the download folder.
        releasePlayer(true);
        fail();
        return;
    }
    connect(_player.get(), &MobileLaunchVideoPlayer::changed, this, &MobileLaunchVideoSection::onPlayerChanged);
    _state = VideoState::ready;
    _surface = _player->surface(_stage);
    // Clicks pass through the picture to the stage below, which is what toggles playback.
    _surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stays hidden until onPlayerChanged() sees playback move, so the still image is not replaced
    // by an empty surface.
    _surface->hide();
    _sound->raise();
    // Muted before play(), so no sound escapes at the start.
    _player->setVolume(0);
    _player->setLooping(true);
    const Qt::ApplicationState appState = QGuiApplication::applicationState();
    // While the application is hidden the start is put off: the flag makes onApplicationState()
    // begin playback on return.
    if (appState == Qt::ApplicationHidden || appState == Qt::ApplicationSuspended)
        _resumeOnReturn = true;
    else
        _player->play();
    layoutStage();
    refresh();
}

void MobileLaunchVideoSection::onPlayerChanged()
{
    if (!_player)
        return;
    if (!_player->value().error.isEmpty()) {
        // Cut off first, so that nothing the player reports during its release comes back into
        // this method.
        disconnect(_player.get(), nullptr, this, nullptr);
        releasePlayer(false);
        fail();
        return;
    }
    // Latches once. Playing at position 0 is not enough, as there may be no picture yet; the first
    // change with a position above 0 reveals the surface.
    if (!_started && _player->value().playing && _player->value().position.count() > 0) {
        _started = true;
        if (_surface) {
            _surface->show();
            _sound->raise();
        }
    }
    refresh();
}

void MobileLaunchVideoSection::onReadyLimit()
{
    if (_download) {
        MobileLaunchVideoDownload* download = _download;
        // Cleared before abort(), so that a finished signal raised by the abort would find no
        // download to release a second time.
        _download = nullptr;
        download->abort();
        download->deleteLater();
        appLogWarning(QStringLiteral("Mobile launch video: not downloaded within 30s"));
        fail();
    } else if (_initializing) {
        _initializing = nullptr;
        // The file arrived complete and merely took too long to open, so it is kept.
        releasePlayer(false);
        appLogWarning(QStringLiteral("Mobile launch video: player not ready within 30s"));
        fail();
    }
}

void MobileLaunchVideoSection::onApplicationState(Qt::ApplicationState state)
{
    if (_state != VideoState::ready || !_player)
        return;
    // Just a video that was playing is marked for resuming; one the user had paused stays paused
    // on return. Every other state, inactive included, counts as a return.
    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) {
        if (_player->value().playing) {
            _player->pause();
            _resumeOnReturn = true;
        }
    } else if (_resumeOnReturn) {
        _resumeOnReturn = false;
        _player->play();
    }
}

void MobileLaunchVideoSection::togglePlay()
{
    if (_state != VideoState::ready || !_player)
        return;
    // The user's own choice replaces a pending resume; otherwise a later state change could
    // restart a video that was just paused.
    _resumeOnReturn = false;
    if (_player->value().playing)
        _player->pause();
    else
        _player->play();
}

void MobileLaunchVideoSection::toggleSound()
{
    if (_state != VideoState::ready || !_player)
        return;
    // Any volume other than 0 counts as on and goes to 0, so a click gives either silence or full
    // volume.
    _player->setVolume(_player->value().volume == 0 ? 1 : 0);
    refresh();
}

void MobileLaunchVideoSection::jumpTo(MobileLaunchChapter chapter)
{
    if (_state != VideoState::ready || !_player)
        return;
    _resumeOnReturn = false;
    // Aims 50 ms past the start, so a seek that lands slightly early still falls in this chapter
    // and not in the previous one: a start of 12 s becomes 12.05 s.
    _player->seekTo(mobileLaunchChapterInfo(chapter).start + std::chrono::milliseconds(50));
    // A section out of sight seeks without starting to play.
    if (isVisible())
        _player->play();
    if (_options.onChapter)
        _options.onChapter(chapter);
}

void MobileLaunchVideoSection::fail()
{
    if (_readyLimit)
        _readyLimit->stop();
    // Final: ready is set in onInitialized() alone, which needs a player, and onDownloaded()
    // starts none after a failure. Calling fail() twice does no harm.
    _state = VideoState::failed;
    if (_surface)
        _surface->hide();
    refresh();
}

void MobileLaunchVideoSection::releasePlayer(bool deleteFile)
{
    // Moved out of the member first: the volume change below may emit changed(), and
    // onPlayerChanged() then finds no player and returns instead of releasing it again.
    std::unique_ptr<MobileLaunchVideoPlayer> player = std::move(_player);
    if (player) {
        // A player that throws here must still be taken down.
        try {
            player->setVolume(0);
        } catch (const std::exception&) {
        }
        if (_surface) {
            _surface->hide();
            _surface->deleteLater();
            _surface = nullptr;
        }
        player->disconnect(this);
        player.reset();
    }
    // Comes after the player is destroyed, because some platforms refuse to remove a file that is
    // still open.
    if (deleteFile && !_file.isEmpty())
        QFile::remove(_file);
}

void MobileLaunchVideoSection::refresh()
{
    // A player alone is not enough, since it exists before it has opened its file. Without ready,
    // position and fill count as 0 and no chapter is current.
    const bool ready = _state == VideoState::ready && _player;
    const std::chrono::microseconds position = ready ? _player->value().position : std::chrono::microseconds(0);
    const std::optional<MobileLaunchChapter> current = ready ? mobileLaunchChapterAt(position) : std::nullopt;
    for (MobileLaunchChapterButton* button : _chapters) {
        button->setEnabled(ready);
        button->setProgress(ready ? mobileLaunchChapterFill(button->chapter(), position) : 0,
                            current && *current == button->chapter());
    }
    _stage->setEnabled(ready);
    _stage->setCursor(ready ? Qt::PointingHandCursor : Qt::ArrowCursor);
    _stage->setFocusPolicy(ready ? Qt::StrongFocus : Qt::NoFocus);
    const AppLocalizations& texts = textsOf(this);
    _stage->setAccessibleName(ready && _player->value().playing ? texts.mobileLaunchVideoPause() : texts.mobileLaunchVideoPlay());
    _sound->setVisible(ready);
    if (ready) {
        const bool muted = _player->value().volume == 0;
        // The text names what a click will do, not the present state: a muted video offers to turn
        // the sound on.
        const QString tip = muted ? texts.mobileLaunchSoundOn() : texts.mobileLaunchSoundOff();
        _sound->setToolTip(tip);
        _sound->setAccessibleName(tip);
        _sound->setIcon(mobileLaunchSpeakerIcon(muted, AppTheme::current().color(ColorRole::onInverseSurface)));
    }
    _stage->update();
}

void MobileLaunchVideoSection::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutStage();
}

void MobileLaunchVideoSection::layoutStage()
{
    // Adding 0.5 before the cut rounds to the nearest pixel. The floor of 10 keeps the stage from
    // vanishing at widths near 0.
    const int height = int(stageHeight(_chosen, width()) + 0.5);
    _stage->setFixedHeight(qMax(10, height));
    if (_surface) {
        // Cover the stage from its top centre (16:9 when the size is unknown).
        QSize video = _player ? _player->value().videoSize : QSize();
        if (video.width() <= 0 || video.height() <= 0)
            video = QSize(16, 9);
        // Same covering rule as for the still image, so both line up: a 1280 by 720 video on a 640
        // by 270 stage has ratios 0.5 and 0.375, becomes 640 by 360, and the stage clips the
        // lowest 90 pixels.
        const double scale = qMax(double(_stage->width()) / video.width(), double(height) / video.height());
        const QSize drawn(int(video.width() * scale), int(video.height() * scale));
        _surface->setGeometry((_stage->width() - drawn.width()) / 2, 0, drawn.width(), drawn.height());
    }
    // A 32 pixel button, 10 pixels from the right and bottom edges: on a 640 by 360 stage it sits
    // at 598, 318.
    _sound->move(_stage->width() - 10 - 32, height - 10 - 32);
}

} // namespace cirrodesk
