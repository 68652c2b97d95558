#!/usr/bin/python3
"""Presses every button, tab and menu entry reachable within three steps from the main window and from the
tray icon's menu, once each, on a seeded profile in a sandbox (its own home; local, alias and memory remotes
only), and closes what opened. In every window it opens it also toggles check boxes and radio buttons and puts
them back, opens combo boxes and picks the next entry and then the old one again, and selects the first item of
tables and lists (the first two of each kind there); in the main window it opens the context menus of the
listings and the folder tree and presses their entries. Every window it opens is measured on screen, and the texts that read at less than
4.5:1 against their background are listed (the English run in the light theme, the Japanese one in the dark). After each press: the program lives, its interface thread answers within
1 s, no text on screen is a raw exception or a key of the message catalogue, no window is larger than the
screen. Every control, table and list met has a name a person would say (not empty, not a glyph or a bare
number, not a key of the message catalogue), every window a title that says what it is; a control seen once
and not found again on the way back fails the crawl unless LEFT_ALONE says why it is not pressed; and, as in
every walk, a Qt warning or error in the program's output fails it.

  crawl.py BINARY en|ja
Prints how many windows it opened and controls it reached and pressed; fails listing what it found.
"""
import contextlib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d

LANGUAGE = sys.argv[2] if len(sys.argv) > 2 else "en"
LANGUAGE_INDEX = {"en": 0, "ja": 6}[LANGUAGE]
MAX_DEPTH = 3
PRESSED_ROLES = {"push button", "toggle button", "page tab", "menu item", "check menu item", "radio menu item"}
# Used and put back: toggled, or changed to another entry and back.
TOGGLED_ROLES = {"check box", "radio button"}
# Selected: their first item (a click on it, as a person does).
SELECTED_ROLES = {"table", "tree table", "tree", "list"}
# Whose first item's context menu is opened and walked, in the main window.
CONTEXT_ROLES = {"table", "tree table", "tree"}
THEME = "dark" if LANGUAGE == "ja" else "light"
# How many controls of each of those kinds are used in one window.
USED_PER_WINDOW = 2
# Tables and lists are read, not pressed: they too say what they list.
NAMED_ROLES = (d.CONTROL_ROLES - {"menu"}) | {"table", "tree table", "tree", "list"}

# Entries that end the program or leave the sandbox, by catalogue key: quitting is the quit scenario's; a
# second window is a second process, which the window tests drive; updating rclone downloads it.
SKIPPED_KEYS = {
    "exit": "ends the program (the quit scenario presses it)",
    "newWindow": "starts a second process",
    "updateRclone": "downloads rclone from the internet",
    "run": "starts a transfer of the folders the panels show (the job scenarios run transfers)",
    # Context menu entries that change the seeded files the rest of the walk lists (the file walks use them).
    "delete": "removes seeded files the rest of the walk lists (the file walks delete)",
    "cut": "moves seeded files away at the next paste (the file walks move files)",
    "rename": "renames a seeded file the rest of the walk lists (the file walks rename)",
}
# What the crawl leaves alone where it uses controls, and why.
LEFT_ALONE_USES = {
    "the main window's check boxes, radio buttons and combo boxes":
        "they act at once on the panels and the connection the rest of the walk presses in; the walks of each "
        "feature use them",
    "the interface language's combo box": "it switches the interface language; each language has its own run",
    "more than the first of each kind in a window": "the label's time budget: each kind is used in every window, "
                                                    "its first two there",
    "putting back a list of recent folders": "a folder picked from it moves to its top, so the old entry is not where "
                                             "it was; the window it stands in is closed without saving",
}
LANGUAGE_NAMES = {"English", "日本語"}


def catalogue(language):
    here = os.path.dirname(os.path.abspath(__file__))
    texts = {}
    with open(os.path.join(here, "..", "..", "app", "core", "l10n", "data", f"{language}.tsv"),
              encoding="utf-8") as f:
        for line in f:
            if "\t" in line and not line.startswith("#"):
                key, text = line.rstrip("\n").split("\t", 1)
                texts[key] = text
    return texts


