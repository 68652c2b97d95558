#!/usr/bin/python3
"""End-to-end figures of the real program, taken as a user meets them: the cirrodesk binary on a desktop of its
own (tests/e2e/driver.py), driven with X input and read over the accessibility bus, its interface thread
watched with _NET_WM_PING round trips (pinger.py, a process of its own) and its memory read from /proc.

  figures.py BINARY [FIGURE ...]     FIGURE: startup, listing, listing-huge, history, compare, copy,
                                     copy-by-size, tabs
                                     (default: all of them, in that order)

Each figure is printed in the form scripts/bench reads: @bench<TAB>figure<TAB>value<TAB>floor<TAB>goal. The
floors are the daemon's own work for the same request, asked of a bare `rclone rcd` on loopback (the HTTP
answer read whole, not decoded): operations/list of the folder, both trees listed recursively, sync/copy of
the folder. Stalls are held to their goal over the round trip of a ping to the idle program (what the
measurement itself takes); the history's first rows over the time one look at the screen over the
accessibility bus takes.

The folders of files are made once below CIRRODESK_E2E_FIGURES_DATA (default: a folder beside this script's
build, see scripts/bench) and lent to each session's home while it runs (a rename, so a session starts at
once); CIRRODESK_E2E_FIGURES_REPEAT sets the repetitions of the small figures (default 5; the 1,000,000-file
listing and the history of 1,000,000 runs take 3).
"""
import collections
import contextlib
import json
import os
import re
import signal
import sqlite3
import statistics
import subprocess
import sys
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import driver as d  # noqa: E402

REPEAT = int(os.environ.get("CIRRODESK_E2E_FIGURES_REPEAT", "5"))
# CIRRODESK_E2E_FIGURES_SCALE divides every count (a quick look at the walks themselves, not a figure).
SCALE = int(os.environ.get("CIRRODESK_E2E_FIGURES_SCALE", "1"))
BIG, HUGE, COPY_FILES, TREE_FOLDERS = 100_000 // SCALE, 1_000_000 // SCALE, 10_000 // SCALE, max(1, 100 // SCALE)
HISTORY_RUNS = 1_000_000 // SCALE
HUGE_REPEAT = min(REPEAT, 3)
DATA = os.path.join(os.environ.get("CIRRODESK_E2E_FIGURES_DATA") or os.path.join(os.getcwd(), "e2e-figures-data"),
                    f"scale-{SCALE}")
CONF = "[disk]\ntype = local\n"  # a remote configured: a first start shows no wizard
POLL = 0.005  # seconds between two looks at the screen while a figure is timed
LISTING_CACHE_SECONDS = 4  # a listing's answer is kept 3 s for a second look at the same folder


def report(figure, value, floor, goal):
    print(f"@bench\t{figure}\t{value:.3f}\t" + ("-" if floor is None else f"{floor:.3f}") + f"\t{goal}", flush=True)


def median(values):
    return statistics.median(values) if values else 0.0


def mb(kib):
    return kib * 1024 / 1e6


# -- the folders of files ---------------------------------------------------------------------------------------
def _make_files(folder, names, size_of=None):
    os.makedirs(folder, exist_ok=True)
    for i, name in enumerate(names):
        with open(os.path.join(folder, name), "wb") as f:
            if size_of:
                f.write(size_of(i))


def _listing_folder(folder, count):
    # The names of the in-process figure; empty files, so that a million of them take no room beyond their
    # entries.
    _make_files(folder, (f"file_{count - i:07d}.dat" for i in range(count)))


def _compare_tree(folder, different):
    # 100 folders of 1,000 files; on the right one file in ten differs in size and a few are on one side only.
    # The others are empty (a tree of files with data would take a block for each).
    for f in range(TREE_FOLDERS):
        names = [f"f{i:04d}.txt" for i in range(1000)]
        if different:
            names = names[:-2] + [f"right_only_{f}.txt"]
        _make_files(os.path.join(folder, f"d{f:03d}"), names,
                    (lambda i: b"y" if i % 10 == 0 else b"") if different else None)


