#!/usr/bin/python3
"""A tiny GTK program with the outward behaviour the harness observes (one unique
application, a window titled "Quorvel" that hides on close, a quit action). The
harness's own tests drive it to check the harness without the real program."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gio, Gtk  # noqa: E402


def main():
    app = Gtk.Application(application_id="nl.quorvel.desktop")
    window = None

    def activate(app):
        nonlocal window
        if window is None:
            window = Gtk.ApplicationWindow(application=app, title="Quorvel")
            window.set_default_size(1360, 860)
            window.set_position(Gtk.WindowPosition.CENTER)
            window.connect("delete-event", lambda w, e: w.hide() or True)
        window.deiconify()
        window.show_all()
        window.present()

    quit_action = Gio.SimpleAction.new("quit", None)
    quit_action.connect("activate", lambda *_: app.quit())
    app.add_action(quit_action)
    app.set_accels_for_action("app.quit", ["<Control>q"])
    app.connect("activate", activate)
    app.connect("startup", lambda app: app.hold())  # only the primary instance stays
    return app.run(sys.argv)


if __name__ == "__main__":
    sys.exit(main())
