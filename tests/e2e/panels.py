#!/usr/bin/python3
"""Two panels, a local folder on the left and an sftp remote on the right (a password-protected peer that the
profile's rclone.conf names, as a user who set rclone up before has it):

  panels.py BINARY transfers   a move on the keys (Ctrl+X, Ctrl+V) and a copy through the context menu from
                               the local panel to the remote, a new folder, a rename (F2) and a delete (Delete
                               key) on the remote
  panels.py BINARY download    a remote file downloaded to a folder chosen in the folder picker

Every step is checked on disk, byte for byte, and in the listings."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d

MODE = sys.argv[2]

LOCAL = {"by-menu.txt": b"copied through the menu\n", "by-keys.bin": bytes(range(256)) * 8}
PEER = {"fetched.bin": bytes(reversed(range(256))) * 4, "renamed-from.txt": b"about to be renamed\n",
        "doomed.txt": b"about to go\n"}


def content(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def seed(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def open_panels(s, local, peer):
    """The left panel opens the local disk at the home folder: into the scenario's folder. The right panel
    lists the remotes: open the peer."""
    window = d.main_window(s)
    left = d.wait_for(lambda: d.listings(s, window)[0], "the left panel's listing")
    s.click(d.wait_for(lambda: d.listing_cell(s, left, os.path.basename(local)), "the local folder's row"),
            double=True)
    d.wait_for(lambda: set(LOCAL) <= set(d.listing_names(s, left)), "the left panel to list the local folder")
    # Found, then pressed once: the card goes as the panel opens, and a press looked for again finds none.
    s.press(s.find("push button", "Open", within=window, enabled=True))
    right = d.wait_for(lambda: len(d.listings(s, window)) == 2 and d.listings(s, window)[1], "the right panel's listing")
    d.wait_for(lambda: set(PEER) <= set(d.listing_names(s, right)), "the right panel to list the peer")
    return window, left, right


def row(s, table, name):
    return lambda: d.listing_cell(s, table, name)


def select(s, table, name):
    """A click on a row's name selects it alone (the footer counts it)."""
    footer = table.acc.get_parent()
    s.click(d.listing_cell(s, table, name))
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


def pointer_over(s, table):
    x, y, w, h = s.extents(table)
    s._xtest(("move", x + w // 2, y + h - 12))


def transfers(s, local, peer, left, right):
    # Left to right on the keys, from a listing with nothing selected yet (a click toggles a row): Ctrl+X on the
    # selected row, Ctrl+V with the pointer over the other listing.
    select(s, left, "by-keys.bin")
    s.keys("ctrl+x")
    pointer_over(s, right)
    s.keys("ctrl+v")
    confirm(s, r"move 1 item to peer\?$")
    landed(os.path.join(peer, "by-keys.bin"), LOCAL["by-keys.bin"], os.path.join(local, "by-keys.bin"), moved=True)
    d.wait_for(lambda: "by-keys.bin" in d.listing_names(s, right) and "by-keys.bin" not in d.listing_names(s, left),
               "both listings to show the move")

    # Left to right through the menu: Copy on the row, Paste on a row of the other panel (no question: the
    # menu's paste is the user's explicit choice).
    s.press(d.context_menu(s, row(s, left, "by-menu.txt"))["Copy"])
    s.press(d.context_menu(s, row(s, right, "doomed.txt"))["Paste 1 item"])
    landed(os.path.join(peer, "by-menu.txt"), LOCAL["by-menu.txt"], os.path.join(local, "by-menu.txt"))
    d.wait_for(lambda: "by-menu.txt" in d.listing_names(s, right), "the right panel to list the copy")

    # A new folder on the remote, from the menu.
    s.press(d.context_menu(s, row(s, right, "doomed.txt"))["New Folder"])
    dialog = s.window(match=lambda w: w.role == "dialog" and s.exists("text", "Directory Name", within=w))
    s.type_into(s.find("text", "Directory Name", within=dialog), "made here")
    s.press("push button", "Create", within=dialog)
    d.wait_for(lambda: os.path.isdir(os.path.join(peer, "made here")), "the new folder on the peer's disk")
    d.wait_for(lambda: "made here" in d.listing_names(s, right), "the right panel to list the new folder")

    # Rename with F2 on the selected row.
    select(s, right, "renamed-from.txt")
    s.keys("F2")
    dialog = s.window(match=lambda w: w.role == "dialog" and s.exists("label", 'Rename "renamed-from.txt"', within=w))
    s.type_into(s.find("text", "New Name", within=dialog), "renamed-to.txt")
    s.press("push button", "Rename", within=dialog)
    landed(os.path.join(peer, "renamed-to.txt"), PEER["renamed-from.txt"], os.path.join(peer, "renamed-from.txt"),
           moved=True)

    # Delete with the Delete key, after its question.
    d.wait_for(lambda: "renamed-to.txt" in d.listing_names(s, right), "the right panel to list the new name")
    select(s, right, "doomed.txt")
    s.keys("Delete")
    dialog = s.window(match=lambda w: w.role == "dialog" and s.exists("label", pattern=r"delete 1 item\?", within=w))
    s.press("push button", "Delete", within=dialog)
    d.wait_for(lambda: not os.path.exists(os.path.join(peer, "doomed.txt")), "the deleted file gone from the peer")
    d.wait_for(lambda: "doomed.txt" not in d.listing_names(s, right), "the right panel to drop the deleted row")


def download(s, right):
    target = s.path("downloads")
    os.makedirs(target)
    s.press(d.context_menu(s, row(s, right, "fetched.bin"))["Download"])
    picker = s.window(match=lambda w: w.role == "dialog" and s.exists("push button", "Choose", within=w))
    s.type_into(s.find("text", "Directory:", within=picker), target)
    s.press("push button", "Choose", within=picker)
    landed(os.path.join(target, "fetched.bin"), PEER["fetched.bin"])


@d.scenario(f"panels-{MODE}")
def main(s):
    local, peer_root = s.path("local"), s.path("peer")
    seed(local, LOCAL)
    seed(peer_root, PEER)
    peer = d.SftpPeer(s, peer_root)
    d.write_rclone_conf(s, d.sftp_remote_conf("peer", peer))
    s.start()
    # With a remote already set up the first start shows no wizard, only the announcement.
    d.dismiss_first_start(s, wizard=False)
    window, left, right = open_panels(s, local, peer_root)
    if MODE == "transfers":
        transfers(s, local, peer_root, left, right)
    elif MODE == "download":
        download(s, right)
    else:
        sys.exit(f"unknown mode {MODE}")
    s.ping()
    s.press(d.open_tray_menu(s)["Exit"])
    s.wait_ended(status=0)


main()
