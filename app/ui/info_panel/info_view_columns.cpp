/*
 * Draws the cells of the transfers table and turns presses and hovers on them into actions and
 * tooltips. There are no child widgets in the cells: buttons are only painted, so painting,
 * editorEvent() and helpEvent() take their rectangles from the same helpers, iconButtonRect() and
 * statusLayout(). Row data comes straight from the model by row number, and the columns without a
 * drawing of their own use the index's display text. Heights are measured from the fonts, and
 * rowHeight() must leave room for what paintStatus(), paintProgress() and the job cell stack up.
 */
#include "ui/info_panel/info_view_columns.h"

#include "jobs/job_run_attempts.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "transfers/job_transfer_notifier.h"
#include "ui/components/app_icons.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace cirrodesk {

namespace {

// Lower bounds only: both heights grow with taller fonts, through pillHeight() and rowHeight().
constexpr int kTransferPillHeight = 22;
constexpr int kTransferMinRowHeight = 64;

// The explanation under a status pill.
QFont transferExplainFont(const QFont& font)
{
    QFont small = font;
    small.setPixelSize(10);
    return small;
}

// The size and file lines under a progress bar.
QFont transferProgressFont(const QFont& font)
{
    // QFontInfo gives a pixel size even for a font set in points, where QFont::pixelSize() is -1.
    // A 13 pixel font gives 11, a 10 pixel one stops at 9.
    QFont small = font;
    small.setPixelSize(std::max(9, QFontInfo(font).pixelSize() - 2));
    return small;
}

// Job types whose progress cell leaves out the size line. These are compared with the stored job
// type, not with its translated text.
bool transferDeleteLikeLabel(const QString& type)
{
    return type == QLatin1String("Delete") || type == QLatin1String("New Folder") || type == QLatin1String("Rename");
}

// One answer for drawing, pressing and hovering, so that a button looks and acts alike. A row
// without a group counts as having no recorded call and no job manager job; a job manager id
// counts only when it is present and above zero.
RetryButton transferRowRetryButton(const TransferJob& row, TransferJobStatus status)
{
    const auto group = row.jobGroupInfo();
    const bool jobManagerJob = group && group->jobManagerJobId && *group->jobManagerJobId > 0;
    const RetryAvailability availability = group ? group->retryAvailability() : RetryAvailability::noRecordedCall;
    return retryButtonFor(status, availability, row.isChild, jobManagerJob);
}

} // namespace

// The switch has no default, so a compiler can warn of a status left out; the last return serves
// values outside the enum. The colour is used for the status dot as well as for the progress bar.
QColor transferBarColor(TransferJobStatus status, const AppColors& colors)
{
    switch (status) {
    case TransferJobStatus::queued:
        return colors.muted;
    case TransferJobStatus::running:
        return colors.accent;
    case TransferJobStatus::successOperated:
        return colors.success;
    case TransferJobStatus::successNoOperation:
        return colors.successForeground;
    case TransferJobStatus::failed:
        return colors.danger;
    case TransferJobStatus::canceled:
        return colors.warning;
    }
    return colors.muted;
}

// The larger of the font's own height and that of a line laid out with real interface texts. With
// 16 from the metrics and 19.2 from the layout, the result is 20: rounding up keeps glyphs from
// being cut.
int transferLineHeight(const QFont& font)
{
    // Texts of the interface language as the rows show them: a family
    // without their glyphs draws them in a fallback family, often a taller
    // one, which the font's own metrics do not know of.
    const AppLocalizations& t = textsOf();
    QTextLayout layout(QStringLiteral("Ag ") + t.files() + QLatin1Char(' ') + t.retry() + QLatin1Char(' ') + t.noJobs(),
                       font);
    // A single line is enough, as only its height is wanted; should none be made, the font's
    // metrics decide alone.
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const int measured = line.isValid() ? int(std::ceil(line.height())) : 0;
    return std::max(QFontMetrics(font).height(), measured);
}

