"""The menu bar and its keys on the real dozi: file commands from the keyboard, tabs, split
panes and the transfer to the other pane, the preview window and window sessions. Menus are
opened by clicking their titles in the menu bar and items are chosen by name."""

import glob
import os
import struct
import time
import zlib

from harness import ITEM_ROLES, TestFailure, item_name, operations_ended, showing_controls, wait_until


def png(path, width, height, rgb):
    """A small valid PNG of one colour."""
    row = b"\x00" + bytes(rgb) * width
    raw = zlib.compress(row * height)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


def skip_introduction(session):
    """A user who finished the first-run introduction before."""
    folder = os.path.join(session.environment["XDG_CONFIG_HOME"], "Dozi")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Dozi.conf"), "w") as f:
        f.write("[General]\nonboarding.completed.v1=true\n")


def make_start(session):
    with open(os.path.join(session.start, "notes.txt"), "w") as f:
        f.write("notes\n")
    png(os.path.join(session.start, "a-photo.png"), 320, 200, (40, 120, 200))
    png(os.path.join(session.start, "b-photo.png"), 200, 320, (220, 160, 40))
    os.makedirs(os.path.join(session.start, "Inbox"))


def showing(session, role, name):
    return session.find_all(role, name, showing=True)


def start(session, **environment):
    make_start(session)
    skip_introduction(session)
    session.launch(**environment)
    listing = wait_until(lambda: next(iter(showing(session, "list", "Files in Start")), None), what="the Start list")
    session.wait_for_items(listing, ["Inbox", "a-photo.png", "b-photo.png", "notes.txt"])
    return listing


def item(listing, name):
    found = wait_until(lambda: next((c for c in listing.children() if c.role in ITEM_ROLES and item_name(c) == name),
                                    None), what=f"item '{name}'")
    found.refind = lambda: item(listing, name)
    return found


def tabs(session):
    return [c for c in session.find_all("push button") if c.name.startswith("Tab, ") and "showing" in c.states()]


def choose(session, menu, entry, shot=None):
    """Opens a menu of the menu bar and chooses one of its items."""
    session.click(session.find("menu item", menu))
    target = wait_until(lambda: next((c for c in showing(session, "menu item", entry)), None),
                        what=f"'{entry}' in the {menu} menu")
    if shot:
        session.screenshot(shot)
    session.click(target)


def test_duplicate_trash_and_undo_from_the_keyboard(session):
    listing = start(session)
    session.click(item(listing, "notes.txt"))
    session.key("ctrl+d")
    wait_until(lambda: len(glob.glob(os.path.join(session.start, "notes*.txt"))) == 2,
               what="the duplicate on disk")
    session.wait_for_items(listing, ["Inbox", "a-photo.png", "b-photo.png", "notes.txt",
                                     os.path.basename(sorted(glob.glob(os.path.join(session.start, "notes?*.txt")))[0])])
    session.click(item(listing, "notes.txt"))
    session.key("ctrl+BackSpace")
    trashed = os.path.join(session.environment["XDG_DATA_HOME"], "Trash", "files", "notes.txt")
    wait_until(lambda: os.path.exists(trashed) and not os.path.exists(os.path.join(session.start, "notes.txt")),
               what="notes.txt in the Trash")
    wait_until(lambda: operations_ended(session), what="the move to the Trash ended")
    session.key("ctrl+z")
    wait_until(lambda: os.path.exists(os.path.join(session.start, "notes.txt")) and not os.path.exists(trashed),
               what="notes.txt back in place")


