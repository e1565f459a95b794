"""Names that look like markup, or carry a newline, a right-to-left override or 200 characters,
are text in the views on the real dozi: no label is read as rich text in the grid, the list, the
inspector, the column view, a folder's path, the review, an alert, Activity and a workspace
card, and a hovered name's tooltip reads its path as written, while folders whose paths end in
an <img> of a FIFO and of /dev/zero lie beside them (dozi runs under an address-space limit so a
fault cannot take the machine down)."""

import os
import subprocess
import time

from harness import TestFailure, showing_controls, wait_until, xdotool
from harness import find_named

# What each name would read as were it taken for rich text: no control may read so.
MARKUP = {"<b>bold": "bold", "<h1>Big": "Big", "Tom & <i>Jerry": "Tom & Jerry", "<b>qqpipe": "qqpipe"}
FILES = ["<b>bold", "<img src=x>", "line\nbreak", "\u202egnp.exe", "Tom & <i>Jerry", "L" * 200 + ".txt"]
FOLDER = "<h1>Big"
IMG = "<img src="
# A FIFO: it can be shown and named, never copied.
SPECIAL = "<b>qqpipe"
# Enough for dozi's threads and caches; far below what reading /dev/zero would take.
ADDRESS_SPACE = 6 * 1024 ** 3


def make_start(session):
    """The hostile names in Start, and under "<img src=" the folders whose paths end in an
    <img> of /dev/zero and of a FIFO."""
    for name in FILES:
        with open(os.path.join(session.start, name), "w") as f:
            f.write("text\n")
    os.makedirs(os.path.join(session.start, FOLDER))
    with open(os.path.join(session.start, FOLDER, "inner.txt"), "w") as f:
        f.write("inner\n")
    os.symlink("inner.txt", os.path.join(session.start, FOLDER, "link"))
    os.mkfifo(os.path.join(session.start, SPECIAL))
    fifo = os.path.join(session.work, "pipe", "f")
    os.makedirs(os.path.dirname(fifo))
    os.mkfifo(fifo)
    zero = os.path.join(session.start, IMG, "dev")
    pipe = os.path.join(session.start, IMG) + os.path.dirname(fifo)
    for folder in (zero, pipe):
        os.makedirs(folder)
    open(os.path.join(zero, "zero>"), "w").close()
    open(os.path.join(pipe, "f>"), "w").close()
    return zero, pipe


def launch_limited(session, **environment):
    dozi = session.dozi
    session.dozi = "/usr/bin/prlimit"
    try:
        session.launch(f"--as={ADDRESS_SPACE}", "--", dozi, **{"DOZI_APPEARANCE": "light", **environment})
    finally:
        session.dozi = dozi


def no_markup_read(session, where):
    """No control on screen reads a name as rich text would show it."""
    def read_as_markup(control):
        text = control.name or ""
        return any(shown in text and name not in text for name, shown in MARKUP.items())
    found = showing_controls(session, read_as_markup)
    if found:
        raise TestFailure(f"{where}: read as markup: {[(c.role, c.name) for c in found]}")


def showing_text(session, part, what):
    """A control on screen whose name holds `part`."""
    return wait_until(lambda: next(iter(showing_controls(session, lambda c: part in (c.name or ""))), None),
                      what=what)


def open_folder(session, folder):
    """Hands the folder to the running window, as a second launch does."""
    import subprocess
    subprocess.run([session.dozi, folder], env=session.environment, timeout=30, check=True)
    listing = session.find("list", "Files in " + os.path.basename(folder))
    return listing


def start_listing(session):
    listing = wait_until(lambda: next(iter(session.find_all("list", "Files in Start", showing=True)), None),
                         what="the Start list")
    session.wait_for_items(listing, FILES + [FOLDER, IMG, SPECIAL])
    return listing