// Fixed widths, but for the two time columns, which follow their translated headers: a header 90
// pixels wide gives 122, one of 60 stays at 100. The 162 of the status column must hold the pill
// together with its retry part.
int transferColumnWidth(int column, const QFontMetrics& headerMetrics, const QString& header)
{
    switch (column) {
    case JobTransferNotifier::expandColumn:
        return 50;
    case JobTransferNotifier::jobColumn:
        return 170;
    case JobTransferNotifier::sourceColumn:
    case JobTransferNotifier::destinationColumn:
        return 210;
    case JobTransferNotifier::statusColumn:
        return 162;
    case JobTransferNotifier::progressColumn:
        return 150;
    case JobTransferNotifier::percentageColumn:
        return 100;
    case JobTransferNotifier::timeLeftColumn:
        return 80;
    case JobTransferNotifier::speedColumn:
        return 90;
    case JobTransferNotifier::startedAtColumn:
    case JobTransferNotifier::completedAtColumn:
        return std::max(100, headerMetrics.horizontalAdvance(header) + 32);
    case JobTransferNotifier::cancelColumn:
        return 70;
    default:
        return 100;
    }
}

TransfersTableDelegate::TransfersTableDelegate(JobTransferNotifier* model, Actions actions, QObject* parent)
    : QStyledItemDelegate(parent)
    , _model(model)
    , _actions(std::move(actions))
{
}

// A 22 pixel square around the middle of the cell. In a cell of 70 by 64 at the origin the centre
// is (34, 31), so the square starts at (23, 20). The icon is drawn 2 pixels further in, leaving
// the press area a little larger than the picture.
QRect TransfersTableDelegate::iconButtonRect(const QRect& cell)
{
    return QRect(cell.center().x() - 11, cell.center().y() - 11, 22, 22);
}

// A finished row still counts as cancellable while it waits for a next attempt. Child rows have no
// control of their own.
bool TransfersTableDelegate::showsCancel(const TransferJob& row)
{
    if (row.isChild)
        return false;
    return !row.isFinish || transferRowNextAttempt(row).has_value();
}

// Three pixels above and below the text, but not under the minimum: a line of 15 gives 22, one of
// 20 gives 26.
int TransfersTableDelegate::pillHeight(const QFont& font)
{
    return std::max(kTransferPillHeight, transferLineHeight(font) + 6);
}

// Adds up each tall cell from the same margins its painter uses and takes the largest. With a pill
// of 23 and explanation lines of 13, the status cell needs 4 + 23 + 2 + 26 + 4 = 59, so the
// minimum of 64 wins unless another cell needs more. A margin changed in a painter must be changed
// here too.
int TransfersTableDelegate::rowHeight(const QFont& font)
{
    // The status cell: the pill over two lines of explanation; the progress
    // cell: the bar over the size and file lines; the job cell: two lines.
    const int status = 4 + pillHeight(font) + 2 + 2 * transferLineHeight(transferExplainFont(font)) + 4;
    const int progress = 6 + 7 + 3 + 2 * transferLineHeight(transferProgressFont(font)) + 4;
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    const int job = transferLineHeight(bold) + 2 + transferLineHeight(transferProgressFont(font)) + 8;
    return std::max({ kTransferMinRowHeight, status, progress, job });
}

