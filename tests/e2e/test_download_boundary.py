"""Only our own documents save files, and only whole ones: a frame of another
site saves nothing (with or without a Referer, with or without a click in it),
a data: or blob: download needs the user's own input in one of our pages, a
transfer cut off before its end leaves nothing under its name and no notice,
and a Downloads folder that is no folder makes the download fail."""

import base64
import json
import os

from quorvel_e2e import Response, wait_until
from quorvel_e2e.page_case import COVER
from test_boundary import BoundaryCase

TITLE = "Download klaar"


def attachment(content, filename):
    return lambda req: Response(200, content, "application/octet-stream",
                                {"Content-Disposition": f'attachment; filename="{filename}"'})


def notice(name):
    return (TITLE, f"{name} staat in de map Downloads.")


class CutDownload:
    """An attachment at `path` whose transfer the service breaks off: it writes the
    response by hand on the raw connection, `head` and then `body`, and closes it."""

    def __init__(self, case, path, head, body):
        self.served = False

        def handle(server, msg, *_):
            self.served = True
            stream = msg.steal_connection()
            stream.get_output_stream().write_all(head + body, None)
            stream.close(None)
        case.loop.call(lambda: case.service._server.add_handler(path, handle))


class HeldAttachment:
    """An attachment at `path` whose body stops after a few bytes and then waits:
    `served` tells when the program has asked for it."""

    def __init__(self, case, path, filename):
        self.served = False
        self._stream = None
        head = ("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000\r\n"
                f'Content-Disposition: attachment; filename="{filename}"\r\n\r\n').encode()

        def handle(server, msg, *_):
            stream = msg.steal_connection()
            stream.get_output_stream().write_all(head + b"x" * 10, None)
            self._stream = stream  # kept open: the rest never comes
            self.served = True
        case.loop.call(lambda: case.service._server.add_handler(path, handle))


class DownloadBoundaryCase(BoundaryCase):
    @property
    def folder(self):
        return os.path.join(self.user.home, "Downloads")

    def files(self):
        if not os.path.isdir(self.folder):
            return {}
        out = {}
        for name in sorted(os.listdir(self.folder)):
            with open(os.path.join(self.folder, name), "rb") as f:
                out[name] = f.read()
        return out

    def notices(self, since=0):
        return [(n.summary, n.body) for n in self.notifications.notifications()[since:]]

    def own_download(self, path, name, since):
        """The service page downloads `path` itself (a link of its own) and waits for
        its notice: everything started before it has had its turn."""
        self.service.route(path, attachment(f"eigen {name}".encode(), name))
        self.page.eval("const a = document.createElement('a'); a.href = %s;"
                       " document.body.appendChild(a); a.click(); return true" % json.dumps(path))
        self.notifications.wait_notification(lambda n: n.summary == TITLE and n.body == notice(name)[1],
                                             since=since)


class FrameDownloadTest(DownloadBoundaryCase):
    def test_a_frame_of_another_site_saves_nothing_with_or_without_a_click(self):
        for name in ("rapport.pdf", "omweg.pdf"):
            self.service.route(f"/files/{name}", attachment(b"van de dienst", name))
        # A page of the other site that sends its frame on to the service's attachment.
        self.other.route("/omweg", lambda req: Response(302, b"", "text/plain",
                                                        {"Location": self.service.base + "/files/omweg.pdf"}))
        self.start()
        since = len(self.notifications.notifications())
        script = base64.b64encode(b"#!/bin/sh\necho gekaapt\n").decode()
        # No Referer at all: the service's attachment, framed by the other site
        # directly or through a redirect, looks like a request of ours.
        self.frame("/kader", """
            var m = document.createElement('meta'); m.name = 'referrer'; m.content = 'no-referrer';
            document.head.appendChild(m);
            [%s, '/omweg'].forEach(function (src) {
              var f = document.createElement('iframe');
              f.referrerPolicy = 'no-referrer';
              f.src = src;
              document.body.appendChild(f);
            });
            document.addEventListener('click', function () {
              var a = document.createElement('a');
              a.href = 'data:application/octet-stream;base64,%s';
              a.download = 'update.sh';
              document.body.appendChild(a);
              a.click();
              qvReport({kind: 'clicked'});
            });""" % (json.dumps(self.service.base + "/files/rapport.pdf"), script))
        request = self.service.wait_request(lambda r: r.path == "/files/omweg.pdf", "the framed attachment",
                                            describe=self.run_.describe)
        self.assertNotIn("Referer", request.headers)
        marked = self.other.mark()
        self.page.click("#f")
        self.other.wait_report(lambda r: r.get("kind") == "clicked", "the click in the frame", since=marked)
        self.own_download("/dashboard/eigen", "eigen.txt", since)
        self.assertEqual(self.notices(since), [notice("eigen.txt")])
        self.assertEqual(self.files(), {"eigen.txt": b"eigen eigen.txt"})

    def test_our_page_saves_data_and_blob_files_after_a_click_in_it(self):
        self.start()
        since = len(self.notifications.notifications())
        cases = [
            ("data:", "data:text/plain,hallo", "notitie.txt", b"hallo"),
            ("blob:", "URL.createObjectURL(new Blob(['a;b\\n1;2'], {type: 'text/csv'}))", "export.csv",
             b"a;b\n1;2"),
        ]
        for name, href, filename, content in cases:
            with self.subTest(name):
                href_js = href if href.startswith("URL.") else json.dumps(href)
                self.arrange(f'<a id="t" download="{filename}" style="{COVER}">bewaar</a>',
                             f"document.getElementById('t').href = {href_js};")
                self.page.click("#t")
                n = self.notifications.wait_notification(
                    lambda n: n.summary == TITLE and n.body == notice(filename)[1], since=since)
                self.assertTrue(n)
                self.assertEqual(self.files().get(filename), content)
        self.assertEqual(sorted(self.notices(since)), sorted(notice(c[2]) for c in cases))


