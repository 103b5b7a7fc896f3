"""The desktop's look and language in the window: dark or light as the desktop
says, live; the page's context menu in Dutch with spelling suggestions."""

from quorvel_e2e import QuorvelTestCase, wait_until
from quorvel_e2e.mock_services import SettingsPortal
from quorvel_e2e.page import Page
from quorvel_e2e.page_events import PageEvents
from quorvel_e2e.updates import Accessibility

DARK = "return matchMedia('(prefers-color-scheme: dark)').matches"
# A page that lets the engine draw it in either scheme, as a service page may.
BOTH_SCHEMES = ("document.documentElement.style.colorScheme = 'light dark';"
                " document.body.insertAdjacentHTML('afterbegin', '<h1>Postvak</h1><input value=\"Factuur 7\">');"
                " return true")


class ColorSchemeTest(QuorvelTestCase):
    def test_the_page_follows_the_desktops_colour_scheme_without_a_restart(self):
        portal = SettingsPortal(self.bus, self.logdir, color_scheme=1)
        self.addCleanup(portal.stop)
        run, w = self.start_app()
        page = Page(self.bus, self.x, w, run.describe)
        page.wait(DARK, "the page in the dark scheme")
        page.eval(BOTH_SCHEMES)
        page.eval("window.__qvSchemes = []; matchMedia('(prefers-color-scheme: dark)')"
                  ".addEventListener('change', e => __qvSchemes.push(e.matches)); return true")
        tag = page.mark_document()
        self.screenshot("dark")

        portal.set_color_scheme(2)
        page.wait("return window.__qvSchemes.length === 1", "the change event")
        self.assertFalse(page.eval(DARK))
        self.screenshot("light")
        portal.set_color_scheme(1)
        page.wait("return window.__qvSchemes.length === 2", "the change event back")
        self.assertEqual(page.eval("return window.__qvSchemes"), [False, True])
        self.assertTrue(page.same_document(tag))
        self.quit_app(run)

    def test_a_portal_before_version_2_is_read_too(self):
        portal = SettingsPortal(self.bus, self.logdir, color_scheme=1, version=1)
        self.addCleanup(portal.stop)
        run, w = self.start_app()
        page = Page(self.bus, self.x, w, run.describe)
        page.wait(DARK, "the page in the dark scheme")
        self.quit_app(run)


# A field with a misspelled Dutch word, a link and room to click beside them.
EDITING_PAGE = """
document.body.insertAdjacentHTML('afterbegin',
  '<div style="position:fixed;inset:0;background:#fff;z-index:10;font:20px sans-serif">'
  + '<textarea id="tekst" spellcheck="true" style="position:absolute;left:20px;top:20px;width:500px;height:80px;'
  + 'font:24px sans-serif"></textarea>'
  + '<a id="link" href="/dashboard/postvak" style="position:absolute;left:20px;top:140px">Naar het postvak</a>'
  + '<p id="leeg" style="position:absolute;left:20px;top:220px;width:400px;height:100px"></p></div>');
return true
"""
ENGLISH = {"Cut", "Copy", "Paste", "Select All", "Reload", "Back", "Forward", "Stop", "Inspect Element",
           "Open Link", "Open Link in New Window", "Download Linked File", "Copy Link Address",
           "Ignore Spelling", "Learn Spelling", "Paste As Plain Text", "Insert Emoji"}


