"""The program as a citizen of a Linux desktop: it runs on in the background
after its window is closed (the portal knows, the launcher's actions show the
window again or stop it), answers its own command line without a display, gives
its notifications the application's icon, offers pages the user's languages and
keeps WebKit's data under the application id."""

import configparser
import json
import os
import stat
import subprocess
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import GLib  # noqa: E402

from quorvel_e2e import QuorvelTestCase, Response, wait_until  # noqa: E402
from quorvel_e2e.mock_services import BackgroundPortal, FileManager  # noqa: E402
from quorvel_e2e.page import Page, catch_all_url_handler  # noqa: E402
from quorvel_e2e.page_events import PageEvents  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DESKTOP_FILE = os.path.join(HERE, "..", "..", "packaging", "nl.quorvel.desktop.desktop")
APP_ID = "nl.quorvel.desktop"
BACKGROUND_REASON = "Quorvel blijft actief voor meldingen en koppelingen nadat het venster is gesloten."

# What a launcher does with a desktop file's action (GIO's own launcher).
_LAUNCH_ACTION = """
import sys
from gi.repository import Gio
Gio.DesktopAppInfo.new(sys.argv[1]).launch_action(sys.argv[2], None)
"""


class DesktopCase(QuorvelTestCase):
    def start(self, *args, env=None):
        run, w = self.start_app(*args, env=env)
        self.page = Page(self.bus, self.x, w, run.describe)
        return run, w

    def install_desktop_file(self):
        """The desktop file installed for this user, `quorvel` on the PATH being the program
        under test; returns the environment a launcher of this session runs with."""
        bindir = os.path.join(self.tmp, "bin")
        os.makedirs(bindir, exist_ok=True)
        os.symlink(self.binary, os.path.join(bindir, "quorvel"))
        apps = os.path.join(self.user.data, "applications")
        with open(DESKTOP_FILE) as src, open(os.path.join(apps, APP_ID + ".desktop"), "w") as dst:
            dst.write(src.read())
        return self.program_env({"PATH": bindir + ":" + os.environ.get("PATH", "/usr/bin:/bin")})

    def launch_action(self, env, action):
        out = subprocess.run([sys.executable, "-c", _LAUNCH_ACTION, APP_ID + ".desktop", action],
                             env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)


class BackgroundTest(DesktopCase):
    def test_a_closed_window_runs_on_in_the_background_and_keeps_notifying(self):
        portal = BackgroundPortal(self.bus, self.logdir)
        self.addCleanup(portal.stop)
        # A quit with the window on screen is no running on.
        run, w = self.start()
        self.quit_app(run)
        self.assertEqual(portal.requests(), [])

        run, w = self.start()

        self.x.close(w)
        self.x.wait_viewable(w, False)
        requests = wait_until(portal.requests, "a RequestBackground at the portal", describe=run.describe)
        parent, options = requests[0]
        self.assertEqual(parent, "")
        self.assertEqual(options["reason"], BACKGROUND_REASON)
        self.assertIs(options["autostart"], False)
        self.assertTrue(run.alive())

        # Hidden, the page still notifies and sets the badge; a click on its
        # notification brings the window back on the notification's page.
        before = len(self.notifications.notifications())
        self.assertEqual(self.page.invoke("desktop_notify", {"title": "Nieuw bericht",
                                                             "path": "/dashboard/postvak"}), ("ok", None))
        n = self.notifications.wait_notification(since=before, describe=run.describe)
        since = len(self.launcher.updates())
        self.assertEqual(self.page.invoke("desktop_set_badge", {"count": 4}), ("ok", None))
        self.launcher.wait_update(lambda u: u.properties.get("count") == 4, since=since)
        events = PageEvents(self.page).install()
        self.notifications.click(n.id)
        self.x.wait_viewable(w)
        events.wait_for([("open", "/dashboard/postvak")])

        # Once per run: the portal keeps the answer.
        self.x.close(w)
        self.x.wait_viewable(w, False)
        self.quit_app(run)
        self.assertEqual(len(portal.requests()), 1, portal.requests())

    def test_the_background_request_leaves_the_users_autostart_entry_alone(self):
        # The portal deletes the application's autostart entry on a request without
        # autostart, also one the user made; a settings tool's "start at log-in"
        # is a copy of the desktop file under the application id.
        autostart = os.path.join(self.user.config, "autostart")
        os.makedirs(autostart)
        entry = os.path.join(autostart, APP_ID + ".desktop")
        with open(DESKTOP_FILE) as src:
            made_by_the_user = src.read() + "X-GNOME-Autostart-enabled=true\n"
        with open(entry, "w") as f:
            f.write(made_by_the_user)
        portal = BackgroundPortal(self.bus, self.logdir, autostart_dir=autostart)
        self.addCleanup(portal.stop)
        run, w = self.start()

        self.x.close(w)
        self.x.wait_viewable(w, False)
        # The window's hide sent whatever it sends before the probe answers, and
        # the portal reads its calls in order: it has seen them all by now.
        self.page.eval("return true")
        portal.requests()
        self.assertTrue(os.path.isfile(entry), "the autostart entry was deleted")
        with open(entry) as f:
            self.assertEqual(f.read(), made_by_the_user)
        self.assertTrue(run.alive())

        # Without an entry of the user's the request still says: never at log-in.
        self.quit_app(run)
        os.unlink(entry)
        run, w = self.start()
        self.x.close(w)
        self.x.wait_viewable(w, False)
        requests = wait_until(portal.requests, "a RequestBackground at the portal", describe=run.describe)
        self.assertIs(requests[-1][1]["autostart"], False)
        self.assertFalse(os.path.lexists(entry))


