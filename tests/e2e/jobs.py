#!/usr/bin/python3
"""A job with a filter and a schedule, on a default profile whose rclone.conf names an sftp remote (a
password-protected peer): a copy job made in the job dialog from a local folder to the remote, excluding
*.log, scheduled every minute. Its dry run lists what the filter lets through and copies nothing; its run
copies exactly that and shows in its history as a manual run; then the schedule runs it again by itself (a
file new in the folder reaches the peer) and the history shows the scheduled run."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d

FILES = {"keep.txt": b"kept by the filter\n", "skip.log": b"left out\n",
         os.path.join("inner", "deep.txt"): b"kept below\n", os.path.join("inner", "deep.log"): b"left out below\n"}
KEPT = {name: data for name, data in FILES.items() if not name.endswith(".log")}
LATER = {"later.txt": b"written after the first run\n"}
JOB = "notes-to-peer"


def on_peer(peer_root):
    out = {}
    for folder, _, names in os.walk(os.path.join(peer_root, "notes")):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, os.path.join(peer_root, "notes"))] = f.read()
    return out


def make_job(s, source):
    dialog = d.new_job(s, JOB)
    d.job_storage(s, dialog, source, "peer", "notes")
    d.job_next_step(s, dialog, "Custom Flags:")
    d.job_next_step(s, dialog, "File name or file extension (e.g. *.iso)")
    s.type_into(s.find("text", "File name or file extension (e.g. *.iso)", within=dialog), "*.log")
    s.press("push button", "Add", within=dialog)
    # A rule is added switched off: its tick, at the start of the row after the indent of Others' rules, switches
    # it on.
    rules = s.find("list", within=s.find("label", pattern="^Specify which files", within=dialog).acc.get_parent())
    rule = d.in_sight(s, rules, lambda: s.find("list item", "*.log", within=rules))
    x, y, w, h = s.extents(rule)
    s.click((x + 22 + 30, y + h // 2))
    d.wait_for(lambda: "checked" in d.states(s.find("list item", "*.log", within=dialog)), "the *.log rule ticked")

    d.job_next_step(s, dialog, "Enable schedule")
    s.press("check box", "Enable schedule", within=dialog)
    d.wait_for(lambda: "checked" in d.states(s.find("check box", "Enable schedule", within=dialog)),
               "the schedule switched on")
    s.type_into(s.find("text", "Minute", within=dialog), "0-59")  # every minute
    s.press("push button", "Simulate", within=dialog)
    s.wait_text(r"^\d{4}-\d\d-\d\d \d\d:\d\d$", within=dialog)
    return dialog


def dry_run(s, dialog, peer_root):
    s.press("push button", "Dry run", within=dialog)
    report = s.window("Dry run", timeout=60)
    s.wait_text(r"^On 'peer:notes'$", within=report, timeout=60)
    s.wait_text(r"^2/2 \(100\.0%\) files will be transferred$", within=report)
    if on_peer(peer_root):
        raise d.Failure(f"the dry run wrote to the peer: {on_peer(peer_root)}")
    s.press("push button", "OK", within=report)
    d.wait_for(lambda: d.wait_until_gone(s, report, timeout=0), "the dry run's report to close")


def history_rows(s, manager):
    """Opens the job's history from its row's History cell; the execution types of its runs, then closes it."""
    history = d.job_history(s, manager, JOB)
    cells = d.wait_for(lambda: [c.name for c in s.find_all("table cell", within=history)
                                if c.name in ("Manual", "Scheduled")], "a run in the history")
    statuses = [c.name for c in s.find_all("table cell", within=history) if c.name in ("running", "completed", "error", "skipped")]
    s.press("push button", "Close", within=history)
    d.wait_for(lambda: d.wait_until_gone(s, history, timeout=0), "the history to close")
    return cells, statuses


@d.scenario("jobs", announcement=False)
def main(s):
    source, peer_root = s.path("src"), s.path("peer")
    d.write_files(source, FILES)
    peer = d.SftpPeer(s, peer_root)
    d.write_rclone_conf(s, d.sftp_remote_conf("peer", peer))
    s.start()
    d.dismiss_first_start(s, wizard=False)
    d.main_window(s)

    dialog = make_job(s, source)
    dry_run(s, dialog, peer_root)
    s.press("push button", "Save", within=dialog)
    d.wait_for(lambda: d.wait_until_gone(s, dialog, timeout=0), "the job dialog to close")

    # Run from the job manager: exactly what the filter lets through lands on the peer.
    manager = d.job_manager(s, JOB)
    s.click(s.find("table cell", JOB, within=manager))
    s.press(s.find("push button", "Run", within=manager, enabled=True))
    d.wait_for(lambda: on_peer(peer_root) == KEPT, "the run's files on the peer, byte for byte, and no *.log",
               timeout=60)
    # The run closes the manager; it is opened again to read the history.
    if d.wait_until_gone(s, manager, timeout=10):
        manager = d.job_manager(s, JOB)
    # The schedule's first run, at the next full minute, may come before the manual run reads completed.
    runs, statuses = d.wait_for(lambda: (lambda r: r if ("Manual", "completed") in zip(*r) else None)(
        history_rows(s, manager)), "the manual run recorded as completed")
    if runs.count("Manual") != 1:
        raise d.Failure(f"the history after one run shows {list(zip(runs, statuses))}")

    # The schedule runs it again by itself: a file new in the folder since the run reaches the peer.
    d.write_files(source, LATER)
    d.wait_for(lambda: on_peer(peer_root) == dict(KEPT, **LATER), "the scheduled run to copy the new file",
               timeout=100)
    runs, _ = d.wait_for(lambda: (lambda r: r if "Scheduled" in r[0] and set(r[1]) == {"completed"} else None)(
        history_rows(s, manager)), "the scheduled run in the history")
    if runs.count("Manual") != 1:
        raise d.Failure(f"the history shows {runs}")
    s.ping()
    s.press(d.popup_menu(s, d.tray_icon_click(s), "Exit")["Exit"])
    s.wait_ended(status=0)


main()
