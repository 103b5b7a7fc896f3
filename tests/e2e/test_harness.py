"""The harness's own checks: its service, bus fakes, URL handler and X11 probes
work, so a failing product test points at the product."""

import json
import os
import subprocess
import sys
import urllib.request

from quorvel_e2e import TITLE, QuorvelTestCase, Response, wait_until
from quorvel_e2e.desktop_bus import DesktopBus

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_APP = os.path.join(HERE, "fake_app.py")


class HarnessTest(QuorvelTestCase):
    binary_env = None

    def test_service_serves_pages_logs_requests_and_collects_reports(self):
        since = self.service.mark()
        with urllib.request.urlopen(self.service.base + "/dashboard/klanten?tab=2", timeout=30) as r:
            self.assertEqual(r.status, 200)
            self.assertIn("no-store", r.headers["Cache-Control"])
            self.assertIn(b'fetch("/__report"', r.read())
        with urllib.request.urlopen(self.service.base + "/favicon.ico?desktop=17", timeout=30) as r:
            self.assertEqual(r.read()[:8], b"\x89PNG\r\n\x1a\n")
        self.service.route("/file.txt", lambda req: Response(200, b"abc", "text/plain",
                                                             {"Content-Disposition": "attachment"}))
        with urllib.request.urlopen(self.service.base + "/file.txt", timeout=30) as r:
            self.assertEqual((r.read(), r.headers["Content-Disposition"]), (b"abc", "attachment"))
        post = urllib.request.Request(self.service.base + "/__report", method="POST",
                                      data=json.dumps({"kind": "page", "location": "x"}).encode())
        urllib.request.urlopen(post, timeout=30).close()

        self.assertEqual(self.service.wait_report(lambda r: r["location"] == "x", since=since)["kind"], "page")
        reqs = [(r.method, r.path, r.query) for r in self.service.requests(since)]
        self.assertEqual(reqs[:2], [("GET", "/dashboard/klanten", "tab=2"), ("GET", "/favicon.ico", "desktop=17")])
        self.assertEqual(self.service.reports(self.service.mark()), [])

        # Off line and back on the same port.
        self.service.stop()
        with self.assertRaises(OSError):
            urllib.request.urlopen(self.service.base + "/dashboard", timeout=30)
        self.service.start()
        with urllib.request.urlopen(self.service.base + "/dashboard", timeout=30) as r:
            self.assertEqual(r.status, 200)

    def test_notification_daemon_and_launcher_watcher(self):
        env = self.program_env()
        notify = ["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                  "--object-path", "/org/freedesktop/Notifications",
                  "--method", "org.freedesktop.Notifications.Notify", "--",
                  "Quorvel", "0", "", "Titel", "Tekst", "['default', 'Openen']", "{'urgency': <byte 1>}", "-1"]
        ids = [subprocess.run(notify, env=env, capture_output=True, text=True, check=True, timeout=30).stdout.strip()
               for _ in range(2)]
        self.assertEqual(ids, ["(uint32 1,)", "(uint32 2,)"])
        n = self.notifications.notifications()[0]
        self.assertEqual((n.app_name, n.summary, n.body, n.actions, n.hints), (
            "Quorvel", "Titel", "Tekst", ["default", "Openen"], {"urgency": 1}))

        # A second connection sees the click the daemon reports.
        other = DesktopBus(self.loop)
        self.addCleanup(other.close)
        clicks = []
        self.loop.call(lambda: other.connection.signal_subscribe(
            None, "org.freedesktop.Notifications", "ActionInvoked", None, None, 0,
            lambda *a: clicks.append(a[5].unpack())))
        self.notifications.click(2)
        wait_until(lambda: clicks, "the ActionInvoked signal", 30)
        self.assertEqual(clicks[0], (2, "default"))

        subprocess.run(["gdbus", "emit", "--session", "--object-path", "/nl/quorvel/desktop",
                        "--signal", "com.canonical.Unity.LauncherEntry.Update",
                        "application://nl.quorvel.desktop.desktop",
                        "{'count': <int64 3>, 'count-visible': <true>}"], env=env, check=True, timeout=30)
        u = self.launcher.wait_update()
        self.assertEqual((u.app_uri, u.properties), ("application://nl.quorvel.desktop.desktop",
                                                     {"count": 3, "count-visible": True}))

    def test_default_url_handler_records_links(self):
        env = self.program_env()
        for url in ("https://example.org/pad?q=1", "mailto:info@example.org", "tel:+31201234567"):
            subprocess.run([sys.executable, "-c",
                            "import sys; from gi.repository import Gio; "
                            "Gio.AppInfo.launch_default_for_uri(sys.argv[1], None)", url],
                           env=env, check=True, timeout=30)
            self.user.wait_opened(url)

    def test_window_probes_and_requests_on_a_gtk_program(self):
        run = self.launch(FAKE_APP, binary=sys.executable)
        w = self.x.wait_window(run.pid, TITLE, describe=run.describe)
        g = self.x.geometry(w)
        self.assertEqual((g.width, g.height), (1360, 860))
        self.assertEqual(self.x.title(w), TITLE)
        self.x.wait_active(w)

        self.x.move_resize(w, 100, 120, 1200, 750)
        self.x.wait_geometry(w, lambda g: (g.x, g.y, g.width, g.height) == (100, 120, 1200, 750), "move/resize")

        self.x.set_state(w, "MAXIMIZED")
        wait_until(lambda: self.x.is_maximised(w), "maximised", 30)
        self.x.set_state(w, "MAXIMIZED", on=False)
        wait_until(lambda: not self.x.is_maximised(w), "unmaximised", 30)
        self.x.set_state(w, "FULLSCREEN")
        self.x.wait_geometry(w, lambda g: (g.width, g.height) == (self.x.width, self.x.height), "full screen")
        self.x.set_state(w, "FULLSCREEN", on=False)
        wait_until(lambda: not self.x.is_fullscreen(w), "windowed", 30)

        # The close button hides it; a second launch hands over, exits 0 and brings it back.
        self.x.close(w)
        self.x.wait_viewable(w, False)
        self.assertTrue(run.alive())
        second = self.launch(FAKE_APP, binary=sys.executable)
        self.assertEqual(second.wait_exit(), 0, second.describe())
        self.x.wait_viewable(w)
        self.x.wait_active(w)

        # Another window takes the focus; iconify shows as unmapped and Iconic.
        other = self.x.create_window("ander venster")
        self.addCleanup(self.x.destroy_window, other)
        self.x.activate(other)
        self.x.wait_active(other)
        self.x.iconify(w)
        self.x.wait_viewable(w, False)
        self.assertEqual(self.x.wm_state(w), "Iconic")

        self.assertIn("quit", self.bus.list_actions())
        self.quit_app(run)