def test_make_link_names_reports_and_shows_the_link(session):
    """Make Link makes a symbolic link named "… link", says "Created links for 1 item." and
    shows the link with its target's kind (the inspector says "Documents", not "Other")."""
    listing = start(session)
    session.click(item(listing, "notes.txt"))
    choose(session, "Files", "Make Link")
    link = os.path.join(session.start, "notes.txt link")
    wait_until(lambda: os.path.islink(link), what="'notes.txt link' on disk")
    if os.readlink(link) != os.path.join(session.start, "notes.txt"):
        raise TestFailure(f"the link leads to {os.readlink(link)}")
    wait_until(lambda: showing_controls(session, lambda c: "Created links for 1 item." in c.name),
               what="'Created links for 1 item.' in the status line")
    session.click(item(listing, "notes.txt link"))
    session.key("ctrl+shift+p")
    wait_until(lambda: showing_controls(session, lambda c: c.name == "Symbolic link"), what="the inspector's link row")

    def kinds():
        return {c.name for c in showing_controls(session, lambda c: c.name in ("Documents", "Other"))}
    wait_until(lambda: kinds() == {"Documents"}, what=lambda: f"the link's kind shown as Documents (now {kinds()})")
    session.screenshot(f"{os.environ.get('DOZI_SHOT_APPEARANCE', 'light')}-made-link")


def test_new_tab_and_close_tab(session):
    start(session)
    session.focus_window()
    session.key("ctrl+t")
    wait_until(lambda: len(tabs(session)) == 2, what="two tabs")
    session.key("ctrl+w")
    wait_until(lambda: len(tabs(session)) <= 1, what="one tab")
    time.sleep(0.3)
    windows = [c for c in session.application().children() if c.role in ("frame", "filler")]
    if len(windows) != 1:
        raise TestFailure(f"expected one window, found {len(windows)}")


def test_split_then_copy_to_the_other_pane(session):
    start(session)
    session.focus_window()
    session.key("super+ctrl+s")
    lists = wait_until(lambda: len(showing(session, "list", "Files in Start")) == 2 and showing(session, "list", "Files in Start"),
                       what="two panes")
    second = lists[-1]
    session.double_click(item(second, "Inbox"))
    wait_until(lambda: showing(session, "list", "Files in Inbox"), what="the second pane in Inbox")
    first = showing(session, "list", "Files in Start")[0]
    session.click(item(first, "notes.txt"))
    session.key("F5")
    wait_until(lambda: os.path.exists(os.path.join(session.start, "Inbox", "notes.txt")),
               what="notes.txt copied into the other pane's folder")


def test_quick_look_pages_with_the_arrow_keys(session):
    listing = start(session)
    session.click(item(listing, "a-photo.png"))
    choose(session, "Files", "Preview")
    preview = wait_until(lambda: next((c for c in session.application().children() if c.name == "a-photo.png"), None),
                         what="the preview window titled a-photo.png")
    time.sleep(0.5)
    session.screenshot("preview-image")
    session.key("Right")
    wait_until(lambda: any(c.name == "b-photo.png" for c in session.application().children()),
               what="the preview titled by the next item")
    del preview


def test_save_and_restore_the_window_session(session):
    start(session)
    session.focus_window()
    session.key("ctrl+t")
    wait_until(lambda: len(tabs(session)) == 2, what="two tabs")
    choose(session, "Files", "Save Window Session")
    session.key("ctrl+w")
    wait_until(lambda: len(tabs(session)) <= 1, what="one tab")
    choose(session, "Files", "Restore Window Session")
    wait_until(lambda: len(tabs(session)) == 2, what="the saved two tabs")


def test_menus_and_the_share_picker_as_shown(session):
    appearance = os.environ.get("DOZI_SHOT_APPEARANCE", "light")
    listing = start(session, DOZI_APPEARANCE=appearance)
    session.click(item(listing, "notes.txt"))
    for menu, entry in (("File", "New Window"), ("Edit", "Duplicate"), ("View", "Refresh"), ("Workspaces", "Workspace 9"),
                        ("Go", "Connect to Server…")):
        session.click(session.find("menu item", menu))
        wait_until(lambda: showing(session, "menu item", entry), what=f"the {menu} menu")
        session.screenshot(f"{appearance}-menu-{menu.lower()}")
        session.key("Escape")
    choose(session, "Files", "Share…", shot=f"{appearance}-menu-files")
    time.sleep(0.5)
    session.screenshot(f"{appearance}-share-picker")
    session.key("Escape")
