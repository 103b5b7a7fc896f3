"""The program's spine as a user meets it: start-up, the one main window, one
running instance, closing and quitting, and remembered window geometry."""

import json
import os
import random
import re
import signal
import threading
import time

from quorvel_e2e import BASE, TITLE, QuorvelTestCase, Response, page_html, wait_until

DEFAULT_SIZE = (1360, 860)
MINIMUM_SIZE = (1100, 700)
DESKTOP_JSON = '{"base":"%s","platform":"linux","startPath":"/dashboard","version":"0.1.1"}' % BASE
CENTRE_TOLERANCE = 40  # the WM's title bar shifts the client area a little


class SpineCase(QuorvelTestCase):
    def assert_default_window(self, window, run):
        g = self.x.geometry(window)
        self.assertEqual((g.width, g.height), DEFAULT_SIZE, run.describe())
        cx, cy = g.centre
        self.assertLessEqual(abs(cx - self.x.width / 2), CENTRE_TOLERANCE, f"not centred: {g}")
        self.assertLessEqual(abs(cy - self.x.height / 2), CENTRE_TOLERANCE, f"not centred: {g}")
        self.assertFalse(self.x.is_maximised(window) or self.x.is_fullscreen(window), self.x.net_wm_state(window))

    def viewable_main_windows(self):
        return self.x.visible_windows_named(f"^{TITLE}$")


class StartTest(SpineCase):
    def test_first_start_opens_local_page_then_dashboard_in_one_centred_window(self):
        run, w = self.start_app()
        self.assertEqual(self.x.title(w), TITLE)
        self.assert_default_window(w, run)
        self.x.wait_active(w, describe=run.describe)
        self.assertEqual(self.viewable_main_windows(), [w])

        # The local page probed the service before it led on to the dashboard.
        log = [(r.path, r.query) for r in self.service.requests()]
        probe = next((i for i, (p, q) in enumerate(log) if p == "/favicon.ico" and re.fullmatch(r"desktop=\d+", q)),
                     None)
        self.assertIsNotNone(probe, f"no favicon probe from the local page: {log}")
        self.assertLess(probe, log.index(("/dashboard", "")), log)

        page = self.service.wait_page("/dashboard")
        self.assertEqual(page["desktopJson"], DESKTOP_JSON)
        self.assertEqual(page["invokeType"], "function")
        # Frozen, read-only, and the page can neither replace nor delete it.
        self.assertEqual({k: page[k] for k in ("frozen", "writable", "configurable", "deleted",
                                               "afterTamper", "sameObject")},
                         {"frozen": True, "writable": False, "configurable": False, "deleted": False,
                          "afterTamper": DESKTOP_JSON, "sameObject": True})
        self.assertNotIn("CRITICAL", run.stderr())

        # The page runs in WebKit's sandbox: a web process in a mount namespace of its own.
        def mount_ns(pid):
            return os.readlink(f"/proc/{pid}/ns/mnt")
        web = [pid for pid, name in run.processes().items() if name.startswith("WebKitWebProc")]
        self.assertTrue(web, f"no web process: {run.processes()}")
        for pid in web:
            self.assertNotEqual(mount_ns(pid), mount_ns(run.pid), f"web process {pid} is not sandboxed")

    def test_second_launch_hands_over_and_brings_the_window_forward(self):
        run, w = self.start_app()
        owner = self.bus.name_owner()
        other = self.x.create_window("ander venster")
        self.addCleanup(self.x.destroy_window, other)

        def take_focus():
            self.x.activate(other)
            self.x.wait_active(other)

        def iconify():
            self.x.iconify(w)
            self.x.wait_viewable(w, False)

        for name, put_away in (("behind another window", take_focus), ("minimised", iconify)):
            with self.subTest(name):
                put_away()
                since = self.service.mark()
                second = self.launch()
                self.assertEqual(second.wait_exit(), 0, second.describe())
                self.x.wait_viewable(w, describe=run.describe)
                self.x.wait_active(w, describe=run.describe)
                self.assertTrue(run.alive(), run.describe())
                self.assertEqual(self.bus.name_owner(), owner)
                self.assertEqual(self.viewable_main_windows(), [w])
                # Brought forward, not reloaded: the page keeps its state.
                self.assertNotIn("/dashboard", [r.path for r in self.service.requests(since)])


