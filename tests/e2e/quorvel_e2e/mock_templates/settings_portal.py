"""python-dbusmock template: the desktop portal's Settings interface with the
appearance namespace's `color-scheme` (0 no preference, 1 dark, 2 light), as
parameter "color_scheme". The test changes it with SetColorScheme on the
interface nl.quorvel.Test.Settings, which emits SettingChanged as the portal
does when the user switches."""

import dbus

BUS_NAME = "org.freedesktop.portal.Desktop"
MAIN_OBJ = "/org/freedesktop/portal/desktop"
MAIN_IFACE = "org.freedesktop.portal.Settings"
SYSTEM_BUS = False
TEST_IFACE = "nl.quorvel.Test.Settings"
APPEARANCE = "org.freedesktop.appearance"


def _value(mock, name_space, key):
    if name_space != APPEARANCE or key != "color-scheme":
        raise dbus.exceptions.DBusException("Requested setting not found",
                                            name="org.freedesktop.portal.Error.NotFound")
    return dbus.UInt32(mock.color_scheme)


def _read_one(mock, name_space, key):
    return dbus.UInt32(_value(mock, name_space, key), variant_level=1)


def _read(mock, name_space, key):
    # The deprecated Read wraps the value in one variant more.
    return dbus.UInt32(_value(mock, name_space, key), variant_level=2)


def _read_all(mock, namespaces):
    return {APPEARANCE: {"color-scheme": dbus.UInt32(mock.color_scheme, variant_level=1)}}


def _set_color_scheme(mock, value):
    mock.color_scheme = int(value)
    mock.EmitSignal(MAIN_IFACE, "SettingChanged", "ssv",
                    [APPEARANCE, "color-scheme", dbus.UInt32(value, variant_level=1)])


def load(mock, parameters):
    mock.color_scheme = int(parameters.get("color_scheme", 0))
    mock.AddProperty(MAIN_IFACE, "version", dbus.UInt32(parameters.get("version", 2)))
    methods = [("Read", "ss", "v", _read), ("ReadAll", "as", "a{sa{sv}}", _read_all)]
    if parameters.get("version", 2) >= 2:
        methods.append(("ReadOne", "ss", "v", _read_one))
    mock.AddMethods(MAIN_IFACE, methods)
    mock.AddMethods(TEST_IFACE, [("SetColorScheme", "u", "", _set_color_scheme)])
