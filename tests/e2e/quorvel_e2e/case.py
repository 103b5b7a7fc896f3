"""The base class of every end-to-end test: a fresh world per test.

Each test gets its own X display with a window manager, the test service on
the fixed port, a notification daemon and launcher-badge watcher on the
session bus, and a private HOME/XDG tree. Everything a test starts is ended
when it finishes, pass or fail; a screenshot and the program's output are
kept under the artifacts folder for a look afterwards.
"""

import fcntl
import os
import re
import shutil
import tempfile
import time
import unittest

from .desktop_bus import DesktopBus, FakeNotifications, LauncherWatcher
from .glib_loop import GLibLoopThread
from .program import PASSTHROUGH_ENV, ProgramRun, UserHome
from .service import PORT, TestService
from .util import DEFAULT_TIMEOUT, WaitTimeout
from .xsession import XSession

TITLE = "Quorvel"

# The program's service port is compiled in, so tests from every build folder on
# this machine take turns on it (CTest's RESOURCE_LOCK only orders one run).
PORT_LOCK = os.path.join(tempfile.gettempdir(), f"quorvel-e2e-port-{PORT}.lock")
PORT_LOCK_TIMEOUT = 300


def _lock_port():
    f = open(PORT_LOCK, "a")
    deadline = time.monotonic() + PORT_LOCK_TIMEOUT
    while True:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return f
        except BlockingIOError:
            if time.monotonic() >= deadline:
                f.close()
                raise WaitTimeout(f"port {PORT} stayed taken by other end-to-end tests ({PORT_LOCK})")
            time.sleep(0.2)


class QuorvelTestCase(unittest.TestCase):
    # The environment variable naming the program under test; None: the test brings its own.
    binary_env = "QUORVEL_BIN"

    def setUp(self):
        self.binary = os.environ.get(self.binary_env) if self.binary_env else None
        if self.binary_env and (not self.binary or not os.access(self.binary, os.X_OK)):
            self.fail(f"{self.binary_env} does not name the program to test ({self.binary!r})")
        self.addCleanup(_lock_port().close)
        self.tmp = tempfile.mkdtemp(prefix="qv-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.logdir = os.path.join(self.tmp, "logs")
        os.makedirs(self.logdir)
        self.loop = GLibLoopThread()
        self.addCleanup(self.loop.stop)
        self.x = self.make_display()
        self.addCleanup(self.x.stop)
        self.service = TestService(self.loop)
        self.service.start()
        self.addCleanup(self.service.stop)
        self.bus = DesktopBus(self.loop)
        self.addCleanup(self.bus.close)
        self.notifications = FakeNotifications(self.bus, self.logdir)
        self.addCleanup(self.notifications.stop)
        self.launcher = LauncherWatcher(self.bus, self.loop)
        self.user = UserHome(self.tmp)
        shutil.rmtree(self._artifact_dir(), ignore_errors=True)  # no logs of an earlier run
        self.runs = []
        self.addCleanup(self._stop_runs)
        self.addCleanup(self._keep_artifacts)

    def make_display(self):
        """The display the program runs on: an X display here, a Wayland compositor in
        the Wayland tests (same probes and requests, `self.x` either way)."""
        return XSession(self.tmp)

    # programs ------------------------------------------------------------------------------
    def program_env(self, extra=None):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
            "GNOTIFICATION_BACKEND": "freedesktop",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
        }
        env.update({k: os.environ[k] for k in PASSTHROUGH_ENV if k in os.environ})
        env.update(self.x.env)
        env.update(self.user.env())
        env.update(extra or {})
        return env

    def launch(self, *args, binary=None, env=None):
        """Starts the program (or another binary) as this test's user; ended at cleanup."""
        run = ProgramRun([binary or self.binary, *args], self.program_env(env), self.logdir,
                         f"run{len(self.runs) + 1}")
        self.runs.append(run)
        return run

    def start_app(self, *args, page="/dashboard", env=None):
        """Launches the program and waits for its main window (and, unless `page` is None,
        for that service page to report). Returns (run, window id)."""
        since = self.service.mark()
        run = self.launch(*args, env=env)
        window = self.x.wait_window(run.pid, TITLE, describe=run.describe)
        if page is not None:
            self.service.wait_page(page, since=since, describe=run.describe)
        return run, window

    def quit_app(self, run, how="action"):
        """Quits through the application's quit action and expects exit status 0."""
        if how == "action":
            self.bus.activate_action("quit")
        status = run.wait_exit(DEFAULT_TIMEOUT)
        self.assertEqual(status, 0, run.describe())

    def _stop_runs(self):
        for run in reversed(self.runs):
            run.stop()

    # artifacts -----------------------------------------------------------------------------------
    def screenshot(self, name):
        """Saves a picture of the whole screen to this test's artifacts folder."""
        path = os.path.join(self._artifact_dir(), re.sub(r"[^\w.-]", "_", name) + ".png")
        self.x.screenshot(path)
        return path

    def _artifact_dir(self):
        root = os.environ.get("QUORVEL_E2E_ARTIFACTS") or os.path.join(tempfile.gettempdir(), "qv-e2e-artifacts")
        d = os.path.join(root, re.sub(r"[^\w.-]", "_", self.id()))
        os.makedirs(d, exist_ok=True)
        return d

    def _keep_artifacts(self):
        d = self._artifact_dir()
        try:
            self.screenshot("final")
        except Exception as e:  # the display may already be gone after a crash
            with open(os.path.join(d, "screenshot-error.txt"), "w") as f:
                f.write(repr(e))
        for name in os.listdir(self.logdir):
            shutil.copy(os.path.join(self.logdir, name), d)
        for name in ("xvfb.log", "openbox.log", "sway.log"):
            p = os.path.join(self.tmp, name)
            if os.path.exists(p):
                shutil.copy(p, d)
