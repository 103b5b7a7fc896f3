"""A private X display (Xvfb) with a window manager (openbox), and the X11 probes
and requests the tests use: find windows, read title, geometry, map and WM state,
the active window; ask the window manager to close, move, resize, maximise,
iconify or activate a window, the way a user's click on the frame would.

Reading goes through the standard tools (xdotool, xprop, xwininfo); requests to
the window manager are EWMH client messages sent through libX11 (ctypes).
"""

import ctypes
import ctypes.util
import os
import re
import subprocess
import time
from dataclasses import dataclass

from .util import DEFAULT_TIMEOUT, wait_until

SCREEN_WIDTH = 1920
SCREEN_HEIGHT = 1080


@dataclass
class Geometry:
    x: int  # the client area's top-left corner on the root window
    y: int
    width: int
    height: int

    @property
    def centre(self):
        return (self.x + self.width / 2, self.y + self.height / 2)


# libX11 through ctypes ------------------------------------------------------------
class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
_SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
_EXPOSURE_MASK = 1 << 15
_SOURCE_PAGER = 2  # EWMH source indication: a pager, i.e. the user acted directly
_PROP_MODE_REPLACE = 0
_XA_STRING = 31


class _Xlib:
    def __init__(self, display_name):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                            ctypes.c_ulong]
        lib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        self.display = lib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open X display {display_name}")
        self.root = lib.XDefaultRootWindow(self.display)

    def atom(self, name):
        return self.lib.XInternAtom(self.display, name.encode(), 0)

    def client_message(self, window, message_type, data, to_root=True):
        ev = _XEvent()
        ev.xclient.type = _CLIENT_MESSAGE
        ev.xclient.send_event = 1
        ev.xclient.window = window
        ev.xclient.message_type = self.atom(message_type)
        ev.xclient.format = 32
        for i, v in enumerate(data):
            ev.xclient.l[i] = v
        target = self.root if to_root else window
        mask = (_SUBSTRUCTURE_REDIRECT_MASK | _SUBSTRUCTURE_NOTIFY_MASK) if to_root else 0
        if not self.lib.XSendEvent(self.display, target, 0, mask, ctypes.byref(ev)):
            raise RuntimeError(f"XSendEvent {message_type} failed")
        self.lib.XSync(self.display, 0)

    def create_window(self, title, x, y, width, height):
        w = self.lib.XCreateSimpleWindow(self.display, self.root, x, y, width, height, 0, 0, 0xFFFFFF)
        data = title.encode()
        buf = ctypes.create_string_buffer(data)
        self.lib.XChangeProperty(self.display, w, self.atom("WM_NAME"), _XA_STRING, 8,
                                 _PROP_MODE_REPLACE, buf, len(data))
        self.lib.XChangeProperty(self.display, w, self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"), 8,
                                 _PROP_MODE_REPLACE, buf, len(data))
        self.lib.XMapWindow(self.display, w)
        self.lib.XSync(self.display, 0)
        return w

    def destroy_window(self, w):
        self.lib.XDestroyWindow(self.display, w)
        self.lib.XSync(self.display, 0)

    def close(self):
        if self.display:
            self.lib.XCloseDisplay(self.display)
            self.display = None


