"""The window recovers by itself from what goes wrong under a page: its web process
dies (killed, crashed), the connection drops while a page arrives, the service
accepts and never answers, a gateway answers 502/503/504 in the service's place,
and the program cannot use its own folders. The user never sees a frozen page,
WebKit's error page or a proxy's page, and comes back where they were."""

import json
import os
import signal
import subprocess
import time
from urllib.parse import quote

from quorvel_e2e import QuorvelTestCase, wait_until
from quorvel_e2e.util import WaitTimeout
from quorvel_e2e.page import Page
from quorvel_e2e.page_events import PageEvents
from quorvel_e2e.program import process_table
from quorvel_e2e.service import Response, page_html

OFFLINE_PAGE = "qvapp://localhost/index.html?offline=1&to="
# The shortened wait for a document's response in this test build (30 s otherwise).
RESPONSE_TIMEOUT_ENV = {"QUORVEL_E2E_RESPONSE_TIMEOUT_MS": "6000"}
CARD_SHOWN = "return !document.getElementById('offline').hidden"
PROXY_PAGE = (b"<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad Gateway</h1>"
              b"</center><hr><center>nginx</center></body></html>")


def card_for(path):
    return OFFLINE_PAGE + quote(path, safe="")


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def web_processes(run):
    """The WebKitWebProcess descendants of the program."""
    table = process_table()
    children = {}
    for pid, ppid, _, _ in table:
        children.setdefault(ppid, []).append(pid)
    found, todo = [], [run.pid]
    while todo:
        for child in children.get(todo.pop(), []):
            todo.append(child)
            try:
                with open(f"/proc/{child}/comm") as f:
                    if f.read().strip().startswith("WebKitWebProces"):
                        found.append(child)
            except OSError:
                pass
    return found


def view_web_process(run, page):
    """The web process of the window's page: of the program's web processes (WebKit may
    keep a spare or a cached one), the one that spends the CPU time of a busy loop the
    page runs."""
    candidates = web_processes(run)
    if len(candidates) == 1:
        return candidates[0]
    before = {pid: cpu_ticks(pid) for pid in candidates}
    page.eval("var end = performance.now() + 600; while (performance.now() < end) {} return true")
    spent = {pid: cpu_ticks(pid) - ticks for pid, ticks in before.items() if os.path.exists(f"/proc/{pid}")}
    return max(spent, key=spent.get)


class RecoveryCase(QuorvelTestCase):
    def start(self, path="/dashboard", env=None, bridge=True):
        self.service.bridge = bridge
        self.run_, self.w = self.start_app(env=env)
        self.page = Page(self.bus, self.x, self.w, self.run_.describe)
        if path != "/dashboard":
            self.go(path)

    def go(self, path):
        """Follows a link of the page to `path`, as a user would."""
        self.page.eval(f"""document.body.insertAdjacentHTML("beforeend",
            '<p><a id="verder" href="{path}" style="font-size:40px">verder</a></p>'); return true""")
        self.page.click("#verder")

    def kill_web_process(self, sig=signal.SIGKILL):
        pid = view_web_process(self.run_, self.page)
        os.kill(pid, sig)
        return pid

    def wait_card(self, path, waiting=None):
        """Waits for the offline card for `path` (`waiting`: the one that tries first after
        its 10 s timer; None: either)."""
        card = card_for(path)
        shapes = {False: [card], True: [card + "&wait=1"], None: [card, card + "&wait=1"]}[waiting]
        self.page.wait(f"return {json.dumps(shapes)}.indexOf(location.href) >= 0", f"the window to show {card}")
        self.page.wait(CARD_SHOWN, "the offline card")


