"""The Dutch menu bar as a user meets it: its menus and items, what every item
does when chosen (through the exported action or its real shortcut), page zoom,
and the standard items acting on the window and the page."""

import re

from gi.repository import Gio, GLib

from quorvel_e2e import BASE, TITLE, QuorvelTestCase, wait_until
from quorvel_e2e.desktop_bus import APP_ID
from quorvel_e2e.page import Page
from quorvel_e2e.page_events import PageEvents

MENUBAR_PATH = "/nl/quorvel/desktop/menus/menubar"
SEP = ("-",)

PAGE_COMMANDS = ["new-tab", "search", "upload", "close-tab", "next-tab", "prev-tab", "shortcuts"] + [
    f"tab-{n}" for n in range(1, 10)]

# The bar as the application exports it: (label, action) for items, SEP between
# sections, (label, [entries]) for a submenu. The macOS-only standard items
# (Services, Hide Others, Show All) are not on this platform's menu.
EXPECTED_BAR = [
    ("Quorvel", [
        ("Over Quorvel", "app.about"), ("Controleren op updates…", "app.check-updates"), SEP,
        ("Instellingen…", "app.settings"), SEP,
        ("Verberg Quorvel", "app.hide"), SEP,
        ("Stop Quorvel", "app.quit"),
    ]),
    ("Bestand", [
        ("Nieuw werkblad…", "app.new-tab"), ("Zoeken in Quorvel…", "app.search"),
        ("Uploaden naar postvak…", "app.upload"), SEP,
        ("Werkblad sluiten", "app.close-tab"), ("Venster sluiten", "app.close-window"), SEP,
        ("Afdrukken…", "app.print"),
    ]),
    ("Bewerken", [
        ("Herstel", "app.undo"), ("Opnieuw", "app.redo"), SEP,
        ("Knip", "app.cut"), ("Kopieer", "app.copy"), ("Plak", "app.paste"),
        ("Selecteer alles", "app.select-all"),
    ]),
    ("Weergave", [
        ("Herlaad", "app.reload"), SEP,
        ("Werkelijke grootte", "app.zoom-reset"), ("Zoom in", "app.zoom-in"), ("Zoom uit", "app.zoom-out"), SEP,
        ("Schermvullende weergave", "app.fullscreen"),
    ]),
    ("Venster", [
        ("Minimaliseer", "app.minimize"), ("Zoom", "app.zoom"), SEP,
        ("Volgend werkblad", "app.next-tab"), ("Vorig werkblad", "app.prev-tab"),
        ("Ga naar werkblad", [(f"Werkblad {n}", f"app.tab-{n}") for n in range(1, 9)]
         + [("Laatste werkblad", "app.tab-9")]),
    ]),
    ("Help", [
        ("Handleiding Quorvel", "app.help"), ("Sneltoetsen", "app.shortcuts"),
        ("Contact met support", "app.support"), SEP,
        ("app.quorvel.nl openen in de browser", "app.website"),
    ]),
]

ZOOM_TOLERANCE = 0.01  # the page's width is a whole number of CSS pixels


def read_menubar(bus):
    """The exported menu bar (org.gtk.Menus) in the form of EXPECTED_BAR."""
    groups = {}
    wanted = [0]
    while wanted:
        reply = bus.connection.call_sync(APP_ID, MENUBAR_PATH, "org.gtk.Menus", "Start",
                                         GLib.Variant("(au)", (wanted,)), GLib.VariantType("(a(uuaa{sv}))"),
                                         Gio.DBusCallFlags.NONE, 30000, None)
        wanted = []
        for group, menu, items in reply.unpack()[0]:
            groups[(group, menu)] = items
            for item in items:
                for link in (":section", ":submenu"):
                    if link in item and (item[link][0], 0) not in groups and item[link][0] not in wanted:
                        wanted.append(item[link][0])

    def entries(key):
        out = []
        for item in groups[key]:
            if ":section" in item:
                if out:
                    out.append(SEP)
                out.extend(entries(tuple(item[":section"])))
            elif ":submenu" in item:
                out.append((item["label"], entries(tuple(item[":submenu"]))))
            else:
                out.append((item["label"], item["action"]))
        return out
    return [(label, children) for label, children in entries((0, 0))]


