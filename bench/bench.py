#!/usr/bin/python3
"""Side by side: quorvel, Chromium --app and a minimal WebKitGTK program on
the same local pages, as a user feels them.

Run through bench/run.sh, which builds the programs and puts this script in
a network namespace of its own (loopback only). Two pages are served at
/dashboard: "small" (bench/page/dashboard.html, 3.7 KB) and "dashboard" (the
AdminLTE demo dashboard vendored in bench/dashboard/: about 20 scripts and 9
style sheets, web fonts, images, charts and a map drawn at load; its assets
are served with long-lived cache headers, the page itself with no-cache).

For every round, program and page, a cold start (fresh HOME) and then a warm
start (the same HOME again: cookies, window state, caches):

  first pixel      from spawning the process until the X server shows the
                   window with painted content (bench/xwatch.c: XDamage and
                   sampled rows; for quorvel that is its start screen)
  start -> loaded  until the page's load-event report reaches the server
  tree PSS         (cold starts) sum of Pss over the program, its
                   descendants and its session, at the end of the idle window
  idle CPU         (cold starts) utime+stime of that tree over the idle
                   window, which starts SETTLE seconds after load

and for quorvel alone, each in a run of its own:

  hand-off         window hidden, `quorvel quorvel://dashboard/handoff-N`
                   until the page receives the path ("qv:desktop-open")
  hidden CPU       the tree's CPU over HIDDEN seconds with the window closed,
                   on the service page and on the offline page
  working day      commands, in-app navigations, notifications and downloads;
                   tree PSS and open file descriptors before and after

Programs run one at a time, rounds rotate their order, and every start gets
its own session bus. As on a desktop, the session's accessibility bus and
portal run on that bus before the program starts (--cold-session leaves them
to be started by the program's calls).
"""

import argparse
import datetime
import http.server
import json
import mimetypes
import os
import re
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
CLK_TCK = os.sysconf("SC_CLK_TCK")
WIDTH, HEIGHT = 1360, 860
PAGES = {"small": os.path.join(HERE, "page", "dashboard.html"),
         "dashboard": os.path.join(HERE, "dashboard", "index.html")}
ASSETS = os.path.join(HERE, "dashboard", "assets")
APP_ID, APP_PATH = "nl.quorvel.desktop", "/nl/quorvel/desktop"
DOWNLOAD_BYTES = 256 * 1024
mimetypes.add_type("font/woff2", ".woff2")


# --- the local service -----------------------------------------------------

def read_assets():
    """path -> (body, content type) of everything under /assets/."""
    assets = {}
    for folder, _, files in os.walk(ASSETS):
        for name in files:
            full = os.path.join(folder, name)
            path = "/assets/" + os.path.relpath(full, ASSETS).replace(os.sep, "/")
            with open(full, "rb") as f:
                assets[path] = f.read(), mimetypes.guess_type(name)[0] or "application/octet-stream"
    with open(os.path.join(HERE, "page", "report.js"), "rb") as f:
        assets["/assets/bench-report.js"] = f.read(), "text/javascript"
    return assets


class Service:
    """Serves the page of the run at /dashboard (and below) on loopback, its
    assets under /assets/, downloads, and the working day's tasks; notes
    when a page reports its load and what pages report."""

    def __init__(self, port):
        self.port = port
        self.pages = {}
        for name, path in PAGES.items():
            with open(path, "rb") as f:
                self.pages[name] = f.read()
        self.assets = read_assets()
        self.page = "small"
        self.cond = threading.Condition()
        self.loaded_at = None
        self.page_ms = None
        self.requests = []  # (arrival, method, path) since the last arm()
        self.reports = []   # (arrival, {field: value}) since the last arm()
        self.tasks = []     # working-day tasks the page has not fetched yet
        self.server = None
        self.go_online()

    def handler(self):
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def reply(self, status, body=b"", ctype="text/plain", cache="no-store", extra=()):
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", cache)
                for name, value in extra:
                    self.send_header(name, value)
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                service.note(self.command, path)
                if path in ("/", "/dashboard") or path.startswith("/dashboard/"):
                    # Pages are revalidated, as a service's pages are.
                    self.reply(200, service.pages[service.page], "text/html; charset=utf-8", "no-cache")
                elif path in service.assets:
                    body, ctype = service.assets[path]
                    self.reply(200, body, ctype, "public, max-age=31536000, immutable")
                elif path == "/favicon.ico":
                    self.reply(204)
                elif path.startswith("/download/"):
                    number = path.rsplit("/", 1)[1]
                    self.reply(200, bytes(DOWNLOAD_BYTES), "application/octet-stream", "no-store",
                               [("Content-Disposition", f'attachment; filename="rapport-{number}.bin"')])
                elif path == "/soak/next":
                    self.reply(200, service.next_task(25).encode())
                else:
                    self.reply(404, b"not found")

            do_HEAD = do_GET

            def do_POST(self):
                now = time.monotonic()
                path, _, query = self.path.partition("?")
                service.note("POST", path)
                length = int(self.headers.get("Content-Length") or 0)
                if length:
                    self.rfile.read(length)
                fields = dict(urllib.parse.parse_qsl(query))
                with service.cond:
                    if path == "/loaded" and service.loaded_at is None:
                        service.loaded_at = now
                        service.page_ms = float(fields.get("t") or 0)
                    elif path == "/report":
                        service.reports.append((now, fields))
                    service.cond.notify_all()
                self.reply(204)

        return Handler

    def go_online(self):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), self.handler())
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def go_offline(self):
        """Closes the listening socket: connections to the port are refused."""
        self.server.shutdown()
        self.server.server_close()

    def note(self, method, path):
        with self.cond:
            self.requests.append((time.monotonic(), method, path))

    def arm(self, page=None):
        with self.cond:
            if page:
                self.page = page
            self.loaded_at = None
            self.page_ms = None
            self.requests = []
            self.reports = []
            self.tasks = []

    def timeline(self, t0):
        """The requests of this run, in seconds since t0."""
        with self.cond:
            return [[round(t - t0, 3), method, path] for t, method, path in self.requests]

    def wait_loaded(self, deadline):
        with self.cond:
            while self.loaded_at is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)
            return self.loaded_at

    def wait_report(self, match, deadline, since=0):
        """(arrival, fields) of the first report from index `since` on for
        which match(fields) holds, or None at the deadline."""
        with self.cond:
            while True:
                for t, fields in self.reports[since:]:
                    if match(fields):
                        return t, fields
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def report_count(self):
        with self.cond:
            return len(self.reports)

    def add_task(self, task):
        with self.cond:
            self.tasks.append(task)
            self.cond.notify_all()

    def next_task(self, wait):
        deadline = time.monotonic() + wait
        with self.cond:
            while not self.tasks:
                left = deadline - time.monotonic()
                if left <= 0:
                    return "wait 0"
                self.cond.wait(left)
            return self.tasks.pop(0)


