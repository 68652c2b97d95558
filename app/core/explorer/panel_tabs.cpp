/*
 * Builds and edits one panel's list of tabs, keeps the selection index in step with it, and stores
 * the remote tabs in the preferences. In the first panel start() adds the local disk tab, then
 * loadTabs() adds the saved tabs and restores the selection. New tabs go through
 * addTabWithRootItems(), which names the roots, gives the id and selects the tab. Adding,
 * removing, moving and selecting emit changed, while saveTabs() puts the writing off until later.
 * Volumes and shares are held apart and merged into the local tabs by applyLocalRoots(), so one
 * can change without losing the other.
 */
#include "explorer/panel_tabs.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/global.h"
#include "base/preferences.h"
#include "explorer/local_disk_roots.h"
#include "explorer/local_volumes_watch.h"
#include "platform/platform.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_info.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"

#include <QDir>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// The first id is 1, so 0 stays the mark of a tab that was not made here. The counter is shared by
// all panels of the process.
quint64 nextExplorerTabId()
{
    static quint64 next = 0;
    return ++next;
}

QString panelTabsLocalDiskText()
{
    return textsOf().localDisk();
}

} // namespace

// loadTabs() splits this form at the slashes again, so the order of the parts must match there. A
// remote "photos" of type "sftp" without a provider gives "photos/sftp/null".
QString ExplorerTabViewContent::savedForm() const
{
    const std::optional<QString> p = provider();
    return tabLabel + QLatin1Char('/') + remoteType() + QLatin1Char('/') + (p ? *p : QStringLiteral("null"));
}

PanelTabs::PanelTabs(int panelIndex, bool isFirst, Preferences& preferences, QObject* parent)
    : QObject(parent)
    , _panelIndex(panelIndex)
    , _isFirst(isFirst)
    , _preferences(preferences)
{
    fetchRemoteNames = [] { return API::fetchRemoteNames(); };
    remoteRecord = [](const QString& name) { return FetchRemoteList::instance().getRemoteItem(name); };
    localRootItems = &localDiskRootItemsForSelectedConnection;
    showsLocalVolumes = [] { return localDiskTargetOfSelectedConnection().isInternal; };
    if (_isFirst) {
        _volumesWatch = new LocalVolumesWatch(this);
        // Looks showsLocalVolumes up at each read instead of copying it now, so a function set
        // after construction also counts.
        _volumesWatch->wanted = [this] { return showsLocalVolumes && showsLocalVolumes(); };
        connect(_volumesWatch, &LocalVolumesWatch::volumesRead, this, &PanelTabs::applyLocalVolumes);
    }
}

void PanelTabs::applyLocalVolumes(const QList<LocalVolume>& volumes)
{
    _volumes = volumes;
    applyLocalRoots();
}

void PanelTabs::applyLocalShares(const QList<RemoteItem>& shares)
{
    // The shares belong to this machine, so they are dropped while the local disk tab shows
    // another one; the tabs are left as they are.
    if (!showsLocalVolumes || !showsLocalVolumes()) {
        _shares.clear();
        return;
    }
    _shares = shares;
    applyLocalRoots();
}

