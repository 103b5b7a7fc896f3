"""What stays in the window and what goes to the system: links, new windows and
frames in a service page, and opening a service path from a notification."""

import json
import socket

from quorvel_e2e.page_case import COVER, ServicePageCase


class NavigationCase(ServicePageCase):
    never_opened_types = ServicePageCase.never_opened_types + ["x-scheme-handler/qvtest-app"]

    def setUp(self):
        super().setUp()
        self.foreign = f"http://localhost:{self.service.port}"

    def assert_stayed(self, tag):
        self.assertTrue(self.page.same_document(tag),
                        f"the window left the page: now {self.page.location()}\n{self.run_.describe()}")


class ExternalLinksTest(NavigationCase):
    def test_what_leaves_the_service_goes_to_the_default_handler_and_the_window_stays(self):
        self.start()
        tag = self.page.mark_document()
        base = self.service.base
        cases = [
            ("foreign link", self.link(self.foreign + "/elders?x=1"), "", self.foreign + "/elders?x=1"),
            ("foreign link, new tab", self.link(self.foreign + "/nieuw", "_blank"), "", self.foreign + "/nieuw"),
            ("service link, new tab", self.link(base + "/dashboard/apart", "_blank"), "",
             base + "/dashboard/apart"),
            ("window.open of a service page", f'<button id="t" style="{COVER}">open</button>',
             "document.getElementById('t').onclick = () => window.open(%s);"
             % json.dumps(base + "/dashboard/venster"), base + "/dashboard/venster"),
            ("mailto", self.link("mailto:info@example.org?subject=Hoi"), "", "mailto:info@example.org?subject=Hoi"),
            ("tel", self.link("tel:+31201234567"), "", "tel:+31201234567"),
        ]
        for name, html, script, expected in cases:
            with self.subTest(name):
                since = self.service.mark()
                self.arrange(html, script)
                self.page.click("#t")
                self.user.wait_opened(expected)
                self.assert_stayed(tag)
                # The window itself never showed the page it handed out.
                self.assertEqual([r for r in self.service.reports(since) if r.get("kind") == "page"], [])
        # Each went out once: a new window is decided once, not again when it is created.
        self.open_sentinel()
        opened = self.user.opened_urls()
        self.assertEqual(sorted(opened), sorted([c[3] for c in cases] + [u for u in opened if "sentinel" in u]))

    def test_a_foreign_site_that_does_not_answer_still_goes_to_the_browser(self):
        # A bound port that does not listen: every connection is refused.
        closed = socket.socket()
        self.addCleanup(closed.close)
        closed.bind(("127.0.0.1", 0))
        url = f"http://127.0.0.1:{closed.getsockname()[1]}/weg"
        self.start()
        tag = self.page.mark_document()
        self.arrange(self.link(url))
        self.page.click("#t")
        self.user.wait_opened(url)
        self.open_sentinel()
        self.assert_stayed(tag)

    def test_other_schemes_open_nothing(self):
        self.start()
        tag = self.page.mark_document()
        for name, href in (("ftp", "ftp://127.0.0.1/bestand.txt"), ("file", "file:///etc/hostname"),
                           ("folder", "file:///tmp/"), ("foreign app", "qvtest-app://doe/iets")):
            with self.subTest(name):
                self.arrange(self.link(href))
                self.page.click("#t")
                self.open_sentinel()
                self.assertTrue(all(u.startswith("mailto:sentinel-") for u in self.user.opened_urls()),
                                self.user.opened_urls())
                self.assert_stayed(tag)


