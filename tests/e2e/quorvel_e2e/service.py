"""The local test service the e2e build of the program points at.

A libsoup 3 `SoupServer` on 127.0.0.1 (loopback only) running on the harness's
GLib loop thread. Every request is logged; pages report what they see by
POSTing JSON to "/__report", which tests wait for.
"""

import json
import os
import struct
import threading
import zlib
from dataclasses import dataclass, field

import gi

gi.require_version("Soup", "3.0")
from gi.repository import Soup  # noqa: E402

from .util import DEFAULT_TIMEOUT, wait_until  # noqa: E402

# The port the program under test was built for (its QUORVEL_URL); several
# builds may run their end-to-end tests side by side, each on its own port.
PORT = int(os.environ.get("QUORVEL_E2E_PORT") or 18765)
BASE = f"http://127.0.0.1:{PORT}"


@dataclass
class Request:
    method: str
    path: str
    query: str  # raw query text, "" when absent
    headers: dict
    body: bytes = b""


@dataclass
class Response:
    status: int = 200
    body: bytes = b""
    content_type: str = "text/html; charset=utf-8"
    headers: dict = field(default_factory=dict)
    # Never answer: the request stays open (a service that hangs) until the service stops.
    hold: bool = False
    # Announce the whole body, send only its first `cut_after` bytes and then stall,
    # until `cut_connections()` closes the connection (a connection that drops).
    cut_after: int = None


def _png(size=16, rgb=(0x2E, 0x5B, 0xFF)):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    row = b"\x00" + bytes(rgb) * size
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * size))
            + chunk(b"IEND", b""))


FAVICON = _png()

# What every ordinary page of the service reports: where it is, the desktop
# global as the page sees it (and whether the page can change it), and every
# shell event it receives. Runs as the page's own first script, after the
# shell's document-start script.
REPORT_SCRIPT = r"""
(function () {
  function report(obj) {
    obj.location = location.href;
    obj.at = Date.now();
    return fetch("/__report", {method: "POST", headers: {"Content-Type": "application/json"},
                               body: JSON.stringify(obj), keepalive: true}).catch(function () {});
  }
  window.qvReport = report;
  if (document.documentElement.dataset.bridge === "1") window.__qvDesktopBridge = true;
  ["qv:desktop-command", "qv:desktop-open"].forEach(function (name) {
    window.addEventListener(name, function (e) {
      report({kind: "event", type: name, detail: e.detail === undefined ? null : e.detail});
    });
  });
  var d = window.__QUORVEL_DESKTOP__;
  var r = {kind: "page", title: document.title, visibility: document.visibilityState,
           desktopType: typeof d, desktopJson: d === undefined ? null : JSON.stringify(d),
           invokeType: typeof window.__QUORVEL_INVOKE__};
  if (d !== undefined) {
    var desc = Object.getOwnPropertyDescriptor(window, "__QUORVEL_DESKTOP__") || {};
    r.frozen = Object.isFrozen(d);
    r.writable = !!desc.writable;
    r.configurable = !!desc.configurable;
    r.enumerable = !!desc.enumerable;
    r.inKeys = Object.keys(window).indexOf("__QUORVEL_DESKTOP__") >= 0;
    try { window.__QUORVEL_DESKTOP__ = {base: "http://evil.example"}; } catch (e) {}
    try { d.base = "http://evil.example"; } catch (e) {}
    try { d.extra = 1; } catch (e) {}
    try { r.deleted = delete window.__QUORVEL_DESKTOP__; } catch (e) { r.deleted = "threw"; }
    r.afterTamper = JSON.stringify(window.__QUORVEL_DESKTOP__);
    r.sameObject = window.__QUORVEL_DESKTOP__ === d;
  }
  report(r);
})();
"""


def page_html(title, bridge=True, body=""):
    return (f'<!doctype html><html lang="nl" data-bridge="{"1" if bridge else "0"}"><head>'
            f'<meta charset="utf-8"><title>{title}</title>'
            f"<script>{REPORT_SCRIPT}</script></head>"
            f"<body><h1>{title}</h1>{body}</body></html>").encode()