class LauncherActionsTest(DesktopCase):
    def test_the_desktop_files_actions_show_the_window_and_stop_the_running_instance(self):
        validate = subprocess.run(["desktop-file-validate", DESKTOP_FILE], capture_output=True, text=True,
                                  timeout=60)
        self.assertEqual(validate.returncode, 0, validate.stdout + validate.stderr)
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(DESKTOP_FILE)
        self.assertEqual(entry["Desktop Entry"]["Actions"].split(";"), ["show-window", "quit", ""])
        self.assertEqual(entry["Desktop Action show-window"]["Name"], "Venster tonen")
        self.assertEqual(entry["Desktop Action quit"]["Name"], "Stop Quorvel")

        env = self.install_desktop_file()
        run, w = self.start()
        self.x.close(w)
        self.x.wait_viewable(w, False)
        self.launch_action(env, "show-window")
        self.x.wait_viewable(w)
        self.x.wait_active(w, describe=run.describe)

        self.launch_action(env, "quit")
        self.assertEqual(run.wait_exit(), 0, run.describe())
        wait_until(lambda: self.bus.name_owner(APP_ID) is None, "the bus name to be free")

        # Nothing running: the quit action starts nothing and ends at once.
        stop = self.launch("--quit")
        self.assertEqual(stop.wait_exit(), 0, stop.describe())
        self.assertIsNone(self.bus.name_owner(APP_ID))


