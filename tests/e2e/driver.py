"""Drives the real cirrodesk binary as a user does.

A Session gives the program a desktop of its own: a virtual X server on a
free display, a window manager and a panel with a tray, a private session
bus (and with it the accessibility bus that Qt's bridge serves), and a home
folder holding the profile. Controls are found on the accessibility bus by
role and accessible name and used through their actions and text
interfaces; gestures that need the pointer (drags, painted items, the tray)
go through XTest. Every wait is a wait for a condition. On failure the
session leaves a screenshot and the accessible tree beside the test's log.

Python (the Debian interpreter with python3-pyatspi and python3-xlib) rather
than libatspi from C++: the scenarios are short scripts over a bus, and
nothing here needs compiling, so they cost the build no time.
"""
import collections
import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import unicodedata

SCREEN = (1280, 800)
# Every message of Qt's logging (the toolkit's and the program's) starts with its kind, so that a walk can tell
# a warning from the other output of the program and its children (a browser a link opened).
QT_MESSAGE_PATTERN = "[qt %{type}] %{if-category}%{category}: %{endif}%{message}"
QT_COMPLAINT = re.compile(r"^\[qt (warning|critical|fatal)\] ")
# Messages that tell of the test's desktop, not of the program, and why.
HARMLESS_QT_MESSAGES = {
    # The accessibility bridge asks the bus whether a listener takes each key press; while the walk's own
    # reader is busy the answer comes late, and the bridge then hands the key to the window itself.
    "a key press the bus answered late": re.compile(r"QSpiApplication::keyEventError"),
    # The late answer itself, once the bridge has handed the key to the window.
    "the late answer to a key press": re.compile(r"QSpiApplication::notifyKeyboardListenerCallback with no queued key"),
    # The walk's reader asks for table cells by the row numbers it read a moment before; a listing that lost
    # rows meanwhile (a delete, a reload) answers that the row is gone.
    "a cell asked for by a row number read before the rows changed":
        re.compile(r"QAccessibleTable::child: Invalid index at: \d+ \d+$"),
}
DEFAULT_TIMEOUT = 30.0
# The preference that says the phone app's announcement was shown once.
ANNOUNCEMENT_SHOWN = "mobileLaunch110Shown"


class Failure(AssertionError):
    pass


def log(*parts):
    print(time.strftime("%H:%M:%S"), *parts, flush=True)


def wait_for(condition, what, timeout=DEFAULT_TIMEOUT, interval=0.05, growth=1.5):
    """The condition's first true value, asked every interval (growing by growth up to 0.3 s); fails saying
    what was awaited."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # a control that went away while read
            last_error = error
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}"
                          + (f" (last error: {last_error})" if last_error else ""))
        _pump()
        time.sleep(interval)
        interval = min(interval * growth, max(interval, 0.3))


_atspi = None


def _pump():
    if _atspi is not None:
        from gi.repository import GLib
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)


def has_letter(text):
    return any(unicodedata.category(c).startswith("L") for c in (text or ""))


def _free_pids_of_home(home, desktop=False):
    """Processes whose environment names this home (the program, its daemon, its helpers); with desktop, the
    desktop's own parts as well."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                env = f.read().split(b"\0")
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        state = stat[stat.rfind(b")") + 2:][:1]
        if state in (b"Z", b"") or (b"HOME=" + home.encode()) not in env:
            continue
        if not desktop and b"CIRRODESK_E2E_DESKTOP=1" in env:
            continue  # the desktop's own parts: X server, bus, window manager
        found.append(int(entry))
    return found


def end_home(home):
    """Ends every process of the home (the program, its daemon, its mounts, the desktop and the peers), lazily
    unmounts what is mounted below it and removes it."""
    for _ in range(50):
        pids = _free_pids_of_home(home, desktop=True)
        if not pids:
            break
        for pid in pids:
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.kill(pid, signal.SIGKILL)
        time.sleep(0.1)  # the pace of a sweep: a process started meanwhile is found by the next
    unmount_all_below(home)
    shutil.rmtree(home, ignore_errors=True)


