/*
 * Shows the contents of one folder as a table with a summary line, and swaps in a spinner, a
 * failure panel, a notice or an empty-folder message when there are no rows to show. The view
 * holds no listing data itself: its state object loads the folder and emits changed, and rebuild
 * then reads that state and picks the page. User input travels the other way, from the interaction
 * and clipboard helpers through callbacks such as onDrop and onFolderSelected to the owner, or as
 * a new load on the state. The constructor connects to the state before it starts the first load.
 * Work that waits on dialogs or on rclone runs as detached coroutines, which hold the view through
 * a QPointer.
 */
#include "ui/explorer/explorer_list_view.h"

#include "base/detached_task.h"
#include "base/filesize_formatter.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "ui/components/elided_header.h"
#include "rc/sign_in_gate.h"
#include "rc/api_core_command.h"
#include "rc/file_item.h"
#include "rc/rclone_path.h"
#include "settings/settings_controller.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "explorer/google_photos_notice.h"
#include "photo_grid/photo_folder_state.h"
#include "photo_library/icloud_library.h"
#include "ui/explorer/folder_load_failed_state.h"
#include "ui/explorer/folder_view_pages.h"
#include "ui/explorer/google_photos_notices.h"
#include "ui/explorer/listing_clipboard_drops.h"
#include "ui/explorer/listing_columns.h"
#include "ui/explorer/listing_interaction.h"
#include "ui/explorer/listing_name_delegate.h"
#include "ui/explorer/listing_table_view.h"
#include "ui/explorer/photo_folder_states.h"
#include "ui/explorer/remote_sign_in_failed_state.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "ui/components/mnemonic_text.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

namespace {

// Distance from the top of the table page at which an overlay panel begins. The page margin of 2,
// the header of 32 and one row of 32 add up to 66, so 72 leaves the header and a single special
// row uncovered. It has to grow along with those heights.
constexpr int kListingOverlayTop = 72;

} // namespace