class CloseAndQuitTest(SpineCase):
    def test_close_hides_the_window_until_a_second_launch_and_quit_still_works(self):
        run, w = self.start_app()
        for round_ in (1, 2):
            with self.subTest(round=round_):
                since = self.service.mark()
                self.x.close(w)
                self.x.wait_viewable(w, False, describe=run.describe)
                self.assertTrue(run.alive(), run.describe())
                second = self.launch()
                self.assertEqual(second.wait_exit(), 0, second.describe())
                self.x.wait_viewable(w, describe=run.describe)
                self.x.wait_active(w, describe=run.describe)
                self.assertNotIn("/dashboard", [r.path for r in self.service.requests(since)])
        # Closed, then quit from the application: a normal end.
        self.x.close(w)
        self.x.wait_viewable(w, False, describe=run.describe)
        self.quit_app(run)

    def test_ctrl_q_quits_with_status_0(self):
        run, w = self.start_app()
        self.x.activate(w)
        self.x.wait_active(w, describe=run.describe)
        self.x.key("ctrl+q")
        self.assertEqual(run.wait_exit(), 0, run.describe())


class SessionTest(SpineCase):
    def test_service_cookies_survive_a_restart(self):
        # The service's login lives in a cookie: a restart must not log the user out.
        self.service.route("/dashboard", lambda req: Response(
            200, page_html("Dashboard"), headers={"Set-Cookie": "qv_sessie=abc123; Max-Age=86400; Path=/"}))
        run, w = self.start_app()
        self.quit_app(run)
        since = self.service.mark()
        run, w = self.start_app()
        sent = [r.headers.get("cookie", "") for r in self.service.requests(since) if r.path == "/dashboard"]
        self.assertIn("qv_sessie=abc123", sent[0], f"cookies sent after the restart: {sent}\n{run.describe()}")


def _map_numbers(value, fn):
    """The same JSON value with every number (not booleans) replaced by fn(number)."""
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)):
        return fn(value)
    if isinstance(value, list):
        return [_map_numbers(v, fn) for v in value]
    if isinstance(value, dict):
        return {k: _map_numbers(v, fn) for k, v in value.items()}
    return value


