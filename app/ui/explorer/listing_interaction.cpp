/*
 * Turns the mouse and key events of the table listing into selection changes, drags, folder
 * opening and file actions. The table's own selection is switched off, and _selection holds the
 * chosen rows instead. eventFilter records where a left press began, and the moves and the release
 * that follow read that record to tell a tap, a rubber band and an item drag apart. Menu choices
 * and the Delete and F2 keys meet in perform, which calls the handlers in actions or fills the
 * clipboard. A change to _selection is followed by selectionUpdated, which repaints the rows and
 * tells listeners.
 */
#include "ui/explorer/listing_interaction.h"
#include "ui/components/drag_selection_painter.h"
#include "ui/explorer/explorer_menu_icons.h"

#include "base/detached_task.h"
#include "explorer/explorer_list_view_state.h"
#include "explorer/folder_listing.h"
#include "explorer/listing_crypt_names.h"
#include "file_ops/cut_copy_paste.h"
#include "l10n/texts.h"
#include "platform/desktop_open.h"
#include "rc/rclone_path.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <utility>

namespace cirrodesk {

namespace {

// The rubber band over the rows, drawn by the drag selection painter.
class ListingBandOverlay : public QWidget {
public:
    explicit ListingBandOverlay(QWidget* parent)
        : QWidget(parent)
    {
        // The overlay covers the whole viewport, so pointer events have to pass through it to
        // reach the viewport and its filter.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("listingRubberBand"));
    }
    // In viewport coordinates: updateBand keeps the overlay's geometry equal to the viewport's
    // rectangle, so no mapping is needed.
    QRect band;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        DragSelectionPainter::paint(painter, band);
    }
};

} // namespace

ListingInteraction::ListingInteraction(QTableView* table, ExplorerListViewState* state, QObject* parent)
    : QObject(parent)
    , _table(table)
    , _state(state)
{
    _cryptNames = new ListingCryptNames(state, this);
    connect(_cryptNames, &ListingCryptNames::changed, _table->viewport(), qOverload<>(&QWidget::update));
    // Whatever lists the folder again from outside (a changed folder, a
    // finished job) starts with nothing selected.
    connect(state, &ExplorerListViewState::reloadTriggered, this, [this] {
        _selection.clear();
        selectionUpdated();
    });
    _viewport = _table->viewport();
    // updateBand adds the scroll bar's value to pointer positions, which works only while that
    // value counts pixels and not rows.
    _table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    // Mouse events arrive at the viewport and key events at the table, so both are watched. Qt
    // runs the filter installed last first, so a true from eventFilter keeps an event from the
    // table's own mouse handling.
    _table->viewport()->installEventFilter(this);
    _table->installEventFilter(this);
    _areaMenuTimer.setSingleShot(true);
    // No row is passed, so this timer opens the menu of the current folder.
    connect(&_areaMenuTimer, &QTimer::timeout, this, [this] { showContextMenu(_areaMenuPos, std::nullopt); });
    // The table's own select-all does nothing: the rows keep their selection here.
    auto* selectAll = new QAction(_table);
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    _table->addAction(selectAll);
    connect(selectAll, &QAction::triggered, this, &ListingInteraction::selectAllRows);
    // Delete and F2 act on the selected rows as the menu's Delete and
    // Rename do, while the listing has the focus.
    for (const auto& [keys, action] : { std::pair { QKeySequence(QKeySequence::Delete), MenuAction::delete_ },
                                        std::pair { QKeySequence(Qt::Key_F2), MenuAction::rename } }) {
        auto* key = new QAction(_table);
        key->setShortcut(keys);
        key->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        _table->addAction(key);
        // A plain copy, because a lambda cannot capture a structured binding before C++20. Without
        // a row, perform has only the selection to work on, and the key does nothing when that is
        // empty.
        const MenuAction chosen = action;
        connect(key, &QAction::triggered, this, [this, chosen] { perform(chosen, std::nullopt); });
    }
}

// Passes on every row index, special rows included; nothing is filtered here.
void ListingInteraction::selectAllRows()
{
    QList<int> all;
    for (int i = 0; i < rows().size(); ++i)
        all.append(i);
    _selection.selectRows(rows(), all);
    selectionUpdated();
}

QMenu* ListingInteraction::contextMenu() const
{
    return _menu.data();
}

// Answers an empty listing once the state is gone, so callers may always ask for the size. The
// reference is into the state's own rows: take a copy of an item that must outlive a new listing.
const ListingRows& ListingInteraction::rows() const
{
    static const ListingRows none;
    return _state ? _state->children() : none;
}

