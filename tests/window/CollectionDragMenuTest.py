"""Dragging files between panes and onto folders, and the collection's context menu with
Open With, on the real dozi: items and menu entries are found by name, drags are made with
the pointer at the items' extents, and results are read from the disk."""

import os
import stat
import time

from harness import TestFailure, point_below_items, wait_until, xdotool


def make_start(session):
    for name in ("a.txt", "b.txt", "c.txt", "d.txt", "e.txt"):
        with open(os.path.join(session.start, name), "w") as f:
            f.write(name + "\n")
    for folder in ("B", "C"):
        os.makedirs(os.path.join(session.start, folder))


def install_recorder(session):
    """"Recorder" opens text files and writes its arguments, each ended by a NUL byte."""
    recorded = os.path.join(session.work, "recorded")
    script = os.path.join(session.work, "recorder.sh")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '{recorded}.part'\n"
                f"mv '{recorded}.part' '{recorded}'\n")
    os.chmod(script, stat.S_IRWXU)
    applications = os.path.join(session.environment["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "org.example.Recorder.desktop"), "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName=Recorder\nExec={script} %F\nMimeType=text/plain;\n")
    return recorded


def start(session, **environment):
    make_start(session)
    session.launch(**environment)
    listing = session.find("list", "Files in Start")
    session.wait_for_items(listing, ["a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "B", "C"])
    return listing


def showing(session, role, name):
    return session.find_all(role, name, showing=True)


def empty_point(listing):
    return point_below_items(listing, gap=40)


def drag_to(session, source, point, keys=None, shot=None):
    """Presses on the item, moves a little so the drag starts, holds `keys`, moves in steps to
    the point and releases there, pausing as a person would."""
    sx, sy = source.centre()
    tx, ty = point
    session.focus_window()
    xdotool("mousemove", "--sync", sx, sy)
    xdotool("mousedown", 1)
    time.sleep(0.15)
    for step in range(1, 5):
        xdotool("mousemove", "--sync", sx + 5 * step, sy + 5 * step)
        time.sleep(0.05)
    # The drag has begun: its own loop follows the pointer from here.
    time.sleep(0.4)
    if keys:
        xdotool("keydown", keys)
        time.sleep(0.1)
    for step in range(1, 21):
        xdotool("mousemove", "--sync", sx + (tx - sx) * step // 20, sy + (ty - sy) * step // 20)
        time.sleep(0.03)
    # A last small move at the target, so the drop site sees the keys held now.
    xdotool("mousemove", "--sync", tx + 1, ty + 1)
    time.sleep(0.4)
    if shot:
        session.screenshot(shot)
    xdotool("mouseup", 1)
    time.sleep(0.1)
    if keys:
        xdotool("keyup", keys)


def open_split_on_b(session, listing):
    """Split view with the pane on the right on folder B; answers both lists."""
    session.click(session.item(listing, "a.txt"))
    session.key("super+ctrl+s")
    panes = wait_until(lambda: len(session.find_all("list", "Files in Start")) == 2
                       and session.find_all("list", "Files in Start"), what="a second pane")
    left, right = sorted(panes, key=lambda pane: pane.extents()[0])
    session.double_click(session.item(right, "B"))
    return left, session.find("list", "Files in B")


def test_drag_between_panes_and_onto_a_folder(session):
    listing = start(session)
    first, pane_b = open_split_on_b(session, listing)

    # Same file system, no key: a move.
    drag_to(session, session.item(first, "a.txt"), empty_point(pane_b))
    wait_until(lambda: os.path.exists(os.path.join(session.start, "B", "a.txt"))
               and not os.path.exists(os.path.join(session.start, "a.txt")), what="a.txt moved into B")

    # Ctrl held while dragging: a copy.
    drag_to(session, session.item(first, "b.txt"), empty_point(pane_b), keys="ctrl")
    wait_until(lambda: os.path.exists(os.path.join(session.start, "B", "b.txt")), what="b.txt copied into B")
    if not os.path.exists(os.path.join(session.start, "b.txt")):
        raise TestFailure("the copy removed b.txt from Start")

    # Onto a folder item: inside that folder.
    drag_to(session, session.item(first, "c.txt"), session.item(first, "C").centre())
    wait_until(lambda: os.path.exists(os.path.join(session.start, "C", "c.txt"))
               and not os.path.exists(os.path.join(session.start, "c.txt")), what="c.txt moved into C")

    # Dropped back where it lies: nothing changes.
    before = sorted(os.listdir(session.start))
    drag_to(session, session.item(first, "d.txt"), empty_point(first))
    time.sleep(0.5)
    if sorted(os.listdir(session.start)) != before:
        raise TestFailure(f"a drop in place changed the folder: {sorted(os.listdir(session.start))}")


def open_context_menu(session, control=None, point=None):
    session.focus_window()
    if control is not None:
        point = control.centre()
    xdotool("mousemove", "--sync", *point)
    xdotool("click", 3)
    return wait_until(lambda: next(iter(showing(session, "menu item", "New Folder…")
                                        or showing(session, "menu item", "Open")), None), what="the context menu")


def test_context_menu_duplicate_open_with_and_empty_space(session):
    recorded = install_recorder(session)
    listing = start(session)

    open_context_menu(session, session.item(listing, "d.txt"))
    session.click(wait_until(lambda: next(iter(showing(session, "menu item", "Duplicate")), None), what="Duplicate"))
    wait_until(lambda: len([n for n in os.listdir(session.start) if n.startswith("d")]) == 2, what="a copy of d.txt")
    copy = next(n for n in os.listdir(session.start) if n.startswith("d") and n != "d.txt")
    with open(os.path.join(session.start, copy)) as f:
        if f.read() != "d.txt\n":
            raise TestFailure(f"{copy} is not a copy of d.txt")
    # The copy's row moves the rows after it: e.txt is pointed at where it is shown now.
    session.wait_for_items(listing, ["a.txt", "b.txt", "c.txt", "d.txt", copy, "e.txt", "B", "C"])

    open_context_menu(session, session.item(listing, "e.txt"))
    session.click(wait_until(lambda: next(iter(showing(session, "menu item", "Open With")), None), what="Open With"))
    recorder = wait_until(lambda: next(iter(showing(session, "menu item", "Recorder")), None), what="Recorder")
    session.screenshot("menu-open-with")
    session.click(recorder)
    wait_until(lambda: os.path.exists(recorded), what="the recorder's arguments")
    with open(recorded, "rb") as f:
        arguments = f.read().split(b"\0")[:-1]
    if arguments != [os.path.join(session.start, "e.txt").encode()]:
        raise TestFailure(f"the recorder was given {arguments}")

    open_context_menu(session, point=empty_point(listing))
    wait_until(lambda: showing(session, "menu item", "Paste"), what="Paste in the empty space's menu")
    entries = [c.name for c in session.find_all("menu item", showing=True)]
    session.screenshot("menu-empty-space")
    # The menu bar's titles are menu items too; the popup holds only these two.
    popup = [name for name in entries if name in ("New Folder…", "Paste", "Open", "Duplicate", "Move to Trash")]
    if popup != ["New Folder…", "Paste"]:
        raise TestFailure(f"the empty space's menu holds {entries}")
    session.key("Escape")


def test_menus_and_drop_highlight_as_shown(session):
    appearance = os.environ.get("DOZI_SHOT_APPEARANCE", "light")
    install_recorder(session)
    listing = start(session, DOZI_APPEARANCE=appearance)
    open_context_menu(session, session.item(listing, "e.txt"))
    session.click(wait_until(lambda: next(iter(showing(session, "menu item", "Open With")), None), what="Open With"))
    wait_until(lambda: showing(session, "menu item", "Recorder"), what="Recorder")
    session.screenshot(f"{appearance}-menu-open-with")
    session.key("Escape")
    session.key("Escape")
    open_context_menu(session, point=empty_point(listing))
    wait_until(lambda: showing(session, "menu item", "Paste"), what="Paste in the empty space's menu")
    session.screenshot(f"{appearance}-menu-empty-space")
    session.key("Escape")
    # Over the folder's upper left, so the dragged picture leaves its highlight in sight.
    x, y, width, height = session.item(listing, "C").extents()
    drag_to(session, session.item(listing, "a.txt"), (x + width // 5, y + height // 6),
            shot=f"{appearance}-drop-highlight")
    wait_until(lambda: os.path.exists(os.path.join(session.start, "C", "a.txt")), what="a.txt moved into C")
