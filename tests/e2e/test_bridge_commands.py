"""The page side of the program: the configuration global, the four desktop
commands as the desktop shows them (window title, launcher badge, notification
daemon, print dialog), who may call them, and the local page's content policy."""

import base64
import hashlib
import json
import os
import re

from gi.repository import GLib

from quorvel_e2e import QuorvelTestCase, Response, page_html, wait_until
from quorvel_e2e.desktop_bus import LAUNCHER_APP_URI
from quorvel_e2e.page import LOCAL_START, Page

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SIX = ["desktop_notify", "desktop_print", "desktop_set_badge", "desktop_set_title",
       "window_start_drag", "window_toggle_maximize"]
NOT_GRANTED = ["desktop_quit", "plugin:notification|notify", "window_get_size", "DESKTOP_NOTIFY",
               "desktop_notify ", "open_url", ""]


def refused(command):
    return ("error", f"command {command} not allowed")


class BridgeCase(QuorvelTestCase):
    def start(self, env=None):
        self.run_, self.window = self.start_app(env=env)
        self.page = Page(self.bus, self.x, self.window, self.run_.describe)
        self.page.wait_location(self.service.base + "/dashboard")
        return self.page

    def wait_title(self, expected):
        wait_until(lambda: self.x.title(self.window) == expected, f"the window title {expected!r}",
                   describe=lambda: f"title now {self.x.title(self.window)!r}\n{self.run_.describe()}")

    def assert_invalid(self, answer, command):
        self.assertEqual(answer[0], "error", answer)
        self.assertRegex(answer[1], rf"^invalid args .*for command `{command}`", answer)

    def assert_nothing_ran(self, notifications_before, title):
        """No command got through: a notification sent now is the first new one, and
        the title is what it was."""
        self.assertEqual(self.page.invoke("desktop_notify", {"title": "controle"}), ("ok", None))
        n = self.notifications.wait_notification(since=notifications_before)
        self.assertEqual(n.summary, "controle", self.notifications.notifications())
        self.assertEqual(self.x.title(self.window), title)


class GlobalTest(BridgeCase):
    def test_service_page_sees_the_frozen_configuration(self):
        self.start()
        report = self.service.wait_page("/dashboard")
        expected = json.dumps({"base": self.service.base, "platform": "linux", "startPath": "/dashboard",
                               "version": "0.1.1"}, separators=(",", ":"))
        self.assertEqual(report["desktopJson"], expected)  # keys in this order, compact
        self.assertEqual({k: report[k] for k in ("frozen", "writable", "configurable", "enumerable", "inKeys",
                                                 "deleted", "afterTamper", "sameObject", "invokeType")},
                         {"frozen": True, "writable": False, "configurable": False, "enumerable": False,
                          "inKeys": False, "deleted": False, "afterTamper": expected, "sameObject": True,
                          "invokeType": "function"})
        # The service page prints through the shell; on this platform it gets no drag strip.
        self.assertEqual(self.page.eval(
            "return [/\\[native code\\]/.test(Function.prototype.toString.call(window.print)),"
            " document.getElementById('qv-desktop-drag')]"), [False, None])


