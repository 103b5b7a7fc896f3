"""The page's script dialogs are the shell's own: only our pages' dialogs show,
in Dutch, titled "Quorvel" and modal to the window; a frame of another site
gets the answer a closed dialog gives and never shows one; a page that opens
them one after another can be stopped; quitting works while one is open."""

import os
import signal

from quorvel_e2e import wait_until
from quorvel_e2e.page import Page
from quorvel_e2e.page_case import COVER, ServicePageCase
from quorvel_e2e.service import TestService
from quorvel_e2e.updates import Accessibility

from test_boundary import FRAME, frame_page

STOP = "Geen meldingen meer van deze pagina"


class DialogCase(ServicePageCase):
    def setUp(self):
        super().setUp()
        self.a11y = Accessibility(self.bus, self.program_env(), self.logdir)
        self.addCleanup(self.a11y.stop)

    def start(self, *args):
        self.run_, w = self.start_app(*args, env=self.a11y.program_env())
        self.page = Page(self.bus, self.x, w, self.run_.describe)
        self.page.wait_location(self.service.base + "/dashboard")
        self.window = w
        return self.page

    def later(self, script):
        """Runs `script` when the user clicks a button over the whole page (the probe
        must not wait for an answer from a page that a dialog holds)."""
        self.arrange(f'<button id="t" style="{COVER}">doe</button>')
        self.page.eval("document.getElementById('t').onclick = function () { %s }" % script)
        self.page.click("#t")

    def dialog(self, text):
        return self.a11y.read_window(self.run_.pid, text, describe=self.run_.describe)

    def press(self, text, button):
        self.a11y.press(self.run_.pid, text, button, describe=self.run_.describe)

    def gone(self, text):
        wait_until(lambda: not self.a11y._probe("read", self.run_.pid, text), f"the dialog {text!r} to go",
                   describe=self.run_.describe)

    def window_titles(self):
        return sorted(self.x.title(w) for w in self.x.windows_of(self.run_.pid) if self.x.is_viewable(w))


class OwnDialogsTest(DialogCase):
    def test_our_pages_dialogs_are_dutch_titled_quorvel_and_answer_the_page(self):
        self.start()
        self.later("window.uitkomst = [];"
                   "alert('Opgeslagen');"
                   "uitkomst.push(confirm('Werkblad verwijderen?'));"
                   "uitkomst.push(prompt('Naam van het werkblad:', 'Kwartaal'));"
                   "uitkomst.push(confirm('Nog een keer?'));")
        found = self.dialog("Opgeslagen")
        self.assertEqual(found["buttons"], ["OK"])
        self.assertEqual(self.window_titles(), ["Quorvel", "Quorvel"])  # never a URL
        self.press("Opgeslagen", "OK")
        # From the second in a row the page can be stopped.
        self.assertEqual(sorted(self.dialog("Werkblad verwijderen?")["buttons"]), ["Annuleren", STOP, "OK"])
        self.press("Werkblad verwijderen?", "OK")
        self.assertEqual(sorted(self.dialog("Naam van het werkblad:")["buttons"]), ["Annuleren", STOP, "OK"])
        self.press("Naam van het werkblad:", "OK")
        self.dialog("Nog een keer?")
        self.press("Nog een keer?", "Annuleren")
        self.page.wait("return window.uitkomst.length === 3", "the page's answers")
        self.assertEqual(self.page.eval("return window.uitkomst"), [True, "Kwartaal", False])


class ForeignFrameDialogsTest(DialogCase):
    def setUp(self):
        super().setUp()
        self.other = TestService(self.loop, 0)
        self.other.start()
        self.addCleanup(self.other.stop)

    def test_a_foreign_frame_never_shows_a_dialog_and_gets_a_closed_dialogs_answer(self):
        self.start()
        script = ("qvReport({kind: 'antwoorden', antwoorden: ["
                  "prompt('Quorvel \\u2014 log opnieuw in. Wachtwoord:'),"
                  "confirm('Doorgaan?'), alert('Let op') === undefined,"
                  # a blank frame of its own has the same origin and is no way round
                  "(function () { var f = document.createElement('iframe'); document.body.appendChild(f);"
                  " return f.contentWindow.prompt('Wachtwoord:'); })()]})")
        self.other.route("/frame", frame_page("Elders", script))
        since = self.other.mark()
        self.arrange(f'<iframe id="f" src="{self.other.base}/frame" style="{FRAME}"></iframe>')
        found = self.other.wait_report(lambda r: r.get("kind") == "antwoorden", "the frame's answers",
                                       since=since, describe=self.run_.describe)
        self.assertEqual(found["antwoorden"], [None, False, True, None])
        self.assertEqual(self.window_titles(), ["Quorvel"])
        # Our own page beside it still asks.
        self.later("window.eigen = confirm('Eigen vraag')")
        self.dialog("Eigen vraag")
        self.press("Eigen vraag", "OK")
        self.page.wait("return window.eigen === true", "our own answer")


class DialogLoopTest(DialogCase):
    def test_a_page_that_opens_dialogs_in_a_row_can_be_stopped_until_it_navigates(self):
        self.start()
        self.later("window.n = 0; (function loop() { window.n++; alert('Melding ' + window.n);"
                   " setTimeout(loop, 0); })()")
        self.assertEqual(self.dialog("Melding 1")["buttons"], ["OK"])
        self.press("Melding 1", "OK")
        self.assertEqual(sorted(self.dialog("Melding 2")["buttons"]), sorted(["OK", STOP]))
        self.press("Melding 2", STOP)
        self.page.wait("return window.n > 10", "the loop to go on without dialogs")
        self.assertEqual(self.window_titles(), ["Quorvel"])
        # The next document may ask again.
        since = self.service.mark()
        self.page.eval("location.href = '/dashboard/weer'")
        self.service.wait_page("/dashboard/weer", since=since, describe=self.run_.describe)
        self.page.wait_location(self.service.base + "/dashboard/weer")
        self.later("alert('Nieuwe pagina')")
        self.assertEqual(self.dialog("Nieuwe pagina")["buttons"], ["OK"])


class QuitWithDialogTest(DialogCase):
    def test_quitting_works_while_a_dialog_is_open(self):
        ways = [
            ("Ctrl+Q in the dialog", "alert('Blijf hier')", "Blijf hier", lambda run: self.x.key("ctrl+q")),
            ("quorvel --quit", "confirm('Zeker weten?')", "Zeker weten?", lambda run: self.launch("--quit")),
            ("SIGTERM", "prompt('Wachtwoord:')", "Wachtwoord:", lambda run: os.kill(run.pid, signal.SIGTERM)),
            ("a loop that never waits", "for (;;) alert('Steeds weer')", "Steeds weer",
             lambda run: self.bus.activate_action("quit")),
        ]
        for name, script, text, quit_ in ways:
            with self.subTest(name):
                self.start()
                self.later(script)
                self.dialog(text)
                quit_(self.run_)
                self.assertEqual(self.run_.wait_exit(), 0, self.run_.describe())