class WebProcessGoneTest(RecoveryCase):
    def test_the_page_comes_back_by_itself_after_a_kill_or_a_crash(self):
        path = "/dashboard/klanten/12?tab=2"
        self.start()
        since = self.service.mark()
        self.go(path)
        self.service.wait_page(path, since=since, describe=self.run_.describe)
        for sig in (signal.SIGKILL, signal.SIGABRT):
            with self.subTest(signal=sig.name):
                since = self.service.mark()
                self.kill_web_process(sig)
                report = self.service.wait_page(path, since=since, describe=self.run_.describe)
                # A load like any other: the page script and the configuration are there.
                self.assertIn('"startPath":"/dashboard"', report["desktopJson"])
                self.assertEqual(report["invokeType"], "function")
                # And the page is alive: the shell's commands reach it.
                events = PageEvents(self.page).install()
                self.bus.activate_action("new-tab")
                events.wait_for([("command", "new-tab")])

    def test_after_three_in_a_minute_the_card_shows_and_its_retry_returns(self):
        path = "/dashboard/postvak"
        self.start(path)
        self.service.wait_page(path, describe=self.run_.describe)
        for _ in range(3):
            since = self.service.mark()
            self.kill_web_process()
            self.service.wait_page(path, since=since, describe=self.run_.describe)
        since = self.service.mark()
        self.kill_web_process()
        self.wait_card(path, waiting=True)
        self.screenshot("card after the fourth crash")
        self.page.click("#retry")
        self.service.wait_page(path, since=since, describe=self.run_.describe)

    def test_the_offline_card_keeps_trying_after_its_process_is_killed(self):
        path = "/dashboard/facturen/7?jaar=2026"
        self.start()
        self.service.stop()
        self.go(path)
        self.wait_card(path)
        tag = self.page.mark_document()
        self.kill_web_process()
        self.page.wait(f"return {CARD_SHOWN[7:]} && window.__qvTestTag !== {tag!r}",
                       "the card again, in a new document")
        since = self.service.mark()
        self.service.start()
        self.service.wait_page(path, since=since, describe=self.run_.describe)

    def test_menu_shortcuts_work_while_the_page_does_not_answer(self):
        self.start()
        self.x.activate(self.w)
        self.x.wait_active(self.w, describe=self.run_.describe)
        pid = self.kill_web_process(signal.SIGSTOP)
        self.addCleanup(os.kill, pid, signal.SIGCONT)
        # The engine notices a page that stops answering after a few seconds; until
        # then its keys are the page's. F11 again until the window is full screen.
        for _ in range(12):
            self.x.key("F11")
            try:
                wait_until(lambda: self.x.is_fullscreen(self.w), "full screen", timeout=5)
                break
            except WaitTimeout:
                pass
        self.assertTrue(self.x.is_fullscreen(self.w), self.run_.describe())


class CutConnectionTest(RecoveryCase):
    def test_a_page_cut_off_while_it_arrives_ends_on_the_card_and_returns(self):
        path = "/dashboard/rapport"
        body = page_html("Rapport") + b"<!-- " + b"x" * 100 * 1024 + b" -->"
        self.service.route(path, lambda req: Response(200, body, cut_after=8192))
        self.start()
        since = self.service.mark()
        self.go(path)
        # The page has started to show: its first script ran.
        self.service.wait_page(path, since=since, describe=self.run_.describe)
        self.service.stop()
        self.assertEqual(self.service.cut_connections(), 1)
        self.wait_card(path)
        self.screenshot("card after the cut")
        # "Herlaad" and the menu's pages reach the service from here as ever.
        self.service.unroute(path)
        since = self.service.mark()
        self.service.start()
        self.service.wait_page(path, since=since, describe=self.run_.describe)
        since = self.service.mark()
        self.bus.activate_action("settings")
        self.service.wait_report(lambda r: r.get("detail") == "/dashboard/instellingen", "the settings event",
                                 since=since, describe=self.run_.describe)


