/*
 * Supplies the remote and folder pickers with remote names, folders, backend types and local
 * roots. Callers go through one slot, which gives out the installed service or else the real one
 * made by the factory below. The real service keeps no data of its own: names and types come from
 * the shared remote list, folders are listed anew on each call, and the local roots depend on the
 * selected connection.
 */
#include "wizard/wizard_fs_service.h"

#include "base/service_slot.h"
#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "folders/folder_browse_tree.h"
#include "mounts/mount_targets.h"
#include "rc/api_listings.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_item.h"

#include <memory>

namespace cirrodesk {

namespace {

WizardFsService* wizardMakeFsService() { return new WizardFsServiceImpl(); }

ServiceSlot<WizardFsService> g_wizardFsServiceSlot(&wizardMakeFsService);

} // namespace

// A service that goes away is never left installed.
WizardFsService::~WizardFsService() { g_wizardFsServiceSlot.uninstall(this); }

WizardFsService& WizardFsService::instance() { return g_wizardFsServiceSlot.get(); }

void WizardFsService::setInstance(WizardFsService* service) { g_wizardFsServiceSlot.install(service); }

QCoro::Task<QStringList> WizardFsServiceImpl::listRemotes()
{
    FetchRemoteList& list = FetchRemoteList::instance();
    // Only the initial state starts a fetch here. In every other state the call just waits, so a
    // second picker does not ask for the same list again.
    if (list.state() == RemoteListState::initial)
        co_await list.fetchAllRemoteDetails();
    else
        co_await list.waitUntilLoaded();
    co_return FetchRemoteList::instance().remoteNames();
}

QCoro::Task<QList<FileItem>> WizardFsServiceImpl::listFolders(QString remote, QString path)
{
    // The listing takes a parent entry, so one is made from the bare path. At the root its name is
    // "/" while its path stays empty.
    auto parent = std::make_shared<FileItem>();
    parent->name = path.isEmpty() ? QStringLiteral("/") : path;
    parent->path = path;
    parent->remote = remote;
    parent->isDir = true;
    parent->size = -1;
    QList<FileItem> folders;
    for (const FileItem& item : co_await API::fetchChildFileItems(parent, true)) {
        if (item.isDir)
            folders.append(item);
    }
    co_return folders;
}

std::optional<QString> WizardFsServiceImpl::remoteType(const QString& remote) const
{
    return FetchRemoteList::instance().getRemoteType(remote);
}

QCoro::Task<bool> WizardFsServiceImpl::createFolder(QString remote, QString parent, QString name, QPointer<QObject> ref)
{
    co_return co_await createBrowsedFolder(ref, remote, parent, name);
}

QCoro::Task<QStringList> WizardFsServiceImpl::localRoots()
{
    const ConnectionController& controller = ConnectionController::instance();
    const ConnectionPtr selected = controller.selectedConnection();
    if (!selected || !controller.isWindows())
        co_return QStringList { QStringLiteral("/") };
    QStringList roots;
    for (const QString& letter : co_await mount_targets::localDriveLetters(selected->isInternal))
        roots.append(letter + QLatin1Char('/'));
    co_return roots;
}

QString wizardChildPath(const QString& path, const QString& name)
{
    // "Photos" and "2024" give "Photos/2024". At the root the result is "2024" without a leading
    // slash, because an empty path is the root here.
    return path.isEmpty() ? name : path + QLatin1Char('/') + name;
}

} // namespace cirrodesk
