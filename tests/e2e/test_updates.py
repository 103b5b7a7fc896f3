"""Self-updates in the real program: "Controleren op updates…" against a local
HTTPS update server (or none), a newer signed release installed into the
program's own installed tree, and the restart question's two answers."""

import os
import time

from quorvel_e2e import TITLE, QuorvelTestCase, wait_until
from quorvel_e2e.updates import (RAN_FILE_ENV, RUNNING_VERSION, STUB_VERSION, Accessibility, UpdateServer,
                                 UpdateSettings, install_program, live_session_members, port_is_closed,
                                 publish_release, this_platform)

MANIFEST = "/desktop/latest.json"
CHECK_FAILED = ("Controleren mislukt",
                "Controleren op updates is niet gelukt. Controleer je internetverbinding en probeer het "
                "later opnieuw.")
NO_UPDATE = ("Geen update", f"Je gebruikt de nieuwste versie van Quorvel ({RUNNING_VERSION}).")
INSTALLED_TITLE = "Nieuwe versie beschikbaar"
RESTART_MESSAGE = (f"Nieuwe versie beschikbaar \u2013 nu herstarten?\n\nQuorvel {STUB_VERSION} staat klaar. "
                   "Werk je liever eerst iets af? Kies dan Later; bij de volgende start gebruik je de nieuwe versie.")

# How long the program gets to show a fault that consists of doing something
# (a request, a dialog) where it must do nothing. Only absence is checked this
# way: a correct program passes however slow the machine is.
QUIET_PERIOD = 5.0


class UpdateCase(QuorvelTestCase):
    def setUp(self):
        self.settings = UpdateSettings.from_env()
        if self.settings is None:
            self.skipTest("the program under test has no local update endpoint (configure as scripts/test.sh does)")
        super().setUp()
        self.a11y = Accessibility(self.bus, self.program_env(), self.logdir)
        self.addCleanup(self.a11y.stop)
        self.server = UpdateServer(self.settings, os.path.join(self.tmp, "www"))
        self.addCleanup(self.server.stop)

    def launch_program(self, binary=None, env=None):
        """Starts the program, visible on the accessibility bus, and waits until it
        takes actions on the session bus."""
        run = self.launch(binary=binary, env={**self.a11y.program_env(), **(env or {})})
        self.bus.wait_name_owner(describe=run.describe)
        return run

    def dialog(self, run, title):
        """Waits for the program's window titled `title`; returns (window, its texts and buttons)."""
        window = self.x.wait_window(run.pid, title, describe=run.describe)
        return window, self.a11y.read_window(run.pid, title, describe=run.describe)

    def dialogs_of(self, run, title):
        return [w for w in self.open_windows(run) if self.x.title(w) == title]

    def open_windows(self, run):
        return [w for w in self.x.windows_of(run.pid) if self.x.is_viewable(w)]

    def expect_quiet(self, what, check):
        """Watches for QUIET_PERIOD that `check()` stays true (nothing happened)."""
        deadline = time.monotonic() + QUIET_PERIOD
        while time.monotonic() < deadline:
            self.assertTrue(check(), what)
            time.sleep(0.1)


class CheckFromTheMenuTest(UpdateCase):
    def test_check_outcomes_are_shown_in_their_dialogs(self):
        # (case, manifest on the server or None for no server, dialog title, its message)
        cases = [
            ("no server listening", None, *CHECK_FAILED),
            ("the running version is current",
             {"version": RUNNING_VERSION, "notes": "", "pub_date": "2025-03-01T12:00:00Z",
              "platforms": {this_platform(): {"url": self.settings.base_url + "quorvel.tar.gz",
                                              "signature": "bm90IHVzZWQ="}}},
             *NO_UPDATE),
        ]
        for case, manifest, title, message in cases:
            with self.subTest(case):
                if manifest is not None:
                    self.server.publish_manifest(manifest)
                    self.server.start()
                else:
                    self.assertTrue(port_is_closed(self.settings.port),
                                    f"something else listens on the update port {self.settings.port}")
                since = self.server.mark()
                run = self.launch_program()
                try:
                    # Picked at once: the first scheduled check comes 20 s after start, so
                    # it cannot be running now and swallow this one.
                    self.bus.activate_action("check-updates")
                    window, seen = self.dialog(run, title)
                    self.screenshot(title)
                    self.assertIn(message, seen["texts"], run.describe())
                    self.assertIn(title, seen["texts"])
                    self.assertEqual(len(seen["buttons"]), 1, seen)
                    if manifest is not None:
                        self.assertEqual(self.server.requests(since), [MANIFEST])
                    self.a11y.press(run.pid, title, seen["buttons"][0], describe=run.describe)
                    self.x.wait_viewable(window, False, describe=run.describe)
                    self.quit_app(run)
                finally:
                    # The next case starts a first instance again.
                    run.stop()
                    self.server.stop()
                    wait_until(lambda: self.bus.name_owner() is None, "the program's bus name to be free")

    def test_a_pick_while_a_check_runs_shows_nothing_and_is_not_queued(self):
        self.server.publish_manifest({"version": RUNNING_VERSION, "platforms": {
            this_platform(): {"url": self.settings.base_url + "quorvel.tar.gz", "signature": "bm90IHVzZWQ="}}})
        self.server.hold(MANIFEST)
        self.server.start()
        run = self.launch_program()
        self.bus.activate_action("check-updates")
        self.server.wait_request(MANIFEST, describe=run.describe)  # the check is running now
        self.bus.activate_action("check-updates")
        self.expect_quiet("a second check ran beside the first",
                          lambda: self.server.requests() == [MANIFEST] and not self.dialogs_of(run, NO_UPDATE[0]))
        self.server.release(MANIFEST)
        self.dialog(run, NO_UPDATE[0])
        # The scheduled check may ask the server later, but only a pick shows a dialog.
        self.expect_quiet("the second pick was queued", lambda: len(self.dialogs_of(run, NO_UPDATE[0])) == 1)