class InPlaceTest(NavigationCase):
    def test_about_and_blob_load_in_the_window_and_data_is_not_handed_out(self):
        self.start()
        base = self.service.base
        cases = [
            ("about:blank", self.link("about:blank"), "", "about:"),
            ("blob:", self.link("#"),
             "document.getElementById('t').href = URL.createObjectURL("
             "new Blob(['<p>blob</p>'], {type: 'text/html'}));", "blob:"),
        ]
        for name, html, script, protocol in cases:
            with self.subTest(name):
                self.arrange(html, script)
                self.page.click("#t")
                self.page.wait(f"return location.protocol === {json.dumps(protocol)}",
                               f"the window to show the {name} page")
                # And back to the service for the next case.
                since = self.service.mark()
                self.page.eval("location.href = %s" % json.dumps(base + "/dashboard"))
                self.service.wait_page("/dashboard", since=since, describe=self.run_.describe)
                self.page.wait_location(base + "/dashboard")
        # WebKit itself never lets a page send the main frame to a data: URL; what
        # matters here is that such a link is not handed to the system either.
        tag = self.page.mark_document()
        self.arrange(self.link("data:text/html,<title>data</title><p>gegevens</p>"))
        self.page.click("#t")
        self.open_sentinel()
        self.assertTrue(all(u.startswith("mailto:sentinel-") for u in self.user.opened_urls()),
                        self.user.opened_urls())
        self.assert_stayed(tag)

    def test_foreign_frame_loads_in_the_page_and_opens_nothing(self):
        self.start()
        frame_url = self.foreign + "/elders/kader"
        tag = self.page.mark_document()
        since = self.service.mark()
        self.arrange(f'<iframe src="{frame_url}" width="600" height="300"></iframe>')
        frame = self.service.wait_report(lambda r: r.get("kind") == "page" and r.get("location") == frame_url,
                                         "the foreign frame to report", since=since, describe=self.run_.describe)
        # The frame is not the main window's page: it gets neither the global nor the bridge.
        self.assertEqual((frame["desktopType"], frame["invokeType"]), ("undefined", "undefined"))
        self.open_sentinel()
        self.assertNotIn(frame_url, self.user.opened_urls())
        self.assert_stayed(tag)


class OpenServicePathTest(NavigationCase):
    def notify_and_click(self, path):
        """A notification carrying `path`, clicked by the user."""
        before = len(self.notifications.notifications())
        self.assertEqual(self.page.invoke("desktop_notify", {"title": "Bericht", "path": path}), ("ok", None))
        n = self.notifications.wait_notification(since=before)
        self.notifications.click(n.id)

    def test_paths_open_trimmed_in_the_window_and_invalid_ones_leave_it_alone(self):
        self.start()
        base = self.service.base
        # A page with the service's bridge routes the path itself.
        since = self.service.mark()
        tag = self.page.mark_document()
        self.notify_and_click("  /dashboard/support  ")
        event = self.service.wait_report(lambda r: r.get("kind") == "event", "the open event", since=since)
        self.assertEqual((event["type"], event["detail"]), ("qv:desktop-open", "/dashboard/support"))
        self.assertTrue(self.page.same_document(tag))

        # Invalid paths open nothing; a valid one afterwards shows they had their turn.
        since = self.service.mark()
        for bad in ("//evil.example/x", "dashboard", "/a\\b", "/dashboard/\u0007"):
            self.notify_and_click(bad)
        self.notify_and_click("/dashboard/na")
        event = self.service.wait_report(lambda r: r.get("kind") == "event", "the open event", since=since)
        self.assertEqual(event["detail"], "/dashboard/na")
        self.assertEqual(len(self.service.reports(since)), 1, self.service.reports(since))
        self.assertTrue(self.page.same_document(tag))

        # Without the bridge the window navigates to the trimmed path.
        self.service.bridge = False
        since = self.service.mark()
        self.page.eval("location.reload()")
        self.service.wait_page("/dashboard", since=since)
        since = self.service.mark()
        self.notify_and_click(" /dashboard/instellingen?tab=2\t")
        self.service.wait_page("/dashboard/instellingen?tab=2", since=since, describe=self.run_.describe)
        self.page.wait_location(base + "/dashboard/instellingen?tab=2")
