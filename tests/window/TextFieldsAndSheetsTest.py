"""Keys typed into the window's text fields stay in the field, Escape on a sheet does what its
own button does, links to folders open, and keyboard focus and a clean quit behave, on the
real dozi: results read from the disk, the record store and the accessibility tree."""

import json
import os
import sqlite3
import time

from harness import TestFailure, find_named, wait_until


def snapshot(folder):
    found = []
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            found.append(os.path.relpath(os.path.join(parent, name), folder))
    return sorted(found)


def trash_items(session):
    trash = os.path.join(session.work, "share", "Trash", "files")
    return os.listdir(trash) if os.path.isdir(trash) else []


def start(session, name="Start", **environment):
    session.launch(**environment)
    return session.find("list", f"Files in {name}")


def showing(session, name, roles=None, prefix=False):
    return find_named(session, name, roles, prefix=prefix, showing=True)


def make_files(session):
    for name in ("a.txt", "b.txt"):
        with open(os.path.join(session.start, name), "w") as f:
            f.write(name + "\n")
    os.makedirs(os.path.join(session.start, "Sub", "Deeper"))
    with open(os.path.join(session.start, "Sub", "inner.txt"), "w") as f:
        f.write("inner\n")


def type_then_delete_a_word(session, field):
    session.key("ctrl+a")
    session.type_text("alpha beta")
    wait_until(lambda: field.text() == "alpha beta", what=lambda: f"the typed text (now {field.text()!r})")
    session.key("ctrl+BackSpace")
    wait_until(lambda: field.text() == "alpha ", what=lambda: f"one word deleted (now {field.text()!r})")


def test_keys_typed_in_fields_never_act_on_files(session):
    make_files(session)
    listing = start(session)
    session.wait_for_items(listing, ["a.txt", "b.txt", "Sub"])
    before = snapshot(session.start)
    session.click(session.item(listing, "a.txt"))
    wait_until(lambda: "selected" in session.item(listing, "a.txt").states(), what="a.txt selected")

    # The name being edited in place.
    session.key("F2")
    editor = session.find("text", "Name")
    type_then_delete_a_word(session, editor)
    session.key("ctrl+d")
    time.sleep(0.8)
    session.key("Escape")

    # The toolbar's search field.
    search = showing(session, "Search Start", {"text"})
    session.click(search)
    type_then_delete_a_word(session, search)
    session.key("ctrl+d")
    time.sleep(0.8)
    session.key("ctrl+a", "Delete")

    # The path field.
    session.click(session.item(listing, "a.txt"))
    session.key("ctrl+l")
    path = showing(session, "Path", {"text"})
    type_then_delete_a_word(session, path)
    session.key("ctrl+d")
    time.sleep(0.8)
    session.key("Escape")

    time.sleep(0.5)
    if trash_items(session):
        raise TestFailure(f"items went to the Trash: {trash_items(session)}")
    if snapshot(session.start) != before:
        raise TestFailure(f"the folder changed: {snapshot(session.start)}")


def view_record(session, folder):
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"), timeout=5)
    try:
        row = connection.execute("SELECT value FROM records WHERE key = ?", ("folder.view." + folder,)).fetchone()
    finally:
        connection.close()
    return json.loads(row[0]) if row else None


def test_escape_on_view_options_is_done(session):
    make_files(session)
    listing = start(session)
    session.wait_for_items(listing, ["a.txt", "b.txt", "Sub"])
    session.focus_window()
    session.key("ctrl+j")
    session.click(showing(session, "Grid", {"combo box"}))
    session.click(showing(session, "List", {"list item"}))
    showing(session, "List", {"combo box"})
    session.key("Escape")
    wait_until(lambda: not session.find_all("combo box", "List"), what="the view options to close")
    wait_until(lambda: (view_record(session, session.start) or {}).get("view") == "list",
               what=lambda: f"the folder's view record (now {view_record(session, session.start)})")


def test_links_to_folders_open_and_slash_bin_lists(session):
    make_files(session)
    os.symlink(os.path.join(session.start, "Sub"), os.path.join(session.start, "Linked"))
    listing = start(session)
    session.wait_for_items(listing, ["a.txt", "b.txt", "Sub", "Linked"])
    session.double_click(session.item(listing, "Linked"))
    sub = session.find("list", "Files in Sub")
    session.wait_for_items(sub, ["inner.txt", "Deeper"])
    if session.find_all("label", "Choose a physical folder to view its contents."):
        raise TestFailure("the link was refused")

    session.focus_window()
    session.key("ctrl+l")
    path = showing(session, "Path", {"text"})
    session.key("ctrl+a")
    session.type_text("/bin")
    session.key("Return")
    listed = session.find("list", "Files in bin")
    wait_until(lambda: "ls" in session.item_names(listed), what="ls listed in /bin")
    session.screenshot("bin-from-path-field")


def test_focus_stays_with_the_shown_tab_and_a_quit_leaves_no_log(session):
    make_files(session)
    for name in ("One", "Two", "Three"):
        os.makedirs(os.path.join(session.start, name))
    listing = start(session)
    session.wait_for_items(listing, ["a.txt", "b.txt", "Sub", "One", "Two", "Three"])
    session.click(session.item(listing, "a.txt"))
    session.key("ctrl+c")
    session.key("ctrl+t")
    second = wait_until(lambda: session.find_all("list", showing=True),
                        what="the new tab's list")[0]
    session.double_click(session.item(second, "Sub"))
    session.find("list", "Files in Sub")
    for index, folder in enumerate(("One", "Two", "Three")):
        session.click(showing(session, "Tab, Start", {"push button", "page tab"}))
        first = wait_until(lambda: session.find_all("list", "Files in Start", showing=True),
                           what="the first tab's list")[0]
        session.double_click(session.item(first, folder))
        opened = session.find("list", f"Files in {folder}")
        wait_until(lambda: "showing" in opened.states(), what=f"{folder} shown")
        session.key("ctrl+v")
        wait_until(lambda: os.path.exists(os.path.join(session.start, folder, "a.txt")),
                   what=f"a.txt pasted into {folder} (run {index + 1})")
        session.key("ctrl+Up")

    session.key("ctrl+q")
    wait_until(lambda: session.process.poll() is not None, what="dozi to quit")
    left = sorted(os.listdir(session.data))
    if any(name.endswith("-wal") or name.endswith("-shm") for name in left):
        raise TestFailure(f"the data folder still holds {left}")