class WindowStateTest(SpineCase):
    def restart(self, run):
        self.quit_app(run)
        self.assertIsInstance(self.user.read_window_state(), dict, "no window state after a quit")
        return self.start_app(page=None)

    def wait_saved(self, check, what, run):
        """Waits until the program has recorded a change (the file is kept up to date while it
        runs), so a quit right after cannot overtake the window manager's news."""
        def recorded():
            try:
                state = self.user.read_window_state()
            except ValueError:
                return None
            return isinstance(state, dict) and isinstance(state.get("main"), dict) and check(state["main"])
        wait_until(recorded, f"the window state to record {what}",
                   describe=lambda: f"{self.user.window_state_path}: {self._state_text()}\n{run.describe()}")

    def _state_text(self):
        try:
            with open(self.user.window_state_path) as f:
                return f.read()
        except OSError as e:
            return repr(e)

    def test_geometry_survives_restarts(self):
        run, w = self.start_app(page=None)
        target = (150, 140, 1200, 760)

        with self.subTest("size and position"):
            self.x.move_resize(w, *target)
            self.x.wait_geometry(w, lambda g: (g.x, g.y, g.width, g.height) == target, f"geometry {target}")
            self.wait_saved(lambda s: (s.get("width"), s.get("height")) == target[2:], "the new size", run)
            run, w = self.restart(run)
            g = self.x.geometry(w)
            self.assertEqual((g.x, g.y, g.width, g.height), target, run.describe())

        with self.subTest("the minimum size holds"):
            self.x.move_resize(w, width=900, height=500)
            self.x.wait_geometry(w, lambda g: (g.width, g.height) == MINIMUM_SIZE, f"the minimum size {MINIMUM_SIZE}")
            self.x.move_resize(w, *target)
            self.x.wait_geometry(w, lambda g: (g.x, g.y, g.width, g.height) == target, f"geometry {target}")

        for state, key, probe in (("MAXIMIZED", "maximized", self.x.is_maximised),
                                  ("FULLSCREEN", "fullscreen", self.x.is_fullscreen)):
            with self.subTest(state):
                self.wait_saved(lambda s: (s.get("width"), s.get("height")) == target[2:], "the normal size", run)
                self.x.set_state(w, state)
                wait_until(lambda: probe(w), f"{state} before the restart", describe=run.describe)
                self.wait_saved(lambda s: s.get(key) is True, state, run)
                run, w = self.restart(run)
                saved_text = self._state_text()
                wait_until(lambda: probe(w), f"{state} after the restart",
                           describe=lambda: f"{self.x.net_wm_state(w)}\n{run.describe()}")
                # Leaving the state returns to the normal geometry remembered with it.
                self.x.set_state(w, state, on=False)
                wait_until(lambda: not probe(w), f"{state} off again", describe=run.describe)
                self.x.wait_geometry(w, lambda g: (g.x, g.y, g.width, g.height) == target,
                                     f"the normal geometry {target} after leaving {state}",
                                     describe=lambda: f"state at start: {saved_text}\n{run.describe()}")

        with self.subTest("hidden at quit, visible at the next start"):
            self.x.close(w)
            self.x.wait_viewable(w, False)
            run, w = self.restart(run)
            self.assertTrue(self.x.is_viewable(w))

    def test_unreadable_or_hostile_state_file_gives_the_default_window(self):
        run, w = self.start_app(page=None)
        self.x.move_resize(w, 150, 140, 1200, 760)
        self.x.wait_geometry(w, lambda g: (g.width, g.height) == (1200, 760), "a resize")
        self.quit_app(run)
        real = self.user.read_window_state()
        self.assertIsInstance(real, dict, "no window state after a quit")
        text = json.dumps(real)

        corrupt = {
            "garbage": os.urandom(64) + b"\x00\xff",
            "empty": b"",
            "truncated": text[: len(text) // 2],
            "array": "[]",
            "null": "null",
            "numbers as text": _map_numbers(real, lambda n: "x"),
            "absurd numbers": _map_numbers(real, lambda n: 10**12),
            "negative numbers": _map_numbers(real, lambda n: -(10**6)),
        }
        for name, content in corrupt.items():
            with self.subTest(name):
                self.user.write_window_state(content)
                run, w = self.start_app(page=None)
                self.assert_default_window(w, run)
                run.kill()
                run.wait_exit()

        # Values that are well-formed but do not fit this screen (e.g. from a larger
        # monitor): whatever the program makes of them, the window is on screen and usable.
        def changed(**fields):
            state = json.loads(text)
            state["main"].update(fields)
            return state
        unfit = {
            "position far off screen": changed(x=20000, y=20000),
            "position left of and above the screen": changed(x=-5000, y=-3000),
            "larger than the screen": changed(width=5000, height=4000),
        }
        for name, content in unfit.items():
            with self.subTest(name):
                self.user.write_window_state(content)
                run, w = self.start_app(page=None)
                g = self.x.geometry(w)
                self.assertTrue(0 <= g.x and 0 <= g.y and g.x + g.width <= self.x.width
                                and g.y + g.height <= self.x.height, f"not on screen: {g}")
                self.assertGreaterEqual((g.width, g.height), MINIMUM_SIZE, g)
                run.kill()
                run.wait_exit()

    def test_kill_while_saving_never_leaves_an_unreadable_state_file(self):
        seed = int(os.environ.get("QUORVEL_E2E_SEED", time.time_ns() % 100000))
        rng = random.Random(seed)
        seen_file = False
        for attempt in range(6):
            run, w = self.start_app(page=None)
            stop = threading.Event()

            def storm():
                while not stop.is_set():
                    try:
                        self.x.move_resize(w, rng.randrange(0, 400), rng.randrange(0, 200),
                                           rng.randrange(1100, 1500), rng.randrange(700, 900))
                    except RuntimeError:
                        return  # the window went away with the process
                    time.sleep(0.01)

            t = threading.Thread(target=storm, daemon=True)
            t.start()
            # Let some saves happen, then cut the program off mid-flight.
            time.sleep(rng.uniform(0.3, 2.5))
            run.kill(signal.SIGKILL)
            run.wait_exit()
            stop.set()
            t.join(30)
            try:
                state = self.user.read_window_state()
            except ValueError as e:
                self.fail(f"attempt {attempt} (seed {seed}): {e}")
            seen_file = seen_file or state is not None
        self.assertTrue(seen_file, "the window state was never written while the program ran")
        run, w = self.start_app(page=None)
        self.assertTrue(self.x.is_viewable(w))


class RefusedServiceUrlTest(QuorvelTestCase):
    CASES = (
        ("QUORVEL_REFUSED_IPV6_BIN", r"QUORVEL_URL moet https zijn \(of http op localhost bij ontwikkelen\)"),
        ("QUORVEL_REFUSED_WORDS_BIN", r"QUORVEL_URL is geen geldige URL: \S.*"),
    )

    def test_refused_builds_fail_before_any_instance_logic(self):
        present = [(os.environ.get(var), message) for var, message in self.CASES if os.environ.get(var)]
        if not present:
            self.skipTest("no build with a refused service URL")
        for binary, message in present:
            with self.subTest(os.path.basename(binary)):
                # Two copies at once: each fails on its own, neither hands over.
                runs = [self.launch(binary=binary), self.launch(binary=binary)]
                for r in runs:
                    self.assertEqual(r.wait_exit(), 101, r.describe())
                    self.assertRegex(r.stderr().strip(), f"^{message}$")
                    self.assertEqual(r.stdout(), "")
        # With the ordinary program running, a refused copy still fails instead of handing over.
        run, w = self.start_app(page=None)
        for binary, message in present:
            late = self.launch(binary=binary)
            self.assertEqual(late.wait_exit(), 101, late.describe())
            self.assertRegex(late.stderr().strip(), f"^{message}$")
        self.assertTrue(run.alive())
        self.assertEqual(self.x.visible_windows_named(f"^{TITLE}$"), [w])
