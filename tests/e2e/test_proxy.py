"""The shell's own requests go through the system's proxy, as GIO reads it (here
from the environment: http_proxy/https_proxy, through libproxy). The proxy is
made the only way to the service and to the update server: they listen on
other ports, and the proxy maps the addresses the program was built for
(127.0.0.1:<service port>, 127.0.0.1:<update port>) to them, so nothing
listens where a direct connection would go."""

import dataclasses
import os
import socket

from quorvel_e2e import TITLE
from quorvel_e2e.page import Page
from quorvel_e2e.page_events import PageEvents
from quorvel_e2e.proxy import ForwardingProxy
from quorvel_e2e.service import TestService
from quorvel_e2e.updates import (RAN_FILE_ENV, STUB_VERSION, UpdateServer, install_program, port_is_closed,
                                 publish_release, this_platform)
from test_updates import INSTALLED_TITLE, MANIFEST, RESTART_MESSAGE, UpdateCase


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ProxyCase(UpdateCase):
    def setUp(self):
        super().setUp()
        # The service moves off the program's port; only the proxy leads there.
        port = self.service.port
        self.service.stop()
        hidden = TestService(self.loop, port=free_port())
        hidden.base = f"http://127.0.0.1:{port}"  # what the program's pages report
        hidden.start()
        self.addCleanup(hidden.stop)
        self.service = hidden
        self.assertTrue(port_is_closed(port), f"something listens on the service port {port}")
        self.proxy = ForwardingProxy({("127.0.0.1", port): ("127.0.0.1", hidden.port)})
        self.addCleanup(self.proxy.close)
        self.service_port = port


class ReloadThroughProxyTest(ProxyCase):
    def test_herlaad_reloads_when_only_the_proxy_reaches_the_service(self):
        since = self.service.mark()
        run = self.launch(env=self.proxy.env())
        window = self.x.wait_window(run.pid, TITLE, describe=run.describe)
        self.service.wait_page("/dashboard", since=since, describe=run.describe)
        page = Page(self.bus, self.x, window, run.describe)
        events = PageEvents(page).install()
        tag = page.mark_document()

        self.bus.activate_action("reload")
        events.wait_for([("command", "reload")])
        self.assertTrue(page.same_document(tag))
        self.assertNotIn("qvapp://", page.location())
        # The check asked the proxy for a tunnel to the service's address.
        self.proxy.wait_seen(lambda m, t: m == "CONNECT" and t == f"127.0.0.1:{self.service_port}",
                             "the reachability check through the proxy", run.describe)
        self.quit_app(run)


class UpdateThroughProxyTest(ProxyCase):
    def test_an_update_installs_through_the_proxy(self):
        # The update server listens elsewhere; the program's update address is
        # reachable only through the proxy.
        program_port = self.settings.port
        self.server = UpdateServer(dataclasses.replace(self.settings, port=free_port()),
                                   os.path.join(self.tmp, "www-proxied"))
        self.addCleanup(self.server.stop)
        self.proxy.routes[("127.0.0.1", program_port)] = ("127.0.0.1", self.server.settings.port)
        prefix = os.path.join(self.tmp, "opt", "quorvel")
        program = install_program(self.settings, prefix)
        # Package URLs name the program's update address, as a real manifest would.
        publish_release(self.settings, self.server, prefix, self.tmp, self.settings.release_stub)
        self.server.start()
        self.assertTrue(port_is_closed(program_port), f"something listens on the update port {program_port}")

        since = self.service.mark()
        run = self.launch_program(binary=program, env={**self.proxy.env(), RAN_FILE_ENV: os.path.join(self.tmp, "ran")})
        self.x.wait_window(run.pid, TITLE, describe=run.describe)
        self.service.wait_page("/dashboard", since=since, describe=run.describe)
        self.bus.activate_action("check-updates")
        _, seen = self.dialog(run, INSTALLED_TITLE)
        self.assertIn(RESTART_MESSAGE, seen["texts"], run.describe())
        package = f"/desktop/quorvel-{STUB_VERSION}-{this_platform()}.tar.gz"
        self.assertEqual(self.server.requests()[:2], [MANIFEST, package])
        self.assertIn(("CONNECT", f"127.0.0.1:{program_port}"), self.proxy.seen())
        with open(os.path.join(prefix, "share", "quorvel", "release")) as f:
            self.assertEqual(f.read(), f"quorvel {STUB_VERSION} {this_platform()}\n")
        self.a11y.press(run.pid, INSTALLED_TITLE, "Later", describe=run.describe)
        self.quit_app(run)
