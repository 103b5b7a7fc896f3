"""Downloads land in the Downloads folder without a question, under a name that
is free, never at the cost of a file that was there, and a notice says so."""

import json
import os

from quorvel_e2e import QuorvelTestCase, Response, wait_until
from quorvel_e2e.page import Page

TITLE = "Download klaar"


def body(name):
    return f"{name} staat in de map Downloads."


def attachment(content, filename=None):
    disposition = "attachment" + (f'; filename="{filename}"' if filename else "")
    return lambda req: Response(200, content, "application/octet-stream", {"Content-Disposition": disposition})


class StalledDownload:
    """An attachment of which the service sends the headers and the first half, then
    waits: `finish()` sends the rest, stopping the service breaks it off."""

    def __init__(self, case, path, filename, content):
        self._loop = case.loop
        self._half = len(content) // 2
        self._content = content
        self._message = None

        def handle(server, msg, *_):
            msg.set_status(200, None)
            headers = msg.get_response_headers()
            headers.set_content_length(len(content))
            headers.append("Content-Type", "application/octet-stream")
            headers.append("Content-Disposition", f'attachment; filename="{filename}"')
            msg.get_response_body().append(content[:self._half])
            self._message = msg
        self._loop.call(lambda: case.service._server.add_handler(path, handle))

    def finish(self):
        def send_rest():
            body = self._message.get_response_body()
            body.append(self._content[self._half:])
            body.complete()
            self._message.unpause()
        self._loop.call(send_rest)


class DownloadCase(QuorvelTestCase):
    def start(self):
        run, w = self.start_app()
        self.run_ = run
        self.page = Page(self.bus, self.x, w, run.describe)
        return run

    @property
    def folder(self):
        return os.path.join(self.user.home, "Downloads")

    def names(self):
        """The names in the Downloads folder (none while it does not exist)."""
        return sorted(os.listdir(self.folder)) if os.path.isdir(self.folder) else []

    def files(self, folder=None):
        folder = folder or self.folder
        out = {}
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                out[name] = f.read()
        return out

    def seed(self, files):
        os.makedirs(self.folder, exist_ok=True)
        for name, content in files.items():
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(content)

    def click_downloads(self, *links):
        """Clicks download links in the page, all in one go: [(href, download attribute or None)]."""
        self.page.eval("for (const [href, name] of %s) {"
                       " const a = document.createElement('a'); a.href = href;"
                       " if (name !== null) a.download = name;"
                       " document.body.appendChild(a); a.click(); }"
                       " return true" % json.dumps([list(link) for link in links]))

    def wait_notices(self, count, since):
        wait_until(lambda: len(self.notifications.notifications()) >= since + count, f"{count} download notices",
                   describe=lambda: f"{self.notifications.notifications()[since:]}\n{self.run_.describe()}")
        return [(n.summary, n.body) for n in self.notifications.notifications()[since:]]


