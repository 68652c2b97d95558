#pragma once

#include "ui/components/app_icons.h"
#include "ui/shell/main_menu_hooks.h"

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace cirrodesk {

// What the menu bar needs of its page.
struct MainMenuPageActions {
    std::function<int()> panelCount;
    std::function<void()> togglePanelCount;
    std::function<void()> updateExplorerLayout;
    // Panel index's place; empty texts when it is not shown.
    std::function<MenuPanelPlace(int index)> panelPlace;
};

// The entries of the main menu bar's four ribbons and what each one opens.
// The bar owns it and hands it the few things it needs of the bar.
class MainMenuRibbons {
public:
    static constexpr int kHeight = 52;
    // The values of the add-job list.
    static const QString kAddJobSingle; // "single"
    static const QString kAddJobBatch;  // "batch"

    struct BarAccess {
        // The bar: the context of the texts and the parent of the list.
        QWidget* bar = nullptr;
        // The step every entry runs first.
        std::function<void()> closeUnpinned;
        // The pointer is over the add-job face, or left it.
        std::function<void(bool hovered)> hoverAddJob;
        // The ribbon on screen; null while none is.
        std::function<QWidget*()> shownRibbon;
    };

    MainMenuRibbons(MainMenuPageActions actions, BarAccess access);

    // The entries of each ribbon; a null entry stands for a separator.
    QList<QWidget*> homeEntries();
    QList<QWidget*> remoteEntries();
    QList<QWidget*> settingsEntries();
    QList<QWidget*> helpEntries();

    // The Compare entry: the left panel against the right one (with one
    // panel shown, against itself).
    void compareFolders();
    // The add-job list under its face, and the choice of one of its items
    // ("single" or "batch").
    void openAddJobMenu();
    void chooseAddJob(const QString& value);
    QMenu* addJobMenu() const { return _addJobMenu; }

private:
    QWidget* ribbonEntry(AppIcon icon, const QString& label, std::function<void()> action, bool rotateIcon = false);
    QWidget* addJobFace();
    MenuPanelPlace placeOf(int index) const;
    int shownPanels() const;

    MainMenuPageActions _actions;
    BarAccess _access;
    QPointer<QMenu> _addJobMenu;
};

} // namespace cirrodesk
