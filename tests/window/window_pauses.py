#!/usr/bin/python3
"""How long a window's main thread keeps a window manager waiting, on a real X server.

    /usr/bin/python3 window_pauses.py [--interval-ms N] PID

Finds the largest shown window of process PID and, every N ms (50), sends it the window
manager's ping (_NET_WM_PING): the toolkit answers it from its main thread, so the time until
the answer is back is how long that thread was busy. The next ping goes out once the answer is
in. Runs until SIGTERM or SIGINT, then prints

    longest_ms=L pings=N unanswered_ms=U longest_at_s=A

L: the longest round trip, or the wait of a ping still unanswered at the end (U) when that is
longer; A: when that ping went out, in seconds from the start. The window is looked for again
whenever it is gone. A process of its own, so that what the caller does meanwhile never delays
an answer's reading.
"""

import select
import signal
import sys
import time

from Xlib import X, Xatom, error
from Xlib import display as xdisplay
from Xlib.protocol import event as xevent

stopping = False


def on_signal(*_):
    global stopping
    stopping = True


def largest_window(connection, pid):
    """The largest viewable window of `pid` anywhere in the tree (a window manager reparents)."""
    pid_atom = connection.intern_atom("_NET_WM_PID")
    best, best_area = None, 0
    pending = list(connection.screen().root.query_tree().children)
    while pending:
        window = pending.pop()
        try:
            pending.extend(window.query_tree().children)
            if window.get_attributes().map_state != X.IsViewable:
                continue
            owner = window.get_full_property(pid_atom, Xatom.CARDINAL)
            if not owner or owner.value[0] != pid:
                continue
            geometry = window.get_geometry()
            if geometry.width * geometry.height > best_area:
                best, best_area = window, geometry.width * geometry.height
        except error.XError:
            continue  # gone meanwhile
    return best


def shown(window):
    try:
        return window.get_attributes().map_state == X.IsViewable
    except error.XError:
        return False


def main():
    arguments = sys.argv[1:]
    interval = 0.05
    if arguments[:1] == ["--interval-ms"]:
        interval = float(arguments[1]) / 1000
        arguments = arguments[2:]
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    pid = int(arguments[0])
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    connection = xdisplay.Display()
    connection.set_error_handler(lambda *_: None)
    root = connection.screen().root
    # The answer goes to the root window, for its structure or substructure listeners.
    root.change_attributes(event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
    protocols = connection.intern_atom("WM_PROTOCOLS")
    ping = connection.intern_atom("_NET_WM_PING")

    window, serial, pings = None, 0, 0
    began = time.monotonic()
    longest, longest_at, sent_at, next_at = 0.0, 0.0, None, began
    while not stopping:
        now = time.monotonic()
        if sent_at is None and now >= next_at:
            if window is None or not shown(window):
                window = largest_window(connection, pid)
            if window is not None:
                serial = (serial + 1) & 0x7FFFFFFF
                message = xevent.ClientMessage(window=window, client_type=protocols,
                                               data=(32, [ping, serial, window.id, 0, 0]))
                window.send_event(message, event_mask=0)
                connection.flush()
                sent_at = time.monotonic()
            else:
                next_at = now + interval
        while connection.pending_events():
            event = connection.next_event()
            if event.type == X.ClientMessage and event.client_type == protocols and sent_at is not None:
                kind, number = event.data[1][0], event.data[1][1]
                if kind == ping and number == serial:
                    took = time.monotonic() - sent_at
                    if took > longest:
                        longest, longest_at = took, sent_at - began
                    pings += 1
                    sent_at = None
                    next_at = time.monotonic() + interval
        wait = interval if sent_at is not None else max(0.0, next_at - time.monotonic())
        try:
            select.select([connection.fileno()], [], [], wait)
        except InterruptedError:
            pass
    unanswered = time.monotonic() - sent_at if sent_at is not None else 0.0
    if unanswered > longest:
        longest_at = sent_at - began
    print(f"longest_ms={max(longest, unanswered) * 1000:.1f} pings={pings} unanswered_ms={unanswered * 1000:.1f} "
          f"longest_at_s={longest_at:.1f}", flush=True)
    connection.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
