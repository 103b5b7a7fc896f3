"""quorvel:// links at start and while running, the scheme handler of the desktop
file, and clicks on the shell's notifications."""

import configparser
import json
import os
import subprocess
import sys

from gi.repository import GLib

from quorvel_e2e import QuorvelTestCase, Response
from quorvel_e2e.page import Page
from quorvel_e2e.page_events import PageEvents

HERE = os.path.dirname(os.path.abspath(__file__))
DESKTOP_FILE = os.path.join(HERE, "..", "..", "packaging", "nl.quorvel.desktop.desktop")
LOCAL_START = "qvapp://localhost/index.html"

# Launches the default handler of a URL's scheme the way the desktop does, and
# reports which desktop file that was and how the process it started ended.
_OPEN_WITH_DEFAULT = r"""
import json, os, sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
url = sys.argv[1]
info = Gio.AppInfo.get_default_for_uri_scheme(GLib.Uri.parse_scheme(url))
pids = []
if info is not None:
    info.launch_uris_as_manager([url], None, GLib.SpawnFlags.SEARCH_PATH | GLib.SpawnFlags.DO_NOT_REAP_CHILD,
                                None, None, lambda _info, pid, *_: pids.append(pid), None)
status = [os.waitstatus_to_exitcode(os.waitpid(p, 0)[1]) for p in pids]
print(json.dumps({"handler": info.get_id() if info else None, "status": status}))
"""


class LinkCase(QuorvelTestCase):
    def start(self, *args, page="/dashboard"):
        run, w = self.start_app(*args, page=page)
        self.run_, self.w = run, w
        self.page = Page(self.bus, self.x, w, run.describe)
        return run, w

    def hide(self):
        self.bus.activate_action("close-window")
        self.x.wait_viewable(self.w, False, describe=self.run_.describe)

    def second_launch(self, *args):
        second = self.launch(*args)
        self.assertEqual(second.wait_exit(), 0, second.describe())


class ColdStartTest(LinkCase):
    def test_a_link_at_launch_opens_its_page_first(self):
        run, w = self.start("quorvel://dashboard/klanten/12?tab=2#top", page="/dashboard/klanten/12?tab=2")
        self.assertEqual([r.path for r in self.service.requests() if r.path.startswith("/dashboard")],
                         ["/dashboard/klanten/12"])
        desktop = json.loads(self.service.wait_page("/dashboard/klanten/12?tab=2")["desktopJson"])
        self.assertEqual(desktop["startPath"], "/dashboard/klanten/12?tab=2")

    def test_the_first_link_that_maps_decides(self):
        self.start("https://example.org/elders", "quorvel-dev://dashboard/facturen?jaar=2024",
                   "quorvel://dashboard/later", page="/dashboard/facturen?jaar=2024")
        self.assertEqual(self.user.opened_urls(), [])