// A row out of range gets the default look. A special row carries only the select-all state,
// worked out over all rows, and returns before the selection and the crypt names are asked about
// it.
ListingRowLook ListingInteraction::lookOf(int row) const
{
    ListingRowLook look;
    const ListingRows& all = rows();
    if (row < 0 || row >= all.size())
        return look;
    const FileItem& item = all.at(row);
    look.special = isListingSpecialRow(item);
    if (look.special) {
        look.selectAll = _selection.selectAllState(all);
        return look;
    }
    look.selected = _selection.isSelected(item);
    look.paired = _cryptNames->isPaired(item);
    look.decoration = _cryptNames->decoration(item);
    return look;
}

// The table answers -1 below its last row. The check against rows() as well lets callers index
// rows() with the result even if the table and the state disagree about the count.
std::optional<int> ListingInteraction::rowAt(const QPoint& viewportPos) const
{
    const int row = _table->rowAt(viewportPos.y());
    if (row < 0 || row >= rows().size())
        return std::nullopt;
    return row;
}

// Decides what a moving left press becomes: true leads to an item drag, false to a rubber band. A
// special row, another column and the empty space below the rows all answer false.
bool ListingInteraction::onNameOfItemRow(const QPoint& viewportPos) const
{
    const std::optional<int> row = rowAt(viewportPos);
    return row && !isListingSpecialRow(rows().at(*row)) && _table->columnAt(viewportPos.x()) == 0;
}

void ListingInteraction::selectionUpdated()
{
    _table->viewport()->update();
    emit selectionChanged();
}

// Selects the rows between the press and the pointer and redraws the band. Both heights are
// shifted by the scroll position into content coordinates: with the bar at 200, a press at 50 and
// a pointer at 130 become 250 and 330.
void ListingInteraction::updateBand(const QPoint& viewportPos)
{
    const int scroll = _table->verticalScrollBar()->value();
    const double rowHeight = _table->verticalHeader()->defaultSectionSize();
    _selection.selectRows(rows(), ListSelection::rowsInBand(_pressPos.y() + scroll, viewportPos.y() + scroll, rowHeight,
                                                            int(rows().size())));
    if (!_bandOverlay) {
        _bandOverlay = new ListingBandOverlay(_table->viewport());
        _bandOverlay->show();
    }
    _bandOverlay->setGeometry(_table->viewport()->rect());
    // The cast holds because _bandOverlay is only ever filled with a ListingBandOverlay, a few
    // lines up. Normalizing gives a band drawn upwards or to the left a positive size.
    static_cast<ListingBandOverlay*>(_bandOverlay.data())->band = QRect(_pressPos, viewportPos).normalized();
    _bandOverlay->update();
    selectionUpdated();
}

bool ListingInteraction::moveByKey(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        break;
    default:
        return false;
    }
    // The table moves its current row; the selection moves with it, as a
    // click on that row (with Shift, from the anchor) would, so that the
    // focused row is the one Delete, F2 and the menu act on.
    const QModelIndex before = _table->currentIndex();
    // Calling event() directly skips the event filters; sending the key again would come back into
    // eventFilter and recurse. The cast is needed because the table's own override is not public.
    static_cast<QObject*>(_table)->event(event);
    const QModelIndex after = _table->currentIndex();
    // The current row did not move, as with Up on the first row, so the selection stays. The
    // answer is still true: the table has had the key already and would otherwise handle it twice.
    if (!after.isValid() || after.row() == (before.isValid() ? before.row() : -1))
        return true;
    const int row = after.row();
    const std::optional<int> anchor = _selection.anchor();
    if (event->modifiers().testFlag(Qt::ShiftModifier) && anchor) {
        QList<int> range;
        // The range runs in either direction: with the anchor at 5 and the new row at 2, rows 2 to
        // 5 are selected.
        for (int i = std::min(*anchor, row); i <= std::max(*anchor, row); ++i)
            range.append(i);
        _selection.selectRows(rows(), range);
    } else {
        // The row alone, and the anchor of a later Shift.
        _selection.clear();
        _selection.secondaryClick(rows(), row);
    }
    selectionUpdated();
    return true;
}

// A null widget is ignored. The press is not consumed, so the widget still handles it itself.
void ListingInteraction::watchArea(QWidget* widget)
{
    if (widget)
        widget->installEventFilter(this);
}

