#pragma once

namespace cirrodesk {

// The menu bar's tabs and its pinned ribbon, as a value: every action of the
// bar is one transition of it. An unpinned ribbon is hidden; a tab click
// opens it "for now" until one of its entries is used.
struct MainMenuBarState {
    static constexpr int kNoMenu = -1;
    static constexpr int kMenuCount = 4; // Home, Remote, Settings, Help

    int selectedMenu = 0;
    bool pinned = true;
    bool openForNow = false;
    bool addJobHovered = false;

    // Whether a ribbon (that of selectedMenu) is on screen.
    bool ribbonShown() const { return (pinned || openForNow) && selectedMenu != kNoMenu; }

    // A click on tab index.
    void selectMenu(int index);
    // Run by every ribbon entry before its action, and by a click on the
    // ribbon's empty area: an unpinned ribbon closes.
    void closeIfUnpinned();
    // The pin/hide button; the caller stores the new pinned flag.
    void toggleMenuVisibility();
    // The stored "isMenuVisible" arrived (true when none was stored).
    void applyStoredVisibility(bool visible);

    bool operator==(const MainMenuBarState&) const = default;
};

} // namespace cirrodesk
