#!/usr/bin/python3
"""Two panels on a default profile: a local folder on the left and an sftp remote on the right (a
password-protected peer that the profile's rclone.conf names, as a user who set rclone up before has it).

Copies and moves both ways: a move from the local folder to the remote on the keys (Ctrl+X, Ctrl+V), a copy
the same way through the context menu (Copy, Paste), a move back through the menu (Cut, Paste) and a copy back
by dragging a row onto the other listing with the mouse. Then, on the remote, a new folder, a rename (F2) and a
delete (Delete key), and a download of a remote file into a folder chosen in the folder picker. Every step is
checked on disk, byte for byte, and in the listings."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d

LOCAL = {"by-menu.txt": b"copied through the menu\n", "by-keys.bin": bytes(range(256)) * 8}
PEER = {"fetched.bin": bytes(reversed(range(256))) * 4, "renamed-from.txt": b"about to be renamed\n",
        "doomed.txt": b"about to go\n", "cut-back.txt": b"moved back through the menu\n",
        "dragged.bin": bytes(range(7, 250)) * 9}


def content(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def open_panels(s, local):
    """The left panel opens the local disk at the home folder: into the scenario's folder. The right panel
    lists the remotes: open the peer's card."""
    window = d.main_window(s)
    left = d.wait_for(lambda: d.listings(s, window)[0], "the left panel's listing")
    s.click(d.wait_for(lambda: d.listing_cell(s, left, os.path.basename(local)), "the local folder's row"),
            double=True)
    d.wait_for(lambda: set(LOCAL) <= set(d.listing_names(s, left)), "the left panel to list the local folder")

    # Found, then pressed once: the card goes as the panel opens, and a press looked for again finds none. The
    # card can also be rebuilt between finding and pressing (the remote list reloads): then it is found again.
    def open_card():
        if len(d.listings(s, window)) == 2:
            return True
        with d.contextlib.suppress(d.Failure):
            s.press(s.find("push button", "Open", within=window, enabled=True, timeout=5))
            d.wait_for(lambda: len(d.listings(s, window)) == 2, "the right panel's listing", timeout=10)
            return True
        return False
    d.wait_for(open_card, "the peer's card to open")
    right = d.listings(s, window)[1]
    d.wait_for(lambda: set(PEER) <= set(d.listing_names(s, right)), "the right panel to list the peer")
    return window, left, right


def row(s, table, name):
    return lambda: d.listing_row_in_sight(s, table, name)


def row_place(s, table, name):
    """Where a listing's row stands once it is in sight and stands still; the row is looked up again when a
    reload replaces it before it is read."""
    return d.wait_for(lambda: s.settled(d.listing_row_in_sight(s, table, name, timeout=5), timeout=5),
                      f"the row {name!r} in sight and still")


