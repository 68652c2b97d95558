#include "ui/explorer/explorer_view.h"

#include "jobs/job_status_notifier.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"
#include "explorer/google_photos_notice.h"
#include "ui/explorer/listing_interaction.h"
#include "ui/explorer/explorer_list_view.h"
#include "ui/explorer/google_photos_notices.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace cirrodesk {

FileItem ExplorerView::rootFolderOf(const RemoteItem& item)
{
    FileItem folder;
    folder.isDir = true;
    if (item.getOption(QStringLiteral("_isLocalCloudFolder")).value_or(false) == true)
        folder.mimeType = item.getTextOption(QStringLiteral("_localCloudRemoteType")).value_or(QString());
    folder.name = item.isLocal ? item.remoteName : QStringLiteral("/");
    folder.path = item.path;
    folder.size = -1;
    folder.remote = item.remoteName;
    folder.displayName = item.displayName;
    return folder;
}

FileItem ExplorerView::selectedFolderOf(const RemoteItem& item)
{
    FileItem folder = rootFolderOf(item);
    folder.mimeType.clear();
    folder.name = item.path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    folder.displayName.reset();
    return folder;
}

ExplorerView::ExplorerView(QList<RemoteItem> rootItems, RemoteItem remoteItem, int panelIndex, int tabIndex,
                           QWidget* parent)
    : QWidget(parent)
    , _rootItems(std::move(rootItems))
    , _panelIndex(panelIndex)
    , _tabIndex(tabIndex)
{
    setObjectName(QStringLiteral("explorerView"));
    for (const RemoteItem& item : _rootItems)
        _rootFolders.append(rootFolderOf(item));
    bool matching = false;
    for (const RemoteItem& item : _rootItems)
        matching = matching || (item.remoteName == remoteItem.remoteName && item.path == remoteItem.path);
    if (matching)
        _selectedFolder = selectedFolderOf(remoteItem);
    else if (!_rootFolders.isEmpty())
        _selectedFolder = _rootFolders.first();
    else
        _selectedFolder = selectedFolderOf(remoteItem);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* pathBar = new QWidget(this);
    pathBar->setObjectName(QStringLiteral("explorerPathBar"));
    pathBar->setFixedHeight(40);
    auto* pathLayout = new QHBoxLayout(pathBar);
    pathLayout->setContentsMargins(8, 4, 8, 4);
    _remoteLabel = new QLabel(pathBar);
    _remoteLabel->setObjectName(QStringLiteral("explorerRemoteLabel"));
    pathLayout->addWidget(_remoteLabel);
    _pathEdit = new QLineEdit(pathBar);
    _pathEdit->setObjectName(QStringLiteral("explorerPathEdit"));
    pathLayout->addWidget(_pathEdit, 1);
    connect(_pathEdit, &QLineEdit::returnPressed, this, [this] {
        FileItem folder = _selectedFolder;
        folder.path = _pathEdit->text().trimmed();
        while (folder.path.startsWith(QLatin1Char('/')))
            folder.path.remove(0, 1);
        folder.name = folder.path.isEmpty() ? QStringLiteral("/") : folder.path.section(QLatin1Char('/'), -1);
        folder.displayName.reset();
        onFolderSelectedByListView(folder);
    });
    layout->addWidget(pathBar);
    _googlePhotosBanner = new GooglePhotosScopeBanner([] { showGooglePhotosScopeDialog(); }, this);
    _googlePhotosBanner->hide();
    layout->addWidget(_googlePhotosBanner);

    const std::optional<RemoteItem> record = _rootItems.isEmpty() ? std::optional<RemoteItem>(remoteItem)
                                                                  : std::optional<RemoteItem>(_rootItems.first());
    _list = new ExplorerListView(record, _selectedFolder, this);
    _list->onFolderSelected = [this](const FileItem& folder) { onFolderSelectedByListView(folder); };
    _list->interaction()->setRootItems(_rootItems);
    layout->addWidget(_list, 1);

    connect(&JobStatusNotifier::instance().state(), &ObservableNotifier::changed, this,
            &ExplorerView::handleChangedPaths);
    showFolder();
}

QWidget* ExplorerView::googlePhotosBanner() const
{
    return _googlePhotosBanner;
}

void ExplorerView::showFolder()
{
    const RemoteItem* root = _rootItems.isEmpty() ? nullptr : &_rootItems.first();
    _remoteLabel->setText(root ? root->displayName.value_or(root->remoteName) + QLatin1Char(':') : QString());
    _pathEdit->setText(_selectedFolder.path);
    _googlePhotosBanner->setVisible(isGooglePhotosRemote(_selectedFolder.remote));
}

void ExplorerView::onFolderSelectedByListView(const FileItem& folder)
{
    FileItem next = folder;
    next.isDir = true;
    if (next.remote.isEmpty())
        next.remote = _selectedFolder.remote;
    _selectedFolder = next;
    showFolder();
    if (onSelectedItemChanged)
        onSelectedItemChanged(_selectedFolder);
    _list->state()->setInputs(_list->state()->currentRemoteItem(), _selectedFolder);
}

void ExplorerView::onTabActivated()
{
}

void ExplorerView::handleChangedPaths()
{
    JobStatusNotifier& monitor = JobStatusNotifier::instance();
    const bool tabIsLocal = !_rootItems.isEmpty() && _rootItems.first().isLocal;
    for (const JobStatusItem& changed : monitor.state().value()) {
        const auto [fs, path] = getFsAndPath(changed.path);
        const bool concerns = isLocalFs(fs) ? (tabIsLocal || fs == _selectedFolder.remote) : fs == _selectedFolder.remote;
        if (!concerns)
            continue;
        if (_selectedFolder.path.startsWith(path))
            _list->state()->reloadRequired(_selectedFolder.path);
        monitor.removePathAfterDelay(changed.path);
    }
}

} // namespace cirrodesk
