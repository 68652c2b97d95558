#!/usr/bin/python3
"""Settings on a default profile.

  settings.py BINARY main   every tab opens; the interface switches to Japanese and back; an app lock is
                            set and the next start opens with its password
  settings.py BINARY dark   dark mode on and off, the listing readable after each switch (its text and
                            background differ by a contrast ratio of at least 4.5)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d

TABS = {"General": "Quit on close", "Interfaces & Notifications": "Dark mode",
        "Embedded Rclone": "Restart Embedded Rclone", "Network & Misc": "Proxy settings"}
LOCK_PASSWORD = "lock-pass-42"
MODE = sys.argv[2] if len(sys.argv) > 2 else "main"


def open_settings(s):
    s.press("push button", pattern="^(Settings|設定)$", within=d.main_window(s))
    s.press("push button", pattern="^(General settings|一般設定)$", within=d.main_window(s))
    return s.window(match=lambda w: w.role == "dialog" and w.name in ("Settings", "設定"))


def choose(s, combo, entry, within):
    s.press(combo)
    s.click(s.find("list item", entry, within=within))
    d.wait_for(lambda: s.find("combo box", entry, within=within, timeout=1), f"the box to read {entry!r}")


def listing_contrast(s, dark):
    """Waits for the explorer's first row in the main window to be painted in the mode (a dark or a light
    background), then checks the contrast of its name's text (the first column, always in sight; the
    others may lie beyond a narrow panel's edge)."""
    def measure():
        window = d.main_window(s)
        grid = s.find("table", within=window).acc.get_table_iface()
        cell = grid.get_accessible_at(0, 0)
        node = d.Node(cell, cell.get_role_name(), cell.get_name() or "", "", set(), 0, "")
        ratio, background, text = d.text_contrast(s, node)
        return (d._luminance(background) < 0.2) == dark and (node.name, ratio, background, text)
    name, ratio, background, text = d.wait_for(
        measure, f"the listing painted {'dark' if dark else 'light'}", timeout=15)
    d.log(f"listing row {name!r}: text {text} on {background}, contrast {ratio:.2f}")
    if ratio < 4.5:
        raise d.Failure(f"the listing's text {text} on {background} has a contrast of {ratio:.2f}, under 4.5")


@d.scenario(f"settings-{MODE}", announcement=False)
def main(s):
    s.start()
    d.dismiss_first_start(s)
    listing_contrast(s, dark=False)
    settings = open_settings(s)
    if MODE == "dark":
        s.press("push button", "Interfaces & Notifications", within=settings)
        dark = s.find("check box", "Dark mode", within=settings)
        for wanted in (True, False):
            s.press(dark)
            d.wait_for(lambda: ("checked" in d.states(dark)) == wanted, f"dark mode {'on' if wanted else 'off'}")
            s.ping()
            listing_contrast(s, dark=wanted)
        s.press("push button", "Close", within=settings)
        s.press(d.popup_menu(s, d.tray_icon_click(s), "Exit")["Exit"])
        s.wait_ended(status=0)
        return

    for tab, content in TABS.items():
        s.press("push button", tab, within=settings)
        s.find(name=content, within=settings)
        s.ping()

    # Japanese and back: the texts change where they stand.
    s.press("push button", "General", within=settings)
    choose(s, s.find("combo box", "English", within=settings), "日本語", settings)
    d.wait_for(lambda: any(w.name == "設定" for w in s.windows()), "the settings titled in Japanese")
    s.find("push button", "ホーム", within=d.main_window(s))
    choose(s, s.find("combo box", "日本語", within=settings), "English", settings)
    s.window("Settings")
    s.find("push button", "Home", within=d.main_window(s))

    # The app lock and its password, then a new start that asks for it.
    box = s.find("check box", "Enable App Lock", within=settings)
    s.press(box)
    d.wait_for(lambda: "checked" in d.states(box), "the app lock to be on")
    s.type_into(s.find("password text", within=settings), LOCK_PASSWORD)
    # With the mouse, as a person leaves the field: the password is kept as the field loses the focus.
    s.click(s.find("push button", "Close", within=settings))
    # The focus the closing window hands back would be taken for the menu's first entry.
    if not d.wait_until_gone(s, settings, timeout=10):
        raise d.Failure("the settings did not close")
    s.press(d.popup_menu(s, d.tray_icon_click(s), "Exit")["Exit"])
    s.wait_ended(status=0)

    s.start()
    lock = s.window(match=lambda w: s.find_all("password text", within=w), timeout=60)
    s.type_into(s.find("password text", within=lock), LOCK_PASSWORD)
    s.keys("Return")
    s.find("push button", "Home", within=d.main_window(s), timeout=60)
    s.ping()
    s.press(d.popup_menu(s, d.tray_icon_click(s), "Exit")["Exit"])
    s.wait_ended(status=0)


main()