void PanelTabs::applyLocalRoots()
{
    // The shares first: a volume mounted where a share is shows as the share.
    QList<RemoteItem> wanted = _shares;
    // The paths that may stay as volume roots. A path enters once, so a second volume with the
    // same relativePath adds no second root.
    QSet<QString> current;
    for (const RemoteItem& share : _shares)
        current.insert(share.path);
    for (const LocalVolume& volume : _volumes) {
        if (current.contains(volume.relativePath))
            continue;
        current.insert(volume.relativePath);
        wanted.append(localVolumeRootItem(volume));
    }
    for (ExplorerTabViewContent& tab : _tabs) {
        if (!tab.isLocal())
            continue;
        QList<RemoteItem> removed;
        QSet<QString> existing;
        // Runs from the back so that takeAt() does not shift the indexes still to come, and stops
        // before 0, so the tab's first root always stays. Prepending puts the removed roots back
        // in their list order.
        for (int i = int(tab.rootItems.size()) - 1; i > 0; --i) {
            if (!isLocalVolumeRootItem(tab.rootItems, i))
                continue;
            existing.insert(tab.rootItems.at(i).path);
            if (!current.contains(tab.rootItems.at(i).path))
                removed.prepend(tab.rootItems.takeAt(i));
        }
        QList<RemoteItem> added;
        for (const RemoteItem& item : wanted) {
            if (existing.contains(item.path))
                continue;
            // Noted at once, so that two shares with the same path give one root.
            existing.insert(item.path);
            added.append(item);
            tab.rootItems.append(item);
        }
        // The signals go out after the tab's roots are complete, so a slot that looks at the tab
        // sees the final list, not a half-changed one.
        const quint64 id = tab.id;
        for (const RemoteItem& item : added)
            emit localVolumeAdded(id, item);
        for (const RemoteItem& item : removed)
            emit localVolumeRemoved(id, item);
    }
}

// Handles the first local tab only. Roots count as the same when remoteName and path agree pair by
// pair in the same order; equal or empty roots leave the tab, and so its id, untouched.
void PanelTabs::replaceLocalRootItems(QList<RemoteItem> roots)
{
    for (int i = 0; i < _tabs.size(); ++i) {
        if (!_tabs.at(i).isLocal())
            continue;
        const QList<RemoteItem>& before = _tabs.at(i).rootItems;
        bool same = before.size() == roots.size();
        for (qsizetype k = 0; same && k < roots.size(); ++k)
            same = before.at(k).remoteName == roots.at(k).remoteName && before.at(k).path == roots.at(k).path;
        if (same || roots.isEmpty())
            return;
        // The label, place and selection are copied before removeAt(), which ends the tab they
        // come from. The new tab gets a new id.
        const QString label = _tabs.at(i).tabLabel;
        const bool selected = _selectedTabIndex == i;
        const int previous = _selectedTabIndex;
        _tabs.removeAt(i);
        addTabWithRootItems(std::move(roots), label, i);
        // addTabWithRootItems() has just selected the new tab. One tab went and one came at the
        // same place, so the previous index still means the same tab.
        if (!selected)
            _selectedTabIndex = previous;
        emit changed();
        return;
    }
}

// Static, with a QPointer instead of this: it runs detached and the panel may be gone before the
// answer comes, so self is checked again after the wait.
QCoro::Task<void> PanelTabs::takeLaterLocalRootItems(QPointer<PanelTabs> self)
{
    if (!self || !self->laterLocalRootItems)
        co_return;
    const std::optional<QList<RemoteItem>> roots = co_await self->laterLocalRootItems();
    if (self && roots)
        self->replaceLocalRootItems(*roots);
}

QString PanelTabs::tabsKey() const
{
    return Global::panelTabsKey(_panelIndex);
}

// The pointer leads into _tabs and holds only until the list next changes. It is null for an empty
// list, where the index is 0 but no tab is there.
const ExplorerTabViewContent* PanelTabs::selectedTab() const
{
    return _selectedTabIndex >= 0 && _selectedTabIndex < _tabs.size() ? &_tabs.at(_selectedTabIndex) : nullptr;
}

// A first panel whose system gives no local disk tab has a remote at position 0, and that one is
// not fixed.
bool PanelTabs::isFixed(int index) const
{
    return _isFirst && index == 0 && !_tabs.isEmpty() && _tabs.first().isLocal();
}

