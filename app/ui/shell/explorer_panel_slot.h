#pragma once

#include "remotes/remote_item.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

class QWidget;

namespace cirrodesk {

// A tab dragged out of one explorer panel: its content (root items and
// label), the panel it comes from and its position there.
struct TabDragData {
    QList<RemoteItem> rootItems;
    QString tabLabel;
    int panelIndex = 0;
    int tabIndex = 0;
};

// What the main page and other screens reach of an explorer panel while it
// is shown: its tabs.
class ExplorerPanelViewState {
public:
    virtual ~ExplorerPanelViewState() = default;

    // Whether the panel has restored its saved tabs (also after a failure).
    virtual bool tabsRestored() const = 0;
    // Closes every tab (the first panel keeps its local disk tab), selects
    // the first and saves the list.
    virtual void resetTabs() = 0;
    // Selects the tab of that remote, or opens one and saves the tabs.
    virtual void selectOrAddTabUsingRemoteName(const QString& name) = 0;
    // Removes the tab at index (never the first panel's local disk tab).
    virtual void removeTabByIndex(int index, bool save) = 0;
    // Adds a tab showing rootItems at atIndex (out of range: last); does not
    // save.
    virtual void addTabWithRootItems(const QList<RemoteItem>& rootItems, const QString& tabLabel, int atIndex) = 0;
    virtual void saveTabs() = 0;
    // Whether a tab of that remote is open (not the local disk tab).
    virtual bool isRemoteTabOpen(const QString& remoteName) const
    {
        Q_UNUSED(remoteName);
        return false;
    }
    // Selects (or opens) the remote's tab and shows the folder at path in it.
    virtual void openRemoteFolder(const QString& remoteName, const QString& path)
    {
        Q_UNUSED(remoteName);
        Q_UNUSED(path);
    }
    // Opens a new tab of the remote and saves the tabs.
    virtual void addTab(const QString& remoteName) { Q_UNUSED(remoteName); }
    // Closes every tab of the remote (it was deleted) and saves the tabs.
    virtual void removeTabsOfRemote(const QString& remoteName) { Q_UNUSED(remoteName); }
    // The remote and path of the selected tab's current folder; empty texts
    // when the panel has no open tab.
    virtual std::pair<QString, QString> currentRemoteAndPath() const { return {}; }
};

// How the main page asks for panel i.
struct ExplorerPanelSpec {
    bool isFirst = true;
    int panelIndex = 0;
    // Called for a tab dropped on this panel's tab strip from another panel.
    std::function<void(const TabDragData& dragData, int atIndex)> onTabDropped;
};

// A built panel: its widget (owned by the page once placed) and its state,
// which lives as long as the widget.
struct ExplorerPanelSlot {
    QWidget* widget = nullptr;
    ExplorerPanelViewState* state = nullptr;
};

} // namespace cirrodesk
