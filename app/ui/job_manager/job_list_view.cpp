/*
 * Shows the jobs as a table with fixed columns, where a delegate paints the cells from the model's
 * roles and clicks are turned into signals for the owner. The view remembers where the mouse was
 * pressed, because Qt's clicked signal carries only an index; handleClick then uses both to choose
 * one signal. Painting and click handling test the same roles and share the schedule icon's
 * rectangle, so a change to what a cell shows usually needs the matching change in handleClick.
 * Selection and expansion are read from the model, not kept in the view.
 */
#include "ui/job_manager/job_list_view.h"

#include "job_manager/job_list_model.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_item.h"
#include "ui/components/elided_header.h"
#include "ui/job_manager/job_list_glyphs.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <array>

namespace cirrodesk {

namespace {

// Pixel widths by column index, 1090 together. The array also sets the range columnWidth accepts,
// so a further model column needs an entry here or its size hint has width 0.
constexpr std::array<int, 8> kJobListColumnWidths { 40, 220, 90, 300, 150, 120, 100, 70 };

QColor jobListSelectedFill(const AppTheme& theme)
{
    // Mostly transparent, so the background still shows through the selected row.
    QColor fill = theme.color(ColorRole::primary);
    fill.setAlphaF(0.12);
    return fill;
}

} // namespace

QRect JobListDelegate::scheduleIconRect(const QRect& cell)
{
    // 8 pixels from the cell's left edge and centred vertically. Used both to paint the icon and
    // to test clicks on it, so the two cannot drift apart.
    return QRect(cell.left() + 8, cell.center().y() - 12, 24, 24);
}

QSize JobListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // Depends on the column alone; long texts are elided instead of widening the cell.
    return QSize(JobListView::columnWidth(index.column()), JobListView::kRowHeight);
}

// Writes known in each case, so the pointer must not be null. An unknown remote gives the local
// disk's icon or a null image, as the caller asks; a known remote always goes through the cache.
QImage JobListDelegate::remoteIcon(const QVariant& remoteName, bool fallBackToLocal, bool* known) const
{
    const QString name = remoteName.isNull() ? QString() : remoteName.toString();
    const std::optional<RemoteItem> item = FetchRemoteList::instance().getRemoteItem(name);
    *known = item.has_value();
    if (!item)
        return fallBackToLocal ? RemoteItem::getLocalIconImage(30) : QImage();
    // Brand colours are adjusted to the light or dark theme.
    const QString key = name + QLatin1Char('\n') + item->getIconPath()
        + (AppTheme::current().isDark() ? QStringLiteral("\ndark") : QString());
    auto it = _icons.constFind(key);
    if (it == _icons.constEnd())
        it = _icons.insert(key, item->getIconImage(30));
    // A null image stays in the cache as it is, so the icon is not loaded again at each repaint;
    // the local icon takes its place only in the result.
    return it->isNull() ? RemoteItem::getLocalIconImage(30) : *it;
}

