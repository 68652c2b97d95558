/*
 * Shows the rows of a CompareSession as a table with the left file, a sign and the right file, and
 * turns mouse input into changes of the session's selection. The model keeps no rows, just their
 * count, and reads each item from the session when a cell is drawn. Clicks and drags in the view
 * edit the selection held by the session, then emit the session's selectionChanged, which makes
 * the model renew the backgrounds and the viewport repaint. Scrolling, the selection band and the
 * dividers share one geometry: pixel offsets and rows of kRowPitch.
 */
#include "ui/compare/compare_result_view.h"

#include "base/filesize_formatter.h"
#include "compare/compare_session.h"
#include "explorer/list_selection.h"
#include "explorer/modifier_keys.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/app_icons.h"
#include "ui/components/drag_selection_painter.h"
#include "ui/components/elided_header.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVariantAnimation>

#include <cmath>

namespace cirrodesk {

namespace {

// A sign that is off is muted whatever its kind. The return after the switch covers a value
// outside the listed signs.
QColor compareSignColour(CompareSign sign, bool on)
{
    const AppColors colours = AppColors::current();
    if (!on)
        return colours.muted;
    switch (sign) {
    case CompareSign::copyToRight:
        return colours.success;
    case CompareSign::copyToLeft:
        return colours.info;
    case CompareSign::equal:
        return colours.success;
    case CompareSign::notEqual:
        return colours.warning;
    case CompareSign::error:
        return colours.danger;
    }
    return colours.muted;
}

void compareDrawArrow(QPainter& painter, const QRectF& box, bool right)
{
    const qreal midY = box.center().y();
    const qreal left = box.left() + box.width() * 0.15;
    const qreal rightX = box.right() - box.width() * 0.15;
    const qreal head = box.width() * 0.3;
    QPainterPath path;
    if (right) {
        path.moveTo(left, midY);
        path.lineTo(rightX, midY);
        path.moveTo(rightX - head, midY - head);
        path.lineTo(rightX, midY);
        path.lineTo(rightX - head, midY + head);
    } else {
        path.moveTo(rightX, midY);
        path.lineTo(left, midY);
        path.moveTo(left + head, midY - head);
        path.lineTo(left, midY);
        path.lineTo(left + head, midY + head);
    }
    painter.drawPath(path);
}

} // namespace

QPixmap compareSignPixmap(CompareSign sign, bool on, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The white sign reads on its tile; where white does not stand out from
    // the surface (the light theme), the tile itself reads on the surface.
    QColor colour = readableOn(compareSignColour(sign, on), Qt::white);
    const QColor surface = AppTheme::current().color(ColorRole::surface);
    if (colourContrast(Qt::white, surface) < 4.5)
        colour = readableOn(colour, surface);
    // The half-pixel inset keeps the smoothed edge of the tile inside the pixmap.
    const QRectF box(0.5, 0.5, size - 1.0, size - 1.0);
    // A rounded tile in the sign's colour, the sign in white on it.
    painter.setPen(Qt::NoPen);
    // The order matters: the tile is filled without a pen, then the brush is taken away so that
    // the sign is stroked without being filled.
    painter.setBrush(colour);
    painter.drawRoundedRect(box, size * 0.22, size * 0.22);
    // The stroke grows with the size but is at least 1.5 wide: 2.2 at size 20, and 1.5 at size 12,
    // where 11% would be 1.32.
    QPen pen(Qt::white, std::max(1.5, size * 0.11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The left and right ends of the horizontal bars; at size 20 they are 5.5 and 14.5.
    const qreal l = box.left() + size * 0.25;
    const qreal r = box.right() - size * 0.25;
    switch (sign) {
    case CompareSign::copyToRight:
        compareDrawArrow(painter, box, true);
        break;
    case CompareSign::copyToLeft:
        compareDrawArrow(painter, box, false);
        break;
    case CompareSign::equal:
        painter.drawLine(QPointF(l, size * 0.38), QPointF(r, size * 0.38));
        painter.drawLine(QPointF(l, size * 0.62), QPointF(r, size * 0.62));
        break;
    case CompareSign::notEqual:
        painter.drawLine(QPointF(l, size * 0.38), QPointF(r, size * 0.38));
        painter.drawLine(QPointF(l, size * 0.62), QPointF(r, size * 0.62));
        painter.drawLine(QPointF(size * 0.62, size * 0.2), QPointF(size * 0.38, size * 0.8));
        break;
    case CompareSign::error:
        painter.drawLine(QPointF(size * 0.5, size * 0.22), QPointF(size * 0.5, size * 0.58));
        // With a round cap a point is drawn as a disc as wide as the pen, which makes the dot of
        // the exclamation mark.
        painter.drawPoint(QPointF(size * 0.5, size * 0.76));
        break;
    }
    return pixmap;
}

// An error outranks the comparison type, so a failed row shows the error sign whatever its type
// says. A row of type none has no sign, and its cell stays empty.
std::optional<CompareSign> compareSignOf(const CompareItem& row)
{
    if (row.hasError)
        return CompareSign::error;
    switch (row.type) {
    case FileComparisonType::copyToRight:
        return CompareSign::copyToRight;
    case FileComparisonType::copyToLeft:
        return CompareSign::copyToLeft;
    case FileComparisonType::equal:
        return CompareSign::equal;
    case FileComparisonType::notEqual:
        return CompareSign::notEqual;
    case FileComparisonType::none:
        break;
    }
    return std::nullopt;
}

// ---- model --------------------------------------------------------------------------

CompareResultModel::CompareResultModel(CompareSession* session, QObject* parent)
    : QAbstractTableModel(parent)
    , _session(session)
{
    // The count is kept here rather than asked of the session each time. Views need rowCount() to
    // change between the begin and end calls, while the session's own count may have moved before
    // its signal arrives.
    _rows = session->shownCount();
    connect(session, &CompareSession::rowsCleared, this, [this] {
        beginResetModel();
        _rows = _session ? _session->shownCount() : 0;
        endResetModel();
    });
    connect(session, &CompareSession::shownRowsReset, this, [this] {
        beginResetModel();
        _rows = _session ? _session->shownCount() : 0;
        endResetModel();
    });
    connect(session, &CompareSession::rowsAppended, this, [this](int first, int count) {
        // An append is taken as an insertion only if it starts where the known rows end. With 10
        // rows, first 10 and count 5 insert rows 10 to 14; any other first means that the counts
        // have drifted apart, and a reset reads the count anew.
        if (first != _rows) {
            beginResetModel();
            _rows = _session ? _session->shownCount() : 0;
            endResetModel();
            return;
        }
        beginInsertRows({}, first, first + count - 1);
        _rows += count;
        endInsertRows();
    });
    connect(session, &CompareSession::rowsUpdated, this, [this] {
        // With no rows there is no valid index to name in the signal.
        if (_rows > 0)
            emit dataChanged(index(0, 0), index(_rows - 1, columnCount_ - 1));
    });
    connect(session, &CompareSession::selectionChanged, this, [this] {
        // Naming the role tells the views that just the background has changed, not texts or
        // icons.
        if (_rows > 0)
            emit dataChanged(index(0, 0), index(_rows - 1, columnCount_ - 1), { Qt::BackgroundRole });
    });
}

int CompareResultModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gets 0; the same holds for the columns.
    return parent.isValid() ? 0 : _rows;
}

int CompareResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columnCount_);
}

