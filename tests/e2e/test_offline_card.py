"""Whatever sends the window to a page of the service while the service does not
answer, the window shows the local offline card (never WebKit's error page), and the
card returns to that page once the service is back."""

from urllib.parse import quote

from quorvel_e2e import QuorvelTestCase
from quorvel_e2e.page import Page

OFFLINE_PAGE = "qvapp://localhost/index.html?offline=1&to="


class OfflineCardTest(QuorvelTestCase):
    def setUp(self):
        super().setUp()
        # The shell then moves the window itself instead of asking the page to.
        self.service.bridge = False
        self.run_, self.w = self.start_app()
        self.page = Page(self.bus, self.x, self.w, self.run_.describe)

    def ends_on_the_card_and_returns(self, target, act):
        self.service.stop()
        act()
        self.page.wait_location(OFFLINE_PAGE + quote(target, safe=""))
        self.page.wait("return !document.getElementById('offline').hidden", "the offline card")
        since = self.service.mark()
        self.service.start()
        self.service.wait_page(target, since=since, describe=self.run_.describe)

    def test_every_way_to_a_page_of_the_service(self):
        def deep_link():
            second = self.launch("quorvel://dashboard/facturen/7?jaar=2026")
            self.assertEqual(second.wait_exit(), 0, second.describe())

        def notification_click():
            before = len(self.notifications.notifications())
            self.assertEqual(self.page.invoke("desktop_notify", {"title": "Factuur", "path": "/dashboard/postvak"}),
                             ("ok", None))
            self.notifications.click(self.notifications.wait_notification(since=before).id)

        def link():
            self.page.eval("""document.body.insertAdjacentHTML("beforeend",
                '<a id="to-klanten" href="/dashboard/klanten/12" style="font-size:40px">klant</a>');
                return true""")
            self.page.click("#to-klanten")

        def context_menu_reload():
            self.x.activate(self.w)
            self.x.wait_active(self.w, describe=self.run_.describe)
            x, y = self.page.screen_point(5, 5)
            self.page.move_pointer(x, y)
            before = self.x.popup_windows()
            self.x.run("xdotool", "click", "3")
            self.x.wait_popup(before, "the context menu", describe=self.run_.describe)
            self.x.key("Down", "Return")  # its one item, "Herlaad"

        for target, act in (("/dashboard/facturen/7?jaar=2026", deep_link),
                            ("/dashboard/postvak", notification_click),
                            ("/dashboard/klanten/12", link),
                            ("/dashboard/klanten/12", context_menu_reload)):
            with self.subTest(act.__name__):
                self.ends_on_the_card_and_returns(target, act)
