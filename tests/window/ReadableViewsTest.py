"""Views that stay readable and reachable in the real window: text drawn in the current
appearance's colours after a switch both ways (inspector, View Options, the error alert, and a
table of the other views and sheets), the inspector within its column beside a very long name, every sidebar row reachable once a
workspace exists, and open menus present in the accessibility tree."""

import os
import uuid

from harness import (TestFailure, find_named, put_record, screenshot_pixels, settings_value, showing_controls,
                     wait_until, xdotool)

BUTTONS = {"push button", "toggle button", "radio button", "check box"}


def pixels(path, x, y, width, height):
    return screenshot_pixels(path, x, y, width, height)


def luminance(p):
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]


def contrast(shot, control):
    """How far the ink inside the control's extents stands from its background (0-255): the
    most frequent colour is the background, the farthest pixel from it the ink."""
    x, y, w, h = control.extents()
    patch = pixels(shot, x, y, max(1, w), max(1, h))
    counts = {}
    for p in patch:
        counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)
    return max(abs(luminance(p) - luminance(background)) for p in patch), background


def expect_readable(session, control, what, appearance, least=110):
    """Text wants strong ink; a check box's outline (`least` lower) only has to show. `control`
    may be a function that finds it, asked at each look: a view that makes its contents anew
    (a shelf after a switch of appearance) leaves a control found once with no place on screen."""
    result = {}

    def readable():
        shot = session.screenshot(f"{what}-{appearance}".replace(" ", "-"))
        result["ink"], result["background"] = contrast(shot, control() if callable(control) else control)
        dark_background = luminance(result["background"]) < 110
        return result["ink"] > least and dark_background == (appearance == "dark")
    try:
        wait_until(readable, interval=0.5, what=f"{what} readable in {appearance}")
    except TestFailure:
        raise TestFailure(f"{what} in {appearance}: ink contrast {result.get('ink')} on {result.get('background')}")


def showing_one(session, name, roles=None):
    return wait_until(lambda: next(iter(showing_controls(
        session, lambda c: c.name == name and (roles is None or c.role in roles))), None),
        what=f"'{name}' showing")


def open_settings(session):
    """Opens Settings on its Appearance page."""
    tab = session.key_until("ctrl+comma", lambda: showing_controls(
        session, lambda c: c.name == "Appearance" and c.role == "page tab"), what="the settings window")
    session.click(tab[0])


def switch_to(session, choice):
    open_settings(session)
    session.click(find_named(session, choice, BUTTONS, showing=True))
    wait_until(lambda: settings_value(session, "appearance.preference.v2") == choice.lower(),
               what=f"{choice} stored")
    session.key("ctrl+w")
    session.focus_window()


def start(session, *names):
    for name in names:
        with open(os.path.join(session.start, name), "w") as f:
            f.write(name + "\n")
    session.launch(DOZI_APPEARANCE="")
    listing = session.find("list", "Files in Start")
    session.wait_for_items(listing, list(names))
    return listing


def test_text_follows_a_switch_of_appearance_both_ways(session):
    listing = start(session, "Quarterly report.txt")
    session.click(session.item(listing, "Quarterly report.txt"))
    session.key("ctrl+shift+p")
    find_named(session, "Inspector", showing=True)
    for step, appearance in enumerate(("light", "dark", "light")):
        if step:
            switch_to(session, appearance.capitalize())
        title = showing_one(session, "Quarterly report.txt", {"text", "paragraph", "label"})
        expect_readable(session, title, "inspector-name", appearance)

        # Keys are pressed again when nothing came of them: one that reaches the window while the
        # settings window closes is lost on a loaded machine.
        session.key_until("ctrl+j", lambda: showing_controls(
            session, lambda c: c.name == "Show Hidden Files" and c.role == "check box"), what="View Options")
        hidden = showing_one(session, "Show Hidden Files", {"check box"})
        expect_readable(session, hidden, "show-hidden", appearance, least=35)
        session.click(showing_one(session, "Done", {"push button"}))
        wait_until(lambda: not showing_controls(session, lambda c: c.name == "Show Hidden Files"),
                   what="View Options closed")

        # A folder that is not there raises the alert.
        session.key_until("ctrl+l", lambda: showing_controls(session, lambda c: c.name == "Path" and c.role == "text"),
                          what="the path field")
        session.key("ctrl+a")
        session.type_text(os.path.join(session.home, "nowhere"))
        session.key("Return")
        alert = showing_one(session, "Couldn’t complete the action", {"label"})
        expect_readable(session, alert, "alert", appearance)
        session.key("Return")
        wait_until(lambda: not showing_controls(session, lambda c: c.name == "Couldn’t complete the action"),
                   what="the alert closed")
        session.focus_window()