class InstallTest(UpdateCase):
    """The program installed as a release lays it out, updating itself to 0.2.0."""

    def setUp(self):
        super().setUp()
        self.prefix = os.path.join(self.tmp, "opt", "quorvel")
        self.program = install_program(self.settings, self.prefix)
        self.ran_file = os.path.join(self.tmp, "ran.txt")

    def ran(self):
        """What the release stub recorded: [version, pid, argv[0]] per start."""
        try:
            with open(self.ran_file) as f:
                return [line.split() for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def start_and_update(self, new_program):
        """Publishes 0.2.0 with `new_program` as its bin/quorvel, starts the installed
        program, picks "Controleren op updates…" and answers nothing yet: returns once
        the restart question is up, having checked that the new tree is in place."""
        publish_release(self.settings, self.server, self.prefix, self.tmp, new_program)
        with open(new_program, "rb") as f:
            new_bytes = f.read()
        self.server.start()
        since = self.service.mark()
        run = self.launch_program(binary=self.program, env={RAN_FILE_ENV: self.ran_file})
        window = self.x.wait_window(run.pid, TITLE, describe=run.describe)
        self.service.wait_page("/dashboard", since=since, describe=run.describe)
        self.bus.activate_action("check-updates")
        _, seen = self.dialog(run, INSTALLED_TITLE)
        self.assertIn(RESTART_MESSAGE, seen["texts"], run.describe())
        self.assertEqual(sorted(seen["buttons"]), ["Later", "Nu herstarten"])
        package = f"/desktop/quorvel-{STUB_VERSION}-{this_platform()}.tar.gz"
        self.assertEqual(self.server.requests()[:2], [MANIFEST, package])

        # The new tree took the old one's place; the old one stays beside it (the
        # running program still uses it) until the new version starts.
        with open(os.path.join(self.prefix, "share", "quorvel", "release")) as f:
            self.assertEqual(f.read(), f"quorvel {STUB_VERSION} {this_platform()}\n")
        with open(self.program, "rb") as f:
            self.assertTrue(f.read() == new_bytes, "bin/quorvel is not the new release's program")
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.prefix))), [".quorvel.old", "quorvel"])
        self.assertEqual(self.ran(), [], "the new version ran before anyone asked")
        return run, window

    def test_restart_now_ends_in_order_and_runs_the_new_version_in_its_place(self):
        # The new release is this program itself, so the restarted version shows
        # whether it got the bus name, the saved window state and a working page.
        run, window = self.start_and_update(self.binary)
        self.server.stop()  # the restarted version finds nothing more to install
        target = (120, 110, 1100, 720)
        self.x.move_resize(window, *target)
        self.x.wait_geometry(window, lambda g: (g.x, g.y, g.width, g.height) == target, f"geometry {target}")
        helpers = [pid for pid in live_session_members(run.pid) if pid != run.pid]
        self.assertTrue(helpers, "no web processes to watch")

        since = self.service.mark()
        self.a11y.press(run.pid, INSTALLED_TITLE, "Nu herstarten", describe=run.describe)
        self.x.wait_viewable(window, False, describe=run.describe)
        new_window = self.x.wait_window(run.pid, TITLE, describe=run.describe)
        self.service.wait_page("/dashboard", since=since, describe=run.describe)

        # Same process, now running the installed path's program: the new tree.
        self.assertTrue(run.alive(), run.describe())
        self.assertEqual(os.readlink(f"/proc/{run.pid}/exe"), os.path.realpath(self.program))
        # The old version's web processes ended; its window state was saved and is back.
        wait_until(lambda: not set(helpers) & set(live_session_members(run.pid)),
                   "the old version's web processes to end", describe=run.describe)
        g = self.x.geometry(new_window)
        self.assertEqual((g.x, g.y, g.width, g.height), target, run.describe())
        # The new version no longer needs the old tree.
        wait_until(lambda: not os.path.exists(os.path.join(os.path.dirname(self.prefix), ".quorvel.old")),
                   "the old tree to be removed", describe=run.describe)
        self.quit_app(run)

    def test_later_keeps_the_session_and_the_next_start_runs_the_new_version(self):
        run, window = self.start_and_update(self.settings.release_stub)
        since, page_since = self.server.mark(), self.service.mark()
        self.a11y.press(run.pid, INSTALLED_TITLE, "Later", describe=run.describe)
        wait_until(lambda: self.open_windows(run) == [window], "the question to close", describe=run.describe)

        # With an update installed, picking the item again does nothing at all: no
        # request, no dialog; the page stays as it is and the old version runs on.
        self.bus.activate_action("check-updates")
        self.expect_quiet("a check ran after the update was installed",
                          lambda: self.server.requests(since) == [] and self.open_windows(run) == [window])
        self.assertNotIn("/dashboard", [r.path for r in self.service.requests(page_since)])
        self.assertEqual(self.ran(), [])

        self.quit_app(run)
        again = self.launch(binary=self.program, env={RAN_FILE_ENV: self.ran_file})
        self.assertEqual(again.wait_exit(), 0, again.describe())
        self.assertEqual(self.ran(), [[STUB_VERSION, str(again.pid), self.program]])
