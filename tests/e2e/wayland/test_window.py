"""The main window on a Wayland compositor: start-up through the local start page
to the service page, the window's app_id, close-to-hide and bringing it back by
a second launch or a link, and the window state a Wayland app can keep (size and
full screen; never a position)."""

import re
import subprocess

from quorvel_e2e import BASE, wait_until
from quorvel_e2e.page import Page
from quorvel_e2e.program import APP_ID
from quorvel_e2e.wayland_case import WaylandTestCase

DEFAULT_SIZE = (1360, 860)


def spread(png, g):
    """The standard deviation of the pixels in the window's area of a screenshot:
    0 for a blank (single-colour) window."""
    out = subprocess.run(["convert", png, "-crop", f"{g.width}x{g.height}+{g.x}+{g.y}", "-format",
                          "%[fx:standard_deviation]", "info:"], capture_output=True, text=True, check=True)
    return float(out.stdout)


class StartTest(WaylandTestCase):
    def test_start_page_then_service_page_in_a_window_named_for_the_desktop_file(self):
        run, w = self.start_app()
        self.assertEqual(self.x.app_id(w), APP_ID)
        self.x.wait_active(w, describe=run.describe)
        g = self.x.geometry(w)
        self.assertEqual((g.width, g.height), DEFAULT_SIZE, self.x.describe_windows())
        self.assertFalse(self.x.is_fullscreen(w))

        # The local page probed the service before it led on to the dashboard.
        log = [(r.path, r.query) for r in self.service.requests()]
        probe = next((i for i, (p, q) in enumerate(log) if p == "/favicon.ico" and re.fullmatch(r"desktop=\d+", q)),
                     None)
        self.assertIsNotNone(probe, f"no favicon probe from the local page: {log}")
        self.assertLess(probe, log.index(("/dashboard", "")), log)
        page = Page(self.bus, self.x, w, run.describe)
        page.wait_location(BASE + "/dashboard")
        page.wait("return document.readyState === 'complete'", "the dashboard loaded")

        # The page is drawn: the window is not one blank colour.
        shot = self.screenshot("window")
        self.assertGreater(spread(shot, g), 0.01, shot)
        self.assertNotIn("CRITICAL", run.stderr())


class CloseAndRelaunchTest(WaylandTestCase):
    def setUp(self):
        super().setUp()
        self.service.bridge = False  # a link then loads its page (else the page is told)

    def test_close_hides_and_a_second_launch_or_a_link_brings_the_window_back(self):
        run, w = self.start_app()
        for name, args, path in (("second launch", (), None),
                                 ("link", ("quorvel://dashboard/facturen/7",), "/dashboard/facturen/7")):
            with self.subTest(name):
                self.x.close(w)
                self.x.wait_viewable(w, False, describe=run.describe)
                self.assertTrue(run.alive(), run.describe())
                since = self.service.mark()
                second = self.launch(*args)
                self.assertEqual(second.wait_exit(), 0, second.describe())
                self.x.wait_viewable(w, describe=run.describe)
                self.x.wait_active(w, describe=run.describe)
                if path:
                    self.service.wait_page(path, since=since, describe=run.describe)
                else:
                    self.assertNotIn("/dashboard", [r.path for r in self.service.requests(since)])
        self.quit_app(run)

    def test_a_link_to_the_shown_window_opens_its_page(self):
        run, w = self.start_app()
        since = self.service.mark()
        second = self.launch("quorvel://dashboard/klanten/12")
        self.assertEqual(second.wait_exit(), 0, second.describe())
        self.service.wait_page("/dashboard/klanten/12", since=since, describe=run.describe)
        self.assertTrue(self.x.is_viewable(w))


class WindowStateTest(WaylandTestCase):
    def state(self):
        return (self.user.read_window_state() or {}).get("main")

    def size_kept(self):
        state = self.state() or {}
        return state.get("width"), state.get("height")

    def test_the_size_holds_over_ten_runs_with_client_side_decorations(self):
        env = {"GTK_CSD": "1"}
        run, w = self.start_app(env=env, page=None)
        self.x.command(w, "resize set 1200 760")
        self.x.wait_geometry(w, lambda g: (g.width, g.height) == (1200, 760), "the new size", describe=run.describe)
        # The compositor shows the size it asked for; the window took it once it kept it.
        wait_until(lambda: self.size_kept() == (1200, 760), "the new size kept", describe=self.state)
        self.quit_app(run)
        sizes = []
        for _ in range(10):
            run, w = self.start_app(env=env, page=None)
            g = self.x.geometry(w)
            sizes.append((g.width, g.height))
            self.quit_app(run)
        self.assertEqual(sizes, [(1200, 760)] * 10)
        state = self.state()
        self.assertEqual((state["width"], state["height"]), (1200, 760), state)
        # Wayland does not tell an app where its window is: nothing to keep.
        self.assertNotIn("x", state)
        self.assertNotIn("y", state)

    def test_full_screen_is_kept_and_left(self):
        run, w = self.start_app(page=None)
        self.x.set_state(w, "FULLSCREEN")
        wait_until(lambda: (self.state() or {}).get("fullscreen"), "full screen kept", describe=self.state)
        self.quit_app(run)

        run, w = self.start_app(page=None)
        self.x.wait_geometry(w, lambda g: (g.width, g.height) == (self.x.width, self.x.height),
                             "full screen again", describe=run.describe)
        self.assertTrue(self.x.is_fullscreen(w))
        self.x.set_state(w, "FULLSCREEN", False)
        self.x.wait_geometry(w, lambda g: (g.width, g.height) == DEFAULT_SIZE, "the normal size",
                             describe=run.describe)
        wait_until(lambda: (self.state() or {}).get("fullscreen") is False, "full screen left, kept",
                   describe=self.state)
        self.quit_app(run)
        state = self.state()
        self.assertFalse(state["fullscreen"], state)
        self.assertEqual((state["width"], state["height"]), DEFAULT_SIZE, state)
        self.assertNotIn("x", state)

    def test_a_position_from_an_x11_session_is_left_alone(self):
        self.user.write_window_state({"main": {"width": 1250, "height": 780, "x": 300, "y": 200,
                                               "maximized": False, "fullscreen": False}})
        run, w = self.start_app(page=None)
        self.x.wait_geometry(w, lambda g: (g.width, g.height) == (1250, 780), "the remembered size",
                             describe=run.describe)
        self.quit_app(run)
        # Kept for the next X11 session, where it means something.
        state = self.state()
        self.assertEqual((state.get("x"), state.get("y")), (300, 200), state)
