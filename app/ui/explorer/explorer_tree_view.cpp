/*
 * Draws a tab's folders as an expandable tree and turns mouse, drag and clipboard activity on its
 * rows into calls on the handlers its owner sets. The folder data and expansion live in a state
 * object; a rows widget reads that state's controller and calls back here to paint each row. Mouse
 * and drag events arrive through an event filter on the rows' viewport, which finds the row under
 * the pointer and then lists, expands, selects, drags or drops. Listings run as detached
 * coroutines that hold guarded pointers, since the view may be gone when they resume. Work set off
 * by change signals is postponed to a later turn of the event loop and merged, so the rows are not
 * walked while they change.
 */
#include "ui/explorer/explorer_tree_view.h"
#include "ui/explorer/explorer_menu_icons.h"

#include "base/detached_task.h"
#include "explorer/drag_target.h"
#include "explorer/explorer_common.h"
#include "explorer/modifier_keys.h"
#include "file_ops/crypt_link.h"
#include "file_ops/cut_copy_paste.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/desktop_open.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"
#include "settings/settings_controller.h"
#include "ui/components/transient_notice.h"
#include "ui/explorer/drag_feedback.h"
#include "ui/explorer/file_drag_guard.h"
#include "ui/explorer/file_icons.h"
#include "ui/explorer/listing_clipboard_drops.h"
#include "ui/explorer/modifier_key_tracker.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/explorer_mark_colours.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

constexpr int kTreeIconSize = 20;
constexpr int kTreeLockSize = 15;

// Asked twice for the same node: when the menu is built and again when a choice is carried out, so
// cut, rename and delete in perform() refuse a root even if called without the menu.
bool treeViewIsRootRow(const FileItem& node, const QList<RemoteItem>& rootItems)
{
    return isTabRootEntry(node, rootItems);
}

// What a folder's row shows: its display name, else its name, else (a
// root without either) its path.
QString explorerTreeRowLabel(const FileItem& node)
{
    // Only an unset display name gives way to the name; one that is set but empty leads straight
    // to the path.
    const QString name = node.displayName.value_or(node.name);
    return name.isEmpty() ? node.path : name;
}

} // namespace

