/*
 * Shows a folder as a grid of thumbnail tiles, with other pages for loading, failure, photo folder
 * states and an empty folder. An ExplorerThumbnailViewState holds the listing, the selection and
 * the tile model, and its changed signal runs rebuild(), which picks the page. eventFilter()
 * catches the input on the list's viewport and turns it into calls on that state or on optional
 * callbacks; the list's own selection, editing and dragging are off. The tile delegate reads the
 * same model when painting. updateGridSize() sets the tile size, on which recordNamesInView()
 * depends to find the tiles in view.
 */
#include "ui/explorer/explorer_thumbnail_view.h"

#include "base/detached_task.h"
#include "explorer/drag_target.h"
#include "explorer/modifier_keys.h"
#include "file_ops/cut_copy_paste.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "photo_library/icloud_library.h"
#include "rc/sign_in_gate.h"
#include "settings/settings_controller.h"
#include "ui/components/busy_indicator.h"
#include "ui/explorer/drag_feedback.h"
#include "ui/explorer/explorer_list_view.h"
#include "ui/explorer/explorer_menu_icons.h"
#include "ui/explorer/explorer_preview_view.h"
#include "ui/explorer/file_drag_guard.h"
#include "ui/explorer/file_icons.h"
#include "ui/explorer/folder_load_failed_state.h"
#include "ui/explorer/folder_view_pages.h"
#include "ui/explorer/listing_clipboard_drops.h"
#include "ui/explorer/modifier_key_tracker.h"
#include "ui/explorer/photo_folder_states.h"
#include "ui/explorer/remote_sign_in_failed_state.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace cirrodesk {

namespace {

constexpr int kThumbnailTileMaxWidth = 160;
constexpr int kThumbnailTileGap = 6;
constexpr double kThumbnailTileRatio = 0.85; // width to height
constexpr int kThumbnailGridMargin = 8;
// Taken from the bottom of the tile's height; the picture gets the rest.
constexpr int kThumbnailNameHeight = 22;

// The grid itself: a list view in icon mode with a margin around the tiles.
class ThumbnailListWidget : public QListView {
public:
    explicit ThumbnailListWidget(QWidget* parent)
        : QListView(parent)
    {
        // setViewportMargins() is protected, so setting it takes a subclass. The margins lie
        // outside the viewport, and viewport widths and positions do not include them.
        setViewportMargins(kThumbnailGridMargin, kThumbnailGridMargin, kThumbnailGridMargin, kThumbnailGridMargin);
    }
};

// Paints one tile: the picture area with rounded upper corners, the name
// under it, and the selection border.
class ThumbnailTileDelegate : public QStyledItemDelegate {
public:
    ThumbnailTileDelegate(ThumbnailGridModel* model, QObject* parent)
        : QStyledItemDelegate(parent)
        , _model(model)
    {
    }

    // Written by updateGridSize(). It starts as an invalid size, so the first computed size
    // differs from it and is applied.
    QSize tileSize;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return tileSize; }

    // Draws from back to front: background, picture or icon, name, and the border last so that the
    // picture does not cover it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const FileItem* item = _model->itemAt(index.row());
        if (!item)
            return;
        const AppTheme& theme = AppTheme::current();
        // Asked of the model, because the list runs without selection and the style option would
        // not report one.
        const bool selected = _model->isSelected(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The selection border is 2.5 px wide and centred on this outline, so 1.25 px fall outside
        // it; the inset of 1.5 keeps them within the tile.
        const QRectF tile = QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5);
        const double radius = 8;

