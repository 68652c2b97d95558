#pragma once

#include "explorer/panel_tabs.h"
#include "ui/shell/explorer_panel_slot.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QStackedWidget;
class QToolButton;

namespace cirrodesk {

class CustomTabItem;
class ExplorerView;
class Preferences;

// One explorer panel: a row of tabs above the content of the selected tab.
// Every tab keeps its explorer view alive while hidden; a panel without tabs
// shows the remotes to open.
class ExplorerPanelView : public QWidget, public ExplorerPanelViewState {
    Q_OBJECT
public:
    ExplorerPanelView(const ExplorerPanelSpec& spec, Preferences& preferences, QWidget* parent = nullptr);
    ~ExplorerPanelView() override;

    PanelTabs& tabs() { return *_tabs; }
    // The explorer view of a tab, null when it is not built.
    ExplorerView* viewOf(quint64 tabId) const { return _views.value(tabId); }
    ExplorerView* selectedView() const;
    QWidget* tabBar() const { return _tabBar; }
    // The tab entries of the tab bar, in order.
    QList<CustomTabItem*> tabItems() const { return _tabItems; }
    QToolButton* addButton() const { return _addButton; }
    QWidget* emptyView() const { return _empty; }

    // Each tab's width for the panel's width and tab count.
    static int calculateTabWidth(int availableWidth, int tabCount);
    // Where other screens open a remote: the preferred panel when valid, else
    // the active one when valid, else 0.
    static int targetPanelIndex(std::optional<int> active, int count, std::optional<int> preferred);
    // The panel in which the user last pressed the pointer.
    static std::optional<int> activePanelIndex;
    // The tab of the drag under way in this process (one at a time); drops
    // of tabs dragged elsewhere are refused.
    static std::optional<TabDragData>& draggedTab();
    // The drag payload's type: "<panel index>:<tab index>" of the dragged tab.
    static const QString& tabMimeType();
    // The insertion mark shown on a tab while a tab is dragged over it.
    QWidget* dropMark() const { return _dropMark; }

    // Shows a folder of a remote in its tab (selected or opened first).
    void openRemoteFolder(const QString& remoteName, const QString& path) override;
    bool isRemoteTabOpen(const QString& remoteName) const override { return _tabs->isRemoteTabOpen(remoteName); }
    void addTab(const QString& remoteName) override { _tabs->addTab(remoteName); }
    void removeTabsOfRemote(const QString& remoteName) override;
    std::pair<QString, QString> currentRemoteAndPath() const override;

    // ExplorerPanelViewState
    bool tabsRestored() const override { return _tabs->tabsLoaded(); }
    void resetTabs() override { _tabs->resetTabs(); }
    void selectOrAddTabUsingRemoteName(const QString& name) override { _tabs->selectOrAddTabUsingRemoteName(name); }
    void removeTabByIndex(int index, bool save) override { _tabs->removeTabByIndex(index, save); }
    void addTabWithRootItems(const QList<RemoteItem>& rootItems, const QString& tabLabel, int atIndex) override
    {
        _tabs->addTabWithRootItems(rootItems, tabLabel, atIndex);
    }
    void saveTabs() override { _tabs->saveTabs(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void rebuildTabBar();
    void syncViews();
    void rebuildEmptyView();
    void showAddMenu();
    void handleDrop(const TabDragData& dragged, int targetIndex);

    ExplorerPanelSpec _spec;
    PanelTabs* _tabs = nullptr;
    QWidget* _tabBar = nullptr;
    QHBoxLayout* _tabBarLayout = nullptr;
    QToolButton* _addButton = nullptr;
    QStackedWidget* _stack = nullptr;
    QWidget* _empty = nullptr;
    QHash<quint64, ExplorerView*> _views;
    QList<CustomTabItem*> _tabItems;
    QPoint _pressPos;
    QPointer<QWidget> _pressedTab;
    QPointer<QWidget> _dropMark;
};

// Builds panel i for the main page.
ExplorerPanelSlot buildExplorerPanel(const ExplorerPanelSpec& spec, QWidget* parent);

} // namespace cirrodesk