// Splits a status cell into the pill, the status area and optional retry part within it, and the
// explanation below. Without a retry part the status area is the whole pill and retry stays an
// empty rectangle, which contains no point.
TransfersTableDelegate::StatusLayout TransfersTableDelegate::statusLayout(const QRect& cell, const QFont& font,
                                                                         bool withRetry)
{
    StatusLayout layout;
    const QFontMetrics metrics(font);
    const QRect inner = cell.adjusted(6, 4, -6, -4);
    layout.pill = QRect(inner.left(), inner.top(), inner.width(), pillHeight(font));
    if (withRetry) {
        // Wide enough for the caption in the interface language.
        const int retryWidth = metrics.horizontalAdvance(textsOf().retry()) + 14;
        // QRect::right() is the last pixel inside, hence the + 1. For a pill from 6 to 155 and a
        // retry part of 44, retry spans 112 to 155 and the status area 6 to 111, with neither gap
        // nor overlap.
        layout.retry = QRect(layout.pill.right() - retryWidth + 1, layout.pill.top(), retryWidth, layout.pill.height());
        layout.statusArea = QRect(layout.pill.left(), layout.pill.top(), layout.pill.width() - retryWidth,
                                  layout.pill.height());
    } else {
        layout.statusArea = layout.pill;
    }
    layout.explain = QRect(inner.left(), layout.pill.bottom() + 2, inner.width(), inner.bottom() - layout.pill.bottom() - 2);
    return layout;
}

// Only raises the height; the width stays what the base class finds.
QSize TransfersTableDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), rowHeight(option.font)));
    return size;
}

// Rows beyond the model's current ones are skipped, as rowAt() is called with the view's row
// number. Pen, brush, font and render hints set by the branches and helpers are undone by the save
// and restore around them, so nothing leaks into the next cell.
void TransfersTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= _model->rows().size())
        return;
    const TransferJob& row = _model->rowAt(index.row());
    const AppTheme& theme = AppTheme::current();
    const QColor onSurface = theme.color(ColorRole::onSurface);
    painter->save();
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, theme.color(ColorRole::surfaceContainerHigh));
    switch (index.column()) {
    // Child rows leave this cell and the job cell empty, which sets them apart from the row they
    // belong to.
    case JobTransferNotifier::expandColumn:
        if (!row.isChild)
            paintAppIcon(*painter, row.isExpanded ? AppIcon::removeCircle : AppIcon::addCircle,
                         QRectF(iconButtonRect(option.rect)).adjusted(2, 2, -2, -2), onSurface);
        break;
    case JobTransferNotifier::jobColumn:
        if (!row.isChild) {
            QFont bold = option.font;
            bold.setWeight(QFont::DemiBold);
            const QFont small = transferProgressFont(option.font);
            const QRect r = option.rect.adjusted(6, 0, -6, 0);
            // The cell is halved: the type sits at the bottom of the upper half and the name at
            // the top of the lower, so the two lines stay together in the middle whatever the row
            // height.
            const int h = r.height() / 2;
            painter->setPen(onSurface);
            painter->setFont(bold);
            painter->drawText(QRect(r.left(), r.top(), r.width(), h), Qt::AlignHCenter | Qt::AlignBottom,
                              QFontMetrics(bold).elidedText(transferJobTypeText(textsOf(_model), row.jobType), Qt::ElideRight, r.width()));
            painter->setFont(small);
            painter->drawText(QRect(r.left(), r.top() + h + 2, r.width(), h - 2), Qt::AlignHCenter | Qt::AlignTop,
                              QFontMetrics(small).elidedText(row.jobCellName(), Qt::ElideRight, r.width()));
        }
        break;
    case JobTransferNotifier::statusColumn:
        paintStatus(painter, option, row);
        break;
    case JobTransferNotifier::progressColumn:
        paintProgress(painter, option, row);
        break;
    case JobTransferNotifier::cancelColumn:
        if (showsCancel(row)) {
            // A cancellation under way greys the icon; editorEvent() ignores presses on it by the
            // same test.
            const bool busy = _model->isCancelling(row);
            const QColor colour = busy ? theme.color(ColorRole::outline) : onSurface;
            paintAppIcon(*painter, AppIcon::cancelCircle, QRectF(iconButtonRect(option.rect)).adjusted(2, 2, -2, -2),
                         colour);
        }
        break;
    // Columns without a case show the model's text with the model's alignment. Cutting in the
    // middle keeps both ends of a long text, such as the start and the file name of a path.
    default: {
        painter->setPen(onSurface);
        painter->setFont(option.font);
        const int align = index.data(Qt::TextAlignmentRole).toInt();
        const QRect r = option.rect.adjusted(6, 0, -6, 0);
        painter->drawText(r, align,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, r.width()));
        break;
    }
    }
    painter->restore();
}

