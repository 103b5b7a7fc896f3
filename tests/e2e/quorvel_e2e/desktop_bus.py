"""Session-bus fakes and probes: a notification daemon, a launcher-badge watcher
and calls into the program's exported actions.

The probes use one private connection to the test's session bus (the bus of
`dbus-run-session`), dispatched on the harness's GLib loop thread; the
notification daemon is a python-dbusmock process on that bus.
"""

import os
import threading
from dataclasses import dataclass

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .mock_services import MockService  # noqa: E402
from .util import DEFAULT_TIMEOUT, wait_until  # noqa: E402

APP_ID = "nl.quorvel.desktop"
APP_PATH = "/nl/quorvel/desktop"
LAUNCHER_APP_URI = "application://nl.quorvel.desktop.desktop"


@dataclass
class Notification:
    id: int
    app_name: str
    replaces_id: int
    app_icon: str
    summary: str
    body: str
    actions: list  # flat [key, label, key, label, ...] as sent
    hints: dict
    expire_timeout: int


def session_bus_address():
    address = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
    if not address:
        raise RuntimeError("no DBUS_SESSION_BUS_ADDRESS: run the test under dbus-run-session")
    return address


class DesktopBus:
    """One connection to the session bus; owner of the fakes below."""

    def __init__(self, loop):
        self._loop = loop
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.connection = loop.call(lambda: Gio.DBusConnection.new_for_address_sync(
            session_bus_address(), flags, None, None))

    def close(self):
        self._loop.call(lambda: self.connection.close_sync(None))

    # the program's actions ---------------------------------------------------------
    def activate_action(self, name, parameter=None, timeout=DEFAULT_TIMEOUT):
        """org.gtk.Actions.Activate on the running program; `parameter` is a GLib.Variant or None."""
        params = GLib.Variant("(sava{sv})", (name, [parameter] if parameter is not None else [], {}))
        self.connection.call_sync(APP_ID, APP_PATH, "org.gtk.Actions", "Activate", params,
                                  None, Gio.DBusCallFlags.NONE, int(timeout * 1000), None)

    def list_actions(self, timeout=DEFAULT_TIMEOUT):
        reply = self.connection.call_sync(APP_ID, APP_PATH, "org.gtk.Actions", "List", None,
                                          GLib.VariantType("(as)"), Gio.DBusCallFlags.NONE,
                                          int(timeout * 1000), None)
        return sorted(reply.unpack()[0])

    def name_owner(self, name=APP_ID):
        """The unique name owning `name`, or None."""
        try:
            reply = self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "GetNameOwner",
                                              GLib.Variant("(s)", (name,)), GLib.VariantType("(s)"),
                                              Gio.DBusCallFlags.NONE, 10000, None)
        except GLib.Error:
            return None
        return reply.unpack()[0]

    def wait_name_owner(self, name=APP_ID, timeout=DEFAULT_TIMEOUT, describe=None):
        return wait_until(lambda: self.name_owner(name), f"an owner of {name} on the session bus",
                          timeout, describe)


class FakeNotifications:
    """org.freedesktop.Notifications: python-dbusmock's notification-daemon template.
    Ids count up from 1; every Notify is read back from its call log, and a click
    (ActionInvoked) or a close (NotificationClosed) is sent as the daemon would."""

    PATH = "/org/freedesktop/Notifications"
    IFACE = "org.freedesktop.Notifications"

    def __init__(self, bus, logdir):
        self._mock = MockService(bus, "notification_daemon", self.IFACE, self.PATH, logdir,
                                 {"capabilities": "actions body"})

    def stop(self):
        self._mock.stop()

    def notifications(self):
        shown = []
        next_id = 1  # as the template hands them out
        for (app_name, replaces_id, app_icon, summary, body, actions, hints, expire) in self._mock.calls("Notify"):
            if replaces_id:
                nid = replaces_id
            else:
                nid = next_id
                next_id += 1
            shown.append(Notification(nid, app_name, replaces_id, app_icon, summary, body, list(actions),
                                      dict(hints), expire))
        return shown

    def closed_by_app(self):
        return [args[0] for args in self._mock.calls("CloseNotification")]

    def wait_notification(self, predicate=lambda n: True, what="a notification", since=0,
                          timeout=DEFAULT_TIMEOUT, describe=None):
        def find():
            for n in self.notifications()[since:]:
                if predicate(n):
                    return n
            return None
        return wait_until(find, what, timeout, describe or (lambda: f"notifications so far: {self.notifications()}"))

    def click(self, notification_id, action_key="default"):
        """What a user's click on the notification's body makes the daemon send."""
        self._mock.emit(self.IFACE, "ActionInvoked", "us",
                        [GLib.Variant("u", notification_id), GLib.Variant("s", action_key)])

    def dismiss(self, notification_id, reason=2):
        self._mock.emit(self.IFACE, "NotificationClosed", "uu",
                        [GLib.Variant("u", notification_id), GLib.Variant("u", reason)])


@dataclass
class LauncherUpdate:
    sender: str
    app_uri: str
    properties: dict


class LauncherWatcher:
    """Records com.canonical.Unity.LauncherEntry.Update signals (the launcher badge)."""

    def __init__(self, bus, loop):
        self._lock = threading.Lock()
        self._updates = []
        loop.call(lambda: bus.connection.signal_subscribe(
            None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
            Gio.DBusSignalFlags.NONE, self._on_update))

    def _on_update(self, connection, sender, path, iface, signal, params):
        app_uri, props = params.unpack()
        with self._lock:
            self._updates.append(LauncherUpdate(sender, app_uri, dict(props)))

    def updates(self):
        with self._lock:
            return list(self._updates)

    def wait_update(self, predicate=lambda u: True, what="a launcher update", since=0,
                    timeout=DEFAULT_TIMEOUT, describe=None):
        def find():
            for u in self.updates()[since:]:
                if predicate(u):
                    return u
            return None
        return wait_until(find, what, timeout, describe or (lambda: f"launcher updates so far: {self.updates()}"))