class CommandLineTest(DesktopCase):
    def test_version_and_help_need_no_display_and_no_session_bus(self):
        env = {k: v for k, v in self.program_env().items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.tmp, "no-bus")
        for args in (["--version"], ["--help"], ["-h"], ["--version", "quorvel://dashboard/x"]):
            with self.subTest(args=args):
                out = subprocess.run([self.binary, *args], env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertEqual(out.stderr, "")
                if "--version" in args:
                    self.assertEqual(out.stdout, "quorvel 0.1.1 (test build, not for release)\n")
                else:
                    self.assertTrue(out.stdout.startswith("Gebruik: quorvel "), out.stdout)
                    for part in ("quorvel://dashboard/", "--version", "--help", "--quit"):
                        self.assertIn(part, out.stdout)

    def test_own_options_never_reach_the_running_instance(self):
        run, w = self.start()
        events = PageEvents(self.page).install()
        for args in (["--help"], ["--version"]):
            out = subprocess.run([self.binary, *args], env=self.program_env(), capture_output=True, text=True,
                                 timeout=60)
            self.assertEqual(out.returncode, 0, out.stderr)
        # An option of a launcher's own is no reason to end: the link reaches the window.
        second = self.launch("--new-window", "quorvel://dashboard/klanten")
        self.assertEqual(second.wait_exit(), 0, second.describe())
        events.wait_for([("open", "/dashboard/klanten")])
        self.assertTrue(run.alive())


class NotificationTest(DesktopCase):
    def test_notices_carry_the_icon_and_a_download_notice_shows_the_file(self):
        self.service.route("/bestanden/1", lambda req: Response(
            200, b"inhoud", "application/pdf", {"Content-Disposition": 'attachment; filename="factuur 7.pdf"'}))
        self.service.route("/bestanden/2", lambda req: Response(
            200, b"tweede", "text/plain", {"Content-Disposition": 'attachment; filename="lijst.txt"'}))
        file_manager = FileManager(self.bus, self.logdir)
        self.addCleanup(file_manager.stop)
        run, w = self.start()

        before = len(self.notifications.notifications())
        self.assertEqual(self.page.invoke("desktop_notify", {"title": "Taak klaar"}), ("ok", None))
        n = self.notifications.wait_notification(since=before, describe=run.describe)
        self.assertEqual((n.hints.get("image-path"), n.hints.get("desktop-entry")), (APP_ID, APP_ID), n)

        def download(link):
            since = len(self.notifications.notifications())
            self.page.eval("const a = document.createElement('a'); a.href = %s;"
                           " document.body.appendChild(a); a.click(); return true" % json.dumps(link))
            return self.notifications.wait_notification(lambda n: n.summary == "Download klaar", since=since,
                                                        describe=run.describe)

        folder = os.path.join(self.user.home, "Downloads")
        notice = download("/bestanden/1")
        self.assertEqual(notice.hints.get("image-path"), APP_ID, notice)
        self.assertIn("default", notice.actions[::2], notice)
        self.notifications.click(notice.id)
        shown = wait_until(file_manager.shown_items, "ShowItems at the file manager", describe=run.describe)
        self.assertEqual(shown, [([GLib.filename_to_uri(os.path.join(folder, "factuur 7.pdf"))], "")])

        # Without a file manager on the bus the folder opens instead.
        file_manager.stop()
        wait_until(lambda: self.bus.name_owner("org.freedesktop.FileManager1") is None, "the file manager gone")
        catch_all_url_handler(self.user, ["inode/directory"])
        notice = download("/bestanden/2")
        self.notifications.click(notice.id)
        # GIO hands a local folder to the handler as a path.
        wait_until(lambda: set(self.user.opened_urls()) & {folder, GLib.filename_to_uri(folder)},
                   "the Downloads folder opened", describe=lambda: self.user.opened_urls())
        self.assertTrue(run.alive())


class LanguageTest(DesktopCase):
    def test_pages_get_the_users_languages_and_dutch_under_the_c_locale(self):
        # The locales need not be installed: the names come from the environment.
        cases = [  # (environment, navigator.language, Accept-Language)
            ({"LANG": "C", "LC_ALL": "C"}, "nl-NL", "nl-NL,nl;q=0.90"),
            ({"LANG": "POSIX"}, "nl-NL", "nl-NL,nl;q=0.90"),
            ({"LANG": "de_DE.UTF-8"}, "de-DE", "de-DE,de;q=0.90"),
            ({"LANG": "de_DE.UTF-8", "LANGUAGE": "fr:de"}, "fr", "fr,de;q=0.90"),
        ]
        for env, language, accept in cases:
            with self.subTest(env=env):
                since = self.service.mark()
                run, w = self.start(env={"LANG": "", "LANGUAGE": "", "LC_ALL": "", **env})
                seen = self.page.eval("return navigator.language")
                request = next(r for r in self.service.requests(since) if r.path == "/dashboard")
                self.quit_app(run)
                self.assertEqual(seen, language)
                self.assertEqual(request.headers.get("accept-language"), accept, request.headers)


class DataFolderTest(DesktopCase):
    def test_webkit_keeps_its_data_under_the_application_id_for_the_user_only(self):
        # A folder an earlier run left open to others is closed again.
        loose = os.path.join(self.user.cache, APP_ID, "webkit")
        os.makedirs(loose)
        os.chmod(loose, 0o755)
        os.chmod(os.path.dirname(loose), 0o755)

        run, w = self.start()
        self.assertTrue(self.page.eval(
            "localStorage.setItem('qv', 'bewaard');"
            "await new Promise((ok, fail) => { const r = indexedDB.open('qv', 1);"
            " r.onupgradeneeded = () => r.result.createObjectStore('s');"
            " r.onsuccess = () => { r.result.close(); ok(); }; r.onerror = fail; });"
            "return true"))
        # The window state is still kept where it was.
        self.x.move_resize(w, 150, 140, 1200, 760)
        wait_until(lambda: ((self.user.read_window_state() or {}).get("main") or {}).get("width") == 1200,
                   "the window state saved", describe=run.describe)
        self.x.close(w)
        self.x.wait_viewable(w, False)
        self.quit_app(run)

        data = os.path.join(self.user.data, APP_ID)
        cache = os.path.join(self.user.cache, APP_ID)
        for folder in (data, os.path.join(data, "webkit"), cache, os.path.join(cache, "webkit")):
            with self.subTest(folder=folder):
                self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        self.assertTrue(os.path.isfile(os.path.join(data, "cookies.sqlite")))
        self.assertTrue(os.listdir(os.path.join(data, "webkit")), "WebKit stored nothing there")
        self.assertTrue(os.path.isfile(self.user.window_state_path))
        named_after_the_program = [os.path.join(root, d) for root, dirs, _ in os.walk(self.user.home)
                                   for d in dirs if d == "quorvel"]
        self.assertEqual(named_after_the_program, [])

        # And the page finds its data again on the next start.
        run, w = self.start()
        self.assertEqual(self.page.eval("return localStorage.getItem('qv')"), "bewaard")
        self.quit_app(run)
