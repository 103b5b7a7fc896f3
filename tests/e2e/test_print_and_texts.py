"""Printing stays the user's: a frame of another site cannot print, our pages get
one print dialog at a time, and quitting works while it is open. Page texts in
the window title and in notices cannot reorder the application's own text."""

import os

from quorvel_e2e import Response, wait_until
from test_boundary import BoundaryCase

PRINT_TITLES = ("Print", "Afdrukken")
RLO = "\u202e"  # right-to-left override


class PrintCase(BoundaryCase):
    def print_dialogs(self):
        return [w for w in self.x.windows_of(self.run_.pid)
                if w != self.page.window and self.x.is_viewable(w) and self.x.title(w) in PRINT_TITLES]

    def wait_print_dialog(self):
        return wait_until(self.print_dialogs, "the print dialog",
                          describe=lambda: self.x.describe_windows() + "\n" + self.run_.describe())[0]


class PrintTest(PrintCase):
    def test_a_frame_of_another_site_cannot_print(self):
        self.start()
        self.frame("/printer", "var n = 0; var timer = setInterval(function () {"
                               " n++; qvReport({kind: 'print', n: n}); print();"
                               " if (n === 4) clearInterval(timer); }, 300);")
        # Each call returns at once; none of them opens anything.
        self.other.wait_report(lambda r: r.get("kind") == "print" and r.get("n") == 4, "the frame's fourth print",
                               describe=self.run_.describe)
        self.assertEqual(self.page.invoke("desktop_print"), ("ok", None))
        dialog = self.wait_print_dialog()
        self.assertEqual(self.print_dialogs(), [dialog])
        self.x.close(dialog)
        self.x.wait_viewable(dialog, False, describe=self.run_.describe)

    def test_one_print_dialog_at_a_time_and_the_page_goes_on(self):
        self.start()
        answers = self.page.eval("const answers = []; for (let i = 0; i < 50; i++)"
                                 " answers.push(window.__QUORVEL_INVOKE__('desktop_print'));"
                                 " return (await Promise.allSettled(answers)).map(a => a.status)")
        self.assertEqual(answers, ["fulfilled"] * 50)
        dialog = self.wait_print_dialog()
        self.assertEqual(self.page.eval("return 1"), 1)  # the page is not held up
        # The calls made while it was open were dropped: closing it brings no other.
        self.x.close(dialog)
        self.x.wait_viewable(dialog, False, describe=self.run_.describe)
        self.assertEqual(self.print_dialogs(), [])
        self.assertEqual(self.page.invoke("desktop_print"), ("ok", None))
        again = self.wait_print_dialog()
        self.assertEqual(self.print_dialogs(), [again])

    def test_quitting_works_while_the_print_dialog_is_open(self):
        ways = ["ctrl+q", "quorvel --quit", "quit action"]
        for way in ways:
            with self.subTest(way):
                self.start()
                self.assertEqual(self.page.invoke("desktop_print"), ("ok", None))
                dialog = self.wait_print_dialog()
                if way == "ctrl+q":
                    self.x.activate(dialog)
                    self.x.wait_active(dialog)
                    self.x.key("ctrl+q")
                elif way == "quorvel --quit":
                    stop = self.launch("--quit")
                    self.assertEqual(stop.wait_exit(), 0, stop.describe())
                else:
                    self.bus.activate_action("quit")
                self.assertEqual(self.run_.wait_exit(), 0, self.run_.describe())


class TextTest(BoundaryCase):
    def test_page_texts_cannot_turn_the_applications_own_text_around(self):
        self.user.set_download_dir()
        self.start()
        cases = [
            (RLO + "Facturen", "Facturen – Quorvel"),
            ("Facturen\u2066", "Facturen – Quorvel"),
            # Right-to-left text keeps its own direction, isolated from the name.
            ("\u05e9\u05dc\u05d5\u05dd", "\u2068\u05e9\u05dc\u05d5\u05dd\u2069 – Quorvel"),
        ]
        for title, shown in cases:
            with self.subTest(shown):
                self.assertEqual(self.page.invoke("desktop_set_title", {"title": title}), ("ok", None))
                wait_until(lambda: self.x.title(self.page.window) == shown, f"the title {shown!r}",
                           describe=lambda: repr(self.x.title(self.page.window)))

        since = len(self.notifications.notifications())
        self.assertEqual(self.page.invoke("desktop_notify",
                                          {"title": RLO + "Factuur", "body": "Bedrag" + RLO + " 100"}), ("ok", None))
        n = self.notifications.wait_notification(lambda n: True, since=since)
        self.assertEqual((n.summary, n.body), ("Factuur", "Bedrag 100"))

        # A file name that would show an .exe as a .pdf (WebKit may already put
        # something in the override's place).
        self.service.route("/files/factuur", lambda req: Response(
            200, b"MZ", "application/octet-stream",
            {"Content-Disposition": "attachment; filename*=UTF-8''factuur%E2%80%AEfdp.exe"}))
        self.page.eval("const a = document.createElement('a'); a.href = '/files/factuur';"
                       " document.body.appendChild(a); a.click(); return true")
        n = self.notifications.wait_notification(lambda n: n.summary == "Download klaar", since=since)
        [name] = os.listdir(os.path.join(self.user.home, "Downloads"))
        self.assertRegex(name, r"^factuur.?fdp\.exe$")
        self.assertNotIn(RLO, name)
        self.assertEqual(n.body, f"{name} staat in de map Downloads.")
