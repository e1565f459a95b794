"""Windows and sheets fit the screen they open on, under openbox, which (unlike xfwm4) leaves a
window larger than the screen as it is: the first file window on laptop and netbook screens, a
file window whose size was saved on a larger screen, the settings, Space Review, Creative Tools
and introduction windows and the sheets of the main road, each with its action buttons on the
screen. Read from the window manager's own frame of each window and the buttons' extents."""

import base64
import os
import re
import struct
import subprocess

from harness import (TestFailure, WindowManager, find_named, resize_screen, root_property, screenshot_pixels,
                     settings_value, showing_controls, wait_until, window_ids)
from UnansweringMountTest import dead_mount, go_to


def brightness(path):
    """The mean of a screenshot's RGB values, 0 to 255."""
    pixels = screenshot_pixels(path, 0, 0, 4096, 4096)[::37]
    return sum(sum(pixel) for pixel in pixels) / (3 * len(pixels))


def set_appearance(session, choice):
    """Stores the appearance as another program would; the running dozi takes it over. Dozi
    writes the key at its start when it is absent."""
    key = "appearance.preference.v2"
    wait_until(lambda: settings_value(session, key) is not None, what=f"{key} stored")
    path = os.path.join(session.work, "config", "Dozi", "Dozi.conf")
    with open(path) as f:
        lines = [f"{key}={choice}\n" if line.startswith(key + "=") else line for line in f]
    with open(path + ".new", "w") as f:
        f.writelines(lines)
    os.replace(path + ".new", path)


def shots(session, name):
    """Screenshots in light, then in dark, which dozi is switched to and back from while the
    window stays as it is; each waits until the screen's brightness shows the switch."""
    light = brightness(session.screenshot(f"light-{name}"))
    set_appearance(session, "dark")
    wait_until(lambda: brightness(session.screenshot(f"dark-{name}")) < light - 20, interval=0.2,
               what=f"'{name}' in dark")
    set_appearance(session, "light")
    wait_until(lambda: brightness(session.screenshot(f"back-{name}")) > light - 5, interval=0.2,
               what=f"'{name}' in light again")
    os.remove(os.path.join(session.shots, f"back-{name}.png"))


