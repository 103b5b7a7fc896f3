"""The shell's events as the document in the main window receives them, in order.

`PageEvents.install()` starts a log in the current document; every
"qv:desktop-command" and "qv:desktop-open" event after that is kept with the
page's CSS width at that moment. Reading the log goes through the page probe,
which the program runs after every script it posted earlier, so a read right
after an action shows everything that action delivered: "exactly one" and
"none" can be checked without waiting for a quiet period.
"""

import json

from .util import DEFAULT_TIMEOUT, wait_until

_INSTALL = """
if (!window.__qvShellEvents) {
  window.__qvShellEvents = [];
  for (const [type, kind] of [["qv:desktop-command", "command"], ["qv:desktop-open", "open"]]) {
    addEventListener(type, (e) => window.__qvShellEvents.push([kind, e.detail, innerWidth]));
  }
}
return true;
"""


class DocumentReplaced(AssertionError):
    """The log is gone: the window shows another document than the one it was installed in."""


class PageEvents:
    def __init__(self, page):
        self.page = page

    def install(self):
        """Starts (or keeps) the log in the document the window shows now."""
        self.page.eval(_INSTALL)
        return self

    def raw(self):
        """[[kind, detail, innerWidth], ...]; raises DocumentReplaced without a log."""
        entries = self.page.eval("return window.__qvShellEvents === undefined ? null : window.__qvShellEvents")
        if entries is None:
            raise DocumentReplaced("the window no longer shows the document with the event log: "
                                   + str(self.page.location()))
        return entries

    def entries(self):
        """[(kind, detail), ...] with kind "command" or "open"."""
        return [(kind, detail) for kind, detail, _ in self.raw()]

    def wait_for(self, expected, what=None, timeout=DEFAULT_TIMEOUT):
        """Waits until the log is exactly `expected` ([(kind, detail), ...]); fails at once
        when it holds anything that `expected` does not lead up to (an extra or wrong event)."""
        expected = [tuple(e) for e in expected]

        def check():
            got = self.entries()
            if got != expected[:len(got)]:
                raise AssertionError(f"unexpected page events: {got}, expected {expected}")
            return got == expected
        wait_until(check, what or f"the page events {expected}", timeout,
                   lambda: f"events so far: {json.dumps(self.raw())}")
