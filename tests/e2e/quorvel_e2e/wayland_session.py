"""A private headless Wayland compositor (sway's headless backend) and the probes
and requests the Wayland tests use: find a program's windows, read app_id, size,
focus and full-screen state from the compositor's own tree (swaymsg), close,
focus or full-screen a window the way a user's shortcut would, type keys on a
virtual keyboard (wtype) and take screenshots (grim).

Windows are floating, so a window keeps the size it asks for, as on a stacking
desktop. An activation request is honoured only with a valid xdg-activation
token (focus_on_window_activation focus): a request the compositor refuses
leaves the focus where it was. sway will not run as root, so under root it runs
as the unprivileged user "nobody" in a folder of its own; the program (root)
reaches its socket by the full path in WAYLAND_DISPLAY.
"""

import json
import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass

from .util import DEFAULT_TIMEOUT, wait_until
from .xsession import Geometry, _end_helper

SCREEN_WIDTH = 1920
SCREEN_HEIGHT = 1080
NOBODY = 65534
HERE = os.path.dirname(os.path.abspath(__file__))
LAUNCHER = os.path.join(HERE, "wayland_launcher.py")

_CONFIG = """\
output HEADLESS-1 resolution {width}x{height} position 0 0
xwayland disable
default_border none
default_floating_border none
for_window [app_id=".*"] floating enable
focus_on_window_activation focus
"""

TOOLS = ("sway", "swaymsg", "wtype", "grim")


def missing_tools():
    return [t for t in TOOLS if shutil.which(t) is None]


@dataclass(frozen=True)
class WaylandWindow:
    """A top-level window as the tests name it: its process and title. The
    compositor gives a window shown again after hiding a new view id."""
    pid: int
    title: str = None

    def __str__(self):
        return f"window of pid {self.pid}" + (f" titled {self.title!r}" if self.title else "")