def _size_of_copy(i):
    # The same names as "ten", each of its own size (1 to COPY_FILES bytes), so that the order by size mixes
    # the names (7,919 is prime to 10,000): the smallest is copy_05000.bin.
    return 1 + (i * 7919 + COPY_FILES // 2) % COPY_FILES


FOLDERS = {
    "big": lambda p: _listing_folder(p, BIG),
    "huge": lambda p: _listing_folder(p, HUGE),
    "ten": lambda p: _make_files(p, (f"copy_{i:05d}.bin" for i in range(COPY_FILES)), lambda i: bytes(64)),
    "by-size": lambda p: _make_files(p, (f"copy_{i:05d}.bin" for i in range(COPY_FILES)),
                                     lambda i: bytes(_size_of_copy(i))),
    "left": lambda p: _compare_tree(p, False),
    "right": lambda p: _compare_tree(p, True),
}


def ensure_folder(name):
    """The data folder, made once; a marker says it is complete."""
    path = os.path.join(DATA, name)
    marker = os.path.join(DATA, f".{name}.complete")
    if not os.path.exists(marker):
        if os.path.exists(path):
            subprocess.run(["rm", "-rf", path], check=True)
        d.log(f"making the folder {name} in {DATA}")
        FOLDERS[name](path)
        open(marker, "w").close()
    return path


@contextlib.contextmanager
def lent(session, *names):
    """The data folders moved into the session's home (data/<name>) while the block runs, and back after."""
    os.makedirs(session.path("data"), exist_ok=True)
    moved = []
    try:
        for name in names:
            source = ensure_folder(name)
            os.rename(source, session.path("data", name))
            moved.append((session.path("data", name), source))
        yield [m[0] for m in moved]
    finally:
        for here, there in moved:
            if os.path.exists(here):
                os.rename(here, there)


# -- the daemon's own work: a bare rclone rcd ---------------------------------------------------------------
class BareDaemon:
    """`rclone rcd` on a free loopback port, without a password, with no configuration: the floor of the
    figures that the program asks of its own daemon."""

    def __init__(self, session):
        self.port = d.free_port()
        env = dict(os.environ, HOME=session.home, CIRRODESK_E2E_DESKTOP="1")
        self.process = subprocess.Popen(
            ["rclone", "rcd", "--rc-addr", f"127.0.0.1:{self.port}", "--rc-no-auth", "--config", "/dev/null"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        session.desktop.processes.append(self.process)
        d.wait_for(lambda: self.call("rc/noop", {})[1] is not None, "the bare daemon to answer", timeout=30)

    def call(self, method, body):
        """Milliseconds until the whole answer was read, and the answer's bytes."""
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}/{method}", data=json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
        started = time.monotonic()
        with urllib.request.urlopen(request, timeout=600) as answer:
            data = answer.read()
        return (time.monotonic() - started) * 1000, data

    def list_ms(self, folder, recurse=False):
        opt = {"showOrigIDs": True, "showHash": False}
        if recurse:
            opt["recurse"] = True
        ms, data = self.call("operations/list", {"fs": folder, "remote": "", "opt": opt})
        return ms, len(data)

    def explorer_list_ms(self, folder):
        """operations/list of a local folder as the explorer's listing asks for it: the disk's root as the fs and
        the folder's path below it as the remote (so every entry's path is the whole path, as the program reads
        it), its options, and a stats group of its own."""
        body = {"fs": "/", "remote": os.path.abspath(folder).lstrip("/"),
                "opt": {"showOrigIDs": True, "showHash": False}, "_group": f"figures/{time.monotonic_ns()}"}
        ms, data = self.call("operations/list", body)
        return ms, len(data)


# -- the interface thread -------------------------------------------------------------------------------------
class Pinger:
    """pinger.py on the program's main window while the block runs; worst and median round trip in ms."""

    def __init__(self, session):
        self.session = session

    def __enter__(self):
        window = d.wait_for(lambda: main_x_window(self.session), "the main window on the screen")
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "pinger.py"), str(window)],
                                        env=dict(os.environ, DISPLAY=self.session.desktop.env["DISPLAY"]),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise d.Failure("the pinger did not start")
        return self

    def __exit__(self, *exc):
        self.process.stdin.write("stop\n")
        self.process.stdin.flush()
        trips = []
        for line in self.process.stdout:
            if line.strip() == "end":
                break
            took, sent = line.split()
            trips.append((float(took), float(sent) / 1000))
        self.process.wait(10)
        self.trips = [t for t, _ in trips]
        self.worst = max(self.trips) if trips else 0.0
        # When the longest stall began (time.monotonic()), to say what the program was doing then.
        self.worst_at = max(trips)[1] if trips else 0.0
        self.median = median(self.trips)
        return False


def main_x_window(session):
    for w in session.x_windows():
        if w[5].startswith("Cirrodesk"):
            return w[0]
    return None


def idle_ping_ms(session, seconds=1.0):
    """The median round trip of a ping to the idle program: what measuring a stall costs by itself."""
    with Pinger(session) as p:
        time.sleep(seconds)  # pings for this long: a span of time, not a wait for a state
    return p.median


def poll(condition, what, timeout):
    """Looks at the screen every POLL seconds until condition() is true; the time it was first seen."""
    deadline = time.monotonic() + timeout
    while True:
        with contextlib.suppress(Exception):
            value = condition()
            if value:
                return time.monotonic(), value
        if time.monotonic() > deadline:
            raise d.Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(POLL)


def look_latency_ms(condition, count=20):
    """The median time one look at the screen (one condition() over the accessibility bus) takes, idle."""
    trips = []
    for _ in range(count):
        started = time.monotonic()
        with contextlib.suppress(Exception):
            condition()
        trips.append((time.monotonic() - started) * 1000)
        time.sleep(POLL)
    return median(trips) + POLL * 1000 / 2


def peak_reset(session):
    with open(f"/proc/{session.app.pid}/clear_refs", "w") as f:
        f.write("5")


