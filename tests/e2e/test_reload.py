""""Herlaad" checks that the service can be reached before it reloads: a page with
the bridge is told to reload itself, any other page is reloaded, and without
the service the window moves to the local offline page, which leads back to
where the user was."""

import os
import socket

from quorvel_e2e import QuorvelTestCase, wait_until
from quorvel_e2e.page import Page
from quorvel_e2e.page_events import PageEvents

OFFLINE_PAGE = "qvapp://localhost/index.html?offline=1&to="
_SYN_SENT = "02"  # the TCP state in /proc/net/tcp


def connects_in_progress(pid, port):
    """TCP connects of process `pid` to 127.0.0.1:`port` that have not been answered yet."""
    inodes = set()
    fd_dir = f"/proc/{pid}/fd"
    for fd in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    peer = f"0100007F:{port:04X}"
    count = 0
    with open(f"/proc/{pid}/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            if fields[2] == peer and fields[3] == _SYN_SENT and fields[9] in inodes:
                count += 1
    return count


class SilentPort:
    """A listener on the service's port that never completes a connection: its accept
    queue is full, so the kernel drops every further SYN and connects just wait."""

    def __init__(self, port):
        self._listener = socket.socket()
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", port))
        self._listener.listen(0)
        self._fillers = []
        for _ in range(2):
            c = socket.socket()
            c.setblocking(False)
            c.connect_ex(("127.0.0.1", port))
            self._fillers.append(c)

    def close(self):
        for s in self._fillers + [self._listener]:
            s.close()


class ReloadCase(QuorvelTestCase):
    def start(self, path="/dashboard"):
        run, w = self.start_app()
        self.run_, self.w = run, w
        self.page = Page(self.bus, self.x, w, run.describe)
        if path != "/dashboard":
            since = self.service.mark()
            self.page.eval(f"location.href = {path!r}; return true")
            self.service.wait_page(path, since=since, describe=run.describe)
        self.events = PageEvents(self.page).install()
        return run, w


class ReachableTest(ReloadCase):
    def test_a_bridge_page_is_told_and_any_other_page_is_reloaded(self):
        run, w = self.start()
        tag = self.page.mark_document()
        since = self.service.mark()
        self.bus.activate_action("reload")
        self.events.wait_for([("command", "reload")])
        self.assertTrue(self.page.same_document(tag))
        self.assertNotIn("/dashboard", [r.path for r in self.service.requests(since)])

        # Three quick choices: three checks, each with its own answer.
        for _ in range(3):
            self.bus.activate_action("reload")
        self.events.wait_for([("command", "reload")] * 4)

        self.page.eval("window.__qvDesktopBridge = false; return true")
        since = self.service.mark()
        self.bus.activate_action("reload")
        self.service.wait_page("/dashboard", since=since, describe=run.describe)
        self.assertFalse(self.page.same_document(tag))


class UnreachableTest(ReloadCase):
    def test_offline_page_keeps_the_way_back_and_returns_when_the_service_does(self):
        run, w = self.start("/dashboard/klanten/12?tab=2#top")
        here = "/dashboard/klanten/12?tab=2"
        offline_here = OFFLINE_PAGE + "%2Fdashboard%2Fklanten%2F12%3Ftab%3D2"

        self.service.stop()
        self.bus.activate_action("reload")
        self.page.wait_location(offline_here)

        # The offline page itself tries again and, with the service back, returns there.
        since = self.service.mark()
        self.service.start()
        self.service.wait_page(here, since=since, describe=run.describe)

        # Reloading the offline page while still offline forgets the earlier target.
        self.service.stop()
        self.bus.activate_action("reload")
        self.page.wait_location(offline_here)
        self.bus.activate_action("reload")
        self.page.wait_location(OFFLINE_PAGE + "%2Fdashboard")

        # Back online, "Herlaad" reloads the offline page, which moves on at once.
        since = self.service.mark()
        self.service.start()
        self.bus.activate_action("reload")
        self.service.wait_page("/dashboard", since=since, describe=run.describe)

    def test_checks_that_wait_for_a_silent_service_run_side_by_side(self):
        run, w = self.start("/dashboard/postvak?map=in")
        self.service.stop()
        silent = SilentPort(self.service.port)
        self.addCleanup(silent.close)

        for _ in range(3):
            self.bus.activate_action("reload")
        # Three connects wait at the same time: each check has a thread of its own...
        wait_until(lambda: connects_in_progress(run.pid, self.service.port) == 3,
                   "three reachability checks waiting side by side",
                   describe=lambda: f"{connects_in_progress(run.pid, self.service.port)} waiting")
        # ...and meanwhile the window answers: the menu acts, the page runs.
        self.bus.activate_action("zoom-in")
        self.assertEqual(self.page.eval("return location.pathname + location.search"), "/dashboard/postvak?map=in")
        self.assertEqual(connects_in_progress(run.pid, self.service.port), 3,
                         "the checks ended before the window answered")

        # Each check gives up after its time-out and shows the offline page.
        self.page.wait(f"return location.href.startsWith({OFFLINE_PAGE!r})", "the offline page")
        wait_until(lambda: connects_in_progress(run.pid, self.service.port) == 0, "the checks to end")
        silent.close()
        since = self.service.mark()
        self.service.start()
        self.service.wait_report(lambda r: r.get("kind") == "page", "a service page again", since=since,
                                 describe=run.describe)
