"""Reviewing, naming and undoing on the real dozi: two files renamed by pattern after a review
that leaves one out, a new folder named in the name sheet, and the rename undone from
Activity & Recovery. Every result is checked on disk."""

import os

from harness import TestFailure, showing_controls, wait_until


def showing_named(session, name, roles=None):
    """Every showing control named `name` (of one of `roles`)."""
    return showing_controls(session, lambda c: c.name == name and (roles is None or c.role in roles))


def field_reading(session, text):
    """The showing text field that reads `text`."""
    return wait_until(lambda: next(iter(showing_controls(session, lambda c: c.role == "text" and c.text() == text)),
                                   None), what=f"a field reading '{text}'")


def one_showing(session, name, roles=None):
    return wait_until(lambda: next(iter(showing_named(session, name, roles)), None),
                      what=f"a showing control named '{name}'")


def names_on_disk(folder):
    return sorted(os.listdir(folder))


def test_rename_two_by_pattern_review_one_new_folder_then_undo(session):
    for name in ("a.txt", "b.txt"):
        with open(os.path.join(session.start, name), "w") as f:
            f.write(name + "\n")
    session.launch()
    listing = session.find("list", "Files in Start")
    session.wait_for_items(listing, ["a.txt", "b.txt"])

    # Two items selected, F2: the name sheet for both, with the default pattern.
    session.click(session.item(listing, "a.txt"))
    session.ctrl_click(session.item(listing, "b.txt"))
    wait_until(lambda: "selected" in session.item(listing, "b.txt").states()
               and "selected" in session.item(listing, "a.txt").states(), what="two selected items")
    session.key("F2")
    one_showing(session, "Rename 2 Items")
    field_reading(session, "{name} {n}.{ext}")
    session.screenshot("name-sheet")
    session.key("Return")

    # The review: the second item left out from the keyboard, then confirmed.
    one_showing(session, "Review Rename")
    second = one_showing(session, "Include b.txt", {"check box"})
    if "checked" not in second.states():
        raise TestFailure("b.txt is not included at first")
    session.key("Tab", "space")
    wait_until(lambda: "checked" not in one_showing(session, "Include b.txt", {"check box"}).states(),
               what="b.txt left out")
    if "checked" not in one_showing(session, "Include a.txt", {"check box"}).states():
        raise TestFailure("a.txt was left out instead of b.txt")
    session.screenshot("review-one-skipped")
    session.key("Return")
    wait_until(lambda: names_on_disk(session.start) == ["a 1.txt", "b.txt"],
               what=lambda: f"'a 1.txt' and 'b.txt' on disk (now {names_on_disk(session.start)})")
    with open(os.path.join(session.start, "a 1.txt")) as f:
        if f.read() != "a.txt\n":
            raise TestFailure("the renamed file's content changed")
    session.wait_for_items(listing, ["a 1.txt", "b.txt"])

    # A new folder, its name accepted as offered. No window manager hands the keyboard back
    # to the window when the sheet closes.
    session.focus_window()
    session.key("ctrl+shift+n")
    field_reading(session, "Untitled folder")
    session.key("Return")
    folder = os.path.join(session.start, "Untitled folder")
    wait_until(lambda: os.path.isdir(folder), what="'Untitled folder' on disk")

    # Undo the rename from Activity & Recovery.
    session.click(session.find("menu item", "Files"))
    entry = wait_until(lambda: next(iter(showing_named(session, "Activity & Recovery…", {"menu item"})), None),
                       what="'Activity & Recovery…' in the Files menu")
    session.click(entry)
    undo = wait_until(lambda: next(iter(showing_controls(
        session, lambda c: c.role == "push button" and c.name.startswith("Undo ") and "Rename" in c.name)), None),
        what="the Rename card's Undo")
    session.screenshot("activity")
    session.click(undo)
    wait_until(lambda: names_on_disk(session.start) == ["Untitled folder", "a.txt", "b.txt"],
               what=lambda: f"a.txt back (now {names_on_disk(session.start)})")
    with open(os.path.join(session.start, "a.txt")) as f:
        if f.read() != "a.txt\n":
            raise TestFailure("the restored file's content changed")
