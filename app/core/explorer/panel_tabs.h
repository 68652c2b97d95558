#pragma once

// The tabs of one explorer panel: which remotes (or the local disk) it
// browses, in which order, which one is selected, and how the list is kept
// in the preferences of this window.

#include "platform/local_volumes.h"
#include "remotes/remote_item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

class LocalVolumesWatch;
class Preferences;

// One tab; immutable once made. id tells tabs apart for as long as the
// process runs.
struct ExplorerTabViewContent {
    quint64 id = 0;
    QString tabLabel;
    int panelIndex = 0;
    int tabIndex = 0; // where it was inserted when made
    QList<RemoteItem> rootItems;

    QString remoteType() const { return rootItems.isEmpty() ? QString() : rootItems.first().remoteType; }
    std::optional<QString> provider() const
    {
        return rootItems.isEmpty() ? std::nullopt : rootItems.first().provider;
    }
    bool isLocal() const { return !rootItems.isEmpty() && rootItems.first().isLocal; }
    QString remoteName() const { return rootItems.isEmpty() ? QString() : rootItems.first().remoteName; }
    // "label/type/provider", the provider "null" when there is none.
    QString savedForm() const;
};

class PanelTabs : public QObject {
    Q_OBJECT
public:
    PanelTabs(int panelIndex, bool isFirst, Preferences& preferences, QObject* parent = nullptr);

    int panelIndex() const { return _panelIndex; }
    bool isFirst() const { return _isFirst; }
    const QList<ExplorerTabViewContent>& tabs() const { return _tabs; }
    int selectedTabIndex() const { return _selectedTabIndex; }
    const ExplorerTabViewContent* selectedTab() const;
    bool tabsLoaded() const { return _tabsLoaded; }
    // The first panel's local disk tab at position 0 can neither close nor move.
    bool isFixed(int index) const;

    // Preference keys of this panel in this window.
    QString tabsKey() const;
    QString selectedTabKey() const { return tabsKey() + QStringLiteral("_selected"); }

    // The panel's start: the first panel adds its local disk tab, then the
    // saved tabs come back. Ends the loading state whatever happens.
    QCoro::Task<void> start();

    void addTab(const QString& remoteName, const QString& remoteType = QString(), const QString& provider = QString(),
                bool save = true);
    void addTabWithRootItems(QList<RemoteItem> rootItems, const QString& tabLabel = QString(),
                             std::optional<int> atIndex = std::nullopt);
    void addLocalDiskTab();
    // Gives the local tab the "Local Disk" label of the interface language
    // now in use (after a switch of language) and saves the tabs.
    void relabelLocalTabs();
    void removeTab(quint64 id);
    void removeTabByIndex(int index, bool save = true);
    void removeTabByRemoteName(const QString& remoteName);
    void reorderTab(int from, int to);
    void selectTab(int index, bool save = true);
    void selectOrAddTabUsingRemoteName(const QString& remoteName);
    bool isRemoteTabOpen(const QString& remoteName) const;
    void resetTabs();

    // Writes the list as it is when the write runs (after this event).
    void saveTabs();
    QCoro::Task<void> loadTabs();

    // The remote names of the daemon; none when it could not be asked.
    std::function<QCoro::Task<std::optional<QStringList>>()> fetchRemoteNames;
    // A remote's record by name, none when the remote list has none.
    std::function<std::optional<RemoteItem>(const QString& name)> remoteRecord;
    // Usage events.
    std::function<void(const QString& event, const QVariantMap& parameters)> logUsageEvent;
    // The local disk tab's root items for the selected connection; none
    // when its system gets no local disk tab.
    std::function<std::optional<QList<RemoteItem>>()> localRootItems;
    // Whether the local disk tab shows this machine's mounted volumes (the
    // selected connection's daemon runs here).
    std::function<bool()> showsLocalVolumes;

    // The local disk tab's roots as the daemon gives them after a while (a
    // Windows daemon's drive letters, probed one by one); unset, or none as
    // answer, keeps the first roots.
    std::function<QCoro::Task<std::optional<QList<RemoteItem>>>()> laterLocalRootItems;

    // The first panel's watch of mounted volumes; null in other panels.
    LocalVolumesWatch* volumesWatch() const { return _volumesWatch; }
    // Brings the volume roots of every local tab in line with volumes and
    // the mounted shares.
    void applyLocalVolumes(const QList<LocalVolume>& volumes);
    // The network shares the system mounted now (roots of
    // localShareRootItems); shown beside the volumes while volumes are
    // shown. A volume mounted where a share is shows as the share.
    void applyLocalShares(const QList<RemoteItem>& shares);
    // Puts roots in place of the local disk tab's, keeping its place; the
    // tab is made anew when they differ.
    void replaceLocalRootItems(QList<RemoteItem> roots);

signals:
    void changed();
    // A tab was selected (also when re-selected).
    void tabSelected(int index);
    // A volume root was added to or removed from a local tab.
    void localVolumeAdded(quint64 tabId, RemoteItem item);
    void localVolumeRemoved(quint64 tabId, RemoteItem item);

private:
    void applyLocalRoots();
    static QCoro::Task<void> takeLaterLocalRootItems(QPointer<PanelTabs> self);
    void writeTabs();
    void saveSelectedTab(const QString& remoteName);
    void restoreSelectedTab();

    int _panelIndex;
    bool _isFirst;
    Preferences& _preferences;
    QList<ExplorerTabViewContent> _tabs;
    int _selectedTabIndex = 0;
    bool _tabsLoaded = false;
    bool _savePending = false;
    LocalVolumesWatch* _volumesWatch = nullptr;
    QList<LocalVolume> _volumes;
    QList<RemoteItem> _shares;
};

} // namespace cirrodesk