class MenuCase(QuorvelTestCase):
    def start(self, bridge=True):
        self.service.bridge = bridge
        run, w = self.start_app()
        self.run_, self.w = run, w
        self.page = Page(self.bus, self.x, w, run.describe)
        self.events = PageEvents(self.page).install()
        self.base_width = self.page.eval("return innerWidth")
        return run, w

    def zoom(self):
        """The page zoom as the page sees it: its CSS width against the width at 100 %."""
        return self.base_width / self.page.eval("return innerWidth")

    def wait_zoom(self, factor, what):
        wait_until(lambda: abs(self.zoom() - factor) < ZOOM_TOLERANCE, what, describe=lambda: f"zoom {self.zoom():.3f}")

    def focus(self):
        self.x.activate(self.w)
        self.x.wait_active(self.w, describe=self.run_.describe)

    def new_window_of(self, run, before, what):
        """A viewable window of `run` that was not there before, titled other than the main window."""
        def find():
            for w in self.x.windows_of(run.pid):
                if w not in before and self.x.is_viewable(w) and self.x.title(w) != TITLE:
                    return w
            return None
        return wait_until(find, what, describe=lambda: self.x.describe_windows() + "\n" + run.describe())


def visible_text(label):
    """A label as shown: GTK's mnemonic mark "_" dropped, "__" a literal underscore."""
    return re.sub(r"_(.)", r"\1", label)


def access_key(label):
    m = re.search(r"(?<!_)_([^_])", label.replace("__", ""))
    return m.group(1).lower() if m else None


def shown(entries):
    """The bar as shown, and every menu's access keys ([keys of the bar], [keys of a menu], ...)."""
    keys = [[access_key(e[0]) for e in entries if e is not SEP]]
    out = []
    for e in entries:
        if e is SEP:
            out.append(SEP)
        elif isinstance(e[1], list):
            children, child_keys = shown(e[1])
            out.append((visible_text(e[0]), children))
            keys.extend(child_keys)
        else:
            out.append((visible_text(e[0]), e[1]))
    return out, keys


class MenuBarTest(MenuCase):
    def test_menus_items_and_order_as_exported(self):
        run, w = self.start()
        bar, keys = shown(read_menubar(self.bus))
        self.assertEqual(bar, EXPECTED_BAR)
        # Every label has an access key (Alt+key on the bar), none twice in one menu.
        self.assertEqual(keys[0], ["q", "b", "e", "w", "v", "h"])
        for menu_keys in keys:
            self.assertNotIn(None, menu_keys)
            self.assertEqual(len(set(menu_keys)), len(menu_keys), menu_keys)
        # Every item's action exists and is enabled, also with the window hidden.
        self.bus.activate_action("close-window")
        self.x.wait_viewable(w, False, describe=run.describe)
        names = set(self.bus.list_actions())

        def actions(entries):
            for e in entries:
                if e is SEP:
                    continue
                if isinstance(e[1], list):
                    yield from actions(e[1])
                else:
                    yield e[1]
        for action in actions([e for _, menu in EXPECTED_BAR for e in menu]):
            name = action[len("app."):]
            self.assertIn(name, names)
            reply = self.bus.connection.call_sync(APP_ID, "/nl/quorvel/desktop", "org.gtk.Actions", "Describe",
                                                  GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE,
                                                  30000, None)
            enabled, _, _ = reply.unpack()[0]
            self.assertTrue(enabled, name)


class PageCommandTest(MenuCase):
    def test_each_page_command_reaches_a_bridge_page_once(self):
        run, w = self.start()
        for name in PAGE_COMMANDS:
            self.bus.activate_action(name)
        self.events.wait_for([("command", c) for c in PAGE_COMMANDS])
        tag = self.page.mark_document()

        # Hidden, the window's page still gets them; "Werkblad sluiten" never closes anything.
        self.bus.activate_action("close-window")
        self.x.wait_viewable(w, False, describe=run.describe)
        self.bus.activate_action("tab-3")
        self.bus.activate_action("close-tab")
        self.events.wait_for([("command", c) for c in PAGE_COMMANDS + ["tab-3", "close-tab"]])
        self.assertTrue(self.page.same_document(tag))
        self.assertTrue(run.alive(), run.describe())

    def test_a_page_without_the_bridge_receives_nothing(self):
        run, w = self.start(bridge=False)
        tag = self.page.mark_document()
        for flag in (None, "0", "false", "''"):
            with self.subTest(bridge=flag):
                if flag is not None:
                    self.page.eval(f"window.__qvDesktopBridge = {flag}; return true")
                for name in PAGE_COMMANDS:
                    self.bus.activate_action(name)
                self.assertEqual(self.events.entries(), [])
                self.assertTrue(self.page.same_document(tag))  # and no fallback ran
        self.assertTrue(self.x.is_viewable(w))


