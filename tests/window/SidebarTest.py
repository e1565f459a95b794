"""The sidebar and the compact rail, used as a person would: rows, icons and menus found by
name in the accessibility tree (menus walked with the keyboard), results checked in the
window's title, the record store and the settings file."""

import os
import sqlite3

from harness import find_named, settings_value, showing_controls, wait_until
from MainWindowTest import record, put_workspace

BUTTONS = {"push button"}


def make_home(session):
    for name in ("Desktop", "Documents", "Downloads"):
        os.makedirs(os.path.join(session.home, name), exist_ok=True)
    for name in ("notes.txt", "tagged.txt"):
        with open(os.path.join(session.start, name), "w") as f:
            f.write(name + "\n")
    os.setxattr(os.path.join(session.start, "tagged.txt"), "user.xdg.tags", b"Red")


def titles(session):
    return [c.name for c in session.application().children() if "showing" in c.states()]


def wait_title(session, name):
    wait_until(lambda: name in titles(session),
               what=lambda: f"the window titled '{name}' (now {titles(session)})")


def button(session, name):
    return find_named(session, name, roles=BUTTONS, showing=True)


def start(session, workspaces=()):
    make_home(session)
    for name in workspaces:
        put_workspace(session, name, [])
    session.launch()
    wait_title(session, "Start")


def workspace_ids(session):
    import sqlite3
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"))
    try:
        return {r[0][len("workspace/"):]: r[1] for r in
                connection.execute("SELECT key, json_extract(value, '$.name') FROM records "
                                   "WHERE key LIKE 'workspace/%'")}
    finally:
        connection.close()


def test_home_row_and_favourite_order(session):
    start(session)
    home = button(session, "Home")
    session.click(home)
    wait_title(session, os.path.basename(session.home))
    session.open_menu(lambda: session.right_click(button(session, "Home")))
    session.key("Down", "Return")
    expected = "file://" + os.path.join(session.home, "Desktop")
    wait_until(lambda: (record(session, "sidebar.favourites.v2") or [None, None])[:2] == [expected, "file://" + session.home],
               what=lambda: f"Desktop before Home (now {record(session, 'sidebar.favourites.v2')})")


def test_a_favourite_whose_folder_is_missing_keeps_its_row_dimmed(session):
    """A Downloads favourite with no Downloads folder keeps its row, dimmed; opened, the pane
    says that the folder is not there. Once the folder is made, opening it lists it and the row
    is no longer dimmed; the favourite itself stayed in the record."""
    make_home(session)
    downloads = os.path.join(session.home, "Downloads")
    os.rmdir(downloads)
    session.launch()
    wait_title(session, "Start")
    row = button(session, "Downloads")
    wait_until(lambda: row.accessible.description == "Not available", what="the Downloads row dimmed")
    wait_until(lambda: "file://" + downloads in (record(session, "sidebar.favourites.v2") or []),
               what="the Downloads favourite kept in the record")
    session.screenshot("missing-downloads")
    session.click(row)
    find_named(session, f"“{downloads}”: No such file or directory", showing=True)
    if session.find_all("alert", showing=True):
        raise AssertionError("opening the missing favourite raised an alert")
    os.makedirs(downloads)
    session.click(button(session, "Downloads"))
    wait_title(session, "Downloads")
    wait_until(lambda: button(session, "Downloads").accessible.description != "Not available",
               what="the Downloads row no longer dimmed")


def test_remove_workspace_from_its_menu(session):
    start(session, workspaces=("Launch Plan", "Reading"))
    button(session, "Launch Plan")
    ids = workspace_ids(session)
    session.click(button(session, "Actions for Launch Plan"))
    # Edit, Save, Resume, Add, Remove: the row has no references, so the menu starts there.
    session.key("Down", "Down", "Down", "Down", "Down", "Return")
    gone = next(i for i, n in ids.items() if n == "Launch Plan")
    wait_until(lambda: record(session, "workspace/" + gone) is None, what="the workspace record gone")
    wait_until(lambda: not session.find_all("push button", "Launch Plan", showing=True),
               what="the workspace row gone")
    button(session, "Reading")


def test_red_tag_lists_the_tagged_file(session):
    start(session)
    session.click(button(session, "Red"))
    listing = find_named(session, "Files in Start", roles={"list"}, showing=True)
    session.wait_for_items(listing, ["tagged.txt"])
    session.screenshot("red-tag")


def test_compact_rail_opens_places_and_workspaces(session):
    start(session, workspaces=("Launch Plan", "Reading"))
    session.screenshot("sidebar")
    session.focus_window()
    session.key("ctrl+alt+s")
    find_named(session, "Dozi.CompactRail", showing=True)
    wait_until(lambda: settings_value(session, "sidebar.compact") == "true",
               what=lambda: f"sidebar.compact stored (now {settings_value(session, 'sidebar.compact')})")
    session.click(button(session, "Locations"))
    session.screenshot("rail-locations-menu")
    session.key("Escape")
    session.click(button(session, "Documents"))
    wait_title(session, "Documents")
    # Same creation time: listed by id text; the second one is opened.
    second = [name for _, name in sorted(workspace_ids(session).items())][1]
    session.click(button(session, "Workspaces"))
    session.screenshot("rail-workspaces-menu")
    session.key("Down", "Down", "Return")
    wait_title(session, second)
    session.screenshot("rail")


def test_rail_locations_menu_in_the_dark(session):
    session.environment["DOZI_APPEARANCE"] = "dark"
    start(session, workspaces=("Launch Plan",))
    session.screenshot("sidebar-dark")
    session.focus_window()
    session.key("ctrl+alt+s")
    find_named(session, "Dozi.CompactRail", showing=True)
    session.click(button(session, "Locations"))
    session.screenshot("rail-locations-menu-dark")
    session.key("Escape")


def test_damaged_workspace_is_marked_and_removed_on_purpose(session):
    from harness import put_record
    damaged = "workspace/AAAAAAAA-0000-0000-0000-00000000DEAD"
    # A record without "color" (damaged, or written by a newer version) beside a sound one.
    put_record(session, damaged, {"id": "AAAAAAAA-0000-0000-0000-00000000DEAD", "name": "Broken",
                                  "references": [], "createdAt": 1.0})
    start(session, workspaces=("Reading",))
    button(session, "Reading")
    row = button(session, "Damaged Workspace")
    note = "Some workspaces could not be read and were left as they are."

    def noted():
        return showing_controls(session, lambda c: c.name == note and c.role != "push button")
    wait_until(noted, what="the note on the damaged workspace")
    session.screenshot("damaged-workspace")
    assert record(session, damaged) is not None
    session.click(row)
    session.key("Down", "Return")
    remove = find_named(session, "Remove", roles=BUTTONS, showing=True)
    session.click(remove)
    wait_until(lambda: record(session, damaged) is None, what="the damaged record removed")
    wait_until(lambda: not session.find_all("push button", "Damaged Workspace", showing=True),
               what="the damaged row gone")
    button(session, "Reading")
    # The note goes with the last damaged record; its bytes are kept aside.
    wait_until(lambda: not noted(), what="the note gone")
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"), timeout=5)
    try:
        kept = connection.execute("SELECT value FROM records WHERE key LIKE 'damaged/%/workspace/%'").fetchall()
    finally:
        connection.close()
    assert len(kept) == 1 and b'"Broken"' in bytes(kept[0][0]), kept
