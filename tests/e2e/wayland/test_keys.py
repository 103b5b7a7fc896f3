"""Keys on a Wayland compositor's keyboard: the page sees them first, the menu's
shortcuts run what the page leaves, and Ctrl+Q quits."""

import unittest

from quorvel_e2e.page import Page
from quorvel_e2e.page_events import PageEvents
from quorvel_e2e.util import wait_until
from quorvel_e2e.wayland_case import WaylandTestCase

_LISTEN = """
window.__keys = [];
document.body.insertAdjacentHTML("beforeend", '<input id="field" style="font-size:32px">');
document.getElementById("field").focus();
window.addEventListener("keydown", function (e) {
  if (["Control", "Shift", "Alt", "Meta"].indexOf(e.key) >= 0) return;
  window.__keys.push((e.ctrlKey ? "ctrl+" : "") + e.key.toLowerCase());
}, true);
return true;
"""


class KeysCase(WaylandTestCase):
    def start(self):
        run, w = self.start_app()
        page = Page(self.bus, self.x, w, run.describe)
        events = PageEvents(page).install()
        page.eval(_LISTEN)
        self.x.wait_active(w, describe=run.describe)
        self.x.key("a", "b")
        page.wait("return document.getElementById('field').value === 'ab'", "the typed text")
        return run, page, events


class PageKeysTest(KeysCase):
    def test_keys_and_shortcuts_reach_the_page(self):
        run, page, events = self.start()
        self.x.key("ctrl+z", "ctrl+k")
        page.wait("return window.__keys.length === 4", "the page's keydowns")
        self.assertEqual(page.eval("return window.__keys"), ["a", "b", "ctrl+z", "ctrl+k"])


class MenuShortcutsTest(KeysCase):
    # Open, the test tool's: wtype sends each key from a keymap of its own making
    # ("q" on keycode 9), and GTK 3 matches accelerators by keycode through the
    # keymap, so even a plain GTK window's Ctrl+Q accelerator does not fire. The
    # page sees the keys; a keyboard with a usual keymap is still to be tried.
    @unittest.expectedFailure
    def test_shortcuts_the_page_leaves_run_their_menu_items_and_ctrl_q_quits(self):
        run, page, events = self.start()
        self.x.key("ctrl+k")
        events.wait_for([("command", "search")], timeout=15)
        events.wait_for([("command", "search")])
        self.x.key("ctrl+z")
        page.wait("return document.getElementById('field').value === ''", "the typing undone")
        self.x.key("ctrl+t")
        events.wait_for([("command", "search"), ("command", "new-tab")])
        self.assertEqual(page.eval("return window.__keys"), ["a", "b", "ctrl+k", "ctrl+z", "ctrl+t"])
        self.x.key("ctrl+q")
        wait_until(lambda: not run.alive(), "Ctrl+Q to quit", describe=run.describe)
        self.assertEqual(run.returncode, 0, run.describe())
