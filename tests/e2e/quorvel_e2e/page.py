"""The main window's page as a test sees it: scripts run in the page through the
test build's page probe on the session bus, real mouse clicks on page elements,
and a catch-all URL handler that shows what the program hands to the system.

The probe (nl.quorvel.desktop.PageProbe, test builds only) runs a function body
in the main frame's page world and answers with its result as JSON; it reaches
whatever document the window shows, also the local start page, data: and
about:blank pages, and it works while the service is down.
"""

import json
import os

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .desktop_bus import APP_ID  # noqa: E402
from .util import DEFAULT_TIMEOUT, wait_until  # noqa: E402

PROBE_PATH = "/nl/quorvel/desktop/PageProbe"
PROBE_IFACE = "nl.quorvel.desktop.PageProbe"
LOCAL_START = "qvapp://localhost/index.html"


class PageError(AssertionError):
    """The script threw (or the probe could not run it); the message is the error's."""


class Page:
    def __init__(self, bus, x, window=None, describe=None):
        self._bus = bus
        self._x = x
        self.window = window
        self._describe = describe

    # scripts ------------------------------------------------------------------------------
    def eval(self, body, timeout=DEFAULT_TIMEOUT):
        """Runs `body` as an async function body in the page; returns its JSON result."""
        try:
            reply = self._bus.connection.call_sync(
                APP_ID, PROBE_PATH, PROBE_IFACE, "Evaluate", GLib.Variant("(s)", (body,)),
                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, int(timeout * 1000), None)
        except GLib.Error as e:
            raise PageError(Gio.DBusError.strip_remote_error(e) or e.message) from None
        return json.loads(reply.unpack()[0])

    def wait(self, body, what, timeout=DEFAULT_TIMEOUT):
        """Polls `body` until it gives a truthy result (errors count as not yet, e.g. while
        a document is being replaced) and returns that result."""
        last = []

        def attempt():
            try:
                value = self.eval(body, timeout=30)
            except PageError as e:
                last[:] = [f"error: {e}"]
                return None
            last[:] = [value]
            return value
        return wait_until(attempt, what, timeout,
                          lambda: f"last result: {last[:1]}" + (f"\n{self._describe()}" if self._describe else ""))

    def location(self):
        return self.eval("return location.href")

    def wait_location(self, url, timeout=DEFAULT_TIMEOUT):
        return self.wait(f"return location.href === {json.dumps(url)}", f"the window to show {url}", timeout)

    def invoke(self, command, args=None):
        """Calls a shell command from the page: ("ok", result) or ("error", text)."""
        return tuple(self.eval(
            "try { return ['ok', await window.__QUORVEL_INVOKE__(%s, %s)]; }"
            " catch (e) { return ['error', String(e && e.message !== undefined ? e.message : e)]; }"
            % (json.dumps(command), "undefined" if args is None else json.dumps(args))))

    def mark_document(self):
        """Tags the current document; `same_document(tag)` tells whether it is still shown."""
        tag = os.urandom(8).hex()
        self.eval(f"window.__qvTestTag = {json.dumps(tag)}")
        return tag

    def same_document(self, tag):
        return self.eval("return window.__qvTestTag === undefined ? null : window.__qvTestTag") == tag

    # real input ---------------------------------------------------------------------------------
    def screen_point(self, css_x, css_y):
        """Where a point of the page's viewport lies on the screen: the web view fills the
        window below the menu bar."""
        g = self._x.geometry(self.window)
        inner = self.eval("return [innerWidth, innerHeight, devicePixelRatio]")
        top = g.y + g.height - round(inner[1] * inner[2])
        return round(g.x + css_x * inner[2]), round(top + css_y * inner[2])

    def element_centre(self, selector):
        rect = self.eval(
            "const r = document.querySelector(%s).getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2];" % json.dumps(selector))
        return self.screen_point(*rect)

    def move_pointer(self, x, y):
        """Moves the pointer and waits until it is there (`--sync` would wait for a
        motion that never comes when it is there already)."""
        here = self._x.run("xdotool", "getmouselocation", "--shell").stdout
        if f"X={x}\n" in here and f"Y={y}\n" in here:
            return
        self._x.run("xdotool", "mousemove", "--sync", str(x), str(y))

    def click(self, selector, repeat=1):
        """A real click (XTEST) on the middle of the first element matching `selector`."""
        self.move_pointer(*self.element_centre(selector))
        self._x.run("xdotool", "click", "--repeat", str(repeat), "--delay", "80", "1")

    def drag(self, selector, dx, dy):
        """Presses on the element, moves the pointer by (dx, dy) in steps, releases."""
        x, y = self.element_centre(selector)
        self.move_pointer(x, y)
        self._x.run("xdotool", "mousedown", "1")
        steps = 10
        for i in range(1, steps + 1):
            self.move_pointer(x + dx * i // steps, y + dy * i // steps)
        self._x.run("xdotool", "mouseup", "1")


def catch_all_url_handler(user, content_types):
    """Makes the test's URL handler also the default for `content_types` (e.g.
    "x-scheme-handler/ftp", "inode/directory"), so that a URL the program should never
    hand to the system shows up in `user.opened_urls()` if it does."""
    apps = os.path.join(user.data, "applications")
    script = os.path.join(user.root, "bin", "qv-open-url")
    with open(os.path.join(apps, "qv-test-catch-all.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=QV test catch-all\n"
                f"Exec={script} %u\nMimeType={''.join(t + ';' for t in content_types)}\n"
                "NoDisplay=true\nTerminal=false\n")
    with open(os.path.join(user.config, "mimeapps.list"), "a") as f:
        for t in content_types:
            f.write(f"{t}=qv-test-catch-all.desktop\n")