class ShortcutTest(MenuCase):
    def test_real_keys_fire_their_items(self):
        run, w = self.start()
        self.focus()
        keys = [("ctrl+t", "new-tab"), ("ctrl+k", "search"), ("ctrl+o", "upload"), ("ctrl+w", "close-tab"),
                ("ctrl+shift+bracketright", "next-tab"), ("ctrl+shift+bracketleft", "prev-tab"),
                ("ctrl+slash", "shortcuts")] + [(f"ctrl+{n}", f"tab-{n}") for n in range(1, 10)]
        expected = []
        for key, command in keys:
            with self.subTest(key):
                self.x.key(key)
                expected.append(("command", command))
                self.events.wait_for(expected, f"{key} to send {command}")
        # Ctrl+W is the worksheet's, never the window's.
        self.assertTrue(self.x.is_viewable(w))

        for key, factor in (("ctrl+equal", 1.1), ("ctrl+plus", 1.25), ("ctrl+minus", 1.1), ("ctrl+0", 1.0)):
            with self.subTest(key):
                self.x.key(key)
                self.wait_zoom(factor, f"{key} to give zoom {factor}")

        self.x.key("ctrl+r")
        expected.append(("command", "reload"))
        self.events.wait_for(expected, "ctrl+r to check and send reload")

        self.x.key("ctrl+comma")
        expected.append(("open", "/dashboard/instellingen"))
        self.events.wait_for(expected, "ctrl+comma to open the settings")

        self.x.key("ctrl+shift+w")
        self.x.wait_viewable(w, False, describe=run.describe)
        self.assertTrue(run.alive(), run.describe())


class AccessKeyTest(MenuCase):
    def test_alt_and_a_menus_key_open_that_menu_and_f10_the_bar(self):
        run, w = self.start()
        self.focus()
        # Alt+B opens "Bestand", where N is "Nieuw werkblad…"; Alt+W opens "Weergave",
        # where Z is "Zoom in".
        for access_key, item_key in (("alt+b", "n"), ("alt+w", "z")):
            before = self.x.popup_windows()
            self.x.key(access_key)
            self.x.wait_popup(before, f"{access_key} to open its menu", describe=run.describe)
            self.x.key(item_key)
            if item_key == "n":
                self.events.wait_for([("command", "new-tab")])
        self.wait_zoom(1.1, "Alt+W, Z to zoom in")
        self.assertEqual(self.events.entries(), [("command", "new-tab")])
        # F10 still opens the bar.
        before = self.x.popup_windows()
        self.x.key("F10")
        self.x.wait_popup(before, "F10 to open the first menu", describe=run.describe)


class ZoomTest(MenuCase):
    def test_zoom_steps_stop_at_the_ends_and_reset(self):
        run, w = self.start()
        for action, factors in (("zoom-in", [1.1, 1.25, 1.5, 1.75, 1.75]),
                                ("zoom-reset", [1.0]),
                                ("zoom-out", [0.9, 0.8, 0.75, 0.67, 0.67]),
                                ("zoom-reset", [1.0]),
                                ("zoom-in", [1.1])):
            for i, factor in enumerate(factors):
                self.bus.activate_action(action)
                # The probe runs after the zoom request, so the page already has it.
                self.assertAlmostEqual(self.zoom(), factor, delta=ZOOM_TOLERANCE, msg=f"{action} #{i + 1}")


