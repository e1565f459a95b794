"""What a screen reader, a switch or voice control does, and what the keyboard alone does, on the
real dozi: every checkable control worked through its own accessibility action (Toggle, as those
tools call it) gives what a click gives, on screen and on disk; a shelf's menu is in the
accessibility tree while it is open; Shift+F10 opens the focused item's context menu; the Edit
menu follows the selection after a menu closed with Escape; Ctrl+, opens Settings from a shelf;
and switching the shelves on under xfwm4 leaves the keyboard where it was."""

import json
import os
import sqlite3
import subprocess
import time

from harness import TestFailure, WindowManager, find_named, root_property, settings_value, wait_until, window_ids, \
    xdotool
from MainWindowTest import record

BUTTONS = {"push button", "toggle button", "radio button", "check box", "page tab"}
VIEWS = [("Column view", "columns"), ("Gallery view", "gallery"), ("List view", "list"), ("Icon view", "grid")]
SHELF_MENU = ["Open Desktop in Dozi", "Compact Icons", "Larger Shelf", "Reset Shelf Layout", "Disable Desktop Shelves"]


def records_like(session, pattern):
    path = os.path.join(session.data, "Dozi.sqlite")
    if not os.path.exists(path):
        return []
    connection = sqlite3.connect(path, timeout=5)
    try:
        rows = connection.execute("SELECT value FROM records WHERE key LIKE ?", (pattern,)).fetchall()
    finally:
        connection.close()
    return [json.loads(row[0]) for row in rows]


def control(session, name, roles=BUTTONS, prefix=False):
    return find_named(session, name, roles, prefix=prefix, showing=True)


def act(found, wanted="toggle"):
    """The control's own accessibility action, as assistive tools call it; no click, no key."""
    action = found.accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    index = next((i for i, name in enumerate(names) if name.lower() == wanted), None)
    if index is None:
        raise TestFailure(f"{found} offers no {wanted} action, only {names}")
    action.doAction(index)


def checked(found):
    return "checked" in found.states()


def start(session, files=("notes.txt", "photo.png"), **environment):
    for name in files:
        with open(os.path.join(session.start, name), "wb") as f:
            f.write(name.encode() + b"\n")
    os.makedirs(os.path.join(session.start, "Projects"), exist_ok=True)
    session.launch(**environment)
    listing = wait_until(lambda: next(iter(session.find_all("list", "Files in Start", showing=True)), None),
                         what="the Start list")
    session.wait_for_items(listing, [*files, "Projects"])
    session.focus_window()
    return listing


def open_from_files_menu(session, entry):
    session.click(session.find("menu item", "Files"))
    session.click(control(session, entry, {"menu item"}))


# -- every checkable control: its Toggle action gives what a click gives ------------------------

def test_view_segments_follow_their_toggle_action(session):
    start(session)
    # The pane's title, cut short when narrow, is text to a screen reader.
    pane = session.find("filler", "Pane")
    session.find("label", "Start", within=pane)
    if session.find_all("filler", "Start", within=pane):
        raise TestFailure("the pane's title reads as a filler")
    key = "folder.view." + session.start
    for name, mode in VIEWS:
        segment = control(session, name)
        act(segment)
        wait_until(lambda: (record(session, key) or {}).get("view") == mode,
                   what=lambda: f"{mode} stored after Toggle on {name} (now {record(session, key)})")
        wait_until(lambda: checked(control(session, name)), what=f"{name} checked")
        others = [other for other, _ in VIEWS if other != name and checked(control(session, other))]
        if others:
            raise TestFailure(f"after Toggle on {name}, {others} still read checked")
    # The same as a click: the click gives the same stored mode.
    session.click(control(session, "List view"))
    wait_until(lambda: (record(session, key) or {}).get("view") == "list", what="list stored after a click")


def test_segments_of_creative_tools_and_space_review_follow_their_toggle_action(session):
    start(session)
    open_from_files_menu(session, "Asset Lens & Folder Checkpoints…")
    control(session, "Inspect Selection")
    act(control(session, "Folder Checkpoints"))
    control(session, "Capture Checkpoint")
    wait_until(lambda: not checked(control(session, "Asset Lens")), what="Asset Lens unchecked")
    act(control(session, "Asset Lens"))
    control(session, "Inspect Selection")
    session.key("Escape")
    wait_until(lambda: not session.find_all("push button", "Inspect Selection", showing=True),
               what="Creative Tools closed")

    open_from_files_menu(session, "Space Review…")
    control(session, "Space Overview")
    act(control(session, "Exact Duplicates"))
    control(session, "Compare readable local files within ", None, prefix=True)
    wait_until(lambda: not checked(control(session, "Space Overview")), what="Space Overview unchecked")


