"""Keys on a Wayland compositor's keyboard: the page sees them first, the menu's
shortcuts run what the page leaves, and Ctrl+Q quits."""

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


class KeysTest(WaylandTestCase):
    def test_page_keys_menu_shortcuts_and_ctrl_q(self):
        run, w = self.start_app()
        page = Page(self.bus, self.x, w, run.describe)
        events = PageEvents(page).install()
        page.eval(_LISTEN)
        self.x.wait_active(w, describe=run.describe)
        self.x.key("a", "b")
        page.wait("return document.getElementById('field').value === 'ab'", "the typed text")
        self.x.key("ctrl+k")
        events.wait_for([("command", "search")])
        self.x.key("ctrl+z")
        page.wait("return document.getElementById('field').value === ''", "the typing undone")
        self.x.key("ctrl+t")
        events.wait_for([("command", "search"), ("command", "new-tab")])
        self.assertEqual(page.eval("return window.__keys"), ["a", "b", "ctrl+k", "ctrl+z", "ctrl+t"])
        self.x.key("ctrl+q")
        wait_until(lambda: not run.alive(), "Ctrl+Q to quit", describe=run.describe)
        self.assertEqual(run.returncode, 0, run.describe())