def cardinals(window, name):
    out = subprocess.run(["xprop", "-id", str(window), name], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
    return [int(n) for n in re.findall(r"-?\d+", out.split("=", 1)[1])] if "=" in out else []


def title(window):
    out = subprocess.run(["xprop", "-id", str(window), "_NET_WM_NAME"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    found = re.search(r'= "(.*)"', out)
    return found.group(1) if found else ""


def client_box(window):
    out = subprocess.run(["xwininfo", "-id", str(window)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
    if "IsViewable" not in out:
        return None
    value = [int(re.search(label + r":\s+(-?\d+)", out).group(1))
             for label in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    return tuple(value)


def frame(window):
    """The window with the manager's frame around it: x, y, width, height; None until framed."""
    box = client_box(window)
    extents = cardinals(window, "_NET_FRAME_EXTENTS")
    if box is None or len(extents) != 4:
        return None
    left, right, top, bottom = extents
    x, y, width, height = box
    return x - left, y - top, width + left + right, height + top + bottom


def dozi_window(session, name):
    """Dozi's managed, viewable window of that title."""
    def found():
        for window in window_ids(root_property("_NET_CLIENT_LIST")):
            pid = cardinals(window, "_NET_WM_PID")
            if pid == [session.process.pid] and title(window) == name and client_box(window):
                return window
        return None
    return wait_until(found, what=f"dozi's '{name}' window managed")


def whole(session, name, width, height):
    """Waits until the window of that title lies whole on the width x height screen."""
    window = dozi_window(session, name)
    seen = []

    def inside():
        box = frame(window)
        seen.append(box)
        return box and box[0] >= 0 and box[1] >= 0 and box[0] + box[2] <= width and box[1] + box[3] <= height
    try:
        wait_until(inside, interval=0.2, what=f"'{name}' inside the {width}x{height} screen")
    except Exception:
        raise TestFailure(f"'{name}' is not inside the {width}x{height} screen: frame {seen[-1]}")
    return window


# What a window's buttons and tabs read as.
BUTTONS = {"push button", "toggle button", "page tab", "radio button"}


def on_screen(session, roles, name, width, height, prefix=False):
    """A control found by name (or the start of it) lies whole on the screen."""
    control = find_named(session, name, roles, prefix=prefix, showing=True)
    x, y, w, h = control.extents()
    if x < 0 or y < 0 or x + w > width or y + h > height:
        raise TestFailure(f"'{name}' at {(x, y, w, h)} is off the {width}x{height} screen")


def start(session):
    for name in ("notes.txt", "report.pdf"):
        with open(os.path.join(session.start, name), "w") as f:
            f.write(name)
    session.launch(DOZI_APPEARANCE="light")
    listing = wait_until(lambda: next(iter(session.find_all("list", "Files in Start", showing=True)), None),
                         what="the Start list")
    session.wait_for_items(listing, ["notes.txt", "report.pdf"])
    return listing


def from_files_menu(session, entry):
    session.click(session.find("menu item", "Files"))
    session.click(wait_until(lambda: next(iter(session.find_all("menu item", entry, showing=True)), None),
                             what=f"'{entry}' in the Files menu"))


def closed(session, name):
    wait_until(lambda: not any(title(w) == name for w in window_ids(root_property("_NET_CLIENT_LIST"))),
               what=f"'{name}' closed")


def fits(session, name, buttons, width, height, shot):
    """The window of that title lies whole on the screen with its action buttons (names, or
    (name, True) for the start of one) on screen too."""
    whole(session, name, width, height)
    for button in buttons:
        text, prefix = button if isinstance(button, tuple) else (button, False)
        on_screen(session, BUTTONS, text, width, height, prefix=prefix)
    shots(session, f"{width}x{height}-{shot}")


def file_window_fits(session, width, height):
    """The first file window lies whole on the screen with its sidebar's (or rail's) Settings and
    Desktop Shelves, Organise and the search field."""
    start(session)
    whole(session, "Start", width, height)
    for name in ("Settings", "Desktop Shelves", "Organise"):
        on_screen(session, BUTTONS, name, width, height)
    on_screen(session, {"text"}, "Search Start", width, height)
    shots(session, f"{width}x{height}-file-window")


def windows_fit(session, width, height):
    """The file window with its sidebar buttons and the pane's Organise, Settings, Space Review,
    Creative Tools and the introduction's pages."""
    resize_screen(width, height)
    with WindowManager("openbox", session.work):
        file_window_fits(session, width, height)

        session.key("ctrl+comma")
        fits(session, "Dozi Settings", ["General", "Advanced"], width, height, "settings")
        session.key("ctrl+w")
        session.focus_window()

        for entry, name, buttons in (("Space Review…", "Space Review", ["Scan Folder", "Close"]),
                                     ("Asset Lens & Folder Checkpoints…", "Creative Tools", ["Done"])):
            from_files_menu(session, entry)
            fits(session, name, buttons, width, height, name.split()[0].lower())
            if name == "Space Review":
                session.click(find_named(session, "Exact Duplicates", showing=True))
                fits(session, name, ["Scan This Folder", "Close"], width, height, "duplicates")
            session.key("Escape")
            closed(session, name)
        session.stop()

        # The first-run introduction over the first window, page by page.
        os.remove(os.path.join(session.work, "config", "Dozi", "Dozi.conf"))
        session.launch(DOZI_APPEARANCE="light", DOZI_FRESH_CONFIG="1")
        wait_until(lambda: next(iter(session.find_all("push button", "Skip Introduction", showing=True)), None),
                   what="the introduction")
        whole(session, "Start", width, height)
        for page, button in enumerate(("Continue", "Continue", "Finish")):
            fits(session, "Welcome to Dozi", ["Skip Introduction", button], width, height, f"introduction-{page + 1}")
            if button == "Continue":
                session.click(find_named(session, "Continue", {"push button"}, showing=True))
            if page == 0:
                find_named(session, "Make yourself at home", prefix=True, showing=True)
        wait_until(lambda: showing_controls(session, lambda c: c.name == "Rename, F2"), what="the Rename row")


def sheets_fit(session, width, height):
    """The sheets of the main road: New Folder, Rename and its review, Tags, View Options, Connect
    to Server, Review Tidy Plan, Activity and Smart Clean."""
    resize_screen(width, height)
    with WindowManager("openbox", session.work):
        listing = start(session)
        whole(session, "Start", width, height)

        def sheet(open_sheet, name, buttons, shot, close="Escape", refocus=True):
            open_sheet()
            fits(session, name, buttons, width, height, shot)
            if close:
                session.key(close)
                closed(session, name)
                # Not where closing opens the next sheet: focusing the file window then could
                # take the keyboard from that sheet as it opens.
                if refocus:
                    session.focus_window()

        sheet(lambda: session.key("ctrl+shift+n"), "New Folder", ["Create Folder", "Cancel"], "new-folder")
        session.click(session.item(listing, "notes.txt"))
        session.ctrl_click(session.item(listing, "report.pdf"))
        wait_until(lambda: all("selected" in session.item(listing, n).states() for n in ("notes.txt", "report.pdf")),
                   what="both files selected")
        sheet(lambda: session.key("F2"), "Rename", ["Review Rename", "Cancel"], "rename", close="Return",
              refocus=False)
        sheet(lambda: None, "Review Rename", [("Rename ", True), "Cancel"], "review")
        session.right_click(session.item(listing, "notes.txt"))
        sheet(lambda: session.click(find_named(session, "Tags…", {"menu item"}, showing=True)), "Tags",
              ["Save Tags", "Cancel"], "tags")
        sheet(lambda: session.key("ctrl+j"), "View Options", ["Done"], "view-options")
        sheet(lambda: session.key("ctrl+k"), "Connect to Server", ["Connect", "Cancel"], "connect")
        session.click(find_named(session, "Organise", {"push button"}, showing=True))
        sheet(lambda: session.click(find_named(session, "Review Tidy Plan…", {"menu item"}, showing=True)),
              "Review Tidy Plan", [("Move ", True), "Cancel"], "tidy")
        sheet(lambda: from_files_menu(session, "Activity & Recovery…"), "Activity & Recovery", ["Done"], "activity")
        sheet(lambda: from_files_menu(session, "Smart Clean…"), "Smart Clean",
              ["Scan Folder", "Close", "Review Selected for Trash…"], "smart-clean")


def test_every_window_fits_a_1024x600_screen_under_openbox(session):
    windows_fit(session, 1024, 600)


def test_every_sheet_fits_a_1024x600_screen_under_openbox(session):
    sheets_fit(session, 1024, 600)


def test_every_window_fits_a_1366x768_screen_under_openbox(session):
    windows_fit(session, 1366, 768)


def test_every_sheet_fits_a_1366x768_screen_under_openbox(session):
    sheets_fit(session, 1366, 768)


def small_screen_fits(session, width, height, dead):
    """Below 800x600 the file window lies whole on the screen, and so does Space Review, with its
    empty panel before a scan and its progress panel while the scan waits on `dead`, a folder of
    a mount that stopped answering (None where no mount can be made here)."""
    resize_screen(width, height)
    with WindowManager("openbox", session.work):
        file_window_fits(session, width, height)
        if dead:
            go_to(session, dead)
            whole(session, os.path.basename(dead), width, height)
        from_files_menu(session, "Space Review…")
        fits(session, "Space Review", ["Choose Location", "Scan Folder", "Close"], width, height, "space-review")
        if dead:
            session.click(find_named(session, "Scan Folder", {"push button"}, showing=True))
            find_named(session, "Reading local metadata…", showing=True)
            fits(session, "Space Review", ["Stop Scan", "Close"], width, height, "space-review-scanning")
        session.stop()


def test_the_file_window_and_space_review_fit_screens_below_800x600(session):
    mount = dead_mount(session, 1)
    try:
        for width, height in ((800, 560), (640, 480)):
            small_screen_fits(session, width, height, mount.folder(1) if mount else None)
    finally:
        if mount:
            mount.stop()


def test_downloads_groups_keep_clear_of_their_caption_on_a_1024x700_screen(session):
    """Downloads as the first window shows it on a 1024x700 screen, with a subfolder's card and
    then with the path field open: the caption under the group cards never lies over them."""
    resize_screen(1024, 700)
    downloads = os.path.join(session.home, "Downloads")
    os.makedirs(os.path.join(downloads, "Installers"))
    for name in ("photo.png", "report.pdf", "song.mp3", "setup_tool_1.2.deb"):
        with open(os.path.join(downloads, name), "w") as f:
            f.write(name)
    with WindowManager("openbox", session.work):
        session.launch(DOZI_APPEARANCE="light", DOZI_START_DIRECTORY=downloads)
        whole(session, "Downloads", 1024, 700)
        strip = find_named(session, "Groups", showing=True)
        caption = find_named(session, "Virtual groups only change this view.", prefix=True, showing=True)

        def clear(what):
            cards = wait_until(lambda: [c for c in session.find_all("push button", within=strip)
                                        if "group" in (c.name or "") or "folders" in (c.name or "")],
                               what="the group cards")
            cx, cy, cw, ch = caption.extents()
            for control in [strip] + cards:
                x, y, w, h = control.extents()
                if y + h > cy:
                    raise TestFailure(f"{what}: the caption at {(cx, cy, cw, ch)} lies over '{control.name}' at "
                                      f"{(x, y, w, h)}")
            shots(session, f"1024x700-downloads-{what.replace(' ', '-')}")
        clear("with a subfolder")
        session.key("ctrl+l")
        find_named(session, "Path", {"text"}, showing=True)
        clear("with the path field")


def saved_frame_size(session):
    """The width and height of the frame kept under "Dozi.FileWindow" (Qt's saved geometry: a
    magic number, a version, then the frame as left, top, right, bottom), or None."""
    value = settings_value(session, "Dozi.FileWindow")
    if not value:
        return None
    data = base64.b64decode(value.strip('"'))
    left, top, right, bottom = struct.unpack(">iiii", data[8:24])
    return right - left + 1, bottom - top + 1


def test_a_window_saved_on_a_larger_screen_fits_a_smaller_one(session):
    """A new window's size is kept under "Dozi.FileWindow"; saved large on a 1600x1000 screen and
    opened again on a 1024x600 one (the netbook without its monitor), it opens whole."""
    with WindowManager("openbox", session.work):
        start(session)
        session.key("ctrl+n")
        windows = wait_until(lambda: [w for w in window_ids(root_property("_NET_CLIENT_LIST"))
                                      if cardinals(w, "_NET_WM_PID") == [session.process.pid]
                                      and title(w) == "Start" and client_box(w)][1:] or None,
                             what="a second file window")
        second = windows[0]
        subprocess.run(["xdotool", "windowsize", str(second), "1560", "940"], check=True)
        wait_until(lambda: client_box(second)[2:] == (1560, 940), interval=0.2, what="the second window made large")
        subprocess.run(["xdotool", "windowclose", str(second)], check=False)
        wait_until(lambda: client_box(second) is None, what="the second window closed")
        wait_until(lambda: (saved_frame_size(session) or (0, 0))[0] >= 1500,
                   what=lambda: f"the large size saved (now {saved_frame_size(session)})")
        session.stop()
    resize_screen(1024, 600)
    with WindowManager("openbox", session.work):
        start(session)
        whole(session, "Start", 1024, 600)
        session.key("ctrl+n")
        wait_until(lambda: len([w for w in window_ids(root_property("_NET_CLIENT_LIST"))
                                if cardinals(w, "_NET_WM_PID") == [session.process.pid]
                                and title(w) == "Start" and client_box(w)]) == 2, what="the second window again")
        for window in window_ids(root_property("_NET_CLIENT_LIST")):
            if cardinals(window, "_NET_WM_PID") == [session.process.pid] and title(window) == "Start":
                box = frame(window)
                wait_until(lambda: (lambda b: b and b[0] >= 0 and b[1] >= 0 and b[0] + b[2] <= 1024
                                    and b[1] + b[3] <= 600)(frame(window)),
                           interval=0.2, what=f"window {hex(window)} inside the screen (frame {box})")
        session.screenshot("restored-1024x600")