# --- processes -------------------------------------------------------------

def read_stat(pid):
    """(ppid, sid, starttime, cpu ticks incl. reaped children, comm) or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    comm = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    # fields[0] is field 3 (state): utime is field 14, starttime field 22.
    ppid, sid = int(fields[1]), int(fields[3])
    cpu = sum(int(x) for x in fields[11:15])
    return ppid, sid, int(fields[19]), cpu, comm


def tree(root):
    """pid -> stat of the root, its descendants and its session's processes."""
    stats = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            s = read_stat(int(name))
            if s:
                stats[int(name)] = s
    children = {}
    for pid, s in stats.items():
        children.setdefault(s[0], []).append(pid)
    found, todo = set(), [root]
    while todo:
        pid = todo.pop()
        if pid in found or pid not in stats:
            continue
        found.add(pid)
        todo.extend(children.get(pid, []))
    found |= {pid for pid, s in stats.items() if s[1] == root}
    return {pid: stats[pid] for pid in found}


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_since(before, after):
    """CPU seconds the tree used between two snapshots (same pid = same
    process only when its start time matches)."""
    ticks = 0
    for pid, s in after.items():
        old = before.get(pid)
        ticks += s[3] - (old[3] if old and old[2] == s[2] else 0)
    return ticks / CLK_TCK


def stop_tree(root):
    procs = tree(root)
    for pid in procs:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and tree(root):
        time.sleep(0.1)
    for pid in tree(root):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def open_fds(procs):
    """(open file descriptors of the tree, how many of them are sockets):
    sockets include the network process's idle keep-alive connections."""
    count = sockets = 0
    for pid in procs:
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                count += 1
                try:
                    sockets += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
                except OSError:
                    pass
        except OSError:
            pass
    return count, sockets


def uss_kib(pid):
    """Memory of the process alone (private clean + dirty): unlike PSS, it does
    not change when other programs on the machine map the same libraries."""
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(("Private_Clean:", "Private_Dirty:")):
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def fd_kinds(procs):
    """What the tree's descriptors point at, counted: sockets, pipes, anonymous
    inodes by kind, files by path."""
    kinds = {}
    for pid in procs:
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        for fd in fds:
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            kind = re.sub(r":\[\d+\]$", "", target)
            kinds[kind] = kinds.get(kind, 0) + 1
    return kinds


def tree_uss(procs):
    per_process = {}
    for pid, s in procs.items():
        per_process[s[4]] = per_process.get(s[4], 0) + uss_kib(pid)
    return sum(per_process.values()) / 1024.0, {k: round(v / 1024.0, 1) for k, v in sorted(per_process.items())}


def tree_pss(procs):
    per_process = {}
    for pid, s in procs.items():
        per_process.setdefault(s[4], 0)
        per_process[s[4]] += pss_kib(pid)
    return sum(per_process.values()) / 1024.0, {k: round(v / 1024.0, 1) for k, v in sorted(per_process.items())}


# --- one program process ---------------------------------------------------

def command_for(program, args, url, home):
    if program == "quorvel":
        return [args.quorvel]
    if program == "chromium":
        return [args.chromium, f"--app={url}", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                f"--user-data-dir={os.path.join(home, 'chromium-profile')}",
                f"--window-size={WIDTH},{HEIGHT}"] + (["--no-sandbox"] if os.geteuid() == 0 else [])
    if program.startswith("steps-"):  # steps-<letters>: see startup_steps.c
        letters = program[len("steps-"):]
        return [args.steps, url, letters, str(WIDTH), str(HEIGHT)] + \
            ([args.project] if set(letters) & set("fu") else [])
    mode = program.split("-", 1)[1]  # minimal-never / minimal-default
    return [args.minimal, url, mode, str(WIDTH), str(HEIGHT)]


