#!/usr/bin/python3
"""Reads or presses a top-level window of a program through AT-SPI, as a screen
reader would. Runs as a process of its own (AT-SPI keeps one connection to the
accessibility bus per process, and a test makes a new bus):

    atspi_probe.py read PID TITLE           {"texts": [...], "buttons": [...]} or {}
    atspi_probe.py press PID TITLE BUTTON   {"pressed": true} or {}
    atspi_probe.py shown PID TITLE          {"texts": [...]}: only the labels that show, or {}
    atspi_probe.py menu PID                 {"items": [...]} of its open popup menu, or {}
    atspi_probe.py press-menu PID ITEM      {"pressed": true} or {}

`{}`: the program has no such window (yet). The bus is AT_SPI_BUS_ADDRESS.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 12  # a message dialog is shallow; never walk into a web page


def children(node):
    try:
        return [c for c in (node.get_child_at_index(i) for i in range(node.get_child_count())) if c]
    except Exception:  # a window that goes away while it is read
        return []


def applications_of(pid):
    """The accessible applications of process `pid` on the desktop."""
    for app in children(Atspi.get_desktop(0)):
        try:
            if app.get_process_id() == pid:
                yield app
        except Exception:  # an application that goes away while it is read
            continue


def find_window(pid, title):
    """A showing top-level window of `pid` named `title`, or a message dialog (named
    after its kind, "Information") whose primary text is `title`."""
    for app in applications_of(pid):
        for window in children(app):
            try:
                if not window.get_state_set().contains(Atspi.StateType.SHOWING):
                    continue
                if window.get_name() == title:
                    return window
                if window.get_role() in (Atspi.Role.ALERT, Atspi.Role.DIALOG) and title in read(window)["texts"]:
                    return window
            except Exception:
                continue
    return None


def walk(node, depth=0):
    yield node
    if depth < MAX_DEPTH:
        for c in children(node):
            yield from walk(c, depth + 1)


def read(window):
    texts, buttons = [], []
    for node in walk(window):
        role = node.get_role()
        name = node.get_name() or ""
        if role == Atspi.Role.LABEL and name:
            texts.append(name)
        elif role == Atspi.Role.PUSH_BUTTON:
            buttons.append(name)
    return {"texts": texts, "buttons": buttons}


def press(window, label):
    for node in walk(window):
        if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == label:
            action = node.get_action_iface()
            for i in range(action.get_n_actions()):
                if action.get_action_name(i) == "click":
                    return {"pressed": bool(action.do_action(i))}
    return {}


def popup_menu_items(pid):
    """The items of the program's open popup menu (a context menu): the menu items of
    its showing windows other than the main window, in order."""
    for app in applications_of(pid):
        items = []
        for window in children(app):
            try:
                if window.get_name() == "Quorvel" or not window.get_state_set().contains(Atspi.StateType.SHOWING):
                    continue
                items += [node for node in walk(window)
                          if node.get_role() in (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM)]
            except Exception:
                continue
        if items:
            return items
    return []


def press_menu_item(pid, label):
    for node in popup_menu_items(pid):
        if node.get_name() == label:
            action = node.get_action_iface()
            for i in range(action.get_n_actions()):
                if action.get_action_name(i) == "click":
                    return {"pressed": bool(action.do_action(i))}
    return {}


def main(argv):
    if argv[0] == "menu":
        items = popup_menu_items(int(argv[1]))
        print(json.dumps({"items": [n.get_name() for n in items]} if items else {}, ensure_ascii=False))
        return 0
    if argv[0] == "press-menu":
        print(json.dumps(press_menu_item(int(argv[1]), argv[2]), ensure_ascii=False))
        return 0
    command, pid, title = argv[0], int(argv[1]), argv[2]
    window = find_window(pid, title)
    if window is None:
        result = {}
    elif command == "read":
        result = read(window)
    elif command == "shown":
        result = {"texts": [node.get_name() for node in walk(window)
                            if node.get_role() == Atspi.Role.LABEL and node.get_name()
                            and node.get_state_set().contains(Atspi.StateType.SHOWING)]}
    elif command == "press":
        result = press(window, argv[3])
    else:
        raise SystemExit(f"unknown command {command}")
    print(json.dumps(result, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