class CommandsTest(BridgeCase):
    def test_set_title(self):
        self.start()
        suffix = " – Quorvel"
        cases = [
            ("Titel", "Titel" + suffix),
            (" \t\r ", "Quorvel"),
            ("Regel\tmet\rtekens", "Regelmettekens" + suffix),
            ("Quorvel", "Quorvel"),
            ("a" * 121, "a" * 119 + "…" + suffix),
            ("b" * 120, "b" * 120 + suffix),
            ("  Ruimte  ", "Ruimte" + suffix),
        ]
        for title, expected in cases:
            with self.subTest(title=title):
                self.assertEqual(self.page.invoke("desktop_set_title", {"title": title}), ("ok", None))
                self.wait_title(expected)
        for args in ({}, {"title": 5}, {"title": None}, {"titel": "x"}):
            with self.subTest(args=args):
                self.assert_invalid(self.page.invoke("desktop_set_title", args), "desktop_set_title")
                self.assertEqual(self.x.title(self.window), "Ruimte" + suffix)

    def test_set_badge(self):
        self.start()
        for count, shown in ((7, (7, True)), (100000, (9999, True)), (9999, (9999, True)), (0, (0, False))):
            with self.subTest(count=count):
                before = len(self.launcher.updates())
                self.assertEqual(self.page.invoke("desktop_set_badge", {"count": count}), ("ok", None))
                u = self.launcher.wait_update(since=before)
                self.assertEqual(u.app_uri, LAUNCHER_APP_URI)
                self.assertEqual((u.properties.get("count", 0) if shown[1] else 0, u.properties["count-visible"]),
                                 shown, u.properties)
        before = len(self.launcher.updates())
        for bad in (-1, 2.5, "7", 4294967296, None):
            with self.subTest(count=bad):
                self.assert_invalid(self.page.invoke("desktop_set_badge", {"count": bad}), "desktop_set_badge")
        # Refused calls changed nothing: the next update is the next accepted count.
        self.assertEqual(self.page.invoke("desktop_set_badge", {"count": 3}), ("ok", None))
        u = self.launcher.wait_update(since=before)
        self.assertEqual((u.properties["count"], u.properties["count-visible"]), (3, True))

    def test_notify_cleans_texts_and_numbers_notifications_from_2(self):
        self.start()
        sent = [
            ({"title": "  Nieuw\tbericht ", "body": "x" * 301, "path": "/dashboard/a"},
             ("Nieuwbericht", "x" * 299 + "…")),
            ({"title": "Tweede", "body": " \n ", "path": "/dashboard/b"}, ("Tweede", "")),
            ({"title": "T" * 125, "body": "regel 1\nregel 2"}, ("T" * 119 + "…", "regel 1\nregel 2")),
        ]
        for args, (summary, body) in sent:
            with self.subTest(title=args["title"]):
                before = len(self.notifications.notifications())
                self.assertEqual(self.page.invoke("desktop_notify", args), ("ok", None))
                n = self.notifications.wait_notification(since=before)
                self.assertEqual((n.summary, n.body), (summary, body))
        for args in ({}, {"title": 1}, {"title": "x", "body": 2}, {"title": "x", "path": []}):
            with self.subTest(args=args):
                self.assert_invalid(self.page.invoke("desktop_notify", args), "desktop_notify")

        # The shell's own numbers: the first notification of the run was 2, the next 3.
        since = self.service.mark()
        for nid, path in ((3, "/dashboard/b"), (2, "/dashboard/a")):
            self.bus.activate_action("notification-tap", GLib.Variant("i", nid))
            event = self.service.wait_report(lambda r: r.get("kind") == "event" and r.get("detail") == path,
                                             f"the page to be sent to {path}", since=since)
            self.assertEqual(event["type"], "qv:desktop-open")

        # 201 remembered paths (ids 5 to 205): the next path empties the table first, so
        # a click on an older notification only brings the window forward.
        self.assertEqual(self.page.eval("""
            for (let i = 5; i <= 206; i++) {
              await window.__QUORVEL_INVOKE__("desktop_notify", {title: "n" + i, path: "/dashboard/n" + i});
            }
            return true;"""), True)
        since = self.service.mark()
        for nid in (5, 205, 206):
            self.bus.activate_action("notification-tap", GLib.Variant("i", nid))
        self.service.wait_report(lambda r: r.get("detail") == "/dashboard/n206", "the newest path", since=since)
        self.assertEqual([r["detail"] for r in self.service.reports(since)], ["/dashboard/n206"])

    def test_print_opens_the_print_dialog(self):
        self.start()
        self.assertEqual(self.page.invoke("desktop_print"), ("ok", None))
        dialog = wait_until(
            lambda: [w for w in self.x.windows_of(self.run_.pid)
                     if w != self.window and self.x.is_viewable(w) and self.x.title(w) in ("Print", "Afdrukken")],
            "the print dialog", describe=lambda: self.x.describe_windows() + "\n" + self.run_.describe())[0]
        self.screenshot("print-dialog")
        self.x.close(dialog)
        self.x.wait_viewable(dialog, False)
        self.assertEqual(self.page.eval("return 1"), 1)  # the page goes on


