"""The Space Review window on the real dozi: a folder reviewed and one item sent to the Trash
through the operation review, a change caught before the review, and duplicate copies removed
while every member of the group is hashed again when the removal is confirmed."""

import glob
import json
import os
import sqlite3

from harness import TestFailure, showing_controls, wait_until
from SmartCleanTest import undo_from_the_keyboard


def showing(session, role, name):
    return session.find_all(role, name, showing=True)


def find_showing(session, role, name):
    return wait_until(lambda: next(iter(showing(session, role, name)), None), what=f"{role} '{name}' showing")


def find_named(session, name):
    """The showing control of that name, whatever role the toolkit gives it."""
    return wait_until(lambda: next(iter(showing_controls(session, lambda c: c.name == name)), None),
                      what=f"'{name}' showing")


def showing_prefixed(session, role, prefix):
    return [c for c in session.find_all(role) if c.name.startswith(prefix) and "showing" in c.states()]


def confirm_button(session):
    """The operation review's confirming button ("Move to Trash 1 Item")."""
    return wait_until(lambda: next(iter(showing_prefixed(session, "push button", "Move to Trash")), None),
                      what="the review's 'Move to Trash' button")


def trash(session, *parts):
    return os.path.join(session.environment["XDG_DATA_HOME"], "Trash", *parts)


def receipts(session):
    path = os.path.join(session.data, "Dozi.sqlite")
    if not os.path.exists(path):
        return []
    connection = sqlite3.connect(path)
    try:
        rows = connection.execute("SELECT value FROM records WHERE key LIKE 'operations/%'").fetchall()
    finally:
        connection.close()
    return [json.loads(bytes(row[0]) if not isinstance(row[0], str) else row[0]) for row in rows]


def open_space_review(session, expected):
    session.launch()
    listing = find_showing(session, "list", "Files in Start")
    session.wait_for_items(listing, expected)
    session.click(session.find("menu item", "Files"))
    session.click(find_showing(session, "menu item", "Space Review…"))
    find_named(session, "Space Overview")


def make_overview_folder(session):
    with open(os.path.join(session.start, "setup.dmg"), "wb") as f:
        f.write(b"installer bytes")
    with open(os.path.join(session.start, "Screen Recording 1.mov"), "wb") as f:
        f.write(b"\0" * 4096)
    with open(os.path.join(session.start, "big.bin"), "wb") as f:
        f.truncate(500_000_000)


def scan_and_tick_setup(session):
    session.screenshot("overview-empty")
    session.click(find_showing(session, "push button", "Scan Folder"))
    tick = find_showing(session, "check box", "Select setup.dmg")
    session.click(tick)
    wait_until(lambda: showing_prefixed(session, "label", "1 selected · "), what="the footer's '1 selected · …'")


def test_overview_sends_one_item_to_the_trash(session):
    make_overview_folder(session)
    session.environment["DOZI_APPEARANCE"] = "light"
    open_space_review(session, ["Screen Recording 1.mov", "big.bin", "setup.dmg"])
    scan_and_tick_setup(session)
    session.screenshot("overview-results-light")
    session.click(find_showing(session, "push button", "Review for Trash…"))
    session.click(confirm_button(session))
    wait_until(lambda: os.path.exists(trash(session, "files", "setup.dmg")) and os.path.exists(trash(session, "info", "setup.dmg.trashinfo")),
               what="setup.dmg and its .trashinfo in the Trash")
    for name in ("Screen Recording 1.mov", "big.bin"):
        if not os.path.exists(os.path.join(session.start, name)):
            raise TestFailure(f"{name} moved")
    if os.path.exists(os.path.join(session.start, "setup.dmg")):
        raise TestFailure("setup.dmg is still in the folder")
    if sorted(os.listdir(trash(session, "files"))) != ["setup.dmg"]:
        raise TestFailure(f"the Trash holds {os.listdir(trash(session, 'files'))}")
    wait_until(lambda: any(r.get("status") == "completed" and r.get("kind") == "trash" for r in receipts(session)),
               what="a completed trash receipt")
    undo_from_the_keyboard(session, "setup.dmg")


def test_overview_catches_a_change_before_the_review(session):
    make_overview_folder(session)
    session.environment["DOZI_APPEARANCE"] = "dark"
    open_space_review(session, ["Screen Recording 1.mov", "big.bin", "setup.dmg"])
    scan_and_tick_setup(session)
    session.screenshot("overview-results-dark")
    os.utime(os.path.join(session.start, "setup.dmg"), (1_500_000_000, 1_500_000_000))
    session.click(find_showing(session, "push button", "Review for Trash…"))
    find_showing(session, "label", "setup.dmg changed since the review. Scan this folder again.")
    session.screenshot("overview-error-dark")
    if not os.path.exists(os.path.join(session.start, "setup.dmg")):
        raise TestFailure("setup.dmg moved")
    if glob.glob(trash(session, "files", "*")):
        raise TestFailure("something went to the Trash")


def make_duplicates(session):
    with open(os.path.join(session.start, "a.bin"), "wb") as f:
        f.write(b"A" * 5000)
    with open(os.path.join(session.start, "copy.bin"), "wb") as f:
        f.write(b"A" * 5000)
    with open(os.path.join(session.start, "c.bin"), "wb") as f:
        f.write(b"C" * 5000)