def select(s, table, name):
    """A click on a row's name selects it alone (the footer counts it); the listing has nothing selected."""
    footer = table.acc.get_parent()
    x, y, w, h = row_place(s, table, name)
    s.click((x + w // 2, y + h // 2))
    d.wait_for(lambda: any(n.role == "label" and n.name.endswith(", 1 selected")
                           for n in s.nodes(footer, showing_only=False)), f"{name} to be selected")


def confirm(s, question):
    """The confirmation of a paste or a drop: its question names what is done, then OK."""
    dialog = s.window(match=lambda w: w.role == "dialog" and s.exists("label", pattern=question, within=w))
    s.press("push button", "OK", within=dialog)
    d.wait_for(lambda: not [w for w in s.windows() if s.exists("label", pattern=question, within=w)],
               "the confirmation to close")


def landed(path, data, source=None, moved=False):
    d.wait_for(lambda: content(path) == data and (source is None or os.path.exists(source) != moved),
               f"{os.path.basename(path)} on disk, byte for byte" + (" and gone from its source" if moved else ""),
               timeout=45)


def listed(s, table, present=(), absent=(), what="the listing to follow"):
    d.wait_for(lambda: set(present) <= set(d.listing_names(s, table))
               and not set(absent) & set(d.listing_names(s, table)), what)


def pointer_over(s, table):
    x, y, w, h = s.settled(table)
    s._xtest(("move", x + w // 2, y + h - 24))


def copies_and_moves(s, local, peer, left, right):
    # Left to right on the keys: Ctrl+X on the selected row, Ctrl+V with the pointer over the other listing.
    select(s, left, "by-keys.bin")
    s.keys("ctrl+x")
    pointer_over(s, right)
    s.keys("ctrl+v")
    confirm(s, r"move 1 item to peer\?$")
    landed(os.path.join(peer, "by-keys.bin"), LOCAL["by-keys.bin"], os.path.join(local, "by-keys.bin"), moved=True)
    listed(s, right, present={"by-keys.bin"}, what="the right panel to list the moved file")
    listed(s, left, absent={"by-keys.bin"}, what="the left panel to drop the moved file")

    # Left to right through the menu: Copy on the row, Paste on a row of the other panel (no question: the
    # menu's paste is the user's explicit choice).
    d.choose(s, d.right_click(s, row(s, left, "by-menu.txt")), "Copy")
    d.choose(s, d.right_click(s, row(s, right, "doomed.txt")), "Paste 1 item")
    landed(os.path.join(peer, "by-menu.txt"), LOCAL["by-menu.txt"], os.path.join(local, "by-menu.txt"))
    listed(s, right, present={"by-menu.txt"}, what="the right panel to list the copy")

    # Right to left through the menu: Cut on the remote's row, Paste on a row of the local panel.
    d.choose(s, d.right_click(s, row(s, right, "cut-back.txt")), "Cut")
    d.choose(s, d.right_click(s, row(s, left, "by-menu.txt")), "Paste 1 item")
    landed(os.path.join(local, "cut-back.txt"), PEER["cut-back.txt"], os.path.join(peer, "cut-back.txt"), moved=True)
    listed(s, left, present={"cut-back.txt"}, what="the left panel to list the file moved back")
    listed(s, right, absent={"cut-back.txt"}, what="the right panel to drop the file moved back")

    # Right to left with the mouse: a row dragged from the remote's listing onto the empty part of the local
    # one. Between two remotes a drop copies.
    x, y, w, h = s.settled(left)
    rx, ry, rw, rh = row_place(s, right, "dragged.bin")
    s.drag((rx + rw // 2, ry + rh // 2), (x + w // 2, y + h - 30))
    confirm(s, r"copy 1 item to local\?$")
    landed(os.path.join(local, "dragged.bin"), PEER["dragged.bin"], os.path.join(peer, "dragged.bin"))
    listed(s, left, present={"dragged.bin"}, what="the left panel to list the dragged copy")


def folder_rename_delete(s, peer, right):
    # A new folder on the remote, from the menu.
    d.choose(s, d.right_click(s, row(s, right, "doomed.txt")), "New Folder")
    dialog = s.window(match=lambda w: w.role == "dialog" and s.exists("text", "Directory Name", within=w))
    s.type_into(s.find("text", "Directory Name", within=dialog), "made here")
    s.press("push button", "Create", within=dialog)
    d.wait_for(lambda: os.path.isdir(os.path.join(peer, "made here")), "the new folder on the peer's disk")
    listed(s, right, present={"made here"}, what="the right panel to list the new folder")

    # Rename with F2 on the selected row.
    select(s, right, "renamed-from.txt")
    s.keys("F2")
    dialog = s.window(match=lambda w: w.role == "dialog" and s.exists("label", 'Rename "renamed-from.txt"', within=w))
    s.type_into(s.find("text", "New Name", within=dialog), "renamed-to.txt")
    s.press("push button", "Rename", within=dialog)
    landed(os.path.join(peer, "renamed-to.txt"), PEER["renamed-from.txt"], os.path.join(peer, "renamed-from.txt"),
           moved=True)
    listed(s, right, present={"renamed-to.txt"}, what="the right panel to list the new name")

    # Delete with the Delete key, after its question.
    select(s, right, "doomed.txt")
    s.keys("Delete")
    dialog = s.window(match=lambda w: w.role == "dialog" and s.exists("label", pattern=r"delete 1 item\?", within=w))
    s.press("push button", "Delete", within=dialog)
    d.wait_for(lambda: not os.path.exists(os.path.join(peer, "doomed.txt")), "the deleted file gone from the peer")
    listed(s, right, absent={"doomed.txt"}, what="the right panel to drop the deleted row")


def download(s, right):
    """Download on a remote row asks for the folder (a default profile names none): the folder is typed into
    the picker's field and chosen."""
    target = s.path("downloads")
    os.makedirs(target)
    d.choose(s, d.right_click(s, row(s, right, "fetched.bin")), "Download")
    picker = s.window(match=lambda w: w.role == "dialog" and s.exists("push button", "Choose", within=w))
    s.type_into(s.find("text", "Directory:", within=picker), target)

    # The field's completion list can open under it as the folder is typed; a click elsewhere first closes
    # the list, as it does for a person, who then clicks Choose again.
    def choose():
        if d.wait_until_gone(s, picker, timeout=0):
            return True
        with d.contextlib.suppress(d.Failure):
            s.press(s.find("push button", "Choose", within=picker, timeout=2))
        return d.wait_until_gone(s, picker, timeout=1.5)
    d.wait_for(choose, "the folder picker to take the chosen folder")
    landed(os.path.join(target, "fetched.bin"), PEER["fetched.bin"])


@d.scenario("two-panels", announcement=False)
def main(s):
    local, peer_root = s.path("local"), s.path("peer")
    d.write_files(local, LOCAL)
    d.write_files(peer_root, PEER)
    peer = d.SftpPeer(s, peer_root)
    d.write_rclone_conf(s, d.sftp_remote_conf("peer", peer))
    s.start()
    # With a remote already set up the first start shows no wizard, only the announcement.
    d.dismiss_first_start(s, wizard=False)
    window, left, right = open_panels(s, local)
    copies_and_moves(s, local, peer_root, left, right)
    folder_rename_delete(s, peer_root, right)
    download(s, right)
    s.ping()
    s.press(d.popup_menu(s, d.tray_icon_click(s), "Exit")["Exit"])
    s.wait_ended(status=0)


main()
