"""The Creative Tools sheet on the real dozi: a folder checkpoint captured into the store and
compared with the folder after edits, the Asset Lens on images selected in the pane, the tab
switch that discards a tool's state, and Escape. Screenshots in light and dark."""

import os
import re
import sqlite3
import struct
import zlib

from harness import ITEM_ROLES, item_name, showing_controls, wait_until, xdotool
from harness import find_named as find_any

BUTTONS = {"push button", "toggle button", "radio button", "check box"}
PANELS = {"panel", "filler", "unknown"}


def png(path, width, height, rgb):
    """A small valid PNG of one colour."""
    row = b"\x00" + bytes(rgb) * width
    raw = zlib.compress(row * height)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


def showing(session, name, roles=None, prefix=False):
    return find_any(session, name, roles, prefix=prefix, showing=True)


def showing_now(session, name, roles=None, prefix=False):
    """Whether a control of that name is showing, without waiting."""
    def named(control):
        text = control.name or ""
        return (text.startswith(name) if prefix else text == name) and (roles is None or control.role in roles)
    return bool(showing_controls(session, named))


def start(session, names, appearance="light"):
    session.launch(DOZI_APPEARANCE=appearance)
    listing = wait_until(lambda: next(iter(session.find_all("list", "Files in Start", showing=True)), None),
                         what="the Start list")
    session.wait_for_items(listing, names)
    return listing


def item(listing, name):
    found = wait_until(lambda: next((c for c in listing.children() if c.role in ITEM_ROLES and item_name(c) == name),
                                    None), what=f"item '{name}'")
    found.refind = lambda: item(listing, name)
    return found


def open_creative_tools(session):
    session.click(session.find("menu item", "Files"))
    session.click(showing(session, "Asset Lens & Folder Checkpoints…", {"menu item"}))
    return showing(session, "Inspect Selection", BUTTONS)


def checkpoint_records(session):
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"))
    try:
        return [row[0] for row in connection.execute(
            "SELECT key FROM records WHERE key LIKE 'creative.checkpoints.v1/%'")]
    finally:
        connection.close()


def extents_of(session, name, roles=None):
    return showing(session, name, roles).extents()


def checkpoints_case(session, appearance):
    for name in ("a.txt", "b.txt", "c.txt"):
        with open(os.path.join(session.start, name), "w") as f:
            f.write(name + " first\n")
    os.makedirs(os.path.join(session.start, "node_modules"))
    with open(os.path.join(session.start, "node_modules", "x.js"), "w") as f:
        f.write("x\n")
    start(session, ["a.txt", "b.txt", "c.txt", "node_modules"], appearance)
    open_creative_tools(session)
    session.screenshot(f"assetlens-empty-{appearance}")
    session.click(showing(session, "Folder Checkpoints", BUTTONS))
    capture = showing(session, "Capture Checkpoint", BUTTONS)
    showing(session, "A clear record before the next revision", None, prefix=True)
    session.screenshot(f"checkpoints-empty-{appearance}")
    session.click(capture)

    showing(session, "3 files recorded · ", None, prefix=True)
    records = wait_until(lambda: checkpoint_records(session) or None, what="the checkpoint record")
    assert len(records) == 1, records
    assert re.fullmatch(r"creative\.checkpoints\.v1/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}",
                        records[0]), records
    showing(session, "Before handoff", PANELS)
    session.screenshot(f"checkpoints-card-{appearance}")

    # Same size, other content; one removed, one added.
    with open(os.path.join(session.start, "a.txt"), "w") as f:
        f.write("a.txt FIRST\n")
    os.remove(os.path.join(session.start, "b.txt"))
    with open(os.path.join(session.start, "d.txt"), "w") as f:
        f.write("d\n")
    session.click(showing(session, "Compare with Current Folder", BUTTONS))
    for tile in ("1 Added", "1 Removed", "1 Modified", "0 Unverified"):
        showing(session, tile, PANELS)
    for path in ("a.txt", "b.txt", "d.txt"):
        showing(session, path, PANELS)
    showing(session, "Checkpoint coverage: 1 exclusion or limit", BUTTONS)
    showing(session, "Current scan coverage: 1 exclusion or limit", BUTTONS)
    session.screenshot(f"checkpoints-comparison-{appearance}")
    return records


def test_checkpoint_capture_compare_and_escape(session):
    checkpoints_case(session, "light")
    # Escape closes the sheet; it opens again on Asset Lens.
    session.key("Escape")
    wait_until(lambda: not showing_now(session, "Compare with Current Folder", BUTTONS), what="the sheet to close")
    open_creative_tools(session)
    showing(session, "Bring two exports into focus", None)
    assert not showing_now(session, "Capture Checkpoint", BUTTONS)


def test_checkpoint_comparison_in_dark(session):
    checkpoints_case(session, "dark")


