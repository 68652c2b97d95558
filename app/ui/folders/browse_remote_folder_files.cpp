// The file pane of the remote folder browse dialog: the files of the tapped
// folder, filtered and sorted, and the chosen one.
#include "ui/folders/browse_remote_folder_dialog.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/filesize_formatter.h"
#include "explorer/explorer_common.h"
#include "folders/browse_file_list.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_listings.h"
#include "rc/listing_status.h"
#include "ui/components/transient_notice.h"
#include "ui/components/window_fit.h"
#include "ui/explorer/file_icons.h"
#include "ui/explorer/folder_load_failed_state.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QDateTime>
#include <QHeaderView>
#include <QRect>
#include <QSize>
#include <QStackedWidget>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <memory>

namespace cirrodesk {

namespace {

constexpr int kFolderPaneWidth = 380;
constexpr int kFilePaneWidth = 620;
constexpr int kNarrowestPane = 200;
constexpr int kPaneSpacing = 12;

constexpr int kBodyHeight = 480;
constexpr int kLowestBody = 240;

// Beside the remote and folder panes the file pane makes the dialog wider
// than many screens: the file pane, then the folder pane, give way to the
// screen's free area, down to 200 each (the file table scrolls sideways);
// on a low screen the panes are made lower as well.
void fitPanesIntoScreen(QWidget* dialog, QWidget* body, QWidget* folderPane, QWidget* filePane)
{
    // The caller must run this while the file pane is still hidden, because the size hint read
    // below is meant to leave that pane out. An empty area means no usable screen size, and the
    // panes keep the sizes they have.
    const QRect area = availableAreaFor(dialog);
    if (area.isEmpty())
        return;
    const QSize frame = dialog->isVisible() ? dialog->frameGeometry().size() - dialog->size() : QSize(0, 0);
    // The dialog's margins, title, buttons and remote pane: its smallest size
    // without the file pane, less the panes that give way.
    const QSize smallest = dialog->minimumSizeHint();
    // The width left for the folder and file panes together. The folder pane's present minimum is
    // added back since that pane gives way too, and the spacing is the gap the file pane brings
    // with it. With room 1000 the panes get 380 and 620; with 700 the file pane shrinks to 320;
    // with 500 it stops at 200 and the folder pane gets 300; with 350 both stand at 200, wider
    // together than the room.
    const int room = area.width() - frame.width() - (smallest.width() - folderPane->minimumWidth()) - kPaneSpacing;
    const int file = std::clamp(room - kFolderPaneWidth, kNarrowestPane, kFilePaneWidth);
    folderPane->setFixedWidth(std::clamp(room - file, kNarrowestPane, kFolderPaneWidth));
    filePane->setFixedWidth(file);
    const int height = area.height() - frame.height() - (smallest.height() - body->minimumHeight());
    body->setFixedHeight(std::clamp(height, kLowestBody, kBodyHeight));
}

// An empty or unparsable time gives an empty cell rather than an error; a valid one is converted
// to the user's local time zone before formatting.
QString browseModTime(const FileItem& item)
{
    if (item.modTime.isEmpty())
        return QString();
    const QDateTime time = QDateTime::fromString(item.modTime, Qt::ISODateWithMs);
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm")) : QString();
}

QString browseFileType(const FileItem& item)
{
    if (item.name == QLatin1String(".."))
        return QString();
    if (item.isDir)
        return textsOf().folder();
    // Only the part after the last dot counts: "a.tar.gz" gives "gz", while "README" and "a." give
    // an empty extension, leaving the MIME type to decide.
    const qsizetype dot = item.name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? item.name.mid(dot + 1) : QString();
    return displayFileType(extension, item.mimeType).value_or(QString());
}


} // namespace

// Derives the pane's state from the flags that loadFileList sets, in the order loading, failed,
// table, so it can be called after any change. The pane appears only in file-selection mode and
// once the user has picked a folder.
void BrowseRemoteFolderDialog::refreshFilePane()
{
    const bool showFiles = _options.isFileSelect && _userSelected;
    // Fitting happens only on the change from hidden to shown. isVisibleTo looks at the pane's own
    // state relative to the dialog, so it also answers correctly before the dialog itself is on
    // screen.
    if (showFiles && !_filePane->isVisibleTo(this))
        fitPanesIntoScreen(this, contentWidget(), _folderStack->parentWidget(), _filePane);
    _filePane->setVisible(showFiles);
    if (!_filePane->isVisibleTo(this))
        return;
    // A sort started during a listing would raise the generation and so discard that listing's
    // result; the header therefore takes no clicks until loading ends.
    _fileTable->horizontalHeader()->setSectionsClickable(!_fileListLoading);
    if (_fileListLoading) {
        _fileStack->setCurrentIndex(0);
        return;
    }
    if (_fileListFailed) {
        // Built on the first failure and then kept; loadFileList drops it at the start of each
        // run, so the next failure gets a new widget with its own error text. The retry passes no
        // sort, which forces a real listing instead of a reordering of the list held.
        if (!_fileFailure) {
            _fileFailure = new FolderLoadFailedState(
                _fileListError,
                [this] {
                    runDetached(loadFileList(QPointer<BrowseRemoteFolderDialog>(this), _selectedFolder, std::nullopt),
                                QStringLiteral("Listing the files again"));
                },
                _selectedRemote && _selectedRemote->isLocal, std::nullopt, _fileStack);
            _fileFailure->setObjectName(QStringLiteral("browseFileLoadFailed"));
            _fileStack->addWidget(_fileFailure);
        }
        _fileStack->setCurrentWidget(_fileFailure);
        return;
    }
    _fileStack->setCurrentWidget(_fileTable);
}

// Rebuilds each row from _fileList in the same order, so a table row number is also an index into
// the list; selectFileRow relies on this. The table owns the items and deletes the ones that
// setItem replaces.
void BrowseRemoteFolderDialog::fillFileTable()
{
    _fileTable->setRowCount(int(_fileList.size()));
    for (int row = 0; row < _fileList.size(); ++row) {
        const FileItem& item = _fileList.at(row);
        auto* name = new QTableWidgetItem(displayIcon(item), item.name);
        // Path and remote are compared rather than the row, so the highlight follows the file when
        // sorting moves it.
        if (_selectedFile && _selectedFile->path == item.path && _selectedFile->remote == item.remote) {
            QFont bold = name->font();
            bold.setBold(true);
            name->setFont(bold);
            name->setForeground(AppTheme::current().textColor(ColorRole::primary));
        }
        _fileTable->setItem(row, 0, name);
        _fileTable->setItem(row, 1, new QTableWidgetItem(browseModTime(item)));
        auto* type = new QTableWidgetItem(browseFileType(item));
        type->setTextAlignment(Qt::AlignCenter);
        _fileTable->setItem(row, 2, type);
        auto* size = new QTableWidgetItem(item.isDir || item.size < 0 ? QString()
                                                                      : FileSizeFormatter::readableFileSize(double(item.size)));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        _fileTable->setItem(row, 3, size);
    }
}

void BrowseRemoteFolderDialog::selectFileRow(int row)
{
    if (row < 0 || row >= _fileList.size())
        return;
    // A copy is kept, so the choice does not depend on _fileList staying as it is. The table is
    // then refilled to move the highlight off the old row.
    _selectedFile = _fileList.at(row);
    fillFileTable();
    refresh();
}

void BrowseRemoteFolderDialog::sortFiles(SortColumn column)
{
    _sort = column;
    // The table's columns: name, date modified, type, size.
    const int section = column.column == ColumnId::dateModified ? 1
        : column.column == ColumnId::type                       ? 2
        : column.column == ColumnId::size                       ? 3
                                                                : 0;
    // The indicator is set by hand because the ordering is done on _fileList and not by the table.
    _fileTable->horizontalHeader()->setSortIndicator(section, column.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    runDetached(loadFileList(QPointer<BrowseRemoteFolderDialog>(this), _selectedFolder, column),
                QStringLiteral("Sorting the files"));
}

// Lists the folder's files, or reorders the ones held, and publishes the result to the pane. It is
// static and holds the dialog through a QPointer because the dialog may be destroyed while the
// listing is awaited; self must be checked again after the co_await before it is used.
QCoro::Task<void> BrowseRemoteFolderDialog::loadFileList(QPointer<BrowseRemoteFolderDialog> self, FolderNode folder,
                                                         std::optional<SortColumn> sort)
{
    if (!self || !folder)
        co_return;
    // Each run takes a number, and only the latest may publish. If folder A is run 1 and folder B
    // is tapped before A answers, the counter stands at 2 and A's late result is dropped.
    const int generation = ++self->_fileListGeneration;
    self->_fileListLoading = true;
    self->_fileListFailed = false;
    self->_fileListError.clear();
    if (self->_fileFailure) {
        // Deletion is deferred because a retry gets here from a callback of this very widget.
        self->_fileFailure->deleteLater();
        self->_fileFailure = nullptr;
    }
    // Only the table is emptied. _fileList keeps its items, since a sort takes them from there a
    // few lines below.
    self->_fileTable->setRowCount(0);
    self->refresh();
    try {
        QList<FileItem> items;
        bool failed = false;
        QString error;
        // With a sort and a non-empty list no request is made. A sort on an empty list falls
        // through to a fresh listing.
        if (sort && !self->_fileList.isEmpty()) {
            items = self->_fileList;
        } else {
            auto status = std::make_shared<ListingStatus>();
            ListingOptions options;
            options.filesOnly = true;
            options.status = status;
            items = co_await API::fetchChildFileItems(folder, false, options);
            // A cancelled listing counts as failed, so that a possibly incomplete list is not
            // shown as the folder's content.
            failed = status->failed || status->cancelled;
            error = status->errorText.value_or(QString());
        }
        // An outdated run leaves without touching the loading flag, which now belongs to the newer
        // run.
        if (!self || self->_fileListGeneration != generation)
            co_return;
        if (sort)
            items.removeIf([](const FileItem& item) { return item.name == QLatin1String(".") || item.name == QLatin1String(".."); });
        if (failed) {
            appLogWarning(QStringLiteral("browse: file list ") + folder->remote + QLatin1Char(':') + folder->path
                          + QStringLiteral(" failed: ") + (error.isEmpty() ? QStringLiteral("no reason") : error));
            self->_fileListFailed = true;
            self->_fileListError = error;
        } else {
            if (self->_options.isFileSelect && self->_options.fileExtension)
                items = browseFilesWithExtension(std::move(items), *self->_options.fileExtension);
            self->_fileList = sortBrowseFiles(std::move(items), sort);
            self->fillFileTable();
        }
    } catch (const std::exception& error) {
        // An exception shows a notice but leaves _fileListFailed false, so the pane returns to the
        // table instead of the failure page with its retry.
        if (self && self->_fileListGeneration == generation) {
            TransientNotice* notice = TransientNotice::show(
                self, QStringLiteral("Failed to load data: ") + QString::fromUtf8(error.what()), std::nullopt, false,
                std::chrono::milliseconds(5000));
            if (notice) {
                QPalette red = notice->palette();
                red.setColor(QPalette::Window, AppColors::current().danger);
                red.setColor(QPalette::WindowText, Qt::white);
                notice->setPalette(red);
            }
        }
    }
    // Success, reported failure and exception all end here; without this the pane would stay on
    // its loading page with the header locked.
    if (self && self->_fileListGeneration == generation) {
        self->_fileListLoading = false;
        self->refresh();
    }
}

} // namespace cirrodesk
