#pragma once

#include "ui/components/app_icons.h"
#include "ui/shell/main_menu_bar_state.h"
#include "ui/shell/main_menu_hooks.h"

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace cirrodesk {

class CustomMenuItem;
class MainPage;

// The strip under the title bar of every window: the Home, Remote, Settings
// and Help tabs and, under them, the ribbon of the selected menu. The ribbon
// is pinned (always on screen) or unpinned (opened by a tab click, closed by
// the next entry used); the choice is kept in the preference "isMenuVisible".
class MainMenuBar : public QWidget {
    Q_OBJECT
public:
    static const QString kMenuVisibleKey; // "isMenuVisible"
    static constexpr int kTabRowHeight = 42;
    static constexpr int kRibbonHeight = 52;
    static constexpr int kAnimationMs = 200;
    // The values of the add-job list.
    static const QString kAddJobSingle; // "single"
    static const QString kAddJobBatch;  // "batch"

    // What the bar needs of its page.
    struct PageActions {
        std::function<int()> panelCount;
        std::function<void()> togglePanelCount;
        std::function<void()> updateExplorerLayout;
        // Panel index's place; empty texts when it is not shown.
        std::function<MenuPanelPlace(int index)> panelPlace;
    };

    explicit MainMenuBar(PageActions actions, QWidget* parent = nullptr);
    // The bar of a main page: its panel count, its two switches and its panels.
    static MainMenuBar* forMainPage(MainPage& page, QWidget* parent);

    const MainMenuBarState& state() const { return _state; }

    // --- actions ---------------------------------------------------------------
    void selectMenu(int index);
    void toggleMenuVisibility();
    // Every entry runs this first, and so does a click on the empty area.
    void closeIfUnpinned();
    // An item of the add-job list was chosen ("single" or "batch").
    void chooseAddJob(const QString& value);
    // The Compare entry: the left panel against the right one (with one
    // panel shown, against itself).
    void compareFolders();

    // --- the stored pin state -----------------------------------------------------
    static void saveMenuVisibility(bool visible);
    // True when nothing (or no boolean) is stored.
    static bool loadMenuVisibility();
    // The width of text on one line in 12-point bold type.
    static int calculateTextWidth(const QString& text);

    // --- parts, for tests --------------------------------------------------------
    QList<CustomMenuItem*> tabs() const { return _tabs; }
    // The ribbon on screen; null while none is.
    QWidget* ribbon() const { return _ribbon; }
    // The entry of the ribbon on screen with that label; null when none.
    QAbstractButton* entry(const QString& label) const;
    QAbstractButton* toggleButton() const;
    // The add-job list while it is open.
    QMenu* addJobMenu() const { return _addJobMenu; }
    void openAddJobMenu();
    void setAddJobHovered(bool hovered);

signals:
    // The state changed (after the bar redrew itself).
    void stateChanged();

private:
    void setState(const MainMenuBarState& next);
    void rebuild();
    void rebuildTabs();
    void rebuildRibbon();
    void animateRibbon(bool show);
    QWidget* buildRibbon(int menu);
    // The entries of each ribbon; a null entry stands for a separator.
    QList<QWidget*> buildHomeMenu();
    QList<QWidget*> buildRemoteMenu();
    QList<QWidget*> buildSettingsMenu();
    QList<QWidget*> buildHelpMenu();
    QWidget* menuEntry(AppIcon icon, const QString& label, std::function<void()> action, bool rotateIcon = false);
    QWidget* buildAddJobMenuButton();
    void logEvent(const QString& event, const QVariantMap& parameters = {});

    PageActions _actions;
    MainMenuBarState _state;
    QList<QString> _menuTitles;
    QList<CustomMenuItem*> _tabs;
    QScrollArea* _tabScroll = nullptr;
    QWidget* _tabRow = nullptr;
    QHBoxLayout* _tabLayout = nullptr;
    QWidget* _ribbonHost = nullptr;
    QVBoxLayout* _ribbonLayout = nullptr;
    QPointer<QWidget> _ribbon;
    QPointer<QMenu> _addJobMenu;
    bool _ribbonWasShown = false;
};

} // namespace cirrodesk
