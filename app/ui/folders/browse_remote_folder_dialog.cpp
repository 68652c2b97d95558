/*
 * Picks a remote and then a folder or file on it, in panes side by side. pickRemote() clears what
 * belonged to the previous remote and starts openPath(), which waits for loadPath() to walk the
 * tree; the folder it reaches and the user's own clicks meet in onFolderSelected(), and refresh()
 * then brings panes and buttons in line. The coroutines hold the dialog by QPointer and compare
 * the tree's generation across a wait, so that an answer for an earlier remote is not applied to a
 * later one. choose() reads the result when OK emits picked().
 */
#include "ui/folders/browse_remote_folder_dialog.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/filesize_formatter.h"
#include "explorer/explorer_common.h"
#include "folders/browse_file_list.h"
#include "rc/job_group_type.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/file_item.h"
#include "rc/listing_status.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "ui/explorer/file_icons.h"
#include "ui/explorer/folder_load_failed_state.h"
#include "ui/folders/folder_tree_view.h"
#include "ui/folders/new_folder_dialog.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace cirrodesk {

namespace {

// In the order of the file table's columns: a clicked header section is used as an index here, so
// this array, the header labels, the column count and the bound in the click handler must change
// together.
const ColumnId kBrowseColumns[] = { ColumnId::name, ColumnId::dateModified, ColumnId::type, ColumnId::size };

QLabel* browsePaneLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text + QLatin1Char(':'), parent);
    // Keeps a label text that looks like markup from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Tries the icon of the cloud service behind a local folder, then the item's own icon, and draws a
// mark when both are null, so each row gets an icon.
QIcon browseRemoteIcon(const RemoteItem& item)
{
    QImage image;
    // Compared with a JSON boolean, so an option that holds the text "true" does not match.
    if (item.getOption(QStringLiteral("_isLocalCloudFolder")) == nlohmann::ordered_json(true))
        image = RemoteItem::getIcon(item.getTextOption(QStringLiteral("_localCloudRemoteType")).value_or(QString()), 20);
    // Reached both by ordinary remotes and by a local cloud folder whose service has no icon.
    if (image.isNull())
        image = item.getIconImage(30);
    if (!image.isNull())
        return QIcon(QPixmap::fromImage(image));
    // A grey question mark.
    QPixmap mark(30, 30);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(AppTheme::current().color(ColorRole::outline));
    QFont font = painter.font();
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(mark.rect(), Qt::AlignCenter, QStringLiteral("?"));
    return QIcon(mark);
}

} // namespace