def _guard_home(home):
    """Starts the home's guard and answers the walk's end of the pipe it watches: once that end closes, as it
    does however the walk ends (a SIGKILL too), the guard ends what is left of the home and removes it. The
    guard is left by a parent that ends at once, so it belongs to no process tree of the walk's: a test runner
    ends a walk that overran with everything below it (CTest sends SIGKILL down the tree), and would take the
    guard with it."""
    read_end, write_end = os.pipe()
    subprocess.run([sys.executable, os.path.abspath(__file__), "--guard", str(read_end), home],
                   pass_fds=(read_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=30)
    os.close(read_end)
    return write_end


def _run_guard(read_end, home):
    if os.fork() != 0:
        os._exit(0)
    os.setsid()
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    while True:
        try:
            if not os.read(read_end, 4096):
                break
        except InterruptedError:
            continue
        except OSError:
            break
    end_home(home)
    os._exit(0)


class Desktop:
    """Xvfb on a free display, a session bus, openbox and tint2."""

    def __init__(self, home, size=SCREEN):
        self.home = home
        self.size = size
        self.processes = []
        self.env = None

    def _spawn(self, argv, env, **kw):
        p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, start_new_session=True, **kw)
        self.processes.append(p)
        return p

    def start(self):
        env = dict(os.environ)
        for key in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                    "SESSION_MANAGER", "XAUTHORITY"):
            env.pop(key, None)
        run = os.path.join(self.home, "run")
        os.makedirs(run, mode=0o700, exist_ok=True)
        env.update(HOME=self.home, XDG_CONFIG_HOME=f"{self.home}/.config", XDG_DATA_HOME=f"{self.home}/.local/share",
                   XDG_CACHE_HOME=f"{self.home}/.cache", XDG_RUNTIME_DIR=run, CIRRODESK_E2E_DESKTOP="1",
                   NO_AT_BRIDGE="0", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        # Xvfb picks a free display number and writes it to the pipe.
        read_end, write_end = os.pipe()
        w, h = self.size
        self._spawn(["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                     "-screen", "0", f"{w}x{h}x24"], env, pass_fds=(write_end,),
                    stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.home, "xvfb.log"), "w"))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise Failure("Xvfb did not start")
        env["DISPLAY"] = ":" + number.decode().strip()
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        if not env["DBUS_SESSION_BUS_ADDRESS"]:
            raise Failure("the session bus did not start")
        self.env = env
        wm_log = open(os.path.join(self.home, "desktop.log"), "w")
        self._spawn(["openbox", "--sm-disable"], env, stdout=wm_log, stderr=wm_log)
        wait_for(lambda: b"window id" in self.x_tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                 "the window manager to take the screen")
        self._spawn(["tint2"], env, stdout=wm_log, stderr=wm_log)
        wait_for(lambda: b"_NET_SYSTEM_TRAY" in self.x_tool("xprop", "-root") or self._tray_owned(),
                 "the panel's tray")
        return env

    def _tray_owned(self):
        from Xlib import display as xdisplay
        d = xdisplay.Display(self.env["DISPLAY"])
        try:
            atom = d.intern_atom("_NET_SYSTEM_TRAY_S0")
            return d.get_selection_owner(atom) != 0
        finally:
            d.close()

    def x_tool(self, *argv):
        try:
            return subprocess.run(argv, env=self.env, capture_output=True, timeout=20).stdout
        except subprocess.TimeoutExpired:
            return b""

    def stop(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(p.pid, signal.SIGTERM)
        for p in reversed(self.processes):
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(p.pid, signal.SIGKILL)
                p.wait()


# Roles a user acts on: what the crawl presses and what must carry a name.
CONTROL_ROLES = {"push button", "toggle button", "check box", "radio button", "menu item", "check menu item",
                 "radio menu item", "page tab", "combo box", "spin button", "text", "password text",
                 "slider", "menu"}
PRUNED_ROLES = {"table", "tree table", "tree", "list", "table cell", "list item", "tree item"}


class Node:
    """A snapshot of one accessible: what was read of it, and the object to act on."""
    __slots__ = ("acc", "role", "name", "description", "states", "depth", "path")

    def __init__(self, acc, role, name, description, states, depth, path):
        self.acc, self.role, self.name, self.description = acc, role, name, description
        self.states, self.depth, self.path = states, depth, path

    @property
    def showing(self):
        return "showing" in self.states

    def __repr__(self):
        return f"{self.role} {self.name!r}"


class Session:
    """One run of the program on its own desktop, with its own home and profile."""

    def __init__(self, name, size=SCREEN, language=None, preferences=None, rclone_conf=None, artifacts=None,
                 announcement=True):
        """announcement: whether the phone app's announcement is still to come; without it, the profile's user has
        seen it (the program shows it seven seconds after its first start, and only the walks of a first start and
        the crawl are about it)."""
        self.name = name
        self.announcement = announcement
        if not announcement:
            preferences = {**(preferences or {}), ANNOUNCEMENT_SHOWN: "@@b:true"}
        self.home = tempfile.mkdtemp(prefix=f"cirrodesk-e2e-{name}-")
        self._guard = _guard_home(self.home)
        self.artifacts = artifacts or os.environ.get("CIRRODESK_E2E_ARTIFACTS") or os.getcwd()
        self.binary = os.environ.get("CIRRODESK_BINARY") or sys.argv[1]
        self.size = size
        self.desktop = Desktop(self.home, size)
        self.app = None
        self.app_root = None
        self.log_path = os.path.join(self.home, "program.log")
        self.longest_pause = 0.0
        self._x = None
        self._ping_listening = False
        self._reader = None
        self._seed(language, preferences, rclone_conf)

    # -- profile -----------------------------------------------------------------------------------------------
    def _seed(self, language, preferences, rclone_conf):
        config = os.path.join(self.home, ".config")
        os.makedirs(os.path.join(config, "Cirrodesk"), exist_ok=True)
        lines = dict(preferences or {})
        if language is not None:
            lines["tovir.uiLanguage"] = f"@@i:{language}"
        if lines:
            with open(os.path.join(config, "Cirrodesk", "preferences.ini"), "w") as f:
                f.write("[General]\n" + "".join(f"{k}={v}\n" for k, v in lines.items()))
        if rclone_conf is not None:
            os.makedirs(os.path.join(config, "rclone"), exist_ok=True)
            with open(os.path.join(config, "rclone", "rclone.conf"), "w") as f:
                f.write(rclone_conf)

    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def x_display(self):
        """The walk's one connection to its X server: a walk asks it thousands of times (windows, pings, pointer
        events), and each new connection costs a handshake with the server."""
        if self._x is None:
            from Xlib import display as xdisplay
            self._x = xdisplay.Display(self.desktop.env["DISPLAY"])
        return self._x

    # -- start and stop ----------------------------------------------------------------------------------------
    def start(self, arguments=()):
        global _atspi
        env = self.desktop.env or self.desktop.start()
        os.environ["DISPLAY"] = env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]
        app_env = {k: v for k, v in env.items() if k != "CIRRODESK_E2E_DESKTOP"}
        app_env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb",
                       QT_MESSAGE_PATTERN=QT_MESSAGE_PATTERN)
        log(f"starting {self.binary} on {env['DISPLAY']} in {self.home}")
        self._app_log = open(self.log_path, "a")
        # A process group of its own, which the walk ends with everything in it when it fails.
        self.app = subprocess.Popen([self.binary, *arguments], env=app_env, stdin=subprocess.DEVNULL,
                                    stdout=self._app_log, stderr=subprocess.STDOUT, process_group=0)
        if _atspi is None:
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import Atspi
            Atspi.init()
            _atspi = Atspi
        self._focus_listener = _atspi.EventListener.new(self._on_focus)
        self._focus_listener.register("object:state-changed:focused")
        self.focused_event = None
        self.app_root = None
        self.wait_for_app()
        return self

    def wait_for_app(self):
        def find():
            self.check_alive()
            desktop = _atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                a = desktop.get_child_at_index(i)
                try:
                    if a is not None and a.get_process_id() == self.app.pid:
                        return a
                except Exception:
                    continue
            return None
        self.app_root = wait_for(find, "the program on the accessibility bus", timeout=60)
        with contextlib.suppress(Exception):
            self.app_root.set_cache_mask(_atspi.Cache.NONE)
        return self.app_root

    def _on_focus(self, event):
        if event.detail1 == 1 and event.source is not None:
            self.focused_event = event.source

    def focused(self, timeout=10, what="a control to take the focus"):
        """The accessible that took the keyboard focus last (popup menus are reachable only this way: the
        bridge lists no popup among the program's windows)."""
        self.focused_event = None
        acc = wait_for(lambda: self.focused_event, what, timeout=timeout)
        return Node(acc, acc.get_role_name(), acc.get_name() or "", "", set(), 0, "")

    def menu_items(self, item):
        """The entries of the menu that holds item, by name."""
        menu = item.acc.get_parent()
        out = {}
        for i in range(menu.get_child_count()):
            c = menu.get_child_at_index(i)
            if c is not None and c.get_role_name() in MENU_ROLES:
                out[c.get_name() or ""] = Node(c, c.get_role_name(), c.get_name() or "", "", set(), 0, "")
        return out

    def check_alive(self):
        if self.app is not None and self.app.poll() is not None:
            raise Failure(f"the program ended with status {self.app.returncode}")

    def leftovers(self):
        return [pid for pid in _free_pids_of_home(self.home) if self.app is None or pid != self.app.pid
                or self.app.poll() is None]

    def wait_ended(self, timeout=40, status=0):
        """The program ends by itself with the given status and leaves nothing of its home running."""
        try:
            self.app.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout} s")
        if status is not None and self.app.returncode != status:
            raise Failure(f"the program ended with status {self.app.returncode}, not {status}")
        wait_for(lambda: not _free_pids_of_home(self.home),
                 "no process of the profile's home left running", timeout=20)
        log(f"the program ended with status {self.app.returncode}; nothing of its home runs")

    def close(self):
        if self.app is not None and self.app.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.app.pid, signal.SIGKILL)
            self.app.wait()
        # The program's daemon has a session of its own: it is found by the home it runs in.
        for pid in _free_pids_of_home(self.home):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        if self._x is not None:
            with contextlib.suppress(Exception):
                self._x.close()
            self._x = None
        self.desktop.stop()
        end_home(self.home)
        os.close(self._guard)

    # -- the accessible tree -----------------------------------------------------------------------------------
    def nodes(self, root=None, showing_only=True, prune=True, max_depth=60, descriptions=False):
        """Every accessible below root (default: the program), depth first.

        Below lists, tables and trees only the first rows are read: a listing can
        hold thousands and a user reads the first screen."""
        out = []
        stack = [(root or self.app_root, 0, "")]
        while stack:
            acc, depth, path = stack.pop()
            try:
                role = acc.get_role_name()
                name = acc.get_name() or ""
                states = {_atspi.StateType(s).value_nick.replace("-", " ") for s in acc.get_state_set().get_states()}
                description = (acc.get_description() or "") if descriptions else ""
                count = acc.get_child_count()
            except Exception:
                continue
            if showing_only and depth > 0 and "showing" not in states and role not in ("frame", "dialog", "window"):
                continue
            node = Node(acc, role, name, description, states, depth, path)
            out.append(node)
            if depth >= max_depth:
                continue
            if prune and role in PRUNED_ROLES:
                count = min(count, 40)
            children = []
            for i in range(min(count, 2000)):
                try:
                    c = acc.get_child_at_index(i)
                except Exception:
                    c = None
                if c is not None:
                    children.append((c, depth + 1, f"{path}/{i}"))
            stack.extend(reversed(children))
        return out

    def reader(self):
        """The walk's reader of many accessibles at once (TreeReader), made on first use."""
        if self._reader is None:
            self._reader = TreeReader(self)
        return self._reader

    def windows(self):
        """The program's shown top-level windows and dialogs. Read in two trips over the bus, the program's
        children and then what each of them is, rather than four calls for each: walks ask this many times."""
        return self.reader().windows(self.app_root)

    def window(self, name=None, timeout=DEFAULT_TIMEOUT, match=None):
        def find():
            self.check_alive()
            for w in self.windows():
                if (name is not None and w.name == name) or (match is not None and match(w)):
                    return w
            return None
        return wait_for(find, f"a window named {name!r}" if name else "a window", timeout=timeout)

    def find_all(self, role=None, name=None, within=None, pattern=None, showing_only=True):
        roles = {role} if isinstance(role, str) else set(role or ())
        found = []
        for n in self.nodes(within.acc if isinstance(within, Node) else within, showing_only=showing_only):
            if roles and n.role not in roles:
                continue
            if name is not None and n.name != name:
                continue
            if pattern is not None and not re.search(pattern, n.name):
                continue
            found.append(n)
        return found

    def find(self, role=None, name=None, within=None, pattern=None, timeout=DEFAULT_TIMEOUT, enabled=False):
        def look():
            self.check_alive()
            for n in self.find_all(role, name, within, pattern):
                if not enabled or "enabled" in n.states:
                    return n
            return None
        what = f"{role or 'a control'} named {name or pattern!r}" + (" (enabled)" if enabled else "")
        return wait_for(look, what, timeout=timeout)

    def exists(self, role=None, name=None, within=None, pattern=None):
        return bool(self.find_all(role, name, within, pattern))

    def texts(self, within=None):
        """The names and text contents a user reads on screen."""
        out = []
        for n in self.nodes(within.acc if isinstance(within, Node) else within):
            if n.name:
                out.append(n.name)
            if n.role in ("label", "text", "static", "paragraph", "table cell", "list item", "status bar"):
                with contextlib.suppress(Exception):
                    t = n.acc.get_text_iface()
                    if t is not None:
                        s = t.get_text(0, t.get_character_count())
                        if s and s != n.name:
                            out.append(s)
        return out

    def text_of(self, node):
        t = node.acc.get_text_iface()
        return t.get_text(0, t.get_character_count()) if t is not None else node.name

    def wait_text(self, pattern, within=None, timeout=DEFAULT_TIMEOUT):
        return wait_for(lambda: self.check_alive() or next((t for t in self.texts(within) if re.search(pattern, t)), None),
                        f"a text matching {pattern!r} on screen", timeout=timeout)

    # -- acting ------------------------------------------------------------------------------------------------
    def press(self, node_or_role, name=None, within=None, pattern=None, timeout=DEFAULT_TIMEOUT):
        """Presses a control once it stands still where it shows: with the mouse where it is in sight, as a
        person does; through its action where it is scrolled away. Given a role (and a name or pattern), the
        control is looked for again when it goes before it is pressed (its page was being replaced)."""
        if not isinstance(node_or_role, Node):
            def attempt():
                node = self.find(node_or_role, name, within, pattern, timeout=timeout, enabled=True)
                return self.press(node, timeout=min(timeout, 5))
            return wait_for(attempt, f"{node_or_role} named {name or pattern!r} to be pressed", timeout=timeout)
        node = node_or_role
        x, y, w, h = self.settled(node, timeout=timeout)
        log(f"press {node}")
        # (An action whose slot opens a modal dialog answers the bus only when the dialog closes, so the
        # action's call is not waited for.)
        if w > 0 and h > 0 and x >= 0 and y >= 0 and x + w <= self.size[0] and y + h <= self.size[1] \
                and self._hit(node, x + w // 2, y + h // 2):
            self.click((x + w // 2, y + h // 2))
            return node
        action = node.acc.get_action_iface()
        if action is None or action.get_n_actions() == 0:
            raise Failure(f"{node} can be neither clicked nor pressed")
        names = [action.get_action_name(i) for i in range(action.get_n_actions())]
        index = next((i for i, n in enumerate(names) if n.lower() in ("press", "click", "toggle", "activate")), 0)
        _atspi.set_timeout(1000, 60000)
        try:
            action.do_action(index)
        except Exception as error:
            if "reply" not in str(error).lower():
                raise
        finally:
            _atspi.set_timeout(-1, 60000)
        _pump()
        return node

    def settled(self, node, timeout=DEFAULT_TIMEOUT, look=0.06):
        """The control's extents once it shows and stands still: the same place read twice, look seconds
        apart (a layout that is still moving, a notice pushing the row, a menu still opening moves it between
        the two). Fails when it goes or keeps moving."""
        last, gone = [], []

        def still():
            self.check_alive()
            states = node.acc.get_state_set()
            component = node.acc.get_component_iface()
            if component is None or states.contains(_atspi.StateType.DEFUNCT):
                gone.append(node)  # its object was replaced (a listing rebuilt its rows) or closed
                return True
            if not states.contains(_atspi.StateType.SHOWING):
                last.clear()
                return None
            r = component.get_extents(_atspi.CoordType.SCREEN)
            place = (r.x, r.y, r.width, r.height)
            steady = last == [place]
            last[:] = [place]
            return place if steady else None
        place = wait_for(still, f"{node} to show and stand still", timeout=timeout, interval=look, growth=1.0)
        if gone:
            raise Failure(f"{node} went away before it was pressed")
        return place

    def _hit(self, node, x, y):
        """Whether the control is what its window has at that point (not scrolled under another part)."""
        try:
            window = node.acc
            while window.get_parent() is not None and window.get_parent().get_role_name() != "application":
                window = window.get_parent()
            return self._deepest(window, x, y, node.acc)
        except Exception:
            return False

    def _deepest(self, acc, x, y, wanted, depth=0):
        if acc == wanted:
            return True
        if depth > 40:
            return False
        c = acc.get_component_iface()
        if c is None:
            return False
        child = c.get_accessible_at_point(x, y, _atspi.CoordType.SCREEN)
        if child is None or child == acc:
            return False
        return self._deepest(child, x, y, wanted, depth + 1)

    def focus(self, node):
        c = node.acc.get_component_iface()
        if c is not None:
            c.grab_focus()
        wait_for(lambda: "focused" in {_atspi.StateType(s).value_nick for s in node.acc.get_state_set().get_states()},
                 f"{node} to take the keyboard focus", timeout=10)

    def type_into(self, node, text, replace=True):
        """Focuses a field and types into it on the keyboard, as a user does."""
        log(f"type {text!r} into {node}")
        self.focus(node)
        if replace:
            self.keys("ctrl+a", "BackSpace")
        if text:
            self.xdotool("type", "--delay", "10", "--", text)
        if node.role == "password text":  # reads as bullets: the count is what shows
            wait_for(lambda: node.acc.get_text_iface().get_character_count() == len(text),
                     f"{node} to hold {len(text)} characters", timeout=10)
            return
        wait_for(lambda: self.text_of(node).endswith(text) if not replace else self.text_of(node) == text,
                 f"{node} to read {text!r}", timeout=10)

    def set_text(self, node, text):
        """Puts text into a field the way a paste does, for texts a keyboard map lacks."""
        self.focus(node)
        e = node.acc.get_editable_text_iface()
        e.set_text_contents(text)
        wait_for(lambda: self.text_of(node) == text, f"{node} to read {text!r}", timeout=10)

    def keys(self, *keys):
        log("keys " + " ".join(keys))
        self.xdotool("key", "--delay", "30", *keys)

    def xdotool(self, *argv):
        r = subprocess.run(["xdotool", *argv], env=self.desktop.env, capture_output=True, timeout=30)
        if r.returncode != 0:
            raise Failure(f"xdotool {' '.join(argv)} failed: {r.stderr.decode(errors='replace')}")
        return r.stdout.decode()

    def extents(self, node):
        c = node.acc.get_component_iface()
        if c is None:  # its object was replaced (a listing rebuilt its rows) or closed
            raise Failure(f"{node} went away")
        r = c.get_extents(_atspi.CoordType.SCREEN)
        return r.x, r.y, r.width, r.height

    def centre(self, node):
        x, y, w, h = self.extents(node)
        return x + w // 2, y + h // 2

    def _xtest(self, *events):
        """Sends pointer events through XTest: ("move", x, y), ("down", button), ("up", button)."""
        from Xlib import X
        from Xlib.ext import xtest
        d = self.x_display()
        for event in events:
            if event[0] == "move":
                xtest.fake_input(d, X.MotionNotify, x=event[1], y=event[2])
            elif event[0] == "down":
                xtest.fake_input(d, X.ButtonPress, event[1])
            elif event[0] == "up":
                xtest.fake_input(d, X.ButtonRelease, event[1])
            d.sync()

    def click(self, node_or_xy, button=1, double=False):
        x, y = node_or_xy if isinstance(node_or_xy, tuple) else self.centre(node_or_xy)
        log(f"click {button} at {x},{y}" + (f" on {node_or_xy}" if isinstance(node_or_xy, Node) else ""))
        self._xtest(("move", x, y))
        for i in range(2 if double else 1):
            self._xtest(("down", button), ("up", button))

    def drag(self, source, target, modifier=None):
        """Presses on source, moves in steps to target and lets go (a real drag through XTest)."""
        sx, sy = source if isinstance(source, tuple) else self.centre(source)
        tx, ty = target if isinstance(target, tuple) else self.centre(target)
        log(f"drag {sx},{sy} -> {tx},{ty}")
        self._xtest(("move", sx, sy))
        if modifier:
            self.xdotool("keydown", modifier)
        self._xtest(("down", 1))
        steps = 12
        for i in range(1, steps + 1):
            self._xtest(("move", sx + (tx - sx) * i // steps, sy + (ty - sy) * i // steps))
            time.sleep(0.03)  # the pointer's pace: a drag is a motion over time, not a wait for a state
        self._xtest(("up", 1))
        if modifier:
            self.xdotool("keyup", modifier)

    def activate(self, window_node):
        """Raises and focuses a top-level window as a click on its title bar does."""
        x, y, w, h = self.extents(window_node)
        self.click((x + w // 2, y + 5))

    def close_window(self, title):
        """Clicks the close button in the title bar the window manager draws around the window."""
        wins = [w for w in self.x_windows() if w[5] == title]
        if not wins:
            raise Failure(f"no window titled {title!r} to close")
        d = self.x_display()
        frame = d.create_resource_object("window", wins[0][0])
        root = d.screen().root
        while True:
            parent = frame.query_tree().parent
            if parent.id == root.id:
                break
            frame = parent
        g = frame.get_geometry()
        # The window manager's theme puts the close button last in the title bar, 8 pixels in from the
        # frame's top right corner.
        self.click((g.x + g.width - 10, g.y + 8))

    # -- measurements ------------------------------------------------------------------------------------------
    def rss_kib(self):
        with open(f"/proc/{self.app.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def x_windows(self):
        """The program's mapped top-level X windows: (id, x, y, width, height, title)."""
        from Xlib import X
        d = self.x_display()
        pid_atom = d.intern_atom("_NET_WM_PID")
        name_atom = d.intern_atom("_NET_WM_NAME")
        utf8 = d.intern_atom("UTF8_STRING")
        out = []
        # The window manager's list of the clients it manages, where it keeps one: a read of each client
        # rather than a walk over every window of the screen.
        clients = d.screen().root.get_full_property(d.intern_atom("_NET_CLIENT_LIST"), X.AnyPropertyType)
        if clients is not None and clients.value is not None and len(clients.value):
            root = d.screen().root
            for wid in clients.value:
                c = d.create_resource_object("window", wid)
                try:
                    pid = c.get_full_property(pid_atom, X.AnyPropertyType)
                    if pid is None or not pid.value or pid.value[0] != self.app.pid:
                        continue
                    attrs = c.get_attributes()
                    if attrs.map_state != X.IsViewable or attrs.override_redirect:
                        continue
                    g = c.get_geometry()
                    pos = c.translate_coords(root, 0, 0)
                    title = c.get_full_property(name_atom, utf8)
                except Exception:
                    continue  # went away while read
                out.append((c.id, -pos.x, -pos.y, g.width, g.height,
                            title.value.decode(errors="replace") if title else ""))
            return out

        def visit(w):
            try:
                tree = w.query_tree()
            except Exception:
                return
            for c in tree.children:
                try:
                    pid = c.get_full_property(pid_atom, X.AnyPropertyType)
                    attrs = c.get_attributes()
                except Exception:
                    continue
                if pid is not None and pid.value and pid.value[0] == self.app.pid:
                    if attrs.map_state == X.IsViewable and not attrs.override_redirect:
                        g = c.get_geometry()
                        pos = c.translate_coords(d.screen().root, 0, 0)
                        title = c.get_full_property(name_atom, utf8)
                        out.append((c.id, -pos.x, -pos.y, g.width, g.height,
                                    title.value.decode(errors="replace") if title else ""))
                else:
                    visit(c)
        visit(d.screen().root)
        return out

    def ping(self, timeout=1.0):
        """Round trip of a _NET_WM_PING to the program's first window: how long its interface thread took
        to answer. Fails when it takes longer than the timeout."""
        from Xlib import X, protocol
        wins = self.x_windows()
        if not wins:
            raise Failure("the program shows no window to ping")
        d = self.x_display()
        root = d.screen().root
        if not self._ping_listening:
            root.change_attributes(event_mask=X.StructureNotifyMask)  # where the reply is sent
            self._ping_listening = True
        while d.pending_events():
            d.next_event()  # what came since the last ping: not this one's answer
        protocols = d.intern_atom("WM_PROTOCOLS")
        ping_atom = d.intern_atom("_NET_WM_PING")
        win = d.create_resource_object("window", wins[0][0])
        stamp = int(time.monotonic() * 1000) & 0xFFFFFFFF
        ev = protocol.event.ClientMessage(window=win, client_type=protocols,
                                          data=(32, [ping_atom, stamp, win.id, 0, 0]))
        started = time.monotonic()
        win.send_event(ev, event_mask=X.NoEventMask)
        d.flush()
        while True:
            remaining = started + timeout - time.monotonic()
            if remaining <= 0:
                raise Failure(f"the interface thread did not answer a ping within {timeout:.1f} s")
            if d.pending_events() == 0:
                import select
                select.select([d.fileno()], [], [], min(remaining, 0.05))
                continue
            e = d.next_event()
            if (e.type == X.ClientMessage and e.client_type == protocols and e.data[1][0] == ping_atom
                    and e.data[1][1] == stamp):
                took = time.monotonic() - started
                self.longest_pause = max(self.longest_pause, took)
                return took

    # -- readability ------------------------------------------------------------------------------------------
    def screen_image(self):
        """The screen as drawn now: (width, height, bytes of RGB triples, row by row)."""
        r = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.desktop.env, timeout=30,
                           capture_output=True)
        if r.returncode != 0:
            raise Failure(f"no screenshot: {r.stderr.decode(errors='replace')}")
        data = r.stdout
        fields, at = [], 0
        while len(fields) < 4:  # magic, width, height, maximum; comments start with '#'
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at) + 1
                continue
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure(f"unexpected screenshot format {fields}")
        width, height = int(fields[1]), int(fields[2])
        return width, height, data[at + 1:at + 1 + width * height * 3]

    @staticmethod
    def _luminance(rgb):
        def channel(v):
            v /= 255
            return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
        r, g, b = (channel(v) for v in rgb)
        return 0.2126 * r + 0.7152 * g + 0.0722 * b

    @classmethod
    def contrast(cls, a, b):
        """The contrast ratio of two RGB colours, 1 to 21."""
        la, lb = sorted((cls._luminance(a), cls._luminance(b)), reverse=True)
        return (la + 0.05) / (lb + 0.05)

    TEXT_ROLES = ("label", "push button", "toggle button", "check box", "radio button", "page tab", "menu item",
                  "heading", "static")

    def contrast_failures(self, window=None, minimum=4.5, roles=TEXT_ROLES, image=None, nodes=None, boxes=None):
        """The texts shown in a window (or on the whole screen) that read at less than minimum against their
        background, measured on the screen: for each control of one of the roles with a name, the most common
        colour of its area is the background and the strongest contrast of any pixel with it is its text's.
        Returns (role, name, ratio, background as #rrggbb) for each that fails; the crawl calls it for every
        window it opens, in each theme, with the nodes it has read of it already. boxes: the extents of those
        nodes (read in one go, TreeReader.extents_of); each area is then cut to the part its ancestors show,
        so a row half scrolled out of its scroll area is measured where it is drawn."""
        width, height, pixels = image or self.screen_image()
        failures = []
        shown = []  # (depth, x0, y0, x1, y1) of the ancestors of the node at hand, outermost first
        for index, node in enumerate(nodes if nodes is not None else self.find_all(within=window)):
            if boxes is not None:
                while shown and shown[-1][0] >= node.depth:
                    shown.pop()
                box = boxes[index]
                if box is None:
                    continue
                x, y, w, h = box
                x0, y0, x1, y1 = x, y, x + w, y + h
                for _, a0, b0, a1, b1 in shown:
                    x0, y0, x1, y1 = max(x0, a0), max(y0, b0), min(x1, a1), min(y1, b1)
                shown.append((node.depth, x0, y0, x1, y1))
            if node.role not in roles or not (node.name or "").strip() or "enabled" not in node.states:
                continue
            if boxes is None:
                try:
                    x, y, w, h = self.extents(node)
                except Exception:
                    continue
                x0, y0, x1, y1 = x, y, x + w, y + h
            x0, y0, x1, y1 = max(0, x0), max(0, y0), min(width, x1), min(height, y1)
            if x1 - x0 < 4 or y1 - y0 < 4:
                continue
            area = b"".join(pixels[(row * width + x0) * 3:(row * width + x1) * 3] for row in range(y0, y1))
            counts = collections.Counter(zip(area[0::3], area[1::3], area[2::3]))
            background = max(counts, key=counts.get)
            ratio = max(self.contrast(background, colour) for colour in counts)
            if ratio < minimum:
                failures.append((node.role, node.name, round(ratio, 2), "#" + bytes(background).hex()))
        return failures

    def qt_complaints(self):
        """The warnings, errors and fatal messages Qt and the program wrote to the program's output, less
        the ones HARMLESS_QT_MESSAGES lists."""
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        return [line for line in lines if QT_COMPLAINT.match(line)
                and not any(pattern.search(line) for pattern in HARMLESS_QT_MESSAGES.values())]

    # -- failure evidence --------------------------------------------------------------------------------------
    def save_evidence(self, label=None):
        base = os.path.join(self.artifacts, label or self.name)
        os.makedirs(self.artifacts, exist_ok=True)
        with contextlib.suppress(Exception):
            subprocess.run(["import", "-window", "root", base + ".png"], env=self.desktop.env, timeout=30,
                           capture_output=True)
            log(f"screenshot: {base}.png")
        with contextlib.suppress(Exception):
            with open(base + ".tree.txt", "w") as f:
                for n in self.nodes(showing_only=False, prune=True, descriptions=True):
                    f.write("  " * n.depth + f"{n.role} {n.name!r} [{' '.join(sorted(n.states))}]\n")
            log(f"accessible tree: {base}.tree.txt")
        with contextlib.suppress(Exception):
            shutil.copy(self.log_path, base + ".program.log")
            log(f"program output: {base}.program.log")
        for folder, _, files in os.walk(self.home):
            for name in files:
                if re.fullmatch(r"cirrodesk_app(_w\d+)?\.log", name):
                    with contextlib.suppress(Exception):
                        shutil.copy(os.path.join(folder, name), f"{base}.{name}")
                        log(f"application log: {base}.{name}")


def scenario(name, **session_options):
    """Decorator for a scenario's main: runs it in a session, keeps the evidence when it fails, always
    cleans up; exits 0 on success, 1 on failure."""
    def wrap(body):
        def main():
            # A walk ended from outside (a test runner's SIGTERM, a hang-up) fails where it stands, with its
            # evidence, and ends what it started; the home's guard covers a SIGKILL.
            def ended_from_outside(number, frame):
                for other in (signal.SIGTERM, signal.SIGHUP):
                    signal.signal(other, signal.SIG_IGN)  # a second signal must not cut the clean-up short
                raise Failure(f"ended by {signal.Signals(number).name}")
            for number in (signal.SIGTERM, signal.SIGHUP):
                signal.signal(number, ended_from_outside)
            s = Session(name, **session_options)
            status = 0
            try:
                body(s)
                complaints = s.qt_complaints()
                if complaints:
                    for line in complaints:
                        log(f"program output: {line}")
                    raise Failure(f"{len(complaints)} warnings or errors in the program's output (listed above)")
                log(f"{name}: passed (longest interface pause {s.longest_pause * 1000:.0f} ms)")
            except BaseException as error:
                status = 1
                traceback.print_exc()
                log(f"{name}: FAILED: {error}")
                with contextlib.suppress(Exception):
                    s.save_evidence()
            finally:
                s.close()
            sys.exit(status)
        return main
    return wrap


# -- the desktop's parts a user reaches with the mouse -----------------------------------------------------------
def tray_icon(session):
    """Centre of the program's icon in the panel's tray: the small window of the program that the panel
    embeds (every window of the program carries the embedding property; only the icon is this small)."""
    from Xlib import X
    d = session.x_display()
    xembed = d.intern_atom("_XEMBED_INFO")
    pid_atom = d.intern_atom("_NET_WM_PID")
    found = []

    def visit(w):
        try:
            children = w.query_tree().children
        except Exception:
            return
        for c in children:
            try:
                pid = c.get_full_property(pid_atom, X.AnyPropertyType)
                info = c.get_full_property(xembed, X.AnyPropertyType)
                attrs = c.get_attributes()
            except Exception:
                continue
            if (pid is not None and pid.value[0] == session.app.pid and info is not None
                    and attrs.map_state == X.IsViewable):
                g = c.get_geometry()
                if g.width > 64 or g.height > 64:
                    continue  # a window of the program, not its icon
                pos = c.translate_coords(d.screen().root, 0, 0)
                found.append((-pos.x + g.width // 2, -pos.y + g.height // 2))
            visit(c)
    visit(d.screen().root)
    return found[0] if found else None


def dismiss_first_start(session, wizard=True):
    """What a first start shows before the main window is free: the onboarding wizard (skipped) and the
    phone app's announcement (closed), when the session's profile has it still to come."""
    if wizard:
        session.press("push button", "▷ Skip wizard", timeout=60)
    if not session.announcement:
        wait_for(lambda: not [w for w in session.windows() if w.role == "dialog"], "the wizard to close")
        return
    announcement = session.window(match=lambda w: w.role == "dialog" and session.exists(
        "label", "Cirrodesk Mobile", within=w), timeout=30)
    session.press(session.find_all("push button", within=announcement)[0])  # its close button, top right
    wait_for(lambda: not [w for w in session.windows() if w.role == "dialog"], "the announcement to close")


def states(node):
    return {_atspi.StateType(v).value_nick.replace("-", " ") for v in node.acc.get_state_set().get_states()}


def check_box_of_row(session, label, within=None):
    """The check box of a settings row: the box that shares its row with the label's text."""
    text = session.find("label", label, within=within)
    row = text.acc.get_parent()
    for i in range(row.get_child_count()):
        c = row.get_child_at_index(i)
        if c is not None and c.get_role_name() == "check box":
            return Node(c, "check box", c.get_name() or "", "", set(), 0, "")
    raise Failure(f"no check box in the row of {label!r}")


def main_window(session):
    return session.window(match=lambda w: w.role == "frame" and w.name.startswith("Cirrodesk"))


# -- popup menus ----------------------------------------------------------------------------------------------------
def popup_menu(session, open_menu=None, entry=None, timeout=DEFAULT_TIMEOUT):
    """The entries by name of a popup menu, found through the focus its first entry takes (the bridge lists no
    popup among the program's windows). open_menu() opens it (right_click(), tray_icon_click(), the press of a
    button with a menu); without it the menu is open already. A Down before the menu shows is lost, and under load
    the focus of a menu that just closed can be reported late: the key goes again a few times, then the menu is
    opened again (after an Escape when a menu took the focus: it may still be open). With entry, the menu counts
    once it holds that entry, shown where it stays."""
    def entry_focused():
        acc = session.focused_event
        return acc if acc is not None and acc.get_role_name() in MENU_ROLES else None

    def attempt():
        if open_menu is not None:
            open_menu()
        seen = False
        for _ in range(3):
            session.focused_event = None
            session.keys("Down")
            with contextlib.suppress(Failure):
                acc = wait_for(entry_focused, "an entry of the menu to take the focus", timeout=2)
                seen = True
                entries = session.menu_items(Node(acc, acc.get_role_name(), acc.get_name() or "", "", set(), 0, ""))
                if entry is None or (entry in entries and _menu_entry_settled(session, entries[entry])):
                    return entries
        if seen and open_menu is not None:
            session.keys("Escape", "Escape")
        return None
    return wait_for(attempt, f"the menu to show {entry!r}" if entry else "the menu to open", timeout=timeout)


def choose(session, open_menu, entry, timeout=DEFAULT_TIMEOUT):
    """Opens a popup menu with open_menu() and presses its entry; when the entry goes before it is pressed (a
    listing that reloads closes the menu of its row), the menu is opened again."""
    def attempt():
        entries = popup_menu(session, open_menu, entry, timeout=min(timeout, 10))
        try:
            return session.press(entries[entry], timeout=2)
        except Failure:
            with contextlib.suppress(Exception):
                if entries[entry].acc.get_state_set().contains(_atspi.StateType.SHOWING):
                    session.keys("Escape")  # the menu still open goes before it is opened again
            raise
    return wait_for(attempt, f"the menu's {entry!r} to be pressed", timeout=timeout)


def _menu_entry_settled(session, node):
    """Whether an entry is shown on screen and stays where it is (a menu that is closing, whose focus was
    reported late, is not)."""
    try:
        x, y, w, h = session.settled(node, timeout=0.5)
    except Failure:
        return False
    return w > 0 and h > 0 and x >= 0 and y >= 0


def right_click(session, target):
    """An opener for popup_menu: a right click on target (a node or a point), or on what target() gives, looked up
    again on each try (rows are rebuilt when a listing reloads)."""
    def click():
        where = target() if callable(target) else target
        if not isinstance(where, tuple):
            x, y, w, h = session.settled(where, timeout=5)
            where = (x + w // 2, y + h // 2)
        session.click(where, button=3)
    return click


def tray_icon_click(session):
    """An opener for popup_menu: a right click on the program's icon in the tray."""
    return right_click(session, lambda: wait_for(lambda: tray_icon(session), "the program's icon in the tray"))


def write_files(root, files):
    """Writes {relative path: bytes} below root, making the folders on the way."""
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SftpPeer:
    """`rclone serve sftp` over a folder, on a free loopback port, with a user and password."""

    def __init__(self, session, root, user="e2e", password="peer-secret-1"):
        self.root, self.user, self.password = root, user, password
        os.makedirs(root, exist_ok=True)
        self.port = None
        for _ in range(5):
            port = free_port()
            # A peer of the desktop's, not of the program: the check for processes left running passes it by.
            env = dict(os.environ, HOME=session.home, CIRRODESK_E2E_DESKTOP="1")
            self.process = subprocess.Popen(
                ["rclone", "serve", "sftp", root, "--addr", f"127.0.0.1:{port}", "--user", user, "--pass", password,
                 "--config", "/dev/null"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE, start_new_session=True)
            session.desktop.processes.append(self.process)
            import socket
            try:
                wait_for(lambda: self.process.poll() is None and socket.create_connection(("127.0.0.1", port), 1).close()
                         is None, "the sftp peer to listen", timeout=20)
                self.port = port
                return
            except Failure:
                self.process.kill()
        raise Failure("the sftp peer did not start")


def _luminance(rgb):
    def channel(c):
        c /= 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def contrast_ratio(a, b):
    la, lb = sorted((_luminance(a), _luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def screen_pixels(session, x, y, w, h):
    """The screen's pixels in a rectangle, as (r, g, b) tuples row by row."""
    from Xlib import X
    image = session.x_display().screen().root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    return [(data[i + 2], data[i + 1], data[i]) for i in range(0, w * h * 4, 4)]


def text_contrast(session, node):
    """Contrast between the background of a row's cell (its most common colour) and its text (the pixel
    that differs most from that background)."""
    from collections import Counter
    x, y, w, h = session.extents(node)
    pixels = screen_pixels(session, x, y, max(1, w), max(1, h))
    background = Counter(pixels).most_common(1)[0][0]
    text = max(pixels, key=lambda p: contrast_ratio(p, background))
    return contrast_ratio(text, background), background, text


def wait_until_gone(session, window, timeout=5):
    """True once the window is no longer among the program's shown windows on two reads running, 60 ms apart
    (a window whose state could not be read for a moment is not gone); False when it stays."""
    deadline = time.monotonic() + timeout
    absent_before = False
    while True:
        absent = not any(object_path(w) == object_path(window) or (w.name == window.name and w.role == window.role)
                         for w in session.windows())
        if absent and absent_before:
            return True
        absent_before = absent
        if not absent and time.monotonic() > deadline:
            return False
        _pump()
        time.sleep(0.06)  # the second read's distance from the first


# -- batch, compare and mounts: submenus and mounts ----------------------------------------------------------------
def submenu_entries(session, item):
    """Opens the submenu of a menu entry with a click and gives its entries by name, once it lists some."""
    session.press(item)
    last = []

    def read():
        out = {}
        places = []
        for i in range(item.acc.get_child_count()):
            menu = item.acc.get_child_at_index(i)
            for j in range(menu.get_child_count() if menu is not None else 0):
                c = menu.get_child_at_index(j)
                if c is not None and c.get_role_name() != "separator" and "showing" in {
                        _atspi.StateType(v).value_nick for v in c.get_state_set().get_states()}:
                    node = Node(c, c.get_role_name(), c.get_name() or "", "", set(), 0, "")
                    x, y, w, h = session.extents(node)
                    # Listed before the popup has its place: not yet where a click reaches it.
                    if w <= 0 or h <= 0 or x < 0 or y < 0 or x + w > session.size[0] or y + h > session.size[1]:
                        return {}
                    out[node.name] = node
                    places.append((x, y, w, h))
        # The same places twice running: the popup has stopped moving.
        settled = out and places == last
        last[:] = places
        return out if settled else {}
    return wait_for(read, f"the entries of {item}'s submenu", timeout=5)


def unmount_all_below(root):
    """Lazily unmounts every FUSE mount below root (what a failed walk leaves), so its folder can go."""
    with open("/proc/mounts") as f:
        points = [line.split()[1] for line in f if line.split()[1].startswith(root.rstrip("/") + "/")]
    for point in points:
        subprocess.run(["fusermount3", "-uz", point], capture_output=True, timeout=20)


def row_in_sight(session, name, within=None, timeout=DEFAULT_TIMEOUT):
    """The shown row of that name in a list or tree, read past the first rows the tree walk stops at (a
    folder picker scrolled to its start folder shows rows far down its list)."""
    def look():
        session.check_alive()
        for view in session.find_all(("list", "tree", "table", "tree table"), within=within):
            count = view.acc.get_child_count()
            for i in range(min(count, 5000)):
                c = view.acc.get_child_at_index(i)
                if c is not None and (c.get_name() or "") == name and \
                        c.get_state_set().contains(_atspi.StateType.SHOWING):
                    return Node(c, c.get_role_name(), name, "", set(), 0, "")
        return None
    return wait_for(look, f"a row named {name!r} in sight", timeout=timeout)


def child_named(view, name):
    """The child of a list or tree of that name, shown or not (a row scrolled out of the view is still a
    child); fails when there is none, so that a wait for it goes on."""
    for i in range(min(view.acc.get_child_count(), 5000)):
        c = view.acc.get_child_at_index(i)
        if c is not None and (c.get_name() or "") == name:
            return Node(c, c.get_role_name(), name, "", set(), 0, "")
    raise Failure(f"no row named {name!r}")


# -- a fast read of a subtree (the crawl's) ------------------------------------------------------------------------
class TreeReader:
    """Reads a subtree of the program's accessibles over the accessibility bus itself, with the calls of one
    level of the tree in flight together: the program answers them one after the other while the reader waits
    once per level instead of once per call. What it returns reads as Session.nodes() does (depth first, the
    same pruning); a node's accessible object is looked up from its child indices when it is first used."""

    def __init__(self, session):
        from gi.repository import Gio
        self.session = session
        env = session.desktop.env
        bus = Gio.DBusConnection.new_for_address_sync(
            env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        address = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, None,
                                Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
        bus.close_sync(None)
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.state_nicks = {}
        for value in range(64):
            with contextlib.suppress(Exception):
                self.state_nicks[value] = _atspi.StateType(value).value_nick.replace("-", " ")

    def _calls(self, bus_name, calls):
        """Sends every (path, interface, method, arguments) at once; their answers (None for an error)."""
        from gi.repository import Gio, GLib
        answers = [None] * len(calls)
        pending = [len(calls)]

        def done(connection, result, index):
            try:
                answers[index] = connection.call_finish(result).unpack()
            except GLib.Error:
                answers[index] = None
            pending[0] -= 1

        for index, (path, interface, method, arguments) in enumerate(calls):
            self.bus.call(bus_name, path, interface, method, arguments, None, Gio.DBusCallFlags.NONE, 10000, None,
                          done, index)
        context = GLib.MainContext.default()
        while pending[0]:
            context.iteration(True)
        return answers

    def _states(self, bits):
        return {self.state_nicks.get(32 * word + bit, str(32 * word + bit))
                for word, mask in enumerate(bits) for bit in range(32) if mask & (1 << bit)}

    def windows(self, root):
        """The shown children of the program's accessible (its top-level windows and dialogs)."""
        from gi.repository import GLib
        accessible = "org.a11y.atspi.Accessible"
        bus_name = root.app.bus_name
        children = self._calls(bus_name, [(root.path, accessible, "GetChildren", None)])[0]
        if children is None:
            return []
        paths = [path for _, path in children[0]]
        calls = []
        for path in paths:
            calls += [(path, accessible, "GetRoleName", None), (path, accessible, "GetState", None),
                      (path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (accessible, "Name")))]
        answers = self._calls(bus_name, calls) if calls else []
        out = []
        for i, path in enumerate(paths):
            role, state, name = answers[3 * i:3 * i + 3]
            if role is None or state is None or name is None or "showing" not in self._states(state[0]):
                continue  # went away while read, or hidden
            out.append(_ReadNode(root, (i,), path, role[0], name[0] or "", set(), 1))
        return out

    def extents_of(self, nodes):
        """The screen extents (x, y, width, height) of each of the nodes it read, asked all at once; None for
        one that went away."""
        from gi.repository import GLib
        if not nodes:
            return []
        calls = [(n.object_path, "org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,))) for n in nodes]
        return [tuple(answer[0]) if answer else None for answer in self._calls(nodes[0].root.app.bus_name, calls)]

    def nodes(self, root, showing_only=True, prune=True, max_depth=60):
        from gi.repository import GLib
        bus_name = root.app.bus_name
        accessible = "org.a11y.atspi.Accessible"
        properties = "org.freedesktop.DBus.Properties"
        out = []
        level = [(root.path, 0, ())]
        while level:
            calls = []
            for path, depth, indices in level:
                calls += [(path, accessible, "GetRoleName", None), (path, accessible, "GetState", None),
                          (path, properties, "Get", GLib.Variant("(ss)", (accessible, "Name"))),
                          (path, properties, "Get", GLib.Variant("(ss)", (accessible, "ChildCount")))]
            answers = self._calls(bus_name, calls)
            below, child_calls = [], []
            for k, (path, depth, indices) in enumerate(level):
                role, state, name, count = answers[4 * k:4 * k + 4]
                if role is None or state is None or name is None or count is None:
                    continue  # went away while read
                role, name, count = role[0], name[0] or "", count[0]
                states = self._states(state[0])
                if showing_only and depth > 0 and "showing" not in states and role not in ("frame", "dialog", "window"):
                    continue
                out.append(_ReadNode(root, indices, path, role, name, states, depth))
                if depth >= max_depth or count <= 0:
                    continue
                if prune and role in PRUNED_ROLES:
                    for i in range(min(count, 40)):
                        child_calls.append((path, accessible, "GetChildAtIndex", GLib.Variant("(i)", (i,))))
                        below.append((depth + 1, indices + (i,)))
                else:
                    child_calls.append((path, accessible, "GetChildren", None))
                    below.append((depth, indices, min(count, 2000)))
            level = []
            for spec, answer in zip(below, self._calls(bus_name, child_calls) if child_calls else []):
                if answer is None:
                    continue
                if len(spec) == 2:  # one child of a pruned list
                    level.append((answer[0][1], spec[0], spec[1]))
                else:
                    depth, indices, limit = spec
                    for i, (_, child_path) in enumerate(answer[0][:limit]):
                        level.append((child_path, depth + 1, indices + (i,)))
        out.sort(key=lambda n: n.indices)
        return out


def object_path(node):
    """Where a node's accessible lives on the bus: two reads of the same object give the same path."""
    return node.object_path if isinstance(node, _ReadNode) else node.acc.path


class _ReadNode(Node):
    """A node of TreeReader: its accessible object is found by its child indices below the root when used."""
    __slots__ = ("root", "indices", "object_path", "_acc")

    def __init__(self, root, indices, object_path, role, name, states, depth):
        self.root, self.indices, self.object_path, self._acc = root, indices, object_path, None
        super().__init__(None, role, name, "", states, depth, "".join(f"/{i}" for i in indices))

    @property
    def acc(self):
        if self._acc is None:
            acc = self.root
            for i in self.indices:
                acc = acc.get_child_at_index(i) if acc is not None else None
            if (acc is None or acc.path != self.object_path) and len(self.indices) == 1:
                # A window read before another one before it closed: it stands at another index now.
                acc = next((c for c in (self.root.get_child_at_index(i) for i in range(self.root.get_child_count()))
                            if c is not None and c.path == self.object_path), None)
            if acc is None or acc.path != self.object_path:
                raise Failure(f"{self.role} {self.name!r} went away")
            self._acc = acc
        return self._acc

    @acc.setter
    def acc(self, value):
        self._acc = value


# -- listings and context menus ------------------------------------------------------------------------------------
MENU_ROLES = ("menu item", "check menu item", "radio menu item", "menu")


def listings(session, within=None):
    """The file listings (tables with a Name column) below within, in the order they stand on screen: left
    panel first."""
    found = []
    for n in session.nodes(within.acc if isinstance(within, Node) else within, showing_only=False):
        if n.role == "table" and any(c.role == "table column header" and c.name == "Name"
                                     for c in session.nodes(n.acc, showing_only=False, max_depth=1)):
            found.append(n)
    return sorted(found, key=lambda t: session.extents(t)[:2])


def listing_names(session, table):
    """The names in a listing's first column, top to bottom."""
    cells = [n for n in session.nodes(table.acc, showing_only=False, prune=False, max_depth=1) if n.role == "table cell"]
    columns = sum(1 for n in session.nodes(table.acc, showing_only=False, max_depth=1)
                  if n.role == "table column header")
    return [c.name for c in cells[0::max(1, columns)]]


def listing_cell(session, table, name):
    """The name cell of a listing's row."""
    for n in session.nodes(table.acc, showing_only=False, prune=False, max_depth=1):
        if n.role == "table cell" and n.name == name:
            return n
    raise Failure(f"no row {name!r} in the listing")


def in_sight(session, view, item, top=0, bottom=0, what=None, timeout=DEFAULT_TIMEOUT):
    """What item() finds in a scrolling view (a listing, a list), scrolled into the view's sight with the mouse
    wheel first when it lies below or above it: a click on a row half under the view's edge or its scroll bar
    lands on something else. top is the height of a header above the rows, bottom that of a scroll bar below."""
    def attempt():
        x, y, w, h = session.extents(view)
        node = item()
        cx, cy, cw, ch = session.extents(node)
        sw, sh = session.size
        if w <= 0 or h <= 0 or x < 0 or y < 0 or x + w > sw or y + h > sh or cw <= 0 or ch <= 0:
            # Read while the view was rebuilt: a wheel turned off the window would turn the desktop's instead.
            return None
        first, last = y + (top() if callable(top) else top), y + h - bottom
        middle, centre = cy + ch // 2, cx + cw // 2
        if not first + 4 <= middle <= last:
            wheel = 5 if middle > last else 4
        elif not x + 4 <= centre <= x + w - 20:  # sideways, clear of a vertical scroll bar
            wheel = 7 if centre > x + w - 20 else 6
        else:
            return node
        session._xtest(("move", x + w // 2, (first + last) // 2), ("down", wheel), ("up", wheel))
        return None
    return wait_for(attempt, what or "the row in sight", timeout=timeout)


def listing_row_in_sight(session, table, name, timeout=DEFAULT_TIMEOUT):
    """The name cell of a listing's row, scrolled into the listing's sight (the header is read on each try: a
    listing that reloads rebuilds it)."""
    def header_height():
        return session.extents(next(n for n in session.nodes(table.acc, showing_only=False, max_depth=1)
                                    if n.role == "table column header"))[3]
    return in_sight(session, table, lambda: listing_cell(session, table, name), top=header_height, bottom=14,
                    what=f"the row {name!r} in sight", timeout=timeout)


def rclone_obscure(secret):
    """A password as rclone.conf stores it."""
    return subprocess.run(["rclone", "obscure", secret], capture_output=True, text=True, check=True).stdout.strip()


def sftp_remote_conf(name, peer):
    """The rclone.conf section of an sftp remote on the peer, as rclone's own set-up writes it."""
    return (f"[{name}]\ntype = sftp\nhost = 127.0.0.1\nport = {peer.port}\nuser = {peer.user}\n"
            f"pass = {rclone_obscure(peer.password)}\n")


def write_rclone_conf(session, text):
    """rclone's default configuration file in the profile's home."""
    session._seed(None, None, text)


# -- the job dialog and the job manager --------------------------------------------------------------------------
def job_row_fields(session, dialog, label):
    """The text fields of a storage row of the job dialog (remote, then folder), found through the row's label."""
    title = session.find("label", label, within=dialog)
    return [n for n in session.nodes(title.acc.get_parent(), max_depth=1) if n.role == "text"]


def job_next_step(session, dialog, heading):
    """Next, then the next step shows what it is known by."""
    session.press("push button", "Next", within=dialog)
    session.find(name=heading, within=dialog)


def new_job(session, name, kind="Copy"):
    """Add Job from the ribbon's menu; the name and the type of the first step filled in."""
    choose(session, lambda: session.press("push button", "Add Job"), "Add Job")
    dialog = session.window("Add Job")
    session.type_into(session.find("text", "Job Name", within=dialog), name)
    session.press("radio button", kind, within=dialog)
    return dialog


def job_storage(session, dialog, source, remote, folder):
    """The storage step: a local source folder, the destination's remote and folder."""
    job_next_step(session, dialog, "Source:")
    session.type_into(job_row_fields(session, dialog, "Source:")[1], source)
    remote_field, folder_field = job_row_fields(session, dialog, "Destination:")
    if session.text_of(remote_field) != remote:
        session.type_into(remote_field, remote)
    session.type_into(folder_field, folder)


def job_manager(session, job):
    session.press("push button", "Job Manager")
    manager = session.window("Jobs")
    session.find("table cell", job, within=manager)
    return manager


def job_history(session, manager, job):
    """The job's history, opened from its row's History cell (scrolled to: the list is wider than the window)."""
    jobs = session.find("table", within=manager)
    session.press(in_sight(session, jobs, lambda: next(
        c for c in session.find_all("table cell", "History", within=jobs, showing_only=False))))
    return session.window(match=lambda w: session.exists("label", f"History of {job}", within=w))


if __name__ == "__main__" and len(sys.argv) == 4 and sys.argv[1] == "--guard":
    _run_guard(int(sys.argv[2]), sys.argv[3])
