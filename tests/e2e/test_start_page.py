"""The local start and offline page in the real program: the start screen, the
way on to the service, the offline card that keeps trying, the return target."""

import json
import re

from quorvel_e2e import QuorvelTestCase, Response
from quorvel_e2e.page import LOCAL_START, Page

DESKTOP_JSON_KEYS = ["base", "platform", "startPath", "version"]
UNREACHABLE = "Quorvel is nu niet bereikbaar. We proberen het elke 10 seconden opnieuw."

# What the local page shows and how its configuration global behaves, read in one go.
LOCAL_PAGE_STATE = r"""
const $ = (s) => document.querySelector(s);
const d = window.__QUORVEL_DESKTOP__;
const desc = Object.getOwnPropertyDescriptor(window, "__QUORVEL_DESKTOP__") || {};
const text = (s) => $(s) ? $(s).textContent.replace(/\s+/g, " ").trim() : null;
let deleted;
try { deleted = delete window.__QUORVEL_DESKTOP__; } catch (e) { deleted = "threw"; }
try { window.__QUORVEL_DESKTOP__ = {}; } catch (e) {}
try { d.base = "http://evil.example"; } catch (e) {}
return {
  loadingShown: !$("#loading").hidden && getComputedStyle($("#loading")).display !== "none",
  offlineShown: !$("#offline").hidden && getComputedStyle($("#offline")).display !== "none",
  word: text(".word"), wordSpan: text(".word span"),
  loadingLead: text("#loading .lead"), title: text("#offline .title"),
  offlineLead: text("#offline .lead"), retry: text("#retry"), retryDisabled: $("#retry").disabled,
  status: text("#status"), foot: text("#foot"), focused: document.activeElement && document.activeElement.id,
  iconWidth: $("img.mark").naturalWidth, dragStrip: !!$(".drag[data-qv-drag-region]"),
  desktopJson: JSON.stringify(window.__QUORVEL_DESKTOP__), keys: d ? Object.keys(d) : null,
  frozen: Object.isFrozen(d), writable: desc.writable, configurable: desc.configurable,
  enumerable: desc.enumerable, deleted: deleted, sameObject: window.__QUORVEL_DESKTOP__ === d,
  nativePrint: /\[native code\]/.test(Function.prototype.toString.call(window.print)),
  shellStrip: !!document.getElementById("qv-desktop-drag"),
};
"""


class StartPageCase(QuorvelTestCase):
    def setUp(self):
        super().setUp()
        self.desktop_json = json.dumps({"base": self.service.base, "platform": "linux",
                                        "startPath": "/dashboard", "version": "0.1.1"},
                                       separators=(",", ":"))

    def open_page(self, run, window):
        page = Page(self.bus, self.x, window, run.describe)
        page.wait_location(LOCAL_START)
        return page

    def screenshot_when_still(self, page, name):
        """A picture of the screen once the card has finished rising (the bar keeps moving)."""
        page.wait("return document.getAnimations().every(a => a.playState === 'finished'"
                  " || a.effect.getTiming().iterations === Infinity)", "the card to stand still")
        return self.screenshot(name)

    def assert_local_global(self, state):
        self.assertEqual(state["desktopJson"], self.desktop_json)
        self.assertEqual(state["keys"], DESKTOP_JSON_KEYS)
        self.assertEqual({k: state[k] for k in ("frozen", "writable", "configurable", "deleted", "sameObject")},
                         {"frozen": True, "writable": False, "configurable": False, "deleted": False,
                          "sameObject": True})
        # The local page gets only the global: the browser's own print, no strip of the shell's.
        self.assertTrue(state["nativePrint"])
        self.assertFalse(state["shellStrip"])


class StartScreenTest(StartPageCase):
    def test_start_screen_then_the_dashboard_with_no_way_back(self):
        # The first probe hangs, so the start screen stays long enough to be looked at.
        self.service.route("/favicon.ico", lambda req: Response(hold=True))
        run, w = self.start_app(page=None)
        page = self.open_page(run, w)
        probe = self.service.wait_request(lambda r: r.path == "/favicon.ico", describe=run.describe)
        self.assertRegex(probe.query, r"^desktop=\d{13}$")

        state = page.eval(LOCAL_PAGE_STATE)
        self.assertEqual({k: state[k] for k in ("loadingShown", "offlineShown", "word", "wordSpan",
                                                "loadingLead", "foot", "iconWidth", "dragStrip")},
                         {"loadingShown": True, "offlineShown": False, "word": "Quorvel", "wordSpan": "Quor",
                          "loadingLead": "Je werkomgeving wordt geladen…", "foot": "Quorvel 0.1.1",
                          "iconWidth": 256, "dragStrip": True})
        self.assert_local_global(state)
        self.screenshot_when_still(page, "start-screen")

        # The service answers: the window moves on to the start path, replacing the
        # local page, so going back cannot return to it.
        since = self.service.mark()
        self.service.route("/favicon.ico", None)
        self.assertEqual(self.service.release_held(), 1)
        self.service.wait_page("/dashboard", since=since, describe=run.describe)
        page.wait_location(self.service.base + "/dashboard")
        self.assertEqual(page.eval("return history.length"), 1)

    def test_to_parameter_is_the_return_target_when_it_is_a_service_path(self):
        run, w = self.start_app()
        page = Page(self.bus, self.x, w, run.describe)
        cases = [
            ("/dashboard/klanten?tab=2", "/dashboard/klanten?tab=2"),
            ("//x", "/dashboard"),
            ("x", "/dashboard"),
            ("/a\\b", "/dashboard"),
            ("", "/dashboard"),
        ]
        for to, expected in cases:
            with self.subTest(to=to):
                since = self.service.mark()
                page.eval("location.assign(%s + '?offline=1&to=' + encodeURIComponent(%s))"
                          % (json.dumps(LOCAL_START), json.dumps(to)))
                self.service.wait_page(expected, since=since, describe=run.describe)
                # The local page really was passed: it probed the service on the way.
                self.assertIn("/favicon.ico", [r.path for r in self.service.requests(since)])


class OfflineCardTest(StartPageCase):
    def test_offline_card_keeps_trying_until_the_service_is_back(self):
        self.service.stop()
        run, w = self.start_app(page=None)
        page = self.open_page(run, w)
        page.wait("return !document.getElementById('offline').hidden", "the offline card")
        state = page.eval(LOCAL_PAGE_STATE)
        self.assertEqual({k: state[k] for k in ("loadingShown", "offlineShown", "title", "offlineLead", "retry",
                                                "retryDisabled", "status", "focused", "foot")},
                         {"loadingShown": False, "offlineShown": True, "title": "Geen verbinding met Quorvel",
                          "offlineLead": "Controleer je internetverbinding. Zodra de verbinding terug is, gaat "
                                         "Quorvel vanzelf verder waar je was.",
                          "retry": "Opnieuw proberen", "retryDisabled": False, "status": UNREACHABLE,
                          "focused": "retry", "foot": "Quorvel 0.1.1"})
        self.assert_local_global(state)
        self.screenshot_when_still(page, "offline-card")

        # Back on line: the page finds the service by itself, through its retry timer.
        since = self.service.mark()
        self.service.start()
        self.service.wait_page("/dashboard", since=since, describe=run.describe)
        probes = [r for r in self.service.requests(since) if r.path == "/favicon.ico"]
        self.assertTrue(probes and all(re.fullmatch(r"desktop=\d{13}", r.query) for r in probes), probes)