# the display -------------------------------------------------------------------------
class XSession:
    """Xvfb on a free display number (-displayfd) plus openbox; `stop()` ends both."""

    def __init__(self, workdir, width=SCREEN_WIDTH, height=SCREEN_HEIGHT):
        self.width, self.height = width, height
        self._procs = []
        self._xlib = None
        self._logs = []
        read_fd, write_fd = os.pipe()
        xlog = open(os.path.join(workdir, "xvfb.log"), "wb")
        self._logs.append(xlog)
        try:
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
                 "-nolisten", "tcp", "-noreset", "+extension", "RANDR"],
                pass_fds=(write_fd,), stdout=xlog, stderr=subprocess.STDOUT, start_new_session=True)
        finally:
            os.close(write_fd)
        self._procs.append(xvfb)
        number = b""
        deadline = time.monotonic() + 30
        with os.fdopen(read_fd, "rb") as r:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = r.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            self.stop()
            raise RuntimeError(f"Xvfb did not report a display (got {number!r})")
        self.display = ":" + number.decode().strip()
        self.env = {"DISPLAY": self.display}
        self._xlib = _Xlib(self.display)

        wmlog = open(os.path.join(workdir, "openbox.log"), "wb")
        self._logs.append(wmlog)
        wm = subprocess.Popen(["openbox", "--sm-disable"], env={**os.environ, **self.env},
                              stdout=wmlog, stderr=subprocess.STDOUT, start_new_session=True)
        self._procs.append(wm)
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self._xprop_root("_NET_SUPPORTING_WM_CHECK"),
                   "openbox to manage the display", 30)

    def stop(self):
        if self._xlib:
            self._xlib.close()
            self._xlib = None
        for p in reversed(self._procs):
            _end_helper(p)
        self._procs = []
        for f in self._logs:
            f.close()
        self._logs = []

    # tools ------------------------------------------------------------------------------
    def run(self, *argv, check=True, timeout=30):
        r = subprocess.run(list(argv), env={**os.environ, **self.env}, capture_output=True,
                           text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise RuntimeError(f"{argv} failed ({r.returncode}): {r.stderr.strip()}")
        return r

    def _xprop_root(self, prop):
        return self.run("xprop", "-root", prop, check=False).stdout

    def screenshot(self, path):
        self.run("import", "-window", "root", path, timeout=60)

    # finding windows -----------------------------------------------------------------------
    def search(self, *args):
        """xdotool search with the given options and pattern: window ids, empty when none."""
        r = self.run("xdotool", "search", *args, check=False)
        return [int(w) for w in r.stdout.split()]

    def windows_of(self, pid):
        """Named windows of a process (GTK's unnamed leader window is left out)."""
        return self.search("--all", "--pid", str(pid), "--name", ".")

    def visible_windows_named(self, title_regex):
        return [w for w in self.search("--onlyvisible", "--name", title_regex) if self.map_state(w) == "IsViewable"]

    def describe_windows(self):
        """All named top-level windows with title, map state and geometry, for failure messages."""
        out = []
        for w in self.search("--all", "--name", "."):
            try:
                out.append(f"0x{w:x} {self.title(w)!r} {self.map_state(w)} {self.geometry(w)}")
            except RuntimeError as e:
                out.append(f"0x{w:x} ({e})")
        return "windows:\n  " + "\n  ".join(out)

    # reading a window ---------------------------------------------------------------------------
    def property(self, window, name):
        """The raw xprop text after "=" or ":", or None when the property is not set."""
        r = self.run("xprop", "-id", str(window), name, check=False)
        text = r.stdout.strip()
        if r.returncode != 0 or re.match(r"^\S+:\s+(not found\.|no such atom)", text):
            return None
        if "=" in text:
            return text.split("=", 1)[1].strip()
        return text.split(":", 1)[1].strip() if ":" in text else text

    def title(self, window):
        v = self.property(window, "_NET_WM_NAME")
        if v is None:
            return None
        m = re.match(r'^"(.*)"$', v, re.S)
        return bytes(m.group(1), "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8") if m else v

    def wm_state(self, window):
        """"Normal", "Iconic", "Withdrawn" or None (no WM_STATE: never managed or withdrawn)."""
        r = self.run("xprop", "-id", str(window), "WM_STATE", check=False)
        m = re.search(r"window state:\s*(\w+)", r.stdout)
        return m.group(1) if m else None

    def net_wm_state(self, window):
        v = self.property(window, "_NET_WM_STATE")
        return set() if not v else {s.strip() for s in v.split(",") if s.strip()}

    def is_maximised(self, window):
        s = self.net_wm_state(window)
        return {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= s

    def is_fullscreen(self, window):
        return "_NET_WM_STATE_FULLSCREEN" in self.net_wm_state(window)

    def _xwininfo(self, window):
        r = self.run("xwininfo", "-id", str(window), check=False)
        if r.returncode != 0:
            raise RuntimeError(f"xwininfo 0x{window:x}: {r.stderr.strip()}")
        return r.stdout

    def popup_windows(self):
        """Viewable override-redirect top-level windows: open menus, tooltips and the like."""
        out = self.run("xwininfo", "-root", "-children").stdout
        found = []
        for m in re.finditer(r"^\s+(0x[0-9a-f]+)", out, re.M):
            try:
                info = self._xwininfo(int(m.group(1), 16))
            except RuntimeError:  # gone meanwhile
                continue
            if "Map State: IsViewable" in info and "Override Redirect State: yes" in info:
                found.append(int(m.group(1), 16))
        return found

    def wait_popup(self, before, what, timeout=DEFAULT_TIMEOUT, describe=None):
        """Waits for a popup window that is not in `before` (a list from popup_windows())."""
        return wait_until(lambda: set(self.popup_windows()) - set(before), what, timeout,
                          lambda: self._describe(describe))

    def map_state(self, window):
        m = re.search(r"Map State:\s*(\w+)", self._xwininfo(window))
        return m.group(1) if m else None

    def is_viewable(self, window):
        try:
            return self.map_state(window) == "IsViewable"
        except RuntimeError:
            return False

    def geometry(self, window):
        info = self._xwininfo(window)

        def field(name):
            return int(re.search(rf"{name}:\s*(-?\d+)", info).group(1))
        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                        field("Width"), field("Height"))

    def active_window(self):
        v = self._xprop_root("_NET_ACTIVE_WINDOW")
        m = re.search(r"window id # (0x[0-9a-f]+)", v)
        return int(m.group(1), 16) if m else None

    def frame_extents(self, window):
        """(left, right, top, bottom) of the WM frame, zeros when the WM set none."""
        v = self.property(window, "_NET_FRAME_EXTENTS")
        return tuple(int(x) for x in v.split(",")) if v else (0, 0, 0, 0)

    # acting like a user ------------------------------------------------------------------------------
    def close(self, window):
        """The frame's close button: the WM asks the client to close (WM_DELETE_WINDOW)."""
        self._xlib.client_message(window, "_NET_CLOSE_WINDOW", [0, _SOURCE_PAGER])

    def activate(self, window):
        self._xlib.client_message(window, "_NET_ACTIVE_WINDOW", [_SOURCE_PAGER, 0, 0])

    def iconify(self, window):
        self._xlib.client_message(window, "WM_CHANGE_STATE", [3])  # IconicState

    def set_state(self, window, state, on=True):
        """Adds or removes "MAXIMIZED" (both axes) or "FULLSCREEN" through the WM."""
        atoms = {"MAXIMIZED": ["_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"],
                 "FULLSCREEN": ["_NET_WM_STATE_FULLSCREEN"]}[state]
        data = [1 if on else 0] + [self._xlib.atom(a) for a in atoms]
        data += [0] * (3 - len(data)) + [_SOURCE_PAGER]
        self._xlib.client_message(window, "_NET_WM_STATE", data)

    def move_resize(self, window, x=None, y=None, width=None, height=None):
        """_NET_MOVERESIZE_WINDOW with static gravity: x/y place the client area itself."""
        flags = 10  # StaticGravity
        for bit, v in ((8, x), (9, y), (10, width), (11, height)):
            if v is not None:
                flags |= 1 << bit
        flags |= _SOURCE_PAGER << 12
        self._xlib.client_message(window, "_NET_MOVERESIZE_WINDOW",
                                  [flags, x or 0, y or 0, width or 0, height or 0])

    def key(self, *keys, window=None):
        """Real key presses (XTEST) to the focused window, or synthetic ones to `window`."""
        args = ["xdotool", "key", "--clearmodifiers"]
        if window is not None:
            args += ["--window", str(window)]
        self.run(*args, *keys)

    def create_window(self, title, x=50, y=50, width=400, height=300):
        """A plain X window of the harness's own (e.g. to take the focus away)."""
        return self._xlib.create_window(title, x, y, width, height)

    def destroy_window(self, window):
        self._xlib.destroy_window(window)

    # waiting ---------------------------------------------------------------------------------------------
    def wait_window(self, pid, title=None, timeout=DEFAULT_TIMEOUT, describe=None):
        """The first viewable top-level window of `pid` (with exactly `title`, if given)."""
        def find():
            for w in self.windows_of(pid):
                if self.is_viewable(w) and (title is None or self.title(w) == title):
                    return w
            return None
        return wait_until(find, f"a window of pid {pid}" + (f" titled {title!r}" if title else ""),
                          timeout, lambda: self._describe(describe))

    def wait_viewable(self, window, viewable=True, timeout=DEFAULT_TIMEOUT, describe=None):
        wait_until(lambda: self.is_viewable(window) == viewable,
                   f"window 0x{window:x} to be {'viewable' if viewable else 'unmapped'}", timeout,
                   lambda: self._describe(describe))

    def wait_active(self, window, timeout=DEFAULT_TIMEOUT, describe=None):
        wait_until(lambda: self.active_window() == window, f"window 0x{window:x} to be the active window",
                   timeout, lambda: self._describe(describe) + f"\nactive: {self.active_window()}")

    def wait_geometry(self, window, predicate, what, timeout=DEFAULT_TIMEOUT, describe=None):
        def check():
            try:
                g = self.geometry(window)
            except RuntimeError:
                return None
            return g if predicate(g) else None
        return wait_until(check, what, timeout,
                          lambda: self._describe(describe) + f"\ngeometry now: {self._safe_geometry(window)}")

    def _safe_geometry(self, window):
        try:
            return self.geometry(window)
        except RuntimeError as e:
            return str(e)

    def _describe(self, describe):
        parts = [self.describe_windows()]
        if describe:
            parts.append(str(describe()))
        return "\n".join(parts)


def _end_helper(proc, grace=5):
    """Ends a helper process of ours: TERM, then KILL if it lingers."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(10)