ExplorerListView::ExplorerListView(std::optional<RemoteItem> remoteItem, FileItem folder, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("explorerListView"));
    _state = new ExplorerListViewState(std::move(remoteItem), std::move(folder), this);

    // The spinner page made here must stay at index 0: rebuild selects it and spinnerShown tests
    // for it by that number. The table page and the full page are added after it.
    _stack = addFolderViewStack(this, &_spinner);

    _tablePage = new QWidget(_stack);
    auto* tableLayout = new QVBoxLayout(_tablePage);
    tableLayout->setContentsMargins(2, 2, 2, 2);
    tableLayout->setSpacing(0);
    _table = new ListingTableView(_tablePage);
    _table->setAccessibleName(textsOf(_table).files());
    _table->setObjectName(QStringLiteral("explorerListTable"));
    ElidedHeader::install(_table);
    // The model has to be set before the header is configured below, because the header has no
    // sections to resize until the model supplies columns.
    _table->setModel(_state->model());
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _table->setShowGrid(false);
    _table->setWordWrap(false);
    _table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _table->verticalHeader()->hide();
    // Fixed row heights: the view never measures rows, whatever their number.
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _table->verticalHeader()->setDefaultSectionSize(32);
    QHeaderView* header = _table->horizontalHeader();
    header->setFixedHeight(32);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 leaves every column unmarked until the user clicks a header.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->resizeSection(0, 278);
    header->resizeSection(1, 143);
    header->resizeSection(2, 121);
    header->resizeSection(3, 99);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // A header click asks the model, whose state puts the rows it holds in
    // that order on a worker; nothing is sorted in the view.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        // The header flips its indicator before it emits sectionClicked, so the order read here is
        // already the new one.
        const QHeaderView* h = _table->horizontalHeader();
        _state->model()->sort(section, h->sortIndicatorOrder());
    });
    new ListingColumns(_table);
    _interaction = new ListingInteraction(_table, _state, this);
    connect(_interaction, &ListingInteraction::selectionChanged, this, [this] {
        // Counts are left alone during a load; rebuild writes the summary once the load is over.
        if (!_state->isLoading())
            updateSummary();
    });
    // The summary line in the language just chosen.
    connect(&LocalizationScope::instance(), &LocalizationScope::changed, this, [this] {
        if (!_state->isLoading())
            updateSummary();
    });
    _interaction->openFolderRow = [this](int row) { openRow(row); };
    _clipboardDrops = new ListingClipboardDrops(this, _tablePage, _table, _state, _interaction);
    _clipboardDrops->onDrop = [this](QList<FileItem> items, FileItem target, bool controlHeld, DropOrigin origin,
                                     bool isCut) {
        // onDrop is looked up when a drop happens, so the owner may set it after construction.
        // While it is unset, drops are ignored.
        if (onDrop)
            onDrop(std::move(items), std::move(target), controlHeld, origin, isCut);
    };
    // The delegate copies the interaction pointer, so the interaction must already exist here. The
    // table is made its parent because a view does not take ownership of its delegates.
    _table->setItemDelegateForColumn(
        0, new ListingNameDelegate([interaction = _interaction](int row) { return interaction->lookOf(row); }, _table));
    tableLayout->addWidget(_table, 1);

    QHBoxLayout* summaryLayout = newFolderSummaryRow(_tablePage, &_summary);
    QWidget* summary = summaryLayout->parentWidget();
    _duplicates = new QPushButton(noMnemonic(textsOf(this).duplicateNamesFound()), summary);
    _duplicates->setObjectName(QStringLiteral("duplicateNamesFound"));
    _duplicates->setFlat(true);
    _duplicates->hide();
    // The dialog coroutine can outlast this view, so it gets a guarded pointer instead of this.
    QPointer<ExplorerListView> self(this);
    connect(_duplicates, &QPushButton::clicked, this,
            [self] { runDetached(showDuplicateNameDialog(self), QStringLiteral("Showing the duplicate names")); });
    summaryLayout->addWidget(_duplicates);
    tableLayout->addWidget(summary);
    _stack->addWidget(_tablePage);

    _fullPage = addFolderViewFullPage(_stack);

    // The loads of a photo folder's state list this folder again and reload
    // it through the explorer view (which brings the tree along).
    _photoLoads = new PhotoFolderLoads(this);
    // The path is asked for at call time, so the loads can compare against the folder shown then
    // and not the one shown at construction.
    _photoLoads->currentPath = [this] { return _state->currentFolder().path; };
    _photoLoads->listAgain = [this] {
        runDetached(_state->loadListChildren(), QStringLiteral("Listing a folder"));
    };
    _photoLoads->reload = [this] {
        if (_interaction->actions.reload)
            _interaction->actions.reload(_state->currentFolder());
    };

    connect(_state, &ExplorerListViewState::changed, this, &ExplorerListView::rebuild);
    connect(_state, &ExplorerListViewState::loadDataFailed, this,
            [this](const QString& message) { showTransientNotice(this, message, 5000); });
    // A change of the system-file setting lists the folder again at once.
    watchHideSystemFiles(
        this, [this] { return _state->hideSystemFiles ? _state->hideSystemFiles() : false; },
        [this] {
            _table->clearSelection();
            // Passing the sorted columns along carries the user's chosen order into the new
            // listing; the first load below has none to pass.
            runDetached(_state->loadListChildren(_state->sortedColumns()), QStringLiteral("Listing a folder"));
        });
    // No changed signal has arrived yet, so the first page is chosen by hand before the load
    // starts.
    rebuild();
    runDetached(_state->loadListChildren(), QStringLiteral("Listing a folder"));
}

PhotoFolderStatePanel* ExplorerListView::photoFolderPanel() const
{
    return _photoPanel;
}

bool ExplorerListView::spinnerShown() const
{
    return _stack->currentIndex() == 0;
}

// Joins the parts with commas: with numSelected 0 the text ends after the total size, and with 2 a
// fourth part for the selected rows follows. It is static, so it uses the texts without a widget.
QString ExplorerListView::summaryText(int numFiles, int numFolders, qint64 totalSize, int numSelected)
{
    const AppLocalizations& texts = textsOf();
    QString text = texts.nFiles(numFiles) + QStringLiteral(", ") + texts.nFolders(numFolders) + QStringLiteral(", ")
        + texts.totalFileSize() + QStringLiteral(": ") + FileSizeFormatter::readableFileSize(double(totalSize));
    if (numSelected > 0)
        text += QStringLiteral(", ") + texts.listingSelectedCount(numSelected);
    return text;
}

void ExplorerListView::updateSummary()
{
    _summary->setText(summaryText(_state->numFiles(), _state->numFolders(), _state->totalSize(),
                                  _interaction ? _interaction->selection().count() : 0));
}