        QColor background = theme.color(ColorRole::surfaceContainerHigh);
        if (selected) {
            QColor tint = theme.color(ColorRole::primary);
            tint.setAlpha(40);
            background = tint;
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(background);
        painter->drawRoundedRect(tile, radius, radius);

        const QRectF picture(tile.left(), tile.top(), tile.width(), std::max(0.0, tile.height() - kThumbnailNameHeight));
        QPainterPath upper;
        // The plain rectangle starts one radius lower and squares off the bottom corners. It
        // overlaps the rounded one, and the default odd-even rule would leave a hole there.
        upper.setFillRule(Qt::WindingFill);
        upper.addRoundedRect(picture, radius, radius);
        upper.addRect(picture.adjusted(0, radius, 0, 0));
        const QColor iconColour = displayIconColour(*item, theme);
        if (item->isDir) {
            const double size = std::min({ 64.0, picture.width(), picture.height() });
            const QColor folderColour = theme.appColors ? theme.appColors->folder : iconColour;
            paintFolderIcon(*painter, centred(picture, size), folderColour);
        } else {
            QImage image;
            const ThumbnailGridModel::Picture state = _model->picture(index.row(), &image);
            if (state == ThumbnailGridModel::Picture::ready) {
                painter->save();
                painter->setClipPath(upper);
                // Scaled to cover the area, centred.
                const double scale = std::max(picture.width() / image.width(), picture.height() / image.height());
                // The larger of the two ratios fills both directions, and the clip path cuts off
                // the excess. A 400x300 image in a 150x150 area gets max(0.375, 0.5) = 0.5 and is
                // drawn 200x150, losing 25 px on either side.
                const QSizeF drawn(image.width() * scale, image.height() * scale);
                const QRectF target(picture.center().x() - drawn.width() / 2, picture.center().y() - drawn.height() / 2,
                                    drawn.width(), drawn.height());
                painter->setRenderHint(QPainter::SmoothPixmapTransform);
                painter->drawImage(target, image);
                painter->restore();
            } else if (state == ThumbnailGridModel::Picture::none && !item->id.isEmpty()
                       && _model->thumbnailsLoading()) {
                // Waiting for its picture: the type icon, small and faded,
                // above a small spinner.
                painter->setOpacity(0.4);
                paintListingEntryIcon(*painter, *item, centred(picture, 28).translated(0, -10), theme);
                painter->setOpacity(1);
                QPen pen(theme.color(ColorRole::primary), 2);
                painter->setPen(pen);
                painter->setBrush(Qt::NoBrush);
                // Angles are in sixteenths of a degree: the arc starts at the top and runs three
                // quarters of the circle clockwise. It is a still drawing with no animation of its
                // own.
                painter->drawArc(centred(picture, 14).translated(0, 16), 90 * 16, -270 * 16);
            } else if (state != ThumbnailGridModel::Picture::decoding) {
                // Reached when there is no picture to wait for, such as a file without an id or
                // when no thumbnails are loading. While a picture is being decoded the area stays
                // bare, so no icon flashes up just before it.
                paintListingEntryIcon(*painter, *item, centred(picture, 40), theme);
            }
        }

        painter->setPen(theme.color(ColorRole::onSurface));
        painter->setFont(theme.font(TextStyle::bodySmall));
        const QRectF nameRect(tile.left() + 6, picture.bottom(), tile.width() - 12, kThumbnailNameHeight);
        const QString name = painter->fontMetrics().elidedText(item->name, Qt::ElideRight, int(nameRect.width()));
        painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignHCenter, name);

        // Without this the border's rectangle would be filled and cover the tile just painted.
        painter->setBrush(Qt::NoBrush);
        if (selected)
            painter->setPen(QPen(theme.color(ColorRole::primary), 2.5));
        else
            painter->setPen(QPen(theme.color(ColorRole::outlineVariant), 0.5));
        painter->drawRoundedRect(tile, radius, radius);
        painter->restore();
    }

private:
    static QRectF centred(const QRectF& area, double size)
    {
        return QRectF(area.center().x() - size / 2, area.center().y() - size / 2, size, size);
    }

    ThumbnailGridModel* _model;
};

} // namespace

