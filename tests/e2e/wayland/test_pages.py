"""Pages on a Wayland compositor: the offline card while the service is away, and
a download to the download folder."""

import os
from urllib.parse import quote

from quorvel_e2e import Response
from quorvel_e2e.page import Page
from quorvel_e2e.wayland_case import WaylandTestCase

OFFLINE_PAGE = "qvapp://localhost/index.html?offline=1&to="


class OfflineCardTest(WaylandTestCase):
    def test_a_link_while_the_service_is_away_shows_the_card_until_it_is_back(self):
        self.service.bridge = False
        run, w = self.start_app()
        page = Page(self.bus, self.x, w, run.describe)
        target = "/dashboard/facturen/7?jaar=2026"
        self.service.stop()
        second = self.launch("quorvel://dashboard/facturen/7?jaar=2026")
        self.assertEqual(second.wait_exit(), 0, second.describe())
        page.wait_location(OFFLINE_PAGE + quote(target, safe=""))
        page.wait("return !document.getElementById('offline').hidden", "the offline card")
        self.screenshot("offline-card")
        since = self.service.mark()
        self.service.start()
        self.service.wait_page(target, since=since, describe=run.describe)


class DownloadTest(WaylandTestCase):
    def test_an_attachment_lands_in_the_download_folder_with_a_notice(self):
        content = b"factuur 7\n" * 100
        self.service.route("/bestanden/factuur.pdf", lambda req: Response(
            200, content, "application/octet-stream", {"Content-Disposition": 'attachment; filename="factuur.pdf"'}))
        run, w = self.start_app()
        page = Page(self.bus, self.x, w, run.describe)
        before = len(self.notifications.notifications())
        page.eval("const a = document.createElement('a'); a.href = '/bestanden/factuur.pdf';"
                  " document.body.appendChild(a); a.click(); return true")
        notice = self.notifications.wait_notification(since=before)
        self.assertEqual((notice.summary, notice.body), ("Download klaar", "factuur.pdf staat in de map Downloads."))
        with open(os.path.join(self.user.home, "Downloads", "factuur.pdf"), "rb") as f:
            self.assertEqual(f.read(), content)