def test_inspector_columns_path_and_sheets_show_names_as_written(session):
    make_start(session)
    launch_limited(session)
    listing = start_listing(session)
    no_markup_read(session, "the grid")
    session.focus_window()
    session.key("ctrl+2")
    no_markup_read(session, "the list")
    session.key("ctrl+1")

    # The inspector and the column view's preview.
    session.select(listing, "<b>bold")
    session.key("ctrl+shift+p")
    find_named(session, "Inspector", showing=True)
    showing_text(session, "/Start/<b>bold", "the inspector's path")
    no_markup_read(session, "the inspector")
    session.screenshot("inspector")
    session.key("ctrl+shift+p")
    session.key("ctrl+3")
    column = session.find("list", "Files in Start", within=find_named(session, "Column Start", showing=True))
    session.select(column, "<b>bold")
    no_markup_read(session, "the column view")
    session.screenshot("columns")
    session.key("ctrl+1")

    # Inside the folder: its breadcrumb's tooltip, the title and the tab.
    listing = open_folder(session, os.path.join(session.start, FOLDER))
    session.wait_for_items(listing, ["inner.txt", "link"])
    find_named(session, FOLDER, {"push button"}, showing=True)  # its breadcrumb
    no_markup_read(session, "the folder's path")
    session.screenshot("inside-folder")

    # The review of compressing a folder that holds a link names the folder in its warning.
    listing = open_folder(session, session.start)
    session.wait_for_items(listing, FILES + [FOLDER, IMG, SPECIAL])
    session.select(listing, FOLDER)
    session.open_menu(lambda: session.right_click(session.item(listing, FOLDER)))
    session.click(wait_until(lambda: next(iter(session.find_all("menu item", "Compress to ZIP", showing=True)), None),
                             what="Compress to ZIP"))
    wait_until(lambda: showing_controls(session, lambda c: c.role == "label" and FOLDER in (c.name or "")
                                        and "symbolic links" in (c.name or "")),
               what="the review's warning naming the folder")
    no_markup_read(session, "the review")
    session.screenshot("review")
    session.key("Escape")

    # The alert about the FIFO that cannot be copied.
    session.focus_window()
    session.select(listing, SPECIAL)
    session.key("ctrl+c")
    session.key("ctrl+v")
    wait_until(lambda: showing_controls(session, lambda c: "special filesystem entries" in (c.name or "")),
               what="the alert about the FIFO")
    no_markup_read(session, "the alert")
    session.screenshot("alert")
    session.key("Return")

    # Renamed in place; Activity names both the old and the new name.
    session.focus_window()
    session.select(listing, "<b>bold")
    session.key("F2")
    session.key("End")
    session.type_text("2")
    session.key("Return")
    wait_until(lambda: os.path.exists(os.path.join(session.start, "<b>bold2")), what="<b>bold2 on disk")
    session.click(session.find("menu item", "Files"))
    session.click(wait_until(lambda: next(iter(session.find_all("menu item", "Activity & Recovery…", showing=True)),
                                          None), what="Activity & Recovery…"))
    wait_until(lambda: showing_controls(session, lambda c: "<b>bold" in (c.name or "")), what="the rename in Activity")
    no_markup_read(session, "Activity")
    session.screenshot("activity")
    session.key("Escape")

    # Every item but the FIFO (whose state no undo can record) renamed by the default pattern: the
    # name sheet and the review show the names as written, and each new name lands on disk byte
    # for byte.
    before = [name for name in os.listdir(session.start) if name != SPECIAL]
    session.focus_window()
    session.select(listing, FOLDER)
    session.key("ctrl+a")
    session.ctrl_click(session.item(listing, SPECIAL))
    wait_until(lambda: "selected" not in session.fresh_states(session.item(listing, SPECIAL)), what="the FIFO left out")
    session.key("F2")
    showing_text(session, f"Rename {len(before)} Items", "the name sheet")
    no_markup_read(session, "the name sheet")
    session.key("Return")
    showing_text(session, "Include <b>bold2", "the review's row of <b>bold2")
    no_markup_read(session, "the rename review")
    session.screenshot("rename-review")
    session.key("Return")
    wait_until(lambda: renamed_by_pattern(before, set(os.listdir(os.fsencode(session.start))) - {os.fsencode(SPECIAL)}),
               what=lambda: f"{before} renamed by the pattern (now {os.listdir(session.start)})")


def renamed_by_pattern(names, now):
    """Whether `now` (names as bytes) holds each of `names` as "{name} {n}.{ext}", each n from 1 on
    once: the extension is what follows the last dot that neither leads nor ends the name."""
    def parts(name):
        dot = name.rfind(".")
        return (name[:dot], name[dot + 1:]) if 0 < dot < len(name) - 1 else (name, "")
    if len(now) != len(names):
        return False
    taken = set()
    for name in names:
        base, extension = parts(name)
        found = [n for n in range(1, len(names) + 1) if os.fsencode(f"{base} {n}.{extension}") in now]
        if len(found) != 1 or found[0] in taken:
            return False
        taken.add(found[0])
    return True


def hover_points(item, grid):
    """Points on the item's name, where its tooltip is: in the grid the name lies near the tile's
    bottom, higher on a tile that shows a size and date below it; in the list it follows the icon."""
    x, y = item.centre()
    left, top, width, height = item.extents()
    if grid:
        return [(x, top + height - 59), (x, top + height - 23)]
    return [(left + 74, y)]


def shown_tooltip(session, item, grid, expected, focus=None):
    """Rests the pointer on the name of the item `item()` finds until a tooltip reading `expected`
    shows, moving it off and back while none does: a tooltip waits for the pointer to rest in the
    active window, which `focus(x, y)` makes the one at that point."""
    tries = []

    def hover():
        points = hover_points(item(), grid)
        x, y = points[len(tries) % len(points)]
        (focus or (lambda x, y: session.focus_window()))(x, y)
        tries.append((x, y))
        # Out of the window and back: the pointer enters the view anew and rests on the name.
        xdotool("mousemove", "--sync", 1, 1)
        time.sleep(0.3)
        xdotool("mousemove", "--sync", x, y - 4)
        time.sleep(0.2)
        xdotool("mousemove", "--sync", x, y)

    def shown():
        return [tip.name for tip in session.find_all("tool tip", showing=True) if tip.name]

    session.again_until(hover, lambda: expected in shown(),
                               what=lambda: f"a tooltip reading {expected!r} (shown {shown()}, "
                                            f"all {[t.name for t in session.find_all('tool tip')]}, "
                                            f"pointer at {tries[-3:]})", again_after=4.0)


