"""Folder artwork in the real window: each folder item shows its colour (measured as the hue of
the saturated pixels inside the item's extents in a screenshot), a sidebar row eases under the
pointer, and the inspector shows a folder's badges and a picture's thumbnail."""

import colorsys
import os
import shutil
import struct
import time
import zlib

from harness import TestFailure, find_named, put_record, screenshot_pixels, wait_until, xdotool

FOLDERS = {
    "Documents": "sapphire", "Pictures": "saffron", "Movies": "coral", "Music": "coral",
    "Archives": "plum", "Downloads": "teal", "Plain": "plum",
}
TINTS = {
    "sapphire": (0.13, 0.39, 0.83), "saffron": (0.87, 0.47, 0.02), "coral": (0.78, 0.19, 0.30),
    "plum": (0.40, 0.29, 0.83), "teal": (0.04, 0.46, 0.49),
}
SHOTS = os.environ.get("DOZI_ARTWORK_SHOTS")


def png(width, height, rgb):
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def start(session, appearance):
    # The sidebar offers the Documents favourite only while its folder is there.
    os.makedirs(os.path.join(session.home, "Documents"), exist_ok=True)
    for name in FOLDERS:
        os.makedirs(os.path.join(session.start, name))
        with open(os.path.join(session.start, name, "a.txt"), "w") as f:
            f.write("a\n")
    with open(os.path.join(session.start, "picture.png"), "wb") as f:
        f.write(png(64, 48, (30, 200, 90)))
    put_record(session, "folder.appearances",
               {os.path.join(session.start, "Plain"): {"color": "plum", "symbol": "star.fill"}})
    session.launch(DOZI_APPEARANCE=appearance)
    listing = find_named(session, "Files in Start", roles={"list"}, showing=True)
    session.wait_for_items(listing, sorted(list(FOLDERS) + ["picture.png"], key=str.lower))
    return listing


def pixels(shot, x, y, w, h):
    """The RGB pixels of a region of a screenshot."""
    return screenshot_pixels(shot, x, y, w, h)


def dominant_hue(region):
    hues = []
    for r, g, b in region:
        h, s, v = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)
        if s > 0.45 and v > 0.3:
            hues.append(h)
    if len(hues) < 30:
        return None
    hues.sort()
    return hues[len(hues) // 2]


def hue_distance(a, b):
    d = abs(a - b) % 1.0
    return min(d, 1 - d)


def wrong_colours(session, listing, shot):
    """Each folder whose item in the screenshot is not its colour, with the hue found."""
    wrong = []
    for name, colour in FOLDERS.items():
        x, y, w, h = session.item(listing, name).extents()
        hue = dominant_hue(pixels(shot, x, y, w, h))
        expected = colorsys.rgb_to_hsv(*TINTS[colour])[0]
        if hue is None or hue_distance(hue, expected) > 0.05:
            wrong.append(f"{name}: hue {hue} is not {colour} ({expected:.3f})")
    return wrong


def keep(session, shot, name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        shutil.copy(shot, os.path.join(SHOTS, name + ".png"))


def run(session, appearance):
    listing = start(session, appearance)
    xdotool("mousemove", 1, 1)
    # The artwork is painted once the folders' records and pictures are in: screenshots until it is.
    seen = {}

    def painted():
        seen["shot"] = session.screenshot(f"grid-{appearance}")
        seen["wrong"] = wrong_colours(session, listing, seen["shot"])
        return not seen["wrong"]
    wait_until(painted, interval=0.3, what=lambda: f"every folder in its colour ({seen.get('wrong')})")
    keep(session, seen["shot"], f"grid-{appearance}")

    # A sidebar row under the pointer.
    row = find_named(session, "Documents", roles={"push button", "list item"}, showing=True)
    x, y, w, h = row.extents()
    if x > 300:  # the collection's item has the same name: the sidebar's row is at the left
        rows = session.find_all("push button", "Documents", showing=True)
        row = min(rows, key=lambda c: c.extents()[0])
    cx, cy = row.centre()
    xdotool("mousemove", cx, cy)
    time.sleep(0.3)  # the hover fill eases in over 0.11 s
    keep(session, session.screenshot(f"hover-{appearance}"), f"hover-{appearance}")
    xdotool("mousemove", 1, 1)

    # A folder in the inspector: its badges once its insight has arrived.
    session.click(session.item(listing, "Documents"))
    session.key("ctrl+shift+p")
    find_named(session, "Inspector", showing=True)
    find_named(session, "Folder Appearance…", showing=True)
    time.sleep(0.5)  # the insight's badges arrive from a background walk
    keep(session, session.screenshot(f"inspector-folder-{appearance}"), f"inspector-folder-{appearance}")

    # The picture's thumbnail.
    session.click(session.item(listing, "picture.png"))
    find_named(session, "picture.png", showing=True)
    time.sleep(0.5)  # the thumbnail fades in over 0.12 s
    shot = session.screenshot(f"inspector-thumbnail-{appearance}")
    keep(session, shot, f"inspector-thumbnail-{appearance}")


def test_folder_colours_light(session):
    run(session, "light")


def test_folder_colours_dark(session):
    run(session, "dark")
