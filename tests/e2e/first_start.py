#!/usr/bin/python3
"""First start on a default profile: the wizard's Backup to a new sftp remote (a password-protected peer),
its dry-run preview, the run to the end; the copied bytes are on the peer's disk and the new remote opens
in the explorer."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d

FILES = {"a.txt": b"alpha\n", os.path.join("inner", "b.bin"): bytes(range(256)) * 12}


def next_page(s, wizard, title):
    s.press("push button", pattern="Next$", within=wizard)
    return s.find("label", title, within=wizard)


@d.scenario("first-start")
def main(s):
    source = s.path("src")
    d.write_files(source, FILES)
    peer = d.SftpPeer(s, s.path("peer"))
    s.start()
    wizard = s.window(match=lambda w: w.role == "dialog" and s.exists("label", "Welcome to Cirrodesk", within=w),
                      timeout=60)
    s.click(s.find("label", "Backup", within=wizard))
    next_page(s, wizard, "Select Cloud Provider")
    s.type_into(s.find("text", "Search Provider", within=wizard), "sftp")
    s.click(s.find(name="SFTP", within=wizard))
    s.find("label", "Configure New Remote", within=wizard)
    s.type_into(s.find("text", "Remote Name", within=wizard), "peer")
    s.type_into(s.find("text", "host", within=wizard), "127.0.0.1")
    s.type_into(s.find("text", "port", within=wizard), str(peer.port))
    s.type_into(s.find("text", "user", within=wizard), peer.user)
    s.type_into(s.find("password text", within=wizard), peer.password)
    next_page(s, wizard, "Verify Connection")
    # The first connection to the peer asks whether to trust its host key.
    trust = s.window(match=lambda w: s.exists("push button", "Trust", within=w))
    s.press("push button", "Trust", within=trust)
    for step in ("Connect", "Authenticate", "List root"):
        s.find("label", step, within=wizard)
    next_page(s, wizard, "Select Source")
    s.press("push button", "Local Disk", within=wizard)
    for folder in ("tmp", os.path.basename(s.home), "src"):
        s.press("push button", folder, within=wizard)
    s.find("push button", "inner", within=wizard)
    next_page(s, wizard, "Select Destination")
    s.press("push button", "peer", within=wizard)
    s.wait_text(r"^peer:$", within=wizard)
    next_page(s, wizard, "Configure Options")
    next_page(s, wizard, "Preview Changes")
    # The dry run lists what the backup would copy, and copies nothing yet.
    s.wait_text(r"a\.txt", within=wizard, timeout=60)
    s.wait_text(r"b\.bin", within=wizard)
    if os.listdir(peer.root):
        raise d.Failure(f"the dry run wrote to the peer: {os.listdir(peer.root)}")
    s.ping()
    s.press("push button", pattern="Execute$", within=wizard)
    d.wait_for(lambda: all(os.path.exists(os.path.join(peer.root, n)) and
                           open(os.path.join(peer.root, n), "rb").read() == data for n, data in FILES.items()),
               "the backup's files on the peer's disk, byte for byte", timeout=60)
    s.press("push button", pattern="(Finish|Done|Close)$", within=wizard, timeout=60)
    d.wait_for(lambda: wizard.acc.get_state_set().contains(d._atspi.StateType.SHOWING) is False
               or not s.find_all("label", "Welcome to Cirrodesk"), "the wizard to close")
    d.dismiss_first_start(s, wizard=False)
    # The new remote is in the explorer: its panel lists what the backup wrote.
    # Its card opens it (the button goes with the card, so it is pressed once).
    s.find("label", "peer", within=d.main_window(s))
    s.press(s.find("push button", "Open", within=d.main_window(s)))
    s.wait_text(r"^a\.txt$", within=d.main_window(s))
    entries = d.popup_menu(s, d.tray_icon_click(s), "Exit")
    s.press(entries["Exit"])
    s.wait_ended(status=0)


main()
