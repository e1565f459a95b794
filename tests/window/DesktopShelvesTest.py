"""Desktop shelves on the real dozi under Xvfb: switching them on from the sidebar, the shelf
menu, collapsing, dragging, opening the Desktop, and switching them off."""

import json
import os
import re
import shutil
import sqlite3
import subprocess
import time

from harness import TestFailure, find_named, put_record, resize_screen, settings_value, wait_until, xdotool

SHOTS = os.environ.get("DOZI_SHOTS_69", "/work/shots/69")
UTILITY = "_NET_WM_WINDOW_TYPE_UTILITY"
STATES = ("_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER")


def desktop(session):
    return os.path.join(session.home, "Desktop")


def fill_desktop(session):
    folder = desktop(session)
    for name in ("a.png", "b.png"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
    with open(os.path.join(folder, "report.pdf"), "wb") as f:
        f.write(b"%PDF-1.4\n")
    os.makedirs(os.path.join(folder, "Projects"))


def shelf_windows(name, visible=True):
    """The X11 ids of windows titled `name`."""
    arguments = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", "^" + re.escape(name) + "$"]
    out = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return out.split()


def shelf(name):
    return wait_until(lambda: next(iter(shelf_windows(name)), None), what=f"window '{name}'")


def geometry(window):
    out = subprocess.run(["xwininfo", "-id", window], stdout=subprocess.PIPE, text=True, check=True).stdout
    value = {}
    for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"), ("width", "Width"),
                       ("height", "Height")):
        value[key] = int(re.search(label + r":\s+(-?\d+)", out).group(1))
    value["mapped"] = "IsViewable" in out
    return value


def properties(window):
    return subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_DESKTOP",
                           "WM_TRANSIENT_FOR"], stdout=subprocess.PIPE, text=True, check=True).stdout


def record(session, key):
    path = os.path.join(session.data, "Dozi.sqlite")
    connection = sqlite3.connect(path)
    try:
        row = connection.execute("SELECT value FROM records WHERE key = ?", (key,)).fetchone()
    finally:
        connection.close()
    return json.loads(row[0]) if row else None


def placement(session, kind):
    layout = record(session, "desktop.shelves") or []
    return next((p for p in layout if p["kind"] == kind), None)


def switch_on(session, kinds=("Folders", "Images", "Documents")):
    session.launch()
    button = session.find("push button", "Desktop Shelves")
    session.click(button)
    return {kind: shelf("Dozi Desktop · " + kind) for kind in kinds}


def click_at(x, y):
    xdotool("mousemove", "--sync", x, y)
    xdotool("click", 1)


MENU = ["Open Desktop in Dozi", "Activity & Recovery…", "Asset Lens & Folder Checkpoints…", "Compact Icons",
        "Comfortable Icons", "Larger Shelf", "Smaller Shelf", "Move Shelf to Display", "Reset Shelf Layout",
        "Disable Desktop Shelves"]


def visible_windows(session):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(session.process.pid)],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()


def choose_menu_item(session, button_name, item):
    """Opens a shelf's menu and chooses an item with the keyboard, as its items come in a fixed order."""
    shown = set(visible_windows(session))
    session.click(find_named(session, button_name, showing=True))
    # The menu's items are not on the accessibility bus: its window on the display is.
    wait_until(lambda: set(visible_windows(session)) - shown, what=f"the menu of {button_name} open")
    for _ in range(MENU.index(item) + 1):
        xdotool("key", "Down")
    xdotool("key", "Return")