def test_hovering_a_name_shows_its_path_as_text(session):
    """In the grid and the list the tooltip of a name that looks like markup reads the path as
    written; an <img> of a FIFO or of /dev/zero is neither opened nor read, and the window keeps
    answering."""
    zero, pipe = make_start(session)
    launch_limited(session)
    listing = start_listing(session)
    for folder, names in ((session.start, ["<b>bold", "<img src=x>", FOLDER]), (zero, ["zero>"]), (pipe, ["f>"])):
        if folder != session.start:
            listing = open_folder(session, folder)
            session.wait_for_items(listing, names)
        for keys, grid in (("ctrl+1", True), ("ctrl+2", False)):
            # The key is pressed again until the items are laid out as asked: a list row is wide.
            session.key_until(keys, lambda: all((session.item(listing, n).extents()[2] >
                                                 3 * session.item(listing, n).extents()[3]) != grid for n in names),
                              what=f"the items laid out after {keys}")
            for name in names:
                shown_tooltip(session, lambda: session.item(listing, name), grid, os.path.join(folder, name))
                if name == "<b>bold":
                    session.screenshot("grid-tooltip" if grid else "list-tooltip")
                # Still answering: the list reads its items.
                session.wait_for_items(listing, names if folder != session.start else
                                       FILES + [FOLDER, IMG, SPECIAL])
        xdotool("mousemove", "--sync", 1, 1)


def test_a_workspace_card_shows_a_reference_named_as_markup(session):
    from WorkspacesTest import add_references_typed
    make_start(session)
    launch_limited(session)
    start_listing(session)
    bold = os.path.join(session.start, "<b>bold")
    references = add_references_typed(session, "<h1>Big", [bold])
    assert references == [os.fsencode(bold)], references
    session.click(find_named(session, "<h1>Big", {"push button"}, showing=True))
    find_named(session, "Reference to <b>bold, Start", showing=True)
    no_markup_read(session, "the workspace page")
    session.screenshot("workspace")


def shelf_tile(session, path):
    """The shelf's tile of the item at `path` (the file window lists Start, not the Desktop)."""
    return wait_until(lambda: next(iter(showing_controls(session, lambda c: c.role == "push button"
                                                         and c.accessible.description == path)), None),
                      what=f"the tile of {path!r} on a shelf")


def focus_window_at(x, y):
    """No window manager runs: the shelf under the point takes the keyboard focus."""
    xdotool("mousemove", "--sync", x, y)
    window = subprocess.run(["xdotool", "getmouselocation", "--shell"], stdout=subprocess.PIPE, text=True,
                            check=True).stdout.split("WINDOW=")[1].split()[0]
    xdotool("windowfocus", "--sync", window)


def test_desktop_shelves_show_names_as_written(session):
    """Shelves on a Desktop whose path ends in an <img> of /dev/zero, then on one whose path ends in
    an <img> of a FIFO, each holding some of the names: every tile reads its name as written, and a
    hovered tile's tooltip reads its path as written while the shelves keep answering."""
    from DesktopShelvesTest import choose_menu_item, placement, shelf
    zero, pipe = make_start(session)
    table = ((zero, ["<b>bold", "\u202egnp.exe", "L" * 200 + ".txt", FOLDER], ["<b>bold", FOLDER, "zero>"]),
             (pipe, ["<img src=x>", "line\nbreak", "Tom & <i>Jerry", SPECIAL], ["f>"]))
    for desktop, names, hovered in table:
        for name in names:
            if name == FOLDER:
                os.makedirs(os.path.join(desktop, name))
            elif name == SPECIAL:
                os.mkfifo(os.path.join(desktop, name))
            else:
                with open(os.path.join(desktop, name), "w") as f:
                    f.write("text\n")
    for desktop, names, hovered in table:
        launch_limited(session, DOZI_DESKTOP_DIRECTORY=desktop)
        session.click(session.find("push button", "Desktop Shelves"))
        shelf("Dozi Desktop · Other")
        # No window manager keeps the shelves below the file window: it steps aside.
        for window in session.visible_windows():
            title = subprocess.run(["xdotool", "getwindowname", window], stdout=subprocess.PIPE, text=True).stdout
            if not title.startswith("Dozi Desktop · "):
                xdotool("windowunmap", "--sync", window)
        # Room for two rows of tiles.
        choose_menu_item(session, "Other shelf options", "Larger Shelf")
        wait_until(lambda: (placement(session, "other") or {}).get("width") == 460, what="a larger Other shelf")
        for name in os.listdir(desktop):
            shelf_tile(session, os.path.join(desktop, name))
        no_markup_read(session, "the shelves")
        for name in hovered:
            path = os.path.join(desktop, name)
            shown_tooltip(session, lambda: shelf_tile(session, path), True, path, focus_window_at)
            # Still answering: the tiles are read again.
            shelf_tile(session, os.path.join(desktop, names[0]))
        session.screenshot("shelves" if desktop == zero else "shelves-pipe")
        session.stop()
