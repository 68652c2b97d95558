#!/usr/bin/python3
"""Walks of the faults a user met on a default profile, each of which failed before its fix. Where another
walk already takes the user's path, it is not repeated here:

- the wizard's dry run could not finish: first_start.py waits for the wizard's preview of a backup;
- a click on a template card crashed the program: batch.py applies a user template from its card;
- a live dark-mode switch left the listings unreadable: settings.py dark reads the listing after each switch;
- every file and folder picker answered nothing: batch.py imports and exports through the file dialog with
  a typed name, compare_mount.py chooses both folders of a compare in the remote folder picker.

What is left is walked here: a file chosen by a double-click in the file dialog (the batch import), and the
local folder picker of the mount form, whose choice lands in the mount location.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d

TINY = {"version": 1, "name": "Tiny batch", "steps": [{"type": "sleep", "name": "Short pause", "sleepSeconds": 1}]}


def import_by_double_click(s):
    s.press("push button", "Home", within=d.main_window(s))
    s.press("push button", "Job Manager", within=d.main_window(s))
    jobs = s.window("Jobs")
    entries = d.popup_menu(s, lambda: s.press("push button", "Add Job  ▾", within=jobs), "Add Batch Job")
    s.press(entries["Add Batch Job"])
    batch = s.window("Batch Job")
    s.press("push button", "Import", within=batch)
    dialog = s.window("Open")
    s.click(s.find("table cell", "tiny.json", within=dialog), double=True)
    d.wait_until_gone(s, dialog, timeout=15)
    name = s.find("text", "Batch job name", within=batch)
    d.wait_for(lambda: s.text_of(name) == "Tiny batch", "the batch chosen by a double-click, imported")
    s.find("label", "Short pause", within=batch)
    s.press(s.find("push button", "Close", within=batch))
    d.wait_until_gone(s, batch)
    s.press(s.find("push button", "Close", within=jobs))
    d.wait_until_gone(s, jobs)


def mount_location_from_folder_picker(s):
    s.press("push button", "Remote", within=d.main_window(s))
    s.press("push button", "Mount Manager", within=d.main_window(s))
    manager = s.window("Mount Manager")
    s.press(s.find_all("push button", "New mount", within=manager)[0])
    form = s.window("Mount")
    s.press(s.find_all("push button", "Browse", within=form)[1])  # beside the mount location
    picker = s.window("Select Folder")
    s.click(d.row_in_sight(s, "mnt", within=picker))
    s.press("push button", "OK", within=picker)
    d.wait_until_gone(s, picker)
    s.find("label", "Mounts at /mnt/NewMount", within=form)
    s.press("push button", "Cancel", within=form)
    s.press("push button", "Close", within=manager)


@d.scenario("faults")
def main(s):
    with open(s.path("tiny.json"), "w") as f:
        json.dump(TINY, f)
    s.start()
    d.dismiss_first_start(s)
    import_by_double_click(s)
    mount_location_from_folder_picker(s)
    s.ping()
    s.press(d.popup_menu(s, d.tray_icon_click(s), "Exit")["Exit"])
    s.wait_ended(status=0)


main()
