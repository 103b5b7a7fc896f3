"""A small HTTP proxy on 127.0.0.1 for the proxy tests: CONNECT tunnels (https,
and GIO's reachability probe) and absolute-form requests (plain http, as
WebKit sends them through a proxy). `routes` maps an address the program asks
for to where the proxy really connects, so a test can make a service
reachable only through the proxy. Every CONNECT and request is recorded."""

import socket
import threading

from .util import DEFAULT_TIMEOUT, wait_until


class ForwardingProxy:
    def __init__(self, routes=None):
        self.routes = dict(routes or {})  # ("127.0.0.1", 18765) -> ("127.0.0.1", real port)
        self._lock = threading.Lock()
        self._seen = []  # ("CONNECT", "host:port") or ("GET", "http://host:port/path")
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(64)
        self.port = self._listener.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self._closed = False
        threading.Thread(target=self._accept, name="proxy", daemon=True).start()

    def env(self):
        """The environment through which GIO (libproxy) and WebKit find this proxy."""
        return {"http_proxy": self.url, "https_proxy": self.url, "HTTP_PROXY": self.url,
                "HTTPS_PROXY": self.url, "no_proxy": "", "NO_PROXY": ""}

    def seen(self):
        with self._lock:
            return list(self._seen)

    def wait_seen(self, predicate, what, describe=None):
        return wait_until(lambda: any(predicate(m, t) for m, t in self.seen()), what, DEFAULT_TIMEOUT,
                          lambda: f"through the proxy: {self.seen()}" + (f"\n{describe()}" if describe else ""))

    def close(self):
        self._closed = True
        self._listener.close()

    def _accept(self):
        while not self._closed:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _target(self, host, port):
        return self.routes.get((host, port), (host, port))

    def _serve(self, client):
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = client.recv(65536)
                if not chunk:
                    return
                head += chunk
            head, rest = head.split(b"\r\n\r\n", 1)
            lines = head.decode("latin-1").split("\r\n")
            method, target, version = lines[0].split(" ", 2)
            with self._lock:
                self._seen.append((method, target))
            if method == "CONNECT":
                host, port = target.rsplit(":", 1)
                upstream = self._connect(host.strip("[]"), int(port), client)
                if upstream is None:
                    return
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                if rest:
                    upstream.sendall(rest)
                self._pipe(client, upstream)
                return
            # http://host:port/path: forward one request in origin form, then close.
            assert target.startswith("http://"), target
            authority, _, path = target[len("http://"):].partition("/")
            host, _, port = authority.partition(":")
            upstream = self._connect(host, int(port or 80), client)
            if upstream is None:
                return
            headers = [h for h in lines[1:] if not h.lower().startswith(("proxy-connection:", "connection:"))]
            request = f"{method} /{path} {version}\r\n" + "".join(h + "\r\n" for h in headers)
            upstream.sendall(request.encode("latin-1") + b"Connection: close\r\n\r\n" + rest)
            self._pipe(client, upstream)
        except (OSError, ValueError):
            pass
        finally:
            client.close()

    def _connect(self, host, port, client):
        try:
            return socket.create_connection(self._target(host, port), timeout=DEFAULT_TIMEOUT)
        except OSError:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return None

    @staticmethod
    def _pipe(a, b):
        def copy(src, dst):
            try:
                while True:
                    data = src.recv(65536)
                    if not data:
                        break
                    dst.sendall(data)
            except OSError:
                pass
            finally:
                try:
                    dst.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
        other = threading.Thread(target=copy, args=(b, a), daemon=True)
        other.start()
        copy(a, b)
        other.join(DEFAULT_TIMEOUT)
        b.close()
