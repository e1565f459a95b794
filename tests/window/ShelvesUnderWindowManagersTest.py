"""Desktop shelves under real window managers (openbox, xfwm4) on the real dozi under Xvfb:
the shelves stay below every normal window through clicks and workspace switches, a focused
shelf takes the menu commands' keys, and the first-run introduction stays above its window."""

import os
import re
import shutil
import subprocess

from harness import (TestFailure, WindowManager, find_named, operations_ended, root_property, showing_controls,
                     wait_until, window_ids, xdotool)

SHOTS = os.environ.get("DOZI_SHOTS", "")
SHELF_TITLE = "Dozi Desktop · "
EVERY_DESKTOP = 0xFFFFFFFF
SCREEN_WIDTH, SCREEN_HEIGHT = 1600, 1000


def desktop(session):
    return os.path.join(session.home, "Desktop")


def write(path, data=b""):
    with open(path, "wb") as f:
        f.write(data)


def fill_desktop(session):
    folder = desktop(session)
    for name in ("a.png", "b.png"):
        write(os.path.join(folder, name), b"\x89PNG\r\n\x1a\n")
    write(os.path.join(folder, "report.pdf"), b"%PDF-1.4\n")
    os.makedirs(os.path.join(folder, "Projects"), exist_ok=True)


