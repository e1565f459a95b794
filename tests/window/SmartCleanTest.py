"""Smart Clean on the real dozi: a duplicate copy chosen with its keeper and sent to the Trash
through the operation review, the same refused when the copy changed before confirming, Empty
Trash reporting its own end, Open Trash on a new account, and a reveal from the sheet shown in a
new window. Every result is checked on disk."""

import json
import os
import sqlite3
import subprocess

from harness import TestFailure, showing_controls, wait_until


def showing(session, role, name):
    return session.find_all(role, name, showing=True)


def find_showing(session, role, name):
    return wait_until(lambda: next(iter(showing(session, role, name)), None), what=f"{role} '{name}' showing")


def find_named(session, name):
    return wait_until(lambda: next(iter(showing_controls(session, lambda c: c.name == name)), None),
                      what=f"'{name}' showing")


def find_prefixed(session, prefix):
    return wait_until(lambda: next(iter(showing_controls(session, lambda c: c.name.startswith(prefix))), None),
                      what=f"something named '{prefix}…' showing")


def trash(session, *parts):
    return os.path.join(session.environment["XDG_DATA_HOME"], "Trash", *parts)


def records(session, prefix):
    path = os.path.join(session.data, "Dozi.sqlite")
    if not os.path.exists(path):
        return []
    connection = sqlite3.connect(path)
    try:
        rows = connection.execute("SELECT value FROM records WHERE key LIKE ?", (prefix + "%",)).fetchall()
    finally:
        connection.close()
    return [json.loads(bytes(row[0]) if not isinstance(row[0], str) else row[0]) for row in rows]


def make_copies(session):
    for name in ("a.bin", "copy.bin"):
        with open(os.path.join(session.start, name), "wb") as f:
            f.write(b"A" * 5000)


def trash_a_file(session):
    """Starts dozi in the light appearance and moves Start's old.txt to the Trash with the keys;
    the path it has in the Trash."""
    with open(os.path.join(session.start, "old.txt"), "w") as f:
        f.write("old\n")
    session.environment["DOZI_APPEARANCE"] = "light"
    session.launch()
    listing = find_showing(session, "list", "Files in Start")
    session.wait_for_items(listing, ["old.txt"])
    session.click(session.item(listing, "old.txt"))
    session.key("ctrl+BackSpace")
    trashed = trash(session, "files", "old.txt")
    wait_until(lambda: os.path.exists(trashed), what="old.txt in the Trash")
    return trashed


def open_smart_clean(session, expected):
    listing = find_showing(session, "list", "Files in Start")
    session.wait_for_items(listing, expected)
    session.click(find_named(session, "Smart Clean"))
    find_named(session, "Smart Clean results")


def scroll_results(session, clicks=8):
    results = find_named(session, "Smart Clean results")
    x, y = results.centre()
    session.focus_window()
    os.system(f"xdotool mousemove {x} {y}")
    for _ in range(clicks):
        os.system("xdotool click 5")


def toggle_action(control):
    """What a screen reader or switch control does: the box's own accessibility "Toggle" action."""
    action = control.accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    wanted = [i for i, name in enumerate(names) if name.lower() == "toggle"]
    if not wanted:
        raise TestFailure(f"{control} offers no Toggle action, only {names}")
    action.doAction(wanted[0])


def tick_by_mouse(session, box):
    session.click(box)


def choose_copy_for_review(session, appearance, tick=tick_by_mouse):
    make_copies(session)
    session.environment["DOZI_APPEARANCE"] = appearance
    session.launch()
    open_smart_clean(session, ["a.bin", "copy.bin"])
    session.screenshot(f"before-scan-{appearance}")
    session.click(find_showing(session, "push button", "Scan Folder"))
    find_showing(session, "push button", "Scan Again")
    session.click(find_named(session, "Duplicate contents"))
    scroll_results(session)
    # The group's one picker (the toolkit names a combo box by its current text).
    picker = wait_until(lambda: next(iter(showing_controls(session, lambda c: c.role == "combo box")), None),
                        what="the keeper picker")
    copy_box = find_showing(session, "check box", "Select copy.bin")
    if "enabled" in copy_box.states():
        raise TestFailure("copy.bin could be chosen before a keeper was")
    # a.bin is the keeper. The picker's copies follow the group's order: step through them with
    # the keyboard until copy.bin's toggle opens (a.bin kept).
    kept = find_showing(session, "check box", "Select a.bin")
    windows = len(session.visible_windows())
    session.click(picker)
    session.key("Escape")
    # The list is a window of its own: keys sent before it closes go to it, not to the picker.
    wait_until(lambda: len(session.visible_windows()) <= windows, what="the picker's list closed")
    # The click's release can land on a copy in the opened list and choose it: start again from
    # "Choose a copy to retain".
    session.key_until("Home", lambda: picker.name == "Choose a copy to retain",
                      what="the picker back at its first row", again_after=2.0)
    for _ in range(2):
        shown = picker.name
        session.key("Down")
        # Once a keeper is chosen, the other copy's toggle opens.
        wait_until(lambda: picker.name != shown and ("enabled" in copy_box.states() or "enabled" in kept.states()),
                   what=lambda: f"a keeper chosen after '{shown}' (picker now '{picker.name}')")
        if "enabled" in copy_box.states():
            break
    wait_until(lambda: "enabled" in copy_box.states(), what="copy.bin's toggle enabled once a.bin is kept")
    if "enabled" in kept.states():
        raise TestFailure("the kept copy can be chosen")
    tick(session, copy_box)
    find_prefixed(session, "1 file selected · ")
    session.screenshot(f"results-{appearance}")
    session.click(find_showing(session, "push button", "Review Selected for Trash…"))
    return find_prefixed(session, "Move to Trash")


