"""Choosing a folder's colour and symbol, and reading it at a glance, in the real window: the
sheet is reached from the item's context menu, its choices are made with real clicks, and the
result is read back from the record store's SQLite file and from the screen."""

import colorsys
import json
import os
import sqlite3
import subprocess

from harness import TestFailure, find_named, wait_until, xdotool

SHOTS = os.environ.get("DOZI_APPEARANCE_SHOTS")
PLUM = (0.40, 0.29, 0.83)


def make_start(session):
    projects = os.path.join(session.start, "Projects")
    os.makedirs(os.path.join(projects, "Deep"))
    # Twelve files and Deep: thirteen direct items.
    for i in range(12):
        with open(os.path.join(projects, f"file{i:02}.txt"), "w") as f:
            f.write("x\n")
    for i in range(30):
        with open(os.path.join(projects, "Deep", f"deep{i:02}.txt"), "w") as f:
            f.write("y\n")


def appearances(session):
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"))
    try:
        row = connection.execute("SELECT value FROM records WHERE key = 'folder.appearances'").fetchone()
        return json.loads(row[0]) if row else {}
    finally:
        connection.close()


def showing(session, role, name):
    return next(iter(session.find_all(role, name, showing=True)), None)


def wait_showing(session, role, name):
    return wait_until(lambda: showing(session, role, name), what=f"{role} '{name}' showing")


def keep(session, name):
    shot = session.screenshot(name)
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.run(["cp", shot, os.path.join(SHOTS, name + ".png")], check=True)
    return shot