// Draws one of two forms: a row waiting for its next attempt gets a pill with a clock and the
// waiting text, any other the status, an optional retry part and the explanation. Waiting is
// tested first because it overrides the status the row would show.
void TransfersTableDelegate::paintStatus(QPainter* painter, const QStyleOptionViewItem& option,
                                         const TransferJob& row) const
{
    const AppTheme& theme = AppTheme::current();
    const AppColors colors = AppColors::of(theme);
    const QColor onSurface = theme.color(ColorRole::onSurface);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(option.font);
    const QFontMetrics metrics(option.font);

    if (const auto next = transferRowNextAttempt(row)) {
        const StatusLayout layout = statusLayout(option.rect, option.font, false);
        painter->setPen(QPen(colors.info, 1));
        painter->setBrush(theme.color(ColorRole::surface));
        painter->drawRoundedRect(QRectF(layout.pill).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
        const QRect icon(layout.pill.left() + 8, layout.pill.center().y() - 6, 12, 12);
        paintAppIcon(*painter, AppIcon::clock, icon, colors.info);
        const QRect text = layout.pill.adjusted(26, 0, -8, 0);
        painter->setPen(onSurface);
        // The waiting time is worked out against the clock at each painting, so the text moves on
        // only when the cell is repainted.
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          metrics.elidedText(retryWaitText(textsOf(_model), QDateTime::currentDateTime(), *next),
                                             Qt::ElideRight, text.width()));
        return;
    }

    const TransferJobStatusInfo info = row.statusInfo();
    const bool bad = info.status == TransferJobStatus::failed || info.status == TransferJobStatus::canceled;
    // Retry is looked up only for failed and canceled rows; editorEvent() makes the same
    // distinction before it offers a press.
    const RetryButton retry = bad ? transferRowRetryButton(row, info.status) : RetryButton::hidden;
    const StatusLayout layout = statusLayout(option.rect, option.font, retry != RetryButton::hidden);
    painter->setPen(QPen(bad ? colors.danger : colors.muted, 1));
    painter->setBrush(theme.color(ColorRole::surface));
    painter->drawRoundedRect(QRectF(layout.pill).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    // The status icon: a dot in the status colour.
    const QColor statusColour = transferBarColor(info.status, colors);
    painter->setPen(Qt::NoPen);
    painter->setBrush(statusColour);
    painter->drawEllipse(QRectF(layout.statusArea.left() + 9, layout.statusArea.center().y() - 5, 10, 10));
    // 24 pixels clear the dot, which takes up 9 to 19 from the left. The text ends before the
    // retry part because the status area already leaves it out.
    const QRect labelRect = layout.statusArea.adjusted(24, 0, -6, 0);
    painter->setPen(bad ? theme.color(ColorRole::error) : onSurface);
    painter->drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft,
                      metrics.elidedText(info.displayLabel(textsOf(_model)), Qt::ElideRight, labelRect.width()));
    // Retry is no pill of its own, just a dividing line and a caption at the right end. A disabled
    // one is drawn in the outline colour, with its reason left to the tooltip.
    if (retry != RetryButton::hidden) {
        painter->setPen(QPen(theme.color(ColorRole::outlineVariant), 1));
        painter->drawLine(layout.retry.left(), layout.retry.top() + 5, layout.retry.left(), layout.retry.bottom() - 5);
        QFont font = option.font;
        font.setWeight(QFont::Medium);
        painter->setFont(font);
        painter->setPen(retry == RetryButton::enabled ? theme.textColor(ColorRole::primary)
                                                      : theme.color(ColorRole::outline));
        painter->drawText(layout.retry, Qt::AlignCenter, textsOf(_model).retry());
        painter->setFont(option.font);
    }
    const QFont small = transferExplainFont(option.font);
    painter->setFont(small);
    painter->setPen(theme.color(ColorRole::onSurfaceVariant));
    const QFontMetrics smallMetrics(small);
    // At most two lines, the second cut with an ellipsis.
    const int lineWidth = layout.explain.width();
    const QStringList words = info.displayExplain(textsOf(_model)).split(QLatin1Char(' '));
    QString first;
    qsizetype used = 0;
    // Fills the first line word by word and leaves the rest to the second. With a line of 150,
    // words of 60 and spaces of 4, two words take 124 and a third would make 188, so used stops at
    // 2. The first word is taken even when too wide, or nothing would ever fit; it is cut when
    // drawn.
    for (; used < words.size(); ++used) {
        const QString next = first.isEmpty() ? words.at(used) : first + QLatin1Char(' ') + words.at(used);
        if (!first.isEmpty() && smallMetrics.horizontalAdvance(next) > lineWidth)
            break;
        first = next;
    }
    const QString second = smallMetrics.elidedText(words.mid(used).join(QLatin1Char(' ')), Qt::ElideRight, lineWidth);
    const int lineHeight = transferLineHeight(small);
    painter->drawText(QRect(layout.explain.left(), layout.explain.top(), lineWidth, lineHeight), Qt::AlignHCenter,
                      smallMetrics.elidedText(first, Qt::ElideRight, lineWidth));
    if (!second.isEmpty())
        painter->drawText(QRect(layout.explain.left(), layout.explain.top() + lineHeight, lineWidth, lineHeight),
                          Qt::AlignHCenter, second);
}