ExplorerThumbnailView::ExplorerThumbnailView(std::optional<RemoteItem> remoteItem, FileItem folder, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("explorerThumbnailView"));
    _state = new ExplorerThumbnailViewState(std::move(remoteItem), std::move(folder), this);
    // A default that opens the modal dialog. The other callbacks used here may be empty and are
    // tested before they are called.
    onPreview = [this](const FileItem& item) {
        runDetached(showPreviewDialog(QPointer<QWidget>(this), item), QStringLiteral("Showing a preview"),
                    QPointer<QObject>(this));
    };

    // The spinner is page 0 of this stack; rebuild() and spinnerShown() rely on that index, so
    // pages added later must follow it.
    _stack = addFolderViewStack(this, &_spinner);

    _gridPage = new QWidget(_stack);
    // The page's enter and leave events tell whether the pointer is over this grid, which decides
    // if a copy key is meant for it.
    _gridPage->installEventFilter(this);
    auto* gridLayout = new QVBoxLayout(_gridPage);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    _list = new ThumbnailListWidget(_gridPage);
    _list->setAccessibleName(textsOf(_list).files());
    _list->setObjectName(QStringLiteral("thumbnailGrid"));
    _list->setViewMode(QListView::IconMode);
    _list->setFlow(QListView::LeftToRight);
    _list->setWrapping(true);
    _list->setResizeMode(QListView::Adjust);
    _list->setMovement(QListView::Static);
    _list->setUniformItemSizes(true);
    _list->setLayoutMode(QListView::Batched);
    // Selection is kept in the state, where tap() applies Ctrl and Shift, so the list must not
    // keep a second one.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setDragEnabled(false);
    // Comes after setMovement(), which turns drops off on the viewport of a static list. The
    // viewport is where eventFilter() receives them.
    _list->setAcceptDrops(true);
    _list->viewport()->setAcceptDrops(true);
    _list->setModel(_state->model());
    // The list does not take ownership of a delegate, hence the parent. updateGridSize() casts the
    // delegate back to this type, so another class here needs a change there.
    _list->setItemDelegate(new ThumbnailTileDelegate(_state->model(), _list));
    _list->viewport()->installEventFilter(this);
    gridLayout->addWidget(_list, 1);

    gridLayout->addWidget(newFolderSummaryRow(_gridPage, &_summary)->parentWidget());
    _stack->addWidget(_gridPage);

    _fullPage = addFolderViewFullPage(_stack);

    // The tiles in view go first; a scroll that settles fetches what it
    // brought into view when no run is under way.
    _state->inView = [this] { return recordNamesInView(); };
    // Each scroll step restarts the running timer, so a steady scroll fetches nothing until 300 ms
    // after its last step.
    _scrollSettled.setSingleShot(true);
    _scrollSettled.setInterval(300);
    connect(&_scrollSettled, &QTimer::timeout, _state, &ExplorerThumbnailViewState::fetchMissingInView);
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _scrollSettled.start(); });

    // The loads of a photo folder's state list this folder again and reload
    // it through the explorer view (which brings the tree along).
    _photoLoads = new PhotoFolderLoads(this);
    _photoLoads->currentPath = [this] { return _state->currentFolder().path; };
    _photoLoads->listAgain = [this] { runDetached(_state->loadChildren(), QStringLiteral("Listing a photo folder")); };
    _photoLoads->reload = [this] {
        if (onReload)
            onReload(_state->currentFolder());
    };

    connect(_state, &ExplorerThumbnailViewState::changed, this, &ExplorerThumbnailView::rebuild);
    connect(&CopyCutPasteStateNotifier::instance(), &ObservableNotifier::changed, this, [this] {
        const CopyCutPasteState& keys = CopyCutPasteStateNotifier::instance().value();
        // The flag folds several signals arriving before the queued call into one. A view that
        // shows a page other than the grid ignores the key.
        if (!keys.isCopyPressed || _clipboardQueued || _stack->currentWidget() != _gridPage)
            return;
        // After the frame, so that the grid acts on its current selection.
        _clipboardQueued = true;
        QTimer::singleShot(0, this, &ExplorerThumbnailView::actOnClipboardSignals);
    });
    // A change of the system-file setting empties the selection and lists
    // the folder again.
    watchHideSystemFiles(
        this, [this] { return _state->hideSystemFiles ? _state->hideSystemFiles() : false; },
        [this] {
            // The selection goes first, as it may hold entries that the new listing leaves out.
            _state->clearSelection();
            runDetached(_state->loadChildren(), QStringLiteral("Listing a photo folder"));
        });
    // Picks a page for the state as it stands, before the load below reports its first change.
    rebuild();
    runDetached(_state->loadChildren(), QStringLiteral("Listing a photo folder"));
}