def peak_kib(session):
    with open(f"/proc/{session.app.pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def rss_kib_of(pid):
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    return 0


def settled_rss_kib(session, timeout=10):
    """The resident memory once it stops moving (two readings half a second apart within 1 MiB)."""
    last = session.rss_kib()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(0.5)  # the pace of the readings
        now = session.rss_kib()
        if abs(now - last) < 1024:
            return now
        last = now
    return last


# -- the user's steps -----------------------------------------------------------------------------------------
@contextlib.contextmanager
def profile(name, conf=CONF):
    """A session with a profile of its own whose rclone.conf names a remote; on a failure it keeps the evidence
    (screenshot, accessible tree, program output); it always ends what it started."""
    s = d.Session(f"figures-{name}")
    try:
        os.makedirs(s.path(".config", "rclone"), exist_ok=True)
        with open(s.path(".config", "rclone", "rclone.conf"), "w") as f:
            f.write(conf)
        yield s
    except BaseException:
        s.save_evidence()
        raise
    finally:
        s.close()


def open_program(s):
    s.start()
    d.dismiss_first_start(s, wizard=False)
    return d.main_window(s)


def tables(s, window):
    """The file listings of the main window, left panel first."""
    found = [n for n in s.nodes(window.acc) if n.role == "table" and any(
        c.role == "table column header" and c.name == "Name" for c in s.nodes(n.acc, max_depth=1))]
    return sorted(found, key=lambda t: s.extents(t)[:2])


def footer_of(s, table):
    """The label under a listing that counts its files and folders."""
    panel = table.acc.get_parent()
    for i in range(panel.get_child_count()):
        c = panel.get_child_at_index(i)
        if c is not None and c.get_role_name() == "filler":
            for j in range(c.get_child_count()):
                label = c.get_child_at_index(j)
                if label is not None and label.get_role_name() == "label" and " files, " in (label.get_name() or ""):
                    return label
    raise d.Failure("no count under the listing")


def enter(s, window, name, count_pattern):
    """Double-clicks the folder's row in the left listing and waits for its count (not timed)."""
    left = tables(s, window)[0]
    s.click(s.find("table cell", name, within=left), double=True)
    d.wait_for(lambda: re.search(count_pattern, footer_of(s, tables(s, window)[0]).get_name()),
               f"the listing of {name}", timeout=120)


def cell_named(table_acc, name, limit=200):
    for i in range(min(table_acc.get_child_count(), limit)):
        c = table_acc.get_child_at_index(i)
        if c is not None and c.get_name() == name:
            return c
    return None


# -- start-up -------------------------------------------------------------------------------------------------
def launch(s, argv):
    """Starts argv as Session.start starts the program, without waiting for the accessibility bus."""
    env = {k: v for k, v in s.desktop.env.items() if k != "CIRRODESK_E2E_DESKTOP"}
    env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb")
    log = open(s.log_path, "a")
    return subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)


def until_window_answers(s, process, title_prefix, timeout=60):
    """Milliseconds from now until the process maps a top-level window with that title and answers a ping."""
    s.app = process
    while True:
        s.check_alive()
        window = next((w for w in s.x_windows() if w[5].startswith(title_prefix)), None)
        if window is not None:
            with contextlib.suppress(d.Failure):
                s.ping(timeout=5.0)
                return
        time.sleep(POLL)


def answers(port):
    """Whether something on the loopback port answers an HTTP request (any status: the program's own daemon
    wants a password)."""
    try:
        with urllib.request.urlopen(urllib.request.Request(f"http://127.0.0.1:{port}/rc/noop", data=b"{}"),
                                    timeout=1):
            return True
    except urllib.error.HTTPError:
        return True
    except Exception:
        return False


def daemon_of(s):
    """The pid and loopback port of the program's `rclone rcd`, from its command line; None before it runs (the
    bare daemon of a figure, without a password, is not the program's)."""
    for pid in d._free_pids_of_home(s.home):
        with contextlib.suppress(OSError):
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().decode(errors="replace").split("\0")
            if "rcd" not in words or "--rc-no-auth" in words:
                continue
            for i, w in enumerate(words):
                address = words[i + 1] if w == "--rc-addr" and i + 1 < len(words) else (
                    w[len("--rc-addr="):] if w.startswith("--rc-addr=") else "")
                if address:
                    return int(pid), int(address.rsplit(":", 1)[1])
    return None


def daemon_port(s):
    """The loopback port of the program's `rclone rcd`; None before it runs."""
    found = daemon_of(s)
    return found[1] if found else None


def default_global_flags():
    """The global flags a first start asks rclone about, as the program's settings name them."""
    with open(os.path.join(HERE, "..", "..", "app", "core", "daemon", "rclone_settings.cpp"), encoding="utf-8") as f:
        found = re.search(r'defaultGlobalFlags = QStringLiteral\("([^"]*)"\)', f.read())
    return found.group(1).split() if found else []


def rep_startup(binary, m):
    """One new profile: the bare floor, the program's first start, its later start."""
    bare_window = os.environ.get("CIRRODESK_E2E_BARE_WINDOW")
    with profile("startup") as s:
        s.desktop.start()
        if bare_window:
            # The floors: a bare window with a bare `rclone rcd` (the start-up benchmark's own floor process), on
            # the same desktop and with the same accessibility as the program; for a first start with rclone
            # asked once about the default global flags in between, as a first start must ask it.
            for key, words in (("floors", []), ("first_floors", default_global_flags())):
                port = d.free_port()
                t0 = time.monotonic()
                bare = launch(s, [bare_window, "--bare-window", str(port), *words])
                until_window_answers(s, bare, "")
                d.wait_for(lambda: answers(port), "the bare daemon to answer", interval=POLL)
                m[key].append((time.monotonic() - t0) * 1000)
                bare.terminate()
                bare.wait(10)
        for fresh in (True, False):
            t0 = time.monotonic()
            app = launch(s, [binary])
            until_window_answers(s, app, "Cirrodesk ")
            port = d.wait_for(lambda: daemon_port(s), "the program's daemon", interval=POLL)
            d.wait_for(lambda: answers(port), "the program's daemon to answer", interval=POLL)
            m["firsts" if fresh else "laters"].append((time.monotonic() - t0) * 1000)
            if fresh:
                # The first start stores what rclone made of its flags; a later start reads it.
                d.wait_for(lambda: os.path.exists(s.path(".local", "state", "Cirrodesk", "rclone_global_flags.json")),
                           "the first start to store the global flags", timeout=30)
            app.send_signal(signal.SIGTERM)
            s.wait_ended(timeout=40, status=None)


