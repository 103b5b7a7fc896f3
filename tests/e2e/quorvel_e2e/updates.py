"""Self-update fixtures: the test build's update settings, the local HTTPS update
server, installed trees and signed releases, and the program's dialogs read and
answered through AT-SPI.

The test build sends its update checks to https://127.0.0.1:<port>/desktop/latest.json
and trusts a throw-away CA (both compiled in); CTest names the port, the CA, the
server's certificate and key and the minisign key pair in the environment.
Without them the update tests are skipped: a program built without a local
endpoint would ask the real host.
"""

import base64
import http.server
import io
import json
import os
import platform
import shutil
import socket
import ssl
import subprocess
import sys
import tarfile
import threading
from dataclasses import dataclass

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .program import ProgramRun, process_table  # noqa: E402
from .util import DEFAULT_TIMEOUT, wait_until  # noqa: E402

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
MAKE_RELEASE = os.path.join(SOURCE_DIR, "scripts", "release", "make-release.sh")
ATSPI_PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_probe.py")
AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

RUNNING_VERSION = "0.1.1"  # the version the program under test is built with
STUB_VERSION = "0.2.0"     # the version of the release stub (tests/e2e/release_stub.cpp)
RAN_FILE_ENV = "QUORVEL_E2E_RAN_FILE"


def this_platform():
    return {"x86_64": "linux-x86_64", "aarch64": "linux-aarch64"}[platform.machine()]


@dataclass
class UpdateSettings:
    port: int
    ca: str
    cert: str
    key: str
    secret_key: str
    pubkey: str
    build_dir: str
    cmake: str
    release_stub: str

    @classmethod
    def from_env(cls):
        """The settings CTest passes, or None when the build has no local update endpoint."""
        names = {"port": "QUORVEL_E2E_UPDATE_PORT", "ca": "QUORVEL_E2E_UPDATE_CA",
                 "cert": "QUORVEL_E2E_UPDATE_CERT", "key": "QUORVEL_E2E_UPDATE_KEY",
                 "secret_key": "QUORVEL_E2E_UPDATE_SECRET_KEY", "pubkey": "QUORVEL_E2E_UPDATE_PUBKEY",
                 "build_dir": "QUORVEL_E2E_BUILD_DIR", "cmake": "QUORVEL_E2E_CMAKE",
                 "release_stub": "QUORVEL_E2E_RELEASE_STUB"}
        values = {field: os.environ.get(var) for field, var in names.items()}
        if not all(values.values()):
            return None
        values["port"] = int(values["port"])
        return cls(**values)

    @property
    def base_url(self):
        return f"https://127.0.0.1:{self.port}/desktop/"