// Builds all panes first, then fills the remote list, connects the signals and refreshes;
// refresh() touches widgets of every pane, so it cannot come earlier. The start path is opened
// only after the event loop has run.
BrowseRemoteFolderDialog::BrowseRemoteFolderDialog(BrowseRemoteFolderOptions options, QWidget* parent)
    : CustomDialog(new QWidget, new QWidget, {}, std::nullopt, std::nullopt, parent)
    , _options(std::move(options))
{
    setObjectName(QStringLiteral("browseRemoteFolderDialog"));
    const AppLocalizations& texts = textsOf(parent);

    // The title row: the title and the close button.
    auto* titleLayout = new QHBoxLayout(titleWidget());
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(CustomDialog::titleLabel(_options.title.value_or(texts.selectRemoteAndFolder())), 1);
    setWindowTitle(_options.title.value_or(texts.selectRemoteAndFolder()));
    auto* close = new CustomIconButton(AppIcon::close, [this] { reject(); }, {});
    close->setToolTip(textsOf(close).close());
    close->setAccessibleName(textsOf(close).close());
    close->setObjectName(QStringLiteral("browseClose"));
    titleLayout->addWidget(close);

    // The pickable entries: the first panel's local disks, then the remotes;
    // copies, so that the explorer's own records stay as they are.
    for (RemoteItem entry : localEntries()) {
        // "/home/docs" becomes "home/docs" and "/" becomes empty; pickRemote() turns an empty path
        // back into "/".
        if (entry.path.startsWith(QLatin1Char('/')))
            entry.path.remove(0, 1);
        _remoteItems.append(std::move(entry));
    }
    _remoteItems.append(FetchRemoteList::instance().remoteItemList());
    _selectedRemote = _options.remoteItem;
    // Without a start remote the tree has none either, and the folder pane asks for one until
    // pickRemote() resets the tree.
    _tree = new FolderBrowseTree(_selectedRemote ? std::optional<QString>(_selectedRemote->remoteName) : std::nullopt,
                                 this);

    auto* body = contentWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout;
    layout->setSpacing(12);
    column->addLayout(layout, 1);

    auto* remotePane = new QWidget(body);
    remotePane->setFixedWidth(220);
    auto* remoteLayout = new QVBoxLayout(remotePane);
    remoteLayout->setContentsMargins(0, 0, 0, 0);
    remoteLayout->addWidget(browsePaneLabel(texts.remote(), remotePane));
    _remoteList = new QListWidget(remotePane);
    _remoteList->setAccessibleName(textsOf(_remoteList).listRemotes());
    _remoteList->setObjectName(QStringLiteral("browseRemoteList"));
    _remoteList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _remoteList->setIconSize(QSize(30, 30));
    _remoteList->setUniformItemSizes(true);
    remoteLayout->addWidget(_remoteList, 1);
    layout->addWidget(remotePane);

    auto* folderPane = new QWidget(body);
    folderPane->setFixedWidth(380);
    auto* folderLayout = new QVBoxLayout(folderPane);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->addWidget(browsePaneLabel(texts.folder(), folderPane));
    _folderStack = new QStackedWidget(folderPane);
    _noRemote = new QLabel(texts.pleaseSelectARemote(), _folderStack);
    _noRemote->setObjectName(QStringLiteral("browseNoRemote"));
    _noRemote->setAlignment(Qt::AlignCenter);
    _folderStack->addWidget(_noRemote);
    _folderView = new FolderTreeView(_tree, kTreeIndentation, 300, _folderStack);
    _folderView->view()->setAccessibleName(textsOf(_folderView).listFolders());
    _folderStack->addWidget(_folderView);
    folderLayout->addWidget(_folderStack, 1);
    layout->addWidget(folderPane);

    _filePane = new QWidget(body);
    _filePane->setFixedWidth(620);
    auto* fileLayout = new QVBoxLayout(_filePane);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->addWidget(browsePaneLabel(texts.file(), _filePane));
    _fileStack = new QStackedWidget(_filePane);
    auto* busyPage = new QWidget(_fileStack);
    auto* busyLayout = new QVBoxLayout(busyPage);
    busyLayout->addWidget(new BusyIndicator(28, busyPage), 0, Qt::AlignCenter);
    _fileStack->addWidget(busyPage);
    _fileTable = new QTableWidget(0, 4, _fileStack);
    _fileTable->setAccessibleName(textsOf(_fileTable).files());
    _fileTable->setObjectName(QStringLiteral("browseFileTable"));
    _fileTable->setHorizontalHeaderLabels({ texts.name(), texts.dateModified(), texts.type(), texts.size() });
    _fileTable->verticalHeader()->hide();
    _fileTable->setShowGrid(false);
    _fileTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _fileTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    _fileTable->setSelectionMode(QAbstractItemView::SingleSelection);
    _fileTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _fileTable->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    _fileTable->horizontalHeader()->setSortIndicatorShown(true);
    // Section -1 stands for no column, so no header carries a sort arrow at first.
    _fileTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    _fileTable->setColumnWidth(0, 450);
    _fileTable->setColumnWidth(1, 150);
    _fileTable->setColumnWidth(2, 120);
    _fileTable->horizontalHeader()->setStretchLastSection(true);
    _fileStack->addWidget(_fileTable);
    fileLayout->addWidget(_fileStack, 1);
    layout->addWidget(_filePane);

    _newFolder = new CustomFilledButton(texts.newFolder(), [this] { createNewFolder(); });
    _newFolder->setObjectName(QStringLiteral("browseNewFolder"));
    _cancel = new CustomFilledButton(texts.cancel(), [this] { reject(); });
    _cancel->setObjectName(QStringLiteral("browseCancel"));
    _ok = new CustomFilledButton(texts.ok(), [this] {
        // picked() has to come before accept(): choose() reads the selection in its slot, while
        // the dialog still exists.
        emit picked();
        accept();
    });
    _ok->setObjectName(QStringLiteral("browseOk"));
    auto* actions = new QWidget(body);
    auto* actionLayout = new QHBoxLayout(actions);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->addStretch(1);
    for (QWidget* button : { static_cast<QWidget*>(_newFolder), static_cast<QWidget*>(_cancel), static_cast<QWidget*>(_ok) })
        actionLayout->addWidget(button);
    column->addWidget(actions);
    body->setFixedHeight(480);

    buildRemoteList();
    connect(_remoteList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { pickRemote(_remoteList->row(item)); });
    connect(_folderView, &FolderTreeView::folderTapped, this,
            [this](const FolderNode& node) { onFolderSelected(node, true); });
    connect(_tree, &FolderBrowseTree::changed, this, [this] { refreshFolderPane(); });
    connect(_tree, &FolderBrowseTree::subFolderListingFailed, this,
            [this](const QString& error) { showListingFailedNotice(error); });
    connect(_fileTable, &QTableWidget::cellClicked, this, [this](int row, int) { selectFileRow(row); });
    connect(_fileTable->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // Clicks are ignored while files are loading, and a section outside the four columns would
        // index past the array.
        if (_fileListLoading || section < 0 || section >= 4)
            return;
        const ColumnId column = kBrowseColumns[section];
        // The first click on a column sorts it ascending, the second descending, the third
        // ascending again; a click on another column starts over with ascending.
        const bool ascending = !(_sort && _sort->column == column && _sort->ascending);
        sortFiles(SortColumn { column, ascending });
    });
    setDismissible(false);
    refresh();

    // After the first frame: the remote pane shows the start remote, the
    // tree opens the start path.
    const bool opens = _tree->hasRemote();
    if (opens)
        ++_pathWalks;
    QTimer::singleShot(0, this, [this, opens] {
        // Waits for the event loop, so that the list has been laid out in its real size before it
        // is scrolled.
        scrollRemoteListToSelection();
        if (opens)
            runDetached(openPath(QPointer<BrowseRemoteFolderDialog>(this), _options.initPath),
                        QStringLiteral("Opening the start folder"));
    });
}