// Serves three kinds of watched object: the table for keys, the viewport for the mouse, and the
// widgets given to watchArea, for which a secondary press only starts the menu timer.
bool ListingInteraction::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _table) {
        if (event->type() == QEvent::KeyPress)
            return moveByKey(static_cast<QKeyEvent*>(event));
        return QObject::eventFilter(watched, event);
    }
    if (watched != _viewport) {
        if (event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            _areaMenuPos = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            _areaMenuTimer.start(areaMenuDelay);
        }
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        if (mouse->button() == Qt::RightButton) {
            _areaMenuPos = mouse->globalPosition().toPoint();
            // The timer starts over a row too; the release decides. Released over a row after 150
            // ms, the timer is stopped and the row's menu opens; released over empty space, it
            // runs on and the folder's menu opens 400 ms after the press, by default.
            _areaMenuTimer.start(areaMenuDelay);
            return true;
        }
        if (mouse->button() != Qt::LeftButton)
            return false;
        _table->setFocus(Qt::MouseFocusReason);
        _leftButtonDown = true;
        _pressPos = pos;
        _pressRow = rowAt(pos);
        _pressHandled = false;
        _bandActive = false;
        _bandAllowed = !onNameOfItemRow(pos);
        const ListModifiers modifiers = listModifiersOf(mouse->modifiers());
        if (_pressRow && _table->columnAt(pos.x()) == 0) {
            const QRect cell = _table->visualRect(_table->model()->index(*_pressRow, 0));
            // The box takes presses up to 3 pixels outside its drawn edge. _pressHandled then
            // keeps the following moves and the release from starting a band or tapping the row,
            // which would change the selection again.
            if (ListingNameDelegate::checkBoxRect(cell).adjusted(-3, -3, 3, 3).contains(pos)) {
                _pressHandled = true;
                if (isListingSpecialRow(rows().at(*_pressRow)))
                    _selection.clickSelectAll(rows());
                else
                    _selection.setChecked(rows(), *_pressRow, !_selection.isSelected(rows().at(*_pressRow)));
                selectionUpdated();
                return true;
            }
        }
        if (_selection.press(rows(), _pressRow, modifiers))
            selectionUpdated();
        // The keyboard goes on from the row that was clicked.
        if (_pressRow)
            _table->setCurrentIndex(_table->model()->index(*_pressRow, 0));
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!_leftButtonDown || !(mouse->buttons() & Qt::LeftButton) || _pressHandled)
            return false;
        const QPoint pos = mouse->position().toPoint();
        if (!_bandActive) {
            // Below the platform's drag distance the press may still become a tap, so the move is
            // swallowed without effect.
            if ((pos - _pressPos).manhattanLength() < QApplication::startDragDistance())
                return true;
            if (!_bandAllowed) {
                // A press on an item's name drags the items.
                if (_pressRow && startItemDrag) {
                    // Cleared before the handler runs, so that later moves do not start a second
                    // drag and the release is not taken as a tap. The row is copied because a new
                    // press would overwrite _pressRow.
                    _leftButtonDown = false;
                    const int row = *_pressRow;
                    startItemDrag(row);
                }
                return true;
            }
            _bandActive = true;
            _selection.clear();
        }
        updateBand(pos);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        if (mouse->button() == Qt::RightButton) {
            const std::optional<int> row = rowAt(pos);
            if (!row)
                return true;
            _areaMenuTimer.stop();
            if (isListingSpecialRow(rows().at(*row)))
                return true;
            // The selection has to be settled before the menu is built, since showContextMenu
            // counts the selected items to choose its entries.
            _selection.secondaryClick(rows(), *row);
            _cryptNames->updatePairing(_selection.items());
            selectionUpdated();
            showContextMenu(mouse->globalPosition().toPoint(), row);
            return true;
        }
        if (mouse->button() != Qt::LeftButton)
            return false;
        const bool wasDown = _leftButtonDown;
        _leftButtonDown = false;
        if (_bandActive) {
            _bandActive = false;
            if (_bandOverlay)
                _bandOverlay->deleteLater();
            // deleteLater leaves the overlay alive for a while, so the pointer is cleared by hand;
            // a band started before then gets a new overlay. The rows the band selected stay
            // selected.
            _bandOverlay = nullptr;
            return true;
        }
        // A tap needs press and release on the same row: pressed on row 3 and released on row 4,
        // nothing happens. The second release of a double click also ends here, because Qt sends
        // its second press as a double-click event, which does not set _leftButtonDown.
        if (!wasDown || _pressHandled || !_pressRow || rowAt(pos) != _pressRow)
            return true;
        const int row = *_pressRow;
        switch (_selection.tap(rows(), row, listModifiersOf(mouse->modifiers()))) {
        case ListTapOutcome::openParent:
            if (openFolderRow)
                openFolderRow(row);
            break;
        case ListTapOutcome::changed:
        case ListTapOutcome::none:
            break;
        }
        _cryptNames->updatePairing(_selection.items());
        selectionUpdated();
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return true;
        const std::optional<int> row = rowAt(mouse->position().toPoint());
        if (!row)
            return true;
        const FileItem item = rows().at(*row);
        if (item.isDir) {
            if (openFolderRow)
                openFolderRow(*row);
        } else if (actions.download) {
            // Downloads the clicked file alone, whatever else is selected.
            actions.download({ item });
        }
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// An index out of range is treated like no row and gives the folder's menu; a special row gives
// none. The state is checked first because the timer may fire after it is gone.
void ListingInteraction::showContextMenu(const QPoint& globalPos, std::optional<int> row)
{
    if (!_state)
        return;
    std::optional<FileItem> rowItem;
    if (row && *row >= 0 && *row < rows().size()) {
        if (isListingSpecialRow(rows().at(*row)))
            return;
        rowItem = rows().at(*row);
    }
    const FileItem& folder = _state->currentFolder();
    const int n = _selection.count();
    ExplorerMenuInput input;
    input.hasRow = rowItem.has_value();
    input.rowIsDir = rowItem && rowItem->isDir;
    input.selectedCount = n;
    input.local = isLocalFs(folder.remote);
    const std::optional<RemoteItem>& remote = _state->currentRemoteItem();
    input.photos = remote && remote->remoteType == QStringLiteral("skyalbum");
    input.clipboardCount = int(CutCopyPaste::items().size());
    input.publicLinkFeature = !_rootItems.isEmpty() && _rootItems.first().getFeature().value_or(false);
    // The same choice of targets as in perform, so keep the two alike: the menu must judge the
    // items that the action will later receive.
    const QList<FileItem> targets = n > 0 ? _selection.items() : (rowItem ? QList<FileItem> { *rowItem } : QList<FileItem>());
    input.targetsIncludeRoot = std::any_of(targets.cbegin(), targets.cend(), [this](const FileItem& item) {
        return isTabRootEntry(item, _rootItems);
    });

    if (_menu)
        _menu->close();
    // popup returns at once and the choice arrives later, so the lambda holds a copy of the row's
    // item and not its index, which a new listing could give to another item.
    QMenu* menu = newExplorerContextMenu(_table, QStringLiteral("explorerContextMenu"),
                                         explorerMenuEntries(input, textsOf(_table)), this,
                                         [this, rowItem](MenuAction chosen) { perform(chosen, rowItem); });
    _menu = menu;
    menu->popup(globalPos);
}

