#!/usr/bin/env python3
"""The demo dashboard service for trying the desktop shell locally.

A small Dutch dashboard with a few sub-pages and a page that exercises every
desktop integration of the shell. Standard library only; it listens on the
loopback address only.

    python3 demo/server.py [--port 8780]
"""

import argparse
import html
import mimetypes
import os
import sys
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
ICON = os.path.join(HERE, "..", "icons", "32x32.png")

# Sub-pages of /dashboard: (file under pages/, title in the navigation).
PAGES = {
    "": ("dashboard.html", "Overzicht"),
    "werkbladen": ("werkbladen.html", "Werkbladen"),
    "klanten": ("klanten.html", "Klanten"),
    "postvak": ("postvak.html", "Postvak"),
    "desktop": ("desktop.html", "Desktopkoppelingen"),
    "instellingen": ("instellingen.html", "Instellingen"),
    "handleiding": ("handleiding.html", "Handleiding"),
    "support": ("support.html", "Support"),
}

DOWNLOADS = {
    "overzicht-kwartaal.csv": ("text/csv; charset=utf-8",
                               "klant;bedrag;status\nDe Vries BV;1250,00;betaald\n"
                               "Jansen & Zn;830,50;open\nBakkerij Smit;99,95;open\n"),
    "notitie.txt": ("text/plain; charset=utf-8",
                    "Notitie uit de Quorvel-demo.\nDeze download hoort in je map Downloads te staan.\n"),
}


def read(*parts):
    with open(os.path.join(HERE, *parts), "rb") as f:
        return f.read()


def render(section, request_path):
    body_file, title = PAGES[section]
    links = []
    for key, (_, label) in PAGES.items():
        href = "/dashboard/" + key if key else "/dashboard"
        current = ' class="actief"' if key == section else ""
        links.append(f'<a href="{href}"{current}>{html.escape(label)}</a>')
    nav = "".join(links)
    page = read("pages", "layout.html").decode("utf-8")
    return (page.replace("{{titel}}", html.escape(title))
                .replace("{{navigatie}}", nav)
                .replace("{{pad}}", html.escape(request_path))
                .replace("{{inhoud}}", read("pages", body_file).decode("utf-8"))).encode("utf-8")


class Handler(BaseHTTPRequestHandler):
    server_version = "QuorvelDemo/1.0"

    def log_message(self, fmt, *args):
        if not self.server.quiet:
            sys.stderr.write("demo: " + (fmt % args) + "\n")

    def send(self, status, body, content_type, extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path = urlsplit(self.path).path
        if path == "/":
            self.send(HTTPStatus.FOUND, b"", "text/plain", {"Location": "/dashboard"})
        elif path == "/favicon.ico":
            self.send(HTTPStatus.OK, read(ICON), "image/png")
        elif path.startswith("/static/") and path[len("/static/"):] in os.listdir(os.path.join(HERE, "static")):
            name = path[len("/static/"):]
            kind = mimetypes.guess_type(name)[0] or "application/octet-stream"
            self.send(HTTPStatus.OK, read("static", name), kind + "; charset=utf-8")
        elif path.startswith("/downloads/") and path[len("/downloads/"):] in DOWNLOADS:
            name = path[len("/downloads/"):]
            kind, text = DOWNLOADS[name]
            self.send(HTTPStatus.OK, text.encode("utf-8"), kind,
                      {"Content-Disposition": f'attachment; filename="{name}"'})
        elif path == "/dashboard" or path.startswith("/dashboard/"):
            # Deep paths (/dashboard/klanten/12) show their section's page.
            section = path[len("/dashboard/"):].split("/", 1)[0] if path != "/dashboard" else ""
            if section in PAGES:
                self.send(HTTPStatus.OK, render(section, self.path), "text/html; charset=utf-8")
            else:
                self.send(HTTPStatus.NOT_FOUND, render_missing(self.path), "text/html; charset=utf-8")
        else:
            self.send(HTTPStatus.NOT_FOUND, render_missing(self.path), "text/html; charset=utf-8")


def render_missing(request_path):
    return (f'<!doctype html><html lang="nl"><head><meta charset="utf-8"><title>Niet gevonden</title>'
            f'<link rel="stylesheet" href="/static/style.css"></head><body class="los">'
            f"<h1>Pagina niet gevonden</h1><p><code>{html.escape(request_path)}</code> bestaat niet in de demo.</p>"
            f'<p><a href="/dashboard">Naar het overzicht</a></p></body></html>').encode("utf-8")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8780)
    parser.add_argument("--quiet", action="store_true", help="do not log requests")
    args = parser.parse_args(argv)
    try:
        server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    except OSError as e:
        print(f"demo: cannot listen on 127.0.0.1:{args.port}: {e.strerror}", file=sys.stderr)
        return 1
    server.daemon_threads = True
    server.quiet = args.quiet
    print(f"demo: serving http://127.0.0.1:{args.port}/dashboard", file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