def test_duplicate_copy_goes_to_the_trash(session):
    confirm = choose_copy_for_review(session, "light")
    session.click(confirm)
    wait_until(lambda: os.path.exists(trash(session, "files", "copy.bin")), what="copy.bin in the Trash")
    if not os.path.exists(os.path.join(session.start, "a.bin")):
        raise TestFailure("a.bin moved")
    with open(os.path.join(session.start, "a.bin"), "rb") as f:
        if f.read() != b"A" * 5000:
            raise TestFailure("a.bin changed")
    wait_until(lambda: any(r.get("status") == "completed" and r.get("kind") == "trash"
                           for r in records(session, "operations/")), what="a completed trash receipt")
    undo_from_the_keyboard(session, "copy.bin")


def undo_from_the_keyboard(session, name):
    """Once the review has closed, the keyboard is back in the file view: Ctrl+Z, with nothing
    clicked first, brings the item back from the Trash."""
    session.key("ctrl+z")
    wait_until(lambda: os.path.exists(os.path.join(session.start, name)) and not os.path.exists(trash(session, "files", name)),
               what=f"{name} back in Start after Ctrl+Z")


def test_the_toggle_action_moves_the_selection(session):
    def tick(session, box):
        # Ticked by the mouse, unticked and ticked again by the action: the selection follows.
        session.click(box)
        find_prefixed(session, "1 file selected · ")
        toggle_action(box)
        wait_until(lambda: "checked" not in box.states(), what="copy.bin's box unticked")
        wait_until(lambda: not showing_controls(session, lambda c: c.name.startswith("1 file selected · ")),
                   what="copy.bin out of the selection")
        toggle_action(box)

    confirm = choose_copy_for_review(session, "dark", tick)
    if confirm.name != "Move to Trash 1 Item":
        raise TestFailure(f"the review offers '{confirm.name}'")
    session.click(confirm)
    wait_until(lambda: os.path.exists(trash(session, "files", "copy.bin")), what="copy.bin in the Trash")
    if not os.path.exists(os.path.join(session.start, "a.bin")):
        raise TestFailure("a.bin moved")


def test_a_changed_copy_is_refused_at_confirmation(session):
    confirm = choose_copy_for_review(session, "dark")
    path = os.path.join(session.start, "copy.bin")
    before = os.stat(path)
    with open(path, "r+b") as f:
        f.write(b"Z" * 5000)
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
    session.click(confirm)
    alert = wait_until(lambda: next(iter(showing_controls(
        session, lambda c: c.role in ("label", "text", "static") and "Scan again" in c.name)), None),
        what="the window's alert with the validation error")
    session.screenshot("refused-dark")
    if os.listdir(trash(session, "files")) if os.path.isdir(trash(session, "files")) else []:
        raise TestFailure("something went to the Trash")
    if records(session, "operations/"):
        raise TestFailure("a receipt was stored")
    for name in ("a.bin", "copy.bin"):
        if not os.path.exists(os.path.join(session.start, name)):
            raise TestFailure(f"{name} moved")
    del alert


def other_trash_folders(session):
    """Trash folders of this user on mounts outside the case's own folders."""
    uid = os.getuid()
    found = []
    with open("/proc/self/mountinfo") as f:
        tops = {line.split()[4] for line in f}
    for top in tops:
        for candidate in (os.path.join(top, ".Trash-%d" % uid), os.path.join(top, ".Trash", str(uid))):
            if os.path.isdir(candidate) and not os.path.realpath(candidate).startswith(os.path.realpath(session.work)):
                found.append(candidate)
    return found