def from_files_menu(command):
    def choose(session):
        session.click(session.find("menu item", "Files"))
        session.click(showing_one(session, command, {"menu item"}))
    return choose


def with_keys(*keys):
    def press(session):
        session.focus_window()
        session.key(*keys)
    return press


def clicking(name, roles=BUTTONS, prefix=False):
    return lambda session: session.click(find_named(session, name, roles, prefix=prefix, showing=True))


def settings_appearance(session):
    open_settings(session)


def folder_appearance(session):
    listing = session.find("list", "Files in Start")
    session.right_click(session.item(listing, "Projects"))
    session.click(showing_one(session, "Folder Appearance…", {"menu item"}))


def folder_at_a_glance(session):
    listing = session.find("list", "Files in Start")
    session.click(session.item(listing, "Projects"))
    session.key("ctrl+shift+p")


def duplicates(session):
    from_files_menu("Space Review…")(session)
    session.click(find_named(session, "Exact Duplicates", showing=True))


LABELS = {"label", "text", "paragraph", "heading"}

# A view, how it opens, one of its texts (a prefix of its accessible name) and how it closes, in
# three groups that each run well within a window test's time. The shelves come last in theirs:
# their windows lie over the top of the file window.
SHEETS = (
    ("folder-appearance", folder_appearance, "Folder Appearance", {"label"}, with_keys("Escape")),
    ("workspace-sheet", with_keys("ctrl+alt+n"), "Keep useful file and folder references", {"label"},
     with_keys("Escape")),
    ("smart-clean", from_files_menu("Smart Clean…"), "Nine focused reviews", {"label"}, with_keys("Escape")),
)
TOOLS = (
    ("space-review", from_files_menu("Space Review…"), "Choose the folder you’d like to review", LABELS,
     with_keys("Escape")),
    ("duplicates", duplicates, "Exact Duplicates", {"label"}, with_keys("Escape")),
    ("creative-tools", from_files_menu("Asset Lens & Folder Checkpoints…"), "Inspect Selection", BUTTONS,
     with_keys("Escape")),
)
PAGES_AND_WINDOWS = (
    ("settings-appearance", settings_appearance, "Folder artwork is shared throughout Dozi", LABELS,
     with_keys("ctrl+w")),
    ("folder-at-a-glance", folder_at_a_glance, "Folder at a Glance", {"label"},
     clicking("Close inspector", prefix=True)),
    ("workspace-page", clicking("Launch Plan"), "1 reference · originals stay", {"label"},
     clicking("Back to Files")),
    ("shelves", clicking("Desktop Shelves"), "Desktop · files stay in place", {"label"},
     clicking("Desktop Shelves")),
)


def views_follow_a_switch_both_ways(session, views):
    """Opens each view in light, dark and light again (switched in Settings while Dozi runs) and
    samples one of its texts against its background."""
    os.makedirs(os.path.join(session.home, "Projects"))
    for name in ("photo.png", "notes.txt"):
        for folder in ("Projects", "Desktop"):
            with open(os.path.join(session.home, folder, name), "w") as f:
                f.write(name + "\n")
    identifier = str(uuid.uuid4()).upper()
    put_record(session, "workspace/" + identifier,
               {"id": identifier, "name": "Launch Plan", "references": ["file://" + session.start],
                "color": "blue", "createdAt": 700000000.0})
    listing = start(session, "Quarterly report.txt")
    os.rename(os.path.join(session.home, "Projects"), os.path.join(session.start, "Projects"))
    session.wait_for_items(listing, ["Projects", "Quarterly report.txt"])
    for step, appearance in enumerate(("light", "dark", "light")):
        if step:
            session.focus_window()
            switch_to(session, appearance.capitalize())
        for what, open_view, text, roles, close_view in views:
            open_view(session)
            expect_readable(session, lambda: find_named(session, text, roles, prefix=True, showing=True), what,
                            appearance)
            close_view(session)
            wait_until(lambda: not showing_controls(session, lambda c: (c.name or "").startswith(text)
                                                    and c.role in roles),
                       what=f"{what} closed")
            session.focus_window()