// Draws the bar, then the size line where it makes sense, then the file count. The cell has the
// same form for waiting rows, since only the status is looked at.
void TransfersTableDelegate::paintProgress(QPainter* painter, const QStyleOptionViewItem& option,
                                           const TransferJob& row) const
{
    const AppTheme& theme = AppTheme::current();
    const AppColors colors = AppColors::of(theme);
    const TransferJobStatusInfo info = row.statusInfo();
    const QColor fill = transferBarColor(info.status, colors);
    // For these states the track takes the status colour too, so the bar looks full whatever the
    // progress value.
    const bool fullTrack = info.status == TransferJobStatus::failed || info.status == TransferJobStatus::canceled
        || info.status == TransferJobStatus::successNoOperation;
    const QColor track = fullTrack ? fill : theme.color(ColorRole::surfaceContainerHighest);
    const QRect r = option.rect.adjusted(8, 6, -8, -4);
    const QRectF bar(r.left(), r.top(), r.width(), 7);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(track);
    painter->drawRoundedRect(bar, 3.5, 3.5);
    // Clamped so that the fill stays within the track: a bar of 134 pixels is filled to 67 at 0.5
    // and to 134 at 1.2. At zero nothing is drawn over the track.
    const double value = std::clamp(row.progress(), 0.0, 1.0);
    if (value > 0) {
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * value, bar.height()), 3.5, 3.5);
    }
    const QFont small = transferProgressFont(option.font);
    painter->setFont(small);
    painter->setPen(theme.color(ColorRole::onSurface));
    const QFontMetrics metrics(small);
    const int lineHeight = transferLineHeight(small);
    // For a QRectF, bottom() is top plus height, so the text starts 7 + 3 pixels below the bar's
    // top, as rowHeight() reckons.
    int y = int(bar.bottom()) + 3;
    // Without a size line y is not moved on, and the file count takes its place directly under the
    // bar.
    if (info.status != TransferJobStatus::successNoOperation && !transferDeleteLikeLabel(row.jobType)) {
        painter->drawText(QRect(r.left(), y, r.width(), lineHeight), Qt::AlignLeft | Qt::AlignTop,
                          metrics.elidedText(row.receivedSize() + QStringLiteral(" / ") + row.displaySize(),
                                             Qt::ElideRight, r.width()));
        y += lineHeight;
    }
    painter->drawText(QRect(r.left(), y, r.width(), lineHeight), Qt::AlignLeft | Qt::AlignTop,
                      textsOf(_model).files() + QStringLiteral(" ~") + row.files());
}

