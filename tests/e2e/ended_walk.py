#!/usr/bin/python3
"""A walk ended from outside, as a test runner ends one that overran, leaves nothing of its home running and
removes the home: the program, its rclone daemon (which runs in a session of its own) and the desktop.

  ended_walk.py BINARY         ends the walk below once with SIGTERM (it fails where it stands and ends what it
                               started) and once with SIGKILL sent to the walk alone (the home's guard ends it all
                               after the walk, with the program and its daemon left without their parent)
  ended_walk.py BINARY --walk  the walk: starts the program, says where its home is and which its daemon is
                               once the program is connected to it, and waits to be ended
"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver as d


def daemon_of(home):
    """The pid of the rclone daemon that runs in the home, if one does."""
    for pid in d._free_pids_of_home(home):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if os.path.basename(words[0]) == b"rclone" and b"rcd" in words:
            return pid
    return None


def walk():
    @d.scenario("ended-walk", announcement=False)
    def main(s):
        s.start()
        d.dismiss_first_start(s)
        s.wait_text(r"^Connected to rclone ", timeout=60)
        daemon = d.wait_for(lambda: daemon_of(s.home), "the program's rclone daemon to run")
        print(f"home {s.home} {daemon}", flush=True)
        while True:
            signal.pause()
    main()


def end_walk(how):
    """Starts the walk, ends it with the signal once the program's daemon runs, and checks what is left."""
    artifacts = tempfile.mkdtemp(prefix="cirrodesk-e2e-ended-walk-evidence-")
    env = dict(os.environ, CIRRODESK_E2E_ARTIFACTS=artifacts)
    walker = subprocess.Popen([sys.executable, os.path.abspath(__file__), sys.argv[1], "--walk"], env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True, start_new_session=True)
    home = None
    try:
        for line in walker.stdout:
            print(line, end="", flush=True)
            if line.startswith("home "):
                home, daemon = line.split()[1:3]
                break
        if home is None:
            raise d.Failure(f"the walk ended with status {walker.wait()} before its program's daemon ran")
        if daemon_of(home) != int(daemon):
            raise d.Failure(f"the program's daemon {daemon} no longer runs")
        d.log(f"{how.name} to the walk {walker.pid}; its program's daemon is {daemon}")
        walker.send_signal(how)
        for line in walker.stdout:
            print(line, end="", flush=True)
        status = walker.wait(60)
        if how == signal.SIGTERM and status != 1:
            raise d.Failure(f"the walk ended by SIGTERM with status {status}, not as a failure")
        d.wait_for(lambda: not d._free_pids_of_home(home, desktop=True),
                   "no process of the walk's home left running", timeout=30)
        d.wait_for(lambda: not os.path.exists(home), "the walk's home removed", timeout=30)
        d.log(f"{how.name}: nothing of {home} is left")
    finally:
        if walker.poll() is None:
            walker.kill()
            walker.wait()
        if home is not None:
            d.end_home(home)
        d.shutil.rmtree(artifacts, ignore_errors=True)


def main():
    status = 0
    for how in (signal.SIGTERM, signal.SIGKILL):
        try:
            end_walk(how)
        except Exception as error:
            status = 1
            d.log(f"ended by {how.name}: FAILED: {error}")
    sys.exit(status)


if __name__ == "__main__":
    if sys.argv[2:] == ["--walk"]:
        walk()
    else:
        main()
