"""The base class of the Wayland tests: the same fresh world per test as
QuorvelTestCase, with a headless Wayland compositor in place of the X display.
The program runs with GDK_BACKEND=wayland and no DISPLAY, so nothing can fall
back to X11 unseen."""

import os

from .case import QuorvelTestCase
from .wayland_session import WaylandSession, missing_tools


class WaylandTestCase(QuorvelTestCase):
    def make_display(self):
        missing = missing_tools()
        if missing:
            self.fail(f"the Wayland lane needs {', '.join(missing)} (scripts/setup-deps.sh installs them)")
        return WaylandSession(self.tmp)

    def program_env(self, extra=None):
        env = super().program_env(extra)
        assert "DISPLAY" not in env, env
        # As in a desktop session, the socket is a name in the user's runtime folder:
        # WebKit's sandbox lets its web processes reach the display only there.
        name = "wayland-0"
        link = os.path.join(self.user.runtime, name)
        if not os.path.exists(link):
            os.link(self.x.env["WAYLAND_DISPLAY"], link)
        env["WAYLAND_DISPLAY"] = name
        return env