class NativeItemTest(MenuCase):
    def test_close_window_hides_and_a_second_launch_brings_back_page_and_zoom(self):
        run, w = self.start()
        self.bus.activate_action("zoom-in")
        tag = self.page.mark_document()
        self.bus.activate_action("close-window")
        self.x.wait_viewable(w, False, describe=run.describe)
        self.assertTrue(run.alive(), run.describe())
        second = self.launch()
        self.assertEqual(second.wait_exit(), 0, second.describe())
        self.x.wait_viewable(w, describe=run.describe)
        self.assertTrue(self.page.same_document(tag))
        self.assertAlmostEqual(self.zoom(), 1.1, delta=ZOOM_TOLERANCE)

    def test_service_pages_come_forward_and_the_website_opens_in_the_browser(self):
        run, w = self.start()
        expected = []
        for action, path, put_away in (("settings", "/dashboard/instellingen", None),
                                       ("help", "/dashboard/handleiding", "close-window"),
                                       ("support", "/dashboard/support", "minimize")):
            with self.subTest(action):
                if put_away:
                    self.bus.activate_action(put_away)
                    self.x.wait_viewable(w, False, describe=run.describe)
                self.bus.activate_action(action)
                expected.append(("open", path))
                self.events.wait_for(expected)
                self.x.wait_viewable(w, describe=run.describe)

        self.bus.activate_action("website")
        self.user.wait_opened(BASE + "/")
        self.events.wait_for(expected)  # nothing for the page

        # Without the bridge the window goes to the page itself.
        self.page.eval("window.__qvDesktopBridge = false; return true")
        since = self.service.mark()
        self.bus.activate_action("support")
        self.service.wait_page("/dashboard/support", since=since, describe=run.describe)

    def test_print_about_and_update_check_open_their_dialogs(self):
        run, w = self.start()
        for action, title in (("print", r"Print|Afdrukken"), ("about", r"About Quorvel|Over Quorvel"),
                              ("check-updates", r"Controleren mislukt|Geen update")):
            with self.subTest(action):
                before = set(self.x.windows_of(run.pid))
                self.bus.activate_action(action)
                dialog = self.new_window_of(run, before, f"the dialog of {action}")
                self.assertRegex(self.x.title(dialog), f"^({title})$")
                if action == "about":
                    self.screenshot("about")
                self.x.close(dialog)
                self.x.wait_viewable(dialog, False, describe=run.describe)
        self.assertTrue(self.x.is_viewable(w))

    def test_edit_items_act_on_the_focused_field(self):
        run, w = self.start()
        self.focus()
        self.page.eval("document.body.insertAdjacentHTML('beforeend',"
                       " '<input id=a value=\"hallo wereld\"><input id=b>');"
                       " document.getElementById('a').focus(); return true")

        def value(field):
            return self.page.eval(f"return document.getElementById('{field}').value")

        def wait_value(field, text, after):
            wait_until(lambda: value(field) == text, f"field {field} to read {text!r} after {after}",
                       describe=lambda: f"a={value('a')!r} b={value('b')!r}")

        for action in ("select-all", "copy"):
            self.bus.activate_action(action)
        self.page.eval("document.getElementById('b').focus(); return true")
        self.bus.activate_action("paste")
        wait_value("b", "hallo wereld", "copy and paste")
        self.page.eval("document.getElementById('a').focus(); return true")
        self.bus.activate_action("select-all")
        self.bus.activate_action("cut")
        wait_value("a", "", "cut")
        self.bus.activate_action("undo")
        wait_value("a", "hallo wereld", "undo")
        self.bus.activate_action("redo")
        wait_value("a", "", "redo")

    def test_window_items(self):
        run, w = self.start()
        self.bus.activate_action("zoom")
        wait_until(lambda: self.x.is_maximised(w), "maximised", describe=run.describe)
        self.bus.activate_action("zoom")
        wait_until(lambda: not self.x.is_maximised(w), "restored", describe=run.describe)
        self.bus.activate_action("fullscreen")
        wait_until(lambda: self.x.is_fullscreen(w), "full screen", describe=run.describe)
        self.bus.activate_action("fullscreen")
        wait_until(lambda: not self.x.is_fullscreen(w), "windowed", describe=run.describe)
        self.bus.activate_action("minimize")
        wait_until(lambda: self.x.wm_state(w) == "Iconic", "minimised", describe=run.describe)
        second = self.launch()
        self.assertEqual(second.wait_exit(), 0, second.describe())
        self.x.wait_viewable(w, describe=run.describe)
        self.bus.activate_action("hide")
        self.x.wait_viewable(w, False, describe=run.describe)
        self.assertTrue(run.alive())
        self.quit_app(run)
