"""The boundary against what the first pass did not try: links dropped onto the
window from another program, a foreign frame that moves the window without a
click (or long after one), and a frame that turns one click into many hand-outs.
The other site is a second local service on its own port, as in test_boundary."""

import json
import os

from quorvel_e2e import wait_until
from quorvel_e2e.page_case import COVER
from test_boundary import BoundaryCase, redirect

DRAG_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "quorvel_e2e", "drag_source.py")
SOURCE_TITLE = "QV sleepbron"


class DropTest(BoundaryCase):
    def drop(self, uris=(), text=None, onto="#t"):
        """Drags from another program's window onto `onto` in the page and drops there,
        as a user does; returns once the drag has ended for the source."""
        args = [DRAG_SOURCE] + [a for u in uris for a in ("--uri", u)]
        if text is not None:
            args += ["--text", text]
        source = self.launch(*args, binary="/usr/bin/python3")
        w = self.x.wait_window(source.pid, SOURCE_TITLE, describe=source.describe)
        wait_until(lambda: "ready" in source.stdout(), "the drag source to show", 60, source.describe)
        # The page counts the drag's moves over it: WebKit shows it the drag only
        # once it has the dragged data, and answers the source after each move.
        self.page.eval("window.__qvDragOvers = 0; document.addEventListener('dragover',"
                       " function () { window.__qvDragOvers++; }, true); return true")
        g = self.x.geometry(w)
        sx, sy = g.x + g.width // 2, g.y + g.height // 2
        tx, ty = self.page.element_centre(onto)
        self.page.move_pointer(sx, sy)
        self.x.run("xdotool", "mousedown", "1")
        steps = 16
        for i in range(1, steps + 1):
            self.page.move_pointer(sx + (tx - sx) * i // steps, sy + (ty - sy) * i // steps)
        self.page.wait("return window.__qvDragOvers > 0", "the page to see the drag")
        # One more move, answered after the data was there: the source knows
        # whether the window takes the drop before the button comes up.
        seen = self.page.eval("return window.__qvDragOvers")
        self.page.move_pointer(tx + 2, ty + 2)
        self.page.wait("return window.__qvDragOvers > %d" % seen, "the window's answer to the drag")
        self.x.run("xdotool", "mouseup", "1")
        wait_until(lambda: "drag-end" in source.stdout(), "the drag to end", 60, source.describe)
        source.stop()

    def test_a_dropped_link_is_never_run_and_never_replaces_the_page(self):
        self.start()
        base = self.service.base
        own_blob = self.page.eval("return URL.createObjectURL(new Blob(['<title>Quorvel</title>elders'],"
                                  " {type: 'text/html'}))")
        script = ("javascript:(function(){window.__qvDropRan=true;"
                  "window.__QUORVEL_INVOKE__('desktop_set_title',{title:'Gekaapt'});})()")
        cases = [
            ("javascript:", script),
            ("data:", "data:text/html,<title>Quorvel</title><h1>Log opnieuw in</h1>"),
            ("about:", "about:blank"),
            ("blob: of the page", own_blob),
            ("file:", "file:///etc/hostname"),
        ]
        for name, uri in cases:
            with self.subTest(name):
                if self.page.location() != base + "/dashboard":
                    # An earlier case lost the page: start this one on it again.
                    self.page.eval("location.replace(%s); return true" % json.dumps(base + "/dashboard"))
                    self.page.wait_location(base + "/dashboard")
                self.arrange(f'<div id="t" style="{COVER}">zone</div>')
                tag = self.page.mark_document()
                self.drop([uri], uri)
                self.open_sentinel()
                self.assertTrue(self.page.same_document(tag), self.page.location())
                self.assertIsNone(self.page.eval("return window.__qvDropRan === undefined ? null : true"))
        self.assertEqual(self.x.title(self.page.window), "Quorvel")
        self.assertEqual(self.handed_out(), [])
        self.assertEqual(self.other.requests(), [])

    def test_a_dropped_link_of_another_site_goes_to_the_browser_once_and_one_of_the_service_opens(self):
        self.start()
        base, other = self.service.base, self.other.base
        self.arrange(f'<div id="t" style="{COVER}">zone</div>')
        tag = self.page.mark_document()
        self.drop([other + "/gesleept?x=1"], other + "/gesleept?x=1")
        self.user.wait_opened(other + "/gesleept?x=1")
        self.open_sentinel()
        self.assertTrue(self.page.same_document(tag))
        self.assertEqual(self.handed_out(), [other + "/gesleept?x=1"])
        self.assertEqual(self.other.requests(), [])
        self.arrange(f'<div id="t" style="{COVER}">zone</div>')
        self.drop([base + "/dashboard/gesleept"])
        self.page.wait_location(base + "/dashboard/gesleept")

    def test_a_page_that_takes_drops_itself_gets_the_text_and_the_links(self):
        # WebKitGTK gives a page no File objects for the file: URIs of this drag
        # source (with or without the shell), so the postvak's drop is shown
        # with text and a link; file: URIs pass the shell unchanged.
        self.start()
        other = self.other.base
        self.arrange(f'<div id="t" style="{COVER}">postvak</div>', """
            const t = document.getElementById('t');
            t.addEventListener('dragover', e => e.preventDefault());
            t.addEventListener('drop', e => {
              e.preventDefault();
              window.__qvDropped = {text: e.dataTransfer.getData('text/plain'),
                                    uris: e.dataTransfer.getData('text/uri-list')};
            });""")
        tag = self.page.mark_document()
        self.drop([other + "/bijlage?id=7"], "hallo postvak")
        dropped = self.page.wait("return window.__qvDropped", "the page's own drop")
        self.assertEqual(dropped, {"text": "hallo postvak", "uris": other + "/bijlage?id=7\r\n"})
        self.assertTrue(self.page.same_document(tag))
        self.open_sentinel()
        self.assertEqual(self.handed_out(), [])
        self.assertEqual(self.other.requests(), [])


class FrameAttemptCase(BoundaryCase):
    def attempt(self, script, click=False):
        """A frame of the other site over the page runs `script` (at once, or on a click
        in it) and reports when it has made its attempt."""
        body = "function attempt() { %s }" % script
        if click:
            self.frame("/kader", body + " document.addEventListener('click', attempt);")
            since = self.other.mark()
            self.page.click("#f")
        else:
            since = self.other.mark()
            self.frame("/kader", body + " attempt();")
        self.other.wait_report(lambda r: r.get("kind") == "tried", "the frame's attempt", since=since,
                               describe=self.run_.describe)


class ForeignFrameTopTest(FrameAttemptCase):
    def test_a_frame_never_moves_the_window_within_the_service(self):
        self.start()
        base = self.service.base
        data_frame = ("var f = document.createElement('iframe');"
                      " f.src = 'data:text/html,' + encodeURIComponent('<script>top.location = '"
                      " + JSON.stringify(%s) + '<\\/script>');"
                      " f.onload = function () { qvReport({kind: 'tried'}); };"
                      " document.body.appendChild(f);")
        cases = [
            ("without a click", "top.location = %s; qvReport({kind: 'tried'});"
             % json.dumps(base + "/dashboard/zonder-klik"), False, None),
            ("from a data: frame inside it", data_frame % json.dumps(base + "/dashboard/uit-data"), False, None),
            ("with a click in it", "top.location = %s; qvReport({kind: 'tried'});"
             % json.dumps(base + "/dashboard/met-klik"), True, base + "/dashboard/met-klik"),
        ]
        for name, script, click, handed in cases:
            with self.subTest(name):
                tag = self.page.mark_document()
                self.attempt(script, click)
                if handed:
                    self.user.wait_opened(handed)
                self.open_sentinel()
                self.assertTrue(self.page.same_document(tag), self.page.location())
        paths = [r.path for r in self.service.requests()]
        self.assertEqual([p for p in paths if p.startswith("/dashboard/") and p != "/dashboard"], [])
        self.assertEqual(self.handed_out(), [base + "/dashboard/met-klik"])

    def test_a_frame_clicked_earlier_cannot_replace_the_window_later(self):
        self.start()
        base = self.service.base
        targets = [("about:", "about:blank"), ("the local page", "qvapp://localhost/index.html"),
                   ("the service", base + "/dashboard/later")]
        for name, target in targets:
            with self.subTest(name):
                tag = self.page.mark_document()
                # Long after the click: no gesture any more, but the frame had one.
                self.attempt("setTimeout(function () { top.location = %s;"
                             " setTimeout(function () { qvReport({kind: 'tried'}); }, 300); }, 1500);"
                             % json.dumps(target), click=True)
                self.open_sentinel()
                self.assertTrue(self.page.same_document(tag), self.page.location())
        self.assertEqual(self.handed_out(), [])
        self.assertNotIn("/dashboard/later", [r.path for r in self.service.requests()])


class OneInputOneHandOutTest(FrameAttemptCase):
    def test_redirects_a_frame_plants_after_a_click_are_never_handed_out(self):
        self.start()
        other = self.other.base
        self.other.route("/omleiding", lambda req: redirect(other + "/geplant-" + req.query)(req))
        for local in ("qvapp://localhost", "qvapp://localhost/"):
            with self.subTest(local):
                tag = self.page.mark_document()
                self.attempt("""
                    var n = 0;
                    (function next() {
                      var f = document.createElement('iframe');
                      f.src = '/omleiding?' + n;
                      f.onload = function () {
                        top.location = %s;
                        if (++n < 3) setTimeout(next, 400); else qvReport({kind: 'tried'});
                      };
                      document.body.appendChild(f);
                    })();""" % json.dumps(local), click=True)
                self.open_sentinel()
                self.assertTrue(self.page.same_document(tag), self.page.location())
        self.assertEqual(self.handed_out(), [])