ExplorerThumbnailView::~ExplorerThumbnailView()
{
    // The feedback is created without this view as its parent, so it would outlive a view closed
    // during a drag.
    if (_feedback)
        delete _feedback.data();
}

PhotoFolderStatePanel* ExplorerThumbnailView::photoFolderPanel() const
{
    return _photoPanel;
}

bool ExplorerThumbnailView::spinnerShown() const
{
    return _stack->currentIndex() == 0;
}

// Chooses one page in a fixed order: loading, tiles, failure, photo folder state, plain empty
// message. The previous panel is dropped first, so panels do not pile up in the full page.
void ExplorerThumbnailView::rebuild()
{
    dropFolderViewPanels(_failurePanel, _empty, _photoPanel);

    if (_state->isLoading()) {
        _stack->setCurrentIndex(0);
        return;
    }
    const AppLocalizations& texts = textsOf(this);
    _summary->setText(ExplorerListView::summaryText(_state->numFiles(), _state->numFolders(), _state->totalSize()));
    // Tiles take precedence over a failure: the failure panel appears only when there are no items
    // to show.
    if (!_state->items().isEmpty()) {
        _stack->setCurrentWidget(_gridPage);
        // Worked out again here because the view may have changed size while the grid page was
        // hidden.
        updateGridSize();
        return;
    }
    if (_state->loadFailed()) {
        // The panel's callbacks hold a guarded pointer and do nothing once the state is gone.
        QPointer<ExplorerThumbnailViewState> state(_state);
        const auto retry = [state] {
            if (state)
                runDetached(state->loadChildren(), QStringLiteral("Listing a photo folder"));
        };
        const std::optional<RemoteItem>& record = _state->currentRemoteItem();
        _failurePanel = newFolderFailurePanel(
            _state->signInFailedRemote(), _state->errorText(),
            [state](const SignInGate& gate) {
                if (state)
                    state->onSignInRetried(gate);
            },
            retry, record ? record->isLocal : false, _state->maybeIpBlocked(), this);
        showPage(_failurePanel);
        return;
    }
    if (_state->isPhotoLibrary()) {
        const QString& path = _state->currentFolder().path;
        const PhotoFolderState photoState = photoFolderStateFor(path, ICloudLibrary::instance());
        // A state of kind none means the photo library has nothing to say about this folder, and
        // the plain message below is used.
        if (photoState.kind != PhotoFolderStateKind::none) {
            _photoPanel = new PhotoFolderStatePanel(photoState, path, _photoLoads, this);
            showPage(_photoPanel);
            return;
        }
    }
    _empty = new QLabel(texts.noFilesFound());
    _empty->setObjectName(QStringLiteral("noFilesFound"));
    _empty->setAlignment(Qt::AlignCenter);
    showPage(_empty);
}

void ExplorerThumbnailView::showPage(QWidget* panel)
{
    // Gives the panel its final parent, whatever it was created with; the empty label has none
    // until now.
    panel->setParent(_fullPage);
    _fullPage->layout()->addWidget(panel);
    _stack->setCurrentWidget(_fullPage);
}

void ExplorerThumbnailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateGridSize();
}