# Services that a desktop session has running before any program starts: the
# accessibility bus and the desktop portal. GtkApplication asks the portal at
# start-up and waits for the answer, so on a bus where it still has to be
# started by activation, the first program to ask pays its start-up (about
# 0.1 s).
SESSION_SERVICES = [
    ("org.a11y.Bus", "/org/a11y/bus"),
    ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop"),
]


def session_bus(env, warm):
    """A private session bus for one run: (process, address). With warm, the
    session's usual services are started on it first, as on a desktop."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                           start_new_session=True, text=True)
    address = bus.stdout.readline().strip()
    if not address:
        raise RuntimeError("dbus-daemon gave no address")
    if warm:
        bus_env = dict(env, DBUS_SESSION_BUS_ADDRESS=address)
        for name, path in SESSION_SERVICES:
            # Any call activates the service and returns once it is running.
            subprocess.run(["gdbus", "call", "--session", "--dest", name, "--object-path", path,
                            "--method", "org.freedesktop.DBus.Peer.Ping", "--timeout", "20"],
                           env=bus_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=False)
    return bus, address


def home_env(base_env, home):
    env = dict(base_env)
    env.update(HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_CACHE_HOME=f"{home}/cache",
               XDG_DATA_HOME=f"{home}/data", XDG_RUNTIME_DIR=f"{home}/runtime")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


class Session:
    """One program process with its own session bus; stop() ends both."""

    def __init__(self, program, args, env, log_path, cold_session, extra_env=None):
        self.env = dict(env)
        self.bus, address = session_bus(self.env, not cold_session)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env.update(extra_env or {})
        self.log = open(log_path, "w")
        self.program = program
        self.args = args
        self.proc = None
        self.helpers = []

    def helper(self, command):
        """A process on this session's bus that prints "ready" once it serves."""
        proc = subprocess.Popen(command, env=self.env, stdout=subprocess.PIPE, stderr=self.log,
                                text=True, start_new_session=True)
        self.helpers.append(proc)
        if proc.stdout.readline().strip() != "ready":
            raise RuntimeError(f"{command[0]} did not start")
        return proc

    def spawn(self, url, profile_data=None, extra=()):
        command = command_for(self.program, self.args, url, self.env["HOME"]) + list(extra)
        if profile_data:
            # perf's clock is CLOCK_MONOTONIC, the same as time.monotonic(), so
            # `perf report --time` can cut a profile at the run's start and load.
            command = ["perf", "record", "-q", "-F", "997", "-g", "--call-graph", "dwarf,16384",
                       "-k", "CLOCK_MONOTONIC", "-o", profile_data, "--"] + command
        self.proc = subprocess.Popen(command, env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        return self.proc

    def launch(self, *extra):
        """A second launch of the program (a deep link, a launcher click)."""
        return subprocess.Popen([self.args.quorvel, *extra], env=self.env, stdout=self.log,
                                stderr=subprocess.STDOUT, start_new_session=True)

    def tree(self):
        return tree(self.proc.pid)

    def stop(self):
        if self.proc is not None:
            stop_tree(self.proc.pid)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for helper in self.helpers:
            helper.terminate()
            helper.wait()
        stop_tree(self.bus.pid)
        self.bus.wait()
        self.log.close()

    def gio_bus(self):
        from gi.repository import Gio
        address = self.env["DBUS_SESSION_BUS_ADDRESS"]
        return Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def activate_action(connection, name):
    from gi.repository import Gio, GLib
    connection.call_sync(APP_ID, APP_PATH, "org.gtk.Actions", "Activate",
                         GLib.Variant("(sava{sv})", (name, [], {})), None, Gio.DBusCallFlags.NONE,
                         20000, None)


def xwatch(args, env, *command, timeout=20):
    done = subprocess.run([args.xwatch, *command], env=env, capture_output=True, text=True,
                          timeout=timeout, check=False)
    return done.returncode, done.stdout.strip()


def wait_until(what, test, deadline_s):
    deadline = time.monotonic() + deadline_s
    while time.monotonic() < deadline:
        value = test()
        if value:
            return value
        time.sleep(0.05)
    raise TimeoutError(what)


def hide_window(args, session):
    """Closes the window as a window manager's close button does (quorvel
    then hides it), once it is on screen."""
    wait_until("the window to close",
               lambda: xwatch(args, session.env, "close", str(session.proc.pid))[0] == 0, 30)


# --- starts ----------------------------------------------------------------

def one_start(program, page, start, home, args, service, base_env, log_dir, index, measure_idle):
    """A start of program on page in home; start is "cold" or "warm"."""
    url = f"http://127.0.0.1:{args.port}/dashboard"
    tag = f"{program}-{page}-{start}-{index}"
    result = {"program": program, "page": page, "start": start, "run": index}
    session = Session(program, args, home_env(base_env, home), os.path.join(log_dir, tag + ".log"),
                      args.cold_session)
    watcher = None
    try:
        watcher = subprocess.Popen([args.xwatch, "first-paint", str(args.load_deadline)],
                                   env=session.env, stdout=subprocess.PIPE, text=True)
        if watcher.stdout.readline().strip() != "ready":
            result["error"] = "xwatch did not start"
            return result
        service.arm(page)
        profile = None
        if args.profile:
            profile = os.path.join(args.out, "perf", tag + ".data")
            os.makedirs(os.path.dirname(profile), exist_ok=True)
            result["perf_data"] = profile
        t0 = time.monotonic()
        session.spawn(url, profile)
        loaded = service.wait_loaded(t0 + args.load_deadline)
        if loaded is None:
            result["error"] = f"no load report within {args.load_deadline} s"
            return result
        result["t0_monotonic"] = t0
        result["loaded_monotonic"] = loaded
        result["start_to_loaded_s"] = loaded - t0
        result["page_load_ms"] = service.page_ms
        result["requests"] = service.timeline(t0)
        try:
            out, _ = watcher.communicate(timeout=10)
            if out.startswith("painted "):
                result["first_pixel_s"] = float(out.split()[1]) - t0
        except subprocess.TimeoutExpired:
            pass
        if measure_idle:
            time.sleep(args.settle)
            before = session.tree()
            time.sleep(args.idle)
            after = session.tree()
            result["idle_cpu_s"] = cpu_since(before, after) * 10.0 / args.idle
            result["pss_mib"], result["processes"] = tree_pss(after)
            result["process_count"] = len(after)
        else:
            # Let the program write what it keeps (cookies, caches) before it is stopped.
            time.sleep(args.warm_settle)
        result["marks"] = read_marks(os.path.join(log_dir, tag + ".log"), t0)
        return result
    finally:
        if watcher is not None and watcher.poll() is None:
            watcher.kill()
            watcher.wait()
        session.stop()


def start_and_load(session, service, page, args):
    service.arm(page)
    t0 = time.monotonic()
    session.spawn(f"http://127.0.0.1:{args.port}/dashboard")
    if service.wait_loaded(t0 + args.load_deadline) is None:
        raise TimeoutError("no load report")


def hidden_cpu(session, seconds):
    before = session.tree()
    time.sleep(seconds)
    return cpu_since(before, session.tree())


def is_offline_page(colour):
    """The start and offline page's midnight background, not a service page."""
    if len(colour) != 6:
        return False
    r, g, b = (int(colour[i:i + 2], 16) for i in (0, 2, 4))
    return r < 0x30 and g < 0x30 and b - r > 0x18


def with_failure(result, error, service, t_start):
    """`result` with the error and what the service saw last, for the report."""
    result["error"] = f"{type(error).__name__}: {error}"
    result["last_requests"] = service.timeline(t_start)[-15:]
    result["last_reports"] = [fields for _, fields in service.reports[-10:]]
    return result


def handoff_and_hidden(args, service, base_env, log_dir):
    """quorvel on the dashboard: hand-offs to the hidden window, then CPU
    with the window hidden on the service page and on the offline page."""
    result = {"program": "quorvel", "kind": "hidden", "page": args.hidden_page}
    t_start = time.monotonic()
    home = tempfile.mkdtemp(prefix="bench-hidden-")
    session = Session("quorvel", args, home_env(base_env, home), os.path.join(log_dir, "quorvel-hidden.log"),
                      args.cold_session)
    try:
        start_and_load(session, service, args.hidden_page, args)
        time.sleep(args.settle)
        handoffs = []
        for n in range(1, args.handoffs + 1):
            hide_window(args, session)
            time.sleep(1)  # the hidden state, as a user's app sits between uses
            path = f"/dashboard/handoff-{n}"
            since = service.report_count()
            t0 = time.monotonic()
            second = session.launch(f"quorvel://dashboard/handoff-{n}")
            got = service.wait_report(lambda f: f.get("kind") == "open" and f.get("path") == path,
                                      t0 + 30, since)
            second.wait(timeout=30)
            if got is None:
                raise TimeoutError(f"hand-off {n}: the page did not receive {path}")
            handoffs.append(got[0] - t0)
        result["handoff_s"] = handoffs
        hide_window(args, session)
        time.sleep(args.settle)
        result["hidden_service_cpu_s"] = hidden_cpu(session, args.hidden)
        # The offline page: the service goes away and the user chooses
        # "Herlaad" (the reload check then shows the offline page).
        session.launch().wait(timeout=30)  # a launcher click shows the window
        service.go_offline()
        try:
            activate_action(session.gio_bus(), "reload")
            wait_until("the offline page", lambda: is_offline_page(
                xwatch(args, session.env, "colour", str(session.proc.pid))[1]), 30)
            hide_window(args, session)
            time.sleep(args.settle)
            result["hidden_offline_cpu_s"] = hidden_cpu(session, args.hidden)
        finally:
            service.go_online()
        return result
    except (TimeoutError, subprocess.TimeoutExpired, RuntimeError) as error:
        return with_failure(result, error, service, t_start)
    finally:
        session.stop()
        shutil.rmtree(home, ignore_errors=True)


def working_day(args, service, base_env, log_dir):
    """quorvel through a working day on the small page: page commands,
    notifications, downloads and in-app navigations; PSS and open file
    descriptors of the tree before and after."""
    result = {"program": "quorvel", "kind": "soak"}
    home = tempfile.mkdtemp(prefix="bench-soak-")
    downloads = os.path.join(home, "Downloads")
    session = Session("quorvel", args, home_env(base_env, home), os.path.join(log_dir, "quorvel-soak.log"),
                      args.cold_session, {"GNOTIFICATION_BACKEND": "freedesktop"})
    t_start = time.monotonic()
    try:
        session.helper(["/usr/bin/python3", os.path.join(HERE, "notifyd.py")])
        service.arm("small")
        # quorvel starts on the path of the deep link it is launched with.
        session.spawn(f"http://127.0.0.1:{args.port}/dashboard/soak", extra=["quorvel://dashboard/soak"])
        if service.wait_loaded(time.monotonic() + args.load_deadline) is None:
            raise TimeoutError("no load report")
        time.sleep(args.soak_settle)

        def measure(when):
            procs = session.tree()
            result[f"pss_{when}_mib"], result[f"pss_{when}_by_process"] = tree_pss(procs)
            result[f"uss_{when}_mib"], result[f"uss_{when}_by_process"] = tree_uss(procs)
            result[f"fd_kinds_{when}"] = fd_kinds(procs)
            result[f"fds_{when}"], result[f"sockets_{when}"] = open_fds(procs)
            result[f"processes_{when}"] = len(procs)

        def task(name, count, what):
            since = service.report_count()
            service.add_task(f"{name} {count}")
            got = service.wait_report(lambda f: f.get("kind") in ("done", "error"), time.monotonic() + 180, since)
            if got is None or got[1].get("kind") == "error":
                raise TimeoutError(f"{what}: {got[1] if got else 'no report'}")

        def downloaded(expected):
            try:
                return sum(1 for name in os.listdir(downloads)
                           if os.path.getsize(os.path.join(downloads, name)) == DOWNLOAD_BYTES) >= expected
            except OSError:
                return False

        def one_day(day):
            connection = session.gio_bus()
            since = service.report_count()
            commands = ("new-tab", "search", "next-tab", "prev-tab", "tab-1")
            for n in range(args.soak_commands):
                activate_action(connection, commands[n % len(commands)])
            # The page counts the commands since it was loaded: every day starts on a fresh load.
            if service.wait_report(lambda f: f.get("kind") == "commands" and int(f["n"]) >= args.soak_commands,
                                   time.monotonic() + 120, since) is None:
                raise TimeoutError("page commands")
            task("notify", args.soak_notifications, "notifications")
            task("download", args.soak_downloads, "downloads")
            wait_until("downloads in ~/Downloads", lambda: downloaded(args.soak_downloads * day), 120)
            since = service.report_count()
            service.add_task(f"navigate {args.soak_navigations}")
            if service.wait_report(lambda f: f.get("kind") == "navigated", time.monotonic() + 600, since) is None:
                raise TimeoutError("in-app navigations")
            # Back on the working-day page, where "before" was taken.
            wait_until("the page after the navigations",
                       lambda: any(m == "GET" and p == "/dashboard/soak" for _, m, p in service.timeline(0)[-5:]),
                       60)
            time.sleep(args.soak_settle)

        measure("before")
        one_day(1)
        measure("after")
        # A second day tells growth that comes once (caches filling, services
        # started on first use) from growth with the work (a leak grows again).
        if args.soak_days > 1:
            one_day(2)
            measure("after2")
        result["soak_s"] = time.monotonic() - t_start
        result["counts"] = {"commands": args.soak_commands, "navigations": args.soak_navigations,
                            "notifications": args.soak_notifications, "downloads": args.soak_downloads}
        return result
    except (TimeoutError, subprocess.TimeoutExpired, RuntimeError) as error:
        return with_failure(result, error, service, t_start)
    finally:
        session.stop()
        shutil.rmtree(home, ignore_errors=True)


# --- display ---------------------------------------------------------------

def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp", "-noreset", "-br"], pass_fds=(write_fd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        display = f.readline().strip()
    if not display:
        raise RuntimeError("Xvfb did not start")
    return xvfb, f":{display}"


# --- report ----------------------------------------------------------------

LABELS = {
    "quorvel": "quorvel",
    "chromium": "Chromium --app",
    "minimal-never": "minimal WebKitGTK, compositing off (NEVER)",
    "minimal-default": "minimal WebKitGTK, WebKit's default",
}
STEP_NAMES = {"s": "sandbox", "a": "single instance", "l": "bare start page",
              "f": "quorvel's start page", "u": "page scripts", "c": "cookie file",
              "d": "cache model", "m": "menu bar"}
PAGE_LABELS = {"small": "small page (3.7 KB)", "dashboard": "dashboard (AdminLTE, 3 MB)"}


def label(program):
    if program.startswith("steps-"):
        letters = program[len("steps-"):]
        return "minimal, NEVER + " + (" + ".join(STEP_NAMES[c] for c in letters if c in STEP_NAMES) or "nothing")
    return LABELS[program]


# (key in the results, start kind, column title, format)
FIGURES = [("first_pixel_s", "cold", "first pixel, cold (s)", "{:.2f}"),
           ("first_pixel_s", "warm", "first pixel, warm (s)", "{:.2f}"),
           ("start_to_loaded_s", "cold", "start → loaded, cold (s)", "{:.2f}"),
           ("start_to_loaded_s", "warm", "start → loaded, warm (s)", "{:.2f}"),
           ("pss_mib", "cold", "tree PSS (MiB)", "{:.0f}"),
           ("idle_cpu_s", "cold", "idle CPU (s per 10 s)", "{:.2f}")]

# (figure, start, goal text, test on quorvel's, the floor's and Chromium's medians)
GOALS = [("first_pixel_s", "cold", "≤ floor",
          lambda q, fl, ch: q <= fl),
         ("start_to_loaded_s", "cold", "≤ 1.15× floor",
          lambda q, fl, ch: q <= 1.15 * fl),
         ("start_to_loaded_s", "warm", "≤ 1.15× floor, < Chromium",
          lambda q, fl, ch: q <= 1.15 * fl and (ch is None or q < ch)),
         ("pss_mib", "cold", "≤ 1.1× floor, ≤ 0.65× Chromium",
          lambda q, fl, ch: q <= 1.10 * fl and (ch is None or q <= 0.65 * ch)),
         ("idle_cpu_s", "cold", "≤ Chromium",
          lambda q, fl, ch: ch is None or q <= ch)]


def median_of(results, program, page, key, start):
    values = [r[key] for r in results if r.get("program") == program and r.get("page") == page
              and r.get("start") == start and key in r and "error" not in r]
    return (statistics.median(values), len(values)) if values else (None, 0)


def fmt_or_dash(fmt, value):
    return "–" if value is None else fmt.format(value)


def ratio(a, b):
    return f"{a / b:.2f}" if a is not None and b else "–"  # a zero has no ratio


def report(results, programs, pages, meta):
    starts = [r for r in results if "start" in r]
    lines = [f"Measured {meta['date']} on {meta['machine']}; {meta['runs']} rounds, medians; "
             f"load average (1, 5, 15 min) {meta.get('load', '?')} before the run, "
             f"{meta.get('load_after', '?')} after; idle window {meta['idle']:.0f} s "
             f"starting {meta['settle']:.0f} s after load (cold starts); "
             + ("cold session bus (no service running before the program)."
                if meta.get("cold_session") else
                "session bus with the accessibility bus and the desktop portal already running."), ""]
    lines.append("| page | program | runs | " + " | ".join(t for _, _, t, _ in FIGURES) + " |")
    lines.append("|---|---|---:|" + "---:|" * len(FIGURES))
    for page in pages:
        for p in programs:
            cells = [median_of(starts, p, page, key, start) for key, start, _, _ in FIGURES]
            runs = median_of(starts, p, page, "start_to_loaded_s", "cold")[1]
            lines.append(f"| {PAGE_LABELS[page]} | {label(p)} | {runs} | " +
                         " | ".join(fmt_or_dash(fmt, v) for (v, _), (_, _, _, fmt) in zip(cells, FIGURES)) + " |")
    if "quorvel" in programs:
        lines += ["",
                  "| page | figure | floor (better minimal mode) | quorvel | ÷ floor | Chromium | ÷ Chromium | goal |",
                  "|---|---|---|---:|---:|---:|---:|---|"]
        titles = {(key, start): (title, fmt) for key, start, title, fmt in FIGURES}
        for page in pages:
            for key, start, text, test in GOALS:
                title, fmt = titles[(key, start)]
                floors = [(median_of(starts, m, page, key, start)[0], m) for m in ("minimal-never", "minimal-default")]
                floors = [(v, m) for v, m in floors if v is not None]
                q = median_of(starts, "quorvel", page, key, start)[0]
                ch = median_of(starts, "chromium", page, key, start)[0]
                if q is None or not floors:
                    continue
                floor, mode = min(floors)
                verdict = "met" if test(q, floor, ch) else "**missed**"
                lines.append(f"| {page} | {title} | {fmt.format(floor)} ({mode.split('-')[1]}) | {fmt.format(q)} | "
                             f"{ratio(q, floor)} | {fmt_or_dash(fmt, ch)} | {ratio(q, ch)} | {text}: {verdict} |")
    extras = [r for r in results if r.get("kind") in ("hidden", "soak")]
    if extras:
        lines += ["", "quorvel alone:", "", "| figure | value | goal |", "|---|---:|---|"]
        for r in extras:
            if "error" in r:
                lines.append(f"| {r['kind']} run | failed: {r['error']} | |")
                continue
            if r["kind"] == "hidden":
                h = r["handoff_s"]
                lines.append(f"| hand-off to the hidden window, `quorvel quorvel://dashboard/…` → page has the "
                             f"path ({len(h)}×, median; min–max) | {statistics.median(h):.3f} s "
                             f"({min(h):.3f}–{max(h):.3f}) | – |")
                for key, what in (("hidden_service_cpu_s", f"service page ({r['page']})"),
                                  ("hidden_offline_cpu_s", "offline page")):
                    if key in r:
                        per30 = r[key] * 30.0 / meta["hidden"]
                        lines.append(f"| CPU with the window hidden, {what} (s per 30 s) | {per30:.2f} | "
                                     f"≤ 0.05: {'met' if per30 <= 0.05 else '**missed**'} |")
            else:
                c = r["counts"]
                grow = r["pss_after_mib"] / r["pss_before_mib"] - 1
                lines.append(f"| working day ({c['commands']} page commands, {c['navigations']} in-app navigations, "
                             f"{c['notifications']} notifications, {c['downloads']} downloads; "
                             f"{r['soak_s']:.0f} s): tree PSS before → after | {r['pss_before_mib']:.0f} → "
                             f"{r['pss_after_mib']:.0f} MiB ({grow * 100:+.0f} %) | ≤ +10 %: "
                             f"{'met' if grow <= 0.10 else '**missed**'} |")
                if "uss_after_mib" in r:
                    grow = r["uss_after_mib"] / r["uss_before_mib"] - 1
                    lines.append(f"| working day: private memory (USS) of the tree before → after | "
                                 f"{r['uss_before_mib']:.0f} → {r['uss_after_mib']:.0f} MiB ({grow * 100:+.0f} %) | "
                                 f"≤ +10 %: {'met' if grow <= 0.10 else '**missed**'} |")
                    for what in ("pss", "uss"):
                        before, after = r[f"{what}_before_by_process"], r[f"{what}_after_by_process"]
                        pairs = ", ".join(f"{name} {before.get(name, 0):.0f} → {after.get(name, 0):.0f}"
                                          for name in sorted(set(before) | set(after)))
                        lines.append(f"| working day: {what.upper()} by process, before → after (MiB) | {pairs} | – |")
                    before, after = r["fd_kinds_before"], r["fd_kinds_after"]
                    changed = [f"{kind} {before.get(kind, 0)} → {after.get(kind, 0)}"
                               for kind in sorted(set(before) | set(after))
                               if before.get(kind, 0) != after.get(kind, 0)]
                    changed_text = ", ".join(changed) or "none"
                    lines.append(f"| working day: descriptors that changed | {changed_text} | – |")
                lines.append(f"| working day: open file descriptors of the tree before → after (of them "
                             f"sockets) | {r['fds_before']} ({r['sockets_before']}) → {r['fds_after']} "
                             f"({r['sockets_after']}), processes {r['processes_before']} → "
                             f"{r['processes_after']} | back to their count: "
                             f"{'met' if r['fds_after'] <= r['fds_before'] else '**missed**'} |")
                if "uss_after2_mib" in r:
                    for what, unit in (("pss", "PSS"), ("uss", "USS")):
                        first, second = r[f"{what}_after_mib"], r[f"{what}_after2_mib"]
                        grow = second / first - 1
                        lines.append(f"| second working day: tree {unit} after the first → after the second | "
                                     f"{first:.0f} → {second:.0f} MiB ({grow * 100:+.0f} %) | ≤ +10 %: "
                                     f"{'met' if grow <= 0.10 else '**missed**'} |")
                    first, second = r["fd_kinds_after"], r["fd_kinds_after2"]
                    changed = [f"{kind} {first.get(kind, 0)} → {second.get(kind, 0)}"
                               for kind in sorted(set(first) | set(second))
                               if first.get(kind, 0) != second.get(kind, 0)]
                    lines.append(f"| second working day: open file descriptors after the first → after the second | "
                                 f"{r['fds_after']} → {r['fds_after2']} ({', '.join(changed) or 'no kind changed'}) | "
                                 "back to their count: "
                                 f"{'met' if r['fds_after2'] <= r['fds_after'] else '**missed**'} |")
    for p in programs:
        for page in pages:
            events = timeline(starts, p, page)
            if events:
                lines += ["", f"Start-up timeline of {label(p)}, {page}, cold (median s after the process is spawned):",
                          "", "| s | event | runs |", "|---:|---|---:|"]
                lines += [f"| {t:.3f} | {name} | {n} |" for t, name, n in events]
    lines += ["", "Median PSS per process name, cold starts (MiB):", ""]
    for page in pages:
        for p in programs:
            runs = [r for r in starts if r["program"] == p and r["page"] == page and "processes" in r]
            if runs:
                names = sorted({n for r in runs for n in r["processes"]})
                parts = ", ".join(f"{n} {statistics.median(r['processes'].get(n, 0.0) for r in runs):.1f}"
                                  for n in names)
                lines.append(f"- {page}, {label(p)}: {parts}")
    failed = [r for r in results if "error" in r]
    if failed:
        lines += ["", "Failed runs:", ""]
        lines += [f"- {r.get('program')} {r.get('page', '')} {r.get('start', r.get('kind', ''))} "
                  f"{r.get('run', '')}: {r['error']}" for r in failed]
    return "\n".join(lines) + "\n"


def read_marks(log_path, t0):
    """Start-up marks a program printed ("MARK <CLOCK_MONOTONIC s> <label>",
    see bench/startup_marks.py), as [seconds since t0, label]."""
    marks = []
    try:
        with open(log_path, errors="replace") as f:
            for line in f:
                parts = line.split(None, 2)
                if len(parts) == 3 and parts[0] == "MARK":
                    try:
                        marks.append([round(float(parts[1]) - t0, 4), parts[2].strip()])
                    except ValueError:
                        pass
    except OSError:
        pass
    return marks


def timeline(results, program, page):
    """The median time of every start-up event of a program's cold starts of a page: its own
    marks and the requests the bench server saw, the nth repeat of a label
    named "label (n)"."""
    per_event = {}
    for r in results:
        if (r["program"], r["page"], r["start"]) != (program, page, "cold") or "error" in r \
                or not r.get("marks"):
            continue
        events = sorted(r["marks"] + [[t, f"server: {m} {path}"] for t, m, path in r.get("requests", [])])
        seen = {}
        for t, name in events:
            seen[name] = seen.get(name, 0) + 1
            key = name if seen[name] == 1 else f"{name} ({seen[name]})"
            per_event.setdefault(key, []).append(t)
    return sorted((statistics.median(ts), key, len(ts)) for key, ts in per_event.items())


def machine():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    dri = [n for n in os.listdir("/dev/dri")] if os.path.isdir("/dev/dri") else []
    gpu = "render node present" if any(n.startswith("renderD") for n in dri) else "no GPU render node"
    return (f"{cpu}, {os.cpu_count()} cores, {mem:.0f} GiB, {gpu}, "
            f"Linux {platform.release()}, Xvfb 24-bit")


def load_average():
    return " ".join(f"{v:.2f}" for v in os.getloadavg())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quorvel")
    ap.add_argument("--minimal")
    ap.add_argument("--chromium")
    ap.add_argument("--xwatch")
    ap.add_argument("--steps", help="the startup_steps program, for steps-<letters> programs")
    ap.add_argument("--project", help="the project folder (start page, page scripts), for the f and u steps")
    ap.add_argument("--port", type=int)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--pages", default="small,dashboard")
    ap.add_argument("--settle", type=float, default=5.0)
    ap.add_argument("--idle", type=float, default=10.0)
    ap.add_argument("--warm-settle", type=float, default=2.0,
                    help="seconds a start without the idle window runs on after load")
    ap.add_argument("--no-warm", action="store_true", help="cold starts only")
    ap.add_argument("--load-deadline", type=float, default=90.0)
    ap.add_argument("--cold-session", action="store_true",
                    help="do not start the session's accessibility bus and portal before each run")
    ap.add_argument("--programs", default="quorvel,chromium,minimal-never,minimal-default")
    ap.add_argument("--extras", default="hidden,soak",
                    help="quorvel's own runs: hidden (hand-off and hidden CPU), soak (working day); '' for none")
    ap.add_argument("--hidden", type=float, default=30.0, help="seconds of CPU measured with the window hidden")
    ap.add_argument("--hidden-page", default="dashboard", choices=sorted(PAGES))
    ap.add_argument("--handoffs", type=int, default=5)
    ap.add_argument("--soak-commands", type=int, default=1000)
    ap.add_argument("--soak-navigations", type=int, default=200)
    ap.add_argument("--soak-notifications", type=int, default=300)
    ap.add_argument("--soak-downloads", type=int, default=30)
    ap.add_argument("--soak-settle", type=float, default=10.0)
    ap.add_argument("--soak-days", type=int, default=2, help="working days in a row (1 or 2)")
    ap.add_argument("--out")
    ap.add_argument("--profile", action="store_true",
                    help="record each start with perf (its figures then include perf: profile only)")
    ap.add_argument("--report", metavar="RESULTS_JSON",
                    help="only print the report of an earlier run's results.json")
    args = ap.parse_args()
    if args.report:
        with open(args.report) as f:
            saved = json.load(f)
        sys.stdout.write(report(saved["runs"], saved["meta"]["programs"], saved["meta"]["pages"], saved["meta"]))
        return 0
    missing = [name for name in ("quorvel", "minimal", "chromium", "xwatch", "port", "out")
               if getattr(args, name) is None]
    if missing:
        ap.error("required: " + ", ".join("--" + name for name in missing))
    programs = [p for p in args.programs.split(",") if p]
    pages = [p for p in args.pages.split(",") if p]
    extras = [e for e in args.extras.split(",") if e]
    for p in programs:
        steps = p[len("steps-"):] if p.startswith("steps-") else None
        if p not in LABELS and not (steps and set(steps) <= set(STEP_NAMES) | {"-"} and args.steps):
            sys.exit(f"unknown program {p} (steps-<letters> needs --steps)")
        if steps and set(steps) & set("fu") and not args.project:
            sys.exit("the f and u steps need --project")
    if set(pages) - set(PAGES) or set(extras) - {"hidden", "soak"}:
        sys.exit("unknown page or extra")
    os.makedirs(args.out, exist_ok=True)
    log_dir = os.path.join(args.out, "logs")
    os.makedirs(log_dir, exist_ok=True)

    meta = {"date": datetime.date.today().isoformat(), "machine": machine(), "runs": args.runs,
            "settle": args.settle, "idle": args.idle, "hidden": args.hidden, "cold_session": args.cold_session,
            "programs": programs, "pages": pages, "load": load_average()}
    service = Service(args.port)
    xvfb, display = start_xvfb()
    base_env = {k: v for k, v in os.environ.items()
                if k in ("PATH", "LANG", "LC_ALL", "TERM", "USER", "LOGNAME", "SHELL")}
    base_env.update(DISPLAY=display, GDK_BACKEND="x11", NO_AT_BRIDGE="1")
    base_env.setdefault("LANG", "C.UTF-8")
    results = []

    def record(r):
        results.append(r)
        shown = {k: (round(v, 3) if isinstance(v, float) else v) for k, v in r.items()
                 if k not in ("processes", "requests", "marks", "t0_monotonic", "loaded_monotonic")}
        print(json.dumps(shown), flush=True)

    try:
        for round_index in range(args.runs):
            order = programs[round_index % len(programs):] + programs[:round_index % len(programs)]
            for program in order:
                for page in pages:
                    home = tempfile.mkdtemp(prefix=f"bench-{program}-")
                    try:
                        cold = one_start(program, page, "cold", home, args, service, base_env, log_dir,
                                         round_index + 1, True)
                        record(cold)
                        if not args.no_warm and "error" not in cold:
                            record(one_start(program, page, "warm", home, args, service, base_env, log_dir,
                                             round_index + 1, False))
                    finally:
                        shutil.rmtree(home, ignore_errors=True)
        if "quorvel" in programs:
            if "hidden" in extras:
                record(handoff_and_hidden(args, service, base_env, log_dir))
            if "soak" in extras:
                record(working_day(args, service, base_env, log_dir))
    finally:
        xvfb.terminate()
        xvfb.wait()

    meta["load_after"] = load_average()
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump({"meta": meta, "runs": results}, f, indent=1)
    text = report(results, programs, pages, meta)
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(text)
    print()
    print(text)
    return 1 if any("error" in r for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