// The local disk tab is added before the first wait, so it is there while the daemon is still
// being asked. An exception is logged and does not keep tabsLoaded() from becoming true.
QCoro::Task<void> PanelTabs::start()
{
    QPointer<PanelTabs> self(this);
    try {
        if (_isFirst)
            addLocalDiskTab();
        co_await loadTabs();
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Explorer panel: loading the tabs failed: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    self->_tabsLoaded = true;
    emit self->changed();
}

void PanelTabs::addTab(const QString& remoteName, const QString& remoteType, const QString& provider, bool save)
{
    std::optional<RemoteItem> record = remoteRecord ? remoteRecord(remoteName) : std::nullopt;
    if (!record) {
        // The remote list does not know the name, so a record is made from the arguments. The word
        // "null" is what savedForm() writes for a missing provider and must not become a
        // provider's name.
        RemoteItem::Fields fields;
        if (!provider.isEmpty() && provider != QStringLiteral("null"))
            fields.provider = provider;
        record = RemoteItem(remoteName, remoteType, std::move(fields));
    }
    if (logUsageEvent)
        logUsageEvent(QStringLiteral("open_remote_add_tab"),
                      { { QStringLiteral("type"), remoteType }, { QStringLiteral("provider"), provider } });
    addTabWithRootItems({ *record });
    if (save)
        saveTabs();
}

// Inserts a tab and selects it, without saving; callers that want the list kept call saveTabs().
// Display names that are already set are kept.
void PanelTabs::addTabWithRootItems(QList<RemoteItem> rootItems, const QString& tabLabel, std::optional<int> atIndex)
{
    for (RemoteItem& item : rootItems) {
        if (item.displayName)
            continue;
        item.displayName = item.isLocal
            ? panelTabsLocalDiskText() + QStringLiteral(" (") + item.remoteName + QLatin1Char(')')
            : item.remoteName;
    }
    ExplorerTabViewContent tab;
    tab.id = nextExplorerTabId();
    tab.panelIndex = _panelIndex;
    // Must come before the roots are moved into the tab, as the label may be taken from the first
    // of them.
    tab.tabLabel = !tabLabel.isEmpty() ? tabLabel : (rootItems.isEmpty() ? QString() : rootItems.first().remoteName);
    tab.rootItems = std::move(rootItems);
    // A place outside 0 to size() means the end: with three tabs, 3 and 5 both give index 3.
    const int index = atIndex && *atIndex >= 0 && *atIndex <= _tabs.size() ? *atIndex : int(_tabs.size());
    tab.tabIndex = index;
    _tabs.insert(index, std::move(tab));
    _selectedTabIndex = index;
    emit changed();
    emit tabSelected(index);
}

void PanelTabs::addLocalDiskTab()
{
    const std::optional<QList<RemoteItem>> roots = localRootItems ? localRootItems() : std::nullopt;
    if (!roots)
        return;
    addTabWithRootItems(*roots, panelTabsLocalDiskText(), 0);
    // What is known of this machine's shares and volumes shows at once.
    if (showsLocalVolumes && showsLocalVolumes()) {
        applyLocalRoots();
    } else {
        _shares.clear();
        _volumes.clear();
    }
    // These roots may come much later and then replace the ones shown now, through
    // replaceLocalRootItems().
    if (laterLocalRootItems)
        runDetached(takeLaterLocalRootItems(QPointer<PanelTabs>(this)), QStringLiteral("Reading the local drives"));
    // The volumes come with the first read; then the watch keeps them current.
    if (_volumesWatch && showsLocalVolumes && showsLocalVolumes()) {
        // The watcher reports only changes from now on, so a first read is asked for as well. When
        // the tab is added again after resetTabs(), start() does nothing and the read still runs.
        _volumesWatch->start(Platform::instance().volumeFolders());
        runDetached(_volumesWatch->refresh(), QStringLiteral("Reading the local volumes"));
    }
}

void PanelTabs::removeTab(quint64 id)
{
    for (int i = 0; i < _tabs.size(); ++i) {
        if (_tabs.at(i).id == id) {
            removeTabByIndex(i);
            return;
        }
    }
}

// A fixed tab or an index outside the list is left alone, but save is still honoured.
void PanelTabs::removeTabByIndex(int index, bool save)
{
    if (index >= 0 && index < _tabs.size() && !isFixed(index)) {
        _tabs.removeAt(index);
        // Removing tab 1 while 3 is selected gives 2, the same tab as before. Removing the
        // selected tab 1 selects 0, and max() keeps the index from going below 0 when tab 0 goes.
        if (_selectedTabIndex >= index)
            _selectedTabIndex = std::max(0, _selectedTabIndex - 1);
        emit changed();
    }
    if (save)
        saveTabs();
}

void PanelTabs::removeTabByRemoteName(const QString& remoteName)
{
    for (int i = 0; i < _tabs.size(); ++i) {
        if (_tabs.at(i).remoteName() == remoteName) {
            removeTabByIndex(i);
            return;
        }
    }
}

// Here to is a gap in the list as it was before the move, so size() is allowed and means the end.
void PanelTabs::reorderTab(int from, int to)
{
    if (from == to || from < 0 || from >= _tabs.size() || to < 0 || to > _tabs.size())
        return;
    if (_isFirst && !_tabs.isEmpty()) {
        if (from == 0 && _tabs.first().isLocal() && to != 0)
            return;
        if (to == 0 && !_tabs.at(from).isLocal())
            return;
    }
    ExplorerTabViewContent moved = _tabs.takeAt(from);
    // Taking the tab out moves the later gaps down by one. In A B C D, moving from 0 to 3 gives
    // target 2 and the order B C A D.
    const int target = from < to ? to - 1 : to;
    _tabs.insert(target, std::move(moved));
    // The selection follows its tab: with C selected at 2 in that example, A passes it and the
    // index drops to 1. A move from behind to before it raises the index instead.
    if (_selectedTabIndex == from)
        _selectedTabIndex = target;
    else if (from < _selectedTabIndex && target >= _selectedTabIndex)
        --_selectedTabIndex;
    else if (from > _selectedTabIndex && target <= _selectedTabIndex)
        ++_selectedTabIndex;
    emit changed();
    saveTabs();
}

void PanelTabs::selectTab(int index, bool save)
{
    if (index < 0 || index >= _tabs.size())
        return;
    _selectedTabIndex = index;
    emit changed();
    emit tabSelected(index);
    if (save)
        saveSelectedTab(_tabs.at(index).remoteName());
}

// Only the remote part of the name counts. A local name selects the first local tab and never
// makes one; for another remote a tab is added when none is open.
void PanelTabs::selectOrAddTabUsingRemoteName(const QString& remoteName)
{
    const QString fs = getFsAndPath(remoteName).first;
    if (isLocalFs(fs)) {
        for (int i = 0; i < _tabs.size(); ++i) {
            if (_tabs.at(i).isLocal()) {
                selectTab(i);
                return;
            }
        }
        return;
    }
    for (int i = 0; i < _tabs.size(); ++i) {
        if (!_tabs.at(i).isLocal() && _tabs.at(i).remoteName() == fs) {
            selectTab(i);
            return;
        }
    }
    std::optional<RemoteItem> record = remoteRecord ? remoteRecord(fs) : std::nullopt;
    addTabWithRootItems({ record ? *record : RemoteItem(fs, QStringLiteral("remote")) });
    saveTabs();
}

bool PanelTabs::isRemoteTabOpen(const QString& remoteName) const
{
    for (const ExplorerTabViewContent& tab : _tabs) {
        if (!tab.isLocal() && tab.remoteName() == remoteName)
            return true;
    }
    return false;
}

// The local disk tab is built afresh with a new id. selectTab() does nothing on an empty list, so
// changed is emitted here too for a panel left without tabs.
void PanelTabs::resetTabs()
{
    _tabs.clear();
    _selectedTabIndex = 0;
    if (_isFirst)
        addLocalDiskTab();
    selectTab(0, false);
    emit changed();
    saveTabs();
}

void PanelTabs::relabelLocalTabs()
{
    const QString localDisk = panelTabsLocalDiskText();
    bool relabelled = false;
    for (ExplorerTabViewContent& tab : _tabs) {
        if (!tab.isLocal() || tab.tabLabel == localDisk)
            continue;
        // Its roots' names were made from the same label: "Local Disk (/)".
        for (RemoteItem& item : tab.rootItems) {
            // Only names built from the old label are rewritten; a root with a display name of its
            // own keeps it.
            if (item.isLocal && item.displayName == tab.tabLabel + QStringLiteral(" (") + item.remoteName + QLatin1Char(')'))
                item.displayName = localDisk + QStringLiteral(" (") + item.remoteName + QLatin1Char(')');
        }
        // Set after the roots, because the loop above compares with the old label.
        tab.tabLabel = localDisk;
        relabelled = true;
    }
    if (relabelled)
        saveTabs();
}

// Several changes within one event give one write, since further calls return while one is
// pending. The timer has this as its context, so it does not fire on a destroyed panel.
void PanelTabs::saveTabs()
{
    if (_savePending)
        return;
    _savePending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the write, so a save asked for from then on is scheduled anew.
        _savePending = false;
        writeTabs();
    });
}