void ExplorerThumbnailView::updateGridSize()
{
    // As many tiles of at most 160 px as fit, with 6 px between them and a
    // width-to-height ratio of 0.85.
    // The list view lays out in its viewport less a scroll bar's width.
    const int available
        = std::max(1, _list->viewport()->width() - _list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 1);
    // Rounding up keeps a tile within 160 px. With 1100 px available, 1100 / 166 is 6.63 and gives
    // 7 columns of 1100 / 7 - 6 = 151 px, 177 px high; 6 columns would make the tiles 177 px wide.
    const int columns = std::max(1, int(std::ceil(double(available) / (kThumbnailTileMaxWidth + kThumbnailTileGap))));
    // The lower bound keeps tiles at a usable, positive width in a very narrow panel.
    const int tileWidth = std::max(24, available / columns - kThumbnailTileGap);
    const int tileHeight = int(tileWidth / kThumbnailTileRatio);
    auto* delegate = static_cast<ThumbnailTileDelegate*>(_list->itemDelegate());
    const QSize tile(tileWidth, tileHeight);
    // setGridSize() lays the list out again, which can show or hide the scroll bar, resize the
    // viewport and lead back here. Returning on an unchanged size ends that cycle.
    if (delegate->tileSize == tile)
        return;
    // Stored before the grid size is set, so that the new layout reads the new size hint.
    delegate->tileSize = tile;
    _list->setGridSize(QSize(tileWidth + kThumbnailTileGap, tileHeight + kThumbnailTileGap));
}

QRect ExplorerThumbnailView::tileRect(int index) const
{
    return _list->visualRect(_state->model()->index(index));
}

// The position must lie inside the tile's own rectangle; anything else counts as background and
// gives nullopt.
std::optional<int> ExplorerThumbnailView::indexAt(const QPoint& viewportPos) const
{
    const QModelIndex index = _list->indexAt(viewportPos);
    if (!index.isValid() || !_list->visualRect(index).contains(viewportPos))
        return std::nullopt;
    return index.row();
}

// Returns the ids of the files in the visible rows, found by arithmetic instead of asking for
// every tile's rectangle. Folders and files without an id are left out. With a 142x166 grid, 7
// columns, a scroll offset of 400 and a height of 600, rows 2 to 6 are in view, which are tiles 14
// to 48.
QSet<QString> ExplorerThumbnailView::recordNamesInView() const
{
    QSet<QString> names;
    const int count = _state->model()->rowCount();
    const QSize grid = _list->gridSize();
    // The grid size is invalid until updateGridSize() has run, and a zero side would divide by
    // zero below. A hidden list has nothing in view.
    if (count == 0 || !grid.isValid() || grid.width() <= 0 || grid.height() <= 0 || !_list->isVisible())
        return names;
    const int columns = std::max(1, _list->viewport()->width() / grid.width());
    // This is an offset in pixels only because the list scrolls per pixel; per item the row
    // arithmetic would not hold.
    const int top = _list->verticalScrollBar()->value();
    const int firstRow = std::max(0, top / grid.height());
    const int lastRow = (top + _list->viewport()->height()) / grid.height();
    const int first = firstRow * columns;
    const int last = std::min(count - 1, (lastRow + 1) * columns - 1);
    for (int i = first; i <= last; ++i)
        if (const FileItem* item = _state->model()->itemAt(i); item && !item->isDir && !item->id.isEmpty())
            names.insert(item->id);
    return names;
}

void ExplorerThumbnailView::doubleClickTile(int index)
{
    const FileItem* found = _state->model()->itemAt(index);
    if (!found)
        return;
    // Copied because a callback below may lead to another listing, after which the model's pointer
    // may no longer be valid.
    const FileItem item = *found;
    const bool preview = SettingsController::instance().state().icloudThumbnailDoubleClickPreview();
    switch (thumbnailDoubleClickAction(item, preview)) {
    case ThumbnailDoubleClickAction::openFolder: {
        FileItem folder = item;
        // An entry without a remote of its own belongs to the remote of the folder being shown.
        if (folder.remote.isEmpty())
            folder.remote = _state->currentFolder().remote;
        // A listener takes over the navigation; without one the view moves into the folder itself,
        // keeping the current remote.
        if (onFolderSelected)
            onFolderSelected(folder);
        else
            _state->setInputs(_state->currentRemoteItem(), folder);
        break;
    }
    case ThumbnailDoubleClickAction::preview:
        if (onPreview)
            onPreview(item);
        break;
    case ThumbnailDoubleClickAction::download:
        if (onDownload)
            onDownload({ item });
        break;
    }
}

