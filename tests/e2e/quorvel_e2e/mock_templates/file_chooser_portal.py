"""python-dbusmock template: the desktop portal's FileChooser interface.

OpenFile is kept in the call log and answers with the request handle the
caller expects (request/<caller's unique name, escaped>/<handle_token>); the
caller's unique name comes first through SetCaller. The test then answers the
open request with Answer(response, uris), which emits the Request's Response
signal as the portal does when the user closes its dialog: response 0 with the
chosen files' URIs, 1 for a cancel.
"""

import dbus

BUS_NAME = "org.freedesktop.portal.Desktop"
MAIN_OBJ = "/org/freedesktop/portal/desktop"
MAIN_IFACE = "org.freedesktop.portal.FileChooser"
SYSTEM_BUS = False
TEST_IFACE = "nl.quorvel.Test.FileChooser"
REQUEST_IFACE = "org.freedesktop.portal.Request"


def _handle(mock, options):
    caller = mock.caller.lstrip(":").replace(".", "_")
    return dbus.ObjectPath("/org/freedesktop/portal/desktop/request/%s/%s"
                           % (caller, options.get("handle_token", "t")))


def _open_file(mock, parent_window, title, options):
    mock.last_handle = _handle(mock, options)
    return mock.last_handle


def _set_caller(mock, name):
    mock.caller = str(name)


def _answer(mock, response, uris):
    results = {"uris": dbus.Array(uris, signature="s")} if uris else {}
    mock.EmitSignalDetailed(REQUEST_IFACE, "Response", "ua{sv}",
                            [dbus.UInt32(response), dbus.Dictionary(results, signature="sv")],
                            {"path": mock.last_handle})


def load(mock, parameters):
    mock.caller = ""
    mock.last_handle = None
    mock.AddProperty(MAIN_IFACE, "version", dbus.UInt32(3))
    mock.AddMethods(MAIN_IFACE, [("OpenFile", "ssa{sv}", "o", _open_file)])
    mock.AddMethods(TEST_IFACE, [("SetCaller", "s", "", _set_caller),
                                 ("Answer", "uas", "", _answer)])
