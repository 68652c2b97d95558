#!/usr/bin/python3
"""Folder compare and mounts. The profile is a first start's but for one local-disk remote in the user's own
rclone.conf (a mount needs a remote, and the explorer's "Create as Alias" makes one that cannot be mounted).

Two folders chosen in the compare window through its folder picker, compared; a copy to each side and a
delete on the right, each checked on disk. A mount made in the mount manager: the mount point lists the
remote's files through FUSE, and after Unmount it is no mount any more; then the same from the tray menu."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d

FILES = {"left/same.txt": b"same\n", "left/only-left.txt": b"L\n", "left/changed.txt": b"left version\n",
         "right/same.txt": b"same\n", "right/only-right.txt": b"R\n", "right/changed.txt": b"right\n",
         "share/hello.txt": b"hello through fuse\n", "share/deep/x.txt": b"x\n"}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pick_folder(s, compare, side, folder):
    """The side's folder button, then the folder in the picker's tree of the local disk, then OK."""
    s.press(s.find_all("push button", "Select Folder", within=compare)[side])
    picker = s.window("Select Remote & Folder")
    s.click(s.find("list item", "Local Disk (/)", within=picker))
    s.click(d.row_in_sight(s, folder, within=picker))
    s.press("push button", "OK", within=picker)
    d.wait_until_gone(s, picker)
    s.find("label", s.path(folder), within=compare)


def click_cell(s, compare, name, index=0):
    """Clicks the listing's cell of that name (the index-th, left side first); the rows are made anew after
    a comparison, so a cell found just before may be gone: it is looked up again."""
    d.wait_for(lambda: s.click(s.find_all("table cell", name, within=compare)[index]) or True, f"a click on {name}")


def compared_again(s, compare, **counts):
    """Reload once the copy has ended (it does nothing while one runs), and the summary of the new
    comparison."""
    def summary_after_reload():
        s.press("push button", "Reload", within=compare)
        try:
            return s.window("Comparison Completed", timeout=3)
        except d.Failure:
            return None
    summary = d.wait_for(summary_after_reload, "a comparison after the copy")
    text = "Left Only: {left_only} files\nRight Only: {right_only} files\nDifferent Files: {different} files\n" \
           "Identical Files: {identical} files".format(**counts)
    s.find("label", text, within=summary)
    s.press("push button", "OK", within=summary)
    d.wait_until_gone(s, summary)


def compare_folders(s):
    s.press("push button", "Home", within=d.main_window(s))
    s.press("push button", "Compare", within=d.main_window(s))
    compare = s.window("Compare")
    # The second panel shows no folder yet, so the compare opens on the first panel's folder and the disk's
    # root, one inside the other, and says so.
    notice = s.window("Input required")
    s.press("push button", "OK", within=notice)
    pick_folder(s, compare, 0, "left")
    pick_folder(s, compare, 1, "right")
    compared_again(s, compare, left_only=1, right_only=1, different=1, identical=1)
    s.ping()

    click_cell(s, compare, "only-right.txt")
    s.press("push button", "Deletes the files on the right side from the selected items.", within=compare)
    warning = s.window("Warning")
    s.press("push button", "Continue", within=warning)
    d.wait_for(lambda: not os.path.exists(s.path("right", "only-right.txt")), "only-right.txt deleted on the right")
    d.wait_for(lambda: not s.exists("table cell", "only-right.txt", within=compare), "its row to go")

    copy_right, copy_left = s.find_all("push button", "Copy", within=compare)[:2]
    click_cell(s, compare, "only-left.txt")
    s.press(copy_right)
    d.wait_for(lambda: read(s.path("right", "only-left.txt")) == b"L\n", "only-left.txt copied to the right")
    compared_again(s, compare, left_only=0, right_only=0, different=1, identical=2)
    # changed.txt: its right-hand cell (the second of the name) replaces the left one.
    click_cell(s, compare, "changed.txt", 1)
    s.press(copy_left)
    d.wait_for(lambda: read(s.path("left", "changed.txt")) == b"right\n", "changed.txt copied to the left")
    compared_again(s, compare, left_only=0, right_only=0, different=0, identical=3)
    s.press("push button", "Close", within=compare)
    d.wait_until_gone(s, compare)


def mounted_files(point):
    return os.path.ismount(point) and sorted(os.listdir(point)) == ["deep", "hello.txt"] \
        and read(os.path.join(point, "hello.txt")) == FILES["share/hello.txt"]


def unmounted(point):
    return not os.path.ismount(point) and (not os.path.exists(point) or not os.listdir(point))


def mount_from_manager(s, point):
    s.press("push button", "Remote", within=d.main_window(s))
    s.press("push button", "Mount Manager", within=d.main_window(s))
    manager = s.window("Mount Manager")
    s.press(s.find_all("push button", "New mount", within=manager)[0])
    form = s.window("Mount")
    s.find("combo box", "disk", within=form)
    s.type_into(s.find("text", "Remote path", within=form), s.path("share"))
    s.type_into(s.find("text", "Mount folder name", within=form), os.path.basename(point))
    s.find("label", f"Mounts at {point}", within=form)
    s.press("push button", "Save and mount", within=form)
    done = s.window(f"Mount ({point})", timeout=60)
    s.find("label", "Drive mounted successfully.", within=done)
    s.press("push button", "OK", within=done)
    d.wait_for(lambda: mounted_files(point), "the remote's files at the mount point")
    s.find("table cell", "Mounted", within=manager)
    s.ping()
    s.click(s.find("table cell", "Unmount", within=manager))
    d.wait_for(lambda: unmounted(point), "the mount point no longer a mount")
    s.find("table cell", "Not mounted", within=manager)
    s.press("push button", "Close", within=manager)
    d.wait_until_gone(s, manager)


def mount_from_tray(s, point):
    def entry():
        # A click on Mount just as its menu opens can leave the submenu shut: then the menu opens again.
        for attempt in range(3):
            try:
                entries = d.submenu_entries(s, d.popup_menu(s, d.tray_icon_click(s), "Mount")["Mount"])
                return next(node for name, node in entries.items() if name.endswith(f"({point})"))
            except d.Failure:
                s.keys("Escape", "Escape")
        raise d.Failure("the tray's Mount submenu did not open")
    s.press(entry())
    d.wait_for(lambda: mounted_files(point), "the remote's files at the mount point, mounted from the tray")
    # The menu ticks the entry once the program has seen the mount come up.
    def ticked():
        node = entry()
        if "checked" in d.states(node):
            return node
        s.keys("Escape", "Escape")
        return None
    s.press(d.wait_for(ticked, "the tray's mount entry ticked while mounted"))
    d.wait_for(lambda: unmounted(point), "the mount point no longer a mount, unmounted from the tray")


@d.scenario("compare-mount", rclone_conf="[disk]\ntype = local\n", announcement=False)
def main(s):
    d.write_files(s.home, FILES)
    point = s.path("shared")
    try:
        s.start()
        d.dismiss_first_start(s, wizard=False)
        compare_folders(s)
        mount_from_manager(s, point)
        mount_from_tray(s, point)
        s.press(d.popup_menu(s, d.tray_icon_click(s), "Exit")["Exit"])
        s.wait_ended(status=0)
    finally:
        d.unmount_all_below(s.home)


main()