class DragRegionTest(BridgeCase):
    def test_start_page_strip_moves_the_window_and_double_click_maximises(self):
        self.service.route("/favicon.ico", lambda req: Response(hold=True))  # stays on the start page
        run, w = self.start_app(page=None)
        page = Page(self.bus, self.x, w, run.describe)
        page.wait_location(LOCAL_START)

        normal = self.x.geometry(w)
        with self.subTest("double-click"):
            page.click(".drag", repeat=2)
            wait_until(lambda: self.x.is_maximised(w), "maximised", describe=run.describe)
            page.click(".drag", repeat=2)
            wait_until(lambda: not self.x.is_maximised(w), "back to normal", describe=run.describe)

        with self.subTest("drag"):
            g0 = self.x.wait_geometry(w, lambda g: g == normal, "the window back in its place")
            x0, y0 = page.element_centre(".drag")
            page.move_pointer(x0, y0)
            self.x.run("xdotool", "mousedown", "1")
            self.addCleanup(self.x.run, "xdotool", "mouseup", "1", check=False)
            step = [0]

            def moving():  # nudge the pointer until the window follows it
                step[0] += 2
                page.move_pointer(x0 - step[0], y0 - step[0])
                return self.x.geometry(w) != g0
            wait_until(moving, "the window to follow the pointer", describe=run.describe)
            # Up and to the left, clear of the screen edges where the window manager resists.
            page.move_pointer(x0 - 150, y0 - 50)
            self.x.wait_geometry(w, lambda g: (g.x - g0.x, g.y - g0.y) == (-150, -50),
                                 "the window to move with the pointer", describe=run.describe)
            self.x.run("xdotool", "mouseup", "1")
            self.assertEqual(page.location(), LOCAL_START)


class PermissionsTest(BridgeCase):
    def test_nothing_outside_the_six_from_the_service_or_the_local_page(self):
        self.start()
        before = len(self.notifications.notifications())
        for command in NOT_GRANTED:
            with self.subTest(command=command):
                self.assertEqual(self.page.invoke(command, {"title": "x"}), refused(command))
        self.assert_nothing_ran(before, "Quorvel")

        # The local page may call the four, and nothing else either.
        self.service.route("/favicon.ico", lambda req: Response(hold=True))  # keeps it on the local page
        self.page.eval("location.replace(%s)" % json.dumps(LOCAL_START))
        self.page.wait_location(LOCAL_START)
        for command in NOT_GRANTED:
            with self.subTest(page="local", command=command):
                self.assertEqual(self.page.invoke(command, {"title": "x"}), refused(command))
        before = len(self.notifications.notifications())
        self.assertEqual(self.page.invoke("desktop_notify", {"title": "Van de startpagina"}), ("ok", None))
        self.assertEqual(self.notifications.wait_notification(since=before).summary, "Van de startpagina")
        self.assertEqual(self.page.invoke("desktop_set_title", {"title": "Start"}), ("ok", None))
        self.wait_title("Start – Quorvel")

    def test_a_foreign_frame_reaches_no_command(self):
        frame_path = "/elders/kader"
        attempts = r"""
<script>
(async function () {
  const out = {};
  const title = {command: "desktop_set_title", args: {title: "Gekaapt"}};
  out.invoke = typeof window.__QUORVEL_INVOKE__;
  out.handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvel);
  try { out.parentInvoke = typeof parent.__QUORVEL_INVOKE__;
        parent.__QUORVEL_INVOKE__("desktop_notify", {title: "Gekaapt"}); } catch (e) { out.parentInvoke = e.name; }
  try { parent.document.dispatchEvent(new CustomEvent("qv-bridge-request",
          {detail: JSON.stringify(Object.assign({id: 1}, title))})); out.parentEvent = "sent"; }
  catch (e) { out.parentEvent = e.name; }
  // A relay of its own document, should one be there.
  out.answer = await new Promise((resolve) => {
    document.addEventListener("qv-bridge-response", (e) => resolve(e.detail));
    document.dispatchEvent(new CustomEvent("qv-bridge-request",
      {detail: JSON.stringify(Object.assign({id: 2}, title))}));
    setTimeout(() => resolve("no answer"), 3000);
  });
  try { window.webkit.messageHandlers.quorvel.postMessage(JSON.stringify(title)); out.post = "sent"; }
  catch (e) { out.post = e.name; }
  top.postMessage(JSON.stringify(title), "*");
  window.qvReport(Object.assign({kind: "frame-attempts"}, out));
})();
</script>"""
        self.service.route(frame_path, lambda req: Response(200, page_html("Elders", body=attempts)))
        self.start()
        before = len(self.notifications.notifications())
        since = self.service.mark()
        self.page.eval("document.body.innerHTML = %s"
                       % json.dumps(f'<iframe src="http://localhost:{self.service.port}{frame_path}"></iframe>'))
        r = self.service.wait_report(lambda r: r.get("kind") == "frame-attempts", "the frame's attempts",
                                     since=since, describe=self.run_.describe)
        self.assertEqual({k: r[k] for k in ("invoke", "handler", "parentInvoke", "parentEvent", "answer", "post")},
                         {"invoke": "undefined", "handler": "undefined", "parentInvoke": "SecurityError",
                          "parentEvent": "SecurityError", "answer": "no answer", "post": "TypeError"})
        self.assert_nothing_ran(before, "Quorvel")

    def test_a_page_that_is_not_the_service_reaches_no_command(self):
        self.start()
        base = self.service.base
        before = len(self.notifications.notifications())
        # Pages the policy lets into the window that are not of the service origin.
        for name, script in (("about:blank", "location.href = 'about:blank'"),
                             ("blob:", "location.href = URL.createObjectURL("
                                       "new Blob(['<p>blob</p>'], {type: 'text/html'}))")):
            with self.subTest(name):
                self.page.eval(script)
                self.page.wait(f"return location.protocol === {json.dumps(name.split(':')[0] + ':')}", name)
                self.assert_refused_everywhere()
                # While it is on its way to a service page that does not answer yet, the
                # page is still the same foreign one.
                self.service.route("/dashboard/traag", lambda req: Response(hold=True))
                since = self.service.mark()
                self.page.eval("location.href = %s" % json.dumps(base + "/dashboard/traag"))
                self.service.wait_request(lambda r: r.path == "/dashboard/traag", since=since)
                self.assertNotEqual(self.page.location(), base + "/dashboard/traag")
                self.assert_refused_everywhere()
                self.service.release_held()
                self.service.wait_page("/dashboard/traag", since=since)
                self.page.wait_location(base + "/dashboard/traag")
        self.assert_nothing_ran(before, "Quorvel")

    def assert_refused_everywhere(self):
        for command, args in (("desktop_set_title", {"title": "Gekaapt"}), ("desktop_notify", {"title": "Gekaapt"}),
                              ("desktop_set_badge", {"count": 5}), ("window_toggle_maximize", {})):
            self.assertEqual(self.page.invoke(command, args), refused(command))