class TestService:
    """Routes: "/favicon.ico" (PNG), POST "/__report", custom routes from `route()`,
    and every other GET path answers with the reporting page."""

    def __init__(self, loop, port=PORT):
        """`port` 0: any free port (read `port` and `base` after `start()`)."""
        self._loop = loop
        self.port = port
        self.base = f"http://127.0.0.1:{port}"
        self.bridge = True  # whether pages set window.__qvDesktopBridge
        self._lock = threading.Lock()
        self._requests = []
        self._reports = []
        self._routes = {}
        self._held = []  # (message, request) of answers held back
        self._cut = []  # connections of `cut_after` answers, left open
        self.hold_everything = False  # a service that accepts and never answers
        self._server = None

    # lifecycle -------------------------------------------------------------
    def start(self):
        def create():
            server = Soup.Server()
            server.add_handler(None, self._handle)
            server.listen_local(self.port, Soup.ServerListenOptions.IPV4_ONLY)
            return server
        self._server = self._loop.call(create)
        if self.port == 0:  # a free port of the system's choosing (another site)
            self.port = self._server.get_uris()[0].get_port()
            self.base = f"http://127.0.0.1:{self.port}"

    def stop(self):
        with self._lock:
            self._held = []
        if self._server is not None:
            server, self._server = self._server, None
            self._loop.call(server.disconnect)

    def release_held(self, response=None):
        """Answers every held request, with `response` or else the default answer for it
        (what an unrouted path gets), as a service that stops hanging would."""
        def release():
            with self._lock:
                held, self._held = self._held, []
            for msg, req in held:
                self._answer(msg, response or self._default(req))
                msg.unpause()
            return len(held)
        return self._loop.call(release)

    def cut_connections(self):
        """Closes every connection whose answer stopped after `cut_after` bytes."""
        def close():
            with self._lock:
                cut, self._cut = self._cut, []
            for stream in cut:
                stream.close(None)
            return len(cut)
        return self._loop.call(close)

    @property
    def running(self):
        return self._server is not None

    # configuration -----------------------------------------------------------
    def route(self, path, handler):
        """handler(Request) -> Response, for an exact path; replaces the default answer."""
        with self._lock:
            self._routes[path] = handler

    def unroute(self, path):
        """The path gets the default answer again."""
        with self._lock:
            self._routes.pop(path, None)

    # observation ---------------------------------------------------------------
    def mark(self):
        """A cursor: waits given `since=mark()` only see what arrives afterwards."""
        with self._lock:
            return len(self._reports), len(self._requests)

    def reports(self, since=None):
        with self._lock:
            return list(self._reports[since[0] if since else 0:])

    def requests(self, since=None):
        with self._lock:
            return list(self._requests[since[1] if since else 0:])

    def wait_report(self, predicate, what="a page report", since=None, timeout=DEFAULT_TIMEOUT, describe=None):
        def find():
            for r in self.reports(since):
                if predicate(r):
                    return r
            return None
        return wait_until(find, what, timeout,
                          describe or (lambda: "reports so far: " + json.dumps(self.reports(since))[-3000:]))

    def wait_page(self, path, since=None, timeout=DEFAULT_TIMEOUT, describe=None):
        """Waits for the report of a page whose location is this service plus `path`."""
        url = self.base + path
        return self.wait_report(lambda r: r.get("kind") == "page" and r.get("location") == url,
                                f"the page {url} to report", since, timeout, describe)

    def wait_request(self, predicate, what="a request", since=None, timeout=DEFAULT_TIMEOUT, describe=None):
        def find():
            for r in self.requests(since):
                if predicate(r):
                    return r
            return None
        return wait_until(find, what, timeout,
                          describe or (lambda: "requests so far: " + repr(
                              [(r.method, r.path, r.query) for r in self.requests(since)])[-3000:]))

    # serving (loop thread) ---------------------------------------------------------
    def _handle(self, server, msg, path, query, *user_data):
        try:
            uri = msg.get_uri()
            headers = {}
            msg.get_request_headers().foreach(lambda name, value: headers.__setitem__(name.lower(), value))
            body = msg.get_request_body().flatten().get_data() or b""
            req = Request(msg.get_method(), path, uri.get_query() or "", headers, bytes(body))
            with self._lock:
                self._requests.append(req)
                handler = self._routes.get(path)
                hold_all = self.hold_everything and not (path == "/__report" and req.method == "POST")
            if hold_all:
                resp = Response(hold=True)
            else:
                resp = handler(req) if handler else self._default(req)
        except Exception as e:  # a fault in a test route answers 500, never kills the loop
            resp = Response(500, f"test service error: {e!r}".encode(), "text/plain")
        if resp.hold:
            msg.pause()
            with self._lock:
                self._held.append((msg, req))
            return
        if resp.cut_after is not None:
            self._answer_cut(msg, resp)
            return
        self._answer(msg, resp)

    def _answer_cut(self, msg, resp):
        stream = msg.steal_connection()
        head = (f"HTTP/1.1 {resp.status} OK\r\nContent-Type: {resp.content_type}\r\n"
                f"Content-Length: {len(resp.body)}\r\nCache-Control: no-store\r\n\r\n").encode()
        stream.get_output_stream().write_all(head + resp.body[:resp.cut_after], None)
        stream.get_output_stream().flush(None)
        with self._lock:
            self._cut.append(stream)

    def _answer(self, msg, resp):
        msg.set_status(resp.status, None)
        out = msg.get_response_headers()
        out.append("Cache-Control", "no-store")
        for k, v in resp.headers.items():
            out.append(k, v)
        msg.set_response(resp.content_type, Soup.MemoryUse.COPY, resp.body)

    def _default(self, req):
        if req.path == "/__report" and req.method == "POST":
            try:
                report = json.loads(req.body.decode("utf-8"))
            except ValueError:
                return Response(400, b"bad report", "text/plain")
            with self._lock:
                self._reports.append(report)
            return Response(204, b"", "text/plain")
        if req.path == "/favicon.ico":
            return Response(200, FAVICON, "image/png")
        if req.method not in ("GET", "HEAD"):
            return Response(405, b"", "text/plain")
        return Response(200, page_html("Quorvel testdienst " + req.path, self.bridge))
