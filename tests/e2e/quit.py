#!/usr/bin/python3
"""Quitting as a user does ends the program with status 0 and leaves nothing of its profile running.

  quit.py BINARY tray    the tray icon's menu, Exit
  quit.py BINARY close   "Quit on close" set in Settings, then the main window closed through the window
                         manager (and its question, when it asks one, answered)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d

MODE = sys.argv[2]


@d.scenario(f"quit-{MODE}")
def main(s):
    s.start()
    d.dismiss_first_start(s)
    d.main_window(s)
    s.ping()
    if MODE == "tray":
        entries = d.open_tray_menu(s)
        s.press(entries["Exit"])
    elif MODE == "close":
        s.press("push button", "Settings")
        s.press("push button", "General settings")
        settings = s.window("Settings")
        box = d.check_box_of_row(s, "Quit on close", within=settings)
        s.press(box)
        d.wait_for(lambda: "checked" in d.states(box), "the Quit on close box to be checked")
        s.press("push button", "Close", within=settings)
        d.wait_for(lambda: not s.find_all("dialog", "Settings"), "the settings to close")
        s.close_window(d.main_window(s).name)
        # The program may ask first whether closing is to quit; either way it ends.
        question = d.wait_for(lambda: s.app.poll() is not None or next(
            (w for w in s.windows() if s.exists(pattern="Closing the main window will quit", within=w)), None),
            "the program to end or to ask about quitting")
        if isinstance(question, d.Node):
            s.press("push button", "Yes", within=question)
    else:
        sys.exit(f"unknown mode {MODE}")
    s.wait_ended(status=0)


main()
