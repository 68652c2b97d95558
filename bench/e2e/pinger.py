#!/usr/bin/python3
"""Pings one X window with _NET_WM_PING over and over, one ping in flight at a time and 5 ms between a reply
and the next ping, until a line arrives on standard input; then prints the round trips, one a line: how long it
took and when it was sent (time.monotonic()), in milliseconds. A ping is answered by the program's interface thread, so the longest round trip is the longest time
that thread did not get to its events.

  pinger.py WINDOW_ID            (DISPLAY from the environment)

A process of its own, so that the driver's work on the accessibility bus does not delay the pings.
"""
import os
import select
import sys
import time

from Xlib import X, display as xdisplay, protocol


def main():
    window_id = int(sys.argv[1], 0)
    d = xdisplay.Display(os.environ["DISPLAY"])
    root = d.screen().root
    root.change_attributes(event_mask=X.StructureNotifyMask)  # where the replies are sent
    protocols = d.intern_atom("WM_PROTOCOLS")
    ping_atom = d.intern_atom("_NET_WM_PING")
    win = d.create_resource_object("window", window_id)
    trips = []
    stamp = 0
    print("ready", flush=True)
    while True:
        stamp = (stamp + 1) & 0xFFFFFFFF
        ev = protocol.event.ClientMessage(window=win, client_type=protocols,
                                          data=(32, [ping_atom, stamp, win.id, 0, 0]))
        started = time.monotonic()
        win.send_event(ev, event_mask=X.NoEventMask)
        d.flush()
        answered = False
        while not answered:
            while d.pending_events():
                e = d.next_event()
                if (e.type == X.ClientMessage and e.client_type == protocols and e.data[1][0] == ping_atom
                        and e.data[1][1] == stamp):
                    trips.append(((time.monotonic() - started) * 1000, started * 1000))
                    answered = True
                    break
            if answered:
                break
            ready, _, _ = select.select([d.fileno(), sys.stdin], [], [], 1.0)
            if sys.stdin in ready:
                # Asked to stop while a ping is in flight: that ping has waited this long already.
                trips.append(((time.monotonic() - started) * 1000, started * 1000))
                finish(trips)
                return
        ready, _, _ = select.select([sys.stdin], [], [], 0.005)
        if ready:
            finish(trips)
            return


def finish(trips):
    sys.stdout.write("".join(f"{took:.3f} {sent:.3f}\n" for took, sent in trips) + "end\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
