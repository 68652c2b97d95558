#pragma once

#include "ui/components/app_icons.h"
#include "ui/shell/main_menu_bar_state.h"
#include "ui/shell/main_menu_hooks.h"
#include "ui/shell/main_menu_ribbons.h"

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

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
    static constexpr int kRibbonHeight = MainMenuRibbons::kHeight;
    static constexpr int kAnimationMs = 200;

    // What the bar needs of its page.
    using PageActions = MainMenuPageActions;

    explicit MainMenuBar(PageActions actions, QWidget* parent = nullptr);
    ~MainMenuBar() override;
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
    QMenu* addJobMenu() const;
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

    std::unique_ptr<MainMenuRibbons> _ribbons;
    MainMenuBarState _state;
    QList<QString> _menuTitles;
    QList<CustomMenuItem*> _tabs;
    QScrollArea* _tabScroll = nullptr;
    QWidget* _tabRow = nullptr;
    QHBoxLayout* _tabLayout = nullptr;
    QWidget* _ribbonHost = nullptr;
    QVBoxLayout* _ribbonLayout = nullptr;
    QPointer<QWidget> _ribbon;
    bool _ribbonWasShown = false;
};

} // namespace cirrodesk
