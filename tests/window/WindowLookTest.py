"""What the real window shows, read from screenshots: thumbnails at full strength without any
hover, every toolbar symbol visible after a switch of appearance while running, and a name on
every control the window shows."""

import os
import subprocess

from harness import (TestFailure, find_named, screenshot_pixels, settings_value, showing_controls, wait_until,
                     xdotool)

BUTTONS = {"push button", "toggle button", "radio button", "check box"}

# Solid pictures, one colour each: PNG and JPEG.
PICTURES = {
    "red.png": (200, 40, 40),
    "green.png": (40, 170, 60),
    "blue.jpg": (40, 70, 200),
    "amber.jpg": (230, 160, 20),
}


def make_pictures(folder):
    for name, (r, g, b) in PICTURES.items():
        subprocess.run(["convert", "-size", "96x96", f"xc:rgb({r},{g},{b})", "-quality", "95",
                        os.path.join(folder, name)], check=True)


def pixels(path, x, y, width, height):
    """The RGB values of a rectangle of a screenshot, row by row."""
    return screenshot_pixels(path, x, y, width, height)


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def start(session, **environment):
    make_pictures(session.start)
    session.launch(**environment)
    listing = session.find("list", "Files in Start")
    session.wait_for_items(listing, list(PICTURES))
    session.focus_window()
    # The pointer rests outside the window: nothing is hovered.
    xdotool("mousemove", "--sync", 1590, 990)
    return listing


def centre_colours(session, listing, shot, centre_of):
    """Each picture's colour at the centre of its thumbnail, as `centre_of(x, y, w, h)` places it."""
    found = {}
    for name in PICTURES:
        x, y, w, h = session.item(listing, name).extents()
        cx, cy = centre_of(x, y, w, h)
        # The middle of a 3 x 3 patch: one stray pixel of an edge changes nothing.
        patch = sorted(pixels(shot, cx - 1, cy - 1, 3, 3))
        found[name] = patch[4]
    return found


def expect_thumbnails(session, listing, name, centre_of):
    def settled():
        shot = session.screenshot(name)
        found = centre_colours(session, listing, shot, centre_of)
        return all(near(found[n], PICTURES[n], 12) for n in PICTURES), found
    # Thumbnails arrive off the main thread; once there they must be whole without a hover.
    result = {}

    def whole():
        ok, found = settled()
        result["found"] = found
        return ok
    try:
        wait_until(whole, interval=0.5, what="every thumbnail at its picture's colour")
    except TestFailure:
        raise TestFailure(f"thumbnail centres {result.get('found')} differ from {PICTURES}")


def test_thumbnails_are_whole_without_hover(session):
    listing = start(session)
    # Icon view: the thumbnail sits 14 points below the tile's top, (h - 98) high, centred.
    expect_thumbnails(session, listing, "thumbnails-grid",
                      lambda x, y, w, h: (x + w // 2, y + 14 + (h - 98) // 2))
    # List view: a 36-point icon 6 points from the row's leading edge.
    session.key("ctrl+2")
    listing = session.find("list", "Files in Start")
    expect_thumbnails(session, listing, "thumbnails-list", lambda x, y, w, h: (x + 6 + 18, y + h // 2))


def test_thumbnails_in_dark_are_whole(session):
    listing = start(session, DOZI_APPEARANCE="dark")
    expect_thumbnails(session, listing, "thumbnails-grid-dark",
                      lambda x, y, w, h: (x + w // 2, y + 14 + (h - 98) // 2))


def toolbar_buttons(session):
    """The toolbar's buttons on screen, with their extents."""
    toolbar = session.find("tool bar", "Toolbar")
    found = []
    for role in BUTTONS:
        for control in session.find_all(role, within=toolbar):
            x, y, w, h = control.extents()
            if w > 4 and h > 4 and "showing" in control.states():
                found.append((control.name, (x, y, w, h)))
    return found


def unseen_buttons(session, shot):
    """The toolbar buttons whose extents hold only their background colour."""
    unseen = []
    for name, (x, y, w, h) in toolbar_buttons(session):
        patch = pixels(shot, x, y, w, h)
        background = patch[0]
        distinct = sum(1 for p in patch if max(abs(a - b) for a, b in zip(p, background)) > 60)
        if distinct < 6:
            unseen.append(name or "(nameless)")
    return unseen


def switch_to(session, choice):
    # Pressed again when no settings window came of it: a key that reaches a window still busy with
    # the last switch is lost on a loaded machine.
    tab = session.key_until("ctrl+comma", lambda: showing_controls(
        session, lambda c: c.name == "Appearance" and c.role == "page tab"), what="the settings window")
    session.click(tab[0])
    session.click(find_named(session, choice, BUTTONS, showing=True))
    wait_until(lambda: settings_value(session, "appearance.preference.v2") == choice.lower(),
               what=f"{choice} stored")
    session.key("ctrl+w")
    session.focus_window()


def test_switching_appearance_while_running_keeps_the_toolbar_visible(session):
    start(session, DOZI_APPEARANCE="")
    shot = session.screenshot("toolbar-light")
    assert not unseen_buttons(session, shot), unseen_buttons(session, shot)
    for choice in ("Dark", "Light", "Dark"):
        switch_to(session, choice)
        wait_until(lambda: session.find("tool bar", "Toolbar"), what="the toolbar")
        result = {}

        def visible():
            result["unseen"] = unseen_buttons(session, session.screenshot(f"toolbar-{choice.lower()}"))
            return not result["unseen"]
        try:
            wait_until(visible, interval=0.5, what="every toolbar button visible")
        except TestFailure:
            raise TestFailure(f"after switching to {choice}, toolbar buttons show nothing: {result['unseen']}")
    session.screenshot("window-dark-after-switch")


def test_every_control_shown_has_a_name(session):
    listing = start(session)
    session.click(session.item(listing, "red.png"))
    nameless = []
    roles = BUTTONS | {"menu item", "check menu item", "radio menu item", "menu", "combo box", "slider",
                       "text", "entry", "spin button"}
    for control in showing_controls(session, lambda c: c.role in roles):
        if not (control.name or "").strip():
            x, y, w, h = control.extents()
            nameless.append(f"{control.role} at {x},{y} {w}x{h}")
    if nameless:
        raise TestFailure("controls without an accessible name: " + "; ".join(nameless))


def test_focusing_search_keeps_the_toolbar_in_place(session):
    start(session)
    before = sorted(toolbar_buttons(session))
    field = find_named(session, "Search Start", {"text", "entry"})
    session.screenshot("search-unfocused")
    session.click(field)
    wait_until(lambda: "focused" in field.states(), what="the search field focused")
    session.screenshot("search-focused")

    def controls():
        # The clear button shows with a query; the others must keep their places.
        return sorted(c for c in toolbar_buttons(session) if c[0] != "Clear search")
    before = [c for c in before if c[0] != "Clear search"]
    for step, text in (("focus", None), ("query", "re")):
        if text:
            session.type_text(text)
            wait_until(lambda: field.text() == text, what=f"the query '{text}'")
            session.screenshot("search-typed")
        after = controls()
        if after != before:
            moved = [(b, a) for b, a in zip(before, after) if b != a]
            raise TestFailure(f"toolbar controls moved on search {step}: {moved}")
