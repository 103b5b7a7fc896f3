"""Documents in: a page's <input type=file> opens the desktop's file chooser,
modal to the window, in Dutch, with the page's filters; the chosen files reach
the page, a cancel reaches it as a cancel."""

import os

from gi.repository import GLib

from quorvel_e2e import QuorvelTestCase, wait_until
from quorvel_e2e.desktop_bus import APP_ID
from quorvel_e2e.mock_services import FileChooserPortal
from quorvel_e2e.page import Page

# Two inputs the user can click, and what the page learns from them.
INPUTS = """
document.body.insertAdjacentHTML('afterbegin',
  '<input id="many" type="file" multiple accept="application/pdf,image/*"'
  + ' style="position:fixed;left:20px;top:20px;width:300px;height:60px;z-index:10">'
  + '<input id="one" type="file" accept=".pdf"'
  + ' style="position:fixed;left:20px;top:120px;width:300px;height:60px;z-index:10">');
window.__qvInput = [];
for (const input of document.querySelectorAll('input[type=file]')) {
  input.addEventListener('cancel', () => __qvInput.push([input.id, 'cancel']));
  input.addEventListener('change', async () => {
    const files = await Promise.all([...input.files].map(
      async f => [f.name, f.type, await f.text()]));
    __qvInput.push([input.id, 'change', files]);
  });
}
return true
"""


class FileChooserCase(QuorvelTestCase):
    def open_page(self):
        run, w = self.start_app()
        page = Page(self.bus, self.x, w, run.describe)
        page.eval(INPUTS)
        return run, w, page

    def wait_input(self, page, count):
        return page.wait(f"return __qvInput.length >= {count} && __qvInput", "the page's input event")


class PortalChooserTest(FileChooserCase):
    def test_the_portals_chooser_gives_the_page_its_files_or_a_cancel(self):
        portal = FileChooserPortal(self.bus, self.logdir)
        self.addCleanup(portal.stop)
        folder = os.path.join(self.tmp, "Documenten")
        os.makedirs(folder)
        files = {"factuur 7.pdf": "%PDF-1.4 factuur", "bon.png": "png-inhoud"}
        for name, text in files.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        run, w, page = self.open_page()
        portal.expect_caller(self.bus.name_owner(APP_ID))

        page.click("#many")
        parent, title, options = wait_until(portal.requests, "OpenFile at the portal", describe=run.describe)[0]
        self.assertEqual(title, "Bestanden kiezen")
        self.assertEqual(parent, "x11:%x" % w)
        self.assertIs(options["modal"], True)
        self.assertIs(options["multiple"], True)
        self.assertEqual(options["filters"], [("Geschikte bestanden", [(1, "application/pdf"), (1, "image/*")]),
                                              ("Alle bestanden", [(0, "*")])])
        self.assertEqual(options["current_filter"], options["filters"][0])
        portal.answer([GLib.filename_to_uri(os.path.join(folder, name)) for name in files])
        change = self.wait_input(page, 1)[0]
        self.assertEqual(change[:2], ["many", "change"])
        self.assertEqual(sorted(change[2]), [["bon.png", "image/png", "png-inhoud"],
                                             ["factuur 7.pdf", "application/pdf", "%PDF-1.4 factuur"]])

        page.click("#one")
        wait_until(lambda: len(portal.requests()) == 2, "a second OpenFile", describe=run.describe)
        parent, title, options = portal.requests()[1]
        self.assertEqual(title, "Bestand kiezen")
        self.assertIs(options["multiple"], False)
        # Extensions in accept reach no filter (the engine passes on MIME types only).
        self.assertNotIn("filters", options)
        portal.answer(None)
        self.assertEqual(self.wait_input(page, 2)[1], ["one", "cancel"])
        self.assertEqual(page.eval("return document.querySelector('#one').files.length"), 0)
        self.quit_app(run)


class DialogChooserTest(FileChooserCase):
    def test_without_the_portal_gtks_dialog_asks_in_dutch_and_escape_cancels(self):
        run, w, page = self.open_page()
        page.click("#one")
        dialog = wait_until(lambda: self.x.visible_windows_named("^Bestand kiezen$"), "the chooser dialog",
                            describe=run.describe)[0]
        self.x.wait_active(dialog, describe=run.describe)
        self.screenshot("chooser")
        self.x.key("Escape")
        self.assertEqual(self.wait_input(page, 1)[0], ["one", "cancel"])
        self.x.wait_viewable(dialog, False)
        self.quit_app(run)