def xprop(window, *names):
    return subprocess.run(["xprop", "-id", str(window), *names], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout


def title(window):
    found = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', xprop(window, "_NET_WM_NAME"))
    return found.group(1) if found else ""


def cardinal(window, name):
    found = re.search(r"= (\d+)", xprop(window, name))
    return int(found.group(1)) if found else None


def viewable(window):
    out = subprocess.run(["xwininfo", "-id", str(window)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
    return "IsViewable" in out


def geometry(window):
    out = subprocess.run(["xwininfo", "-id", str(window)], stdout=subprocess.PIPE, text=True, check=True).stdout
    value = {}
    for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"), ("width", "Width"),
                       ("height", "Height")):
        value[key] = int(re.search(label + r":\s+(-?\d+)", out).group(1))
    return value


def active_window():
    ids = window_ids(root_property("_NET_ACTIVE_WINDOW"))
    return ids[0] if ids else None


def dozi_windows(session, manager):
    """Dozi's managed windows as (id, title)."""
    found = []
    for window in window_ids(root_property("_NET_CLIENT_LIST")):
        if cardinal(window, "_NET_WM_PID") == session.process.pid:
            found.append((window, title(window)))
    return found


def shelves(session, manager):
    return [w for w, name in dozi_windows(session, manager) if name.startswith(SHELF_TITLE)]


def shelf(session, manager, kind):
    return wait_until(lambda: next((w for w, name in dozi_windows(session, manager) if name == SHELF_TITLE + kind),
                                   None), what=f"the {kind} shelf managed")


def file_window(session, manager):
    return wait_until(lambda: next((w for w, name in dozi_windows(session, manager)
                                    if not name.startswith(SHELF_TITLE) and viewable(w)), None),
                      what="dozi's file window managed")


def below_every_window(session, manager, window):
    """Fails unless every shelf lies below `window` in the manager's stacking order."""
    managed = shelves(session, manager) + [window]
    # A manager may write its stacking list only once it has restacked.
    order = wait_until(lambda: (lambda o: set(managed) <= set(o) and o)(manager.stacking()), interval=0.1, what=f"{manager.name}'s stacking list naming every window")
    above = [s for s in shelves(session, manager) if order.index(s) > order.index(window)]
    if above:
        names = [(hex(w), title(w)) for w in order]
        raise TestFailure(f"{manager.name}: shelves {[title(s) for s in above]} above {title(window)}; "
                          f"stacking bottom to top: {names}")


def click_at(x, y):
    xdotool("mousemove", "--sync", x, y)
    xdotool("click", 1)


def click_into(window, x_offset, y_offset):
    box = geometry(window)
    click_at(box["x"] + x_offset, box["y"] + y_offset)


def into_list(window):
    """A click on the empty part of the file window's list, near its bottom right on screen."""
    box = geometry(window)
    click_at(min(box["x"] + box["width"] - 120, SCREEN_WIDTH - 60), min(box["y"] + box["height"] - 60,
                                                                         SCREEN_HEIGHT - 60))


def wait_active(window, what):
    wait_until(lambda: active_window() == window, interval=0.1, what=lambda: f"{what} active (active: {title(active_window() or 0)})")


def switch_on(session, manager, kinds=("Folders", "Images", "Documents")):
    button = session.find("push button", "Desktop Shelves")
    x, y = button.centre()
    click_at(x, y)
    return {kind: shelf(session, manager, kind) for kind in kinds}


def make_room(window, shelf_window):
    """Moves the file window beside a shelf, so both take clicks."""
    box = geometry(shelf_window)
    xdotool("windowsize", "--sync", window, 640, 560)
    xdotool("windowmove", "--sync", window, box["x"] + box["width"] + 40, 380)


def keeps_every_workspace(session, manager, window):
    if not viewable(window):
        raise TestFailure(f"{manager.name}: {title(window)} hidden on workspace {manager.desktop()}")
    if cardinal(window, "_NET_WM_DESKTOP") != EVERY_DESKTOP:
        raise TestFailure(f"{manager.name}: {title(window)} left every workspace: "
                          f"{xprop(window, '_NET_WM_DESKTOP', '_NET_WM_STATE')}")


def stays_below(session, name, appearance):
    fill_desktop(session)
    with WindowManager(name, session.work) as manager:
        session.launch(DOZI_APPEARANCE=appearance)
        window = file_window(session, manager)
        found = switch_on(session, manager)
        below_every_window(session, manager, window)

        # A click into the file window's list raises it, never the shelves with it.
        into_list(window)
        wait_active(window, "the file window")
        below_every_window(session, manager, window)

        # A shelf that has the focus stays below, and on every workspace: focused by a click on
        # its title row, the drag handle, which a window manager's move must not outlast.
        images = found["Images"]
        make_room(window, images)
        click_into(images, 150, 27)
        wait_active(images, "the Images shelf")
        below_every_window(session, manager, window)
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            shutil.copy(session.screenshot(f"{name}-{appearance}"), os.path.join(SHOTS, f"{name}-{appearance}.png"))
        manager.switch_desktop(1)
        for each in found.values():
            wait_until(lambda: viewable(each), interval=0.1, what=lambda: f"{title(each)} shown on workspace 1")
            keeps_every_workspace(session, manager, each)
        if viewable(window):
            raise TestFailure(f"{name}: the file window shows on workspace 1")
        manager.switch_desktop(0)
        wait_until(lambda: viewable(window), interval=0.1, what="the file window back on workspace 0")
        for each in found.values():
            keeps_every_workspace(session, manager, each)
        below_every_window(session, manager, window)
        into_list(window)
        wait_active(window, "the file window")
        below_every_window(session, manager, window)


def test_shelves_stay_below_under_openbox(session):
    stays_below(session, "openbox", "dark")


def test_shelves_stay_below_under_xfwm4(session):
    stays_below(session, "xfwm4", "light")


def stays_above_its_window(session, name):
    with WindowManager(name, session.work) as manager:
        session.launch(DOZI_FRESH_CONFIG="1")
        find_named(session, "Skip Introduction", showing=True)
        windows = wait_until(lambda: (lambda w: len(w) >= 2 and w)(
            [w for w, _ in dozi_windows(session, manager) if viewable(w)]), interval=0.1, what="the introduction managed")
        introduction = next(w for w in windows if "WM_TRANSIENT_FOR(WINDOW)" in xprop(w, "WM_TRANSIENT_FOR"))
        window = next(w for w in windows if w != introduction)

        # A click on the main window beside the introduction: the window is blocked and the
        # introduction stays in front of it.
        click_into(window, 40, geometry(window)["height"] - 40)
        order = wait_until(lambda: (lambda o: {window, introduction} <= set(o) and o)(manager.stacking()), interval=0.1, what="both windows in the stacking list")
        if order.index(introduction) < order.index(window) or not viewable(introduction):
            raise TestFailure(f"{name}: the introduction went behind its window: "
                              f"{[(hex(w), title(w)) for w in order]}")
        find_named(session, "Skip Introduction", showing=True)


def test_the_introduction_stays_above_its_window_under_openbox(session):
    stays_above_its_window(session, "openbox")


def test_the_introduction_stays_above_its_window_under_xfwm4(session):
    stays_above_its_window(session, "xfwm4")


def shelf_item(session, shelf_window, name):
    """The tile of `name` on a shelf (the file window may list the same file)."""
    box = geometry(shelf_window)

    def inside(control):
        if control.role != "push button" or os.path.basename(control.accessible.description or "") != name:
            return False
        x, y, width, height = control.extents()
        return box["x"] <= x + width // 2 < box["x"] + box["width"] and box["y"] <= y + height // 2 < box["y"] + box["height"]
    found = wait_until(lambda: next(iter(showing_controls(session, inside)), None),
                       what=f"{name} on the shelf {title(shelf_window)}")
    # A shelf makes its tiles anew when its folder changes (a paste, a file arriving).
    found.refind = lambda: shelf_item(session, shelf_window, name)
    return found


def click_tile(session, shelf_window, name):
    x, y = shelf_item(session, shelf_window, name).centre()
    click_at(x, y)
    wait_active(shelf_window, title(shelf_window))


def clipboard(target="text/uri-list"):
    reply = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", target], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    return reply.stdout if reply.returncode == 0 else ""


def clipboard_names(target="text/uri-list"):
    return sorted(os.path.basename(line.strip()) for line in clipboard(target).splitlines() if line.startswith("file://"))


def test_a_focused_shelf_takes_the_command_keys(session):
    fill_desktop(session)
    folder = desktop(session)
    incoming = os.path.join(session.start, "incoming.txt")
    write(incoming, b"incoming")
    trashed = os.path.join(session.work, "share", "Trash", "files", "a.png")
    with WindowManager("openbox", session.work) as manager:
        session.launch()
        window = file_window(session, manager)
        found = switch_on(session, manager)
        images, documents = found["Images"], found["Documents"]
        make_room(window, documents)

        # Ctrl+C and Ctrl+A: done by the shelf itself, read back from the clipboard.
        click_tile(session, images, "b.png")
        xdotool("key", "ctrl+c")
        wait_until(lambda: clipboard_names() == ["b.png"], interval=0.1, what=lambda: f"b.png on the clipboard (now {clipboard_names()})")
        xdotool("key", "ctrl+a")
        xdotool("key", "ctrl+c")
        wait_until(lambda: clipboard_names() == ["a.png", "b.png"], interval=0.1, what=lambda: f"both images on the clipboard (now {clipboard_names()})")

        # Ctrl+X: handed to a file window on the Desktop, which cuts the shelf's selection; a
        # paste in the Start folder then moves it there.
        click_tile(session, documents, "report.pdf")
        xdotool("key", "ctrl+x")
        wait_until(lambda: clipboard_names() == ["report.pdf"], interval=0.1, what=lambda: f"report.pdf on the clipboard (now {clipboard_names()})")
        # Below the shelves, wide enough to show the home folder's items.
        xdotool("windowsize", "--sync", window, 1100, 620)
        xdotool("windowmove", "--sync", window, 300, geometry(documents)["y"] + geometry(documents)["height"] + 60)
        x, y = find_named(session, "Home", showing=True).centre()
        click_at(x, y)
        x, y = session.item(session.find("list", "Files in home"), "Start").centre()
        xdotool("mousemove", "--sync", x, y)
        xdotool("click", "--repeat", 2, "--delay", 80, 1)
        session.find("list", "Files in Start")
        xdotool("key", "ctrl+v")
        wait_until(lambda: os.path.exists(os.path.join(session.start, "report.pdf"))
                   and not os.path.exists(os.path.join(folder, "report.pdf")), interval=0.1, what="report.pdf moved from the Desktop to Start")

        # Ctrl+V: another program's copied file lands on the Desktop.
        subprocess.run(["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-i"],
                       input=f"file://{incoming}\n", text=True, check=True)
        click_tile(session, images, "b.png")
        xdotool("key", "ctrl+v")
        wait_until(lambda: os.path.exists(os.path.join(folder, "incoming.txt")), interval=0.1, what="incoming.txt pasted onto the Desktop")

        # Ctrl+Backspace moves the selected file to the Trash, Ctrl+Z brings it back.
        click_tile(session, images, "a.png")
        xdotool("key", "ctrl+BackSpace")
        wait_until(lambda: os.path.exists(trashed) and not os.path.exists(os.path.join(folder, "a.png")), interval=0.1, what="a.png in the Trash")
        wait_until(lambda: operations_ended(session), interval=0.1, what="the move to the Trash ended")
        click_tile(session, images, "b.png")
        xdotool("key", "ctrl+z")
        wait_until(lambda: os.path.exists(os.path.join(folder, "a.png")) and not os.path.exists(trashed), interval=0.1, what="a.png back on the Desktop")
        if not os.path.exists(incoming):
            raise TestFailure("a pasted copy moved its original")