// Gives the time in the local zone, to the minute: "2024-03-05T14:30:00Z" becomes "03/05/2024
// 14:30" where local time is UTC. An empty or unreadable text gives an empty cell, not an error.
QString CompareResultModel::formatModTime(const QString& modTime)
{
    if (modTime.isEmpty())
        return QString();
    QDateTime time = QDateTime::fromString(modTime, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(modTime, Qt::ISODate);
    if (!time.isValid())
        return QString();
    return time.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm"));
}

QVariant CompareResultModel::data(const QModelIndex& index, int role) const
{
    if (!_session || !index.isValid() || index.row() >= _rows)
        return {};
    // The item is fetched afresh for each call and may be null, for instance if the session holds
    // fewer rows than _rows still says.
    const CompareItem* row = _session->shownItem(index.row());
    if (!row)
        return {};
    const int column = index.column();
    // This relies on the column order: the left file's columns come before sign, the right file's
    // after it. The sign column itself counts as right, so code that uses entry without checking
    // the column follows the right file there.
    const bool leftSide = column < sign;
    const std::optional<CompactFileItem>& entry = leftSide ? row->left : row->right;
    const AppTheme& theme = AppTheme::current();

    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        // A file that exists on one side only leaves the other side's cells empty.
        if (column == sign || !entry)
            return {};
        if (column == leftName || column == rightName)
            return entry->Name;
        // Comes after the names, so a folder shows its name but neither size nor date.
        if (entry->IsDir)
            return {};
        if (column == leftSize || column == rightSize)
            return FileSizeFormatter::readableFileSize(double(entry->Size));
        return formatModTime(entry->ModTime);
    }
    case Qt::DecorationRole:
        if (column == sign) {
            if (const std::optional<CompareSign> kind = compareSignOf(*row))
                return compareSignPixmap(*kind, true, 20);
            return {};
        }
        if ((column == leftName || column == rightName) && entry && entry->IsDir)
            return appIcon(AppIcon::folder, AppColors::current().folder, 18);
        return {};
    case Qt::BackgroundRole: {
        // Checked first, so that the selection's tint wins over the colours of folder and file
        // rows.
        if (_session->selection().isSelected(row->id)) {
            QColor blue(Qt::blue);
            blue.setAlphaF(0.2);
            return blue;
        }
        // One side being a folder is enough, as the other side may have no entry.
        const bool folderRow = (row->left && row->left->IsDir) || (row->right && row->right->IsDir);
        if (folderRow)
            return theme.color(ColorRole::surface);
        QColor bright = theme.color(ColorRole::surfaceBright);
        bright.setAlpha(200);
        return bright;
    }
    case Qt::ForegroundRole:
        if (entry && entry->IsDir) {
            QColor faded = theme.color(ColorRole::onSurface);
            faded.setAlphaF(0.75);
            return faded;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (column == sign)
            return int(Qt::AlignCenter);
        if (column == leftSize || column == rightSize || column == leftDate || column == rightDate)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant CompareResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole) {
        // Mirrors the two halves: headings left of the sign are aligned left, the sign's and those
        // after it right.
        return section < sign ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole)
        return {};
    const AppLocalizations& l = textsOf(_session);
    switch (section) {
    case leftName:
    case rightName:
        return l.name();
    case leftSize:
    case rightSize:
        return l.size();
    case leftDate:
    case rightDate:
        return l.dateModified();
    default:
        return QString();
    }
}