def paint_root(colour, work):
    """A coloured root window under the shelves, as a wallpaper would be."""
    picture = os.path.join(work, "wallpaper.png")
    subprocess.run(["convert", "-size", "1600x1000", "xc:" + colour, picture], check=True)
    subprocess.run(["display", "-window", "root", picture], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def test_sidebar_switches_the_shelves_on_with_the_desktop_hints(session):
    fill_desktop(session)
    windows = switch_on(session)
    for kind, window in windows.items():
        hints = properties(window)
        if UTILITY not in hints:
            raise TestFailure(f"{kind}: not a utility window: {hints}")
        for state in STATES:
            if state not in hints:
                raise TestFailure(f"{kind}: {state} missing: {hints}")
        if "_NET_WM_DESKTOP(CARDINAL) = 4294967295" not in hints:
            raise TestFailure(f"{kind}: not on every desktop: {hints}")
        if "WM_TRANSIENT_FOR(WINDOW)" in hints:
            raise TestFailure(f"{kind}: transient: {hints}")
    for kind in ("Video", "Audio", "Archives", "Installers", "Other"):
        if shelf_windows("Dozi Desktop · " + kind):
            raise TestFailure(f"a {kind} shelf shows without such files")


def test_larger_then_collapsed_keeps_the_top_edge(session):
    fill_desktop(session)
    images = switch_on(session)["Images"]
    choose_menu_item(session, "Images shelf options", "Larger Shelf")
    wait_until(lambda: (geometry(images)["width"], geometry(images)["height"]) == (460, 340),
               what=lambda: f"a 460 × 340 shelf (now {geometry(images)})")
    saved = wait_until(lambda: (placement(session, "image") or {}).get("width") == 460 and placement(session, "image"),
                       what="the larger shelf in desktop.shelves")
    if saved["height"] != 340:
        raise TestFailure(f"saved {saved}")
    top = geometry(images)["y"]
    session.click(find_named(session, "Collapse Images shelf", showing=True))
    wait_until(lambda: geometry(images)["height"] == 54, what=lambda: f"a collapsed shelf (now {geometry(images)})")
    if geometry(images)["y"] != top:
        raise TestFailure(f"the top edge moved from {top} to {geometry(images)['y']}")
    find_named(session, "Expand Images shelf", showing=True)
    wait_until(lambda: (placement(session, "image") or {}).get("collapsed") is True,
               what="the collapsed flag saved")


def shelf_view(session, kind):
    """The shelf window of that kind in the accessibility tree."""
    return wait_until(lambda: next((c for c in session.application().children()
                                    if c.name == "Dozi Desktop · " + kind), None), what=f"the {kind} shelf's window")


def overlap(a, b):
    return a["x"] < b["x"] + b["width"] and b["x"] < a["x"] + a["width"] and \
        a["y"] < b["y"] + b["height"] and b["y"] < a["y"] + a["height"]


def test_a_laptop_screen_shows_whole_tiles_and_a_larger_shelf_covers_no_other(session):
    """On a 1024 x 700 screen the shelves are 212 high: a shelf of four shows its tiles whole
    with no scroll bar, and Larger Shelf moves the shelf it would cover out of its way."""
    resize_screen(1024, 700)
    fill_desktop(session)
    for name in ("c.png", "d.png"):
        shutil.copy(os.path.join(desktop(session), "a.png"), os.path.join(desktop(session), name))
    windows = switch_on(session)
    for kind, count in (("Folders", 1), ("Images", 4), ("Documents", 1)):
        view = shelf_view(session, kind)
        listing = wait_until(lambda: next(iter(session.find_all("list", within=view, showing=True)), None),
                             what=f"the {kind} shelf's files")
        items = wait_until(lambda: [c for c in listing.children() if c.role == "push button"] if len(
            [c for c in listing.children() if c.role == "push button"]) == count else None,
                           what=f"{count} items on the {kind} shelf")
        lx, ly, lw, lh = listing.extents()
        for item in items:
            x, y, w, h = item.extents()
            if x < lx or y < ly or x + w > lx + lw or y + h > ly + lh:
                raise TestFailure(f"{kind}: an item at {(x, y, w, h)} is cut by its list at {(lx, ly, lw, lh)}")
        if session.find_all("scroll bar", within=view, showing=True):
            raise TestFailure(f"the {kind} shelf scrolls {count} items that fit")
    session.screenshot("laptop-shelves")

    choose_menu_item(session, "Images shelf options", "Larger Shelf")
    images = windows["Images"]
    wait_until(lambda: (geometry(images)["width"], geometry(images)["height"]) == (460, 340),
               what=lambda: f"a 460 × 340 shelf (now {geometry(images)})")

    def uncovered():
        grown = geometry(images)
        return all(not overlap(grown, geometry(windows[kind])) for kind in ("Folders", "Documents"))
    wait_until(uncovered, what=lambda: "the other shelves out from under the larger one "
               f"({[(kind, geometry(w)) for kind, w in windows.items()]})")
    for kind in ("Folders", "Documents"):
        g = geometry(windows[kind])
        if not g["mapped"] or g["x"] < 0 or g["y"] < 0 or g["x"] + g["width"] > 1024 or g["y"] + g["height"] > 700:
            raise TestFailure(f"the {kind} shelf left the screen: {g}")
    session.screenshot("laptop-larger-shelf")


def test_dragging_opening_and_a_new_kind(session):
    fill_desktop(session)
    images = switch_on(session)["Images"]
    before = geometry(images)
    # The title row: right of the chevron and the emblem, inside the 54-point header.
    x, y = before["x"] + 120, before["y"] + 27
    xdotool("mousemove", "--sync", x, y)
    xdotool("mousedown", 1)
    for step in range(1, 11):
        xdotool("mousemove", "--sync", x + 15 * step, y + 8 * step)
        time.sleep(0.03)
    xdotool("mouseup", 1)
    wait_until(lambda: geometry(images)["x"] == before["x"] + 150 and geometry(images)["y"] == before["y"] + 80,
               what=lambda: f"the shelf moved by (150, 80) from {before} (now {geometry(images)})")
    wait_until(lambda: placement(session, "image") and round(placement(session, "image")["x"]) == before["x"] + 150,
               what=lambda: f"the moved shelf recorded ({placement(session, 'image')})")

    session.click(find_named(session, "Open Desktop in Dozi", roles=("push button",), showing=True))
    wanted = sorted(["a.png", "b.png", "report.pdf", "Projects"])
    wait_until(lambda: any(sorted(session.item_names(l)) == wanted for l in session.find_all("list")),
               what="a file window listing the Desktop")

    with open(os.path.join(desktop(session), "song.mp3"), "wb") as f:
        f.write(b"ID3")
    shelf("Dozi Desktop · Audio")


def test_switching_off_unmaps_every_shelf_and_writes_no_default(session):
    fill_desktop(session)
    windows = switch_on(session)
    session.click(session.find("push button", "Desktop Shelves"))
    # Unmapped, or already released.
    wait_until(lambda: not any(shelf_windows(name) for name in
                               ("Dozi Desktop · Folders", "Dozi Desktop · Images", "Dozi Desktop · Documents")),
               what="every shelf unmapped")
    if settings_value(session, "desktop.enabled") is not None:
        raise TestFailure("desktop.enabled was written in a fixture run")


def test_screenshots_light_and_dark(session):
    os.makedirs(SHOTS, exist_ok=True)
    for appearance, colour in (("light", "#3a6ea5"), ("dark", "#2b4a30")):
        for name in os.listdir(desktop(session)):
            path = os.path.join(desktop(session), name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        paint_root(colour, session.work)
        session.environment["DOZI_APPEARANCE"] = appearance
        folders = switch_on(session, ("Folders",))["Folders"]
        find_named(session, "Your Desktop is empty", showing=True)
        # No window manager to lower the file window: it steps aside for the pictures.
        shelves = set(shelf_windows("Dozi Desktop · Folders"))
        for window in subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(session.process.pid)],
                                     stdout=subprocess.PIPE, text=True).stdout.split():
            if window not in shelves:
                xdotool("windowunmap", "--sync", window)
        time.sleep(0.5)
        shutil.copy(session.screenshot(f"empty-{appearance}"), os.path.join(SHOTS, f"empty-{appearance}.png"))
        fill_desktop(session)
        shelf("Dozi Desktop · Images")
        time.sleep(1.0)
        shutil.copy(session.screenshot(f"expanded-{appearance}"), os.path.join(SHOTS, f"expanded-{appearance}.png"))
        session.click(find_named(session, "Images shelf options", showing=True))
        time.sleep(0.3)
        shutil.copy(session.screenshot(f"menu-{appearance}"), os.path.join(SHOTS, f"menu-{appearance}.png"))
        xdotool("key", "Escape")
        session.click(find_named(session, "Collapse Documents shelf", showing=True))
        find_named(session, "Expand Documents shelf", showing=True)
        time.sleep(0.5)
        shutil.copy(session.screenshot(f"collapsed-{appearance}"), os.path.join(SHOTS, f"collapsed-{appearance}.png"))
        del folders
        session.stop()
        os.remove(os.path.join(session.data, "Dozi.sqlite"))
        for extra in ("Dozi.sqlite-wal", "Dozi.sqlite-shm"):
            if os.path.exists(os.path.join(session.data, extra)):
                os.remove(os.path.join(session.data, extra))