// Draws the title with a second line below it: a symbol and subtitle for a batch, the remotes'
// icons for a single job. The schedule icon, when there is one, stands to the left of both lines.
void JobListDelegate::paintName(QPainter* painter, const QRect& cell, const QModelIndex& index) const
{
    const AppTheme& theme = AppTheme::current();
    QRect area = cell.adjusted(8, 0, -4, 0);
    if (index.data(JobListModel::scheduleEnabledRole).toBool()) {
        paintJobListGlyph(*painter, JobListGlyph::repeatEvent, scheduleIconRect(cell), theme.color(ColorRole::onSurface));
        // The icon covers offsets 8 to 31 and right() is its last pixel, so the text starts at 31
        // + 9 = 40, a gap of 8.
        area.setLeft(scheduleIconRect(cell).right() + 9);
    }
    const bool batch = index.data(JobListModel::isBatchRole).toBool();
    QFont titleFont = theme.font(TextStyle::bodyMedium);
    if (batch)
        titleFont.setWeight(QFont::Medium);
    const QFontMetrics metrics(titleFont);
    // The two lines are centred as one block. With a font height of 20, a job needs 20 + 4 + 30 =
    // 54 and starts 27 above the centre; a batch needs 48 and starts 24 above it.
    const int secondLine = batch ? 24 : 30;
    const int blockHeight = metrics.height() + 4 + secondLine;
    const int top = cell.center().y() - blockHeight / 2;
    painter->setFont(titleFont);
    painter->setPen(theme.color(ColorRole::onSurface));
    painter->drawText(QRect(area.left(), top, area.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(index.data().toString(), Qt::ElideRight, area.width()));
    const int lineTop = top + metrics.height() + 4;
    if (batch) {
        paintJobListGlyph(*painter, JobListGlyph::batch, QRectF(area.left(), lineTop, 24, 24),
                          theme.color(ColorRole::primary));
        painter->setFont(theme.font(TextStyle::bodySmall));
        painter->setPen(theme.color(ColorRole::onSurfaceVariant));
        painter->drawText(QRect(area.left() + 28, lineTop, area.width() - 28, 24), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(JobListModel::subtitleRole).toString());
        return;
    }

    // The job's icons: its remotes and the operation between them.
    const int type = index.data(JobListModel::jobTypeRole).toInt();
    // These are the types that have their own case in the switch below. For them an unrecognised
    // remote is drawn as the local disk; for other types it is left out.
    const bool knownType = type >= 3 && type <= 9;
    const QColor glyphColour = theme.color(ColorRole::onSurface);
    // The left edge of the next icon, moved on by the two lambdas. For type 5 with the area at 0,
    // the source is at 0, the arrow at 34 and the destination at 34 + 24 = 58.
    int x = area.left();
    auto drawRemote = [&](int role) {
        bool known = false;
        const QImage image = remoteIcon(index.data(role), knownType, &known);
        // Returning before x moves leaves no gap for a remote that is not shown.
        if (image.isNull())
            return;
        painter->drawImage(QRect(x, lineTop, 30, 30), image);
        x += 34;
    };
    auto drawGlyph = [&](JobListGlyph glyph, int size) {
        // Centred on the 30 pixel line of the remote icons: a glyph of 20 is moved down by 5, one
        // of 24 by 3.
        paintJobListGlyph(*painter, glyph, QRectF(x, lineTop + (30 - size) / 2.0, size, size), glyphColour);
        x += size + 4;
    };
    switch (type) {
    case 3:
        drawRemote(JobListModel::sourceRemoteRole);
        drawGlyph(JobListGlyph::bin, 20);
        break;
    case 4:
        drawRemote(JobListModel::destinationRemoteRole);
        drawGlyph(JobListGlyph::rename, 20);
        break;
    case 5:
        drawRemote(JobListModel::sourceRemoteRole);
        drawGlyph(JobListGlyph::arrowDown, 20);
        drawRemote(JobListModel::destinationRemoteRole);
        break;
    case 6:
        drawRemote(JobListModel::destinationRemoteRole);
        drawGlyph(JobListGlyph::newFolder, 20);
        break;
    case 7:
    case 9:
        drawRemote(JobListModel::sourceRemoteRole);
        drawGlyph(JobListGlyph::arrowRight, 24);
        drawRemote(JobListModel::destinationRemoteRole);
        break;
    case 8:
        drawRemote(JobListModel::sourceRemoteRole);
        drawGlyph(JobListGlyph::arrowsOpposed, 24);
        drawRemote(JobListModel::destinationRemoteRole);
        break;
    // Without a known operation there is no symbol, just the remotes that were recognised.
    default:
        drawRemote(JobListModel::sourceRemoteRole);
        drawRemote(JobListModel::destinationRemoteRole);
        break;
    }
}

void JobListDelegate::paintDetails(QPainter* painter, const QRect& cell, const QModelIndex& index) const
{
    const AppTheme& theme = AppTheme::current();
    const QRect area = cell.adjusted(0, 0, -8, 0);
    // Relies on paint having set the body font on the painter beforehand.
    const QFontMetrics metrics(painter->font());
    painter->setPen(theme.color(ColorRole::onSurface));
    // A job with a single place shows the model's display text over the full width.
    if (!index.data(JobListModel::twoSidedRole).toBool()) {
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data().toString(), Qt::ElideRight, area.width()));
        return;
    }
    // The 22 is the arrow's 14 plus a gap of 4 on each side. A cell of 300 leaves an area of 292,
    // so a side is 135.
    const int side = (area.width() - 22) / 2;
    const QString source = index.data(JobListModel::placeSourceRole).toString();
    const QString destination = index.data(JobListModel::placeDestinationRole).toString();
    // A short source takes only the width it needs and the destination gets the rest. A source of
    // 60 in that area puts the arrow at 64 and the destination at 82.
    const int sourceWidth = std::min(side, metrics.horizontalAdvance(source));
    painter->drawText(QRect(area.left(), area.top(), sourceWidth, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(source, Qt::ElideRight, side));
    const int glyphLeft = area.left() + sourceWidth + 4;
    // Type 8 gets the opposed arrows here as it does in the name column.
    const auto glyph = index.data(JobListModel::jobTypeRole).toInt() == 8 ? JobListGlyph::arrowsOpposed
                                                                           : JobListGlyph::arrowRight;
    paintJobListGlyph(*painter, glyph, QRectF(glyphLeft, area.center().y() - 7, 14, 14),
                      theme.color(ColorRole::onSurfaceVariant));
    painter->setPen(theme.color(ColorRole::onSurface));
    const int destinationLeft = glyphLeft + 18;
    painter->drawText(QRect(destinationLeft, area.top(), area.right() - destinationLeft, area.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(destination, Qt::ElideRight, area.right() - destinationLeft));
}

// Background first, then the line at the bottom, then the content on top. The default font and pen
// are set before the switch, and the cases change them as needed; save and restore keep those
// changes out of the next cell.
void JobListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const AppTheme& theme = AppTheme::current();
    const QRect cell = option.rect;
    painter->save();
    // Keeps icons and texts from running into the neighbouring cells when a column is too narrow
    // for them.
    painter->setClipRect(cell);
    // Selection wins over hover and comes from the model's role, since the view's own selection is
    // switched off.
    if (index.data(JobListModel::selectedRole).toBool())
        painter->fillRect(cell, jobListSelectedFill(theme));
    else if (option.state & QStyle::State_MouseOver)
        painter->fillRect(cell, AppColors::of(theme).hoverBackground);
    painter->setPen(theme.color(ColorRole::outlineVariant));
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    painter->setFont(theme.font(TextStyle::bodyMedium));
    painter->setPen(theme.color(ColorRole::onSurface));

    const auto column = JobListColumn(index.column());
    const bool batch = index.data(JobListModel::isBatchRole).toBool();
    const QFontMetrics metrics(painter->font());
    switch (column) {
    case JobListColumn::expand:
        // The same condition guards the click on this column, so the arrow appears just where a
        // click expands the row.
        if (!batch && index.data(JobListModel::hasChildrenRole).toBool()) {
            const auto glyph = index.data(JobListModel::expandedRole).toBool() ? JobListGlyph::chevronDown
                                                                                : JobListGlyph::chevronRight;
            paintJobListGlyph(*painter, glyph, QRectF(cell.center().x() - 11, cell.center().y() - 11, 24, 24),
                              theme.color(ColorRole::onSurface));
        }
        break;
    case JobListColumn::name:
        paintName(painter, cell, index);
        break;
    case JobListColumn::details:
        paintDetails(painter, cell, index);
        break;
    // A scheduled batch gets a clock and the primary colour. Another scheduled job is underlined
    // like a link, because a click on this cell opens its schedule. Without a schedule it is plain
    // text.
    case JobListColumn::upcoming: {
        const bool scheduled = index.data(JobListModel::scheduleEnabledRole).toBool();
        QRect area = cell.adjusted(0, 0, -8, 0);
        if (scheduled && batch) {
            paintJobListGlyph(*painter, JobListGlyph::clock, QRectF(area.left(), area.center().y() - 7, 14, 14),
                              theme.color(ColorRole::primary));
            // Makes room for the clock's 14 pixels and a gap of 4.
            area.setLeft(area.left() + 18);
            painter->setPen(theme.textColor(ColorRole::primary));
        } else if (scheduled) {
            QFont font = painter->font();
            font.setUnderline(true);
            painter->setFont(font);
        }
        // Measured with the painter's present font, which may just have been underlined.
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(painter->font()).elidedText(index.data().toString(), Qt::ElideRight, area.width()));
        break;
    }
    case JobListColumn::history:
        paintJobListGlyph(*painter, JobListGlyph::history, QRectF(cell.center().x() - 9, cell.center().y() - 9, 18, 18),
                          theme.color(ColorRole::onSurface));
        break;
    // The remaining columns are plain text, aligned as the model says.
    default: {
        const QRect area = cell.adjusted(0, 0, -4, 0);
        const int alignment = index.data(Qt::TextAlignmentRole).toInt();
        painter->drawText(area, alignment, metrics.elidedText(index.data().toString(), Qt::ElideRight, area.width()));
        break;
    }
    }
    painter->restore();
}