TEXTS = catalogue(LANGUAGE)
SKIPPED = {TEXTS[k]: why for k, why in SKIPPED_KEYS.items() if k in TEXTS}
# Controls the crawl sees but cannot come back to, by (window, catalogue key of the control), and why.
LEFT_ALONE_KEYS = {
    (None, "edit"): "a remote card's Edit: once a remote is opened in its panel, the cards give way to the listing",
    (None, "open"): "a remote card's Open: once a remote is opened in its panel, the cards give way to the listing",
    ("createAsAlias", "close"): "Create as Alias closes itself once the alias it made opens in a tab",
}
LEFT_ALONE = {(TEXTS.get(w) if w else None, TEXTS[k]): why for (w, k), why in LEFT_ALONE_KEYS.items()}
# A remote card's Open, and a remote chosen from a panel's new tab button, put a tab where the cards stood:
# in the main window they are pressed after its other controls, the cards' Open first.
LAST = {TEXTS["open"]: 1, TEXTS["newRemote"]: 2}
# The ribbon's tabs lead to controls that open remotes in the panels, which hides the cards: the main
# window's other controls are pressed first.
RIBBON_TABS = {TEXTS[k] for k in ("home", "remote", "settings", "help")}
# The tabs that show the main window as it starts: the ribbon's and the information panel's first.
HOME_TABS = [TEXTS["home"], TEXTS["transfer"]]
# Answers that decline a question, in the order they are tried.
DECLINE = re.compile(r"^(Cancel|No|Close|Keep|Not now|Later|キャンセル|いいえ|閉じる)$")
# Buttons that close the window they stand in.
CLOSES = re.compile(r"^(Cancel|Close|OK|Ok|Done|Save|Apply|Yes|No|Finish|Exit|Skip.*|▷.*|キャンセル|閉じる|保存|完了|はい|いいえ)$")
RAW_ERROR = re.compile(r"std::|what\(\)|terminate called|Traceback|nlohmann|basic_string|Q_ASSERT|"
                       r"exception(?! )|\bException\b")


