"""The demo service that the run command starts: its pages, assets and downloads
answer, and its integration page carries every control it promises."""

import os
import socket
import subprocess
import sys
import unittest
import urllib.error
import urllib.request

from quorvel_e2e import wait_until

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "server.py")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class DemoServiceTest(unittest.TestCase):
    def setUp(self):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.proc = subprocess.Popen([sys.executable, SERVER, "--port", str(self.port), "--quiet"],
                                     stderr=subprocess.PIPE)
        self.addCleanup(self.stop)
        wait_until(self.answers, "the demo service to answer", 30)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)
        self.proc.stderr.close()

    def answers(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            if self.proc.poll() is not None:
                self.fail("the demo service exited: " + self.proc.stderr.read().decode("utf-8", "replace"))
            return False

    def get(self, path):
        opener = urllib.request.build_opener(NoRedirect)
        try:
            with opener.open(self.base + path, timeout=30) as r:
                return r.status, dict(r.headers), r.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def test_pages_assets_and_downloads(self):
        cases = [
            ("/", 302, None),
            ("/dashboard", 200, "Overzicht"),
            ("/dashboard/klanten/12?tab=2", 200, "De Vries BV"),
            ("/dashboard/instellingen", 200, "Instellingen"),
            ("/dashboard/handleiding", 200, "Handleiding"),
            ("/dashboard/support", 200, "mailto:"),
            ("/dashboard/bestaat-niet", 404, "Pagina niet gevonden"),
            ("/static/app.js", 200, "window.__qvDesktopBridge = true"),
            ("/static/../server.py", 404, None),
        ]
        for path, status, marker in cases:
            with self.subTest(path):
                got, headers, body = self.get(path)
                self.assertEqual(got, status)
                if marker:
                    self.assertIn(marker, body.decode("utf-8"))
        status, headers, body = self.get("/favicon.ico")
        self.assertEqual((status, body[:4]), (200, b"\x89PNG"))
        status, headers, body = self.get("/downloads/notitie.txt")
        self.assertEqual(headers["Content-Disposition"], 'attachment; filename="notitie.txt"')

    def test_integration_page_offers_every_desktop_feature(self):
        status, _, body = self.get("/dashboard/desktop")
        page = body.decode("utf-8")
        script = self.get("/static/app.js")[2].decode("utf-8")
        self.assertEqual(status, 200)
        for needle in ('href="/downloads/', 'href="https://example.org/"', 'target="_blank"',
                       'href="mailto:', 'href="tel:', 'id="desktop-config"', "window.print()",
                       'data-opdracht="melding"', 'data-opdracht="badge"', 'data-opdracht="titel"',
                       'data-opdracht="afdrukken"', 'id="melding-pad"'):
            self.assertIn(needle, page)
        for needle in ('"desktop_notify"', '"desktop_set_badge"', '"desktop_set_title"', '"desktop_print"',
                       '"qv:desktop-command"', '"qv:desktop-open"', "__QUORVEL_DESKTOP__"):
            self.assertIn(needle, script)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None