void PanelTabs::writeTabs()
{
    // Local tabs are left out because addLocalDiskTab() makes them at each start. The order of the
    // list is the order in which the tabs come back.
    QStringList saved;
    for (const ExplorerTabViewContent& tab : _tabs) {
        if (!tab.isLocal())
            saved.append(tab.savedForm());
    }
    if (!_preferences.setStringList(tabsKey(), saved))
        appLogWarning(QStringLiteral("saveTabs: the tabs could not be saved"));
}

void PanelTabs::saveSelectedTab(const QString& remoteName)
{
    if (!_preferences.setString(selectedTabKey(), remoteName))
        appLogWarning(QStringLiteral("saveTabs: the selected tab could not be saved"));
}

void PanelTabs::restoreSelectedTab()
{
    if (_tabs.isEmpty())
        return;
    std::optional<QString> name;
    try {
        name = _preferences.getString(selectedTabKey());
    } catch (const PreferenceTypeError& error) {
        // A value of another type: the first tab is selected, and the next
        // selection replaces it.
        appLogWarning(QStringLiteral("restoreSelectedTab: ") + QString::fromUtf8(error.what()));
    }
    // The first tab stands in when no name is stored or its tab did not come back.
    int index = 0;
    if (name) {
        for (int i = 0; i < _tabs.size(); ++i) {
            if (_tabs.at(i).remoteName() == *name) {
                index = i;
                break;
            }
        }
    }
    // Not saved, so falling back to the first tab does not overwrite the stored choice.
    selectTab(index, false);
}

