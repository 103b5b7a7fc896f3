"""python-dbusmock template: the desktop session manager (org.gnome.SessionManager),
as GtkApplication talks to it when it takes part in the session.

RegisterClient hands out one client object, whose ClientPrivate signals
(QueryEndSession, EndSession) the test sends; Inhibit hands out cookies. Every
call is kept in the call log.
"""

BUS_NAME = "org.gnome.SessionManager"
MAIN_OBJ = "/org/gnome/SessionManager"
MAIN_IFACE = "org.gnome.SessionManager"
CLIENT_OBJ = "/org/gnome/SessionManager/Client1"
CLIENT_IFACE = "org.gnome.SessionManager.ClientPrivate"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.inhibit_cookie = 0
    mock.AddMethods(MAIN_IFACE, [
        ("RegisterClient", "ss", "o", f'ret = "{CLIENT_OBJ}"'),
        ("UnregisterClient", "o", "", ""),
        ("Inhibit", "susu", "u", "self.inhibit_cookie += 1\nret = self.inhibit_cookie"),
        ("Uninhibit", "u", "", ""),
        ("IsInhibited", "u", "b", "ret = False"),
    ])
    mock.AddObject(CLIENT_OBJ, CLIENT_IFACE, {}, [
        ("EndSessionResponse", "bs", "", ""),
    ])