class WaylandSession:
    def __init__(self, workdir, width=SCREEN_WIDTH, height=SCREEN_HEIGHT):
        self.width, self.height = width, height
        self._procs = []
        self._logs = []
        self.dir = os.path.join(workdir, "sway")
        os.makedirs(self.dir, mode=0o700)
        config = os.path.join(workdir, "sway.config")
        with open(config, "w") as f:
            f.write(_CONFIG.format(width=width, height=height))
        os.chmod(config, 0o644)
        as_root = os.geteuid() == 0
        prefix = []
        if as_root:
            os.chmod(workdir, 0o755)  # lets "nobody" read the config
            os.chown(self.dir, NOBODY, NOBODY)
            prefix = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
        self.swaysock = os.path.join(self.dir, "sway-ipc.sock")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir, "XDG_RUNTIME_DIR": self.dir,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman",
               "SWAYSOCK": self.swaysock}
        log = open(os.path.join(workdir, "sway.log"), "wb")
        self._logs.append(log)
        self._procs.append(subprocess.Popen(prefix + ["sway", "-c", config], env=env, stdout=log,
                                            stderr=subprocess.STDOUT, start_new_session=True))
        socket = wait_until(self._wayland_socket, "sway's Wayland socket", 30, self._sway_log)
        self.env = {"WAYLAND_DISPLAY": socket, "GDK_BACKEND": "wayland"}
        wait_until(lambda: self.run("swaymsg", "-t", "get_version", check=False).returncode == 0,
                   "sway's IPC socket", 30, self._sway_log)
        # A virtual keyboard for the whole session: the seat then has a keyboard
        # before any window shows, so each window is told it has the keyboard focus
        # when it gets it (else the first keys typed to it are lost).
        self._procs.append(subprocess.Popen(["wtype", "-s", "86400000"], env={**os.environ, **self.env},
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                            start_new_session=True))
        wait_until(lambda: "keyboard" in self.run("swaymsg", "-t", "get_inputs").stdout,
                   "the session's keyboard", 30, self._sway_log)

    def _wayland_socket(self):
        if self._procs[0].poll() is not None:
            raise RuntimeError("sway ended at start:\n" + self._sway_log())
        for name in sorted(os.listdir(self.dir)):
            if re.fullmatch(r"wayland-\d+", name):
                return os.path.join(self.dir, name)
        return None

    def _sway_log(self):
        with open(os.path.join(os.path.dirname(self.dir), "sway.log"), errors="replace") as f:
            return f.read()[-3000:]

    def stop(self):
        for p in reversed(self._procs):
            _end_helper(p)
        self._procs = []
        for f in self._logs:
            f.close()
        self._logs = []

    # tools ------------------------------------------------------------------------------------
    def run(self, *argv, check=True, timeout=30, env=None):
        full_env = {**os.environ, **self.env, "SWAYSOCK": self.swaysock, **(env or {})}
        full_env.pop("DISPLAY", None)
        r = subprocess.run(list(argv), env=full_env, capture_output=True, text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise RuntimeError(f"{argv} failed ({r.returncode}): {r.stderr.strip()}")
        return r

    def command(self, window, command):
        """A sway command on the window's current view, e.g. "kill", "focus", "fullscreen enable"."""
        view = self.view(window)
        if view is None:
            raise RuntimeError(f"no view for {window}")
        self.run("swaymsg", f"[con_id={view['id']}] {command}")

    def screenshot(self, path):
        self.run("grim", path, timeout=60)

    # the compositor's view --------------------------------------------------------------------------
    def views(self):
        """Every view (application window) in sway's tree, mapped ones only."""
        tree = json.loads(self.run("swaymsg", "-r", "-t", "get_tree").stdout)
        out = []

        def walk(node):
            if node.get("pid"):
                out.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(tree)
        return out

    def view(self, window):
        for v in self.views():
            if v["pid"] == window.pid and (window.title is None or v.get("name") == window.title):
                return v
        return None

    def describe_windows(self):
        keys = ("id", "name", "app_id", "pid", "focused", "fullscreen_mode", "urgent", "rect", "window_rect")
        return "views:\n  " + "\n  ".join(str({k: v.get(k) for k in keys}) for v in self.views())

    def is_viewable(self, window):
        return self.view(window) is not None

    def app_id(self, window):
        return self.view(window)["app_id"]

    def geometry(self, window):
        """The window's area as the compositor lays it out (it draws no border)."""
        v = self.view(window)
        if v is None:
            raise RuntimeError(f"no view for {window}")
        r, inner = v["rect"], v["window_rect"]
        return Geometry(r["x"] + inner["x"], r["y"] + inner["y"], inner["width"], inner["height"])

    def is_fullscreen(self, window):
        v = self.view(window)
        return bool(v and v.get("fullscreen_mode"))

    def is_focused(self, window):
        v = self.view(window)
        return bool(v and v.get("focused"))

    # acting like a user -------------------------------------------------------------------------------
    def close(self, window):
        """The compositor asks the window to close, as a click on a close button does."""
        self.command(window, "kill")

    def activate(self, window):
        self.command(window, "focus")

    def set_state(self, window, state, on=True):
        if state != "FULLSCREEN":
            raise ValueError("sway has no maximised state for floating windows")
        self.command(window, f"fullscreen {'enable' if on else 'disable'}")

    def key(self, *keys):
        """Key presses on a virtual keyboard, to the focused window: "ctrl+q", "F5", "Return"."""
        for combo in keys:
            *mods, key = combo.split("+")
            argv = ["wtype"]
            for m in mods:
                argv += ["-M", m]
            argv += ["-k", key]
            for m in reversed(mods):
                argv += ["-m", m]
            self.run(*argv)

    def start_launcher(self, title, command, token_variable, logdir, env):
        """A window of a desktop launcher: a key press in it asks the compositor for an
        activation token (with that key's serial) and starts `command` with the token in
        `token_variable`. Returns (process, window)."""
        log = open(os.path.join(logdir, "launcher.log"), "wb")
        self._logs.append(log)
        full_env = {**env, **self.env}
        full_env.pop("DISPLAY", None)
        proc = subprocess.Popen([sys.executable, "-B", LAUNCHER, title, token_variable, *command],
                                env=full_env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self._procs.append(proc)
        window = self.wait_window(proc.pid, title)
        return proc, window

    # waiting -------------------------------------------------------------------------------------------------
    def wait_window(self, pid, title=None, timeout=DEFAULT_TIMEOUT, describe=None):
        window = WaylandWindow(pid, title)
        wait_until(lambda: self.is_viewable(window), str(window), timeout, lambda: self._describe(describe))
        return window

    def wait_viewable(self, window, viewable=True, timeout=DEFAULT_TIMEOUT, describe=None):
        wait_until(lambda: self.is_viewable(window) == viewable,
                   f"{window} to be {'shown' if viewable else 'hidden'}", timeout, lambda: self._describe(describe))

    def wait_active(self, window, timeout=DEFAULT_TIMEOUT, describe=None):
        wait_until(lambda: self.is_focused(window), f"{window} to have the focus", timeout,
                   lambda: self._describe(describe))

    def wait_geometry(self, window, predicate, what, timeout=DEFAULT_TIMEOUT, describe=None):
        def check():
            try:
                g = self.geometry(window)
            except RuntimeError:
                return None
            return g if predicate(g) else None
        return wait_until(check, what, timeout, lambda: self._describe(describe))

    def _describe(self, describe):
        parts = [self.describe_windows()]
        if describe:
            parts.append(str(describe()))
        return "\n".join(parts)