def catalogue_keys():
    here = os.path.dirname(os.path.abspath(__file__))
    keys = set()
    with open(os.path.join(here, "..", "..", "app", "core", "l10n", "data", "keys.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            key = line.split("\t", 1)[0]
            # A key a person could not take for a word: camelCase or a long run of letters.
            if re.search(r"[a-z][A-Z]", key):
                keys.add(key)
    return keys


SEED_FILES = {"notes.txt": b"some notes\n", "photos/a.jpg": b"\xff\xd8\xff" + b"0" * 100,
              "docs/report.md": b"# report\n"}


class Crawl:
    def __init__(self, s):
        self.s = s
        self.keys = catalogue_keys()
        self.pressed = set()
        self.reached = set()
        self.unnamed = {}
        self.untitled = {}
        self.faults = []
        self.skipped = {}
        self.lost = []  # controls the walk could not get back to after pressing what came before them
        self.left_alone = {}  # the lost ones LEFT_ALONE names, with why
        self.opened = set()  # the windows and menus the presses opened
        self.main_title = None
        self.reader = s.reader()
        self.known = {}  # the controls last read, by their path: pressed without reading their window again
        self.used = set()  # the check boxes, radio buttons, combo boxes, tables and lists used
        self.left_alone_uses = set()
        self.measured = set()  # the windows whose texts were measured
        self.unreadable = {}
        self.at_home = False  # whether the main window shows the tabs it starts with since the last reset
        self.home_tabs = []  # those tabs as last read

    # -- what is on screen ----------------------------------------------------------------------------------
    def top_windows(self):
        return [w for w in self.s.windows() if w.name != self.main_title or w.role != "frame"]

    def controls(self, scope, walked=None):
        out = []
        seen = {}
        for n in walked if walked is not None else self.walk(scope):
            if n.role not in NAMED_ROLES:
                continue
            label = (scope.name, n.role, n.name)
            seen[label] = seen.get(label, 0) + 1
            n.path = (scope.name, n.role, n.name, seen[label])
            self.known[n.path] = n
            out.append(n)
        return out

    def walk(self, window):
        try:
            root = window.acc
        except d.Failure:
            return []  # closed before it was read (a dialog that closes itself once its work is done)
        return self.reader.nodes(root)

    def still_there(self, node):
        """The control as read before, when it still stands where it stood with its name and can be used."""
        try:
            acc = node.acc
            if acc.get_name() != node.name or not acc.get_state_set().contains(d._atspi.StateType.SHOWING):
                return None
        except Exception:
            return None
        return node

    def check_screen(self, where, walked, took=None):
        """Checks the texts of the walked nodes (names: the bridge names a label by its text), the sizes
        of the program's windows and their titles. took: how long the interface thread took to answer the
        ping that settled the press, when one did (else it is pinged here)."""
        s = self.s
        s.check_alive()
        if took is None:
            took = s.ping(timeout=1.0)
        elif took > 1.0:
            raise d.Failure(f"the interface thread did not answer a ping within 1.0 s (took {took:.1f} s)")
        for text in (n.name for n in walked if n.name):
            if RAW_ERROR.search(text):
                self.faults.append(f"{where}: a raw error on screen: {text[:160]!r}")
            elif text.strip() in self.keys:
                self.faults.append(f"{where}: a catalogue key on screen: {text!r}")
        for wid, x, y, w, h, title in s.x_windows():
            if w > d.SCREEN[0] or h > d.SCREEN[1]:
                self.faults.append(f"{where}: window {title!r} is {w}x{h}, larger than the screen")
        for w in s.windows():
            if not d.has_letter(w.name) or (w.name == "Cirrodesk" and w.role != "frame"):
                # A window that is closing, or whose title the bus tells a moment after it mapped: read again.
                with contextlib.suppress(d.Failure):
                    d.wait_for(lambda: titled_or_gone(w), f"{w} to have a title or go", timeout=1)
                    continue
                self.untitled.setdefault(f"{w.role} titled {w.name!r} opened by {where}", where)
        return took

    def measure(self, where, window, walked):
        """Every text of a window the walk opened, measured on screen once per window."""
        if window is None or window.name in self.measured:
            return
        self.measured.add(window.name)
        boxes = self.reader.extents_of(walked)
        for role, name, ratio, background in self.s.contrast_failures(nodes=walked, boxes=boxes):
            if ratio <= 1.0:
                continue  # one colour only: nothing of it is drawn there (scrolled away or covered)
            self.unreadable.setdefault(f"{role} {name[:60]!r} in {window.name!r} reads at {ratio}:1 on {background}",
                                       where)

    def check_names(self, where, controls):
        for n in controls:
            self.reached.add(n.path)
            if not said(n.name, self.keys) and not (n.role == "combo box" and labelled(n)):
                self.unnamed.setdefault(f"{n.role} {n.name!r} in {n.path[0]!r}{beside(n)}", where)

    def lose(self, where, node):
        """A control seen before that the way back did not show again: left alone when LEFT_ALONE says why."""
        window = None if node.path[0] == self.main_title else node.path[0]
        why = LEFT_ALONE.get((window, node.name))
        if why is not None:
            self.left_alone[where] = why
        else:
            self.lost.append(f"{where} {node.path}")

    # -- getting back -----------------------------------------------------------------------------------------
    def close_popups(self):
        for _ in range(4):
            if not popups(self.s):
                return
            self.s.keys("Escape")
            d.wait_for(lambda: True, "")

    def close_window(self, w, above=0):
        s = self.s
        s.keys("Escape")
        if d.wait_until_gone(s, w, timeout=1):
            return
        # A window that came late (an error an earlier press reports when its work fails) stands above it.
        top = self.top_windows()
        if above < 3 and top and (top[-1].name, top[-1].role) != (w.name, w.role):
            self.close_window(top[-1], above + 1)
            s.keys("Escape")
            if d.wait_until_gone(s, w, timeout=1):
                return
        for button in [n for n in self.walk(w) if n.role == "push button"]:
            if DECLINE.match(button.name or "") and "enabled" in button.states:
                s.press(button)
                if d.wait_until_gone(s, w, timeout=3):
                    return
                break
        if w.name and any(x[5] == w.name for x in s.x_windows()):
            s.close_window(w.name)
            if d.wait_until_gone(s, w, timeout=3):
                return
        raise d.Failure(f"could not close {w}")

    def reset(self):
        self.close_popups()
        for _ in range(6):
            extra = self.top_windows()
            if not extra:
                break
            self.close_window(extra[-1])
        self.close_popups()
        if self.top_windows():
            raise d.Failure(f"windows left open: {self.top_windows()}")
        if self.at_home:
            return
        tabs = [n for n in self.home_tabs if self.still_there(n)]
        if len(tabs) != len(HOME_TABS):
            tabs = [n for n in self.walk(d.main_window(self.s)) if n.role == "push button" and n.name in HOME_TABS]
            self.home_tabs = tabs
        for tab in tabs:
            self.s.press(tab)
        self.at_home = True

    def leaves_home(self, scope_name):
        """A press in the main window, its menus or the tray's may change the tabs it shows; one in a dialog
        does not."""
        if scope_name in ("popup", "tray", None, self.main_title):
            self.at_home = False

    def replay(self, path):
        self.reset()
        for step in path:
            self.press_step(step)

    def locate(self, step):
        scope_name, role, name, index = step
        if scope_name == "popup":
            entries = d.popup_menu(self.s, timeout=10)
            return entries.get(name)
        if scope_name == "tray":
            entries = d.popup_menu(self.s, d.tray_icon_click(self.s), timeout=10)
            return entries.get(name)
        scopes = [w for w in self.s.windows() if w.name == scope_name]
        if not scopes:
            return None
        known = self.known.get(step)
        if known is not None and self.still_there(known):
            return known
        found = [n for n in self.walk(scopes[-1]) if n.role == role and n.name == name]
        if len(found) < index:
            return None
        found[index - 1].path = step
        self.known[step] = found[index - 1]
        return found[index - 1]

    def press_step(self, step):
        self.leaves_home(step[0])
        if step[1].startswith("context:"):
            scope_name, role, name, index = step
            view = self.locate((scope_name, role[len("context:"):], name, index))
            if view is None:
                raise d.Failure(f"{step} to open its context menu again")
            item = first_item(view)
            if item is None:
                raise d.Failure(f"{step} shows no item to open its context menu on")
            self.s.click(self.s.centre(item), button=3)
            return
        def again():
            node = self.locate(step)
            return node is not None and self.s.press(node)
        d.wait_for(again, f"{step} to press again", timeout=3)

    # -- the walk ---------------------------------------------------------------------------------------------
    def in_scope(self, scope_name):
        """Whether the scope (a window by name; None for the main window) is on top, with no popup open."""
        top = self.top_windows()
        if popups(self.s):
            return False
        return (not top) if scope_name in (None, self.main_title) else bool(top) and top[-1].name == scope_name

    def explore(self, path, scope, controls, depth):
        scope_name = scope.name if scope is not None else None
        if scope is not None and scope_name != self.main_title:
            self.use(path, scope, controls)
        # Buttons that close their window come last, so the others are pressed without opening it again.
        ordered = sorted(controls, key=lambda n: (bool(CLOSES.match(n.name or "")),
                                                  depth == 1 and n.name in RIBBON_TABS,
                                                  LAST.get(n.name, 0) if depth == 1 else 0))
        for node in ordered:
            if node.role not in PRESSED_ROLES or node.path in self.pressed:
                continue
            if "enabled" not in node.states:
                continue
            if node.name in SKIPPED:
                self.skipped[node.name] = SKIPPED[node.name]
                continue
            self.pressed.add(node.path)
            where = " > ".join([p[2] for p in path] + [node.name])
            try:
                target = None
                if node.path[0] not in ("popup", "tray") and self.in_scope(scope_name):
                    target = self.locate(node.path)
                if target is None:
                    try:
                        self.replay(path)
                        target = d.wait_for(lambda: self.locate(node.path), f"{where} to show again", timeout=2)
                    except d.Failure:
                        if self.s.app.poll() is not None:
                            raise
                        self.lose(where, node)
                        continue
                before = {w.name for w in self.s.windows()}
                self.leaves_home(node.path[0])
                try:
                    self.s.press(target)
                except d.Failure as error:
                    if "went away" not in str(error):
                        raise
                    if not any(w.name == node.path[0] for w in self.s.windows()):
                        self.lose(where, node)  # what came before closed its window
                        continue
                    # Replaced while its window settled: read the window again.
                    def again():
                        self.known.pop(node.path, None)
                        found = self.locate(node.path)
                        return found is not None and self.s.press(found)
                    d.wait_for(again, f"{where} to be pressed again", timeout=5)
                took = self.settle()
                opened = [w for w in self.s.windows() if w.name not in before]
                popup = popups(self.s)
                shown = opened[-1] if opened else (scope or d.main_window(self.s))
                walked = self.walk(shown)
                self.check_screen(where, walked, took)
                if popup:
                    self.opened.add(f"menu of {where}")
                    entries = d.popup_menu(self.s, timeout=10)
                    inner = []
                    for name, entry in entries.items():
                        entry.path = ("popup", entry.role, name, 1)
                        entry.states = d.states(entry)
                        inner.append(entry)
                    self.check_names(where, inner)
                    self.close_popups()
                    if depth < MAX_DEPTH:
                        self.explore(path + [node.path], None, inner, depth + 1)
                elif opened:
                    self.opened.add(f"{opened[-1].role} {opened[-1].name!r}")
                    self.measure(where, opened[-1], walked)
                    inner = self.controls(opened[-1], walked)
                    self.check_names(where, inner)
                    if depth < MAX_DEPTH:
                        self.explore(path + [node.path], opened[-1], inner, depth + 1)
                    self.close_above(scope_name)
                else:
                    window = scope or d.main_window(self.s)
                    if not self.in_scope(scope_name):
                        continue  # the press closed its window
                    now = self.controls(window, walked)
                    new = [n for n in now if n.path not in self.reached]
                    self.check_names(where, new)
                    if new and depth < MAX_DEPTH:
                        self.explore(path + [node.path], window, new, depth + 1)
            except Exception as error:
                if self.s.app.poll() is not None:
                    raise d.Failure(f"{where}: the program ended with status {self.s.app.returncode}")
                self.faults.append(f"{where}: {error}")
                d.log(f"FAULT {self.faults[-1]}")
                self.s.save_evidence(f"crawl-{LANGUAGE}-fault-{len(self.faults)}")

    # -- using what is not pressed ---------------------------------------------------------------------------
    def use(self, path, scope, controls):
        """Toggles the check boxes and radio buttons of a window and puts them back, picks another entry of its
        combo boxes and the old one again, and selects the first item of its tables and lists."""
        scope_name = scope.name
        main = scope_name == self.main_title
        used_here = {}
        for node in controls:
            if node.path in self.used or "enabled" not in node.states or "showing" not in node.states:
                continue
            if node.role not in TOGGLED_ROLES | SELECTED_ROLES | {"combo box"}:
                continue
            if main and node.role not in SELECTED_ROLES:
                self.left_alone_uses.add("the main window's check boxes, radio buttons and combo boxes")
                continue
            if node.role == "combo box" and node.name in LANGUAGE_NAMES:
                self.left_alone_uses.add("the interface language's combo box")
                continue
            if used_here.get(node.role, 0) >= USED_PER_WINDOW:
                self.left_alone_uses.add("more than the first of each kind in a window")
                continue
            if not self.in_scope(scope_name):
                return
            used_here[node.role] = used_here.get(node.role, 0) + 1
            self.used.add(node.path)
            self.leaves_home(scope_name)
            where = " > ".join([p[2] for p in path] + [f"{node.role} {node.name}"])
            try:
                if node.role in TOGGLED_ROLES:
                    self.toggle_and_back(where, scope_name, node)
                elif node.role == "combo box":
                    self.pick_and_back(where, scope_name, node)
                else:
                    item = first_item(node)
                    if item is not None:
                        self.s.click(self.s.centre(item))
                        self.after_use(where, scope_name)
            except Exception as error:
                if self.s.app.poll() is not None:
                    raise d.Failure(f"{where}: the program ended with status {self.s.app.returncode}")
                self.faults.append(f"{where}: {error}")
                d.log(f"FAULT {self.faults[-1]}")
                self.s.save_evidence(f"crawl-{LANGUAGE}-fault-{len(self.faults)}")
                self.close_above(scope_name)

    def after_use(self, where, scope_name):
        """What a use opened (a question, a menu) is checked and closed; whether its window still stands."""
        took = self.settle()
        top = self.top_windows()
        if popups(self.s) or (top and top[-1].name != scope_name) or (not top and scope_name != self.main_title):
            if top:
                self.check_screen(where, self.walk(top[-1]), took)
            self.close_above(scope_name)
        return self.in_scope(scope_name)

    def toggle_and_back(self, where, scope_name, node):
        """Presses a check box or radio button; puts back what it changed: the box pressed again, or the one of
        its group that was checked before (exclusive check boxes read as check boxes too)."""
        node = self.still_there(node) or self.locate(node.path)
        if node is None:
            raise d.Failure(f"{where} went away before it was used")
        checked = "checked" in d.states(node)
        group = self.group_of(node)
        was_checked = [n for n in group if "checked" in d.states(n)]
        self.s.press(node)
        if not self.after_use(where, scope_name) or self.still_there(node) is None:
            return
        if node.role == "check box" or not checked:
            # The state the press gives is reported a moment later on a busy machine.
            with contextlib.suppress(d.Failure):
                d.wait_for(lambda: ("checked" in d.states(node)) != checked, f"{where} to change", timeout=3)
        if ("checked" in d.states(node)) == checked:
            if not checked and node.role == "check box" and not was_checked:
                raise d.Failure(f"{where} did not change when pressed")
            return  # one of an exclusive group, checked already
        if node.role == "check box":
            self.s.press(node)
            if not self.after_use(where, scope_name):
                return
        if ("checked" in d.states(node)) != checked:
            for other in was_checked:
                if other.acc != node.acc:
                    self.s.press(other)
                    self.after_use(where, scope_name)
                    break
        d.wait_for(lambda: ("checked" in d.states(node)) == checked
                   and all("checked" in d.states(n) for n in was_checked), f"{where} to be put back", timeout=3)

    @staticmethod
    def group_of(node):
        """The check boxes and radio buttons that share the control's parent, itself included."""
        parent = node.acc.get_parent()
        found = []
        for i in range(parent.get_child_count()):
            c = parent.get_child_at_index(i)
            if c is not None and c.get_role_name() in TOGGLED_ROLES:
                found.append(d.Node(c, c.get_role_name(), c.get_name() or "", "", set(), 0, ""))
        if node.role == "radio button" and len(found) == 1:
            # A radio button alone in its own card (the Mount dialog's kinds): its group is the radio buttons
            # of the cards beside it.
            above = parent.get_parent()
            found = []
            for i in range(above.get_child_count() if above is not None else 0):
                card = above.get_child_at_index(i)
                for j in range(card.get_child_count() if card is not None else 0):
                    c = card.get_child_at_index(j)
                    if c is not None and c.get_role_name() == "radio button":
                        found.append(d.Node(c, c.get_role_name(), c.get_name() or "", "", set(), 0, ""))
        return found

    def pick_and_back(self, where, scope_name, node):
        """Opens a combo box's list with the pointer and picks the next entry with the keyboard, as a person
        does; then the old one again."""
        node = self.still_there_named(node) or self.locate(node.path)
        if node is None:
            raise d.Failure(f"{where} went away before it was used")
        before = node.acc.get_name()
        for key in ("Down", "Up"):
            self.s.focused_event = None
            self.s.press(node)
            d.wait_for(lambda: "expanded" in d.states(node) or self.s.focused_event is not None,
                       f"{where} to open its list", timeout=3)
            self.s.keys(key, "Return")
            if not self.after_use(where, scope_name) or self.still_there_named(node) is None:
                return
            if key == "Down" and node.acc.get_name() == before:
                return  # one entry only
        if "/" in before and node.acc.get_name() != before:
            # A list of recent folders puts the last pick first: the old one is no longer above it.
            self.left_alone_uses.add("putting back a list of recent folders")
            return
        d.wait_for(lambda: node.acc.get_name() == before, f"{where} to show {before!r} again", timeout=3)

    def still_there_named(self, node):
        try:
            return node if node.acc.get_state_set().contains(d._atspi.StateType.SHOWING) else None
        except Exception:
            return None

    def context_menus(self, window, controls):
        """Opens the context menu of the first item of each listing and folder tree of the main window and walks
        its entries as a menu's."""
        for node in controls:
            if node.role not in CONTEXT_ROLES or "showing" not in node.states:
                continue
            step = (node.path[0], "context:" + node.role, node.name, node.path[3])
            where = f"context menu of {node.role} {node.name}"
            try:
                self.reset()
                self.leaves_home(None)
                item = first_item(node) if self.still_there(node) else None
                if item is None:
                    continue
                entries = d.popup_menu(self.s, d.right_click(self.s, item), timeout=5)
            except d.Failure:
                continue  # no menu there
            self.opened.add(f"menu of {where}")
            inner = []
            for name, entry in entries.items():
                entry.path = ("popup", entry.role, name, 1)
                entry.states = d.states(entry)
                inner.append(entry)
            self.check_names(where, inner)
            self.close_popups()
            # Each entry is pressed and the window it opens checked and measured, not walked further.
            self.explore([step], None, inner, MAX_DEPTH)

    def close_above(self, scope_name):
        """Closes the windows opened above the scope."""
        self.close_popups()
        for _ in range(6):
            top = self.top_windows()
            if not top or (scope_name not in (None, self.main_title) and top[-1].name == scope_name):
                return
            self.close_window(top[-1])

    def settle(self):
        """Lets what the press started show: the interface thread answers a ping once it has handled it.
        Returns how long that took."""
        return self.s.ping(timeout=5.0)


def titled_or_gone(window):
    try:
        if not window.acc.get_state_set().contains(d._atspi.StateType.SHOWING):
            return True
        name = window.acc.get_name() or ""
        return d.has_letter(name) and (name != "Cirrodesk" or window.role == "frame")
    except Exception:
        return True  # gone


def first_item(view):
    """The first item of a table, tree or list that shows on screen and is not the parent folder's row."""
    try:
        table = view.acc.get_table_iface()
        if table is not None:
            for row in range(min(table.get_n_rows(), 4)):
                cell = table.get_accessible_at(row, 0)
                if cell is not None and (cell.get_name() or "").strip(".") \
                        and cell.get_state_set().contains(d._atspi.StateType.SHOWING):
                    return d.Node(cell, cell.get_role_name(), cell.get_name() or "", "", set(), 0, "")
            return None
        for i in range(min(view.acc.get_child_count(), 4)):
            c = view.acc.get_child_at_index(i)
            if c is not None and c.get_role_name() in ("list item", "tree item", "table cell") \
                    and c.get_state_set().contains(d._atspi.StateType.SHOWING):
                return d.Node(c, c.get_role_name(), c.get_name() or "", "", set(), 0, "")
    except Exception:
        return None
    return None


def said(name, keys):
    """Whether a name is one a person would say: a word, not empty, a glyph, a bare number or a catalogue key."""
    return d.has_letter(name) and name.strip() not in keys


def labelled(node):
    """Whether a label names the control through the bus's labelled-by relation: on this desktop a combo box's
    name is its current text, and its label is read from the relation."""
    try:
        for relation in node.acc.get_relation_set():
            if relation.get_relation_type() == d._atspi.RelationType.LABELLED_BY:
                if any(d.has_letter(relation.get_target(i).get_name()) for i in range(relation.get_n_targets())):
                    return True
    except Exception:
        return False
    return False


def beside(node):
    """The texts next to a control in its parent, to tell which control it is."""
    try:
        parent = node.acc.get_parent()
        names = [parent.get_child_at_index(i).get_name() for i in range(min(parent.get_child_count(), 12))]
        names = [n for n in names if d.has_letter(n)]
        return f" beside {names[:4]}" if names else ""
    except Exception:
        return ""


def popups(s):
    """The program's open popup menus: mapped override-redirect windows of its process."""
    from Xlib import X
    dpy = s.x_display()
    pid_atom = dpy.intern_atom("_NET_WM_PID")
    type_atom = dpy.intern_atom("_NET_WM_WINDOW_TYPE")
    menu_types = {dpy.intern_atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"),
                  dpy.intern_atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")}
    found = []
    for c in dpy.screen().root.query_tree().children:
        try:
            attrs = c.get_attributes()
            pid = c.get_full_property(pid_atom, X.AnyPropertyType)
        except Exception:
            continue
        if (attrs.override_redirect and attrs.map_state == X.IsViewable and pid is not None
                and pid.value[0] == s.app.pid):
            kind = c.get_full_property(type_atom, X.AnyPropertyType)
            if kind is not None and any(k in menu_types for k in kind.value):
                found.append(c.id)
    return found


@d.scenario(f"crawl-{LANGUAGE}", language=LANGUAGE_INDEX, preferences={"tovir.themeMode": THEME})
def main(s):
    demo = s.path("demo")
    d.write_files(demo, SEED_FILES)
    with open(s.path(".config", "rclone", "rclone.conf") if os.path.isdir(s.path(".config", "rclone"))
              else _make_conf_dir(s), "w") as f:
        f.write(f"[demo]\ntype = alias\nremote = {demo}\n\n[mem]\ntype = memory\n\n[disk]\ntype = local\n")
    s.start()
    # With remotes configured the wizard stays away; the phone app's announcement comes once.
    d.dismiss_first_start(s, wizard=False)
    crawl = Crawl(s)
    main_window = d.main_window(s)
    crawl.main_title = main_window.name
    walked = crawl.walk(main_window)
    controls = crawl.controls(main_window, walked)
    crawl.check_names("main window", controls)
    crawl.check_screen("main window", walked)
    crawl.measure("main window", main_window, walked)
    crawl.explore([], main_window, controls, 1)
    crawl.reset()
    main_window = d.main_window(s)
    walked = crawl.walk(main_window)
    controls = crawl.controls(main_window, walked)
    crawl.use([], main_window, controls)
    crawl.context_menus(main_window, controls)
    # The tray icon's menu.
    crawl.reset()
    entries = d.popup_menu(s, d.tray_icon_click(s), TEXTS["exit"])
    tray = []
    for name, entry in entries.items():
        entry.path = ("tray", entry.role, name, 1)
        entry.states = d.states(entry)
        tray.append(entry)
    s.keys("Escape")
    crawl.check_names("tray menu", tray)
    crawl.explore([], None, tray, 2)
    crawl.reset()

    not_pressed = len(crawl.lost) + len(crawl.left_alone)
    print(f"crawl ({LANGUAGE}, {THEME} theme): opened {len(crawl.opened)} windows and menus, reached "
          f"{len(crawl.reached)} controls, pressed {len(crawl.pressed) - not_pressed}, used {len(crawl.used)} others, "
          f"measured {len(crawl.measured)} windows, {len(crawl.unnamed)} unnamed, {len(crawl.unreadable)} unreadable; "
          f"longest interface pause {s.longest_pause * 1000:.0f} ms; RSS {s.rss_kib() // 1024} MiB")
    for name in sorted(crawl.opened):
        print(f"  opened {name}")
    for where, why in sorted(crawl.left_alone.items()):
        print(f"  left alone: {where} ({why})")
    for name, why in sorted(crawl.skipped.items()):
        print(f"  skipped {name!r}: {why}")
    for what in sorted(crawl.left_alone_uses):
        print(f"  left alone: {what} ({LEFT_ALONE_USES[what]})")
    problems = ([f"fault: {f}" for f in crawl.faults]
                + [f"lost: {where} (seen, then not shown again on the way back)" for where in crawl.lost]
                + [f"no name a person would say: {k} (met at {v})" for k, v in sorted(crawl.unnamed.items())]
                + [f"no title that says what it is: {k} (met at {v})" for k, v in sorted(crawl.untitled.items())]
                + [f"below 4.5:1: {k} (met at {v})" for k, v in sorted(crawl.unreadable.items())])
    for p in problems:
        print("  " + p)
    s.press(d.popup_menu(s, d.tray_icon_click(s), TEXTS["exit"])[TEXTS["exit"]])
    # A transfer the walk started is still running: the program asks before it cancels it.
    def ended_or_asked():
        if s.app.poll() is not None:
            return "ended"
        for w in s.windows():
            ok = [n for n in crawl.walk(w) if n.role == "push button" and n.name == TEXTS["ok"]]
            if ok:
                return ok[0]
        return None
    answer = d.wait_for(ended_or_asked, "the program to end or ask before it cancels the transfers", timeout=40)
    if answer != "ended":
        s.press(answer)
    s.wait_ended(status=0)
    if problems:
        raise d.Failure(f"{len(problems)} problems (listed above)")


def _make_conf_dir(s):
    os.makedirs(s.path(".config", "rclone"), exist_ok=True)
    return s.path(".config", "rclone", "rclone.conf")


main()