def test_settings_theme_and_tabs_follow_their_actions(session):
    start(session, DOZI_APPEARANCE="")
    session.key("ctrl+comma")
    window = wait_until(lambda: next((c for c in session.application().children() if c.name == "Dozi Settings"
                                      and "showing" in c.states()), None), what="the settings window")
    appearance = session.find("page tab", "Appearance", within=window)
    act(appearance, "press")
    wait_until(lambda: "selected" in session.find("page tab", "Appearance", within=window).states(),
               what="the Appearance tab chosen")
    act(control(session, "Dark"))
    wait_until(lambda: settings_value(session, "appearance.preference.v2") == "dark",
               what=lambda: f"dark stored (now {settings_value(session, 'appearance.preference.v2')})")
    wait_until(lambda: not checked(control(session, "System")), what="System unchecked")
    act(control(session, "Light"))
    wait_until(lambda: settings_value(session, "appearance.preference.v2") == "light", what="light stored")


def test_folder_appearance_colour_follows_its_toggle_action(session):
    listing = start(session)
    session.right_click(session.item(listing, "Projects"))
    session.click(control(session, "Folder Appearance…", {"menu item"}))
    save = control(session, "Save")
    act(control(session, "coral"))
    wait_until(lambda: checked(control(session, "coral")), what="coral checked")
    if checked(control(session, "teal")):
        raise TestFailure("teal still reads checked after Toggle on coral")
    session.click(save)
    folder = os.path.join(session.start, "Projects")

    def stored():
        values = record(session, "folder.appearances") or {}
        return next((v for k, v in values.items() if k.rstrip("/").endswith(folder)), None)
    wait_until(lambda: (stored() or {}).get("color") == "coral",
               what=lambda: f"coral stored for Projects (now {record(session, 'folder.appearances')})")


def test_new_workspace_colour_follows_its_toggle_action(session):
    start(session)
    session.key("ctrl+alt+n")
    create = control(session, "Create Workspace")
    session.click(control(session, "Workspace name", None))
    session.type_text("Coral Work")
    act(control(session, "coral"))
    wait_until(lambda: checked(control(session, "coral")), what="coral checked")
    both = [name for name in ("teal", "coral") if checked(control(session, name))]
    if both != ["coral"]:
        raise TestFailure(f"after Toggle on coral these read checked: {both}")
    session.click(create)
    made = wait_until(lambda: next(iter(records_like(session, "workspace/%")), None), what="the workspace record")
    if made["color"] != "coral":
        raise TestFailure(f"the workspace was created {made['color']}")


# -- the keyboard reaches every menu ----------------------------------------------------------

def menu_item_showing(session, name):
    return next(iter(session.find_all("menu item", name, showing=True)), None)


def test_shift_f10_opens_the_context_menu_in_every_view_and_the_sidebar(session):
    start(session)
    key = "folder.view." + session.start
    for name, mode in (("Icon view", "grid"), ("Column view", "columns"), ("Gallery view", "gallery")):
        session.click(control(session, name))
        wait_until(lambda: (record(session, key) or {}).get("view") == mode, what=f"{mode} shown")
        listing = wait_until(lambda: next((c for c in session.find_all("list", showing=True)
                                           if c.name == "Files in Start"), None), what=f"the list in {mode}")
        session.select(listing, "notes.txt")
        session.key("shift+F10")
        wait_until(lambda: menu_item_showing(session, "Open With"), what=f"notes.txt's context menu in {mode}")
        session.key("Escape")
        wait_until(lambda: not menu_item_showing(session, "Open With"), what="the context menu closed")

    # A sidebar row's menu: Home is first, so the first item it can do is Move Down. A click on
    # a place goes there and gives the keys to the files: the row takes the focus as a screen
    # reader or switch control gives it.
    home = control(session, "Home", {"push button"})
    home.accessible.call("org.a11y.atspi.Component", "GrabFocus")
    wait_until(lambda: "focused" in home.states(), what="the Home row focused")
    session.open_menu(lambda: session.key("shift+F10"))
    session.key("Down", "Return")
    wait_until(lambda: (record(session, "sidebar.favourites.v2") or [None, None])[1] == "file://" + session.home,
               what=lambda: f"Home moved down (now {record(session, 'sidebar.favourites.v2')})")


