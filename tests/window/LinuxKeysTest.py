"""The keys a Linux desktop gives a file view, in each view mode of the real window: F2 renames
in place, Delete moves to the Trash (and Ctrl+Z brings the item back), Return and the keypad's
Enter open a folder in the pane. Results are read on disk and in the pane."""

import os

from harness import TestFailure, find_named, operations_ended, showing_controls, wait_until


def make_start(session):
    for name in ("notes.txt", "old.txt"):
        with open(os.path.join(session.start, name), "w") as f:
            f.write(name + "\n")
    for folder, inner in (("Folder A", "a.txt"), ("Folder B", "b.txt")):
        os.makedirs(os.path.join(session.start, folder))
        with open(os.path.join(session.start, folder, inner), "w") as f:
            f.write(inner + "\n")


def listing_of(session, folder):
    name = f"Files in {folder}"
    return wait_until(lambda: next(iter(showing_controls(session, lambda c: c.role == "list" and c.name == name)),
                                   None), what=f"the list '{name}' showing")


def view_shown(session, view_name):
    """The Start listing once the view key has taken effect: a busy dozi reads the key late, and a
    click at where an item stood in the previous view lands elsewhere."""
    if view_name == "columns":
        return session.find("list", "Files in Start", within=find_named(session, "Column Start", showing=True))
    listing = listing_of(session, "Start")

    def shaped():
        x, y, width, height = session.item(listing, "notes.txt").extents()
        row = width > 2 * height
        return row if view_name == "list" else not row
    wait_until(shaped, what=f"the items laid out in the {view_name} view")
    return listing


def keys_in_view(session, view_key, view_name):
    make_start(session)
    session.launch()
    listing = listing_of(session, "Start")
    session.wait_for_items(listing, ["Folder A", "Folder B", "notes.txt", "old.txt"])
    session.focus_window()
    session.key(view_key)
    listing = view_shown(session, view_name)
    session.wait_for_items(listing, ["Folder A", "Folder B", "notes.txt", "old.txt"])

    # F2: the name field opens in place; Return in it commits the new name.
    session.select(listing, "notes.txt")
    session.key("F2")
    wait_until(lambda: showing_controls(session, lambda c: c.role == "text" and c.name == "Name"),
               what="the rename field")
    session.screenshot(f"{view_name}-rename")
    session.type_text("renamed")
    session.key("Return")
    renamed = os.path.join(session.start, "renamed.txt")
    wait_until(lambda: os.path.exists(renamed) and not os.path.exists(os.path.join(session.start, "notes.txt")),
               what="renamed.txt on disk")

    # Delete: the item goes to the Trash; Ctrl+Z puts it back.
    old = os.path.join(session.start, "old.txt")
    trashed = os.path.join(session.work, "share", "Trash", "files", "old.txt")
    listing = listing_of(session, "Start")
    session.select(listing, "old.txt")
    session.key("Delete")
    wait_until(lambda: not os.path.exists(old) and os.path.exists(trashed), what="old.txt in the Trash")
    wait_until(lambda: operations_ended(session), what="the move to the Trash ended")
    session.key("ctrl+z")
    wait_until(lambda: os.path.exists(old) and not os.path.exists(trashed), what="old.txt restored")
    with open(old) as f:
        if f.read() != "old.txt\n":
            raise TestFailure("the restored file lost its content")

    # Return and Enter: a folder opens in the pane.
    listing = listing_of(session, "Start")
    session.select(listing, "Folder A")
    session.key("Return")
    inside = listing_of(session, "Folder A")
    session.wait_for_items(inside, ["a.txt"])
    session.screenshot(f"{view_name}-return")
    session.key("ctrl+bracketleft")
    # A busy dozi reads the key late, and going back clears the selection: a click made before
    # (the columns view shows Start's list while still in Folder A) or while Start is listed
    # again is lost. Back in Start, with its items listed, the click holds.
    wait_until(lambda: not showing_controls(session, lambda c: c.role == "list" and c.name == "Files in Folder A"),
               what="the pane back in Start")
    listing = listing_of(session, "Start")
    session.wait_for_items(listing, ["Folder A", "Folder B", "old.txt", "renamed.txt"])
    session.select(listing, "Folder B")
    session.key("KP_Enter")
    session.wait_for_items(listing_of(session, "Folder B"), ["b.txt"])


def test_keys_in_icons(session):
    keys_in_view(session, "ctrl+1", "icons")


def test_keys_in_list(session):
    keys_in_view(session, "ctrl+2", "list")


def test_keys_in_columns(session):
    keys_in_view(session, "ctrl+3", "columns")


def test_keys_in_gallery(session):
    keys_in_view(session, "ctrl+4", "gallery")


def test_keys_on_nothing_selected_and_in_a_field(session):
    """No selection: the keys change nothing. In the search field Delete edits the text and
    Return does not open the selected folder."""
    make_start(session)
    session.launch()
    listing = listing_of(session, "Start")
    session.wait_for_items(listing, ["Folder A", "Folder B", "notes.txt", "old.txt"])
    before = sorted(os.listdir(session.start))
    session.focus_window()
    for key in ("F2", "Delete", "Return"):
        session.key(key)
    session.select(listing, "Folder A")
    session.key("ctrl+f")
    field = wait_until(lambda: next(iter(showing_controls(session, lambda c: c.role == "text"
                                                          and "search" in c.name.lower())), None),
                       what="the search field")
    session.type_text("old")
    session.key("Home", "Delete", "Return")
    wait_until(lambda: field.text() == "ld", what="Delete edited the search text")
    if sorted(os.listdir(session.start)) != before:
        raise TestFailure("a key changed the folder")
    if showing_controls(session, lambda c: c.role == "list" and c.name == "Files in Folder A"):
        raise TestFailure("Return in the search field opened the selected folder")


def test_a_new_window_gives_its_files_the_keys(session):
    """No click first: End in a window just opened selects the folder's last item."""
    make_start(session)
    session.launch()
    listing = listing_of(session, "Start")
    session.wait_for_items(listing, ["Folder A", "Folder B", "notes.txt", "old.txt"])
    session.focus_window()
    session.key("End")
    wait_until(lambda: "selected" in session.item(listing, "old.txt").states(), what="old.txt selected by End")
