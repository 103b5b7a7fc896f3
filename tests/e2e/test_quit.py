"""Quitting keeps the user's work: every way out lets the page unload properly
first (its pagehide and visibilitychange handlers run and what they send
reaches the service), a page with unsaved work makes the user's own quit ask
in Dutch (a signal asks nobody), the window state is saved on every way out,
and the program takes part in the desktop session."""

import os
import signal

from quorvel_e2e import Response, page_html, wait_until
from quorvel_e2e.case import QuorvelTestCase
from quorvel_e2e.mock_services import SessionManager
from quorvel_e2e.page import Page
from quorvel_e2e.updates import Accessibility

from test_downloads import StalledDownload

QUESTION = "Er zijn wijzigingen die nog niet zijn bewaard."

# A page with a text field whose contents are unsaved: it asks before it is left,
# and saves what it has when it is hidden and when it goes.
WORK = """<textarea id="tekst" style="position:fixed;inset:0;width:100%;height:100%;font-size:40px"></textarea>
<script>
var tekst = document.getElementById("tekst");
window.addEventListener("beforeunload", function (e) {
  if (tekst.value) { e.preventDefault(); e.returnValue = ""; }
});
document.addEventListener("visibilitychange", function () {
  if (document.visibilityState === "hidden")
    fetch("/bewaar?via=visibilitychange", {method: "POST", body: tekst.value, keepalive: true});
});
window.addEventListener("pagehide", function () { navigator.sendBeacon("/bewaar?via=pagehide", tekst.value); });
</script>"""


class QuitCase(QuorvelTestCase):
    def setUp(self):
        super().setUp()
        self.a11y = Accessibility(self.bus, self.program_env(), self.logdir)
        self.addCleanup(self.a11y.stop)
        # Without the bridge "Herlaad" and deep links navigate the page itself.
        self.service.route("/dashboard", lambda req: Response(200, page_html("Werk", bridge=False, body=WORK)))

    def start_with_work(self, env=None):
        """Starts the program on the work page and types into it, as the user does."""
        run, w = self.start_app(env={**self.a11y.program_env(), **(env or {})})
        page = Page(self.bus, self.x, w, run.describe)
        page.wait("return document.getElementById('tekst') !== null", "the work page")
        page.click("#tekst")
        self.x.key("w", "e", "r", "k")
        page.wait("return document.getElementById('tekst').value === 'werk'", "the typed text")
        return run, w, page

    def wait_saved(self, since, run, vias=("pagehide", "visibilitychange")):
        """The page's last words reach the service, with the typed text."""
        for via in vias:
            self.service.wait_request(
                lambda r, via=via: r.path == "/bewaar" and r.query == f"via={via}" and r.body == b"werk",
                f"the page's {via} save", since=since, describe=run.describe)

    def answer_question(self, run, button, confirm="Toch stoppen"):
        found = self.a11y.read_window(run.pid, QUESTION, describe=run.describe)
        self.assertIn(QUESTION, found["texts"])
        self.assertEqual(sorted(found["buttons"]), sorted(["Annuleren", confirm]), found)
        self.a11y.press(run.pid, QUESTION, button, describe=run.describe)