BrowseRemoteFolderDialog::~BrowseRemoteFolderDialog() = default;

// Resolves to the entry chosen with OK, or to none when the dialog is left in another way. A null
// context falls back to the main page as parent.
QCoro::Task<std::optional<BrowsedEntry>> BrowseRemoteFolderDialog::choose(QPointer<QWidget> context,
                                                                          BrowseRemoteFolderOptions options)
{
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new BrowseRemoteFolderDialog(std::move(options), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Lives outside the dialog, which deletes itself on close; after the wait only this copy may
    // be read.
    auto result = std::make_shared<std::optional<BrowsedEntry>>();
    connect(dialog, &BrowseRemoteFolderDialog::picked, dialog,
            [dialog, result] { *result = dialog->currentResult(); });
    co_await presentAndWait(dialog);
    co_return *result;
}

// Adds the rows in the order of _remoteItems, so a row number is also an index into it;
// pickRemote() and refresh() rely on that, and sorting the widget alone would break it.
void BrowseRemoteFolderDialog::buildRemoteList()
{
    _remoteList->clear();
    for (const RemoteItem& entry : std::as_const(_remoteItems)) {
        auto* item = new QListWidgetItem(browseRemoteIcon(entry), entry.displayName.value_or(entry.remoteName));
        // The fixed height is what scrollRemoteListToSelection() multiplies by to find a row.
        item->setSizeHint(QSize(200, kRemoteRowHeight));
        _remoteList->addItem(item);
    }
}

// Brings a start remote further down into view as the sixth visible row: index 8 scrolls by 8 - 5
// = 3 rows. Indexes up to 5 stay unscrolled, as does -1 for no remote or one not in the list.
void BrowseRemoteFolderDialog::scrollRemoteListToSelection()
{
    int index = -1;
    if (_selectedRemote)
        index = int(_remoteItems.indexOf(*_selectedRemote));
    if (index > 5) {
        // Forces the layout first, because the scroll bar would cut the value down to a range that
        // does not yet cover all rows.
        _remoteList->doItemsLayout();
        _remoteList->verticalScrollBar()->setValue((index - 5) * kRemoteRowHeight);
    }
}

// When files are asked for, only a selected file is an answer and a folder alone gives none.
// Otherwise it is the selected folder, with one leading "/" removed: "/a/b" is returned as "a/b".
std::optional<BrowsedEntry> BrowseRemoteFolderDialog::currentResult() const
{
    if (_options.isFileSelect) {
        if (!_selectedFile)
            return std::nullopt;
        return BrowsedEntry { *_selectedFile, _selectedRemote };
    }
    if (!_selectedFolder)
        return std::nullopt;
    // A copy, so that the tree's own node keeps its path as it is.
    FileItem folder = *_selectedFolder;
    if (folder.path.startsWith(QLatin1Char('/')))
        folder.path.remove(0, 1);
    return BrowsedEntry { folder, _selectedRemote };
}

// Brings everything in line with the current selection; to be called after the members are set, as
// it reads them and changes none of the selection.
void BrowseRemoteFolderDialog::refresh()
{
    refreshFolderPane();
    refreshFilePane();
    // Needs a folder that names its remote, and is off when files are being picked;
    // newFolderFlow() tests the folder again for callers that don't come through the button.
    _newFolder->setEnabled(!_options.isFileSelect && _selectedFolder && !_selectedFolder->remote.isEmpty());
    _ok->setEnabled((_options.isFileSelect && _selectedFile) || _selectedFolder);
    // The highlighted remote row.
    const int index = _selectedRemote ? int(_remoteItems.indexOf(*_selectedRemote)) : -1;
    // Picking is connected to itemClicked, which a row set from code does not emit, so this does
    // not start pickRemote() again.
    if (index >= 0)
        _remoteList->setCurrentRow(index);
    else
        _remoteList->clearSelection();
}

// Chooses one of three pages in this order: no remote, root listing failed, tree. It also runs
// alone on each change of the tree, which leaves the file pane and the buttons untouched.
void BrowseRemoteFolderDialog::refreshFolderPane()
{
    if (!_tree->hasRemote()) {
        _folderStack->setCurrentWidget(_noRemote);
        return;
    }
    if (_tree->rootLoadFailed()) {
        if (!_folderFailure) {
            _folderFailure = new FolderLoadFailedState(_tree->rootLoadError(), [this] { retryRootListing(); },
                                                       _selectedRemote && _selectedRemote->isLocal, std::nullopt,
                                                       _folderStack);
            _folderFailure->setObjectName(QStringLiteral("browseRootLoadFailed"));
            _folderStack->addWidget(_folderFailure);
        }
        _folderStack->setCurrentWidget(_folderFailure);
        return;
    }
    if (_folderFailure) {
        // Deleted later, as the call may come from beneath the page's own retry callback; the
        // cleared member lets the next failure make a page with its own error text.
        _folderFailure->deleteLater();
        _folderFailure = nullptr;
    }
    _folderStack->setCurrentWidget(_folderView);
    // No folder is selected between picking a remote and the end of its first walk, so null has to
    // be allowed for here.
    _folderView->setSelectedPath(_selectedFolder ? std::optional<QString>(_selectedFolder->path) : std::nullopt);
}

// Switches to another remote: drops the old tree, selection and files, refreshes to the empty
// state, and then opens the entry's path. An index outside the list is ignored.
void BrowseRemoteFolderDialog::pickRemote(int index)
{
    if (index < 0 || index >= _remoteItems.size())
        return;
    const RemoteItem entry = _remoteItems.at(index);
    // Moved on so that a file listing begun for the previous remote can be told from one begun
    // after this.
    ++_fileListGeneration;
    _selectedRemote = entry;
    _tree->reset(entry.remoteName);
    if (_folderFailure) {
        _folderFailure->deleteLater();
        _folderFailure = nullptr;
    }
    // The folder and file belong to the remote just left; they are cleared before refresh(), which
    // would otherwise show them and leave OK enabled for them.
    _selectedFolder = nullptr;
    _selectedFile.reset();
    _fileList.clear();
    _fileTable->setRowCount(0);
    _fileListLoading = false;
    _fileListFailed = false;
    _fileListError.clear();
    refresh();
    // A local root lost its "/" in the constructor and gets it back here; a remote with no path of
    // its own also starts at "/".
    const QString path = entry.path.isEmpty() ? QStringLiteral("/") : entry.path;
    QPointer<BrowseRemoteFolderDialog> self(this);
    // Counted before the timer is set, so that the dialog already reports an opening path while
    // the call is pending; openPath() takes it back.
    ++_pathWalks;
    QTimer::singleShot(0, this, [self, path] {
        if (self)
            runDetached(openPath(self, path), QStringLiteral("Opening a remote"));
    });
}

// Wraps loadPath() with the bookkeeping: each caller has counted _pathWalks up, and it is counted
// down here even if the walk failed or another remote was picked meanwhile.
QCoro::Task<void> BrowseRemoteFolderDialog::openPath(QPointer<BrowseRemoteFolderDialog> self,
                                                     std::optional<QString> path)
{
    if (!self)
        co_return;
    const int generation = self->_tree->generation();
    co_await loadPath(self, path);
    if (!self)
        co_return;
    --self->_pathWalks;
    // A remote picked during the wait has changed the tree, and scrolling is then left to that
    // remote's own walk.
    if (self->isVisible() && self->_tree->generation() == generation)
        self->scrollToSelectedFolder();
}

// Walks the tree along the path and selects the folder reached, as a choice of the program and not
// of the user, so no file listing is started by it.
QCoro::Task<void> BrowseRemoteFolderDialog::loadPath(QPointer<BrowseRemoteFolderDialog> self,
                                                     std::optional<QString> path)
{
    if (!self)
        co_return;
    // Stored before the walk, so that retryRootListing() can repeat the same path if the root
    // fails to list.
    self->_lastLoadPath = path;
    QStringList segments;
    // No path and an empty path both give no segments. "a/b" gives two, and "/a" gives an empty
    // one and "a": the leading empty part is left in for the walk.
    if (path && !path->isEmpty())
        segments = path->split(QLatin1Char('/'));
    const int generation = self->_tree->generation();
    const std::optional<FolderNode> reached
        = co_await FolderBrowseTree::walk(QPointer<FolderBrowseTree>(self->_tree), segments, true);
    if (!self)
        co_return;
    // Without a path the root is walked but nothing gets selected. A result from before a change
    // of remote is dropped, as its node is not part of the present tree.
    if (reached && path && self->_tree->generation() == generation)
        self->onFolderSelected(*reached, false);
}

void BrowseRemoteFolderDialog::onFolderSelected(FolderNode folder, bool userSelected)
{
    // Must come before the move below, which leaves the parameter empty. Files are listed only for
    // a choice by the user and only when files are being picked.
    if (userSelected && _options.isFileSelect)
        runDetached(loadFileList(QPointer<BrowseRemoteFolderDialog>(this), folder, std::nullopt),
                    QStringLiteral("Listing the files of a folder"));
    _userSelected = userSelected;
    _selectedFolder = std::move(folder);
    refresh();
}

// Scrolls so that the selected row comes to the top, for instance to 12 row heights for index 12.
// The first ten rows, 0 to 9, are left where they are, and so is a node that is not visible (-1).
void BrowseRemoteFolderDialog::scrollToSelectedFolder()
{
    if (!_selectedFolder)
        return;
    const int index = _tree->visibleIndexOf(_selectedFolder);
    if (index != -1 && index >= 10)
        _folderView->view()->scrollToOffset(index * KxTreeView<FolderNode>::kRowHeight);
}

// Repeats the whole last walk instead of listing just the root, so that a successful retry also
// ends in the folder first asked for.
void BrowseRemoteFolderDialog::retryRootListing()
{
    QPointer<BrowseRemoteFolderDialog> self(this);
    // Taken back by openPath().
    ++_pathWalks;
    runDetached(openPath(self, _lastLoadPath), QStringLiteral("Listing the root again"));
}

// Reports a failed subfolder in a passing notice, leaving the tree as it is; a failed root gets a
// page of its own in refreshFolderPane().
void BrowseRemoteFolderDialog::showListingFailedNotice(const QString& error)
{
    if (!isVisible())
        return;
    const QString trimmed = error.trimmed();
    QString text = textsOf(this).folderLoadFailedTitle();
    if (!trimmed.isEmpty())
        text += QStringLiteral(": ") + trimmed;
    TransientNotice* notice = TransientNotice::show(this, text, std::nullopt, false, std::chrono::milliseconds(5000));
    // There may be no notice to colour.
    if (notice) {
        const AppTheme& theme = AppTheme::current();
        QPalette colours = notice->palette();
        colours.setColor(QPalette::Window, theme.color(ColorRole::error));
        colours.setColor(QPalette::WindowText, theme.color(ColorRole::onError));
        notice->setPalette(colours);
    }
}

void BrowseRemoteFolderDialog::createNewFolder()
{
    runDetached(newFolderFlow(QPointer<BrowseRemoteFolderDialog>(this)), QStringLiteral("A new folder in the browser"));
}

// Asks for a name, lists the parent again and selects the new folder. Nothing happens without a
// selected folder that names its remote, or when the question is cancelled.
QCoro::Task<void> BrowseRemoteFolderDialog::newFolderFlow(QPointer<BrowseRemoteFolderDialog> self)
{
    if (!self || !self->_selectedFolder || self->_selectedFolder->remote.isEmpty())
        co_return;
    // Keeps the parent node through the waits, even if another folder is selected in the meantime.
    const FolderNode folder = self->_selectedFolder;
    const QString remote = folder->remote;
    const QString path = folder->path;
    const std::optional<QString> name = co_await askNewBrowsedFolder(self.data(), remote, path);
    if (!name || !self || !self->isVisible())
        co_return;
    // The remembered children were listed without the new folder, so they are dropped before the
    // reload.
    self->_tree->forgetChildren(path);
    // Read just before the reload, so the test after it notices a tree that was reset while the
    // listing ran.
    const int generation = self->_tree->generation();
    co_await FolderBrowseTree::loadChildren(QPointer<FolderBrowseTree>(self->_tree), folder);
    if (!self || !self->isVisible() || self->_tree->generation() != generation)
        co_return;
    // If the new listing does not contain the name, the lookup gives null and the selection stays
    // on the earlier folder. A found child is treated like a click by the user.
    if (FolderNode child = self->_tree->childNamed(folder, *name))
        self->onFolderSelected(std::move(child), true);
}

} // namespace cirrodesk
