#!/usr/bin/python3
"""A desktop launcher's window on the Wayland compositor (GTK 3):

    wayland_launcher.py TITLE VARIABLE COMMAND [ARG...]

On a key press it asks the compositor for an xdg-activation token, as GTK's
launch context does with that key's serial, and starts COMMAND with the token in
VARIABLE (XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID) and not in the other one.
Prints "token <t>" and "exit <status>" lines.
"""

import os
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402

TOKEN_VARIABLES = ("XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID")


def main(argv):
    title, variable, command = argv[0], argv[1], argv[2:]
    window = Gtk.Window(title=title)
    window.set_default_size(500, 300)
    window.connect("destroy", Gtk.main_quit)

    def on_key(_widget, event):
        context = window.get_display().get_app_launch_context()
        context.set_timestamp(event.time)
        info = Gio.AppInfo.create_from_commandline(command[0], "launcher", Gio.AppInfoCreateFlags.NONE)
        token = context.get_startup_notify_id(info, []) or ""
        print("token", token, flush=True)
        env = {k: v for k, v in os.environ.items() if k not in TOKEN_VARIABLES}
        env[variable] = token
        child = subprocess.Popen(command, env=env)

        def reap():
            if child.poll() is None:
                return True
            print("exit", child.returncode, flush=True)
            return False
        GLib.timeout_add(50, reap)
        return True

    window.connect("key-press-event", on_key)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main(sys.argv[1:])
