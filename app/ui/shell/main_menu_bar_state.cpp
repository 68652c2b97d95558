/*
 * Transitions of the menu bar's state, which keep the rule that a closed unpinned bar has no menu
 * selected.
 */
#include "ui/shell/main_menu_bar_state.h"

namespace cirrodesk {

void MainMenuBarState::selectMenu(int index)
{
    if (openForNow && index == selectedMenu) {
        openForNow = false;
        selectedMenu = kNoMenu;
        return;
    }
    if (!pinned)
        openForNow = true;
    selectedMenu = index;
}

void MainMenuBarState::closeIfUnpinned()
{
    if (pinned)
        return;
    openForNow = false;
    selectedMenu = kNoMenu;
}

void MainMenuBarState::toggleMenuVisibility()
{
    // Pinning a ribbon that was open for now keeps its menu selected.
    openForNow = false;
    pinned = !pinned;
    if (!pinned)
        selectedMenu = kNoMenu;
}

void MainMenuBarState::applyStoredVisibility(bool visible)
{
    pinned = visible;
    if (!pinned) {
        openForNow = false;
        selectedMenu = kNoMenu;
    }
}

} // namespace cirrodesk