class DebugLogTest(BridgeCase):
    def test_the_debug_log_says_why_a_request_was_refused_and_never_shows_its_arguments(self):
        self.start(env={"G_MESSAGES_DEBUG": "quorvel"})
        secret = "geheim-7c1f"
        self.assertEqual(self.page.invoke("desktop_quit", {"token": secret}), refused("desktop_quit"))
        self.assert_invalid(self.page.invoke("desktop_set_badge", {"count": secret}), "desktop_set_badge")
        self.page.eval("location.href = 'about:blank'")
        self.page.wait("return location.protocol === 'about:'", "about:blank")
        self.assertEqual(self.page.invoke("desktop_set_title", {"title": secret}), refused("desktop_set_title"))
        expected = [
            'quorvel-DEBUG: .*bridge: command "desktop_quit" refused: no such command',
            "quorvel-DEBUG: .*bridge: command desktop_set_badge answered with an error: "
            "invalid args `count` for command `desktop_set_badge`",
            'quorvel-DEBUG: .*bridge: command "desktop_set_title" refused: not granted to the page the window shows',
        ]
        wait_until(lambda: all(re.search(line, self.run_.stderr()) for line in expected),
                   "the refusals in the debug log", describe=self.run_.describe)
        self.assertNotIn(secret, self.run_.stderr())
        self.assertNotIn("about:blank", self.run_.stderr())
        self.assertNotIn("quorvel-DEBUG", self.run_.stdout())