class QuitKeepsWorkTest(QuitCase):
    def test_every_way_out_lets_the_page_save_and_only_the_users_quit_asks(self):
        ways = [
            ("Ctrl+Q", lambda run: self.x.key("ctrl+q"), True),
            ("Stop Quorvel (quorvel --quit)", lambda run: self.launch("--quit"), True),
            ("SIGTERM", lambda run: os.kill(run.pid, signal.SIGTERM), False),
            ("SIGINT", lambda run: os.kill(run.pid, signal.SIGINT), False),
            ("SIGHUP", lambda run: os.kill(run.pid, signal.SIGHUP), False),
        ]
        for name, quit_, asks in ways:
            with self.subTest(name):
                run, _, _ = self.start_with_work()
                since = self.service.mark()
                quit_(run)
                if asks:
                    self.answer_question(run, "Toch stoppen")
                self.wait_saved(since, run)
                self.assertEqual(run.wait_exit(), 0, run.describe())

    def test_annuleren_keeps_the_page_and_its_text_and_the_next_quit_asks_again(self):
        run, _, page = self.start_with_work()
        tag = page.mark_document()
        self.x.key("ctrl+q")
        self.answer_question(run, "Annuleren")
        wait_until(lambda: not self.a11y._probe("read", run.pid, QUESTION), "the question to go",
                   describe=run.describe)
        self.assertTrue(run.alive(), run.describe())
        self.assertTrue(page.same_document(tag))
        self.assertEqual(page.eval("return document.getElementById('tekst').value"), "werk")
        self.assertEqual([r for r in self.service.requests() if r.path == "/bewaar"], [])
        since = self.service.mark()
        self.bus.activate_action("quit")
        self.answer_question(run, "Toch stoppen")
        self.wait_saved(since, run)
        self.assertEqual(run.wait_exit(), 0, run.describe())

    def test_herlaad_and_a_deep_link_ask_the_same_question_in_dutch(self):
        run, _, page = self.start_with_work()
        tag = page.mark_document()
        self.bus.activate_action("reload")
        self.answer_question(run, "Annuleren", confirm="Toch verlaten")
        wait_until(lambda: not self.a11y._probe("read", run.pid, QUESTION), "the question to go",
                   describe=run.describe)
        self.assertTrue(page.same_document(tag))
        since = self.service.mark()
        self.launch("quorvel://dashboard/elders")
        self.answer_question(run, "Toch verlaten", confirm="Toch verlaten")
        self.service.wait_page("/dashboard/elders", since=since, describe=run.describe)
        self.wait_saved(since, run, vias=("pagehide",))

    def test_a_page_that_never_lets_go_does_not_hold_the_quit(self):
        # Each page says goodbye when it is hidden, then hangs.
        goodbye = ("document.addEventListener('visibilitychange', function () {"
                   " navigator.sendBeacon('/bewaar?via=visibilitychange', 'werk'); });")
        hung = {
            "in beforeunload": "window.addEventListener('beforeunload', function () { for (;;) {} });",
            "in pagehide": goodbye + "window.addEventListener('pagehide', function () { for (;;) {} });",
        }
        for name, script in hung.items():
            with self.subTest(name):
                self.service.route("/dashboard", lambda req, script=script: Response(
                    200, page_html("Vast", body=f"<script>{script}</script>")))
                run, _ = self.start_app(env={"QUORVEL_E2E_QUIT_DEADLINE_MS": "500"})
                since = self.service.mark()
                self.bus.activate_action("quit")
                self.assertEqual(run.wait_exit(), 0, run.describe())
                if name == "in pagehide":
                    self.wait_saved(since, run, vias=("visibilitychange",))


class WindowStateOnSignalTest(QuorvelTestCase):
    def test_a_move_just_before_sigterm_is_in_the_window_state(self):
        run, w = self.start_app()
        target = (170, 120, 1180, 760)
        self.x.move_resize(w, *target)
        self.x.wait_geometry(w, lambda g: (g.x, g.y, g.width, g.height) == target, f"geometry {target}")
        os.kill(run.pid, signal.SIGTERM)  # well within the program's delay before it saves
        self.assertEqual(run.wait_exit(), 0, run.describe())
        self.assertEqual(self.user.read_window_state()["main"]["width"], target[2])
        run, w = self.start_app()  # the next start puts the window where it was
        g = self.x.geometry(w)
        self.assertEqual((g.x, g.y, g.width, g.height), target, run.describe())


class SessionTest(QuitCase):
    def setUp(self):
        super().setUp()
        self.session = SessionManager(self.bus, self.logdir)
        self.addCleanup(self.session.stop)

    def test_the_session_waits_for_a_download_and_its_end_lets_the_page_save(self):
        run, _, page = self.start_with_work()
        wait_until(lambda: [a for a, _ in self.session.registrations() if a == "nl.quorvel.desktop"],
                   "the program's registration with the session", describe=run.describe)
        self.assertEqual(self.session.inhibitions(), [])

        download = StalledDownload(self, "/bestanden/groot.bin", "groot.bin", b"x" * 200000)
        page.eval("var a = document.createElement('a'); a.href = '/bestanden/groot.bin'; a.download = '';"
                  " document.body.appendChild(a); a.click();")
        found = wait_until(self.session.inhibitions, "the session asked to wait", describe=run.describe)
        app_id, _, reason, flags = found[0]
        self.assertEqual((app_id, reason, flags & 1),
                         ("nl.quorvel.desktop", "Quorvel is nog bezig met een download of een update.", 1))
        download.finish()
        wait_until(self.session.uninhibitions, "the session let go", describe=run.describe)

        since = self.service.mark()
        self.session.end_session()
        self.wait_saved(since, run)
        self.assertEqual(run.wait_exit(), 0, run.describe())