def asset_lens_case(session, appearance):
    png(os.path.join(session.start, "logo@1x.png"), 100, 100, (40, 120, 200))
    png(os.path.join(session.start, "logo@2x.png"), 200, 200, (40, 120, 200))
    os.makedirs(os.path.join(session.start, "Inbox"))
    listing = start(session, ["Inbox", "logo@1x.png", "logo@2x.png"], appearance)
    session.click(item(listing, "logo@1x.png"))
    session.ctrl_click(item(listing, "logo@2x.png"))
    session.ctrl_click(item(listing, "Inbox"))
    wait_until(lambda: all("selected" in item(listing, n).states() for n in ("logo@1x.png", "logo@2x.png", "Inbox")),
               what="the three items selected")
    inspect = open_creative_tools(session)
    session.click(inspect)
    showing(session, "Different stored dimensions · ", None, prefix=True)
    showing(session, "logo: density dimensions agree · scale inferred from filenames", None)
    showing(session, "logo@1x.png", PANELS)
    showing(session, "logo@2x.png", PANELS)
    session.screenshot(f"assetlens-cards-{appearance}")


def scroll_down_over(session, control, clicks=10):
    x, y = control.centre()
    xdotool("mousemove", "--sync", x, y)
    xdotool("click", "--repeat", clicks, "--delay", 30, 5)


def test_asset_lens_inspects_the_selected_images(session):
    asset_lens_case(session, "light")
    # The rows with their boxes are below the cards.
    scroll_down_over(session, showing(session, "logo@1x.png", PANELS))
    box = showing(session, "Compare logo@2x.png", BUTTONS)
    assert "checked" in box.states()
    session.screenshot("assetlens-rows-light")
    session.click(box)
    wait_until(lambda: not showing_now(session, "Different stored dimensions · ", None, True), what="the summary to go")
    assert not showing_now(session, "logo@2x.png", PANELS)
    showing(session, "logo@1x.png", PANELS)


def test_asset_lens_in_dark(session):
    asset_lens_case(session, "dark")


def test_a_tab_switch_discards_the_other_tools_state_and_keeps_the_size(session):
    asset_lens_case(session, "light")
    picker = extents_of(session, "Asset Lens", BUTTONS)
    lens = extents_of(session, "Asset Lens", PANELS)
    session.click(showing(session, "Folder Checkpoints", BUTTONS))
    showing(session, "Capture Checkpoint", BUTTONS)
    checkpoints = extents_of(session, "Folder Checkpoints", PANELS)
    for tool in (lens, checkpoints):
        assert tool[2] == 900, tool
        # The picker's 22 points above, its 24 and the tool make the sheet's 720.
        assert tool[1] + tool[3] - (picker[1] - 22) == 720, (picker, tool)
    session.click(showing(session, "Asset Lens", BUTTONS))
    showing(session, "Bring two exports into focus", None)
    assert not showing_now(session, "Different stored dimensions · ", None, True)


def damaged_checkpoints_case(session, appearance):
    from urllib.parse import quote
    from harness import put_record
    named = "creative.checkpoints.v1/AAAAAAAA-0000-0000-0000-00000000BEEF"
    unnamed = "creative.checkpoints.v1/AAAAAAAA-0000-0000-0000-00000000DEAD"
    # One whose folder and name still read (a name that looks like markup), one that does not read at all.
    put_record(session, named, {"root": "file://" + quote(session.start), "name": "<b>Before</b> handoff"})
    put_record(session, unnamed, b'{"root": ')
    with open(os.path.join(session.start, "a.txt"), "w") as f:
        f.write("a\n")
    start(session, ["a.txt"], appearance)
    open_creative_tools(session)
    session.click(showing(session, "Folder Checkpoints", BUTTONS))
    showing(session, "Damaged checkpoints", None)
    session.screenshot(f"checkpoints-damaged-row-{appearance}")
    session.click(showing(session, "Remove Damaged Record…", BUTTONS))
    for line in ("“<b>Before</b> handoff” of this folder",
                 "Record AAAAAAAA-0000-0000-0000-00000000DEAD, whose folder cannot be read"):
        wait_until(lambda: any(line in (c.name or "") + (c.text() or "")
                               for c in session.find_all("label", showing=True)), what=f"'{line}' in the confirmation")
    showing(session, "Remove", BUTTONS)
    session.screenshot(f"checkpoints-remove-damaged-{appearance}")
    session.key("Escape")
    wait_until(lambda: not showing_now(session, "Remove", BUTTONS), what="the confirmation to close")
    assert sorted(checkpoint_records(session)) == sorted([named, unnamed]), checkpoint_records(session)
    session.click(showing(session, "Remove Damaged Record…", BUTTONS))
    session.click(showing(session, "Remove", BUTTONS))
    wait_until(lambda: not checkpoint_records(session), what="both damaged records removed")
    wait_until(lambda: not showing_now(session, "Remove Damaged Record…", BUTTONS), what="the damaged row gone")


def test_damaged_checkpoint_removal_names_each_record(session):
    damaged_checkpoints_case(session, "light")


def test_damaged_checkpoint_removal_in_dark(session):
    damaged_checkpoints_case(session, "dark")
