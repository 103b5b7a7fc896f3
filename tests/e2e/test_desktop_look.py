"""The desktop's look and language in the window: dark or light as the desktop
says, live."""

from quorvel_e2e import QuorvelTestCase
from quorvel_e2e.mock_services import SettingsPortal
from quorvel_e2e.page import Page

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
