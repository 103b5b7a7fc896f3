"""Documents in: a screenshot on the clipboard pasted into the page reaches the
page's paste handler as an image file, as in a browser."""

import sys

from quorvel_e2e import QuorvelTestCase, wait_until
from quorvel_e2e.page import Page

# What a screenshot tool does: it owns the clipboard with a raw image (image/png
# and the other image types GTK offers), no text.
SCREENSHOT_TOOL = """
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GdkPixbuf, Gtk
image = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 37, 23)
image.fill(0x3366ccff)
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_image(image)
print("ready", flush=True)
Gtk.main()
"""

PASTE_TARGET = """
document.body.insertAdjacentHTML('afterbegin',
  '<div id="plak" contenteditable="true" style="position:fixed;left:20px;top:20px;width:400px;height:120px;'
  + 'z-index:10;background:#ffd">Plak hier</div>');
window.__qvPastes = [];
document.addEventListener('paste', e => {
  const data = e.clipboardData;
  const files = [...data.files];
  const entry = {target: e.target.id, types: [...data.types], files: []};
  __qvPastes.push(entry);
  for (const f of files) {
    createImageBitmap(f).then(b => entry.files.push([f.name, f.type, b.width, b.height]),
                              () => entry.files.push([f.name, f.type, 'no image']));
  }
});
return true
"""


class PasteImageTest(QuorvelTestCase):
    def test_a_pasted_screenshot_reaches_the_page_as_an_image_file(self):
        run, w = self.start_app()
        page = Page(self.bus, self.x, w, run.describe)
        page.eval(PASTE_TARGET)
        page.click("#plak")
        tool = self.launch("-c", SCREENSHOT_TOOL, binary=sys.executable)
        wait_until(lambda: "ready" in tool.stdout(), "the screenshot on the clipboard", describe=tool.describe)

        self.x.key("ctrl+v")
        paste = page.wait("return __qvPastes.length && __qvPastes[0].files.length && __qvPastes[0]",
                          "the paste event with its file")
        self.assertEqual(paste["target"], "plak")
        self.assertIn("Files", paste["types"])
        self.assertEqual(paste["files"], [["image.png", "image/png", 37, 23]])
        self.assertEqual(page.eval("return __qvPastes.length"), 1)
        tool.stop()
        self.quit_app(run)