// Picks what the view shows, and the order of the tests matters: loading first, then the Google
// Photos notice, the load failure, the empty folder and at last the table. The notice must come
// before the failure test, since it also stands in for a failed load.
void ExplorerListView::rebuild()
{
    // Panels from the previous state go first; otherwise an old one would share the page with the
    // one built below.
    dropFolderViewPanels(_failurePanel, _empty, _overlay, _noticePanel, _photoPanel);

    if (_state->isLoading()) {
        _stack->setCurrentIndex(0);
        return;
    }
    updateSummary();
    _duplicates->setVisible(!_state->duplicateNames().isEmpty());

    const ListingRows& children = _state->children();
    // An empty Google Photos folder says why it is empty, in place of the
    // failure panel and of "No files found".
    const bool onlySpecialRows = std::all_of(children.cbegin(), children.cend(), isListingSpecialRow);
    const FileItem& folder = _state->currentFolder();
    // all_of is true for an empty range, so a listing without rows counts as having only special
    // rows. As soon as there is an ordinary entry, no Google Photos path is looked up.
    const GooglePhotosEmptyNotice notice = googlePhotosEmptyNotice(
        onlySpecialRows ? googlePhotosPathOf(folder.remote, folder.path) : std::nullopt, onlySpecialRows,
        _state->folderNotFound(), _state->loadFailed());
    if (notice != GooglePhotosEmptyNotice::none) {
        auto* panel = new GooglePhotosEmptyState(
            notice, [] { runDetached(showGooglePhotosScopeDialog(), QStringLiteral("Google Photos scope")); });
        _noticePanel = panel;
        // With a special row present the panel goes over the table, so that row can still be used;
        // with no rows it takes the whole page.
        showPanel(panel, !children.isEmpty());
        return;
    }
    if (_state->loadFailed()) {
        // The panel's callbacks run later, on a click, and check this guarded pointer in case the
        // state has gone by then.
        QPointer<ExplorerListViewState> state(_state);
        const std::optional<RemoteItem>& record = _state->currentRemoteItem();
        QWidget* panel = newFolderFailurePanel(
            _state->signInFailedRemote(), _state->loadErrorText(),
            [state](const SignInGate& gate) {
                if (state)
                    state->onSignInRetried(gate);
            },
            [state] {
                if (state)
                    runDetached(state->loadListChildren(state->sortedColumns()), QStringLiteral("Listing a folder"));
            },
            record ? record->isLocal : false, _state->maybeIpBlocked(), this);
        _failurePanel = panel;
        _interaction->watchArea(panel);
        // The overlay leaves room for one row, so the table stays visible just for a listing of
        // exactly one special row. A failed load without rows gets the full page.
        const bool onlySpecialRow = children.size() == 1 && isListingSpecialRow(children.first());
        showPanel(panel, onlySpecialRow);
        return;
    }
    // A photo folder holding only its special row is empty too.
    const bool photoFolder = _state->currentRemoteItem()
        && _state->currentRemoteItem()->remoteType == QStringLiteral("skyalbum");
    // On other remotes a folder holding nothing but its special row still shows the table, so the
    // way up remains visible.
    if (children.isEmpty() || (photoFolder && onlySpecialRows)) {
        showEmptyArea();
        return;
    }
    _stack->setCurrentWidget(_tablePage);
}

void ExplorerListView::showEmptyArea()
{
    const FileItem& folder = _state->currentFolder();
    if (_state->currentRemoteItem() && _state->currentRemoteItem()->remoteType == QStringLiteral("skyalbum")) {
        const PhotoFolderState photoState = photoFolderStateFor(folder.path, ICloudLibrary::instance());
        // A kind of none means the photo library has nothing particular to say about this folder,
        // and the plain label below is used.
        if (photoState.kind != PhotoFolderStateKind::none) {
            _photoPanel = new PhotoFolderStatePanel(photoState, folder.path, _photoLoads, this, _fullPage);
            _fullPage->layout()->addWidget(_photoPanel);
            _stack->setCurrentWidget(_fullPage);
            return;
        }
    }
    _empty = new QLabel(textsOf(this).noFilesFound(), _fullPage);
    _empty->setObjectName(QStringLiteral("noFilesFound"));
    _interaction->watchArea(_empty);
    _empty->setAlignment(Qt::AlignCenter);
    // A child label does not fill its background by default, so the Window colour set next would
    // not be seen without this.
    _empty->setAutoFillBackground(true);
    setThemePalette(_empty, { { QPalette::Window, ColorRole::surfaceContainerHigh } });
    _fullPage->layout()->addWidget(_empty);
    _stack->setCurrentWidget(_fullPage);
}

