"""A private user (HOME and XDG folders, a fake default URL handler) and runs of
the program under test, each in its own session with its output captured."""

import json
import os
import signal
import stat
import subprocess
import time

from .util import DEFAULT_TIMEOUT, WaitTimeout, wait_until

APP_ID = "nl.quorvel.desktop"
STATE_FILE_NAME = ".window-state.json"

# Environment a run may inherit from the test's caller (sanitizers, GLib debugging).
PASSTHROUGH_ENV = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "G_DEBUG", "G_MESSAGES_DEBUG",
                   "G_SLICE", "WEBKIT_DEBUG", "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
                   "WEBKIT_FORCE_SANDBOX")

_OPENED_SCHEMES = ("http", "https", "mailto", "tel")


class UserHome:
    """HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and a 0700
    XDG_RUNTIME_DIR under `root`, with a default handler for http(s), mailto and tel
    links that appends every URL it is given to a file."""

    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "home")
        self.config = os.path.join(self.home, ".config")
        self.data = os.path.join(self.home, ".local", "share")
        self.state = os.path.join(self.home, ".local", "state")
        self.cache = os.path.join(self.home, ".cache")
        self.runtime = os.path.join(root, "run")
        for d in (self.config, self.data, self.state, self.cache):
            os.makedirs(d, exist_ok=True)
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.opened_file = os.path.join(root, "opened-urls.txt")
        self._install_url_handler()

    @property
    def app_config_dir(self):
        return os.path.join(self.config, APP_ID)

    @property
    def window_state_path(self):
        return os.path.join(self.app_config_dir, STATE_FILE_NAME)

    def env(self):
        return {
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": self.data,
            "XDG_STATE_HOME": self.state,
            "XDG_CACHE_HOME": self.cache,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
        }

    def set_download_dir(self, path=None):
        """Writes ~/.config/user-dirs.dirs naming the download folder (default ~/Downloads)."""
        path = path or os.path.join(self.home, "Downloads")
        if path.startswith(self.home + "/"):
            value = "$HOME/" + path[len(self.home) + 1:]
        else:
            value = path
        with open(os.path.join(self.config, "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOWNLOAD_DIR="{value}"\n')
        return path

    # window state -------------------------------------------------------------------
    def read_window_state(self):
        """The parsed state file, or None when there is none. Raises ValueError when
        the file exists but is not JSON (a torn or truncated write)."""
        try:
            with open(self.window_state_path, "rb") as f:
                raw = f.read()
        except FileNotFoundError:
            return None
        try:
            return json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            raise ValueError(f"unreadable window state ({len(raw)} bytes): {raw[:200]!r}") from e

    def write_window_state(self, content):
        """Puts `content` (bytes, str or a JSON value) in place of the state file."""
        os.makedirs(self.app_config_dir, exist_ok=True)
        if isinstance(content, str):
            content = content.encode()
        elif not isinstance(content, bytes):
            content = json.dumps(content).encode()
        with open(self.window_state_path, "wb") as f:
            f.write(content)

    # default URL handler ---------------------------------------------------------------
    def _install_url_handler(self):
        bindir = os.path.join(self.root, "bin")
        os.makedirs(bindir, exist_ok=True)
        script = os.path.join(bindir, "qv-open-url")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    f"printf '%s\\n' \"$1\" >> '{self.opened_file}'\n")
        os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
        apps = os.path.join(self.data, "applications")
        os.makedirs(apps, exist_ok=True)
        mimes = "".join(f"x-scheme-handler/{s};" for s in _OPENED_SCHEMES)
        with open(os.path.join(apps, "qv-test-opener.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=QV test opener\n"
                    f"Exec={script} %u\nMimeType={mimes}\nNoDisplay=true\nTerminal=false\n")
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for s in _OPENED_SCHEMES:
                f.write(f"x-scheme-handler/{s}=qv-test-opener.desktop\n")

    def opened_urls(self):
        try:
            with open(self.opened_file) as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_opened(self, url, timeout=DEFAULT_TIMEOUT):
        """Waits until the default handler was given exactly `url`."""
        return wait_until(lambda: url in self.opened_urls(), f"the default handler to open {url}", timeout,
                          lambda: f"opened so far: {self.opened_urls()}")


def process_table():
    """(pid, ppid, session id, state) of every process."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            out.append((int(entry), int(fields[1]), int(fields[3]), fields[0]))
        except (OSError, ValueError, IndexError):
            continue
    return out


def _processes():
    """(pid, ppid, session id) of every process."""
    return [(pid, ppid, sid) for pid, ppid, sid, _ in process_table()]


def _own_processes(leader, include_descendants):
    """The members of the session `leader` started and, while the leader lives, its
    descendants (WebKit's sandboxed helpers start sessions of their own)."""
    procs = _processes()
    victims = {pid for pid, _, sid in procs if sid == leader}
    if include_descendants:
        children = {}
        for pid, ppid, _ in procs:
            children.setdefault(ppid, []).append(pid)
        todo = [leader]
        while todo:
            for c in children.get(todo.pop(), []):
                victims.add(c)
                todo.append(c)
    return victims


class ProgramRun:
    """One process of the program: own session and process group, stdout/stderr in files."""

    def __init__(self, argv, env, logdir, name):
        self.argv = list(argv)
        self.name = name
        self.stdout_path = os.path.join(logdir, name + ".stdout")
        self.stderr_path = os.path.join(logdir, name + ".stderr")
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        self.started_at = time.monotonic()
        self.proc = subprocess.Popen(self.argv, env=env, stdout=self._out, stderr=self._err,
                                     stdin=subprocess.DEVNULL, start_new_session=True)
        self.pid = self.proc.pid

    @property
    def returncode(self):
        return self.proc.poll()

    def alive(self):
        return self.proc.poll() is None

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def describe(self, tail=4000):
        state = "running" if self.alive() else f"exited with {self.returncode}"
        return f"[{self.name} pid {self.pid} {state}] stderr:\n{self.stderr()[-tail:]}"

    def processes(self):
        """{pid: command name} of the process and everything it started that still runs."""
        out = {}
        for pid in _own_processes(self.pid, include_descendants=self.alive()):
            try:
                with open(f"/proc/{pid}/comm") as f:
                    out[pid] = f.read().strip()
            except OSError:
                pass
        return out

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the process to end and returns its exit status (negative: killed by a signal)."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise WaitTimeout(f"{self.name} (pid {self.pid}) still running after {timeout:.0f}s\n"
                              + self.describe()) from None

    def kill(self, sig=signal.SIGKILL):
        """Signals the process and everything it started (by pid, nothing else)."""
        for target in _own_processes(self.pid, include_descendants=self.alive()):
            try:
                os.kill(target, sig)
            except ProcessLookupError:
                pass

    def stop(self):
        """Ends the run and everything it started, whatever state it is in."""
        if self.alive():
            self.kill(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                pass
        self.kill(signal.SIGKILL)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        for f in (self._out, self._err):
            if not f.closed:
                f.close()