def test_an_unreadable_layout_is_said_when_the_sidebar_switches_on(session):
    """With a shelf layout that cannot be read (here an empty one, 0 bytes, damaged like one cut
    short), the sidebar's Desktop Shelves says why no shelf opens, naming the stored layout and
    its reset, and the record stays as it is."""
    fill_desktop(session)
    damaged = b""
    put_record(session, "desktop.shelves", damaged)
    session.launch()
    session.click(session.find("push button", "Desktop Shelves"))
    wait_until(lambda: session.find_all("label", "Couldn’t complete the action", showing=True), what="the alert")
    reason = wait_until(lambda: next((c for c in session.find_all("label", showing=True)
                                      if c.name.startswith("The stored shelf layout")), None),
                        what="the reason in the alert")
    session.screenshot("unreadable-layout-alert")
    if "(record “desktop.shelves”) could not be read" not in reason.name or "Reset Shelf Layout" not in reason.name:
        raise TestFailure(f"the alert gives another reason: {reason.name}")
    if any(shelf_windows(name) for name in ("Dozi Desktop · Folders", "Dozi Desktop · Images")):
        raise TestFailure("a shelf opened over a layout that cannot be read")
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"))
    try:
        stored = connection.execute("SELECT value FROM records WHERE key = 'desktop.shelves'").fetchone()[0]
    finally:
        connection.close()
    if bytes(stored) != damaged:
        raise TestFailure(f"the layout record changed: {stored!r}")
    session.focus_window()
    session.key("Return")
    wait_until(lambda: not session.find_all("label", "Couldn’t complete the action", showing=True),
               what="the alert closed")