// An index of nullopt stands for the background. The tap is reported before the entries are asked
// for, so they reflect the selection it leaves.
void ExplorerThumbnailView::showContextMenu(const QPoint& globalPos, std::optional<int> index)
{
    _state->secondaryTap(index);
    // A copy, since the menu stays open after this method returns and the folder may be listed
    // again meanwhile.
    std::optional<FileItem> item;
    if (index)
        if (const FileItem* found = _state->model()->itemAt(*index))
            item = *found;
    const QList<ExplorerMenuEntry> entries = _state->menuEntries(item, textsOf(this));
    // At most one menu stays open, and the old one closes even when the new position offers no
    // entries.
    if (_menu)
        _menu->close();
    if (entries.isEmpty())
        return;
    QMenu* menu = newExplorerContextMenu(this, QStringLiteral("thumbnailContextMenu"), entries, this,
                                         [this, item](MenuAction chosen) { perform(chosen, item); });
    _menu = menu;
    menu->popup(globalPos);
}

// The targets are worked out when the entry is chosen, not when the menu opened. Actions that need
// files do nothing when there are none.
void ExplorerThumbnailView::perform(MenuAction action, const std::optional<FileItem>& item)
{
    const QList<FileItem> targets = _state->menuTargets(item);
    switch (action) {
    case MenuAction::download:
        if (onDownload && !targets.isEmpty())
            onDownload(targets);
        break;
    case MenuAction::cut:
    case MenuAction::copy:
        if (!targets.isEmpty())
            CutCopyPaste::putSelection(targets, action == MenuAction::cut);
        break;
    case MenuAction::paste:
        // Pastes into the folder being shown, even when the menu was opened on a folder tile.
        if (onPaste)
            onPaste(_state->currentFolder(), CutCopyPaste::items(), CutCopyPaste::isCut());
        break;
    case MenuAction::delete_:
        if (onDelete && !targets.isEmpty())
            onDelete(targets);
        break;
    default:
        break;
    }
}

void ExplorerThumbnailView::actOnClipboardSignals()
{
    // Cleared before the early returns below; otherwise one ignored signal would block all later
    // ones.
    _clipboardQueued = false;
    // The key state is shared by the whole process, so the pointer's position decides which grid
    // answers. The conditions are tested again because they may have changed since the call was
    // queued.
    if (!_pointerInside || _stack->currentWidget() != _gridPage)
        return;
    CopyCutPasteStateNotifier& keys = CopyCutPasteStateNotifier::instance();
    if (!keys.value().isCopyPressed)
        return;
    // With nothing selected the key press is still used up, so it does not linger and act on a
    // later selection.
    if (_state->selection().isEmpty()) {
        keys.resetState();
        return;
    }
    _state->copySelectedItems();
    // The waiting mark follows the reset, which could otherwise wipe it out.
    keys.resetState();
    keys.setCopyWaiting();
}

// Background, gaps and file tiles give nullopt. Dragging over the grid and dropping on it both ask
// here, so the target offered and the one used are found in the same way.
std::optional<FileItem> ExplorerThumbnailView::folderTileAt(const QPoint& viewportPos) const
{
    const std::optional<int> index = indexAt(viewportPos);
    if (!index)
        return std::nullopt;
    const FileItem* item = _state->model()->itemAt(*index);
    if (!item || !item->isDir)
        return std::nullopt;
    return *item;
}

