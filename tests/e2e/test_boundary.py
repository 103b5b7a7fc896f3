"""Nothing of another site acts in or through the window: its links and forms are
handed out before anything is sent to it, its frames cannot take the window over,
launch programs or save files on their own, and no request crashes the shell.
The other site is a second local service on its own port."""

import json
import os

from quorvel_e2e import Response, wait_until
from quorvel_e2e.page_case import COVER, ServicePageCase
from quorvel_e2e.service import TestService, page_html

FRAME = "position:fixed;inset:0;width:100%;height:100%;border:0;z-index:9"


def redirect(to):
    return lambda req: Response(302, b"", "text/plain", {"Location": to})


def frame_page(title, script):
    """A page of the other site that reports as service pages do and runs `script`."""
    return lambda req: Response(200, page_html(title, bridge=False, body=f"<script>{script}</script>"))


class BoundaryCase(ServicePageCase):
    def setUp(self):
        super().setUp()
        self.other = TestService(self.loop, 0)
        self.other.start()
        self.addCleanup(self.other.stop)

    def handed_out(self):
        return [u for u in self.user.opened_urls() if "sentinel" not in u]

    def frame(self, path, script):
        """Shows a frame of the other site over the whole page and waits until it reports."""
        self.other.route(path, frame_page("Elders", script))
        since = self.other.mark()
        self.arrange(f'<iframe id="f" src="{self.other.base}{path}" style="{FRAME}"></iframe>')
        self.other.wait_report(lambda r: r.get("kind") == "page", "the other site's frame",
                               since=since, describe=self.run_.describe)


class ForeignNavigationTest(BoundaryCase):
    def test_links_forms_and_redirects_reach_the_browser_and_the_other_site_sees_nothing(self):
        self.start()
        base, other = self.service.base, self.other.base
        tag = self.page.mark_document()
        self.other.route("/traag", lambda req: Response(hold=True))
        self.other.route("/terug", redirect(base + "/dashboard/terug"))
        self.service.route("/naar-elders", redirect(other + "/landing?van=dienst"))
        form = (f'<form id="f" method="post" action="{other}/betaal"><input name="bedrag" value="100">'
                f'<button id="t" style="{COVER}">betaal</button></form>')
        cases = [
            ("one-time link", self.link(other + "/elders/eenmalig?token=abc"), other + "/elders/eenmalig?token=abc"),
            ("form post", form, other + "/betaal"),
            ("a site that never answers", self.link(other + "/traag"), other + "/traag"),
            ("a link that comes back to the service", self.link(other + "/terug"), other + "/terug"),
            ("the service redirects elsewhere", self.link(base + "/naar-elders"), other + "/landing?van=dienst"),
            ("a new tab", self.link(other + "/nieuw", "_blank"), other + "/nieuw"),
        ]
        for name, html, expected in cases:
            with self.subTest(name):
                self.arrange(html)
                self.page.click("#t")
                self.user.wait_opened(expected)
                self.assertTrue(self.page.same_document(tag), self.page.location())
        self.assertEqual([(r.method, r.path) for r in self.other.requests()], [])
        self.assertEqual(self.handed_out(), [c[2] for c in cases])


