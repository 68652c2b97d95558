#!/usr/bin/python3
"""A batch job on a default profile: a user template saved and applied by a click on its card, a batch file
with one step of every kind imported through the real file dialog and exported through it again, the dry run
of every step (nothing changes on disk), the job saved and run with its Check step (the disk then holds what
each step did), and the run in the job's history."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d

FILES = {"src/a.txt": b"alpha\n", "src/sub/b.txt": b"beta\n", "ren/r.txt": b"r\n", "tomove/m.txt": b"m\n",
         "old/o.txt": b"o\n", "junk/j.txt": b"j\n", "dels/del.txt": b"x\n", "dels/keep.txt": b"k\n"}


def batch_file(home):
    """One step of each of the fourteen kinds, on folders of the home, as a user writes the file by hand."""
    def step(kind, name, **fields):
        return {"type": kind, "name": name, **fields}

    def pair(src, dst):
        return {"srcRemote": home, "srcPath": src, "dstRemote": home, "dstPath": dst}
    steps = [
        step("mkdir", "Make folder", remote=home, path="made"),
        step("copyFolder", "Copy the folder", **pair("src", "dst")),
        step("copyFile", "Copy one file", **pair("src/a.txt", "single")),
        step("sync", "Mirror", **pair("src", "mirror")),
        step("check", "Check the copy", **pair("src", "dst")),
        step("move", "Move away", **pair("tomove", "moved")),
        step("rename", "Rename a folder", **pair("ren", "renamed")),
        step("delete", "Empty old", remote=home, path="old"),
        step("deleteFile", "Delete one file", remote=home, path="dels/del.txt"),
        step("purge", "Purge junk", remote=home, path="junk"),
        step("rmdirs", "Remove empty folders", remote=home, path="empty"),
        step("filelist", "List the copy", remote=home, path="dst"),
        step("sleep", "Pause", sleepSeconds=1),
        step("shellCommand", "Mark done", command="touch " + os.path.join(home, "shell-ran")),
    ]
    return {"version": 1, "name": "Every step", "desc": "one of each", "risk": "LOW", "steps": steps}


def disk(root):
    """Every folder and file below root (the profile's own folders aside), with the files' bytes."""
    out = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [x for x in dirs if not x.startswith(".") and x != "run"]
        rel = os.path.relpath(folder, root)
        rel = "" if rel == "." else rel
        out[os.path.join(rel, "")] = None
        for f in files:
            if not f.endswith(".log"):
                out[os.path.join(rel, f)] = open(os.path.join(folder, f), "rb").read()
    return out


def choose_file(s, title, path):
    """Types a path into the real file dialog's name field and takes it with Return."""
    dialog = s.window(title)
    s.type_into(s.find("text", "File name:", within=dialog), path)
    s.keys("Return")
    if not d.wait_until_gone(s, dialog, timeout=15):
        raise d.Failure(f"the {title!r} dialog stayed open after Return")


@d.scenario("batch", announcement=False)
def main(s):
    home = s.home
    d.write_files(home, FILES)
    os.makedirs(s.path("empty", "e1"))
    with open(s.path("every-step.json"), "w") as f:
        json.dump(batch_file(home), f, indent=2)
    s.start()
    d.dismiss_first_start(s)
    s.press("push button", "Job Manager", within=d.main_window(s))
    jobs = s.window("Jobs")
    entries = d.popup_menu(s, lambda: s.press("push button", "Add Job  ▾", within=jobs), "Add Batch Job")
    s.press(entries["Add Batch Job"])
    batch = s.window("Batch Job")

    # A user template: the first step's folders filled in, saved under a name, then applied from its card.
    remotes = s.find_all("text", "Remote", within=batch)
    s.type_into(remotes[0], s.path("src"))
    s.type_into(remotes[1], s.path("dst"))
    s.press("push button", "Save as Template", within=batch)
    form = s.window("Save Template")
    s.type_into(s.find("text", "Template name", within=form), "My nightly copy")
    s.press("push button", "Save", within=form)
    d.wait_until_gone(s, form)
    s.press("check box", "My Templates", within=batch)
    s.click(s.find("label", "My nightly copy", within=batch))
    # The typed folders are not saved as a job: applying the template asks before it replaces them.
    s.press("push button", "Replace", within=s.window("Unsaved Changes"))
    name = s.find("text", "Batch job name", within=batch)
    d.wait_for(lambda: s.text_of(name) == "My nightly copy", "the template's name on the job")
    d.wait_for(lambda: [s.text_of(r) for r in s.find_all("text", "Remote", within=batch)]
               == [s.path("src"), s.path("dst")], "the template's folders in its step")
    # The applied template is no edit: a second click applies it again at once, under the pointer that
    # clicked its card.
    s.click(s.find("label", "My nightly copy", within=batch))
    s.ping()
    s.check_alive()
    if s.exists("push button", "Replace"):
        raise d.Failure("applying the template again asked about changes that were never made")
    d.wait_for(lambda: s.text_of(name) == "My nightly copy", "the template's name on the job, applied again")

    # Import through the file dialog: the shell step is pointed out before anything runs.
    s.press("push button", "Import", within=batch)
    choose_file(s, "Open", s.path("every-step.json"))
    review = s.window("Check the imported batch")
    s.find("label", pattern=r"Mark done: shell command touch ", within=review)
    s.press("push button", "OK", within=review)
    d.wait_for(lambda: s.text_of(name) == "Every step", "the imported batch's name on the job")
    s.find("label", "Mark done", within=batch)

    # Export through the save dialog, under the name it suggests.
    s.press("push button", "Export", within=batch)
    s.press("push button", "Export File", within=s.window("Export Batch Job"))
    choose_file(s, "Save As", s.path("exported.json"))
    exported = d.wait_for(lambda: os.path.exists(s.path("exported.json")) and json.load(open(s.path("exported.json"))),
                          "the exported batch file on disk")
    written = [(x["type"], x["name"]) for x in exported["steps"]]
    wanted = [(x["type"], x["name"]) for x in batch_file(home)["steps"]]
    if written != wanted:
        raise d.Failure(f"the exported steps {written} are not the imported {wanted}")

    # The dry run of every step: none fails, and nothing on disk changes.
    before = disk(home)
    s.press("push button", "Dry Run", within=batch)
    preview = s.window("Dry Run: Every step")
    summary = s.wait_text(r"^\d+ step\(s\) with changes, \d+ OK$|step\(s\) failed", within=preview, timeout=60)
    counts = [int(n) for n in summary.replace("(s)", "").split() if n.isdigit()]
    if "failed" in summary or sum(counts) != 14:
        raise d.Failure(f"the dry run ended with {summary!r}")
    # The list follows the run to its last step: the wheel brings the Check step back in sight.
    steps = s.find("list", within=preview)
    s.click(d.in_sight(s, steps, lambda: d.child_named(steps, "Check the copy")))
    s.find("label", "Step 5: Check the copy", within=preview)
    s.press("push button", "Close", within=preview)
    if disk(home) != before:
        raise d.Failure("the dry run changed the disk")

    # Saved under a name of its own, then run: every step does its part and the Check step finds the copy whole.
    s.type_into(name, "Every step, nightly")
    s.press("push button", "Save", within=batch)
    s.find("table cell", "Every step, nightly", within=jobs)
    s.press("push button", "Run", within=batch)
    monitor = s.window("Every step, nightly")
    s.wait_text(r"^All 14 steps completed$", within=monitor, timeout=90)
    s.wait_text(r"difference_count: 0", within=monitor)
    after = disk(home)
    for path in ("made/", "dst/a.txt", "dst/sub/b.txt", "single/a.txt", "mirror/sub/b.txt", "moved/m.txt",
                 "renamed/r.txt", "old/", "dels/keep.txt", "empty/", "shell-ran"):
        if path not in after:
            raise d.Failure(f"{path} is not on disk after the run")
    for path in ("tomove/", "ren/", "old/o.txt", "dels/del.txt", "junk/", "empty/e1/"):
        if path in after:
            raise d.Failure(f"{path} is still on disk after the run")
    s.press("push button", "Close", within=monitor)
    s.press("push button", "Close", within=batch)

    # The run in the job's history, opened from its row (the column lies to the right: the wheel brings it in).
    table = s.find("table", within=jobs)
    row = s.find("table cell", "Every step, nightly", within=jobs)
    history = d.wait_for(lambda: s.find_all("table cell", "History", within=jobs, showing_only=False),
                         "the job's History cell")[0]
    table_right = s.extents(table)[0] + s.extents(table)[2]
    d.wait_for(lambda: s.extents(history)[0] + s.extents(history)[2] <= table_right
               or s.click(s.centre(row), button=7), "the History column in sight")
    s.click(history)
    record = s.window("History of Every step, nightly")
    s.find("table cell", "14 / 14", within=record)
    s.find("table cell", "Success", within=record)
    s.press("push button", "Close", within=record)
    s.press(d.popup_menu(s, d.tray_icon_click(s), "Exit")["Exit"])
    s.wait_ended(status=0)


main()
