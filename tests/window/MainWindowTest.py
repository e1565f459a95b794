"""The main window's frame, pane header, toolbar and status bar, used as a person would:
controls found by role and name in the accessibility tree, real clicks and keys, results
checked in the record store."""

import json
import os
import shutil
import sqlite3
import subprocess
import uuid

from harness import TestFailure, put_record, wait_until


def make_start(session):
    for name, data in (("notes.txt", b"notes\n"), ("photo.png", b"\x89PNG\r\n\x1a\n"), ("big.bin", b"x" * 5000)):
        with open(os.path.join(session.start, name), "wb") as f:
            f.write(data)
    with open(os.path.join(session.start, ".hidden"), "w") as f:
        f.write("hidden\n")
    os.makedirs(os.path.join(session.start, "Projects", "deep", "one", "two"))


MAKE_TREE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "make-tree.sh")


def make_tree(session):
    subprocess.run(["/bin/sh", MAKE_TREE, session.home], check=True)
    return os.path.join(session.home, "Documents")


def put_workspace(session, name, paths):
    """Writes a workspace record before dozi starts, as another process could."""
    identifier = str(uuid.uuid4()).upper()
    put_record(session, "workspace/" + identifier,
                {"id": identifier, "name": name, "references": ["file://" + path for path in paths],
                 "color": "blue", "createdAt": 700000000.0})


def record(session, key):
    path = os.path.join(session.data, "Dozi.sqlite")
    if not os.path.exists(path):
        return None
    connection = sqlite3.connect(path, timeout=5)
    try:
        row = connection.execute("SELECT value FROM records WHERE key = ?", (key,)).fetchone()
    finally:
        connection.close()
    return json.loads(row[0]) if row else None


def showing(session, role, name):
    return session.find_all(role, name, showing=True)


def find_showing(session, role, name):
    return wait_until(lambda: next(iter(showing(session, role, name)), None), what=f"{role} '{name}' showing")


def start(session, **environment):
    session.launch(**environment)
    listing = find_showing(session, "list", "Files in Start")
    session.wait_for_items(listing, ["Projects", "big.bin", "notes.txt", "photo.png"])
    return listing


def pick(session, button, *keys):
    """Opens a menu button and walks its menu with the keyboard (Qt's popup menus do not
    reach the accessibility tree here): keys such as "Down", "Right", "Return"."""
    def popups():
        return len(session.visible_windows())
    opener = find_showing(session, "push button", button)
    session.open_menu(lambda: session.click(opener), again_after=10)
    for key in keys:
        before = popups()
        session.key(key)
        if key == "Right":
            wait_until(lambda: popups() > before, what="the submenu open")


def test_split_and_inspector_regions(session):
    make_start(session)
    start(session)
    session.find("label", "Start")
    session.click(find_showing(session, "push button", "Toggle split view"))
    wait_until(lambda: len(showing(session, "list", "Files in Start")) == 2, what="two panes")
    find_showing(session, "unknown", "Pane divider")
    session.click(find_showing(session, "push button", "Show inspector"))
    find_showing(session, "filler", "Inspector")
    session.screenshot("split-inspector")


def test_fresh_home_without_downloads_starts_at_home(session):
    del session.environment["DOZI_START_DIRECTORY"]
    with open(os.path.join(session.home, "welcome.txt"), "w") as f:
        f.write("hello\n")
    session.launch()
    listing = find_showing(session, "list", "Files in home")
    wait_until(lambda: "welcome.txt" in session.item_names(listing), what="home's files listed")
    if os.path.exists(os.path.join(session.home, "Downloads")):
        raise TestFailure("starting made a Downloads folder")
    session.screenshot("fresh-home")


def test_missing_start_folder_raises_the_alert(session):
    session.launch(os.path.join(session.home, "missing"))
    find_showing(session, "label", "Couldn’t complete the action")
    session.screenshot("alert")
    session.focus_window()
    session.key("Return")
    wait_until(lambda: not showing(session, "label", "Couldn’t complete the action"), what="the alert closed")


def test_sort_hidden_files_and_favourite_are_stored(session):
    make_start(session)
    start(session)
    key = "folder.view." + session.start
    # Sort by › Size (Name, Date Modified, Date Added, Size).
    pick(session, "Sort: Name", "Down", "Right", "Down", "Down", "Down", "Return")
    wait_until(lambda: (record(session, key) or {}).get("sort") == "size", what="sort by size stored")
    # Sort by, Ascending, Group, then Show Hidden Files after the separator.
    pick(session, "Sort: Size", "Down", "Down", "Down", "Down", "Return")
    wait_until(lambda: (record(session, key) or {}).get("showHidden") is True, what="hidden files stored")
    listing = find_showing(session, "list", "Files in Start")
    session.wait_for_items(listing, [".hidden", "Projects", "big.bin", "notes.txt", "photo.png"])
    # New Folder, Review Tidy Plan…, Add to Favourites.
    pick(session, "Organise", "Down", "Down", "Down", "Return")
    wait_until(lambda: session.start in json.dumps(record(session, "sidebar.favourites.v2") or []),
               what="the favourite stored")