def test_edit_menu_follows_the_selection_after_escape(session):
    listing = start(session)
    session.select(listing, "notes.txt")
    session.click(session.find("menu item", "File"))
    control(session, "New Folder", {"menu item"}, prefix=True)
    session.key("Escape")
    session.click(session.find("menu item", "Edit"))
    for name in ("Undo", "Cut", "Copy", "Select All"):
        item = wait_until(lambda: menu_item_showing(session, name), what=f"{name} in the Edit menu")
        if "enabled" not in item.states():
            raise TestFailure(f"{name} greyed in the Edit menu with notes.txt selected: {sorted(item.states())}")
    session.click(menu_item_showing(session, "Copy"))
    wait_until(lambda: "notes.txt" in clipboard(), what=lambda: f"notes.txt copied (clipboard: {clipboard()!r})")


def clipboard():
    return subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout


# -- the shelves ------------------------------------------------------------------------------

def fill_desktop(session):
    folder = os.path.join(session.home, "Desktop")
    for name in ("a.png", "b.png"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
    with open(os.path.join(folder, "report.pdf"), "wb") as f:
        f.write(b"%PDF-1.4\n")


def shelf_ids(session):
    found = []
    for window in window_ids(root_property("_NET_CLIENT_LIST")):
        title = subprocess.run(["xprop", "-id", str(window), "_NET_WM_NAME"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True).stdout
        if "Dozi Desktop · " in title:
            found.append(window)
    return found


def geometry(window):
    out = subprocess.run(["xwininfo", "-id", str(window)], stdout=subprocess.PIPE, text=True, check=True).stdout
    return {key: int(out.split(label + ":")[1].split()[0]) for key, label in
            (("y", "Absolute upper-left Y"), ("height", "Height"))}


def active_window():
    ids = window_ids(root_property("_NET_ACTIVE_WINDOW"))
    return ids[0] if ids else None


def switch_shelves_on(session):
    session.click(control(session, "Desktop Shelves", {"push button"}))
    return wait_until(lambda: (lambda ids: len(ids) >= 2 and ids)(shelf_ids(session)), interval=0.1,
                      what="the shelves managed")


def test_shelf_menu_items_are_in_the_tree_and_ctrl_comma_opens_settings(session):
    fill_desktop(session)
    with WindowManager("openbox", session.work):
        start(session)
        window = wait_until(active_window, interval=0.1, what="dozi's window active")
        shelves = switch_shelves_on(session)
        # Below the shelves, so both take clicks.
        bottom = max(int(geometry(shelf)["y"]) + int(geometry(shelf)["height"]) for shelf in shelves)
        xdotool("windowsize", "--sync", window, 1100, 600)
        xdotool("windowmove", "--sync", window, 200, bottom + 40)
        menu = control(session, "Images shelf options")
        x, y = menu.centre()
        xdotool("mousemove", "--sync", x, y)
        xdotool("click", 1)
        for name in SHELF_MENU:
            wait_until(lambda: menu_item_showing(session, name), what=f"'{name}' in the tree while the menu is open")
        session.screenshot("shelf-menu-open")
        session.key("Escape")
        wait_until(lambda: not menu_item_showing(session, "Compact Icons"), what="the shelf menu closed")

        # A file on the shelf: Shift+F10 opens its menu, and Ctrl+, opens Settings.
        tile = wait_until(lambda: next((c for c in session.find_all("push button", showing=True)
                                        if os.path.basename(c.accessible.description or "") == "report.pdf"), None),
                          what="report.pdf on its shelf")
        x, y = tile.centre()
        xdotool("mousemove", "--sync", x, y)
        xdotool("click", 1)
        session.key("shift+F10")
        wait_until(lambda: menu_item_showing(session, "Open With"), what="report.pdf's context menu on the shelf")
        session.key("Escape")
        wait_until(lambda: not menu_item_showing(session, "Open With"), what="the context menu closed")
        xdotool("key", "ctrl+comma")
        wait_until(lambda: any(c.name == "Dozi Settings" and "showing" in c.states()
                               for c in session.application().children()), what="Settings opened from the shelf")


def test_switching_shelves_on_leaves_the_focus_under_xfwm4(session):
    fill_desktop(session)
    with WindowManager("xfwm4", session.work):
        start(session)
        window = wait_until(active_window, interval=0.1, what="dozi's window active")
        switch_shelves_on(session)
        # Every shelf mapped, and a while for a manager that focuses new windows to do so.
        wait_until(lambda: len(shelf_ids(session)) == 2, interval=0.1, what="both shelves")
        for _ in range(20):
            if active_window() != window:
                break
            time.sleep(0.1)
        if active_window() != window:
            raise TestFailure(f"switching the shelves on moved the focus to {active_window()} from {window}")
        # The keyboard still reaches the window's view.
        session.key("ctrl+a")
        listing = session.find("list", "Files in Start")
        wait_until(lambda: all("selected" in c.states() for c in listing.children() if c.role != "menu"),
                   what="Ctrl+A selecting in the file window")
