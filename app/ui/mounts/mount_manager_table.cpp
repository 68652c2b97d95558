/*
 * Shows the mounts as a table whose cells, buttons included, are painted by a delegate instead of
 * being real widgets. Rows enter through setRows, which hands them to the model, and the delegate
 * reads them back from there while painting. The mouse handlers test clicks against the same
 * button rectangles the delegate paints, so the two cannot drift apart. User actions leave through
 * the callbacks with a copy of the row, and the display changes when setRows is called again.
 * While a row is mounting or unmounting, a timer keeps repainting the viewport to turn its
 * spinner.
 */
#include "ui/mounts/mount_manager_table.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace cirrodesk {

namespace {

// Widths in pixels of every column except the mount point, which takes what is left. A new fixed
// column also has to join the sum in layoutColumns.
constexpr int kMountTableStatusWidth = 160;
constexpr int kMountTableSourceWidth = 250;
constexpr int kMountTableMethodWidth = 90;
constexpr int kMountTableAutoWidth = 50;
constexpr int kMountTableActionsWidth = 170;
constexpr int kMountTablePadding = 8;

QColor mountTableStateColour(MountRowState state)
{
    const AppTheme& theme = AppTheme::current();
    const AppColors colours = AppColors::current();
    switch (state) {
    case MountRowState::error:
        return theme.color(ColorRole::error);
    case MountRowState::disconnected:
        return colours.warning;
    case MountRowState::mounting:
    case MountRowState::unmounting:
        return theme.color(ColorRole::primary);
    case MountRowState::mounted:
        return colours.success;
    case MountRowState::off:
        break;
    }
    // Rows that are off get the normal text colour at 38% opacity.
    QColor disabled = theme.color(ColorRole::onSurface);
    disabled.setAlphaF(0.38);
    return disabled;
}

QColor mountTableSecondLineColour(MountSecondLine::Kind kind)
{
    if (kind == MountSecondLine::Kind::error)
        return AppTheme::current().color(ColorRole::error);
    return AppColors::current().warning;
}

// Decides both whether paintStatus draws an arc and whether updateSpinner runs the timer. The two
// have to agree, or an arc would stand still.
bool mountTableBusy(MountRowState state)
{
    return state == MountRowState::mounting || state == MountRowState::unmounting;
}

// The two lines of the source cell.
struct MountSourceLayout {
    // The whole padded cell when there is one line, else its upper half.
    QRect first;
    // Empty when there is one line.
    QRect second;
};

// Shared by painting and tooltips, so the hover zones match the drawn lines. The second line takes
// the odd pixel: a cell 47 high leaves 39 inside the padding, split into 19 and 20.
MountSourceLayout mountSourceLayout(const QRect& cell, bool twoLines)
{
    const QRect inner = cell.adjusted(kMountTablePadding, 4, -kMountTablePadding, -4);
    if (!twoLines)
        return { inner, QRect() };
    const int half = inner.height() / 2;
    return { QRect(inner.left(), inner.top(), inner.width(), half),
             QRect(inner.left(), inner.top() + half, inner.width(), inner.height() - half) };
}

// Draws each cell completely from the model's row and does not call the base class's paint, so the
// error tint and the selection background have to be drawn here as well.
class MountManagerDelegate : public QStyledItemDelegate {
public:
    explicit MountManagerDelegate(MountManagerTable* table)
        : QStyledItemDelegate(table)
        , _table(table)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const MountRowView& row = _table->tableModel()->rowAt(index.row());
        const AppTheme& theme = AppTheme::current();
        const AppLocalizations& texts = textsOf(_table);
        // The view uses one painter for many cells, so pen, brush, font and hints are put back by
        // the restore at the end. An early return in between would leak them into the next cell.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The tint goes down first and the selection over it. Each cell fills only its own
        // rectangle, and together they colour the whole row.
        if (row.state == MountRowState::error) {
            QColor tint = theme.color(ColorRole::error);
            tint.setAlphaF(0.06);
            painter->fillRect(option.rect, tint);
        }
        if (option.state & QStyle::State_Selected) {
            painter->fillRect(option.rect, AppColors::current().hoverBackground);
        }
        const QRect cell = option.rect;
        QFont bold = option.font;
        bold.setBold(true);
        const QColor textColour = theme.color(ColorRole::onSurface);
        switch (index.column()) {
        case MountManagerTableModel::statusColumn:
            paintStatus(painter, cell, row, bold, texts);
            break;
        case MountManagerTableModel::sourceColumn:
            paintSource(painter, cell, row, option.font, bold, texts);
            break;
        case MountManagerTableModel::mountPointColumn:
        case MountManagerTableModel::methodColumn: {
            const QString text = mountRowDash(index.column() == MountManagerTableModel::mountPointColumn ? row.mountPoint
                                                                                                           : row.method);
            const QRect inner = cell.adjusted(kMountTablePadding, 0, -kMountTablePadding, 0);
            painter->setFont(option.font);
            painter->setPen(textColour);
            painter->drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                              QFontMetrics(option.font).elidedText(text, Qt::ElideRight, inner.width()));
            break;
        }
        case MountManagerTableModel::autoColumn:
            painter->setFont(bold);
            painter->setPen(row.autoMount ? AppColors::current().success : textColour);
            painter->drawText(cell, Qt::AlignCenter, row.autoMount ? QStringLiteral("\u2713") : QStringLiteral("\u2013"));
            break;
        case MountManagerTableModel::actionsColumn:
            paintActions(painter, option, index.row(), row, texts);
            break;
        default:
            break;
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The height is the constant the vertical header also uses, whatever the font or the
        // number of lines.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), MountManagerTable::kRowHeight);
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        // The other columns keep the default tooltip handling.
        if (!event || !index.isValid() || index.column() != MountManagerTableModel::sourceColumn)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const MountRowView& row = _table->tableModel()->rowAt(index.row());
        const std::optional<MountSecondLine> second = mountSecondLine(row, QDateTime::currentDateTime(), textsOf(_table));
        const MountSourceLayout layout = mountSourceLayout(option.rect, second.has_value());
        // Over the second line the tooltip is that line's full text; anywhere else in the cell,
        // padding included, it is the full source. Both may be shortened in the cell.
        const QString tip = second && layout.second.contains(event->pos()) ? second->toolTip : mountRowDash(row.source);
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }

private:
    void paintStatus(QPainter* painter, const QRect& cell, const MountRowView& row, const QFont& bold,
                     const AppLocalizations& texts) const
    {
        const QColor colour = mountTableStateColour(row.state);
        const QRect mark(cell.left() + kMountTablePadding, cell.center().y() - 6, 12, 12);
        if (mountTableBusy(row.state)) {
            QPen pen(colour, 2);
            pen.setCapStyle(Qt::RoundCap);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            // drawArc counts in sixteenths of a degree, anticlockwise, so the negated start angle
            // makes the arc turn clockwise. 270 * 16 draws three quarters of a circle.
            painter->drawArc(mark.adjusted(1, 1, -1, -1), -_table->spinnerAngle() * 16, 270 * 16);
        } else {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
            painter->drawEllipse(mark.adjusted(1, 1, -1, -1));
        }
        // The text starts 8 pixels after the mark and stops short of the cell's right padding;
        // longer labels are elided to that width.
        const QRect label(mark.right() + 8, cell.top(), cell.right() - mark.right() - 8 - kMountTablePadding, cell.height());
        painter->setFont(bold);
        painter->setPen(colour);
        painter->drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(bold).elidedText(mountStateLabel(row.state, texts), Qt::ElideRight, label.width()));
    }

    void paintSource(QPainter* painter, const QRect& cell, const MountRowView& row, const QFont& font, const QFont& bold,
                     const AppLocalizations& texts) const
    {
        const AppTheme& theme = AppTheme::current();
        const std::optional<MountSecondLine> second = mountSecondLine(row, QDateTime::currentDateTime(), texts);
        const MountSourceLayout layout = mountSourceLayout(cell, second.has_value());
        QRect first = layout.first;
        int tagWidth = 0;
        QFont small = font;
        small.setPointSizeF(font.pointSizeF() * 0.85);
        const QString tag = texts.mountKindMediaTag();
        // Six pixels of room on each side of the tag text. The width stays 0 for other rows, which
        // leaves the space to the source.
        if (row.isMedia)
            tagWidth = QFontMetrics(small).horizontalAdvance(tag) + 12;
        const QFontMetrics boldMetrics(bold);
        // The source is shortened so that the tag still fits behind it: in a 250 pixel cell the
        // inner width is 234, and a 50 pixel tag leaves 234 - 50 - 6 = 178. The floor of 10 keeps
        // the width positive when the tag is very wide.
        const QString source
            = boldMetrics.elidedText(mountRowDash(row.source), Qt::ElideRight, std::max(first.width() - tagWidth - 6, 10));
        painter->setFont(bold);
        painter->setPen(theme.color(ColorRole::onSurface));
        painter->drawText(first, Qt::AlignVCenter | Qt::AlignLeft, source);
        if (row.isMedia) {
            // Measured from the shortened text, so the tag sits right behind what is drawn and not
            // at the column's edge.
            const int x = first.left() + boldMetrics.horizontalAdvance(source) + 6;
            const QRect pill(x, first.center().y() - 9, tagWidth, 18);
            QColor back = theme.color(ColorRole::primary);
            back.setAlphaF(0.12);
            painter->setPen(Qt::NoPen);
            painter->setBrush(back);
            painter->drawRoundedRect(pill, 9, 9);
            painter->setFont(small);
            painter->setPen(theme.textColor(ColorRole::primary));
            painter->drawText(pill, Qt::AlignCenter, tag);
        }
        if (second) {
            painter->setFont(font);
            painter->setPen(mountTableSecondLineColour(second->kind));
            // An error keeps its time at the end visible.
            const Qt::TextElideMode mode
                = second->kind == MountSecondLine::Kind::error ? Qt::ElideMiddle : Qt::ElideRight;
            painter->drawText(layout.second, Qt::AlignVCenter | Qt::AlignLeft,
                              QFontMetrics(font).elidedText(second->text, mode, layout.second.width()));
        }
    }

    // Draws both buttons through the widget style so that they look native. With no widget behind
    // them, rectangle, state, palette and font metrics have to be filled in by hand.
    void paintActions(QPainter* painter, const QStyleOptionViewItem& option, int rowIndex, const MountRowView& row,
                      const AppLocalizations& texts) const
    {
        QStyle* style = _table->style();
        QStyleOptionButton primary;
        // Taken from the table and not worked out from option.rect, because the mouse handlers
        // test this very rectangle.
        primary.rect = _table->primaryButtonRect(rowIndex);
        primary.text = mountPrimaryLabel(mountPrimaryAction(row.state), texts);
        primary.state = QStyle::State_Raised;
        // Without this flag the style draws the button disabled. pressPrimary applies the same
        // test to clicks and keys.
        if (mountPrimaryEnabled(row.state))
            primary.state |= QStyle::State_Enabled;
        primary.palette = option.palette;
        primary.fontMetrics = option.fontMetrics;
        style->drawControl(QStyle::CE_PushButton, &primary, painter, _table);

        QStyleOptionButton more;
        more.rect = _table->menuButtonRect(rowIndex);
        more.state = QStyle::State_Raised | QStyle::State_Enabled;
        more.palette = option.palette;
        // Only the button's frame is drawn here; the dots have to follow it or they would be
        // covered.
        style->drawControl(QStyle::CE_PushButtonBevel, &more, painter, _table);
        // The "more" symbol: three dots.
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppTheme::current().color(ColorRole::onSurface));
        const QPointF centre = QRectF(more.rect).center();
        // Steps -1, 0 and 1 put the dots 5 pixels above, on and below the centre.
        for (int i = -1; i <= 1; ++i)
            painter->drawEllipse(QPointF(centre.x(), centre.y() + i * 5.0), 1.8, 1.8);
    }

    // Also the delegate's parent. Supplies the rows, the button rectangles and the spinner angle.
    MountManagerTable* _table;
};

} // namespace