void ListingInteraction::perform(MenuAction action, const std::optional<FileItem>& row)
{
    if (!_state)
        return;
    // Copies, so that they stay valid when a handler lists the folder again, which clears the
    // selection.
    const FileItem folder = _state->currentFolder();
    const QList<FileItem> selected = _selection.items();
    const QList<FileItem> targets = !selected.isEmpty() ? selected : (row ? QList<FileItem> { *row } : QList<FileItem>());
    switch (action) {
    case MenuAction::download:
        if (actions.download && !targets.isEmpty())
            actions.download(targets);
        break;
    case MenuAction::upload:
        if (actions.upload)
            actions.upload(folder);
        break;
    case MenuAction::cut:
    case MenuAction::copy: {
        const bool cut = action == MenuAction::cut;
        if (!selected.isEmpty()) {
            CutCopyPaste::putSelection(selected, cut);
        } else if (row) {
            // Emptied first, so that nothing cut or copied earlier goes along with the single row.
            CutCopyPaste::clearItems();
            cut ? CutCopyPaste::cutItem(*row) : CutCopyPaste::copyItem(*row);
        }
        break;
    }
    case MenuAction::paste:
        // Pasting on a folder's row goes into that folder; on a file's row, or without a row, into
        // the current folder.
        if (actions.paste)
            actions.paste(row && row->isDir ? *row : folder, CutCopyPaste::items(), CutCopyPaste::isCut());
        _selection.clear();
        selectionUpdated();
        break;
    // One root among the targets stops the whole deletion: with three items selected, one of them
    // a root, none is deleted.
    case MenuAction::delete_:
        // Never a root of the tab, whatever asked.
        if (actions.deleteItems && !targets.isEmpty()
            && std::none_of(targets.cbegin(), targets.cend(),
                            [this](const FileItem& item) { return isTabRootEntry(item, _rootItems); }))
            actions.deleteItems(targets);
        break;
    case MenuAction::rename:
        // The menu's row comes before the selection, even when several items are selected. F2
        // passes no row and needs exactly one selected item.
        if (actions.rename && (row || selected.size() == 1))
            actions.rename(row ? *row : selected.first());
        break;
    case MenuAction::newFolder:
        if (actions.createDirectory)
            actions.createDirectory(folder);
        break;
    case MenuAction::openInExplorer:
        if (row)
            openInFileManager(row->remote, row->path);
        break;
    case MenuAction::getSize:
        if (row && actions.getSize)
            actions.getSize(*row);
        break;
    case MenuAction::publicLink:
        if (row && actions.publicLink)
            actions.publicLink(*row);
        break;
    case MenuAction::reload:
        if (actions.reload)
            actions.reload(folder);
        else
            runDetached(_state->loadListChildren(_state->sortedColumns()), QStringLiteral("Listing a folder"));
        break;
    case MenuAction::info:
    case MenuAction::sync:
    case MenuAction::mount:
        break;
    }
}

} // namespace cirrodesk