class ForeignFrameTest(BoundaryCase):
    def test_a_frame_cannot_replace_the_window_and_the_next_deep_link_still_arrives(self):
        self.start()
        base = self.service.base
        takeovers = [
            ("blob:", "top.location = URL.createObjectURL(new Blob(['<title>Quorvel</title><p>elders</p>'],"
                      " {type: 'text/html'}))"),
            ("about:", "var w = top; w.location = 'about:blank';"),
            ("data:", "top.location = 'data:text/html,<p>elders</p>'"),
        ]
        for name, attempt in takeovers:
            with self.subTest(name):
                tag = self.page.mark_document()
                self.frame("/kader", "document.addEventListener('click', function () {"
                                     " qvReport({kind: 'tried'}); %s; });" % attempt)
                since = self.other.mark()
                self.page.click("#f")
                self.other.wait_report(lambda r: r.get("kind") == "tried", "the frame's attempt", since=since)
                # Whatever WebKit lets through, the window ends on the service page it had.
                self.page.wait("return location.href === %s && window.__qvTestTag === %s"
                               % (json.dumps(base + "/dashboard"), json.dumps(tag)),
                               "the service page to stay in the window")
                self.assertTrue(self.page.same_document(tag))
        # The shell's paths still reach the service page, not anything else.
        since, other_since = self.service.mark(), self.other.mark()
        link = self.launch("quorvel://dashboard/na?token=geheim")
        self.assertEqual(link.wait_exit(), 0, link.describe())
        event = self.service.wait_report(lambda r: r.get("kind") == "event", "the open event", since=since,
                                         describe=self.run_.describe)
        self.assertEqual((event["type"], event["detail"]), ("qv:desktop-open", "/dashboard/na?token=geheim"))
        self.assertEqual([r for r in self.other.reports(other_since) if r.get("kind") == "event"], [])

    def test_a_frame_launches_nothing_and_saves_nothing_without_a_click_in_it(self):
        self.user.set_download_dir()
        self.other.route("/bijlage", lambda req: Response(200, b"ongevraagd", "application/octet-stream",
                                                          {"Content-Disposition": 'attachment; filename="x.exe"'}))
        self.service.route("/dashboard/eigen", lambda req: Response(
            200, b"eigen", "application/octet-stream", {"Content-Disposition": 'attachment; filename="eigen.txt"'}))
        self.start()
        before = len(self.notifications.notifications())
        # Ten mail and telephone links and ten downloads, all on its own.
        self.frame("/kader", """
            var n = 0;
            var timer = setInterval(function () {
              n++;
              location.href = (n % 2 ? 'mailto:a' + n + '@example.org?attach=/etc/passwd' : 'tel:+3120' + n);
              var a = document.createElement('a');
              a.download = 'x' + n + '.txt';
              a.href = URL.createObjectURL(new Blob(['ongevraagd ' + n]));
              document.body.appendChild(a);
              a.click();
              var f = document.createElement('iframe');
              f.src = '/bijlage?' + n;
              document.body.appendChild(f);
              if (n === 10) { clearInterval(timer); qvReport({kind: 'done'}); }
            }, 100);""")
        self.other.wait_report(lambda r: r.get("kind") == "done", "the frame's ten attempts",
                               describe=self.run_.describe)
        self.other.wait_request(lambda r: r.path == "/bijlage" and r.query == "10", "the last attachment")
        # The service page itself still gets its links and its downloads.
        self.open_sentinel()
        self.page.eval("const a = document.createElement('a'); a.href = '/dashboard/eigen';"
                       " document.body.appendChild(a); a.click(); return true")
        n = self.notifications.wait_notification(lambda n: n.summary == "Download klaar", since=before)
        self.assertEqual(n.body, "eigen.txt staat in de map Downloads.")
        self.assertEqual(self.handed_out(), [])
        self.assertEqual(sorted(os.listdir(os.path.join(self.user.home, "Downloads"))), ["eigen.txt"])
        self.assertEqual([n.summary for n in self.notifications.notifications()[before:]], ["Download klaar"])

    def test_a_click_in_a_frame_hands_out_one_link_at_most(self):
        self.start()
        # Five links, one after the other, all within the click's activation.
        self.frame("/kader", "document.addEventListener('click', function () {"
                             " var i = 0; (function next() {"
                             "  location.href = 'mailto:klik' + i + '@example.org';"
                             "  if (++i < 5) setTimeout(next, 30); else qvReport({kind: 'clicked'}); })(); });")
        since = self.other.mark()
        self.page.click("#f")
        self.other.wait_report(lambda r: r.get("kind") == "clicked", "the click in the frame", since=since)
        self.open_sentinel()
        self.assertEqual(len(self.handed_out()), 1, self.handed_out())
        self.assertTrue(self.handed_out()[0].startswith("mailto:klik"), self.handed_out())


class PopupTest(BoundaryCase):
    def test_window_open_within_a_click_is_handed_out_and_a_frame_without_one_is_not(self):
        self.start()
        other = self.other.base
        self.frame("/opener", "window.open(%s); setTimeout(function () { window.open(%s);"
                              " qvReport({kind: 'opened'}); }, 50);"
                   % (json.dumps(other + "/vanzelf-1"), json.dumps(other + "/vanzelf-2")))
        self.other.wait_report(lambda r: r.get("kind") == "opened", "the frame's window.open calls")
        cases = [
            ("directly", f"window.open({json.dumps(other + '/direct')})", other + "/direct"),
            ("after an await",
             f"await new Promise(r => setTimeout(r, 50)); window.open({json.dumps(other + '/later')})",
             other + "/later"),
        ]
        for name, body, expected in cases:
            with self.subTest(name):
                self.arrange(f'<button id="t" style="{COVER}">open</button>',
                             "document.getElementById('t').onclick = async () => { %s };" % body)
                self.page.click("#t")
                self.user.wait_opened(expected)
        self.open_sentinel()
        self.assertEqual(self.handed_out(), [c[2] for c in cases])


class BridgeBoundsTest(BoundaryCase):
    def test_a_request_nested_too_deep_is_refused_and_the_next_call_works(self):
        self.start()
        answer = self.page.eval("""
            const depth = 200000;
            const request = '{"id":424242,"command":"desktop_set_title","args":' +
                            '['.repeat(depth) + ']'.repeat(depth) + '}';
            return await new Promise(resolve => {
              document.addEventListener('qv-bridge-response', e => {
                const reply = JSON.parse(e.detail);
                if (reply.id === 424242) resolve(reply);
              });
              document.dispatchEvent(new CustomEvent('qv-bridge-request', {detail: request}));
            });""")
        self.assertEqual((answer["ok"], answer["error"]), (False, "bridge request too large"))
        self.assertTrue(self.run_.alive())
        self.assertEqual(self.page.invoke("desktop_set_title", {"title": "Na"}), ("ok", None))
        wait_until(lambda: self.x.title(self.page.window) == "Na – Quorvel", "the new title", 60)


class SecondLaunchTest(BoundaryCase):
    def test_options_the_program_does_not_know_only_bring_the_window_forward(self):
        self.start()
        w = self.page.window
        self.x.close(w)
        self.x.wait_viewable(w, False)
        second = self.launch("--onbekend", "-x")
        self.assertEqual(second.wait_exit(), 0, second.describe())
        self.assertNotIn("Unknown option", second.stderr())
        self.x.wait_viewable(w)