int JobListView::columnWidth(int column)
{
    // The column comes from a caller's index, so it is checked before it is used on the array.
    if (column < 0 || column >= int(kJobListColumnWidths.size()))
        return 0;
    return kJobListColumnWidths[size_t(column)];
}

JobListView::JobListView(JobListModel* model, QWidget* parent)
    : QTableView(parent)
{
    setObjectName(QStringLiteral("jobList"));
    ElidedHeader::install(this);
    setModel(model);
    setItemDelegate(new JobListDelegate(this));
    setShowGrid(false);
    // The selected rows are the model's state, read through selectedRole; a selection kept by Qt
    // would be a second one beside it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setFixedHeight(kHeaderHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    QFont headerFont = AppTheme::current().font(TextStyle::bodyMedium);
    headerFont.setWeight(QFont::DemiBold);
    horizontalHeader()->setFont(headerFont);
    // Has to follow setModel: the header ignores a width for a section that does not exist yet.
    for (int column = 0; column < int(kJobListColumnWidths.size()); ++column)
        setColumnWidth(column, kJobListColumnWidths[size_t(column)]);
    // Qt reports a click only when press and release hit the same cell, so the stored press
    // position lies inside the cell of this index.
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
        handleClick(index, _pressPosition);
    });
    // The first click of the pair has already gone through handleClick, so a receiver sees that
    // signal before this one.
    connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit rowDoubleClicked(index.row());
    });
}