def test_empty_trash_reports_its_end_without_asking(session):
    others = other_trash_folders(session)
    if others:
        print(f"SKIPPED: this user has Trash folders outside the case: {others}; no test empties a real Trash")
        return
    trash_a_file(session)

    open_smart_clean(session, [])
    session.click(find_showing(session, "push button", "Empty Trash…"))
    yes = find_showing(session, "push button", "Empty Trash Permanently")
    session.screenshot("question-empty")
    session.click(yes)
    wait_until(lambda: os.listdir(trash(session, "files")) == [] and os.listdir(trash(session, "info")) == [],
               what="the Trash's files and info empty")
    find_prefixed(session, "Dozi emptied the Trash. Queued file operations may continue.")
    session.screenshot("panel-emptied")
    if showing(session, "push button", "Release Operations…"):
        raise TestFailure("the user is asked to release operations after an emptying Dozi saw end")

    def recorded():
        return any(r.get("kind") == "emptyTrash" and r.get("status") == "outcomeRecorded"
                   and r.get("outcome") == "Dozi emptied the Trash. Nothing was left in it."
                   for r in records(session, "systemOperations/"))
    wait_until(recorded, what="the emptying's outcome recorded in its system receipt")


def test_open_trash_on_a_new_account_shows_the_empty_trash(session):
    if os.path.exists(trash(session)):
        raise TestFailure("the case's Trash exists before the test")
    session.environment["DOZI_APPEARANCE"] = "light"
    session.launch()
    open_smart_clean(session, [])
    session.click(find_showing(session, "push button", "Open Trash"))
    find_showing(session, "list", "Files in Trash")
    find_named(session, "Opened the Trash. Opening it does not remove anything.")
    for folder in (trash(session), trash(session, "files"), trash(session, "info")):
        mode = os.stat(folder).st_mode & 0o777
        if mode != 0o700:
            raise TestFailure(f"{folder} was made with mode {oct(mode)}")
    session.screenshot("open-trash-new-account")


def test_the_trash_opened_is_titled_trash_and_keeps_its_items(session):
    """Open Trash shows a window titled "Trash" whose items are not offered to the Trash again:
    no Move to Trash in their menu nor in Edit, and Delete leaves them where they are."""
    trashed = trash_a_file(session)
    open_smart_clean(session, [])
    session.click(find_showing(session, "push button", "Open Trash"))
    inside = find_showing(session, "list", "Files in Trash")
    window = wait_until(lambda: next((c for c in session.application().children()
                                      if c.name == "Trash" and "showing" in c.states()), None),
                        what="a window titled Trash")
    session.wait_for_items(inside, ["old.txt"])
    session.select(inside, "old.txt")
    session.open_menu(lambda: session.right_click(session.item(inside, "old.txt")))
    find_showing(session, "menu item", "Get Info")
    session.screenshot("trash-menu")
    if showing(session, "menu item", "Move to Trash"):
        raise TestFailure("an item in the Trash is offered Move to Trash")
    session.key("Escape")
    session.key("Delete")
    # The Edit menu, opened after the key, shows what the key met.
    edit = session.find("menu item", "Edit", within=window)
    session.click(edit)

    def item(name):
        return next(iter(session.find_all("menu item", name, within=edit)), None)
    # Duplicate, offered for the selection, shows the menu read for it.
    wait_until(lambda: item("Duplicate") and "enabled" in item("Duplicate").states(), what="Edit › Duplicate offered")
    session.screenshot("trash-edit-menu")
    if "enabled" in wait_until(lambda: item("Move to Trash"), what="Edit › Move to Trash").states():
        raise TestFailure("Edit offers Move to Trash for an item in the Trash")
    session.key("Escape")
    if not os.path.exists(trashed) or len(os.listdir(trash(session, "info"))) != 1:
        raise TestFailure(f"Delete in the Trash moved its item: {os.listdir(trash(session, 'files'))}")


def test_reveal_from_the_sheet_opens_a_window_in_front(session):
    sub = os.path.join(session.start, "sub")
    os.makedirs(sub)
    for name in ("a.bin", "copy.bin"):
        with open(os.path.join(sub, name), "wb") as f:
            f.write(b"A" * 5000)
    session.environment["DOZI_APPEARANCE"] = "light"
    session.launch()
    open_smart_clean(session, ["sub"])
    session.click(find_showing(session, "push button", "Scan Folder"))
    find_showing(session, "push button", "Scan Again")
    session.click(find_named(session, "Duplicate contents"))
    scroll_results(session)
    session.click(find_showing(session, "push button", "Reveal copy.bin"))

    revealed = find_showing(session, "list", "Files in sub")
    item = wait_until(lambda: session.item(revealed, "copy.bin"), what="copy.bin in the new window")
    wait_until(lambda: "selected" in item.states(), what="copy.bin selected")
    windows = [c for c in session.application().children() if c.role in ("frame", "filler")]
    if len(windows) < 2:
        raise TestFailure(f"expected a second window, found {windows}")

    def focused():
        name = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout.strip()
        return name.startswith("sub")
    wait_until(focused, what="the new window on sub in front")
    session.screenshot("revealed-in-new-window")
    # The window under the sheet kept its folder: closing the sheet shows Start again.
    if not showing(session, "push button", "Scan Again"):
        raise TestFailure("the sheet went away")
    session.click(find_showing(session, "push button", "Close"))
    wait_until(lambda: showing(session, "list", "Files in Start"), what="the first window still on Start")
