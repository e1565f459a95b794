"""The tags, view options and connect-to-server sheets on the real dozi: controls found by name,
results read from the files' attributes, the record store and the accessibility tree."""

import json
import os
import sqlite3
import subprocess
import time

from harness import TestFailure, find_named, wait_until


def make_start(session):
    for name in ("a.txt", "b.txt", "c.txt"):
        with open(os.path.join(session.start, name), "w") as f:
            f.write(name + "\n")
    os.makedirs(os.path.join(session.start, "Sub"))


def start(session, **environment):
    make_start(session)
    # Only the local file system: no share can be mounted.
    session.launch(GIO_USE_VFS="local", **environment)
    listing = session.find("list", "Files in Start")
    session.wait_for_items(listing, ["a.txt", "b.txt", "c.txt", "Sub"])
    return listing


def showing(session, name, roles=None):
    return find_named(session, name, roles, showing=True)


def tags_of(path):
    reply = subprocess.run(["getfattr", "--only-values", "-n", "user.xdg.tags", path],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return reply.stdout.decode() if reply.returncode == 0 else None


def view_record(session, folder):
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"), timeout=5)
    try:
        row = connection.execute("SELECT value FROM records WHERE key = ?", ("folder.view." + folder,)).fetchone()
    finally:
        connection.close()
    return json.loads(row[0]) if row else None


def select_two(session, listing):
    session.click(session.item(listing, "a.txt"))
    session.ctrl_click(session.item(listing, "b.txt"))
    wait_until(lambda: "selected" in session.item(listing, "a.txt").states()
               and "selected" in session.item(listing, "b.txt").states(), what="a.txt and b.txt selected")


def open_tags_sheet(session, listing):
    session.right_click(session.item(listing, "b.txt"))
    session.click(showing(session, "Tags…", {"menu item"}))
    return showing(session, "Tag names", {"text"})


def test_tags_view_options_and_connect(session):
    listing = start(session)
    select_two(session, listing)
    field = open_tags_sheet(session, listing)
    session.click(field)
    session.type_text("Work, Red")
    session.key("Return")
    # The engine keeps each name once, in its own order.
    for name in ("a.txt", "b.txt"):
        path = os.path.join(session.start, name)
        wait_until(lambda: tags_of(path) is not None and sorted(tags_of(path).split(",")) == ["Red", "Work"],
                   what=lambda: f"the tags of {name} (now {tags_of(path)!r})")
    if tags_of(os.path.join(session.start, "c.txt")) is not None:
        raise TestFailure("c.txt was tagged")

    session.focus_window()
    session.key("ctrl+j")
    # A combo box reads as its current choice; its label "View" names it for the user.
    showing(session, "View", {"label"})
    session.click(showing(session, "Grid", {"combo box"}))
    session.click(showing(session, "List", {"list item"}))
    showing(session, "List", {"combo box"})
    session.key("Return")
    wait_until(lambda: (view_record(session, session.start) or {}).get("view") == "list",
               what=lambda: f"the folder's view record (now {view_record(session, session.start)})")
    listing = session.find("list", "Files in Start")
    session.wait_for_items(listing, ["a.txt", "b.txt", "c.txt", "Sub"])

    session.focus_window()
    session.key("ctrl+k")
    address = showing(session, "Server address", {"text"})
    session.key("Return")
    showing(session, "Enter a server address such as smb://server/share.")
    session.click(address)
    session.key("ctrl+a")
    session.type_text("smb://server/share")
    session.key("Return")
    showing(session, "The system could not open this server address.")
    showing(session, "Server address", {"text"})


def test_sheets_as_shown(session):
    appearance = os.environ.get("DOZI_SHOT_APPEARANCE", "light")
    listing = start(session, DOZI_APPEARANCE=appearance)
    select_two(session, listing)
    field = open_tags_sheet(session, listing)
    session.click(field)
    session.type_text("Work")
    session.click(showing(session, "Add Green tag", {"push button"}))
    time.sleep(0.3)
    session.screenshot(f"{appearance}-tags")
    session.key("Escape")
    wait_until(lambda: not session.find_all("text", "Tag names"), what="the tags sheet to close")

    session.focus_window()
    session.key("ctrl+j")
    showing(session, "Grid", {"combo box"})
    time.sleep(0.3)
    session.screenshot(f"{appearance}-view-options")
    session.key("Escape")
    wait_until(lambda: not session.find_all("combo box", "Grid", showing=True),
               what="the view options sheet to close")

    session.focus_window()
    session.key("ctrl+k")
    showing(session, "Server address", {"text"})
    time.sleep(0.3)
    session.screenshot(f"{appearance}-connect")
    session.key("Return")
    showing(session, "Enter a server address such as smb://server/share.")
    time.sleep(0.3)
    session.screenshot(f"{appearance}-connect-refused")
    session.key("Escape")
