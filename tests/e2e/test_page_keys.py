"""Keys go to the page first: the page's keydown sees the menu's shortcuts, a key
the page prevents does not reach the menu, one it leaves does; quitting and closing
the window work whatever the page does (the page sees those keys too)."""

import json

from quorvel_e2e import QuorvelTestCase, wait_until
from quorvel_e2e.page import Page
from quorvel_e2e.page_events import PageEvents

# Records every keydown but of a modifier alone as "ctrl+z" and the like, and
# prevents those named in window.__prevent ("*": all of them).
_LISTEN = """
window.__keys = [];
window.__prevent = [];
document.body.insertAdjacentHTML("beforeend", '<input id="field" style="font-size:32px">');
window.addEventListener("keydown", function (e) {
  if (["Control", "Shift", "Alt", "Meta"].indexOf(e.key) >= 0) return;
  var name = (e.ctrlKey ? "ctrl+" : "") + (e.shiftKey ? "shift+" : "") + e.key.toLowerCase();
  window.__keys.push(name);
  if (window.__prevent.indexOf("*") >= 0 || window.__prevent.indexOf(name) >= 0) e.preventDefault();
}, true);
return true;
"""


class PageKeysCase(QuorvelTestCase):
    def start(self, prevent):
        run, w = self.start_app()
        self.run_, self.w = run, w
        self.page = Page(self.bus, self.x, w, run.describe)
        self.events = PageEvents(self.page).install()
        self.base_width = self.page.eval("return innerWidth")
        self.page.eval(_LISTEN)
        self.x.activate(w)
        self.x.wait_active(w, describe=run.describe)
        self.page.click("#field")
        self.page.wait("return document.activeElement && document.activeElement.id === 'field'", "the field's focus")
        self.x.key("a", "b")
        self.page.wait("return document.getElementById('field').value === 'ab'", "the typed text")
        self.page.eval(f"window.__prevent = {json.dumps(prevent)}; return true")
        return run, w

    def keys(self):
        return self.page.eval("return window.__keys")

    def value(self):
        return self.page.eval("return document.getElementById('field').value")

    def zoomed(self):
        return self.page.eval("return innerWidth") != self.base_width


class PreventedTest(PageKeysCase):
    def test_prevented_keys_reach_the_page_and_not_the_menu(self):
        run, w = self.start(["ctrl+z", "ctrl+k", "ctrl+="])
        self.x.key("ctrl+z", "ctrl+k", "ctrl+equal")
        # Ctrl+T is left to the menu; keys are answered in order, so once its command is
        # there, whatever the keys before it did has happened.
        self.x.key("ctrl+t")
        self.events.wait_for([("command", "new-tab")])
        self.assertEqual(self.keys(), ["a", "b", "ctrl+z", "ctrl+k", "ctrl+=", "ctrl+t"])
        self.assertEqual(self.events.entries(), [("command", "new-tab")])  # no "search"
        self.assertEqual(self.value(), "ab")  # no undo
        self.assertFalse(self.zoomed())


class LeftToTheMenuTest(PageKeysCase):
    def test_keys_the_page_leaves_run_their_menu_items(self):
        run, w = self.start([])
        self.x.key("ctrl+k")
        self.events.wait_for([("command", "search")])
        self.x.key("ctrl+z")
        self.page.wait("return document.getElementById('field').value === ''", "the typing undone")
        self.x.key("ctrl+equal")
        wait_until(self.zoomed, "the page zoomed in", describe=run.describe)
        self.assertEqual(self.keys(), ["a", "b", "ctrl+k", "ctrl+z", "ctrl+="])
        self.assertEqual(self.events.entries(), [("command", "search")])


class ReservedKeysTest(PageKeysCase):
    def test_a_page_that_prevents_every_key_cannot_keep_the_window_open_or_the_app_running(self):
        run, w = self.start(["*"])
        self.x.key("ctrl+shift+w")
        self.x.wait_viewable(w, False, describe=run.describe)
        # The page saw the key; it just could not keep it.
        self.page.wait("return window.__keys.indexOf('ctrl+shift+w') >= 0", "the page's keydown")
        second = self.launch()
        self.assertEqual(second.wait_exit(), 0, second.describe())
        self.x.wait_viewable(w, describe=run.describe)
        self.x.wait_active(w, describe=run.describe)
        self.x.key("ctrl+q")
        self.assertEqual(run.wait_exit(), 0, run.describe())