def figure_startup(binary):
    m = repeated(binary, "startup", REPEAT)
    d.log(f"start-up: first {m['firsts']}, later {m['laters']}, bare {m['floors']}, "
          f"bare with the flags question {m['first_floors']}")
    floor = median(m["floors"]) if m["floors"] else None
    first_floor = median(m["first_floors"]) if m["first_floors"] else None
    goal = "ratio<=1.5" if floor else "value<=3000"
    report("e2e start-up, first start: main window shown and answering, its daemon too (ms)", median(m["firsts"]),
           first_floor, goal)
    report("e2e start-up, later start: main window shown and answering, its daemon too (ms)", median(m["laters"]),
           floor, goal)


# -- listing --------------------------------------------------------------------------------------------------
def rep_listing(binary, m, name, count):
    """One new profile: the folder's row double-clicked in the left listing until its rows are shown."""
    label = f"{count:,}"
    with profile(f"listing-{name}") as s:
        with lent(s, name) as (folder,):
            daemon = BareDaemon(s)
            window = open_program(s)
            enter(s, window, "data", r"^No files, ")
            # Time and memory are both held beside the request the explorer sends, whose answer carries every
            # entry's whole path, as the in-process figures are.
            ms, size = daemon.explorer_list_ms(folder)
            m["floors"].append(ms)
            m["jsons"].append(size / 1e6)
            left = tables(s, window)[0]
            cell = s.find("table cell", name, within=left)
            footer = footer_of(s, left)
            m["idles"].append(idle_ping_ms(s))
            before = settled_rss_kib(s)
            peak_reset(s)
            want = re.compile(rf"^{count} files, No folders")
            with Pinger(s) as watch:
                t0 = time.monotonic()
                s.click(cell, double=True)
                seen, _ = poll(lambda: want.search(footer.get_name() or ""), f"the count of {label} files",
                               timeout=600)
                # Painted: the interface thread has got past the frame that shows the rows.
                s.ping(timeout=30)
            m["times"].append((seen - t0) * 1000)
            m["stalls"].append(watch.worst)
            peak = peak_kib(s)
            after = settled_rss_kib(s)
            # What the program and its daemon hold together ten seconds after the rows were shown: the daemon's
            # runtime has then had the time to give back what the listing took.
            time.sleep(max(0.0, seen + 10 - time.monotonic()))  # the span the figure names
            daemon_pid = daemon_of(s)[0]
            program_kib, daemon_kib = s.rss_kib(), rss_kib_of(daemon_pid)
            m["togethers"].append(mb(program_kib + daemon_kib))
            first = cell_named(tables(s, window)[0].acc, "file_0000001.dat")
            if first is None:
                raise d.Failure("the listing's first rows are not the first names")
            m["helds"].append(mb(after - before))
            m["peaks"].append(mb(peak - before))
            d.log(f"listing {label}: {m['times'][-1]:.0f} ms (daemon {ms:.0f} ms, {size / 1e6:.1f} MB), stall "
                  f"{watch.worst:.0f} ms from {(watch.worst_at - t0) * 1000:.0f} ms on, over {len(watch.trips)} "
                  f"pings (idle {m['idles'][-1]:.1f} ms), RSS before {mb(before):.0f} MB, peak {mb(peak):.0f} MB, "
                  f"after {mb(after):.0f} MB; 10 s after the rows, the program {mb(program_kib):.0f} MB and its "
                  f"daemon {mb(daemon_kib):.0f} MB")


def figure_listing(binary, name, count, repeat, time_goal, stall_goal, together_goal=None):
    label = f"{count:,}"
    m = repeated(binary, f"listing:{name}:{count}", repeat)
    if together_goal:
        report(f"e2e listing: {label} files, the program and its daemon together 10 s after the rows shown (MB)",
               median(m["togethers"]), None, together_goal)
    report(f"e2e listing: {label} files, double-click to the rows shown (ms)", median(m["times"]),
           median(m["floors"]), time_goal)
    report(f"e2e listing: {label} files held by the process, beside their JSON answer (MB)", median(m["helds"]),
           median(m["jsons"]), "ratio<=1.5")
    report(f"e2e listing: {label} files at the peak of listing, beside their JSON answer (MB)", median(m["peaks"]),
           median(m["jsons"]), "ratio<=2")
    report(f"e2e listing: {label} files, longest interface stall, over an idle ping (ms)", median(m["stalls"]),
           median(m["idles"]), f"over<={stall_goal}")


# -- a second tab ----------------------------------------------------------------------------------------------
TAB_CYCLES = 3


