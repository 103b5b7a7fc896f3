#!/usr/bin/env python3
"""HTTPS server on 127.0.0.1 for the update tests.

Serves the files under --root (at /files/<name> and at /<name>, so
/desktop/latest.json works as on the real host), plus answers a hostile or
broken server gives:
  /redirect?to=URL  302 to URL
  /endless          200 with a body that never ends
  /slow             200 announcing 100000 bytes, sent one byte per second
  /trickle          200 announcing 900000 bytes, sent at 4000 bytes per second
  /status?code=N    an empty answer with status N
Prints the port it listens on (an ephemeral one unless --port), then serves until killed.
"""
import argparse
import http.server
import os
import ssl
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    root = "."

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parts.query)
        try:
            if parts.path.startswith("/files/"):
                self.serve_file(parts.path[len("/files/"):])
            elif parts.path == "/redirect":
                self.send_response(302)
                self.send_header("Location", query["to"][0])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif parts.path == "/endless":
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.end_headers()
                chunk = b"\0" * 65536
                while True:
                    self.wfile.write(chunk)
            elif parts.path == "/slow":
                self.send_response(200)
                self.send_header("Content-Length", "100000")
                self.end_headers()
                while True:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(1)
            elif parts.path == "/trickle":
                self.send_response(200)
                self.send_header("Content-Length", "900000")
                self.end_headers()
                while True:
                    self.wfile.write(b"x" * 400)
                    self.wfile.flush()
                    time.sleep(0.1)
            elif parts.path == "/status":
                self.send_response(int(query["code"][0]))
                self.send_header("Content-Length", "0")
                self.end_headers()
            else:
                self.serve_file(parts.path.lstrip("/"))
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def serve_file(self, name):
        path = os.path.realpath(os.path.join(self.root, urllib.parse.unquote(name)))
        if not path.startswith(os.path.realpath(self.root) + os.sep) or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=0, help="default: an ephemeral port")
    args = parser.parse_args()
    Handler.root = args.root
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
