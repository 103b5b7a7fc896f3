"""The program as a system package builds it (self-updates off at build time):
no update request ever, also past the time of the first scheduled check, and
"Controleren op updates…" says that updates come through the package manager."""

import os
import time

from quorvel_e2e.updates import STUB_VERSION, this_platform
from test_updates import MANIFEST, UpdateCase

PACKAGE_MANAGED = ("Updates via pakketbeheer",
                   "Quorvel is op deze computer ge\u00efnstalleerd met het pakketbeheer van je systeem. "
                   "Updates van Quorvel krijg je daarom via het pakketbeheer, samen met de andere "
                   "software-updates.")
# The self-updating program checks 20 s after start; a system package must not.
FIRST_SCHEDULED_CHECK = 20.0


class SystemPackageTest(UpdateCase):
    def test_no_update_traffic_and_the_menu_points_to_the_package_manager(self):
        binary = os.environ.get("QUORVEL_SYSTEM_PACKAGE_BIN")
        if not binary:
            self.skipTest("no system-package build of the program (a test build makes one)")
        # A newer release waits on the update server, which records every request.
        self.server.publish_manifest({"version": STUB_VERSION, "platforms": {
            this_platform(): {"url": self.settings.base_url + "quorvel.tar.gz", "signature": "bm90IHVzZWQ="}}})
        self.server.start()
        started = time.monotonic()
        run = self.launch_program(binary=binary)
        self.bus.activate_action("check-updates")
        window, seen = self.dialog(run, PACKAGE_MANAGED[0])
        self.screenshot(PACKAGE_MANAGED[0])
        self.assertIn(PACKAGE_MANAGED[1], seen["texts"], run.describe())
        self.assertEqual(len(seen["buttons"]), 1, seen)
        self.a11y.press(run.pid, PACKAGE_MANAGED[0], seen["buttons"][0], describe=run.describe)
        self.x.wait_viewable(window, False, describe=run.describe)
        # Past the first scheduled check and a margin: still no request at all.
        remaining = FIRST_SCHEDULED_CHECK + 5 - (time.monotonic() - started)
        deadline = time.monotonic() + max(remaining, 0)
        while time.monotonic() < deadline:
            self.assertEqual(self.server.requests(), [], "the system package asked the update server")
            time.sleep(0.2)
        self.assertNotIn(MANIFEST, self.server.requests())
        self.assertTrue(run.alive(), run.describe())
        self.quit_app(run)
