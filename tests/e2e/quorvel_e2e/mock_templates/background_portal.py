"""python-dbusmock template: the desktop portal's Background interface.

RequestBackground answers with a request handle as the portal does and is kept
in the call log; the harness reads the log to see what the program asked for.
"""

BUS_NAME = "org.freedesktop.portal.Desktop"
MAIN_OBJ = "/org/freedesktop/portal/desktop"
MAIN_IFACE = "org.freedesktop.portal.Background"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddProperty(MAIN_IFACE, "version", parameters.get("version", 1))
    mock.AddMethods(MAIN_IFACE, [
        ("RequestBackground", "sa{sv}", "o",
         'ret = "/org/freedesktop/portal/desktop/request/1_0/" + str(args[1].get("handle_token", "t"))'),
    ])