class NamingTest(DownloadCase):
    def test_free_names_numbered_names_and_untouched_existing_files(self):
        old = {"rapport.pdf": b"oud rapport", "a.b.c": b"oud abc", "LEESMIJ": b"oud leesmij",
               # WebKit writes into "<name>.wkdownload" first: a file of that name is the user's too.
               "export.csv.wkdownload": b"oud deel"}
        self.seed(old)
        for i, name in enumerate(("rapport.pdf", "a.b.c", "LEESMIJ", "nieuw.txt", "export.csv")):
            self.service.route(f"/bestanden/{i}", attachment(f"inhoud {name}".encode(), name))
        self.start()

        cases = [  # (link, saved as)
            ("/bestanden/3", "nieuw.txt"),
            ("/bestanden/0", "rapport (1).pdf"),
            ("/bestanden/0", "rapport (2).pdf"),
            ("/bestanden/1", "a (1).b.c"),
            ("/bestanden/2", "LEESMIJ (1)"),
            ("/bestanden/4", "export (1).csv"),
        ]
        for link, saved in cases:
            with self.subTest(saved):
                since = len(self.notifications.notifications())
                self.click_downloads((link, None))
                self.assertEqual(self.wait_notices(1, since), [(TITLE, body(saved))])
                self.assertIn(saved, self.files())
        files = self.files()
        for name, content in old.items():
            self.assertEqual(files.pop(name), content, name)
        self.assertEqual(files, {
            "nieuw.txt": b"inhoud nieuw.txt", "rapport (1).pdf": b"inhoud rapport.pdf",
            "rapport (2).pdf": b"inhoud rapport.pdf", "a (1).b.c": b"inhoud a.b.c", "LEESMIJ (1)": b"inhoud LEESMIJ",
            "export (1).csv": b"inhoud export.csv"})

    def test_a_second_download_of_a_name_still_coming_in_gets_its_own_file(self):
        self.service.route("/tweeling/2", attachment(b"tweede", "tweeling.txt"))
        self.start()
        first = StalledDownload(self, "/tweeling/1", "tweeling.txt", b"eerste " * 1000)
        self.click_downloads(("/tweeling/1", None))
        wait_until(lambda: "tweeling.txt" in self.names(), "the first download's file",
                   describe=self.names)
        self.click_downloads(("/tweeling/2", None))
        self.assertEqual(self.wait_notices(1, 0), [(TITLE, body("tweeling (1).txt"))])
        first.finish()
        self.assertEqual(self.wait_notices(1, 1), [(TITLE, body("tweeling.txt"))])
        self.assertEqual(self.files(), {"tweeling.txt": b"eerste " * 1000, "tweeling (1).txt": b"tweede"})

    def test_names_from_the_page_stay_plain_file_names_in_the_folder(self):
        self.service.route("/vreemd", attachment(b"buiten", "../../buiten.txt"))
        self.start()
        self.click_downloads(("/vreemd", None))
        self.assertEqual(self.wait_notices(1, 0), [(TITLE, body("buiten.txt"))])
        self.assertEqual(self.files(), {"buiten.txt": b"buiten"})
        found = [os.path.join(d, f) for d, _, names in os.walk(self.tmp) for f in names if f == "buiten.txt"]
        self.assertEqual(found, [os.path.join(self.folder, "buiten.txt")])

    def test_data_and_blob_downloads_are_named_after_their_file(self):
        self.start()
        self.click_downloads(("data:text/plain,hallo", "notitie.txt"))
        self.assertEqual(self.wait_notices(1, 0), [(TITLE, body("notitie.txt"))])
        self.page.eval("const a = document.createElement('a');"
                       " a.href = URL.createObjectURL(new Blob(['a;b\\n1;2'], {type: 'text/csv'}));"
                       " a.download = 'export.csv'; document.body.appendChild(a); a.click(); return true")
        self.assertEqual(self.wait_notices(1, 1), [(TITLE, body("export.csv"))])
        self.assertEqual(self.files(), {"notitie.txt": b"hallo", "export.csv": b"a;b\n1;2"})

    def test_the_desktops_download_folder_is_used_and_made_when_missing(self):
        folder = self.user.set_download_dir(os.path.join(self.user.home, "Binnengekomen"))
        self.service.route("/brief", attachment(b"brief", "brief.pdf"))
        self.start()
        self.click_downloads(("/brief", None))
        # The notice names the Downloads folder, as it always does.
        self.assertEqual(self.wait_notices(1, 0), [(TITLE, body("brief.pdf"))])
        self.assertEqual(self.files(folder), {"brief.pdf": b"brief"})


class FailureTest(DownloadCase):
    def test_a_broken_download_shows_nothing_and_leaves_nothing(self):
        self.service.route("/heel", attachment(b"heel", "heel.bin"))
        self.seed({"stuk.bin": b"van de gebruiker"})
        self.start()
        StalledDownload(self, "/stuk", "stuk.bin", b"x" * 100000)
        self.click_downloads(("/stuk", None))
        # The name is taken while the data comes in...
        wait_until(lambda: "stuk (1).bin" in self.names(), "the download's own file",
                   describe=self.names)
        self.service.stop()
        # ...and given up when the download fails.
        wait_until(lambda: self.names() == ["stuk.bin"], "the partial download to go",
                   describe=self.names)
        self.service.start()
        self.click_downloads(("/heel", None))
        # The first notice is the one of the good download.
        self.assertEqual(self.wait_notices(1, 0), [(TITLE, body("heel.bin"))])
        self.assertEqual(self.files(), {"stuk.bin": b"van de gebruiker", "heel.bin": b"heel"})


class OneTaskTest(DownloadCase):
    def test_two_downloads_started_in_one_task_are_saved_or_leave_no_trace(self):
        """A page that starts two downloads in one script task: WebKit lets the second
        navigation of the window supersede the first before its request is sent, so
        the first may never start. Whatever did start is saved and announced; nothing
        half-written or unannounced remains, and the next download works."""
        self.start()
        self.page.wait_location(self.service.base + "/dashboard")
        for case, attribute in (("navigations", False), ("download attribute", True)):
            with self.subTest(case):
                tag = case.split()[0]
                names = {f"/{tag}/{n}": f"{tag}-{n}.txt" for n in ("1", "2", "daarna")}
                for path, name in names.items():
                    self.service.route(path, attachment(f"inhoud {path}".encode(), name))
                first, second, after = names
                since = len(self.notifications.notifications())
                seen = len(self.service.requests())
                self.click_downloads(*[(p, names[p] if attribute else None) for p in (first, second)])
                self.wait_notices(1, since)
                self.click_downloads((after, None))
                wait_until(lambda: (TITLE, body(names[after])) in self.wait_notices(1, since),
                           "the later download's notice")
                started = [p for p in names if p in {r.path for r in self.service.requests()[seen:]}]
                self.assertIn(second, started)
                notices = self.wait_notices(len(started), since)
                self.assertEqual(sorted(notices), sorted((TITLE, body(names[p])) for p in started))
                files = {n: c for n, c in self.files().items() if n.startswith(tag)}
                self.assertEqual(files, {names[p]: f"inhoud {p}".encode() for p in started})
