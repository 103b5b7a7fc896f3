"""Desktop services on the test's session bus, played by python-dbusmock (the
maintained D-Bus mock of the Debian package python3-dbusmock): one process per
service, loaded from a dbusmock template, its call log read over the bus."""

import json
import os
import subprocess

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .util import wait_until  # noqa: E402

MOCK_IFACE = "org.freedesktop.DBus.Mock"
TEMPLATES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mock_templates")


class MockService:
    def __init__(self, bus, template, bus_name, path, logdir, parameters=None):
        """`template`: a dbusmock template name, or a file in mock_templates/ ("x.py")."""
        self._bus = bus
        self.bus_name = bus_name
        self.path = path
        if template.endswith(".py"):
            template = os.path.join(TEMPLATES, template)
        name = os.path.splitext(os.path.basename(template))[0]
        self.log_path = os.path.join(logdir, f"dbusmock-{name}.log")
        args = ["/usr/bin/python3", "-m", "dbusmock", "--session", "--template", template, "--logfile", self.log_path]
        if parameters:
            args += ["--parameters", json.dumps(parameters)]
        with open(os.path.join(logdir, f"dbusmock-{name}.stderr"), "w") as err:
            self._process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        wait_until(lambda: self._process.poll() is not None or bus.name_owner(bus_name),
                   f"python-dbusmock to own {bus_name}", 30)
        if self._process.poll() is not None:
            raise RuntimeError(f"python-dbusmock ({template}) ended with status {self._process.returncode}")

    def calls(self, method):
        """The arguments of every call of `method` so far, oldest first."""
        reply = self._bus.connection.call_sync(
            self.bus_name, self.path, MOCK_IFACE, "GetMethodCalls", GLib.Variant("(s)", (method,)),
            GLib.VariantType("(a(tav))",), Gio.DBusCallFlags.NONE, 30000, None)
        return [list(args) for _, args in reply.unpack()[0]]

    def emit(self, iface, signal, signature, args):
        """Makes the service send `signal` (arguments as GLib.Variant values)."""
        self._bus.connection.call_sync(
            self.bus_name, self.path, MOCK_IFACE, "EmitSignal",
            GLib.Variant("(sssav)", (iface, signal, signature, args)), None, Gio.DBusCallFlags.NONE, 30000, None)

    def stop(self):
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(30)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()


class BackgroundPortal(MockService):
    """org.freedesktop.portal.Background of the desktop portal. With `autostart_dir` (the
    user's autostart folder) it writes or deletes the application's autostart entry there
    on every request, as the real portal does for an application that is not sandboxed."""

    def __init__(self, bus, logdir, autostart_dir=None):
        super().__init__(bus, "background_portal.py", "org.freedesktop.portal.Desktop",
                         "/org/freedesktop/portal/desktop", logdir,
                         {"autostart_dir": autostart_dir} if autostart_dir else None)

    def requests(self):
        """[(parent_window, options)] of every RequestBackground."""
        return [tuple(args) for args in self.calls("RequestBackground")]


class FileManager(MockService):
    """org.freedesktop.FileManager1 of a file manager."""

    def __init__(self, bus, logdir):
        super().__init__(bus, "file_manager.py", "org.freedesktop.FileManager1",
                         "/org/freedesktop/FileManager1", logdir)

    def shown_items(self):
        """[(uris, startup_id)] of every ShowItems."""
        return [tuple(args) for args in self.calls("ShowItems")]


class SettingsPortal(MockService):
    """org.freedesktop.portal.Settings of the desktop portal, with the appearance
    namespace's colour scheme (0 no preference, 1 dark, 2 light)."""

    def __init__(self, bus, logdir, color_scheme=0, version=2):
        super().__init__(bus, "settings_portal.py", "org.freedesktop.portal.Desktop",
                         "/org/freedesktop/portal/desktop", logdir,
                         {"color_scheme": color_scheme, "version": version})

    def set_color_scheme(self, value):
        """The user switches: the portal emits SettingChanged."""
        self._bus.connection.call_sync(
            self.bus_name, self.path, "nl.quorvel.Test.Settings", "SetColorScheme",
            GLib.Variant("(u)", (value,)), None, Gio.DBusCallFlags.NONE, 30000, None)


class FileChooserPortal(MockService):
    """org.freedesktop.portal.FileChooser of the desktop portal: `requests()` →
    [(parent_window, title, options)] of every OpenFile; `answer(uris)` closes the open
    one with those files, `answer(None)` as a cancel."""

    def __init__(self, bus, logdir):
        super().__init__(bus, "file_chooser_portal.py", "org.freedesktop.portal.Desktop",
                         "/org/freedesktop/portal/desktop", logdir)

    def _test_call(self, method, args):
        self._bus.connection.call_sync(self.bus_name, self.path, "nl.quorvel.Test.FileChooser", method, args,
                                       None, Gio.DBusCallFlags.NONE, 30000, None)

    def expect_caller(self, unique_name):
        """The bus name the program calls from (the portal's handles are made from it)."""
        self._test_call("SetCaller", GLib.Variant("(s)", (unique_name,)))

    def requests(self):
        return [tuple(args) for args in self.calls("OpenFile")]

    def answer(self, uris):
        self._test_call("Answer", GLib.Variant("(uas)", (0, uris) if uris is not None else (1, [])))
