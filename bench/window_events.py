#!/usr/bin/env python3
"""Notes when a top-level X11 window named NAME is mapped, or when the window
with the given id is unmapped, from the X server's own events (MapNotify,
UnmapNotify on the root's children), so that no polling tool runs beside the
program being measured.

  window_events.py map NAME [TIMEOUT]    prints "ready", then, once mapped, "WINDOW_ID TIME"
  window_events.py unmap ID [TIMEOUT]    prints "ready", then, once unmapped, "WINDOW_ID TIME"

TIME is the moment the event was read, in seconds since the epoch (as
`date +%s.%N`). Exits 1 when nothing came within TIMEOUT seconds (default 30).
Without a window manager, as under scripts/with-test-env, the root's children
are the top-level windows.
"""

import ctypes
import select
import sys
import time

SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
UNMAP_NOTIFY, MAP_NOTIFY = 18, 19


class MapEvent(ctypes.Structure):
    # XMapEvent and XUnmapEvent share this layout up to `window`.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong)]


class Event(ctypes.Union):
    _fields_ = [("map", MapEvent), ("pad", ctypes.c_long * 24)]


def load_x11():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    return x11


def window_name(x11, display, window):
    name = ctypes.c_char_p()
    if not x11.XFetchName(display, window, ctypes.byref(name)) or not name.value:
        return None
    text = name.value.decode("utf-8", "replace")
    x11.XFree(name)
    return text


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("map", "unmap"):
        sys.exit(__doc__)
    what, target = sys.argv[1], sys.argv[2]
    timeout = float(sys.argv[3]) if len(sys.argv) > 3 else 30.0
    x11 = load_x11()
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("window_events: no X display")
    x11.XSelectInput(display, x11.XDefaultRootWindow(display), SUBSTRUCTURE_NOTIFY_MASK)
    x11.XSync(display, False)
    print("ready", flush=True)
    wanted_type = MAP_NOTIFY if what == "map" else UNMAP_NOTIFY
    wanted_id = None if what == "map" else int(target, 0)
    give_up = time.monotonic() + timeout
    event = Event()
    while time.monotonic() < give_up:
        if not x11.XPending(display):
            select.select([x11.XConnectionNumber(display)], [], [], max(0.0, give_up - time.monotonic()))
            continue
        x11.XNextEvent(display, ctypes.byref(event))
        now = time.time()
        if event.map.type != wanted_type:
            continue
        window = event.map.window
        if (wanted_id is not None and window == wanted_id) or (
                wanted_id is None and window_name(x11, display, window) == target):
            print(f"{window:#x} {now:.6f}", flush=True)
            return
    sys.exit(f"window_events: no {what} of {target} within {timeout:g} s")


if __name__ == "__main__":
    main()