void ExplorerListView::showPanel(QWidget* panel, bool overTable)
{
    if (overTable) {
        // The header and the special row stay usable above the panel.
        _stack->setCurrentWidget(_tablePage);
        // The overlay belongs to no layout, as it must lie on top of the table. placeOverlay
        // therefore sets its geometry, here and after each resize of the view.
        _overlay = new QWidget(_tablePage);
        _overlay->setObjectName(QStringLiteral("listingFailureOverlay"));
        _overlay->setAutoFillBackground(true);
        auto* overlayLayout = new QVBoxLayout(_overlay);
        overlayLayout->setContentsMargins(0, 0, 0, 0);
        panel->setParent(_overlay);
        overlayLayout->addWidget(panel);
        placeOverlay();
        // A child created after its parent is already visible stays hidden until it is shown
        // explicitly.
        _overlay->show();
    } else {
        panel->setParent(_fullPage);
        _fullPage->layout()->addWidget(panel);
        _stack->setCurrentWidget(_fullPage);
    }
}

void ExplorerListView::placeOverlay()
{
    if (!_overlay)
        return;
    // On a page 600 high the overlay starts at 72 and is 528 high. On one only 50 high, top is cut
    // to 50 and the height becomes 0, never negative.
    const int top = std::min(kListingOverlayTop, _tablePage->height());
    _overlay->setGeometry(0, top, _tablePage->width(), std::max(0, _tablePage->height() - top));
}

void ExplorerListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlay();
}

void ExplorerListView::openRow(int row)
{
    const std::optional<FileItem> item = _state->model()->itemAt(row);
    if (!item || !item->isDir || !onFolderSelected)
        return;
    // The "." row stands for the folder already open, so there is nothing to go to.
    if (item->name == QStringLiteral(".") && isListingSpecialRow(*item))
        return;
    FileItem folder = *item;
    if (isListingSpecialRow(*item)) {
        // "..": the parent folder.
        const QString path = item->path;
        // The row's name is "..", so the real folder name is taken from the last part of its path:
        // "photos/2023" gives "2023", and an empty path, the root of the remote, gives "/".
        folder.name = path.isEmpty() ? QStringLiteral("/") : path.section(QLatin1Char('/'), -1);
    }
    // The remote comes from the folder being listed, whatever the row itself carries.
    folder.remote = _state->currentFolder().remote;
    onFolderSelected(folder);
}

// Static, with the view passed as a guarded pointer, because the view may be destroyed while the
// dialog is open or the rename runs. self has to be tested again after a wait before it is used.
QCoro::Task<void> ExplorerListView::showDuplicateNameDialog(QPointer<ExplorerListView> self)
{
    if (!self)
        co_return;
    const AppLocalizations& texts = textsOf(self.data());
    // A copy, so the rename still applies to the folder the question was about if the user opens
    // another one meanwhile.
    const FileItem folder = self->_state->currentFolder();
    QStringList names;
    for (const FileItem& item : self->_state->duplicateNames())
        names.append(item.name);
    const QString message = texts.duplicateNamesFoundMessage() + QStringLiteral("\n\n") + names.join(QLatin1Char('\n'))
        + QStringLiteral("\n\n") + texts.duplicateNamesAskToRename();
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(texts.cancel(), QVariant(false)));
    actions.append(ButtonAction::closing(texts.rename(), QVariant(true)));
    const QString title = folder.remote + QStringLiteral(": ") + texts.duplicateNamesFound();
    const std::optional<QVariant> answer = co_await showChoiceDialog(title, message, actions);
    // A dismissed dialog gives no answer and Cancel gives false; both end here before anything is
    // renamed.
    if (!answer || !answer->toBool())
        co_return;
    // The target is written as remote:path, so remote "drive" and path "docs" give "drive:docs".
    // An empty result means success; otherwise it holds the error text.
    const std::optional<QString> failure
        = co_await API::dedupeWithCoreCommand(folder.remote + QLatin1Char(':') + folder.path);
    if (!self)
        co_return;
    showTransientNotice(self.data(),
                        failure ? QStringLiteral("Rename duplicates failed: ") + *failure
                                : QStringLiteral("Rename duplicates action executed"),
                        5000);
    // The list is loaded again just when the renamed folder is still the one shown; another folder
    // has nothing to refresh.
    if (self->_state->currentFolder().path == folder.path)
        runDetached(self->_state->loadListChildren(self->_state->sortedColumns()), QStringLiteral("Listing a folder"));
}

} // namespace cirrodesk
