#!/usr/bin/python3
"""Quitting as a user does ends the program with status 0 and leaves nothing of its profile running.

  quit.py BINARY tray    the tray icon's menu, Exit
  quit.py BINARY close   "Quit on close" set in Settings, then the main window closed through the window
                         manager (and its question, when it asks one, answered)
  quit.py BINARY sigterm SIGTERM while a job's copy runs (slowed by a bandwidth limit among rclone's global
                         flags): the
                         program ends with status 0, and on the next start the job's history shows the run
                         stopped because the program quit
"""
import contextlib
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d

MODE = sys.argv[2]
JOB = "slow-copy"
BIG = {f"big-{i}.bin": os.urandom(1 << 20) * 6 for i in range(2)}


def copied(folder):
    """The names below folder whose bytes are all there (rclone sets a file's full length before it writes)."""
    out = []
    for name, data in BIG.items():
        with contextlib.suppress(OSError), open(os.path.join(folder, name), "rb") as f:
            if f.read() == data:
                out.append(name)
    return out


def started(folder):
    return os.path.isdir(folder) and bool(os.listdir(folder))


def sigterm_during_copy(s):
    """A job copying a local folder to another, slowly; SIGTERM once its first bytes are on disk."""
    source, target = s.path("big"), s.path("copy")
    d.write_files(source, BIG)
    # rclone's bandwidth limit holds for the whole daemon: a global flag, taken when the daemon restarts.
    s.press("push button", "Settings")
    s.press("push button", "General settings")
    settings = s.window("Settings")
    s.press("push button", "Embedded Rclone", within=settings)
    s.type_into(s.find("text", "Global Rclone Flags", within=settings), "--bwlimit 1M")
    # The page takes the flags once typing pauses and then shows its notice beside the restart button, which
    # moves the button: it is pressed where it stands with the notice.
    s.find("label", "Rclone needs to be restarted to apply recent changes", within=settings)
    s.press("push button", "Restart Embedded Rclone", within=settings)
    s.press("push button", "Proceed", within=s.window("Warning"))
    started_again = s.window(match=lambda w: s.exists("label", "Rclone has been started successfully.", within=w),
                             timeout=60)
    s.press("push button", "OK", within=started_again)
    s.press("push button", "Close", within=settings)
    d.wait_for(lambda: d.wait_until_gone(s, settings, timeout=0), "the settings to close")
    s.press("push button", "Home")  # the ribbon's tab with the jobs

    dialog = d.new_job(s, JOB)
    d.job_storage(s, dialog, source, "/", target)
    # Save stands on the last step.
    for heading in ("Custom Flags:", "File name or file extension (e.g. *.iso)", "Enable schedule"):
        d.job_next_step(s, dialog, heading)
    s.press("push button", "Save", within=dialog)
    d.wait_for(lambda: d.wait_until_gone(s, dialog, timeout=0), "the job dialog to close")
    manager = d.job_manager(s, JOB)
    s.click(s.find("table cell", JOB, within=manager))
    s.press(s.find("push button", "Run", within=manager, enabled=True))
    d.wait_for(lambda: started(target), "the copy's first file on disk", timeout=60)
    s.app.send_signal(signal.SIGTERM)
    s.wait_ended(status=0)
    if len(copied(target)) == len(BIG):
        raise d.Failure("the copy had ended before the signal: nothing was cut short")

    # The next start: the run is in the job's history, stopped because the program quit.
    s.start()
    window = d.main_window(s)
    d.wait_for(lambda: not [w for w in s.windows() if w.role == "dialog"] or dismiss_dialogs(s),
               "the start's dialogs dealt with")
    manager = d.job_manager(s, JOB)
    history = d.job_history(s, manager, JOB)
    s.press(s.find("table cell", "error", within=history))
    details = s.window(match=lambda w: s.exists("label", "Error Details", within=w) or w.name == "Error Details")
    s.wait_text("Stopped because Cirrodesk quit", within=details)
    s.press("push button", "OK", within=details)
    return window


def dismiss_dialogs(s):
    """A start on a profile without a remote may show the wizard again and the phone app's announcement."""
    if s.exists("push button", "▷ Skip wizard"):
        s.press("push button", "▷ Skip wizard")
    for w in s.windows():
        if w.role == "dialog" and s.exists("label", "Cirrodesk Mobile", within=w):
            s.press(s.find_all("push button", within=w)[0])
    return False


@d.scenario(f"quit-{MODE}", announcement=False)
def main(s):
    s.start()
    d.dismiss_first_start(s)
    d.main_window(s)
    s.ping()
    if MODE == "sigterm":
        sigterm_during_copy(s)
        s.press(d.popup_menu(s, d.tray_icon_click(s), "Exit")["Exit"])
    elif MODE == "tray":
        entries = d.popup_menu(s, d.tray_icon_click(s), "Exit")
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
