"""A test case that starts the program on the service's dashboard and arranges
the page under test: links over the whole page, and a sentinel that shows when
everything clicked before it has had its turn."""

import json

from .case import QuorvelTestCase
from .page import Page, catch_all_url_handler

# A link (or button) over the whole page, so a click anywhere in it lands on it.
COVER = "position:fixed;inset:0;display:block;z-index:9;background:#eef;font-size:40px"


class ServicePageCase(QuorvelTestCase):
    # Where a URL the program must not hand out would show up if it did.
    never_opened_types = ["x-scheme-handler/ftp", "x-scheme-handler/file", "text/plain", "inode/directory"]

    def setUp(self):
        super().setUp()
        catch_all_url_handler(self.user, self.never_opened_types)

    def start(self, *args):
        self.run_, w = self.start_app(*args)
        self.page = Page(self.bus, self.x, w, self.run_.describe)
        self.page.wait_location(self.service.base + "/dashboard")
        return self.page

    def arrange(self, html, script=""):
        """Replaces the page's body with `html`, then runs `script`."""
        self.page.eval("document.body.innerHTML = %s; %s" % (json.dumps(html), script))

    def link(self, href, target=None):
        t = f' target="{target}"' if target else ""
        return f'<a id="t" href="{href}"{t} style="{COVER}">link</a>'

    def open_sentinel(self):
        """Clicks a mailto: link of the service page and waits until it is handed
        out: everything clicked or decided before it has had its turn."""
        url = f"mailto:sentinel-{len(self.user.opened_urls())}@example.org"
        self.arrange(self.link(url))
        self.page.click("#t")
        self.user.wait_opened(url)
        return url