class RunningTest(LinkCase):
    def test_a_second_launch_with_links_opens_the_first_that_maps_in_the_running_window(self):
        run, w = self.start()
        events = PageEvents(self.page).install()
        tag = self.page.mark_document()
        expected = []
        for args, opened in (
                (["quorvel://dashboard/facturen/7?jaar=2024#regel"], "/dashboard/facturen/7?jaar=2024"),
                (["mailto:info@example.org", "quorvel-dev://dashboard/a/", "quorvel://dashboard/b"], "/dashboard/a"),
                (["quorvel://instellingen"], "/dashboard"),
                (["https://example.org/elders"], None),
                ([], None)):
            with self.subTest(args=args):
                self.hide()
                self.second_launch(*args)
                self.x.wait_viewable(w, describe=run.describe)
                if opened:
                    expected.append(("open", opened))
                # The probe runs after whatever the hand-over sent the page.
                self.assertEqual(events.entries(), expected)
        self.assertTrue(self.page.same_document(tag))
        self.assertEqual(self.user.opened_urls(), [])

        # A page without the bridge is navigated there.
        self.page.eval("window.__qvDesktopBridge = undefined; return true")
        since = self.service.mark()
        self.second_launch("quorvel://dashboard/postvak?map=in")
        self.service.wait_page("/dashboard/postvak?map=in", since=since, describe=run.describe)

    def test_a_link_while_the_start_page_shows_goes_straight_to_the_service(self):
        # The start page waits for its probe, which the service holds back.
        self.service.route("/favicon.ico", lambda req: Response(hold=True))
        run, w = self.start(page=None)
        self.page.wait_location(LOCAL_START)
        since = self.service.mark()
        self.second_launch("quorvel://dashboard/klanten?zoek=de%20vries")
        self.service.wait_page("/dashboard/klanten?zoek=de%20vries", since=since, describe=run.describe)

    def test_the_desktop_file_makes_the_program_the_handler_of_quorvel_links(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(DESKTOP_FILE)
        self.assertIn("x-scheme-handler/quorvel", entry["Desktop Entry"]["MimeType"].split(";"))
        self.assertIn("%u", entry["Desktop Entry"]["Exec"].split())

        # Installed for this user, with `quorvel` on the PATH being the program under test.
        bindir = os.path.join(self.tmp, "bin")
        os.makedirs(bindir, exist_ok=True)
        os.symlink(self.binary, os.path.join(bindir, "quorvel"))
        apps = os.path.join(self.user.data, "applications")
        with open(DESKTOP_FILE) as src, open(os.path.join(apps, "nl.quorvel.desktop.desktop"), "w") as dst:
            dst.write(src.read())
        # What the package's install trigger does: index the folder's handlers.
        subprocess.run(["update-desktop-database", apps], check=True, timeout=60)
        env = self.program_env({"PATH": bindir + ":" + os.environ.get("PATH", "/usr/bin:/bin")})

        run, w = self.start()
        events = PageEvents(self.page).install()
        out = subprocess.run([sys.executable, "-c", _OPEN_WITH_DEFAULT, "quorvel://dashboard/support?vraag=1"],
                             env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(json.loads(out.stdout), {"handler": "nl.quorvel.desktop.desktop", "status": [0]})
        events.wait_for([("open", "/dashboard/support?vraag=1")])


class NotificationClickTest(LinkCase):
    def notify(self, **args):
        before = len(self.notifications.notifications())
        self.assertEqual(self.page.invoke("desktop_notify", args), ("ok", None))
        return self.notifications.wait_notification(since=before)

    def click_hidden(self, notification):
        """Hides the window, clicks the notification and waits for the window to come back."""
        self.hide()
        self.notifications.click(notification.id)
        self.x.wait_viewable(self.w, describe=self.run_.describe)

    def test_a_click_opens_the_path_once_and_otherwise_brings_the_window_forward(self):
        self.start()
        events = PageEvents(self.page).install()
        with_path = self.notify(title="Factuur betaald", path="/dashboard/facturen/7")
        without = self.notify(title="Herinnering")

        self.click_hidden(with_path)
        self.assertEqual(events.entries(), [("open", "/dashboard/facturen/7")])
        # The daemon drops a notification once it is clicked; a desktop that keeps it
        # reports the same tap again (the shell numbers its first notification 2).
        self.hide()
        self.bus.activate_action("notification-tap", GLib.Variant("i", 2))
        self.x.wait_viewable(self.w, describe=self.run_.describe)
        self.click_hidden(without)
        self.assertEqual(events.entries(), [("open", "/dashboard/facturen/7")])

        # 201 remembered paths; the next one empties the table before it is kept.
        self.assertEqual(self.page.eval("""
            for (let i = 1; i <= 202; i++) {
              await window.__QUORVEL_INVOKE__("desktop_notify", {title: "n" + i, path: "/dashboard/n" + i});
            }
            return true;"""), True)
        self.notifications.wait_notification(lambda n: n.summary == "n202", "the last of them")
        shown = {n.summary: n for n in self.notifications.notifications()}
        for name in ("n1", "n201"):
            self.click_hidden(shown[name])
        self.assertEqual(events.entries(), [("open", "/dashboard/facturen/7")])
        self.notifications.click(shown["n202"].id)
        events.wait_for([("open", "/dashboard/facturen/7"), ("open", "/dashboard/n202")])