def test_group_by_kind_and_filter_by_a_shelf(session):
    make_start(session)
    start(session)
    # Group › Kind (None, Kind, Date Added).
    pick(session, "Sort: Name", "Down", "Down", "Down", "Right", "Down", "Return")
    session.click(find_showing(session, "push button", "Images"))
    listing = find_showing(session, "list", "Files in Start")
    session.wait_for_items(listing, ["photo.png"])
    session.screenshot("grouped-by-kind")


def test_first_crumb_walks_up(session):
    make_start(session)
    session.launch(DOZI_START_DIRECTORY=os.path.join(session.start, "Projects", "deep", "one", "two"))
    find_showing(session, "list", "Files in two")
    session.find("label", "two")
    session.click(find_showing(session, "push button", "Projects"))
    session.find("label", "Projects")


def test_deleted_folder_shows_the_error_and_retry_lists_it_again(session):
    make_start(session)
    start(session)
    shutil.rmtree(session.start)
    find_showing(session, "label", "Can’t open this folder")
    session.screenshot("error")
    os.makedirs(session.start)
    with open(os.path.join(session.start, "again.txt"), "w") as f:
        f.write("again\n")
    # Retry only lists the folder again: a click lost to a window still busy with the failed
    # listing is made again.
    def listed_again():
        listing = next(iter(showing(session, "list", "Files in Start")), None)
        return listing is not None and session.item_names(listing) == ["again.txt"]
    session.click_until(find_showing(session, "push button", "Retry"), listed_again,
                        what="again.txt listed after Retry", again_after=10.0)


def test_list_view_back_and_search(session):
    make_start(session)
    listing = start(session)
    session.click(find_showing(session, "check box", "List view"))
    key = "folder.view." + session.start
    wait_until(lambda: (record(session, key) or {}).get("view") == "list", what="the list view stored")
    session.double_click(session.item(listing, "Projects"))
    session.find("label", "Projects")
    session.click(find_showing(session, "push button", "Back"))
    session.find("label", "Start")
    session.click(find_showing(session, "text", "Search Start"))
    session.type_text("zzzz")
    find_showing(session, "label", "No results for “zzzz” in Start.")
    session.screenshot("no-results")


def test_icon_size_slider_and_activity(session):
    make_start(session)
    start(session)
    slider = find_showing(session, "slider", "Icon size")
    x, y, width, height = slider.extents()
    session.focus_window()
    from harness import xdotool
    xdotool("mousemove", "--sync", x + width // 2, y + height // 2)
    xdotool("mousedown", 1)
    for step in range(1, 6):
        xdotool("mousemove", "--sync", x + width // 2 + step * 6, y + height // 2)
    xdotool("mouseup", 1)
    shown = slider.accessible.queryValue().currentValue
    key = "folder.view." + session.start
    wait_until(lambda: abs((record(session, key) or {}).get("iconSize", 0) * 100 - shown) < 1,
               what=f"iconSize stored as the slider's {shown / 100}")
    session.click(find_showing(session, "push button", "Activity and recovery"))
    wait_until(lambda: bool(session.find_all("dialog", showing=True)), what="the activity sheet")


def test_meta_1_opens_a_stored_workspace(session):
    documents = make_tree(session)
    put_workspace(session, "Reading List",
                   [os.path.join(documents, "report.pdf"), os.path.join(documents, "tagged.txt")])
    session.launch(DOZI_START_DIRECTORY=documents)
    listing = find_showing(session, "list", "Files in Documents")
    # Every kind and the link, never the hidden file.
    session.wait_for_items(listing, ["Projects", "archive.zip", "clip.mp4", "main.c", "notes link.txt", "notes.txt",
                                     "photo.png", "report.pdf", "run.sh", "song.mp3", "tagged.txt"])
    session.focus_window()
    session.key("super+1")
    find_showing(session, "label", "Reading List")
    session.screenshot("workspace")


def test_tabs_open_switch_and_close_from_the_strip(session):
    make_start(session)
    start(session)
    session.focus_window()
    session.key("ctrl+t")
    wait_until(lambda: len(showing(session, "push button", "Tab, Start")) == 2, what="two tabs")
    session.key("ctrl+t")
    wait_until(lambda: len(showing(session, "push button", "Tab, Start")) == 3, what="three tabs")
    # The third tab walks into a subfolder, so the first one's folder differs from the shown one.
    # The new tab's listing fills after the tab shows; the earlier tab's listing hides meanwhile.
    def new_listing():
        lists = showing(session, "list", "Files in Start")
        return lists[0] if len(lists) == 1 and "Projects" in session.item_names(lists[0]) else None
    listing = wait_until(new_listing, what="the new tab's listing alone on screen, filled")
    session.double_click(session.item(listing, "Projects"))
    find_showing(session, "label", "Projects")
    find_showing(session, "push button", "Tab, Projects")
    session.screenshot("three-tabs")
    def start_tabs():
        tabs = showing(session, "push button", "Tab, Start")
        return sorted(tabs, key=lambda control: control.extents()[0]) if len(tabs) == 2 else None
    first = wait_until(start_tabs, what="the two tabs still on the start folder, left to right")
    session.click(first[0])
    find_showing(session, "label", "Start")
    close = wait_until(lambda: next(iter(session.find_all("push button", "Close tab", within=first[0],
                                                          showing=True)), None),
                       what="the first tab's close button")
    session.click(close)
    wait_until(lambda: (len(showing(session, "push button", "Tab, Start")),
                        len(showing(session, "push button", "Tab, Projects"))) == (1, 1), what="two tabs left")