QCoro::Task<void> PanelTabs::loadTabs()
{
    QPointer<PanelTabs> self(this);
    std::optional<QStringList> saved;
    try {
        saved = _preferences.getStringList(tabsKey());
    } catch (const PreferenceTypeError& error) {
        // A value of another type restores no tab; the next change of the
        // tabs replaces it.
        appLogWarning(QStringLiteral("loadTabs: ") + QString::fromUtf8(error.what()));
    }
    if (!saved || saved->isEmpty()) {
        restoreSelectedTab();
        co_return;
    }
    const std::optional<QStringList> names = co_await fetchRemoteNames();
    // The panel may have been destroyed while the daemon was asked.
    if (!self)
        co_return;
    if (!names)
        appLogWarning(QStringLiteral("loadTabs: the remote list could not be read; restoring the saved tabs unchecked."));
    const QString localDisk = panelTabsLocalDiskText();
    for (const QString& entry : *saved) {
        const QStringList parts = entry.split(QLatin1Char('/'));
        const QString name = parts.value(0);
        const QString type = parts.value(1);
        const QString provider = parts.value(2);
        // An entry under the local disk's label is passed over, as that tab does not come from the
        // saved list.
        if (name == localDisk)
            continue;
        // Without the daemon's list nothing can be told missing: every saved
        // tab comes back, so a failed load never costs the user the tabs.
        if (!names || names->contains(name) || type == QStringLiteral("skyalbum")) {
            // Tabs of type "skyalbum" get here even when the daemon's list lacks them. Nothing is
            // saved while loading, so an entry skipped now stays stored until the tabs are next
            // saved.
            self->addTab(name, type, provider, false);
        } else {
            appLogWarning(QStringLiteral("loadTabs: remote '") + name + QStringLiteral("' not found, skipping."));
        }
    }
    self->restoreSelectedTab();
}

} // namespace cirrodesk
