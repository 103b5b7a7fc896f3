"""A small program of another application that the user drags a link from: one
window whose whole area is a drag source offering text/uri-list (the URIs given
with --uri) and text/plain (--text). It prints "ready" once shown and
"drag-end" when a drag has ended. Run with /usr/bin/python3 (python3-gi)."""

import argparse

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

TITLE = "QV sleepbron"
URI_LIST, TEXT = 0, 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--uri", action="append", default=[])
    parser.add_argument("--text")
    args = parser.parse_args()

    window = Gtk.Window(title=TITLE)
    window.set_default_size(200, 150)
    window.move(10, 10)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="sleep mij"))
    window.add(area)

    targets = []
    if args.uri:
        targets.append(Gtk.TargetEntry.new("text/uri-list", 0, URI_LIST))
    if args.text is not None:
        for name in ("text/plain;charset=utf-8", "UTF8_STRING", "text/plain"):
            targets.append(Gtk.TargetEntry.new(name, 0, TEXT))
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets,
                         Gdk.DragAction.COPY | Gdk.DragAction.LINK | Gdk.DragAction.MOVE)

    def data_get(_widget, _context, data, info, _time):
        if info == URI_LIST:
            payload = "".join(u + "\r\n" for u in args.uri)
        else:
            payload = args.text
        data.set(data.get_target(), 8, payload.encode("utf-8"))

    area.connect("drag-data-get", data_get)
    area.connect("drag-end", lambda *_: print("drag-end", flush=True))
    window.connect("map-event", lambda *_: print("ready", flush=True))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
