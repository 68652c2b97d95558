/*
 * Shows a remote's storage use in as much detail as the offered width allows. A new remote, the 30
 * s timer and reload() each start load(), which waits for the cache and stores a changed answer.
 * refresh() then derives figures, detail, text and visibility from the stored answer, the remote
 * and the width; sizeHint() and paintEvent() only read what it derived. Whatever changes one of
 * those inputs must therefore call refresh().
 */
#include "ui/explorer/remote_quota_indicator.h"

#include "base/detached_task.h"
#include "base/filesize_formatter.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "remotes/remote_quota_cache.h"
#include "ui/theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace cirrodesk {

namespace {

// sizeHint() and paintEvent() both build on these sizes and on a gap of 6 between bar and text, so
// a change has to reach both: the text starts at 56 + 6 = 62.
constexpr int kQuotaBarWidth = 56;
constexpr int kQuotaBarHeight = 13;
constexpr int kQuotaIconSize = 16;

} // namespace

RemoteQuotaIndicator::RemoteQuotaIndicator(QWidget* parent, RemoteQuotaCache* cache)
    : QWidget(parent)
    , _cache(cache ? cache : &remoteQuotaCacheProvider())
{
    setObjectName(QStringLiteral("remoteQuotaIndicator"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _timer.setInterval(std::chrono::seconds(30));
    connect(&_timer, &QTimer::timeout, this, [this] {
        runDetached(load(QPointer<RemoteQuotaIndicator>(this), _remote), QStringLiteral("Reading a remote's quota"));
    });
    // "71.6 GB free" in the language just chosen.
    connect(&LocalizationScope::instance(), &LocalizationScope::changed, this, &RemoteQuotaIndicator::refresh);
    // No remote is set yet, so this hides the widget explicitly and showing the parent will not
    // reveal it.
    refresh();
}

// Setting the same remote again neither reads nor restarts the timer; reload() is there for that.
// The old answer is dropped before refresh(), or the previous remote's figures would stand under
// the new name.
void RemoteQuotaIndicator::setRemote(const QString& remote)
{
    if (remote == _remote)
        return;
    _remote = remote;
    _shown.reset();
    // Read again every 30 s only while a remote is shown.
    if (_remote.isEmpty())
        _timer.stop();
    else
        _timer.start();
    refresh();
    runDetached(load(QPointer<RemoteQuotaIndicator>(this), _remote), QStringLiteral("Reading a remote's quota"));
}

void RemoteQuotaIndicator::reload()
{
    if (_remote.isEmpty())
        return;
    runDetached(load(QPointer<RemoteQuotaIndicator>(this), _remote), QStringLiteral("Reading a remote's quota"));
}

// The width comes from outside because the widget's own width follows from sizeHint(), and so from
// the detail being chosen here.
void RemoteQuotaIndicator::setOfferedWidth(int width)
{
    if (width == _width)
        return;
    _width = width;
    refresh();
}

// Static with a guarded pointer, since the widget may be destroyed during the wait. The remote is
// a copy of the one asked for, so an answer that arrives after a switch to another remote can be
// recognised and dropped. A read without result leaves the last figures standing.
QCoro::Task<void> RemoteQuotaIndicator::load(QPointer<RemoteQuotaIndicator> self, QString remote)
{
    if (!self || remote.isEmpty())
        co_return;
    RemoteQuotaCache* cache = self->_cache;
    const std::optional<RemoteAbout> about = co_await cache->get(remote);
    // Kept only for the remote still shown, and only when it changed.
    if (!self || self->_remote != remote || !about)
        co_return;
    if (self->_shown && self->_shown->used == about->used && self->_shown->free == about->free
        && self->_shown->total == about->total && self->_shown->other == about->other)
        co_return;
    self->_shown = about;
    self->refresh();
}

// Each limit belongs to the wider form: 560 gives the full form, 559 text only, 420 still text
// only, 419 the icon, and 319 nothing.
std::optional<RemoteQuotaIndicator::Detail> RemoteQuotaIndicator::detailFor(int width)
{
    if (width < 320)
        return std::nullopt;
    if (width >= 560)
        return Detail::full;
    if (width >= 420)
        return Detail::textOnly;
    return Detail::iconOnly;
}

// A negative used or free counts as not reported and is worked out from the other. With total 100,
// free 30 and used -1, used becomes 70, the fraction 0.7 and the percentage 70. The clamp keeps a
// remote over its limit, say 120 of 100, at a full bar.
RemoteQuotaIndicator::Figures RemoteQuotaIndicator::figuresOf(const RemoteAbout& about)
{
    Figures figures;
    figures.total = about.total;
    figures.used = about.used < 0 ? about.total - about.free : about.used;
    figures.free = about.free < 0 ? about.total - figures.used : about.free;
    figures.fraction = about.total < 1 ? 0 : std::clamp(figures.used / about.total, 0.0, 1.0);
    figures.percent = int(std::lround(figures.fraction * 100));
    return figures;
}

// Tests the exact fraction, not the rounded percentage: 0.946 reads as 95 % in the tooltip but is
// still orange.
QColor RemoteQuotaIndicator::fillColour() const
{
    const double fraction = _figures ? _figures->fraction : 0;
    const AppTheme& theme = AppTheme::current();
    if (fraction >= 0.95)
        return theme.color(ColorRole::error);
    if (fraction >= 0.90)
        return QColor(0xFF, 0x98, 0x00); // orange: nearly full
    return theme.color(ColorRole::primary);
}

// Figures and detail are cleared first and end up either both set or both empty, which is what
// lets the other methods use them after checking showing(). Until load() has stored an answer, one
// already in the cache is used.
void RemoteQuotaIndicator::refresh()
{
    _figures.reset();
    _detail.reset();
    _text.clear();
    std::optional<RemoteAbout> about = _shown;
    if (!about && !_remote.isEmpty())
        about = _cache->peek(_remote);
    if (!_remote.isEmpty() && about && about->total > 0) {
        _detail = detailFor(_width);
        if (_detail)
            _figures = figuresOf(*about);
    }
    if (_figures) {
        const AppLocalizations& texts = textsOf(this);
        // Free space worked out for a remote over its limit is negative, for example 100 - 120 =
        // -20, and is shown as zero.
        _text = texts.quotaFree(FileSizeFormatter::readableFileSize(std::max(_figures->free, 0.0)));
        setToolTip(texts.quotaTooltip(FileSizeFormatter::readableFileSize(std::max(_figures->used, 0.0)),
                                      FileSizeFormatter::readableFileSize(std::max(_figures->free, 0.0)),
                                      FileSizeFormatter::readableFileSize(_figures->total), _figures->percent));
    } else {
        setToolTip(QString());
    }
    setVisible(showing());
    // The size hint depends on the text and the detail, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize RemoteQuotaIndicator::sizeHint() const
{
    if (!showing())
        return QSize(0, 0);
    const int textWidth = fontMetrics().horizontalAdvance(_text);
    switch (*_detail) {
    case Detail::full:
        return QSize(kQuotaBarWidth + 6 + textWidth, std::max(kQuotaBarHeight, fontMetrics().height()));
    case Detail::textOnly:
        return QSize(textWidth, fontMetrics().height());
    case Detail::iconOnly:
        break;
    }
    return QSize(kQuotaIconSize, kQuotaIconSize);
}

void RemoteQuotaIndicator::paintEvent(QPaintEvent*)
{
    if (!showing())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    if (*_detail == Detail::iconOnly) {
        // A small pie: the used share filled, the rest outlined.
        const QRectF box(1, (height() - kQuotaIconSize) / 2.0 + 1, kQuotaIconSize - 2, kQuotaIconSize - 2);
        const QColor muted = theme.color(ColorRole::onSurfaceVariant);
        painter.setPen(QPen(muted, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box);
        painter.setBrush(muted);
        painter.drawPie(box, 90 * 16, -90 * 16);
        return;
    }
    int x = 0;
    if (*_detail == Detail::full) {
        // The half-pixel offset centres the one-pixel outline on whole pixels, which keeps it
        // sharp under antialiasing.
        const QRectF bar(0.5, (height() - kQuotaBarHeight) / 2.0 + 0.5, kQuotaBarWidth - 1, kQuotaBarHeight - 1);
        painter.setPen(QPen(theme.color(ColorRole::outline), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bar, 4, 4);
        if (_figures->fraction > 0) {
            // At least 3 pixels are filled so that slight use stays visible: 1 % of 56 would be
            // 0.56. The clip rounds the fill's corners and has to be lifted again before the text
            // is drawn, which lies outside the bar.
            const double fill = std::clamp(_figures->fraction * kQuotaBarWidth, 3.0, double(kQuotaBarWidth));
            QPainterPath clip;
            clip.addRoundedRect(bar, 4, 4);
            painter.setClipPath(clip);
            painter.fillRect(QRectF(bar.left(), bar.top(), fill, bar.height()), fillColour());
            painter.setClipping(false);
        }
        x = kQuotaBarWidth + 6;
    }
    painter.setPen(theme.color(ColorRole::onSurfaceVariant));
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, _text);
}

} // namespace cirrodesk