def test_sheets_follow_a_switch_of_appearance_both_ways(session):
    views_follow_a_switch_both_ways(session, SHEETS)


def test_review_tools_follow_a_switch_of_appearance_both_ways(session):
    views_follow_a_switch_both_ways(session, TOOLS)


def test_pages_and_shelves_follow_a_switch_of_appearance_both_ways(session):
    views_follow_a_switch_both_ways(session, PAGES_AND_WINDOWS)


def test_inspector_keeps_to_its_column_beside_a_very_long_name(session):
    long_name = ("Minutes of the quarterly planning meeting with every department head present and the long "
                 "list of follow up actions agreed by all of them at the end")[:146] + ".txt"
    assert len(long_name) == 150, len(long_name)
    folder = os.path.join(session.start, "Meetings")
    os.makedirs(folder)
    with open(os.path.join(folder, long_name), "w") as f:
        f.write("minutes\n")
    with open(os.path.join(session.start, long_name), "w") as f:
        f.write("minutes\n")
    session.launch()
    listing = session.find("list", "Files in Start")
    session.wait_for_items(listing, ["Meetings", long_name])
    session.click(session.item(listing, "Meetings"))
    session.key("ctrl+shift+p")
    inspector = find_named(session, "Inspector", showing=True)
    for selected in ("Meetings", long_name):
        session.click(session.item(listing, selected))
        find_named(session, selected, roles={"text", "paragraph", "label"}, showing=True)
        session.screenshot("inspector-" + ("folder" if selected == "Meetings" else "file"))
        ix, _, iw, _ = inspector.extents()

        def within():
            wide = []
            for role in ("push button", "text", "label", "paragraph"):
                for c in session.find_all(role, within=inspector):
                    x, _, w, _ = c.extents()
                    if "showing" in c.states() and w > 0 and (x < ix - 1 or x + w > ix + iw + 1):
                        wide.append(f"{role} '{c.name[:30]}' {x}+{w}")
            return not wide, wide
        ok, wide = within()
        if not ok:
            raise TestFailure(f"inspector {ix}+{iw}: controls outside it: {wide}")
    session.click(find_named(session, "Close inspector", roles={"push button"}, showing=True, prefix=True))


def test_every_sidebar_row_stays_reachable_with_a_workspace(session):
    identifier = str(uuid.uuid4()).upper()
    put_record(session, "workspace/" + identifier,
               {"id": identifier, "name": "Launch Plan", "references": ["file://" + session.start],
                "color": "blue", "createdAt": 700000000.0})
    session.launch()
    session.find("list", "Files in Start")
    sidebar = find_named(session, "Sidebar places", showing=True)
    _, sy, _, sh = sidebar.extents()
    for name in ("Smart Clean", "Space Review", "Creative Tools"):
        row = find_named(session, name, roles={"push button"}, showing=True)
        x, y, w, h = row.extents()
        if y + h > sy + sh:
            # Below the visible part: the list scrolls it into view.
            xdotool("mousemove", "--sync", x + w // 2, sy + sh // 2)
            for _ in range(10):
                xdotool("click", 5)
            x, y, w, h = row.extents()
        if y < sy or y + h > sy + sh:
            raise TestFailure(f"{name} at {y}+{h} is outside the sidebar's list {sy}+{sh}")
    session.screenshot("sidebar-workspace")
    session.click(find_named(session, "Creative Tools", roles={"push button"}, showing=True))
    wait_until(lambda: next((c for c in session.application().children() if c.name == "Creative Tools"), None),
               what="the Creative Tools window, titled for its tool")


def test_open_menus_are_in_the_accessibility_tree(session):
    start(session, "a.txt")
    organise = showing_one(session, "Organise", {"push button"})
    # A click lost to a window still laying out is made again.
    session.click_until(organise,
                        lambda: next(iter(session.find_all("menu item", "Open in Editor", within=organise)), None),
                        what="'Open in Editor' in the open Organise menu", again_after=10.0)
    session.screenshot("organise-menu")
    session.key("Escape")
    wait_until(lambda: not session.find_all("menu item", "Open in Editor", within=organise),
               what="the Organise menu gone from the tree")