def review_copy(session, appearance):
    make_duplicates(session)
    session.environment["DOZI_APPEARANCE"] = appearance
    open_space_review(session, ["a.bin", "c.bin", "copy.bin"])
    session.click(find_named(session, "Exact Duplicates"))
    session.click(find_showing(session, "push button", "Scan This Folder"))
    find_showing(session, "label", "1 exact duplicate group")
    session.click(find_showing(session, "check box", "Review removal of copy.bin"))
    kept = find_showing(session, "check box", "Review removal of a.bin")
    wait_until(lambda: "enabled" not in kept.states(), what="a.bin's box disabled")
    session.screenshot(f"duplicates-{appearance}")
    session.click(find_showing(session, "push button", "Review 1 Item for Trash"))
    return confirm_button(session)


def test_duplicates_refused_when_the_kept_copy_changed(session):
    confirm = review_copy(session, "dark")
    # Other bytes of the same size, the modification time put back: only the content tells.
    path = os.path.join(session.start, "a.bin")
    before = os.stat(path)
    with open(path, "r+b") as f:
        f.write(b"Z" * 5000)
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
    session.click(confirm)
    find_showing(session, "label", "a.bin changed while reviewing. Scan again before removing copies.")
    session.screenshot("duplicates-refused-dark")
    if glob.glob(trash(session, "files", "*")):
        raise TestFailure("something went to the Trash")
    if receipts(session):
        raise TestFailure("a receipt was stored")
    for name in ("a.bin", "copy.bin", "c.bin"):
        if not os.path.exists(os.path.join(session.start, name)):
            raise TestFailure(f"{name} moved")


def toggle_action(control, required=True):
    """What a screen reader or switch control does: the box's own accessibility "Toggle" action.
    A disabled box may offer none; with `required` false that is no failure."""
    action = control.accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    wanted = [i for i, name in enumerate(names) if name.lower() == "toggle"]
    if not wanted:
        if required:
            raise TestFailure(f"{control} offers no Toggle action, only {names}")
        return
    action.doAction(wanted[0])


def test_duplicate_box_follows_the_toggle_action(session):
    make_duplicates(session)
    session.environment["DOZI_APPEARANCE"] = "light"
    open_space_review(session, ["a.bin", "c.bin", "copy.bin"])
    session.click(find_named(session, "Exact Duplicates"))
    session.click(find_showing(session, "push button", "Scan This Folder"))
    find_showing(session, "label", "1 exact duplicate group")
    copy_box = find_showing(session, "check box", "Review removal of copy.bin")
    session.click(copy_box)
    find_showing(session, "push button", "Review 1 Item for Trash")
    # Unticked by the action, the copy leaves the selection; ticked again, it is back.
    toggle_action(copy_box)
    find_showing(session, "push button", "Review 0 Items for Trash")
    wait_until(lambda: "checked" not in copy_box.states(), what="copy.bin's box unticked")
    toggle_action(copy_box)
    find_showing(session, "push button", "Review 1 Item for Trash")
    toggle_action(copy_box)
    find_showing(session, "push button", "Review 0 Items for Trash")
    # The kept copy's box refuses the action as it refuses the mouse.
    kept = find_showing(session, "check box", "Review removal of a.bin")
    session.click(find_showing(session, "check box", "Review removal of copy.bin"))
    wait_until(lambda: "enabled" not in kept.states(), what="a.bin's box disabled")
    toggle_action(kept, required=False)
    session.click(find_showing(session, "push button", "Review 1 Item for Trash"))
    session.click(find_showing(session, "push button", "Move to Trash 1 Item"))
    wait_until(lambda: os.path.exists(trash(session, "files", "copy.bin")), what="copy.bin in the Trash")
    if sorted(os.listdir(trash(session, "files"))) != ["copy.bin"]:
        raise TestFailure(f"the Trash holds {os.listdir(trash(session, 'files'))}")
    for name in ("a.bin", "c.bin"):
        if not os.path.exists(os.path.join(session.start, name)):
            raise TestFailure(f"{name} moved")


def test_duplicates_copy_goes_to_the_trash(session):
    confirm = review_copy(session, "light")
    session.click(confirm)
    wait_until(lambda: os.path.exists(trash(session, "files", "copy.bin")), what="copy.bin in the Trash")
    for name in ("a.bin", "c.bin"):
        if not os.path.exists(os.path.join(session.start, name)):
            raise TestFailure(f"{name} moved")
    wait_until(lambda: any(r.get("status") == "completed" and r.get("kind") == "trash" for r in receipts(session)), what="a completed trash receipt")
    undo_from_the_keyboard(session, "copy.bin")


def test_a_localised_downloads_folder_has_older_downloads(session):
    """The Downloads folder is the one the desktop names in user-dirs.dirs, whatever it is called:
    its old files are reviewed as older downloads."""
    downloads = os.path.join(session.home, "Téléchargements")
    os.makedirs(downloads)
    with open(os.path.join(session.work, "config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')
    old = os.path.join(downloads, "old notes.txt")
    with open(old, "w") as f:
        f.write("old\n")
    os.utime(old, (1_500_000_000, 1_500_000_000))
    session.environment["DOZI_START_DIRECTORY"] = downloads
    session.launch()
    listing = find_showing(session, "list", "Files in Téléchargements")
    session.wait_for_items(listing, ["old notes.txt"])
    session.click(session.find("menu item", "Files"))
    session.click(find_showing(session, "menu item", "Space Review…"))
    find_named(session, "Space Overview")
    session.click(find_showing(session, "push button", "Scan Folder"))
    find_showing(session, "check box", "Select old notes.txt")
    wait_until(lambda: showing_prefixed(session, "label", "Last modified more than 90 days ago."),
               what="the older-downloads reason")
    session.screenshot("localised-downloads")