def hue_in(shot, extents):
    x, y, w, h = extents
    out = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "ppm:-"],
                         check=True, stdout=subprocess.PIPE).stdout
    parts = out.split(b"\n", 3)
    width, height = (int(v) for v in parts[1].split())
    data = parts[3]
    hues = []
    for i in range(0, width * height * 3, 3):
        hh, s, v = colorsys.rgb_to_hsv(data[i] / 255, data[i + 1] / 255, data[i + 2] / 255)
        if s > 0.45 and v > 0.3:
            hues.append(hh)
    hues.sort()
    return hues[len(hues) // 2] if len(hues) > 30 else None


def open_sheet(session, listing):
    session.right_click(session.item(listing, "Projects"))
    session.click(wait_showing(session, "menu item", "Folder Appearance…"))
    return wait_showing(session, "push button", "Save")


def symbol_picker(session):
    """The "Symbol" picker: a combo box named by its caption (Qt names it by its current text
    when the caption is not read)."""
    from harness import walk_controls
    found = []
    walk_controls(session, lambda node: node.getRoleName() == "combo box" and found.append(node) and False)
    names = [(n.name, n.description) for n in found]
    for node in found:
        if node.name == "Symbol" or node.description == "Symbol":
            from harness import Control
            return Control(node)
    raise TestFailure(f"no Symbol picker among combo boxes {names}")


def choose_symbol(session, label):
    picker = symbol_picker(session)
    session.click(picker)
    try:
        session.click(find_named(session, label, roles={"list item", "menu item"}, showing=True))
    except TestFailure:
        names = []
        from harness import walk_controls
        walk_controls(session, lambda node: names.append((node.getRoleName(), node.name)) and False)
        raise TestFailure(f"no '{label}' among {[n for n in names if n[1]][:80]}")


def star_chosen(session):
    symbol = symbol_picker(session)
    wait_until(lambda: "Star" in (symbol.text() or "") or showing(session, "label", "Star")
               or any(c.name == "Star" for c in symbol.children()),
               what="Star shown in the Symbol picker")


def run(session, appearance):
    make_start(session)
    session.launch(DOZI_APPEARANCE=appearance)
    listing = find_named(session, "Files in Start", roles={"list"}, showing=True)
    session.wait_for_items(listing, ["Projects"])
    key = os.path.join(session.start, "Projects")

    open_sheet(session, listing)
    keep(session, f"sheet-automatic-{appearance}")
    session.click(find_named(session, "plum", showing=True))
    choose_symbol(session, "Star")
    star_chosen(session)
    keep(session, f"sheet-star-{appearance}")
    session.click(wait_showing(session, "push button", "Save"))
    wait_until(lambda: appearances(session).get(key) == {"color": "plum", "symbol": "star.fill"},
               what=lambda: f"Projects stored as plum with star.fill (now {appearances(session)})")
    xdotool("mousemove", 1, 1)
    expected = colorsys.rgb_to_hsv(*PLUM)[0]
    hues = []

    def plum():
        hues.append(hue_in(keep(session, f"grid-plum-{appearance}"), session.item(listing, "Projects").extents()))
        return hues[-1] is not None and abs(hues[-1] - expected) <= 0.05
    wait_until(plum, interval=0.3, what=lambda: f"Projects painted plum ({expected:.3f}; hues seen {hues[-3:]})")

    # Reopened: the stored choices.
    open_sheet(session, listing)
    plum = find_named(session, "plum", showing=True)
    if "checked" not in plum.states():
        raise TestFailure(f"plum is not checked: {plum.states()}")
    star_chosen(session)
    session.click(wait_showing(session, "push button", "Restore Default"))
    wait_until(lambda: key not in appearances(session), what="Projects' entry removed")

    # Folder at a Glance.
    session.click(session.item(listing, "Projects"))
    session.key("ctrl+shift+p")
    wait_showing(session, "label", "Folder at a Glance")
    wait_showing(session, "label", "13 items")
    wait_showing(session, "label", "Showing 12 of 13 items. Open the folder to see everything.")
    keep(session, f"glance-collapsed-{appearance}")
    deep = wait_showing(session, "push button", "Deep")
    session.click(deep)
    wait_showing(session, "label", "12+ more entries")
    wait_until(lambda: "expanded" in wait_showing(session, "push button", "Deep").states(),
               what="Deep reported expanded")
    keep(session, f"glance-expanded-{appearance}")
    session.click(wait_showing(session, "push button", "Open Deep"))
    find_named(session, "Files in Deep", roles={"list"}, showing=True)


def test_appearance_and_glance_light(session):
    run(session, "light")


def test_appearance_and_glance_dark(session):
    run(session, "dark")


def raw_appearances(session):
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"))
    try:
        row = connection.execute("SELECT value FROM records WHERE key = 'folder.appearances'").fetchone()
        return bytes(row[0]) if row else b""
    finally:
        connection.close()


def test_unreadable_appearance_is_kept_and_said(session):
    from harness import put_record
    make_start(session)
    # An entry without "color" (damaged, or from a newer version) beside a readable one.
    put_record(session, "folder.appearances",
               {"/elsewhere/Later": {"symbol": "globe", "version": 3}, "/elsewhere/Sound": {"color": "coral"}})
    damaged = b'"/elsewhere/Later": {"symbol": "globe", "version": 3}'
    assert damaged in raw_appearances(session)
    session.launch()
    listing = find_named(session, "Files in Start", roles={"list"}, showing=True)
    session.wait_for_items(listing, ["Projects"])
    open_sheet(session, listing)
    text = "Some folder appearances could not be read and were left as they are."
    wait_until(lambda: any(c.name == text or text in (c.text() or "") for c in session.find_all("label")
                           if "showing" in c.states()), what="the note on unreadable appearances")
    keep(session, "sheet-unreadable-note")
    session.click(find_named(session, "plum", showing=True))
    session.click(wait_showing(session, "push button", "Save"))
    key = os.path.join(session.start, "Projects")
    wait_until(lambda: appearances(session).get(key) == {"color": "plum"},
               what=lambda: f"Projects stored as plum (now {appearances(session)})")
    stored = raw_appearances(session)
    if damaged not in stored or b'"/elsewhere/Sound"' not in stored:
        raise TestFailure(f"the stored entries changed: {stored!r}")


def damaged_record_refuses_a_change(session, appearance):
    from harness import put_record
    make_start(session)
    damaged = b'{"/elsewhere/Later": {"color": "plum", '
    put_record(session, "folder.appearances", damaged)
    session.launch(DOZI_APPEARANCE=appearance)
    listing = find_named(session, "Files in Start", roles={"list"}, showing=True)
    session.wait_for_items(listing, ["Projects"])
    open_sheet(session, listing)
    session.click(find_named(session, "plum", showing=True))
    session.click(wait_showing(session, "push button", "Save"))
    text = ("This change cannot be saved while the stored folder appearances are damaged. They were left as "
            "they are.")
    wait_until(lambda: any(c.name == text or (c.text() or "") == text for c in session.find_all("label")
                           if "showing" in c.states()), what="the refusal said in the sheet")
    # The sheet stays, with its buttons, for another choice or Cancel.
    wait_showing(session, "push button", "Save")
    keep(session, f"sheet-damaged-refusal-{appearance}")
    if raw_appearances(session) != damaged:
        raise TestFailure(f"the damaged record changed: {raw_appearances(session)!r}")


def test_damaged_appearances_refuse_a_change_light(session):
    damaged_record_refuses_a_change(session, "light")


def test_damaged_appearances_refuse_a_change_dark(session):
    damaged_record_refuses_a_change(session, "dark")