// ---- view ---------------------------------------------------------------------------

CompareResultView::CompareResultView(CompareSession* session, QWidget* parent)
    : QTableView(parent)
    , _session(session)
    , _model(new CompareResultModel(session, this))
{
    setObjectName(QStringLiteral("compareResultList"));
    ElidedHeader::install(this);
    // The model must be in place before the column settings below, which address sections by
    // number.
    setModel(_model);
    // Qt's own selection is off because the session holds the selection; the model paints it
    // through the background role.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    // Makes the scroll bar's value a pixel offset. scrollTargetFor, updateBand and paintEvent
    // calculate with it as such and would go wrong with scrolling by item.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMouseTracking(false);
    verticalHeader()->hide();
    // A fixed mode with the minimum and default both at kRowPitch gives rows of equal height, so a
    // row's top is its number times the pitch.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(kRowPitch);
    verticalHeader()->setDefaultSectionSize(kRowPitch);
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    // Sets the mode for all columns, so it must come before the two name columns are set to
    // stretch and share the width that is left.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(CompareResultModel::leftName, QHeaderView::Stretch);
    header->setSectionResizeMode(CompareResultModel::rightName, QHeaderView::Stretch);
    for (int column : { int(CompareResultModel::leftSize), int(CompareResultModel::rightSize) })
        header->resizeSection(column, 80);
    for (int column : { int(CompareResultModel::leftDate), int(CompareResultModel::rightDate) })
        header->resizeSection(column, 125);
    header->resizeSection(CompareResultModel::sign, 34);
    setIconSize(QSize(20, 20));

    _scroll = new QVariantAnimation(this);
    _scroll->setDuration(300);
    _scroll->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
    connect(session, &CompareSession::selectionChanged, viewport(), qOverload<>(&QWidget::update));
}

// Puts the middle of the row at the middle of the viewport. If the pitch were 30 and the viewport
// 400 high, row 20 would give 600 - 200 + 15 = 415. Near either end the result is held to the
// scroll bar's range, so those rows end up off centre.
int CompareResultView::scrollTargetFor(int position) const
{
    const int target = position * kRowPitch - viewport()->height() / 2 + kRowPitch / 2;
    return std::clamp(target, verticalScrollBar()->minimum(), verticalScrollBar()->maximum());
}

