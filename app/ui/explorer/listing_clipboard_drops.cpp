/*
 * Connects a table listing to the copy, cut and paste keys and to drag and drop, for the program's
 * own items as well as files from the system. Key signals come from a shared notifier, are put off
 * to the event loop and then act only if the pointer is inside this view. Drags arrive through an
 * event filter on the table's viewport. An item drag carries only a marker MIME type; the items
 * themselves wait in a static slot that runItemDrag fills before the drag and clears after it.
 * Pastes and accepted drops are handed to onDrop when it is set.
 */
#include "ui/explorer/listing_clipboard_drops.h"

#include "explorer/drag_target.h"
#include "explorer/explorer_common.h"
#include "explorer/explorer_list_view_state.h"
#include "explorer/folder_listing.h"
#include "explorer/modifier_keys.h"
#include "file_ops/cut_copy_paste.h"
#include "remotes/fetch_remote_list.h"
#include "ui/explorer/drag_feedback.h"
#include "ui/explorer/file_drag_guard.h"
#include "ui/explorer/listing_interaction.h"
#include "ui/explorer/modifier_key_tracker.h"
#include "ui/theme/explorer_mark_colours.h"

#include <QCursor>
#include <QDateTime>
#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QTableView>
#include <QTimer>

namespace cirrodesk {

namespace {

// One local file is enough: a drop of a web link and a file passes, and systemDropItems later
// skips the link.
bool clipboardDropsHasLocalFiles(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    const QList<QUrl> urls = mime->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
}

} // namespace

ListingClipboardDrops::ListingClipboardDrops(QWidget* view, QWidget* area, QTableView* table, ExplorerListViewState* state,
                                             ListingInteraction* interaction)
    : QObject(view)
    , _view(view)
    , _area(area)
    , _table(table)
    , _state(state)
    , _interaction(interaction)
{
    // The three filters have separate jobs in eventFilter: the view reports the pointer entering
    // and leaving, the area gets the border painted, and the viewport receives the drags.
    view->installEventFilter(this);
    area->installEventFilter(this);
    _viewport = table->viewport();
    table->viewport()->setAcceptDrops(true);
    table->viewport()->installEventFilter(this);
    connect(&CopyCutPasteStateNotifier::instance(), &ObservableNotifier::changed, this,
            &ListingClipboardDrops::handleClipboardSignals);
    interaction->startItemDrag = [this](int row) { startDrag(row); };
}

// This object can be destroyed while runItemDrag is still inside drag->exec(). Deleting the
// feedback here clears the guard pointer held there, so the widget is not deleted twice.
ListingClipboardDrops::~ListingClipboardDrops()
{
    if (_feedback)
        delete _feedback.data();
}

const QString& ListingClipboardDrops::itemsMimeType()
{
    static const QString type = QStringLiteral("application/x-cirrodesk-explorer-items");
    return type;
}

// Holds a value only while runItemDrag is running. Since it is static, a listing that did not
// start the drag can read the items too.
std::optional<QList<FileItem>>& ListingClipboardDrops::draggedItems()
{
    static std::optional<QList<FileItem>> items;
    return items;
}

// A hovering drag decides before a waiting copy does: if a copy is waiting and a refused drag is
// over the listing, the refused colour wins.
std::optional<QColor> ListingClipboardDrops::borderColour() const
{
    if (_dropHovering && _dropAccepted)
        return ExplorerMarkColours::dropAcceptedBorder();
    if (_dropHovering)
        return ExplorerMarkColours::dropRefusedBorder();
    if (CopyCutPasteStateNotifier::instance().value().isCopyWaiting && _pointerInside)
        return ExplorerMarkColours::dropAcceptedBorder();
    return std::nullopt;
}

QList<FileItem> ListingClipboardDrops::selectedItems() const
{
    return _interaction->selection().items();
}

void ListingClipboardDrops::copySelectedItems()
{
    CutCopyPaste::putSelection(selectedItems(), false);
}

// For a skyalbum remote this returns before putSelection, so the selection is not offered as a
// cut.
void ListingClipboardDrops::cutSelectedItems()
{
    if (_state && _state->currentRemoteItem() && _state->currentRemoteItem()->remoteType == QStringLiteral("skyalbum"))
        return;
    CutCopyPaste::putSelection(selectedItems(), true);
}

void ListingClipboardDrops::pasteItems()
{
    if (!CutCopyPaste::hasItems() || !_state || !onDrop)
        return;
    // Only the first selected item counts. With a folder first and a file second, the paste goes
    // into that folder; with the file first, it goes into the folder that is open.
    const QList<FileItem> selected = selectedItems();
    const FileItem target = !selected.isEmpty() && selected.first().isDir ? selected.first() : _state->currentFolder();
    onDrop(CutCopyPaste::items(), target, ModifierKeys::ctrlKeyDownProvider().value(), DropOrigin::keyPaste,
           CutCopyPaste::isCut());
}

// Several notifications before the timer fires lead to a single act, because queued blocks the
// later ones. The flag belongs to the caller, and act has to clear it, as actOnClipboardKeys does;
// otherwise no further signal would be taken up.
void ListingClipboardDrops::queueClipboardSignals(QObject* receiver, bool& queued, std::function<void()> act)
{
    const CopyCutPasteState& state = CopyCutPasteStateNotifier::instance().value();
    if (queued || !(state.isCopyPressed || state.isCutPressed || state.isPastePressed))
        return;
    queued = true;
    QTimer::singleShot(0, receiver, std::move(act));
}

// The modifiers are applied even when the answer is false, so the tracker follows what the drag
// event reports about the keys.
bool ListingClipboardDrops::dragCarriesItems(QDragMoveEvent* drag)
{
    ModifierKeyTracker::apply(drag->modifiers());
    const QMimeData* mime = drag->mimeData();
    return mime && mime->hasFormat(itemsMimeType());
}

void ListingClipboardDrops::offerItemDragTarget(QDragMoveEvent* drag, const std::optional<FileItem>& target)
{
    DragTargetNotifier::instance().set(target);
    drag->setDropAction(Qt::CopyAction);
    // The enter event is accepted even without a target, because Qt sends no move events to a
    // widget that refused it. A drag entering over a refusing spot can thus still reach a folder
    // that takes it; moves without a target are ignored.
    if (target || drag->type() == QEvent::DragEnter)
        drag->accept();
    else
        drag->ignore();
}

// Returns the items only if there is a target, a drag in progress and the guard's consent;
// otherwise the drop is ignored. The result is a copy, independent of the slot that runItemDrag
// resets afterwards.
std::optional<QList<FileItem>> ListingClipboardDrops::acceptItemDrop(QDropEvent* drop,
                                                                     const std::optional<FileItem>& target)
{
    const std::optional<QList<FileItem>> items = draggedItems();
    if (!target || !items || !FileDragGuard::instance().dropAllowed()) {
        drop->ignore();
        return std::nullopt;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    return items;
}

void ListingClipboardDrops::handleClipboardSignals()
{
    // Repaints on every change, not just key presses, since borderColour also depends on
    // isCopyWaiting.
    if (_area)
        _area->update();
    queueClipboardSignals(this, _signalsQueued, [this] { actOnClipboardSignals(); });
}

void ListingClipboardDrops::actOnClipboardKeys(bool& queued, bool pointerInside,
                                               const std::function<bool(const CopyCutPasteState&)>& copyOrCut,
                                               const std::function<void()>& paste)
{
    // Cleared before the pointer check. If it stayed set when the pointer is elsewhere, this
    // listing would ignore every later key signal.
    queued = false;
    if (!pointerInside)
        return;
    CopyCutPasteStateNotifier& signals_ = CopyCutPasteStateNotifier::instance();
    const CopyCutPasteState state = signals_.value();
    if (state.isCopyPressed || state.isCutPressed) {
        if (!copyOrCut(state)) {
            signals_.resetState();
            return;
        }
        // setCopyWaiting comes last, so the state left behind is the waiting one that borderColour
        // reads.
        signals_.resetState();
        signals_.setCopyWaiting();
    } else if (state.isPastePressed) {
        paste();
        signals_.resetState();
    }
}

void ListingClipboardDrops::actOnClipboardSignals()
{
    actOnClipboardKeys(
        _signalsQueued, _pointerInside,
        [this](const CopyCutPasteState& state) {
            // With nothing selected, false makes the caller reset the signals without marking a
            // copy as waiting.
            if (selectedItems().isEmpty())
                return false;
            if (state.isCopyPressed)
                copySelectedItems();
            else
                cutSelectedItems();
            return true;
        },
        [this] { pasteItems(); });
}

// Turns local URLs into items whose paths are relative to the remote "/". For /data/in/a.txt the
// folder becomes data/in and the path data/in/a.txt; for /a.txt the folder is empty and the path
// is just a.txt, without a leading slash. URLs that are not local files are skipped, so the result
// can be empty.
QList<FileItem> ListingClipboardDrops::systemDropItems(const QList<QUrl>& urls)
{
    QList<FileItem> items;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        QString folder = info.absolutePath();
        while (folder.startsWith(QLatin1Char('/')))
            folder.remove(0, 1);
        auto parent = std::make_shared<FileItem>();
        parent->isDir = true;
        parent->path = folder;
        parent->size = -1;
        parent->remote = QStringLiteral("/");
        FileItem item;
        item.isDir = info.isDir();
        // Folders get no time and a size of 0, as the size QFileInfo gives for a directory says
        // nothing about its contents.
        item.modTime = item.isDir ? QString() : info.lastModified().toString(Qt::ISODateWithMs);
        item.size = item.isDir ? 0 : info.size();
        item.name = info.fileName();
        item.path = folder.isEmpty() ? item.name : folder + QLatin1Char('/') + item.name;
        item.id = item.path;
        item.remote = QStringLiteral("/");
        item.parent = std::move(parent);
        items.append(item);
    }
    return items;
}

// Tries the row under the pointer first and then the open folder. A file, a special row, a folder
// that refuses the items or the space below the last row (rowAt gives -1) all fall through to the
// open folder. No value means that it refused them as well, or that no item drag is running.
std::optional<FileItem> ListingClipboardDrops::dropTargetAt(const QPoint& viewportPos) const
{
    const std::optional<QList<FileItem>>& dragged = draggedItems();
    if (!dragged || dragged->isEmpty() || !_state)
        return std::nullopt;
    const ListingRows& rows = _state->children();
    const int row = _table->rowAt(viewportPos.y());
    if (row >= 0 && row < rows.size()) {
        const FileItem& item = rows.at(row);
        if (item.isDir && !isListingSpecialRow(item) && checkDropAcceptance(*dragged, item))
            return item;
    }
    const FileItem& folder = _state->currentFolder();
    if (checkDropAcceptance(*dragged, folder))
        return folder;
    return std::nullopt;
}

void ListingClipboardDrops::setHover(bool hovering, bool accepted)
{
    _dropHovering = hovering;
    _dropAccepted = accepted;
    if (_area)
        _area->update();
}

void ListingClipboardDrops::startDrag(int row)
{
    if (!_state || row < 0 || row >= _state->children().size())
        return;
    const FileItem rowItem = _state->children().at(row);
    if (isListingSpecialRow(rowItem))
        return;
    const QList<FileItem> selected = selectedItems();
    auto* feedback = new DragFeedback(rowItem, _state->currentFolder(), ModifierKeys::ctrlKeyDownProvider().value());
    _feedback = feedback;
    // An empty selection falls back to the row on which the drag began.
    runItemDrag(_table->viewport(), selected.isEmpty() ? QList<FileItem> { rowItem } : selected, feedback,
                QPoint(12, 12));
}

// exec() blocks until the drag ends, and a drop inside the program is handled during that call.
// The slot and the guard must therefore be set before it and undone only after it, or
// acceptItemDrop would find no items.
void ListingClipboardDrops::runItemDrag(QWidget* source, QList<FileItem> items, DragFeedback* feedback, QPoint offset)
{
    draggedItems() = std::move(items);
    FileDragGuard::instance().start();
    const QPointer<DragFeedback> guard(feedback);
    feedback->adjustSize();
    feedback->move(QCursor::pos() + offset);
    feedback->show();
    QTimer follow;
    // About 60 moves a second (1000 / 16 = 62.5). The feedback is the connection's context, so the
    // moves stop if it is deleted during the drag.
    follow.setInterval(16);
    QObject::connect(&follow, &QTimer::timeout, feedback, [feedback, offset] { feedback->move(QCursor::pos() + offset); });
    follow.start();

    auto* drag = new QDrag(source);
    auto* mime = new QMimeData;
    // The bytes are never read in the handlers here: they test for the format and take the items
    // from draggedItems().
    mime->setData(itemsMimeType(), QByteArray("items"));
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    follow.stop();
    FileDragGuard::instance().end();
    draggedItems().reset();
    DragTargetNotifier::instance().set(std::nullopt);
    // An owner that went away during the drag took its feedback along.
    delete guard.data();
}

void ListingClipboardDrops::handleDrop(QDropEvent* drop)
{
    // Qt sends no leave event after a drop, so the hover border and the shared target have to be
    // cleared here, whatever the outcome.
    setHover(false, false);
    DragTargetNotifier::instance().set(std::nullopt);
    const QMimeData* mime = drop->mimeData();
    if (mime && mime->hasFormat(itemsMimeType())) {
        const std::optional<FileItem> target = dropTargetAt(drop->position().toPoint());
        const std::optional<QList<FileItem>> items = acceptItemDrop(drop, target);
        // acceptItemDrop gives items only when target is set, so *target needs no check of its
        // own.
        if (items && onDrop)
            onDrop(*items, *target, ModifierKeys::ctrlKeyDownProvider().value(), DropOrigin::drag, false);
        // Leaves even after a refusal, so an item drag is never treated as a drop of system files.
        return;
    }
    if (!_view || !_view->isVisible() || !_state || !clipboardDropsHasLocalFiles(mime)) {
        drop->ignore();
        return;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    // System files go to the open folder, whichever row they were dropped on, and the Ctrl key is
    // not consulted.
    const QList<FileItem> items = systemDropItems(mime->urls());
    if (onDrop && !items.isEmpty())
        onDrop(items, _state->currentFolder(), false, DropOrigin::system, false);
}

// Events of the view and the area are only observed and passed on by returning false. The
// viewport's drag and drop events are answered with true, which keeps the table's own handling out
// of them.
bool ListingClipboardDrops::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _view) {
        if (event->type() == QEvent::Enter) {
            _pointerInside = true;
            if (_area)
                _area->update();
        } else if (event->type() == QEvent::Leave) {
            _pointerInside = false;
            if (_area)
                _area->update();
        }
        return false;
    }
    if (watched == _area) {
        if (event->type() == QEvent::Paint) {
            if (const std::optional<QColor> colour = borderColour()) {
                QPainter painter(_area);
                painter.setPen(QPen(*colour, 2));
                // The pen is 2 wide and centred on the outline, so the inset of 1 keeps the stroke
                // inside: in an area 100 wide, the left side covers x from 0 to 2 and the right
                // side from 98 to 100.
                painter.drawRect(QRectF(_area->rect()).adjusted(1, 1, -1, -1));
            }
        }
        return false;
    }
    if (!_table || !_viewport || watched != _viewport)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The cast also fits DragEnter, because QDragEnterEvent derives from QDragMoveEvent.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (dragCarriesItems(drag)) {
            const std::optional<FileItem> target = dropTargetAt(drag->position().toPoint());
            setHover(true, target.has_value());
            offerItemDragTarget(drag, target);
            // Moves the feedback at once instead of waiting for the next tick of the timer in
            // runItemDrag.
            if (_feedback)
                _feedback->move(QCursor::pos() + QPoint(12, 12));
            return true;
        }
        if (_view && _view->isVisible() && clipboardDropsHasLocalFiles(drag->mimeData())) {
            setHover(true, true);
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        drag->ignore();
        return true;
    }
    case QEvent::DragLeave:
        setHover(false, false);
        DragTargetNotifier::instance().set(std::nullopt);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Applied before handleDrop, which reads the Ctrl state to pass it on to onDrop.
        ModifierKeyTracker::apply(drop->modifiers());
        handleDrop(drop);
        return true;
    }
    default:
        break;
    }
    return false;
}

} // namespace cirrodesk
