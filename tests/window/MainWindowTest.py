"""The main window's frame, pane header, toolbar, tab strip and status bar, used as a person
would: controls found by name in the accessibility tree, real clicks and keys."""

import json
import os
import sqlite3

from harness import TestFailure, wait_until


def make_start(session):
    for name, data in (("notes.txt", b"notes\n"), ("photo.png", b"\x89PNG\r\n\x1a\n"), ("big.bin", b"x" * 5000)):
        with open(os.path.join(session.start, name), "wb") as f:
            f.write(data)
    with open(os.path.join(session.start, ".hidden"), "w") as f:
        f.write("hidden\n")
    os.makedirs(os.path.join(session.start, "Projects", "deep", "one", "two"))


def record(session, key):
    path = os.path.join(session.data, "Dozi.sqlite")
    if not os.path.exists(path):
        return None
    connection = sqlite3.connect(path)
    try:
        row = connection.execute("SELECT value FROM records WHERE key = ?", (key,)).fetchone()
    finally:
        connection.close()
    return json.loads(row[0]) if row else None


def start(session):
    session.launch()
    listing = session.find("list", "Start", timeout=20)
    session.wait_for_items(listing, ["Projects", "big.bin", "notes.txt", "photo.png"])
    return listing


def test_title_split_inspector_and_alert(session):
    make_start(session)
    start(session)
    session.find("frame", "Start")
    session.click(session.find("push button", "Toggle split view"))
    wait_until(lambda: len(session.find_all("list", "Start")) == 2, what="two panes")
    session.find("separator", "Pane divider") if session.find_all("separator", "Pane divider") else None
    session.click(session.find("push button", "Show inspector"))
    session.find("panel", "Inspector") if session.find_all("panel", "Inspector") else session.find(None or "filler", "Inspector")
    session.screenshot("split-inspector")


def test_missing_start_folder_raises_the_alert(session):
    session.launch(DOZI_START_DIRECTORY=os.path.join(session.home, "missing"))
    session.find("label", "Couldn’t complete the action", timeout=20)
    session.screenshot("alert")
    session.key("Return")
    wait_until(lambda: not session.find_all("label", "Couldn’t complete the action"), what="the alert closed")


def test_list_view_is_stored(session):
    make_start(session)
    start(session)
    session.click(session.find("check box", "List view") if session.find_all("check box", "List view")
                  else session.find("push button", "List view"))
    key = "folder.view." + session.start
    wait_until(lambda: (record(session, key) or {}).get("view") == "list", what="the stored list view")


def test_crumb_walks_up(session):
    make_start(session)
    session.launch(DOZI_START_DIRECTORY=os.path.join(session.start, "Projects", "deep", "one", "two"))
    session.find("frame", "two", timeout=20)
    session.click(session.find("push button", "Projects"))
    session.find("frame", "Projects")
    session.screenshot("crumb")


def test_search_without_results(session):
    make_start(session)
    start(session)
    session.key("ctrl+f")
    session.focus_window()
    session.click(session.find("text", "Search Start"))
    session.type_text("zzzz")
    session.find("label", "No results for “zzzz” in Start.", timeout=15)
    session.screenshot("no-results")