class CutDownloadTest(DownloadBoundaryCase):
    def test_a_transfer_cut_off_before_its_end_leaves_nothing_and_no_notice(self):
        self.user.set_download_dir()
        self.start()
        content = bytes(range(256)) * 200
        half = content[:len(content) // 2]

        def head(name, framing):
            return (f"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n{framing}\r\n"
                    f'Content-Disposition: attachment; filename="{name}"\r\nConnection: close\r\n\r\n').encode()

        # A chunked body that stops right after a whole chunk (no last, empty
        # chunk) is not here: the HTTP stack under WebKit (libsoup 3.2) reads
        # that end as the end of the body and reports the download complete,
        # and nothing the program can see tells it from a whole one.
        cases = [  # (name, framing header, what is sent of the body)
            ("chunk-cut", "Transfer-Encoding: chunked", b"%x\r\n" % len(content) + half),
            ("short", f"Content-Length: {len(content)}", half),
        ]
        for name, framing, body in cases:
            with self.subTest(name):
                since = len(self.notifications.notifications())
                cut = CutDownload(self, f"/afgebroken/{name}", head(f"{name}.bin", framing), body)
                self.page.eval("const a = document.createElement('a'); a.href = %s;"
                               " document.body.appendChild(a); a.click(); return true"
                               % json.dumps(f"/afgebroken/{name}"))
                wait_until(lambda: cut.served, "the download's request", describe=self.run_.describe)
                # A whole download after it: the cut one has had its turn by then.
                self.own_download(f"/dashboard/heel-{name}", f"heel-{name}.bin", since)
                self.assertEqual(self.notices(since), [notice(f"heel-{name}.bin")])
                self.assertEqual(sorted(n for n in self.files() if name in n), [f"heel-{name}.bin"])


class DownloadFolderTest(DownloadBoundaryCase):
    def test_a_downloads_folder_that_is_a_file_fails_the_download_and_saves_nothing_elsewhere(self):
        with open(self.folder, "wb") as f:
            f.write(b"geen map")
        self.service.route("/files/brief.pdf", attachment(b"brief", "brief.pdf"))
        self.service.route("/files/daarna.txt", lambda req: Response(hold=True))
        self.start()
        cwd = os.readlink(f"/proc/{self.run_.pid}/cwd")
        cwd_before = set(os.listdir(cwd))
        since = len(self.notifications.notifications())
        # Links with a download attribute: downloads from the start, so that the
        # second one never takes the first one's place as a navigation would.
        click = ("const a = document.createElement('a'); a.href = %s; a.download = '';"
                 " document.body.appendChild(a); a.click(); return true")
        self.page.eval(click % json.dumps("/files/brief.pdf"))
        self.service.wait_request(lambda r: r.path == "/files/brief.pdf", "the download's request",
                                  describe=self.run_.describe)
        # A second download, asked for after the first one's answer came; the
        # folder is one again before its answer comes, and it is saved there.
        self.page.eval(click % json.dumps("/files/daarna.txt"))
        self.service.wait_request(lambda r: r.path == "/files/daarna.txt", "the second download's request",
                                  describe=self.run_.describe)
        os.remove(self.folder)
        os.mkdir(self.folder)
        self.service.release_held(attachment(b"daarna", "daarna.txt")(None))
        self.notifications.wait_notification(lambda n: n.body == notice("daarna.txt")[1], since=since,
                                             describe=self.run_.describe)
        # The first one went nowhere else: not into the working directory, not
        # next to the folder. (Had it been decided only after the folder was
        # mended, it would be in the folder, where it belongs.)
        self.assertEqual(set(os.listdir(cwd)) - cwd_before, set())
        found = [os.path.relpath(os.path.join(d, f), self.user.home)
                 for d, _, names in os.walk(self.tmp) for f in names if f.startswith("brief")]
        self.assertIn(found, ([], ["Downloads/brief.pdf"]))
        expected = [notice("daarna.txt")] if not found else [notice("brief.pdf"), notice("daarna.txt")]
        self.assertEqual(self.notices(since), expected)
        self.assertEqual(self.files().get("daarna.txt"), b"daarna")