def port_is_closed(port):
    """True when nothing accepts connections on 127.0.0.1:`port`."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        return s.connect_ex(("127.0.0.1", port)) != 0


# the update server ------------------------------------------------------------------------
class UpdateServer:
    """HTTPS on 127.0.0.1 at the program's update port, with the test CA's server
    certificate. Serves the files under `root` at their path (root/desktop/latest.json
    is /desktop/latest.json) and records the path of every request. `hold(path)` keeps
    requests for that path waiting until `release(path)`."""

    def __init__(self, settings, root):
        self.settings = settings
        self.root = root
        os.makedirs(os.path.join(root, "desktop"), exist_ok=True)
        self._lock = threading.Lock()
        self._requests = []
        self._held = {}
        self._server = None
        self._thread = None

    def start(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            timeout = 60

            def log_message(self, *args):
                pass

            def handle(self):
                try:
                    self.request.do_handshake()
                    super().handle()
                except (ssl.SSLError, OSError):
                    pass  # a client that gave up; nothing to answer

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                with server._lock:
                    server._requests.append(path)
                    gate = server._held.get(path)
                if gate is not None:
                    gate.wait(DEFAULT_TIMEOUT)
                body = server._file(path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.settings.cert, self.settings.key)
        httpd = http.server.ThreadingHTTPServer(("127.0.0.1", self.settings.port), Handler)
        httpd.daemon_threads = True
        httpd.socket = context.wrap_socket(httpd.socket, server_side=True, do_handshake_on_connect=False)
        self._server = httpd
        self._thread = threading.Thread(target=httpd.serve_forever, kwargs={"poll_interval": 0.1},
                                        name="update-server", daemon=True)
        self._thread.start()

    def stop(self):
        with self._lock:
            for gate in self._held.values():
                gate.set()
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._thread.join(10)
            self._server = None

    def _file(self, path):
        full = os.path.realpath(os.path.join(self.root, path.lstrip("/")))
        if not full.startswith(os.path.realpath(self.root) + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def publish_manifest(self, manifest):
        """Puts `manifest` (a dict) at /desktop/latest.json."""
        dest = os.path.join(self.root, "desktop", "latest.json")
        with open(dest + ".tmp", "w", encoding="utf-8") as f:
            json.dump(manifest, f)
        os.replace(dest + ".tmp", dest)

    def hold(self, path):
        with self._lock:
            self._held[path] = threading.Event()

    def release(self, path):
        with self._lock:
            gate = self._held.pop(path, None)
        if gate is not None:
            gate.set()

    def requests(self, since=0):
        with self._lock:
            return list(self._requests[since:])

    def mark(self):
        with self._lock:
            return len(self._requests)

    def wait_request(self, path, since=0, timeout=DEFAULT_TIMEOUT, describe=None):
        wait_until(lambda: path in self.requests(since), f"a request for {path} at the update server",
                   timeout, lambda: f"requests: {self.requests()}" + (f"\n{describe()}" if describe else ""))


# installed trees and releases ------------------------------------------------------------------
def install_program(settings, prefix):
    """Installs the test build into `prefix` as a release package lays it out: the
    installed tree plus the release marker that makes a tree updatable."""
    result = subprocess.run([settings.cmake, "--install", settings.build_dir, "--prefix", prefix],
                            capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise RuntimeError(f"cmake --install failed: {result.stdout}\n{result.stderr}")
    marker = os.path.join(prefix, "share", "quorvel", "release")
    os.makedirs(os.path.dirname(marker), exist_ok=True)
    with open(marker, "w") as f:
        f.write(f"quorvel {RUNNING_VERSION} {this_platform()}\n")
    return os.path.join(prefix, "bin", "quorvel")


def publish_release(settings, server, installed_prefix, workdir, program, version=STUB_VERSION):
    """Makes a signed release of `version` whose bin/quorvel is `program` (the rest is
    the installed tree's share/) and puts the package, its signature and latest.json
    on the update server. The project's release script makes the release; it refuses
    a test build, so when `program` is one (the program under test standing in for a
    newer version) the script packs the release stub in its place and the harness
    then swaps `program` into the package and signs it again with the test key,
    which only the tests hold."""
    tree = os.path.join(workdir, f"tree-{version}")  # the tree as published
    shutil.copytree(os.path.join(installed_prefix, "share"), os.path.join(tree, "share"), symlinks=True)
    os.makedirs(os.path.join(tree, "bin"))
    shutil.copy2(program, os.path.join(tree, "bin", "quorvel"))
    swap = program != settings.release_stub
    if swap and version != STUB_VERSION:
        raise ValueError(f"the release stub stands in for {STUB_VERSION} only, not {version}")
    script_tree = os.path.join(workdir, f"script-tree-{version}") if swap else tree
    if swap:
        shutil.copytree(tree, script_tree, symlinks=True)
        shutil.copy2(settings.release_stub, os.path.join(script_tree, "bin", "quorvel"))
    out = os.path.join(server.root, "desktop")
    result = subprocess.run(
        ["bash", MAKE_RELEASE, "--version", version, "--tree", script_tree, "--key", settings.secret_key,
         "--pubkey", settings.pubkey, "--base-url", settings.base_url, "--out", out],
        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise RuntimeError(f"make-release.sh failed: {result.stdout}\n{result.stderr}")
    if swap:
        _swap_program(settings, out, version, program)
    with open(os.path.join(out, "latest.json"), encoding="utf-8") as f:
        return json.load(f)


def _swap_program(settings, out, version, program):
    """Replaces bin/quorvel in the release package in `out` with `program`, signs the
    package again as the release script does (same trusted comment) and puts the new
    signature in latest.json."""
    comment = f"quorvel {version} {this_platform()}"
    package = os.path.join(out, f"quorvel-{version}-{this_platform()}.tar.gz")
    target = f"quorvel-{version}-{this_platform()}/bin/quorvel"
    with open(program, "rb") as f:
        program_bytes = f.read()
    with tarfile.open(package, "r:gz") as old, tarfile.open(package + ".new", "w:gz",
                                                            format=tarfile.PAX_FORMAT) as new:
        for member in old.getmembers():
            if member.name == target:
                member.size = len(program_bytes)
                new.addfile(member, io.BytesIO(program_bytes))
            else:
                new.addfile(member, old.extractfile(member) if member.isfile() else None)
    os.replace(package + ".new", package)
    subprocess.run(["minisign", "-S", "-s", settings.secret_key, "-m", package, "-x", package + ".minisig",
                    "-t", comment], stdin=subprocess.DEVNULL, capture_output=True, check=True, timeout=60)
    subprocess.run(["minisign", "-V", "-q", "-p", settings.pubkey, "-m", package, "-x", package + ".minisig"],
                   capture_output=True, check=True, timeout=60)
    manifest_path = os.path.join(out, "latest.json")
    with open(manifest_path, encoding="utf-8") as f:
        manifest = json.load(f)
    with open(package + ".minisig", "rb") as f:
        manifest["platforms"][this_platform()]["signature"] = base64.b64encode(f.read()).decode("ascii")
    with open(manifest_path, "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2)


def live_session_members(sid):
    """Pids of the processes of session `sid` that still run (zombies left out)."""
    return [pid for pid, _, session, state in process_table() if session == sid and state != "Z"]


# dialogs through AT-SPI -------------------------------------------------------------------------------
class Accessibility:
    """The accessibility bus of the test's desktop session (at-spi-bus-launcher on
    the session bus), and the program's windows as a screen reader sees them."""

    def __init__(self, bus, env, logdir):
        self._bus = bus
        self._run = ProgramRun([AT_SPI_BUS_LAUNCHER, "--launch-immediately", "--a11y=1"], env, logdir,
                               "at-spi-bus")
        self.address = wait_until(self._address, "the accessibility bus", 30, self._run.describe)

    def _address(self):
        try:
            reply = self._bus.connection.call_sync(
                "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000, None)
        except GLib.Error:
            return None
        return reply.unpack()[0] or None

    def program_env(self):
        """What a program needs to show itself on the accessibility bus."""
        return {"NO_AT_BRIDGE": "0", "AT_SPI_BUS_ADDRESS": self.address}

    def stop(self):
        self._run.stop()

    def _probe(self, *args):
        result = subprocess.run([sys.executable, "-B", ATSPI_PROBE, *map(str, args)], capture_output=True,
                                text=True, timeout=60,
                                env={**os.environ, "AT_SPI_BUS_ADDRESS": self.address})
        if result.returncode != 0:
            raise RuntimeError(f"AT-SPI probe {args} failed: {result.stderr.strip()}")
        return json.loads(result.stdout)

    def read_window(self, pid, title, timeout=DEFAULT_TIMEOUT, describe=None):
        """{"texts": [...], "buttons": [...]} of the window of `pid` titled `title`,
        once it shows text."""
        return wait_until(lambda: (lambda r: r if r.get("texts") else None)(self._probe("read", pid, title)),
                          f"the window {title!r} of pid {pid} on the accessibility bus", timeout, describe)

    def shown_texts(self, pid, title):
        """The labels of the window of `pid` titled `title` that show now."""
        return self._probe("shown", pid, title).get("texts", [])

    def popup_menu(self, pid, timeout=DEFAULT_TIMEOUT, describe=None):
        """The item labels of the program's open popup menu (a context menu), once one shows."""
        return wait_until(lambda: self._probe("menu", pid).get("items"),
                          f"a popup menu of pid {pid} on the accessibility bus", timeout, describe)

    def press_menu_item(self, pid, label, timeout=DEFAULT_TIMEOUT, describe=None):
        wait_until(lambda: self._probe("press-menu", pid, label).get("pressed"),
                   f"a click on the menu item {label!r}", timeout, describe)

    def press(self, pid, title, button, timeout=DEFAULT_TIMEOUT, describe=None):
        """Clicks `button` of the window of `pid` titled `title`."""
        wait_until(lambda: self._probe("press", pid, title, button).get("pressed"),
                   f"a click on {button!r} in {title!r}", timeout, describe)