void ExplorerThumbnailView::startDrag(int index)
{
    const FileItem* found = _state->model()->itemAt(index);
    if (!found)
        return;
    const FileItem tileItem = *found;
    // Dragging a selected tile takes the whole selection along; dragging any other tile takes that
    // tile alone. Tiles are matched by path.
    const QList<FileItem>& selection = _state->selection();
    const bool inSelection = std::any_of(selection.cbegin(), selection.cend(),
                                         [&tileItem](const FileItem& item) { return item.path == tileItem.path; });
    auto* feedback = new DragFeedback(tileItem, _state->currentFolder(), ModifierKeys::ctrlKeyDownProvider().value());
    _feedback = feedback;
    ListingClipboardDrops::runItemDrag(_list->viewport(), inSelection ? selection : QList<FileItem> { tileItem }, feedback,
                                       QPoint(12, 12));
}

// Replaces the list's mouse and drop handling: returning true keeps an event from the list, false
// lets it through.
bool ExplorerThumbnailView::eventFilter(QObject* watched, QEvent* event)
{
    // Tested before _list is used, because the page carries the filter before the list is created
    // and can receive events in between.
    if (watched == _gridPage) {
        if (event->type() == QEvent::Enter)
            _pointerInside = true;
        else if (event->type() == QEvent::Leave)
            _pointerInside = false;
        return false;
    }
    if (watched != _list->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        // The scroll bar came or went: the tiles fill the new width.
        updateGridSize();
        return false;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        if (mouse->button() == Qt::RightButton) {
            showContextMenu(mouse->globalPosition().toPoint(), indexAt(pos));
            return true;
        }
        // Other buttons are swallowed without effect.
        if (mouse->button() != Qt::LeftButton)
            return true;
        _leftDown = true;
        _pressPos = pos;
        _pressIndex = indexAt(pos);
        // A press on the background makes no tap, so it leaves the selection as it is.
        if (_pressIndex) {
            // A key counts as held when either the tracked state or the event itself says so.
            const bool control = ModifierKeys::ctrlKeyDownProvider().value()
                || mouse->modifiers().testFlag(Qt::ControlModifier);
            const bool shift
                = ModifierKeys::shiftKeyDownProvider().value() || mouse->modifiers().testFlag(Qt::ShiftModifier);
            _state->tap(*_pressIndex, control, shift);
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A drag starts only from a left press on a tile, and after enough movement that a shaky
        // click is not taken for one. With a threshold of 10, a move of 4 across and 5 down gives
        // 9 and does not start it.
        if (_leftDown && _pressIndex && (mouse->buttons() & Qt::LeftButton)
            && (mouse->position().toPoint() - _pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            // The press is forgotten before the drag starts, because the drag may consume the
            // release and later moves must not start a second one.
            const int index = *_pressIndex;
            _leftDown = false;
            _pressIndex.reset();
            startDrag(index);
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        _leftDown = false;
        _pressIndex.reset();
        return true;
    // Qt sends this in place of the second press, so the tile is tapped once per double click and
    // no drag can start from the second press.
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            if (const std::optional<int> index = indexAt(mouse->position().toPoint()))
                doubleClickTile(*index);
        return true;
    }
    // The menu has already been opened by the right press.
    case QEvent::ContextMenu:
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The enter event derives from the move event, so one cast serves both.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Only a folder tile takes a drop.
        if (ListingClipboardDrops::dragCarriesItems(drag))
            ListingClipboardDrops::offerItemDragTarget(drag, folderTileAt(drag->position().toPoint()));
        else
            drag->ignore();
        return true;
    }
    case QEvent::DragLeave:
        DragTargetNotifier::instance().set(std::nullopt);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // The event's modifiers go to the tracker before the Ctrl state is read for onDrop below.
        ModifierKeyTracker::apply(drop->modifiers());
        DragTargetNotifier::instance().set(std::nullopt);
        const std::optional<FileItem> target = folderTileAt(drop->position().toPoint());
        // onDrop is handed *target, so items may come back from here only when there is a target.
        const std::optional<QList<FileItem>> items = ListingClipboardDrops::acceptItemDrop(drop, target);
        if (items && onDrop)
            onDrop(*items, *target, ModifierKeys::ctrlKeyDownProvider().value(), DropOrigin::drag, false);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace cirrodesk