// ---- view ------------------------------------------------------------------

MountManagerTable::MountManagerTable(QWidget* parent)
    : QTableView(parent)
    , _model(new MountManagerTableModel(this))
{
    // Has to come before layoutColumns at the end, since column widths can only be set once the
    // header has sections.
    setModel(_model);
    setItemDelegate(new MountManagerDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setWordWrap(false);
    setMouseTracking(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    // Fixed sections cannot be dragged by the user, which leaves the widths to layoutColumns.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        std::optional<MountSortColumn> column;
        if (section == MountManagerTableModel::statusColumn)
            column = MountSortColumn::state;
        else if (section == MountManagerTableModel::sourceColumn)
            column = MountSortColumn::source;
        else if (section == MountManagerTableModel::mountPointColumn)
            column = MountSortColumn::mountPoint;
        // Qt moves the sort arrow to the clicked column by itself. For a column that cannot be
        // sorted, or with no handler set, showing the current rows again puts the arrow back.
        if (column && onSort)
            onSort(*column);
        else
            setRows(_model->rows(), _model->sortColumn(), _model->sortAscending());
    });
    // The timer only asks for repaints. The angle comes from the clock, so a late tick makes the
    // spinner jump but not slow down.
    _spinnerTimer.setInterval(60);
    connect(&_spinnerTimer, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    // Has to run before the first paint of a busy row, because spinnerAngle reads the elapsed
    // time.
    _spinnerClock.start();
    layoutColumns();
}

// Replaces the rows as given, without sorting them here in the view, and moves the arrow to the
// matching column. The scroll position is saved first and put back afterwards, as a model change
// may move it; with fewer rows the scroll bar clamps it to its new range.
void MountManagerTable::setRows(const QList<MountRowView>& rows, MountSortColumn column, bool ascending)
{
    const int scroll = verticalScrollBar()->value();
    _model->setRows(rows, column, ascending);
    const int section = column == MountSortColumn::state    ? MountManagerTableModel::statusColumn
                      : column == MountSortColumn::source ? MountManagerTableModel::sourceColumn
                                                          : MountManagerTableModel::mountPointColumn;
    // The header draws Qt's ascending order as a downward arrow; an ascending
    // sort here shows an upward one.
    horizontalHeader()->setSortIndicator(section, ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
    verticalScrollBar()->setValue(scroll);
    // Needs the new rows to be in the model already, as it looks for busy ones there.
    updateSpinner();
}

void MountManagerTable::updateSpinner()
{
    bool busy = false;
    for (const MountRowView& row : _model->rows())
        busy = busy || mountTableBusy(row.state);
    // A running timer is left alone, since starting it again would restart its interval and
    // frequent updates could hold back the next tick.
    if (busy && !_spinnerTimer.isActive())
        _spinnerTimer.start();
    else if (!busy)
        _spinnerTimer.stop();
}

int MountManagerTable::spinnerAngle() const
{
    // One degree every 3 ms, so a full turn takes 1080 ms and each 60 ms tick moves the arc by 20
    // degrees. After 540 ms the angle is 180.
    return int((_spinnerClock.elapsed() / 3) % 360);
}

// In viewport coordinates. The button fills the cell up to 6 pixels before the menu button: in a
// 170 pixel cell starting at 0 the menu button starts at 132, so this one starts at 8 and is 118
// wide.
QRect MountManagerTable::primaryButtonRect(int row) const
{
    const QRect cell = visualRect(_model->index(row, MountManagerTableModel::actionsColumn));
    // A row without a visible rectangle yields an empty one, which contains no point and so cannot
    // be clicked.
    if (!cell.isValid())
        return {};
    const int height = 30;
    const int top = cell.center().y() - height / 2 + 1;
    const QRect menu = menuButtonRect(row);
    return QRect(cell.left() + kMountTablePadding, top, menu.left() - 6 - cell.left() - kMountTablePadding, height);
}

QRect MountManagerTable::menuButtonRect(int row) const
{
    const QRect cell = visualRect(_model->index(row, MountManagerTableModel::actionsColumn));
    if (!cell.isValid())
        return {};
    const int size = 30;
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: with the right edge at
    // 169 the square covers 132 to 161.
    return QRect(cell.right() - kMountTablePadding - size + 1, cell.center().y() - size / 2 + 1, size, size);
}

// Builds the menu without showing it. The parent owns it, and each item carries its action number
// as data.
QMenu* MountManagerTable::buildRowMenu(const MountRowView& row, QWidget* parent)
{
    const AppLocalizations& texts = textsOf(this);
    auto* menu = new QMenu(parent);
    menu->setObjectName(mountMenuKey(row.id));
    const auto add = [&](MountMenuAction action, const QString& label) {
        const bool enabled = mountMenuItemEnabled(action, row.state);
        // Only edit and delete explain why they are disabled. Open folder is simply greyed out
        // when the row is not mounted.
        const bool lockedItem = (action == MountMenuAction::edit || action == MountMenuAction::delete_) && !enabled;
        QAction* item = nullptr;
        QWidgetAction* lockedAction = nullptr;
        if (lockedItem) {
            // A locked row's item says why, on a second smaller line.
            auto* widgetAction = new QWidgetAction(menu);
            auto* box = new QWidget(menu);
            auto* layout = new QVBoxLayout(box);
            layout->setContentsMargins(28, 4, 16, 4);
            layout->setSpacing(0);
            auto* title = new QLabel(label, box);
            title->setTextFormat(Qt::PlainText);
            auto* reason = new QLabel(texts.mountMenuUnmountFirst(), box);
            reason->setTextFormat(Qt::PlainText);
            QFont small = reason->font();
            small.setPointSizeF(small.pointSizeF() * 0.85);
            reason->setFont(small);
            layout->addWidget(title);
            layout->addWidget(reason);
            widgetAction->setDefaultWidget(box);
            // The labels do the drawing here; the text is set too so that the item can be
            // identified like the ordinary ones.
            widgetAction->setText(label);
            item = widgetAction;
            lockedAction = widgetAction;
            menu->addAction(item);
        } else {
            item = menu->addAction(label);
        }
        item->setData(int(action));
        item->setEnabled(enabled);
        // Disabling the box also greys the two labels inside it.
        if (lockedAction)
            lockedAction->defaultWidget()->setEnabled(false);
        // Row and action are captured by value because the menu stays open after this function has
        // returned. The handler gets the row as it was when the menu was built, even if setRows
        // has run since.
        connect(item, &QAction::triggered, this, [this, row, action] {
            if (onMenu)
                onMenu(row, action);
        });
    };
    add(MountMenuAction::openFolder, texts.mountMenuOpenFolder());
    add(MountMenuAction::copyPath, texts.mountMenuCopyPath());
    menu->addSeparator();
    add(MountMenuAction::edit, texts.edit());
    add(MountMenuAction::duplicate, texts.duplicate());
    add(MountMenuAction::delete_, texts.delete_());
    return menu;
}

// Returns the open menu, or null for a row outside the table. A menu still open from before is
// closed first.
QMenu* MountManagerTable::openRowMenu(int row)
{
    if (row < 0 || row >= _model->rowCount())
        return nullptr;
    if (_openMenu)
        _openMenu->close();
    QMenu* menu = buildRowMenu(_model->rowAt(row), this);
    // The menu is a child of the table, so without this closed menus would pile up until the table
    // itself goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    _openMenu = menu;
    const QRect button = menuButtonRect(row);
    // popup returns at once, unlike exec, so the caller gets a menu that is still showing. The
    // button's rectangle is in viewport coordinates and has to be mapped from there.
    menu->popup(viewport()->mapToGlobal(button.bottomLeft()));
    return menu;
}

// Common path for a click and the Enter key. A painted button cannot refuse input itself, so the
// busy states are turned away here.
void MountManagerTable::pressPrimary(int row)
{
    if (row < 0 || row >= _model->rowCount())
        return;
    // A copy, because the handler may call setRows and replace the model's rows while it is still
    // using this one.
    const MountRowView view = _model->rowAt(row);
    if (!mountPrimaryEnabled(view.state))
        return;
    if (onPrimary)
        onPrimary(view, mountPrimaryAction(view.state));
}

void MountManagerTable::mousePressEvent(QMouseEvent* event)
{
    // Cleared on every press, so a press elsewhere cannot be completed by a later release over a
    // button.
    _pressedRow = -1;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && index.column() == MountManagerTableModel::actionsColumn) {
        const QPoint at = event->position().toPoint();
        if (primaryButtonRect(index.row()).contains(at) || menuButtonRect(index.row()).contains(at)) {
            _pressedRow = index.row();
            // The base class does not see this press, so the row has to be selected here.
            selectRow(index.row());
            event->accept();
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

// Acts on release, and only over the row where the press began. Dragging to another row cancels
// the click, and letting go between the buttons does nothing.
void MountManagerTable::mouseReleaseEvent(QMouseEvent* event)
{
    // Read and cleared in one step before any handler runs, so each press can act once at most.
    const int pressed = std::exchange(_pressedRow, -1);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && pressed >= 0 && index.isValid() && index.row() == pressed) {
        const QPoint at = event->position().toPoint();
        if (primaryButtonRect(pressed).contains(at)) {
            pressPrimary(pressed);
        } else if (menuButtonRect(pressed).contains(at)) {
            openRowMenu(pressed);
        }
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void MountManagerTable::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The second press of a fast double click arrives here and not in mousePressEvent. In the
    // actions column it is swallowed without setting the pressed row, so double-clicking a button
    // triggers it once.
    if (event->button() == Qt::LeftButton && index.isValid() && index.column() != MountManagerTableModel::actionsColumn) {
        const MountRowView row = _model->rowAt(index.row());
        if (onDoubleTap)
            onDoubleTap(row);
        event->accept();
        return;
    }
    event->accept();
}

void MountManagerTable::keyPressEvent(QKeyEvent* event)
{
    // -1 when there is no current cell; such keys go straight to the base class.
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    if (row >= 0) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            pressPrimary(row);
            event->accept();
            return;
        case Qt::Key_Menu:
            openRowMenu(row);
            event->accept();
            return;
        case Qt::Key_F10:
            // Shift+F10 opens the menu like the Menu key; F10 alone is left to the base class.
            if (event->modifiers() & Qt::ShiftModifier) {
                openRowMenu(row);
                event->accept();
                return;
            }
            break;
        case Qt::Key_Delete: {
            const MountRowView view = _model->rowAt(row);
            // Follows the menu's own rule, so Delete does nothing on a mounted or busy row. The
            // key is still accepted in that case.
            if (mountMenuItemEnabled(MountMenuAction::delete_, view.state) && onMenu)
                onMenu(view, MountMenuAction::delete_);
            event->accept();
            return;
        }
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

void MountManagerTable::resizeEvent(QResizeEvent* event)
{
    // The base class goes first, then the columns are fitted to the viewport's width.
    QTableView::resizeEvent(event);
    layoutColumns();
}

void MountManagerTable::layoutColumns()
{
    // Adds up to 160 + 250 + 90 + 50 + 170 = 720.
    const int fixed = kMountTableStatusWidth + kMountTableSourceWidth + kMountTableMethodWidth + kMountTableAutoWidth
                    + kMountTableActionsWidth;
    // Below the minimum width the columns stop shrinking and the table scrolls sideways.
    const int total = std::max(viewport()->width(), kMinimumTableWidth);
    setColumnWidth(MountManagerTableModel::statusColumn, kMountTableStatusWidth);
    setColumnWidth(MountManagerTableModel::sourceColumn, kMountTableSourceWidth);
    // The mount point takes the rest: a total of 1000 gives it 280, and it does not go below 80.
    setColumnWidth(MountManagerTableModel::mountPointColumn, std::max(total - fixed, 80));
    setColumnWidth(MountManagerTableModel::methodColumn, kMountTableMethodWidth);
    setColumnWidth(MountManagerTableModel::autoColumn, kMountTableAutoWidth);
    setColumnWidth(MountManagerTableModel::actionsColumn, kMountTableActionsWidth);
}

} // namespace cirrodesk