ExplorerTreeView::ExplorerTreeView(QList<RemoteItem> rootItems, QList<FileItem> roots, FileItem selected,
                                   int panelIndex, QWidget* parent)
    : QFrame(parent)
    , _rootItems(std::move(rootItems))
    , _selected(std::move(selected))
    , _panelIndex(panelIndex)
{
    setObjectName(QStringLiteral("explorerTreeView"));
    // Roots without a display name read "Local Disk" in the local tab.
    const QString localDisk = textsOf(this).localDisk();
    // The label is written into the roots before they move into the state, so painting and
    // accessibility both find it there. A root that already has a display name keeps it.
    for (FileItem& root : roots) {
        if (!root.displayName && root.remote == QStringLiteral("/"))
            root.displayName = localDisk;
    }
    // Must exist before the rows widget, which is given the address of its controller, and before
    // updateCryptMarks(), which reads the roots back from it.
    _state = new ExplorerTreeViewState(std::move(roots), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    _rows = new RowsView(
        &_state->controller(),
        [this](QPainter* painter, const QStyleOptionViewItem& option, const KxTreeEntry<FileItem>& entry) {
            paintRow(painter, option, entry);
        },
        kIndentation, this);
    _rows->setMouseTracking(true);
    _rows->setAccessibleName(textsOf(this).listFolders());
    // A screen reader reads each folder by the label the row shows.
    _rows->setRowData([](const KxTreeEntry<FileItem>& entry, int role) -> QVariant {
        if (role == Qt::AccessibleTextRole)
            return explorerTreeRowLabel(entry.node);
        return {};
    });
    // Without tracking, move events come only while a button is held, and the hover outline would
    // not follow the pointer.
    _rows->viewport()->setMouseTracking(true);
    _rows->viewport()->setAcceptDrops(true);
    _viewport = _rows->viewport();
    _viewport->installEventFilter(this);
    // The view also filters its own events, to learn when the pointer enters or leaves the whole
    // frame; the border and the clipboard keys depend on that.
    installEventFilter(this);
    layout->addWidget(_rows);
    updateCryptMarks();

    // Several changes in one turn of the event loop lead to a single pass. The flag is cleared at
    // the start of that pass, so a change made during it queues another.
    connect(&_state->controller(), &KxTreeNotifier::changed, this, [this] {
        if (_marksQueued)
            return;
        _marksQueued = true;
        QTimer::singleShot(0, this, &ExplorerTreeView::processReloadMarks);
    });
    // Runs when a loading ends as well as when it starts. Starting the timer in both cases does no
    // harm, because the first tick that finds no loading row stops it.
    connect(_state, &ExplorerTreeViewState::loadingChanged, this, [this] {
        _rows->viewport()->update();
        _spinner.start();
    });
    // A view that is hidden, such as one behind another tab, drops the message instead of showing
    // it.
    connect(_state, &ExplorerTreeViewState::loadFailed, this, [this](const QString& message) {
        if (isVisible())
            showTransientNotice(this, message, 5000);
    });
    // Each tick turns the ring by 30 degrees, so a full turn takes 12 ticks, or 960 ms.
    _spinner.setInterval(80);
    connect(&_spinner, &QTimer::timeout, this, [this] {
        ++_spinnerStep;
        bool any = false;
        for (const KxTreeEntry<FileItem>& entry : _rows->rows()->entries())
            any = any || _state->isLoading(entry.node);
        if (!any)
            _spinner.stop();
        _rows->viewport()->update();
    });
    connect(&SettingsController::instance(), &SettingsController::changed, this,
            [this] { _state->controller().notifyListeners(); });
    connect(&CopyCutPasteStateNotifier::instance(), &ObservableNotifier::changed, this,
            &ExplorerTreeView::handleClipboardSignals);

    // A remote tab opens with its first root listed one level; the local
    // tab lists nothing ahead.
    QTimer::singleShot(0, this, [this] {
        // The roots are read when the timer fires, not when it is set, so a setRoots() call made
        // in between decides what is listed.
        const QList<FileItem>& roots = _state->roots();
        if (!roots.isEmpty() && !isLocalFs(roots.first().remote))
            runDetached(
                runRelist(QPointer<ExplorerTreeView>(this), roots.first(), ExplorerTreeLoad { true, false, false }),
                QStringLiteral("Listing the tree"));
    });
}

// Replaces the roots and works out the padlock flags again, as these depend on the first root. The
// selection is left alone: a row is highlighted only when its remote and path match, so a
// selection missing from the new roots highlights nothing.
void ExplorerTreeView::setRoots(QList<RemoteItem> rootItems, QList<FileItem> roots)
{
    _rootItems = std::move(rootItems);
    const QString localDisk = textsOf(this).localDisk();
    for (FileItem& root : roots) {
        if (!root.displayName && root.remote == QStringLiteral("/"))
            root.displayName = localDisk;
    }
    _state->setRoots(std::move(roots));
    updateCryptMarks();
}

// Settles once for the whole tab, from its first root, which rows paintRow() gives a padlock. A
// decrypted view marks every row; a remote that is a crypt target marks only rows whose names look
// encrypted; a local or empty tab marks none. At most one of the two flags is true.
void ExplorerTreeView::updateCryptMarks()
{
    const QList<FileItem>& roots = _state->roots();
    // Cleared before the early return, so that marks from earlier roots don't stay on when the new
    // ones are local or empty.
    _decryptedView = false;
    _cryptTarget = false;
    if (roots.isEmpty() || isLocalFs(roots.first().remote))
        return;
    const CryptContext context = cryptContextFor(roots.first().remote, roots.first().path);
    _decryptedView = context.view == CryptView::decrypted;
    _cryptTarget = !_decryptedView
        && isCryptTargetRemote(FetchRemoteList::instance().remoteItemList(), roots.first().remote);
}

// Finds the node's place by comparing keys from the top, and gives -1 when no current row has that
// key.
int ExplorerTreeView::rowOf(const FileItem& node) const
{
    const QString key = ExplorerTreeViewState::keyOf(node);
    const QList<KxTreeEntry<FileItem>>& entries = _rows->rows()->entries();
    for (int i = 0; i < entries.size(); ++i) {
        if (ExplorerTreeViewState::keyOf(entries.at(i).node) == key)
            return i;
    }
    return -1;
}

void ExplorerTreeView::processReloadMarks()
{
    _marksQueued = false;
    // The marked nodes are taken first: a listing that ends at once (the
    // photo library lists from its cache) rebuilds the rows it would
    // otherwise be walking.
    QList<FileItem> marked;
    for (const KxTreeEntry<FileItem>& entry : _rows->rows()->entries()) {
        if (_state->takeReloadMark(entry.node))
            marked.append(entry.node);
    }
    // A listing can finish inside the call that starts it, and what follows from it may destroy
    // the view, so the pointer is checked again before each node.
    const QPointer<ExplorerTreeView> self(this);
    for (const FileItem& node : std::as_const(marked)) {
        if (!self)
            return;
        runDetached(runRelist(self, node, ExplorerTreeLoad { false, true, false }), QStringLiteral("Listing the tree"));
    }
}

// The shared path for every listing this view starts. The arguments are taken by value because the
// coroutine outlives its caller: a reference to a row's node would dangle after the first
// suspension.
QCoro::Task<void> ExplorerTreeView::runRelist(QPointer<ExplorerTreeView> view, FileItem node, ExplorerTreeLoad load)
{
    if (!view)
        co_return;
    node.dirty = false;
    // Watched separately from the view, since after the wait only the state is needed, and it may
    // have been destroyed with the view in the meantime.
    QPointer<ExplorerTreeViewState> state(view->_state);
    co_await state->loadTreeChildren(node, load);
    if (state)
        state->controller().notifyListeners();
}

// Takes a selection made elsewhere. Unlike tap() it does not call the folderSelected handler, so
// the owner can pass on its own change without getting it back.
void ExplorerTreeView::folderSelected(const FileItem& folder)
{
    _selected = folder;
    _rows->viewport()->update();
    // The folder is read when the timer fires, so after two quick calls both reveals go to the
    // later folder.
    QTimer::singleShot(0, this, [this] {
        runDetached(runReveal(QPointer<ExplorerTreeView>(this), _selected),
                    QStringLiteral("Revealing a folder in the tree"));
    });
}

// Waits for the state to find the folder's row, then scrolls to it. If no row comes back, the
// scroll position stays as it was.
QCoro::Task<void> ExplorerTreeView::runReveal(QPointer<ExplorerTreeView> view, FileItem folder)
{
    if (!view)
        co_return;
    QPointer<ExplorerTreeViewState> state(view->_state);
    const std::optional<int> row = co_await state->revealRow(folder);
    if (!view || !row)
        co_return;
    // The folder's row second from the top, as far as the list scrolls.
    const int offset = std::max(0, *row - 1) * RowsView::kRowHeight;
    // Row 7 gives an offset of six row heights, leaving row 6 at the top; rows 0 and 1 both give
    // 0. Near the end the scroll bar's maximum is smaller and wins.
    view->_rows->scrollToOffset(std::min(offset, view->_rows->verticalScrollBar()->maximum()));
}

void ExplorerTreeView::scrollToTop()
{
    _rows->scrollToOffset(0);
}

// Splits a row into bands from left to right: the indentation, which reacts to nothing, then
// kLeadingWidth pixels for the expand control, then the body. At depth 2 the control starts at
// twice kIndentation. The upper bound is exclusive, so no pixel belongs to both control and body.
ExplorerTreeView::Hit ExplorerTreeView::hitAt(const QPoint& viewportPoint) const
{
    const KxTreeEntry<FileItem>* entry = _rows->entryAt(viewportPoint);
    if (!entry)
        return Hit::none;
    const int leadingStart = entry->depth * kIndentation;
    if (viewportPoint.x() >= leadingStart && viewportPoint.x() < leadingStart + kLeadingWidth)
        return Hit::leading;
    return viewportPoint.x() >= leadingStart ? Hit::body : Hit::none;
}

// A click on the body: starts a listing of the folder, selects it and tells the owner last, when
// the selection is already in place.
void ExplorerTreeView::tap(const FileItem& node)
{
    runDetached(runRelist(QPointer<ExplorerTreeView>(this), node, ExplorerTreeLoad { false, true, true }),
                QStringLiteral("Listing the tree"));
    _selected = node;
    _rows->viewport()->update();
    if (handlers.folderSelected)
        handlers.folderSelected(node);
}

// Has four outcomes: a folder being listed ignores the press, one not listed yet is listed, one
// listed as empty does nothing, and any other is expanded or collapsed. paintRow() draws the
// control by the same cases, so an arrow shows just where a press has an effect.
void ExplorerTreeView::pressLeading(const FileItem& node)
{
    if (_state->isLoading(node))
        return;
    const std::optional<QList<FileItem>> cached = _state->cachedChildren(node);
    if (!cached) {
        runDetached(runRelist(QPointer<ExplorerTreeView>(this), node, ExplorerTreeLoad {}),
                    QStringLiteral("Listing the tree"));
        return;
    }
    if (cached->isEmpty())
        return;
    _state->controller().toggleExpansion(node);
}

// Lays the row out from left to right, with x as the running position. The control is drawn at the
// rect's left edge with no depth added, while hitAt() adds the indentation itself; both must mean
// the same place, or presses will miss the arrow.
void ExplorerTreeView::paintRow(QPainter* painter, const QStyleOptionViewItem& option,
                                const KxTreeEntry<FileItem>& entry)
{
    const AppTheme& theme = AppTheme::current();
    const FileItem& node = entry.node;
    const QRect row = option.rect;
    painter->setRenderHint(QPainter::Antialiasing);
    QColor control = theme.color(ColorRole::onSurface);
    control.setAlpha(150);

    // The leading control.
    const QRect leading(row.left(), row.top(), kLeadingWidth, row.height());
    const std::optional<QList<FileItem>> cached = _state->cachedChildren(node);
    if (_state->isLoading(node)) {
        painter->setPen(QPen(control, 2));
        const QRectF ring = QRectF(leading).adjusted(6, 6, -6, -6);
        // Qt counts arcs in sixteenths of a degree, anticlockwise, so the negative start turns the
        // ring clockwise. At step 13 the angle is 390 % 360 = 30, giving a start of -480; the span
        // is three quarters of a circle.
        painter->drawArc(ring, -(_spinnerStep * 30 % 360) * 16, 270 * 16);
    } else if (!cached || !cached->isEmpty()) {
        QStyleOption arrow;
        arrow.rect = leading.adjusted(5, 5, -5, -5);
        arrow.palette.setColor(QPalette::ButtonText, control);
        arrow.palette.setColor(QPalette::WindowText, control);
        arrow.state = QStyle::State_Enabled;
        style()->drawPrimitive(entry.isExpanded ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
                               &arrow, painter, _rows);
    }

    // The body: icon and label.
    int x = leading.right() + 2;
    // A padlock moves the icon and label 18 pixels to the right, so in a crypt target rows with
    // and without one don't line up.
    const bool lock = _decryptedView || (_cryptTarget && looksLikeEncryptedCryptName(node.name));
    if (lock) {
        const QRectF lockRect(x, row.top() + (row.height() - kTreeLockSize) / 2.0, kTreeLockSize, kTreeLockSize);
        paintPadlock(*painter, lockRect, _decryptedView, ExplorerMarkColours::padlock());
        x += kTreeLockSize + 3;
    }
    const QRectF iconRect(x, row.top() + (row.height() - kTreeIconSize) / 2.0, kTreeIconSize, kTreeIconSize);
    FileItem folder = node;
    // Set on a copy so that the icon colour is chosen as for a folder, whatever flag the node
    // carries.
    folder.isDir = true;
    paintFolderIcon(*painter, iconRect, displayIconColour(folder, theme));
    x += kTreeIconSize + 4;
    const QString label = explorerTreeRowLabel(node);
    const bool selected = node.remote == _selected.remote && node.path == _selected.path;
    const QFontMetrics metrics(option.font);
    // The available width is held at zero or more, as a deep row in a narrow panel can leave less
    // than nothing.
    const QString shown = metrics.elidedText(label, Qt::ElideRight, std::max(0, row.right() - x - 6));
    // The mark fits the text, not the row: a text 60 pixels wide gets a mark of 68, and the text
    // starts 4 pixels inside it.
    const QRect labelRect(x, row.top() + 2, metrics.horizontalAdvance(shown) + 8, row.height() - 4);
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.color(ColorRole::secondary));
        painter->drawRoundedRect(labelRect, 4, 4);
    }
    if (_hoveredKey && *_hoveredKey == ExplorerTreeViewState::keyOf(node)) {
        painter->setPen(QPen(theme.color(ColorRole::secondary), 1));
        painter->setBrush(Qt::NoBrush);
        // The half-pixel inset puts the one-pixel line on pixel centres, which keeps its straight
        // edges sharp under antialiasing.
        painter->drawRoundedRect(QRectF(labelRect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    // On the secondary colour, which is light in both themes, the dark
    // theme's label takes the application colours' dark text.
    const QColor selectedText = theme.isDark() ? AppColors::of(theme).onStatus : theme.color(ColorRole::onSecondary);
    painter->setPen(selected ? selectedText : theme.color(ColorRole::onSurface));
    painter->setFont(option.font);
    painter->drawText(labelRect.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

// Builds the menu from the tab's first remote, the clipboard and whether the node is a root, and
// closes one still open. popup() returns at once and the choice arrives later through perform(),
// so the node is captured by value.
QMenu* ExplorerTreeView::showMenu(const FileItem& node, const QPoint& globalPos)
{
    const RemoteItem* first = _rootItems.isEmpty() ? nullptr : &_rootItems.first();
    ExplorerTreeMenuInput input;
    // A tab without root items counts as having no remote type, which also rules out the photo
    // library and public links.
    input.firstRemoteType = first ? first->remoteType : QString();
    input.photos = input.firstRemoteType == QStringLiteral("skyalbum");
    input.local = !_state->roots().isEmpty() && isLocalFs(_state->roots().first().remote);
    // Every root of the tab counts as a root row: the home folder or a
    // volume is never offered for deleting, cutting or renaming.
    input.rootRow = treeViewIsRootRow(node, _rootItems);
    input.clipboardCount = int(CutCopyPaste::items().size());
    input.publicLinkFeature = first && first->getFeature().value_or(false);
    if (_menu)
        _menu->close();
    QMenu* menu = newExplorerContextMenu(this, QStringLiteral("explorerTreeMenu"),
                                         explorerTreeMenuEntries(input, textsOf(this)), this,
                                         [this, node](MenuAction chosen) { perform(chosen, node); });
    _menu = menu;
    menu->popup(globalPos);
    return menu;
}

// Carries out a menu choice on one node. Most actions go to the owner's handlers, and an unset
// handler makes the action do nothing.
void ExplorerTreeView::perform(MenuAction action, const FileItem& node)
{
    switch (action) {
    case MenuAction::cut:
        if (!treeViewIsRootRow(node, _rootItems)) {
            // Emptied first so that the clipboard holds this node alone. This happens inside the
            // root check, so a refused cut leaves the earlier clipboard as it was.
            CutCopyPaste::clearItems();
            CutCopyPaste::cutItem(node);
        }
        break;
    case MenuAction::copy:
        CutCopyPaste::clearItems();
        CutCopyPaste::copyItem(node);
        break;
    case MenuAction::paste:
        if (handlers.paste)
            handlers.paste(node, CutCopyPaste::items(), CutCopyPaste::isCut());
        break;
    case MenuAction::rename:
        if (handlers.rename && !treeViewIsRootRow(node, _rootItems))
            handlers.rename(node);
        break;
    case MenuAction::download:
        if (handlers.download)
            handlers.download({ node });
        break;
    case MenuAction::upload:
        if (handlers.upload)
            handlers.upload(node);
        break;
    case MenuAction::delete_:
        if (handlers.deleteItems && !treeViewIsRootRow(node, _rootItems))
            handlers.deleteItems({ node });
        break;
    case MenuAction::newFolder:
        if (handlers.createDirectory)
            handlers.createDirectory(node);
        break;
    case MenuAction::sync:
        if (handlers.sync)
            handlers.sync(node);
        break;
    case MenuAction::mount:
        if (handlers.mount)
            handlers.mount(node);
        break;
    case MenuAction::reload:
        if (handlers.reload)
            handlers.reload(node);
        break;
    case MenuAction::openInExplorer:
        openInFileManager(node.remote, node.path);
        break;
    case MenuAction::publicLink:
        if (handlers.publicLink)
            handlers.publicLink(node);
        break;
    case MenuAction::getSize:
        if (handlers.getSize)
            handlers.getSize(node);
        break;
    case MenuAction::info:
        break;
    }
}

// A drag over the view comes first, in the accepted or refused colour; next a copy waiting to be
// pasted, while the pointer is inside; otherwise there is no border.
std::optional<QColor> ExplorerTreeView::borderColour() const
{
    if (_dropHovering)
        return _dropAccepted ? ExplorerMarkColours::dropAcceptedBorder() : ExplorerMarkColours::dropRefusedBorder();
    if (CopyCutPasteStateNotifier::instance().value().isCopyWaiting && _pointerInside)
        return ExplorerMarkColours::dropAcceptedBorder();
    return std::nullopt;
}

void ExplorerTreeView::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const AppTheme& theme = AppTheme::current();
    painter.fillRect(rect().adjusted(2, 2, -2, -2), theme.color(ColorRole::surfaceBright));
    if (const std::optional<QColor> colour = borderColour()) {
        painter.setPen(QPen(*colour, 2));
        // A two-pixel pen centred one pixel in covers exactly the two-pixel margin the layout
        // leaves, so the rows don't hide the border.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

// Repaints at once, since a waiting copy can change the border, and leaves acting on the keys to a
// queued call.
void ExplorerTreeView::handleClipboardSignals()
{
    update();
    ListingClipboardDrops::queueClipboardSignals(this, _signalsQueued, [this] { actOnClipboardSignals(); });
}

void ExplorerTreeView::actOnClipboardSignals()
{
    ListingClipboardDrops::actOnClipboardKeys(
        _signalsQueued, _pointerInside,
        [this](const CopyCutPasteState& state) {
            // The copy and cut keys act on the selected folder, not on the row under the pointer.
            CutCopyPaste::putSelection({ _selected }, state.isCutPressed);
            return true;
        },
        [this] {
            // A key paste goes through the drop handler with the selected folder as target; the
            // origin and the cut state let the owner tell it from a drag.
            if (CutCopyPaste::hasItems() && handlers.drop)
                handlers.drop(CutCopyPaste::items(), _selected, ModifierKeys::ctrlKeyDownProvider().value(),
                              DropOrigin::keyPaste, CutCopyPaste::isCut());
        });
}

// Gives the folder under the point if it may take the dragged items, or nothing when no drag is
// recorded, there is no row there or the check refuses. The items come from the shared drag
// record, not from the event.
std::optional<FileItem> ExplorerTreeView::dropTargetAt(const QPoint& viewportPoint) const
{
    const std::optional<QList<FileItem>>& dragged = ListingClipboardDrops::draggedItems();
    const KxTreeEntry<FileItem>* entry = _rows->entryAt(viewportPoint);
    if (!dragged || dragged->isEmpty() || !entry || !checkDropAcceptance(*dragged, entry->node))
        return std::nullopt;
    return entry->node;
}

void ExplorerTreeView::setDropHover(bool hovering, bool accepted)
{
    _dropHovering = hovering;
    _dropAccepted = accepted;
    update();
}

void ExplorerTreeView::startDrag(const FileItem& node, const QPoint& grabOffset)
{
    auto* feedback = new DragFeedback(node, node, ModifierKeys::ctrlKeyDownProvider().value());
    ListingClipboardDrops::runItemDrag(_rows->viewport(), QList<FileItem> { node }, feedback, -grabOffset);
}

// Events of the view itself are only observed and passed on. Presses, releases and drags on the
// viewport are consumed, so the rows widget's own handling of them does not run.
bool ExplorerTreeView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            _pointerInside = event->type() == QEvent::Enter;
            update();
        }
        return false;
    }
    if (!_viewport || watched != _viewport)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        const KxTreeEntry<FileItem>* entry = _rows->entryAt(pos);
        if (!entry)
            return true;
        // A copy, because the entry belongs to the row list, which the calls below can cause to be
        // rebuilt.
        const FileItem node = entry->node;
        if (mouse->button() == Qt::RightButton) {
            showMenu(node, mouse->globalPosition().toPoint());
            return true;
        }
        if (mouse->button() != Qt::LeftButton)
            return true;
        // The control acts on the press, but the body only remembers it: whether it becomes a
        // click or a drag is known later, by release or movement.
        if (hitAt(pos) == Hit::leading) {
            pressLeading(node);
            return true;
        }
        if (hitAt(pos) == Hit::body) {
            _pressed = node;
            _pressPos = pos;
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        const KxTreeEntry<FileItem>* entry = _rows->entryAt(pos);
        const std::optional<QString> key
            = entry ? std::optional<QString>(ExplorerTreeViewState::keyOf(entry->node)) : std::nullopt;
        // Compared by key so that the viewport is repainted only when the pointer changes rows,
        // not on each move. Over empty space the key is unset, which clears the outline.
        if (key != _hoveredKey) {
            _hoveredKey = key;
            _rows->viewport()->update();
        }
        // With a drag distance of 10, a move of 6 across and 3 down is still a click, while 6 and
        // 4 starts a drag.
        if (_pressed && (mouse->buttons() & Qt::LeftButton)
            && (pos - _pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            const FileItem node = *_pressed;
            // Forgotten before the drag starts, so the release that ends it is not also taken as a
            // click.
            _pressed.reset();
            // Looked up again because a listing may have shifted the rows since the press.
            const int row = rowOf(node);
            const QPoint rowTop(0, row * RowsView::kRowHeight - _rows->verticalScrollBar()->value());
            startDrag(node, _pressPos - rowTop);
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The folder pressed is the one opened, even if the pointer slid onto a neighbouring row
        // without reaching the drag distance.
        if (_pressed && mouse->button() == Qt::LeftButton) {
            const FileItem node = *_pressed;
            _pressed.reset();
            tap(node);
        }
        return true;
    }
    // Qt sends the second press of a double click as this event, so nothing is remembered and the
    // release after it does nothing: a double click opens the folder once.
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::Leave:
        if (_hoveredKey) {
            _hoveredKey.reset();
            _viewport->update();
        }
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Fits both cases, as Qt's drag enter event derives from the drag move event.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Drags that don't carry the app's items are turned away before the border is touched.
        if (!ListingClipboardDrops::dragCarriesItems(drag)) {
            drag->ignore();
            return true;
        }
        const std::optional<FileItem> target = dropTargetAt(drag->position().toPoint());
        setDropHover(true, target.has_value());
        ListingClipboardDrops::offerItemDragTarget(drag, target);
        return true;
    }
    case QEvent::DragLeave:
        setDropHover(false, false);
        DragTargetNotifier::instance().set(std::nullopt);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Must come before the Ctrl state is read for the handler below: the drop event has the
        // modifiers as they were on release.
        ModifierKeyTracker::apply(drop->modifiers());
        // Asked before anything else: an interrupted drag is reported even
        // where it found no target.
        const bool allowed = FileDragGuard::instance().dropAllowed();
        // Qt sends no drag leave after a drop, so the border and the shared target have to be
        // cleared here too.
        setDropHover(false, false);
        DragTargetNotifier::instance().set(std::nullopt);
        const std::optional<FileItem> target
            = allowed ? dropTargetAt(drop->position().toPoint()) : std::optional<FileItem>();
        const std::optional<QList<FileItem>> items = ListingClipboardDrops::acceptItemDrop(drop, target);
        // Using the target here relies on acceptItemDrop() returning items only when it was given
        // one. A drag passes false for cut and hands over the Ctrl state instead.
        if (items && handlers.drop)
            handlers.drop(*items, *target, ModifierKeys::ctrlKeyDownProvider().value(), DropOrigin::drag, false);
        return true;
    }
    default:
        break;
    }
    return false;
}

} // namespace cirrodesk