class LocalPagePolicyTest(BridgeCase):
    def test_local_page_policy_blocks_what_it_must_and_lets_its_own_things_through(self):
        # The probe hangs, so the window stays on the local page.
        self.service.route("/favicon.ico", lambda req: Response(hold=True))
        run, w = self.start_app(page=None)
        page = Page(self.bus, self.x, w, run.describe)
        page.wait_location(LOCAL_START)
        self.service.wait_request(lambda r: r.path == "/favicon.ico")  # the probe is let through
        base, foreign = self.service.base, f"http://localhost:{self.service.port}"

        # The policy as sent, and the media types of the four files.
        with open(os.path.join(SOURCE, "frontend", "splash.js"), "rb") as f:
            digest = base64.b64encode(hashlib.sha256(f.read()).digest()).decode()
        served = page.eval("""
            const out = {};
            for (const p of ["/index.html", "/splash.css", "/splash.js", "/icon.png"]) {
              const r = await fetch(p);
              out[p] = [r.status, r.headers.get("content-type"), r.headers.get("content-security-policy")];
            }
            return out;""")
        policy = {
            "base-uri": ["'none'"], "connect-src": ["'self'", base], "default-src": ["'self'"],
            "font-src": ["'self'"], "form-action": ["'none'"], "img-src": ["'self'", "data:"],
            "object-src": ["'none'"], "script-src": ["'self'"], "style-src": ["'self'"],
        }
        for path, media in (("/index.html", "text/html"), ("/splash.css", "text/css"),
                            ("/splash.js", "text/javascript"), ("/icon.png", "image/png")):
            with self.subTest(path):
                status, content_type, csp = served[path]
                self.assertEqual((status, content_type.split(";")[0]), (200, media))
                directives = {d.split()[0]: d.split()[1:] for d in csp.split(";") if d.strip()}
                expected = dict(policy)
                if path == "/index.html":
                    expected["script-src"] = ["'self'", f"'sha256-{digest}'"]
                self.assertEqual(directives, expected)

        # What the page itself may use: its script ran, its icon loaded.
        self.assertEqual(page.eval("return [document.getElementById('foot').textContent,"
                                   " document.querySelector('img.mark').naturalWidth]"), ["Quorvel 0.1.1", 256])

        # What it may not: each attempt must raise a violation of the named directive.
        since = self.service.mark()
        attempts = [
            ("inline script", "script-src", "const s = document.createElement('script');"
             " s.textContent = 'window.__ran = true'; document.body.appendChild(s);"),
            ("service script", "script-src", "const s = document.createElement('script');"
             f" s.src = '{base}/static/vreemd.js'; document.body.appendChild(s);"),
            ("foreign image", "img-src", f"new Image().src = '{foreign}/elders/beeld.png';"),
            ("service image", "img-src", f"new Image().src = '{base}/beeld.png';"),
            ("foreign fetch", "connect-src", f"fetch('{foreign}/elders/data').catch(() => {{}});"),
            ("inline style", "style-src", "const d = document.createElement('div');"
             " d.setAttribute('style', 'color: red'); document.body.appendChild(d);"),
            ("plug-in object", "object-src", "const o = document.createElement('object');"
             " o.data = '/icon.png'; o.type = 'application/x-shockwave-flash'; document.body.appendChild(o);"),
            ("form", "form-action", "const f = document.createElement('form'); f.method = 'get';"
             f" f.action = '{base}/formulier'; document.body.appendChild(f); f.submit();"),
            ("base URL", "base-uri", "const b = document.createElement('base');"
             f" b.href = '{foreign}/'; document.head.appendChild(b);"),
        ]
        for name, directive, script in attempts:
            with self.subTest(name):
                seen = page.eval("""
                    const seen = [];
                    const listener = (e) => seen.push(e.effectiveDirective || e.violatedDirective);
                    document.addEventListener("securitypolicyviolation", listener);
                    %s
                    for (let i = 0; i < 100 && !seen.length; i++) await new Promise((r) => setTimeout(r, 50));
                    document.removeEventListener("securitypolicyviolation", listener);
                    return seen;""" % script)
                self.assertTrue(any(d.startswith(directive) for d in seen), f"{name}: violations {seen}")
        self.assertIsNone(page.eval("return window.__ran === undefined ? null : window.__ran"))
        self.assertEqual(page.location(), LOCAL_START)
        blocked = {"/static/vreemd.js", "/elders/beeld.png", "/beeld.png", "/elders/data", "/formulier"}
        self.assertEqual([r.path for r in self.service.requests(since) if r.path in blocked], [])

        # The service origin itself is reachable (the policy follows the built-in service).
        since = self.service.mark()
        page.eval(f"await fetch('{base}/__bereikbaar', {{mode: 'no-cors', cache: 'no-store'}})")
        self.service.wait_request(lambda r: r.path == "/__bereikbaar", since=since)