void CompareResultView::scrollToPosition(int position)
{
    // A running animation is stopped first, and the new one starts from where the bar stands now,
    // so a second request during a scroll carries on without a jump.
    _scroll->stop();
    _scroll->setStartValue(verticalScrollBar()->value());
    _scroll->setEndValue(scrollTargetFor(position));
    _scroll->start();
}

// Only notes where the button went down. Whether this is a click or a drag is settled later, by
// the move and release handlers, so the selection is not touched yet. Other buttons, and presses
// while the view is not interactive, are accepted and dropped.
void CompareResultView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_interactive || !_session) {
        event->accept();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    _pressed = true;
    _dragging = false;
    _dragStart = event->position().toPoint();
    _dragEnd = _dragStart;
    event->accept();
}

void CompareResultView::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressed || !_session) {
        event->accept();
        return;
    }
    _dragEnd = event->position().toPoint();
    // Small movements of the hand still count as a click. Once the distance is reached the drag
    // lasts until release, even if the pointer comes back, and the old selection is cleared once,
    // with its anchor kept.
    if (!_dragging && (_dragEnd - _dragStart).manhattanLength() >= QApplication::startDragDistance()) {
        _dragging = true;
        _session->selection().clearKeepAnchor();
    }
    if (_dragging)
        updateBand();
    event->accept();
}

void CompareResultView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_pressed || !_session) {
        event->accept();
        return;
    }
    // Reset before the two cases part, so that a drag and a click both leave the view ready for
    // the next press.
    _pressed = false;
    if (_dragging) {
        // The release may lie beyond the last move, so the band is brought up to date once more.
        // The repaint after _dragging is cleared removes its rectangle.
        _dragEnd = event->position().toPoint();
        updateBand();
        _dragging = false;
        viewport()->update();
        event->accept();
        return;
    }
    const int row = rowAt(event->position().toPoint().y());
    // A click below the last row gives -1 and leaves the selection alone.
    if (row >= 0) {
        const ListModifiers keys = listModifiersOf(event->modifiers());
        CompareClickModifiers modifiers;
        // A key counts as held if either the event or the key provider says so.
        modifiers.control = keys.control || ModifierKeys::ctrlKeyDownProvider().value();
        modifiers.shift = keys.shift || ModifierKeys::shiftKeyDownProvider().value();
        // tap works on the ids in the order shown, which row indexes into. The signals go out only
        // if it returns true, and the view emits the session's signal itself after the edit.
        if (_session->selection().tap(_session->shownIds(), row, modifiers)) {
            emit _session->selectionChanged();
            emit selectionEdited();
        }
    }
    event->accept();
}

void CompareResultView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second click is one more click, as the first.
    mousePressEvent(event);
}

void CompareResultView::updateBand()
{
    // The drag points are in viewport coordinates; adding the scroll offset turns them into
    // positions in the whole list. At offset 300, a point at y 40 lies at 340.
    const int offset = verticalScrollBar()->value();
    const std::optional<std::pair<int, int>> rows = CompareSelection::bandRows(
        _dragStart.y() + offset, _dragEnd.y() + offset, kRowPitch, kRowHeight, _session->shownCount());
    if (rows)
        _session->selection().selectBand(_session->shownIds(), rows->first, rows->second);
    else
        _session->selection().clearKeepAnchor();
    emit _session->selectionChanged();
    emit selectionEdited();
    viewport()->update();
}

void CompareResultView::paintEvent(QPaintEvent* event)
{
    // The base class paints the cells first; the dividers and the band go on top and would
    // otherwise be covered by the row backgrounds.
    QTableView::paintEvent(event);
    QPainter painter(viewport());
    // The dividers between rows.
    const QColor divider = AppColors::current().divider;
    const int offset = verticalScrollBar()->value();
    const int first = std::max(0, offset / kRowPitch);
    // Just the rows in sight get a divider. With an empty model last is -1 and the loop does not
    // run.
    const int last = std::min(_model->rowCount() - 1, (offset + viewport()->height()) / kRowPitch);
    for (int i = first; i <= last; ++i) {
        // The line sits kRowHeight below the row's top, directly under the row's own height and
        // within its pitch.
        const int y = i * kRowPitch + kRowHeight - offset;
        painter.fillRect(QRect(0, y, viewport()->width(), 1), divider);
    }
    if (_dragging)
        DragSelectionPainter::paint(painter, QRect(_dragStart, _dragEnd).normalized());
}

} // namespace cirrodesk
