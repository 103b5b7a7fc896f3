"""Bringing the running window forward on Wayland as a desktop launcher does it:
the launcher asks the compositor for an activation token on the user's key press
and starts a second launch (or opens a link) with the token in its environment,
as DESKTOP_STARTUP_ID (GTK 3's launchers) or XDG_ACTIVATION_TOKEN (newer ones).
The compositor gives the focus only to a request with a valid token, so the
window gets it only if the program passed the launcher's token on."""

from quorvel_e2e.util import wait_until
from quorvel_e2e.wayland_case import WaylandTestCase


class ActivationCase(WaylandTestCase):
    def launch_from_launcher(self, variable, *args):
        """Starts the program through a launcher window that has the focus, on a key press."""
        proc, launcher = self.x.start_launcher("Starter", [self.binary, *args], variable, self.logdir,
                                               self.program_env())
        self.addCleanup(proc.kill)
        self.x.wait_active(launcher)
        self.x.key("Return")
        log = f"{self.logdir}/launcher.log"
        wait_until(lambda: "exit 0" in open(log).read(), "the launched program to end with 0",
                   describe=lambda: open(log).read())
        token = open(log).read().split("token ", 1)[1].split()[0]
        self.assertTrue(token, "the launcher got no token")
        return proc

    def check_brought_forward(self, variable):
        self.service.bridge = False  # a link then loads its page (else the page is told)
        run, w = self.start_app()
        for args, path in (((), None), (("quorvel://dashboard/postvak",), "/dashboard/postvak")):
            with self.subTest(link=bool(args)):
                since = self.service.mark()
                proc = self.launch_from_launcher(variable, *args)
                self.x.wait_active(w, describe=run.describe)
                if path:
                    self.service.wait_page(path, since=since, describe=run.describe)
                proc.kill()
                proc.wait(10)


class ActivationTest(ActivationCase):
    def test_a_startup_id_brings_the_covered_window_forward(self):
        self.check_brought_forward("DESKTOP_STARTUP_ID")

    def test_an_xdg_activation_token_brings_the_covered_window_forward(self):
        self.check_brought_forward("XDG_ACTIVATION_TOKEN")