def rep_tabs(binary, m):
    """One new profile: the 1,000,000-file folder shown in the left panel's first tab, then a second tab over the
    same files (a remote that names the folder, chosen from the panel's "+" menu) opened until its rows are shown
    and closed with its close mark, TAB_CYCLES times; the program's resident memory before, with the second tab and
    after each close."""
    with profile("tabs") as s:
        with lent(s, "huge") as (huge,):
            with open(s.path(".config", "rclone", "rclone.conf"), "a") as f:
                f.write(f"\n[big]\ntype = alias\nremote = {huge}\n")
            window = open_program(s)
            enter(s, window, "data", r"^No files, ")
            enter(s, window, "huge", rf"^{HUGE} files, ")
            want = re.compile(rf"^{HUGE} files, No folders")
            # What the first tab holds once the listing cache has let its answer go.
            time.sleep(LISTING_CACHE_SECONDS)  # the span the cache keeps a listing
            before = settled_rss_kib(s)
            m["befores"].append(mb(before))
            for cycle in range(TAB_CYCLES):
                entries = d.popup_menu(s, lambda: s.press("push button", "New Remote", within=window), "big")
                s.press(entries["big"])
                tab = s.find("push button", "big", within=window)
                d.wait_for(lambda: want.search(footer_of(s, tables(s, window)[0]).get_name() or ""),
                           "the second tab's rows", timeout=600)
                s.ping(timeout=30)
                time.sleep(LISTING_CACHE_SECONDS)  # the span the cache keeps a listing
                opened = settled_rss_kib(s)
                x, y, w, h = s.extents(tab)
                s.click((x + w - 16, y + h // 2))  # the tab's close mark, drawn at its right end
                d.wait_for(lambda: not s.exists("push button", "big", within=window), "the second tab closed")
                s.ping(timeout=30)
                time.sleep(LISTING_CACHE_SECONDS)  # the span the cache keeps a listing
                closed = settled_rss_kib(s)
                m["addeds"].append(mb(opened - before))
                m["afters"].append(mb(closed - before))
                d.log(f"second tab over {HUGE:,} files, cycle {cycle + 1}: RSS before {mb(before):.0f} MB, with the "
                      f"tab {mb(opened):.0f} MB (+{mb(opened - before):.0f}), after closing it {mb(closed):.0f} MB "
                      f"(+{mb(closed - before):.0f})")
            m["lasts"].append(m["afters"][-1])


def figure_tabs(binary):
    m = repeated(binary, "tabs", 1)
    report(f"e2e second tab over {HUGE:,} files: held after it was opened and closed {TAB_CYCLES} times, beside "
           "what it adds (MB)", median(m["lasts"]), median(m["addeds"]), "ratio<=0.1")


# -- history --------------------------------------------------------------------------------------------------
def seed_history(db_path):
    """One job with a million recorded runs, written into the program's own database file (made by its first
    start) with the values the program writes."""
    db = sqlite3.connect(db_path)
    try:
        job = db.execute(
            "INSERT INTO job (title, type, lastUpdated, lastExecution, created, srcRemote, srcPath, dstRemote, "
            "dstPath, configJson, isChildJob, connectionName) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
            ("Nightly copy", 7, "2026-12-01T00:00:00.000", "2026-12-01T00:00:00.000", "2026-01-01T00:00:00.000",
             "local", "src", "local", "dst", "{}", "false", "Embedded Rclone")).lastrowid
        start = time.mktime((2000, 1, 1, 0, 0, 0, 0, 0, -1))

        def runs():
            for i in range(HISTORY_RUNS):
                t = time.localtime(start + i * 600)
                yield (job, time.strftime("%Y-%m-%dT%H:%M:%S.000", t), i % 4000,
                       "error" if i % 10 == 0 else "completed", i % 100, i * 1000, i % 2,
                       "a.txt : denied" if i % 10 == 0 else "")
        db.executemany("INSERT INTO history (jobId, startTime, elapsedTime, status, numFiles, numBytes, "
                       "executionType, failureDetails) VALUES (?,?,?,?,?,?,?,?)", runs())
        db.commit()
    finally:
        db.close()


def rep_history(binary, m):
    """One profile: its first start makes the database, a million runs are written into it, and the next start
    opens the job's history from the job manager a few times."""
    firsts, looks = m["firsts"], m["looks"]
    with profile("history") as s:
        open_program(s)
        s.press(d.popup_menu(s, d.tray_icon_click(s), "Exit")["Exit"])
        s.wait_ended(status=0)
        db_path = s.path(".local", "share", "Cirrodesk", "cirro_desk.db")
        if not os.path.exists(db_path):
            raise d.Failure("the first start made no job database")
        seed_history(db_path)
        s.start()
        window = d.main_window(s)
        for rep in range(REPEAT):
            manager = s.find("push button", "Job Manager", within=window)
            t_jobs = time.monotonic()
            s.click(manager)
            poll(lambda: window_named(s, "Jobs"), "the job manager", timeout=60)
            jobs_ms = (time.monotonic() - t_jobs) * 1000
            jobs = s.window("Jobs")
            table = s.find("table", within=jobs)
            s.find("table cell", "Nightly copy", within=table)
            history = history_cell(s, table)
            before = {w[0] for w in s.x_windows()}
            found = {}
            shown = lambda: history_rows_painted(s, before, found)  # noqa: E731
            t0 = time.monotonic()
            s.click(history)
            seen, _ = poll(shown, "the history's first rows painted", timeout=120)
            firsts.append((seen - t0) * 1000)
            # What one look costs once the history is there: the last look before the rows were seen was one.
            looks.append(look_latency_ms(shown))
            # The rows seen on the screen are the runs: the accessibility bus reads them as well.
            dialog = d.wait_for(lambda: next((w.acc for w in s.windows() if w.name.startswith("History of")), None),
                                "the history on the accessibility bus")
            table = d.wait_for(lambda: next((n.acc for n in s.nodes(dialog) if n.role == "table"), None),
                               "the history's table")
            d.wait_for(lambda: any(re.search(r"\d", (table.get_child_at_index(i).get_name() or ""))
                                   for i in range(min(table.get_child_count(), 16))), "a run in the history's table")
            d.log(f"history of {HISTORY_RUNS:,} runs: its window mapped after {(found['window_at'] - t0) * 1000:.0f} ms, "
                  f"first rows after {firsts[-1]:.0f} ms (the job manager's window after {jobs_ms:.0f} ms) "
                  f"(one look takes {looks[-1]:.1f} ms)")
            s.keys("Escape")
            d.wait_for(lambda: found["window"] not in {w[0] for w in s.x_windows()}, "the history to close")
            s.keys("Escape")
            d.wait_for(lambda: not s.find_all("dialog", "Jobs"), "the job manager to close")


def figure_history(binary):
    m = repeated(binary, "history", 1)
    report(f"e2e job history: {HISTORY_RUNS:,} runs, click to first rows shown, over one look (ms)",
           median(m["firsts"]), median(m["looks"]), "over<=50")


def history_cell(s, table):
    """The job's History cell, scrolled into sight with the table's horizontal scroll bar."""
    headers = [n for n in s.nodes(table.acc, max_depth=1, showing_only=False) if n.role == "table column header"]
    column = [h.name for h in headers].index("History")
    x, y, w, h = s.extents(table)
    for _ in range(40):
        cells = [n for n in s.nodes(table.acc, max_depth=1, showing_only=False) if n.role == "table cell"]
        cell = cells[column] if len(cells) > column else None
        if cell is not None:
            cx, cy, cw, ch = s.extents(cell)
            if cw > 0 and cx >= x and cx + cw <= x + w:
                return cell
        s.click((x + w - 24, y + h - 8))  # the scroll bar's track right of its handle: a page to the right
        s.ping()
    raise d.Failure("the History column never came into sight")


def history_rows_painted(s, before, found):
    """Whether the history's window is on the screen with its first runs painted: its rows' band (below the
    title, the tabs and the column headers) holds lines of text, dark on the light rows. A look at the X server
    alone: the accessibility bus learns of a new window only some time after it is mapped."""
    if "window" not in found:
        window = next((w for w in s.x_windows() if w[0] not in before and w[5].startswith("History of")), None)
        if window is None:
            return False
        found.update(window=window[0], geometry=window[1:5], window_at=time.monotonic())
    x, y, w, h = found["geometry"]
    return dark_lines(s, x + w // 8, y + h * 2 // 5, w * 3 // 4, h // 5) >= 6


_DARK = bytes(1 if b < 100 else 0 for b in range(256))


def dark_lines(s, x, y, w, h):
    """How many pixel rows of the rectangle hold a dozen dark pixels or more (text on light rows)."""
    from Xlib import X, display as xdisplay
    dpy = xdisplay.Display(s.desktop.env["DISPLAY"])
    try:
        data = dpy.screen().root.get_image(max(0, x), max(0, y), max(1, w), max(1, h), X.ZPixmap, 0xFFFFFFFF).data
    finally:
        dpy.close()
    stride = max(1, w) * 4
    # The green channel of each pixel (32 bits a pixel, BGRX), dark where below 100.
    return sum(1 for row in range(h) if data[row * stride + 1:(row + 1) * stride:4].translate(_DARK).count(1) >= 12)


# -- compare --------------------------------------------------------------------------------------------------
def rep_compare(binary, m):
    """One profile: the left tree opened in the left panel, the right one through its remote's card in the right
    panel, then Compare a few times."""
    times, floors, stalls, idles = m["times"], m["floors"], m["stalls"], m["idles"]
    with profile("compare") as s:
        with lent(s, "left", "right") as (left, right):
            with open(s.path(".config", "rclone", "rclone.conf"), "a") as f:
                f.write(f"\n[right]\ntype = alias\nremote = {right}\n")
            daemon = BareDaemon(s)
            window = open_program(s)
            enter(s, window, "data", r"^No files, ")
            enter(s, window, "left", rf"^No files, {TREE_FOLDERS} folders")
            s.press(s.find("push button", "Open", within=window, enabled=True))
            d.wait_for(lambda: len(tables(s, window)) == 2 and re.search(
                rf"^No files, {TREE_FOLDERS} folders", footer_of(s, tables(s, window)[1]).get_name()), "the right tree listed")
            for rep in range(REPEAT):
                floors.append(daemon.list_ms(left, recurse=True)[0] + daemon.list_ms(right, recurse=True)[0])
                idles.append(idle_ping_ms(s))
                compare = s.find("push button", "Compare", within=window)
                with Pinger(s) as watch:
                    t0 = time.monotonic()
                    s.click(compare)
                    seen, _ = poll(lambda: window_named(s, "Comparison Completed"), "the comparison to complete",
                                   timeout=600)
                times.append((seen - t0) * 1000)
                stalls.append(watch.worst)
                done = s.window("Comparison Completed")
                summary = " ".join(s.texts(done))
                d.log(f"compare: {times[-1]:.0f} ms (daemon {floors[-1]:.0f} ms), stall {watch.worst:.0f} ms "
                      f"from {(watch.worst_at - t0) * 1000:.0f} ms on "
                      f"(idle {idles[-1]:.1f} ms): {summary!r}")
                if f"Different Files: {TREE_FOLDERS * 100} files" not in summary:
                    raise d.Failure(f"the comparison found something else: {summary!r}")
                s.press("push button", "OK", within=done)
                dialog = s.window("Compare")
                s.press(s.find_all("push button", within=dialog)[0])  # its close button, top right
                d.wait_for(lambda: not s.find_all("dialog", "Compare"), "the compare dialog to close")


def figure_compare(binary):
    m = repeated(binary, "compare", 1)
    times, floors, stalls, idles = m["times"], m["floors"], m["stalls"], m["idles"]
    report(f"e2e compare: two {TREE_FOLDERS * 1000:,}-file trees, click to completed, over both listings (ms)", median(times),
           median(floors), "over<=1000")
    report("e2e compare: longest interface stall, over an idle ping (ms)", median(stalls), median(idles),
           "over<=100")


# -- copy -----------------------------------------------------------------------------------------------------
def rep_copy(binary, m, order="name"):
    """One new profile: every file of a folder selected in the left listing, Ctrl+C, Ctrl+V over the right one
    (a remote's folder), its confirmation answered with OK, until the copy is done. With the order "size" the
    folder's files each have a size of their own and the listing is sorted by a click on its Size header (in a
    single panel, where the header is in sight) before they are selected."""
    folder = "by-size" if order == "size" else "ten"
    with profile("copy") as s:
        target = s.path("target")
        os.makedirs(target)
        with open(s.path(".config", "rclone", "rclone.conf"), "a") as f:
            f.write(f"\n[target]\ntype = alias\nremote = {target}\n")
        with lent(s, folder) as (ten,):
            daemon = BareDaemon(s)
            floor_dst = s.path("floor")
            ms, _ = daemon.call("sync/copy", {"srcFs": ten, "dstFs": floor_dst})
            m["floors"].append(ms)
            if len(os.listdir(floor_dst)) != COPY_FILES:
                raise d.Failure("the daemon's copy is incomplete")
            window = open_program(s)
            enter(s, window, "data", r"^No files, ")
            enter(s, window, folder, rf"^{COPY_FILES} files")
            if order == "size":
                sort_by_size(s, window)
            s.press(s.find("push button", "Open", within=window, enabled=True))
            d.wait_for(lambda: len(tables(s, window)) == 2 and footer_of(s, tables(s, window)[1]).get_name()
                       .startswith("No files, No folders"), "the target listed")
            left, right = tables(s, window)
            first = first_copy_name(left) if order == "size" else "copy_00000.bin"
            s.click(s.find("table cell", first, within=left))
            s.keys("ctrl+a")
            d.wait_for(lambda: footer_of(s, left).get_name().endswith(f", {COPY_FILES} selected"),
                       "every file selected")
            s.keys("ctrl+c")
            x, y, w, h = s.extents(right)
            s._xtest(("move", x + w // 2, y + h - 12))
            m["idles"].append(idle_ping_ms(s))
            question = f"Are you sure you want to copy {COPY_FILES} items to target?"
            with Pinger(s) as watch:
                t0 = time.monotonic()
                s.keys("ctrl+v")
                seen, _ = poll(lambda: window_named(s, question), "the copy's confirmation", timeout=60)
            m["confirms"].append((seen - t0) * 1000)
            m["stalls"].append(watch.worst)
            dialog = s.window(question)
            ok = s.find("push button", "OK", within=dialog)
            transfers = transfer_table(s, window)
            t1 = time.monotonic()
            s.click(ok)
            seen, first_row = poll(lambda: transfer_progress(transfers), "the copy's first progress", timeout=60)
            m["firsts"].append((seen - t1) * 1000)
            seen, _ = poll(lambda: transfer_finished(transfers, first_row), "the copy to finish", timeout=600)
            m["totals"].append((seen - t1) * 1000)
            if len(os.listdir(target)) != COPY_FILES:
                raise d.Failure("the copy shows as finished with files missing in the target")
            d.log(f"copy of {COPY_FILES:,}: confirmation after {m['confirms'][-1]:.0f} ms (stall {watch.worst:.0f} ms, "
                  f"idle {m['idles'][-1]:.1f} ms), first progress {m['firsts'][-1]:.0f} ms, total {m['totals'][-1]:.0f} ms "
                  f"(daemon {ms:.0f} ms)")


def figure_copy(binary):
    m = repeated(binary, "copy", REPEAT)
    report(f"e2e copy of {COPY_FILES:,} selected files: longest stall until the confirmation, over an idle ping (ms)",
           median(m["stalls"]), median(m["idles"]), "over<=100")
    report(f"e2e copy of {COPY_FILES:,} selected files: OK to the first progress shown (ms)", median(m["firsts"]), None,
           "value<=2000")
    report(f"e2e copy of {COPY_FILES:,} selected files: OK to finished, beside sync/copy of the folder (ms)",
           median(m["totals"]), median(m["floors"]), "ratio<=1.5")


def figure_copy_by_size(binary):
    m = repeated(binary, "copy:size", REPEAT)
    report(f"e2e copy of {COPY_FILES:,} files selected in a listing sorted by size: OK to the first progress shown "
           "(ms)", median(m["firsts"]), None, "value<=2000")


SIZE_ENDS = tuple(f"copy_{i:05d}.bin" for i in sorted(range(COPY_FILES), key=_size_of_copy)[::COPY_FILES - 1])


def first_copy_name(table):
    """The smallest or the largest of the files of "by-size" once it is the listing's first row (either order of
    the Size column)."""
    return next((n for n in SIZE_ENDS if cell_named(table.acc, n, limit=40)), None)


def sort_by_size(s, window):
    """A click on the only listing's Size header, then a wait for the rows in that order. In a panel of half the
    window the header lies beyond the listing's right edge, so first, as a user would, the window is maximised (a
    double click on its title bar) and the folder tree beside the listing is made narrow (its handle dragged)."""
    def size_header():
        table = tables(s, window)[0]
        header = next(n for n in s.nodes(table.acc, max_depth=1)
                      if n.role == "table column header" and n.name == "Size")
        tx, _, tw, _ = s.extents(table)
        x, y, w, h = s.extents(header)
        return (x + w // 2, y + h // 2) if w > 0 and tx <= x + w // 2 < tx + tw - 20 else None

    wx, wy, ww, _ = s.extents(window)
    s.click((wx + ww // 2, max(1, wy - 12)), double=True)  # the title bar, above the window's contents
    d.wait_for(lambda: s.extents(window)[2] >= s.size[0] - 10, "the window maximised")
    # The split pane beside the listing: the listing on its right, the tree on its left; its handle lies between.
    list_side = tables(s, window)[0].acc
    while list_side is not None and (list_side.get_parent() is None
                                     or list_side.get_parent().get_role_name() != "split pane"):
        list_side = list_side.get_parent()
    if list_side is None:
        raise d.Failure("no split pane beside the listing")

    def box(acc):
        r = acc.get_component_iface().get_extents(d._atspi.CoordType.SCREEN)
        return r.x, r.y, r.width, r.height

    split = list_side.get_parent()
    x, y, _, h = box(list_side)
    left_of = [box(c) for c in (split.get_child_at_index(i) for i in range(split.get_child_count()))
               if c is not None and box(c)[0] < x]
    if not left_of:
        raise d.Failure("no tree left of the listing")
    s.drag((x - 5, y + h // 2), (min(b[0] for b in left_of) + 20, y + h // 2))
    where = d.wait_for(size_header, "the Size header in sight")
    s.click(where)
    d.wait_for(lambda: first_copy_name(tables(s, window)[0]), "the listing sorted by size", timeout=60)


def window_named(s, name):
    """The program's shown top-level window or dialog of that name (a look at the top level alone)."""
    return next((w for w in s.windows() if w.name == name), None)


def transfer_table(s, window):
    """The transfer list under the panels (there, hidden, before the first transfer)."""
    for n in s.nodes(window.acc, showing_only=False):
        if n.role == "table" and any(c.role == "table column header" and c.name == "Progress"
                                     for c in s.nodes(n.acc, max_depth=1, showing_only=False)):
            return n.acc
    raise d.Failure("no transfer list")


def transfer_first_row_at(table):
    """Where the transfer list's first row starts among its children, and how many columns it has. The children
    are a corner panel, one header per column, then each row as a row header and a cell per column."""
    index = 0
    while (child := table.get_child_at_index(index)) is not None and child.get_role_name() != "table column header":
        index += 1
    columns = 0
    while (child := table.get_child_at_index(index + columns)) is not None \
            and child.get_role_name() == "table column header":
        columns += 1
    return index + columns + 1, columns


def transfer_first_row(table, at):
    """The cells of the transfer list's first row, read one by one: a look that asks the program for no more
    than it needs, so that the look adds little to the time it measures."""
    start, columns = at
    cells = [table.get_child_at_index(start + column) for column in range(columns)]
    return [c.get_name() or "" for c in cells if c is not None and c.get_role_name() == "table cell"]


def transfer_progress(table):
    """Where the transfer list's first row is (see transfer_first_row_at) once that row shows a count of files;
    the list shows its columns only once it shows a transfer."""
    at = transfer_first_row_at(table)
    return at if at[1] and any("Files" in n for n in transfer_first_row(table, at)) else None


def transfer_finished(table, at):
    names = transfer_first_row(table, at)
    return "100%" in names and "Running" not in names


FIGURES = {
    "startup": figure_startup,
    "listing": lambda b: figure_listing(b, "big", BIG, REPEAT, "ratio<=1.2", 50),
    "listing-huge": lambda b: figure_listing(b, "huge", HUGE, HUGE_REPEAT, "ratio<=1.2", 50, "value<=1000"),
    "history": figure_history,
    "compare": figure_compare,
    "copy": figure_copy,
    "copy-by-size": figure_copy_by_size,
    "tabs": figure_tabs,
}


REPETITIONS = {
    "startup": rep_startup,
    "listing": rep_listing,
    "history": rep_history,
    "compare": rep_compare,
    "copy": rep_copy,
    "tabs": rep_tabs,
}


def repeated(binary, what, count):
    """Runs a repetition `count` times, each in a process of its own (the accessibility library keeps to the
    session bus it first met, and every session has its own), and gathers what they measured."""
    gathered = {}
    for _ in range(count):
        child = subprocess.Popen([sys.executable, os.path.abspath(__file__), binary, "--repetition", what],
                                 stdout=subprocess.PIPE, text=True)
        measured = None
        for line in child.stdout:
            if line.startswith("@repetition\t"):
                measured = json.loads(line.split("\t", 1)[1])
            else:
                sys.stdout.write(line)
                sys.stdout.flush()
        if child.wait() != 0 or measured is None:
            raise d.Failure(f"a repetition of {what} failed")
        for key, values in measured.items():
            gathered.setdefault(key, []).extend(values)
    return collections.defaultdict(list, gathered)


def repetition(binary, what):
    name, *args = what.split(":")
    m = collections.defaultdict(list)
    REPETITIONS[name](binary, m, *[int(a) if a.isdigit() else a for a in args])
    print("@repetition\t" + json.dumps(m), flush=True)


def main():
    binary = os.path.abspath(sys.argv[1])
    if len(sys.argv) > 3 and sys.argv[2] == "--repetition":
        os.environ["CIRRODESK_BINARY"] = binary
        repetition(binary, sys.argv[3])
        return
    os.environ["CIRRODESK_BINARY"] = binary
    chosen = sys.argv[2:] or list(FIGURES)
    os.makedirs(DATA, exist_ok=True)
    failed = False
    for name in chosen:
        d.log(f"== e2e figure {name}")
        try:
            FIGURES[name](binary)
        except Exception as error:
            import traceback
            traceback.print_exc()
            d.log(f"{name}: FAILED: {error}")
            print(f"@bench\te2e {name}\t-\t-\t-", flush=True)
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