// Acts on the release of the left button over a painted control and answers true only when an
// action ran. Other events and presses get false, leaving them to the view. A missing action makes
// its control inert.
bool TransfersTableDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                         const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease || !index.isValid() || index.row() >= _model->rows().size())
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint pos = mouse->position().toPoint();
    // A copy, unlike the reference used for painting: the actions may change the model's rows
    // while they still use this one.
    const TransferJob row = _model->rowAt(index.row());
    switch (index.column()) {
    case JobTransferNotifier::expandColumn:
        if (!row.isChild && iconButtonRect(option.rect).contains(pos) && _actions.toggleExpand) {
            _actions.toggleExpand(row);
            return true;
        }
        break;
    case JobTransferNotifier::cancelColumn:
        if (showsCancel(row) && !_model->isCancelling(row) && iconButtonRect(option.rect).contains(pos)
            && _actions.cancel) {
            _actions.cancel(row);
            return true;
        }
        break;
    case JobTransferNotifier::statusColumn: {
        // The waiting pill has no retry part, so the layout is asked for without one, as when it
        // was drawn, and the whole pill opens the error.
        if (transferRowNextAttempt(row)) {
            if (statusLayout(option.rect, option.font, false).pill.contains(pos) && _actions.showError) {
                _actions.showError(row);
                return true;
            }
            break;
        }
        const TransferJobStatusInfo info = row.statusInfo();
        const bool bad = info.status == TransferJobStatus::failed || info.status == TransferJobStatus::canceled;
        if (!bad)
            break;
        const RetryButton retry = transferRowRetryButton(row, info.status);
        // The layout depends on whether retry is shown at all, enabled or not. A press on a
        // disabled retry does nothing, because the status area ends before it.
        const StatusLayout layout = statusLayout(option.rect, option.font, retry != RetryButton::hidden);
        if (retry == RetryButton::enabled && layout.retry.contains(pos) && _actions.retry) {
            _actions.retry(row);
            return true;
        }
        if (layout.statusArea.contains(pos) && _actions.showError) {
            _actions.showError(row);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

// Tooltips for what is only painted: the cancel column, and the retry part of the status pill.
// Whatever finds no text here goes on to the base class, which shows the model's own tooltip if
// there is one.
bool TransfersTableDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    if (!event || !index.isValid() || index.row() >= _model->rows().size())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const TransferJob& row = _model->rowAt(index.row());
    // The tip covers the whole cell, not just the icon's square that takes presses.
    if (index.column() == JobTransferNotifier::cancelColumn && showsCancel(row)) {
        QToolTip::showText(event->globalPos(), textsOf(_model).cancel(), view);
        return true;
    }
    if (index.column() == JobTransferNotifier::statusColumn && !transferRowNextAttempt(row)) {
        const TransferJobStatusInfo info = row.statusInfo();
        const RetryButton retry = transferRowRetryButton(row, info.status);
        const StatusLayout layout = statusLayout(option.rect, option.font, retry != RetryButton::hidden);
        // A disabled retry explains why it is unavailable, an enabled one may tell how the job
        // would resume. A row without a group falls back to the no recorded call reason, in line
        // with transferRowRetryButton().
        if (retry != RetryButton::hidden && layout.retry.contains(event->pos())) {
            const auto group = row.jobGroupInfo();
            QString tip;
            if (retry == RetryButton::disabled)
                tip = retryUnavailableMessage(textsOf(_model),
                                              group ? group->retryAvailability() : RetryAvailability::noRecordedCall);
            else if (const auto hint = retryResumeHint(textsOf(_model), group ? std::optional(group->jobGroupType)
                                                                              : std::nullopt))
                tip = *hint;
            // With no hint to give, the event passes to the base class instead of showing an empty
            // tip.
            if (!tip.isEmpty()) {
                QToolTip::showText(event->globalPos(), tip, view);
                return true;
            }
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace cirrodesk