class NoAnswerTest(RecoveryCase):
    def progress_line_rows(self):
        """Rows near the top of the window with a run of the progress line's colour."""
        g = self.x.geometry(self.w)
        shot = os.path.join(self.tmp, "progress.png")
        self.x.screenshot(shot)
        raw = subprocess.run(["convert", shot, "-crop", f"{g.width}x120+{g.x}+{g.y}", "-depth", "8", "rgb:-"],
                             capture_output=True, check=True).stdout
        rows = []
        for y in range(120):
            line = raw[y * g.width * 3:(y + 1) * g.width * 3]
            hits = sum(1 for i in range(0, len(line), 3)
                       if abs(line[i] - 0x5A) < 40 and abs(line[i + 1] - 0x44) < 40 and abs(line[i + 2] - 0xD4) < 40)
            if hits >= 20:
                rows.append(y)
        return rows

    def test_a_link_to_a_service_that_never_answers_ends_on_the_card(self):
        path = "/dashboard/traag"
        self.start(env=RESPONSE_TIMEOUT_ENV)
        self.assertEqual(self.progress_line_rows(), [], "a progress line on a loaded page")
        self.service.hold_everything = True
        self.go(path)
        wait_until(self.progress_line_rows, "a progress line while the page loads", describe=self.run_.describe)
        self.screenshot("loading")
        self.wait_card(path)
        self.screenshot("card after no answer")
        self.service.hold_everything = False
        since = self.service.mark()
        self.service.release_held()
        self.page.click("#retry")
        self.service.wait_page(path, since=since, describe=self.run_.describe)
        wait_until(lambda: not self.progress_line_rows(), "the progress line to go", describe=self.run_.describe)

    def test_herlaad_with_a_service_that_accepts_and_never_answers_shows_the_card(self):
        path = "/dashboard/klanten"
        self.start(path)
        self.service.wait_page(path, describe=self.run_.describe)
        self.service.hold_everything = True
        self.bus.activate_action("reload")
        self.wait_card(path)
        self.service.hold_everything = False
        since = self.service.mark()
        self.service.release_held()
        self.page.click("#retry")
        self.service.wait_page(path, since=since, describe=self.run_.describe)


class GatewayErrorTest(RecoveryCase):
    def test_a_502_at_a_link_shows_the_card_and_returns_once_the_service_answers(self):
        path = "/dashboard/rapport"
        self.service.route(path, lambda req: Response(502, PROXY_PAGE))
        self.start()
        began = time.monotonic()
        self.go(path)
        self.wait_card(path, waiting=True)
        self.screenshot("card instead of the proxy page")
        self.assertNotIn("nginx", self.page.eval("return document.body.innerText"))
        # It keeps trying on its own, no faster than every 10 s.
        since = self.service.mark()
        self.service.wait_request(lambda r: r.path == path, "another try of the page", since=since,
                                  describe=self.run_.describe)
        self.service.unroute(path)
        since = self.service.mark()
        self.service.wait_page(path, since=since, describe=self.run_.describe)
        tries = [r for r in self.service.requests() if r.path == path]
        self.assertLessEqual(len(tries), (time.monotonic() - began) / 10 + 2, "tries of the page")

    def test_503_at_start_and_504_at_herlaad(self):
        self.service.bridge = False  # "Herlaad" reloads the page itself
        self.service.route("/dashboard", lambda req: Response(503, PROXY_PAGE.replace(b"502", b"503")))
        run, w = self.start_app(page=None)
        self.run_, self.w = run, w
        self.page = Page(self.bus, self.x, w, run.describe)
        self.wait_card("/dashboard")
        self.service.unroute("/dashboard")
        self.service.wait_page("/dashboard", describe=run.describe)

        path = "/dashboard/klanten"
        since = self.service.mark()
        self.go(path)
        self.service.wait_page(path, since=since, describe=run.describe)
        self.service.route(path, lambda req: Response(504, PROXY_PAGE.replace(b"502", b"504")))
        self.bus.activate_action("reload")
        self.wait_card(path)


class BrokenFolderTest(RecoveryCase):
    def test_a_file_in_place_of_a_folder_stops_the_start_with_a_message(self):
        for variable in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
            with self.subTest(variable):
                blocker = os.path.join(self.tmp, f"{variable.lower()}-file")
                with open(blocker, "w") as f:
                    f.write("geen map\n")
                run = self.launch(env={variable: blocker})
                status = run.wait_exit()
                self.assertEqual(status, 101, run.describe())
                self.assertIn("Quorvel kon niet starten", run.stderr())
                self.assertIn(blocker, run.stderr())
                self.assertEqual(self.x.windows_of(run.pid), [])
