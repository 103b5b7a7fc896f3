"""python-dbusmock template: the desktop portal's Background interface.

RequestBackground answers with a request handle as the portal does and is kept
in the call log; the harness reads the log to see what the program asked for.

With the parameter "autostart_dir" it also does to the user's autostart folder
what xdg-desktop-portal does for an application that is not sandboxed (whose
background permission is always granted): every request sets the application's
autostart to the request's `autostart` option, false when it is missing, so
that `<app_id>.desktop` in that folder is written for true and deleted for
false, whoever made it.
"""

import os

BUS_NAME = "org.freedesktop.portal.Desktop"
MAIN_OBJ = "/org/freedesktop/portal/desktop"
MAIN_IFACE = "org.freedesktop.portal.Background"
SYSTEM_BUS = False


def _request_background(mock, parent_window, options):
    if mock.autostart_dir:
        entry = os.path.join(mock.autostart_dir, mock.app_id + ".desktop")
        if options.get("autostart", False):
            os.makedirs(mock.autostart_dir, exist_ok=True)
            with open(entry, "w") as f:
                f.write("[Desktop Entry]\nType=Application\nName=%s\nX-XDP-Autostart=%s\n" % (mock.app_id, mock.app_id))
                if options.get("commandline"):
                    f.write("Exec=%s\n" % " ".join(options["commandline"]))
        elif os.path.lexists(entry):
            os.unlink(entry)
    return "/org/freedesktop/portal/desktop/request/1_0/" + str(options.get("handle_token", "t"))


def load(mock, parameters):
    mock.AddProperty(MAIN_IFACE, "version", parameters.get("version", 1))
    mock.autostart_dir = parameters.get("autostart_dir", "")
    mock.app_id = parameters.get("app_id", "nl.quorvel.desktop")
    mock.AddMethods(MAIN_IFACE, [("RequestBackground", "sa{sv}", "o", _request_background)])