void JobListView::resizeEvent(QResizeEvent* event)
{
    // The base class goes first, so that the viewport's width below is the new one.
    QTableView::resizeEvent(event);
    // Narrower than the columns: the sideways scrollbar stays in view.
    setHorizontalScrollBarPolicy(viewport()->width() < kListWidth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

void JobListView::mousePressEvent(QMouseEvent* event)
{
    // Kept in viewport coordinates, the same that visualRect uses in handleClick.
    _pressPosition = event->position().toPoint();
    QTableView::mousePressEvent(event);
}

// The first matching test sends its signal and returns, so a click gives at most one signal. What
// no test claims ends as rowClicked.
void JobListView::handleClick(const QModelIndex& index, const QPoint& position)
{
    if (!index.isValid())
        return;
    const auto column = JobListColumn(index.column());
    const bool batch = index.data(JobListModel::isBatchRole).toBool();
    const bool scheduled = index.data(JobListModel::scheduleEnabledRole).toBool();
    if (column == JobListColumn::expand && !batch && index.data(JobListModel::hasChildrenRole).toBool()) {
        // Carries the job's id, whereas the other signals carry the row.
        emit expandClicked(index.data(JobListModel::jobIdRole).toLongLong());
        return;
    }
    // Only the icon itself counts; a click beside it in the same cell goes on to rowClicked.
    if (column == JobListColumn::name && scheduled
        && JobListDelegate::scheduleIconRect(visualRect(index)).contains(position)) {
        emit scheduleClicked(index.row());
        return;
    }
    // A scheduled batch is left out: a click on its upcoming cell counts as a click on the row,
    // and its schedule is reached through the icon in the name column.
    if (column == JobListColumn::upcoming && scheduled && !batch) {
        emit scheduleClicked(index.row());
        return;
    }
    // Holds for batches and single jobs alike, as paint draws the symbol in each row.
    if (column == JobListColumn::history) {
        emit historyClicked(index.row());
        return;
    }
    emit rowClicked(index.row());
}

} // namespace cirrodesk
