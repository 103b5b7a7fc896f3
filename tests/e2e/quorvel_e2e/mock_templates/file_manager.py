"""python-dbusmock template: a file manager's org.freedesktop.FileManager1.

Every call is kept in the call log; nothing is shown.
"""

BUS_NAME = "org.freedesktop.FileManager1"
MAIN_OBJ = "/org/freedesktop/FileManager1"
MAIN_IFACE = "org.freedesktop.FileManager1"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ("ShowFolders", "ass", "", ""),
        ("ShowItems", "ass", "", ""),
        ("ShowItemProperties", "ass", "", ""),
    ])
