#!/usr/bin/python3
"""Saved batch templates that another program left unreadable (eight megabytes that are no JSON): the first
Batch Job window moves them aside once, cut to its first megabyte, and says where; the store is empty and
readable afterwards, so the next window opens without a word and moves nothing again."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d

KEY = "batch_user_templates"
ASIDE = "batch_user_templates_unreadable_"
UNREADABLE = "{not json " + "x" * (8 * 1024 * 1024)
KEPT = 1024 * 1024


def stored(s):
    """The preferences file's keys and values, as the program left them."""
    with open(s.path(".config", "Cirrodesk", "preferences.ini"), encoding="utf-8") as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line and not line.startswith("["))


def open_batch_window(s):
    jobs = s.window("Jobs")
    entries = d.popup_menu(s, lambda: s.press("push button", "Add Job  ▾", within=jobs), "Add Batch Job")
    s.press(entries["Add Batch Job"])
    return s.window("Batch Job")


def close_batch_window(s, batch):
    s.press(s.find("push button", "Close", within=batch))
    if not d.wait_until_gone(s, batch, timeout=15):
        raise d.Failure("the Batch Job window stayed open after Close")


@d.scenario("templates", preferences={KEY: UNREADABLE}, announcement=False)
def main(s):
    s.start()
    d.dismiss_first_start(s)
    s.press("push button", "Job Manager", within=d.main_window(s))

    batch = open_batch_window(s)
    told = s.wait_text(r"^Your saved templates could not be read\.", within=batch)
    values = stored(s)
    aside = [k for k in values if k.startswith(ASIDE)]
    if len(aside) != 1 or aside[0] not in told:
        raise d.Failure(f"the templates were not moved aside once under the key the notice names: {aside}, {told!r}")
    if values[aside[0]] != UNREADABLE[:KEPT]:
        raise d.Failure(f"what was kept aside is not the value's first megabyte ({len(values[aside[0]])} characters)")
    if KEY in values:
        raise d.Failure("the unreadable value is still where the templates are read from")
    if os.path.getsize(s.path(".config", "Cirrodesk", "preferences.ini")) > 2 * KEPT:
        raise d.Failure("the preferences file kept the whole unreadable value")
    close_batch_window(s, batch)

    # The next window reads an empty store: nothing is moved and nothing is said.
    batch = open_batch_window(s)
    s.find("text", "Batch job name", within=batch)
    s.ping()
    if any(t.startswith("Your saved templates could not be read") for t in s.texts(batch)):
        raise d.Failure("the second window told of unreadable templates again")
    if [k for k in stored(s) if k.startswith(ASIDE)] != aside:
        raise d.Failure("the second window moved something aside again")
    close_batch_window(s, batch)
    s.press(d.popup_menu(s, d.tray_icon_click(s), "Exit")["Exit"])
    s.wait_ended(status=0)


main()