class ContextMenuTest(QuorvelTestCase):
    def setUp(self):
        super().setUp()
        self.a11y = Accessibility(self.bus, self.program_env(), self.logdir)
        self.addCleanup(self.a11y.stop)

    def context_menu(self, run, page, selector, dx=0, dy=0):
        x, y = page.element_centre(selector)
        page.move_pointer(x + dx, y + dy)
        self.x.run("xdotool", "click", "3")
        return self.a11y.popup_menu(run.pid, describe=run.describe)

    def close_menu(self, run):
        self.x.key("Escape")
        wait_until(lambda: not self.a11y._probe("menu", run.pid), "the menu to close", describe=run.describe)

    def test_the_context_menu_speaks_dutch_and_offers_only_what_fits_the_window(self):
        run, w = self.start_app(env=self.a11y.program_env())
        page = Page(self.bus, self.x, w, run.describe)
        page.eval(EDITING_PAGE)

        # A misspelled word: suggestions from the Dutch dictionary, Dutch editing items.
        page.click("#tekst")
        self.x.key("type", "--delay", "60", "Ik stuur de fatuur ")
        page.wait("return document.querySelector('#tekst').value === 'Ik stuur de fatuur '", "the text typed")
        word = page.eval("const t = document.querySelector('#tekst'); const r = t.getBoundingClientRect();"
                         " const probe = document.createElement('span'); probe.style.font = '24px sans-serif';"
                         " probe.textContent = 'Ik stuur de fat'; document.body.appendChild(probe);"
                         " const w = probe.getBoundingClientRect().width; probe.remove();"
                         " return [r.left + 4 + w, r.top + 18]")
        page.move_pointer(*page.screen_point(*word))
        self.x.run("xdotool", "click", "3")
        items = self.a11y.popup_menu(run.pid, describe=run.describe)
        self.screenshot("context-menu-spelling")
        self.assertIn("factuur", items)
        for label in ("Knip", "Kopieer", "Plak", "Selecteer alles"):
            self.assertIn(label, items)
        self.assertFalse(ENGLISH & set(items), items)
        self.a11y.press_menu_item(run.pid, "factuur", describe=run.describe)
        page.wait("return document.querySelector('#tekst').value === 'Ik stuur de factuur '",
                  "the suggestion in the field")

        # A link: copied, never opened here or in a second window.
        items = self.context_menu(run, page, "#link")
        self.assertEqual(items, ["Link kopiëren"])
        self.close_menu(run)

        # The page itself: "Herlaad" is the menu's reload (after its check, a page
        # with the bridge is told to reload).
        events = PageEvents(page).install()
        items = self.context_menu(run, page, "#leeg")
        self.assertEqual(items, ["Herlaad"])
        self.a11y.press_menu_item(run.pid, "Herlaad", describe=run.describe)
        events.wait_for([("command", "reload")])
        self.quit_app(run)


FIND_PAGE = """
document.body.insertAdjacentHTML('afterbegin',
  '<div style="position:fixed;inset:0;background:#fff;z-index:10;font:20px sans-serif;padding:60px 20px">'
  + '<input id="veld"><p>De factuur van maart.</p><p>Een tweede Factuur.</p><p>factuur 3</p></div>');
window.__qvKeptFind = e => { if (e.ctrlKey && e.key === 'f') { e.preventDefault(); window.__qvFindKept = true; } };
addEventListener('keydown', __qvKeptFind);
return true
"""


class FindBarTest(QuorvelTestCase):
    def test_ctrl_f_the_page_leaves_opens_a_dutch_find_bar_and_escape_closes_it(self):
        a11y = Accessibility(self.bus, self.program_env(), self.logdir)
        self.addCleanup(a11y.stop)
        run, w = self.start_app(env=a11y.program_env())
        page = Page(self.bus, self.x, w, run.describe)
        page.eval(FIND_PAGE)
        page.click("#veld")

        # A page that handles Ctrl+F keeps it: the next key still goes to its field.
        self.x.key("ctrl+f")
        self.x.key("x")
        page.wait("return window.__qvFindKept && document.querySelector('#veld').value === 'x'",
                  "the page to keep Ctrl+F")

        page.eval("removeEventListener('keydown', __qvKeptFind); return true")
        self.x.key("ctrl+f")
        self.x.key("type", "--delay", "60", "factuur")
        wait_until(lambda: "3 resultaten" in a11y.shown_texts(run.pid, "Quorvel"), "the find bar's count",
                   describe=run.describe)
        self.screenshot("find-bar")
        self.assertEqual(page.eval("return document.querySelector('#veld').value"), "x")
        self.x.key("q")
        wait_until(lambda: "Geen resultaten" in a11y.shown_texts(run.pid, "Quorvel"), "no match for 'factuurq'",
                   describe=run.describe)

        self.x.key("Escape")
        wait_until(lambda: not {"Geen resultaten", "3 resultaten"} & set(a11y.shown_texts(run.pid, "Quorvel")),
                   "the find bar to close", describe=run.describe)
        self.quit_app(run)
