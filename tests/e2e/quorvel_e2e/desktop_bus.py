"""Session-bus fakes and probes: a notification daemon, a launcher-badge watcher
and calls into the program's exported actions.

All of them use one private connection to the test's session bus (the bus of
`dbus-run-session`), dispatched on the harness's GLib loop thread.
"""

import os
import threading
from dataclasses import dataclass

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .util import DEFAULT_TIMEOUT, wait_until  # noqa: E402

APP_ID = "nl.quorvel.desktop"
APP_PATH = "/nl/quorvel/desktop"
LAUNCHER_APP_URI = "application://nl.quorvel.desktop.desktop"

_NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" name="id" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" name="caps" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u" name="id"/><arg type="u" name="reason"/></signal>
    <signal name="ActionInvoked"><arg type="u" name="id"/><arg type="s" name="action_key"/></signal>
  </interface>
</node>
"""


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
    sender: str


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
    """org.freedesktop.Notifications: records every Notify, hands out increasing ids,
    and can click a notification (ActionInvoked) or close it (NotificationClosed)."""

    PATH = "/org/freedesktop/Notifications"
    IFACE = "org.freedesktop.Notifications"

    def __init__(self, bus, loop):
        self._bus = bus
        self._loop = loop
        self._lock = threading.Lock()
        self._notifications = []
        self._closed_by_app = []
        self._next_id = 1
        self.capabilities = ["actions", "body"]
        acquired = threading.Event()
        lost = threading.Event()

        def register():
            info = Gio.DBusNodeInfo.new_for_xml(_NOTIFICATIONS_XML).interfaces[0]
            self._reg = bus.connection.register_object(self.PATH, info, self._method_call, None, None)
            self._owner = Gio.bus_own_name_on_connection(
                bus.connection, self.IFACE, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                lambda *_: acquired.set(), lambda *_: lost.set())
        loop.call(register)
        wait_until(lambda: acquired.is_set() or lost.is_set(), "the notification daemon name", 30)
        if not acquired.is_set():
            raise RuntimeError("another notification daemon owns org.freedesktop.Notifications")

    def _method_call(self, connection, sender, path, iface, method, params, invocation):
        if method == "Notify":
            (app_name, replaces_id, app_icon, summary, body, actions, hints, expire) = params.unpack()
            with self._lock:
                if replaces_id:
                    nid = replaces_id
                else:
                    nid = self._next_id
                    self._next_id += 1
                self._notifications.append(Notification(nid, app_name, replaces_id, app_icon, summary,
                                                        body, list(actions), dict(hints), expire, sender))
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            with self._lock:
                self._closed_by_app.append(params.unpack()[0])
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (self.capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("qv-test-notifications", "quorvel-tests", "1.0", "1.2")))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def notifications(self):
        with self._lock:
            return list(self._notifications)

    def closed_by_app(self):
        with self._lock:
            return list(self._closed_by_app)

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
        self._emit("ActionInvoked", GLib.Variant("(us)", (notification_id, action_key)))

    def dismiss(self, notification_id, reason=2):
        self._emit("NotificationClosed", GLib.Variant("(uu)", (notification_id, reason)))

    def _emit(self, signal, params):
        self._bus.connection.emit_signal(None, self.PATH, self.IFACE, signal, params)
        self._bus.connection.flush_sync(None)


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
