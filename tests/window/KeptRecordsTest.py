"""Settings and records stay as the user left them, on the real dozi: a hand-written settings
file read and kept line for line, a workspace removed in another window or process that stays
removed, and damaged records (suggestion preferences, a saved session, a folder stated twice in
the appearances) never written over without a word. Every case reads the bytes on disk after."""

import glob
import json
import os
import sqlite3
import subprocess
import uuid

from harness import Session, TestFailure, find_named, put_record, showing_controls, wait_until, xdotool
from MainWindowTest import put_workspace

BUTTONS = {"push button", "toggle button", "check box", "radio button"}
# The appearance of the views these cases show (DOZI_SHOT_APPEARANCE=dark for their dark screenshots).
APPEARANCE = os.environ.get("DOZI_SHOT_APPEARANCE", "light")


def raw(session, key):
    """A record's bytes as stored, or None."""
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"), timeout=5)
    try:
        row = connection.execute("SELECT value FROM records WHERE key = ?", (key,)).fetchone()
    finally:
        connection.close()
    return bytes(row[0]) if row else None


def keys(session, prefix):
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"), timeout=5)
    try:
        rows = connection.execute("SELECT key FROM records WHERE substr(key, 1, ?) = ?", (len(prefix), prefix))
        return [row[0] for row in rows]
    finally:
        connection.close()


def showing(session, name, roles=BUTTONS):
    return find_named(session, name, roles, showing=True)


def start(session, **environment):
    session.launch(**environment)
    listing = session.find("list", "Files in Start")
    session.focus_window()
    return listing


def aside_keys(session, key):
    """The keys `key`'s damaged records were set aside under ("damaged/<when>/<key>")."""
    return [k for k in keys(session, "damaged/") if k.split("/", 2)[2:] == [key]]


def said(session, text):
    """Some control on screen shows `text` (a label, the status line, an alert)."""
    return wait_until(lambda: showing_controls(session, lambda c: text in (c.name or "")),
                      what=f"'{text}' on screen")


def settings_window(session):
    return wait_until(lambda: next((c for c in session.application().children() if c.name == "Dozi Settings"
                                    and "showing" in c.states()), None), what="the settings window")


# -- the settings file --------------------------------------------------------------------

HAND_WRITTEN = [b"# a note", b"[General]", b"just words", b"caf\xe9=1", b'user.size=27" wide',
                b"onboarding.completed.v1=true", b"user.precious=keep me", b"user.latin=caf\xe9"]


def test_a_hand_written_settings_file_is_read_and_kept(session):
    """Comments, a line without "=", a byte-order mark, bytes that are not UTF-8 and a quote that
    is never closed: no introduction, nothing set aside, and every line and byte still there,
    in order, after a setting is changed in the settings window."""
    folder = os.path.join(session.work, "config", "Dozi")
    os.makedirs(folder, exist_ok=True)
    settings = os.path.join(folder, "Dozi.conf")
    with open(settings, "wb") as f:
        f.write(b"\xef\xbb\xbf" + b"\n".join(HAND_WRITTEN) + b"\n")
    start(session, DOZI_APPEARANCE="")
    session.key("ctrl+comma")
    settings_window(session)
    session.click(session.find("page tab", "Appearance", within=settings_window(session)))
    session.click(showing(session, "Dark"))

    def written():
        with open(settings, "rb") as f:
            return b"appearance.preference.v2=dark" in f.read()
    wait_until(written, what="dark stored in the settings file")
    if session.find_all("push button", "Skip Introduction", showing=True):
        raise TestFailure("the introduction showed again")
    aside = glob.glob(settings + ".damaged-*")
    if aside:
        raise TestFailure(f"the settings file was set aside as {aside}")
    with open(settings, "rb") as f:
        text = f.read()
    if not text.startswith(b"\xef\xbb\xbf"):
        raise TestFailure(f"the byte-order mark is gone: {text[:20]!r}")
    lines = text[3:].split(b"\n")
    positions = []
    for line in HAND_WRITTEN:
        if line not in lines:
            raise TestFailure(f"{line!r} is gone from {text!r}")
        positions.append(lines.index(line))
    if positions != sorted(positions):
        raise TestFailure(f"the lines changed their order: {text!r}")
    session.screenshot("hand-written-settings-kept")


# -- a workspace removed elsewhere ---------------------------------------------------------

def workspace_records(session):
    return {key: json.loads(raw(session, key)) for key in keys(session, "workspace/")}


def frames(session):
    """dozi's file windows on screen (Qt reads a main window as a filler)."""
    return [c for c in session.application().children() if c.role == "filler" and "showing" in c.states()]


def beta_action(session, item, within=None):
    """Chooses `item` in the Actions for Beta menu (of the window `within`, else the one shown)."""
    button = (session.find("push button", "Actions for Beta", within=within) if within
              else showing(session, "Actions for Beta"))
    session.open_menu(lambda: session.click(button))
    session.click(wait_until(lambda: next(iter(session.find_all("menu item", item, showing=True)), None), what=item))


def edit_beta(session, within=None):
    """Actions for Beta › Edit Workspace…, and the name typed anew."""
    beta_action(session, "Edit Workspace…", within)
    showing(session, "Save Changes")
    session.click(showing(session, "Workspace name", None))
    session.key("ctrl+a")
    session.type_text("Beta Renamed")


def remove_beta(session, within=None):
    beta_action(session, "Remove Workspace", within)


def removed_said(session, key):
    """Save Changes finds the workspace gone: said in the sheet, with both ways out, and the
    record is not written again."""
    session.click(showing(session, "Save Changes"))
    said(session, "This workspace was removed in another window.")
    showing(session, "Keep as New Workspace")
    showing(session, "Discard Changes")
    if raw(session, key) is not None:
        raise TestFailure("the removed workspace was written again")


def window_width(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", window], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    size = [line.split()[-1] for line in out.splitlines() if "Geometry:" in line]
    return int(size[0].split("x")[0]) if size else 0


def file_windows(session):
    """dozi's file windows on the display, oldest first (the only ones this wide)."""
    return [w for w in session.visible_windows() if window_width(w) >= 900]


def bring_up(session, window):
    """No window manager runs: `window` to the top, and above it the windows that belong to it
    (sheets, menus), which are all the narrow ones."""
    subprocess.run(["xdotool", "windowraise", window], check=True)
    for other in session.visible_windows():
        if window_width(other) < 900:
            subprocess.run(["xdotool", "windowraise", other], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def test_a_workspace_removed_in_another_window_stays_removed(session):
    put_workspace(session, "Beta", [session.start])
    [key] = keys(session, "workspace/")
    start(session, DOZI_APPEARANCE=APPEARANCE)
    showing(session, "Beta")
    [first_frame] = frames(session)
    [first] = wait_until(lambda: file_windows(session), what="the window on the display")
    session.key("ctrl+n")
    wait_until(lambda: len(frames(session)) == 2, what="a second window")
    second_frame = next(f for f in frames(session) if f.accessible != first_frame.accessible)
    second = wait_until(lambda: next((w for w in file_windows(session) if w != first), None),
                        what="the second window on the display")

    bring_up(session, first)
    edit_beta(session, within=first_frame)
    subprocess.run(["xdotool", "windowraise", second], check=True)
    remove_beta(session, within=second_frame)
    wait_until(lambda: raw(session, key) is None, what="the workspace removed")
    bring_up(session, first)
    removed_said(session, key)
    session.screenshot(f"workspace-removed-elsewhere-{APPEARANCE}")
    session.click(showing(session, "Discard Changes"))
    wait_until(lambda: not session.find_all("push button", "Discard Changes", showing=True), what="the sheet closed")
    if workspace_records(session):
        raise TestFailure(f"a workspace came back: {workspace_records(session)}")


def test_a_workspace_removed_in_another_process_is_kept_only_as_a_new_one(session):
    put_workspace(session, "Beta", [session.start])
    [key] = keys(session, "workspace/")
    start(session)
    edit_beta(session)

    other = Session(session.dozi, os.path.join(session.work, "other"))
    other.data = session.data
    other.environment["DOZI_DATA_DIRECTORY"] = session.data
    try:
        start(other)
        remove_beta(other)
        wait_until(lambda: raw(session, key) is None, what="the workspace removed by the other dozi")
    finally:
        other.stop()
    session.focus_window()
    removed_said(session, key)
    session.click(showing(session, "Keep as New Workspace"))
    kept = wait_until(lambda: list(workspace_records(session).items()) or None, what="the edit kept as a new workspace")
    [(new_key, value)] = kept
    if new_key == key or value["name"] != "Beta Renamed" or value["references"] != ["file://" + session.start]:
        raise TestFailure(f"kept as {new_key}: {value}")


# -- damaged records ----------------------------------------------------------------------

def test_damaged_suggestion_preferences_are_named_kept_and_removed_on_request(session):
    damaged = b'{"enabled": true, "allowedRoots": ["file:///ho'
    put_record(session, "suggestions/preferences", damaged)
    start(session, DOZI_APPEARANCE=APPEARANCE)
    session.key("ctrl+comma")
    # Read when the settings window shows: said at once, naming the record, with the way out.
    named = "The suggestion preferences (record “suggestions/preferences”) could not be read"
    said(session, named)
    showing(session, "Remove Damaged Record…")
    session.screenshot(f"damaged-preferences-alert-{APPEARANCE}")
    session.click(showing(session, "OK"))
    wait_until(lambda: not session.find_all("push button", "Remove Damaged Record…", showing=True),
               what="the alert closed")
    tab = session.find("page tab", "Suggestions", within=settings_window(session))
    session.click(tab)
    wait_until(lambda: "selected" in session.find("page tab", "Suggestions", within=settings_window(session)).states(),
               what="the Suggestions tab chosen")

    # A change is refused where it is made; the record stays as it was.
    session.click(showing(session, "Learn from approved filing actions"))
    said(session, named)
    if raw(session, "suggestions/preferences") != damaged:
        raise TestFailure(f"the damaged preferences changed: {raw(session, 'suggestions/preferences')!r}")

    # Removed on request: the bytes are kept aside and the defaults take its place.
    session.click(showing(session, "Remove Damaged Record…"))
    session.click(showing(session, "Remove"))
    [aside] = wait_until(lambda: aside_keys(session, "suggestions/preferences"), what="the damaged record set aside")
    if raw(session, aside) != damaged:
        raise TestFailure(f"the bytes kept aside differ: {raw(session, aside)!r}")
    learn = showing(session, "Learn from approved filing actions")
    wait_until(lambda: "checked" not in learn.states(), what="the defaults shown: learning off")
    session.click(learn)
    wait_until(lambda: json.loads(raw(session, "suggestions/preferences") or b"{}").get("enabled") is True,
               what="learning saved on in new preferences")


def test_empty_suggestion_preferences_are_named_and_removed_on_request(session):
    """An empty (0-byte) record is damaged like one cut short: named, with the same way out."""
    put_record(session, "suggestions/preferences", b"")
    start(session)
    session.key("ctrl+comma")
    said(session, "The suggestion preferences (record “suggestions/preferences”) could not be read")
    session.click(showing(session, "Remove Damaged Record…"))
    session.click(showing(session, "Remove"))
    [aside] = wait_until(lambda: aside_keys(session, "suggestions/preferences"), what="the empty record set aside")
    if raw(session, aside) != b"" or raw(session, "suggestions/preferences") is not None:
        raise TestFailure(f"set aside as {raw(session, aside)!r}, left {raw(session, 'suggestions/preferences')!r}")


def test_a_damaged_session_is_set_aside_by_an_explicit_save(session):
    damaged = b'{"tabs": 5}'
    put_record(session, "session.window", damaged)
    start(session, DOZI_APPEARANCE=APPEARANCE)
    session.click(session.find("menu item", "Files"))
    session.click(wait_until(lambda: next(iter(session.find_all("menu item", "Save Window Session", showing=True)),
                                          None), what="Save Window Session"))
    said(session, "Session saved. The session stored before could not be read and was kept as “damaged/")
    session.screenshot(f"damaged-session-set-aside-{APPEARANCE}")
    [aside] = aside_keys(session, "session.window")
    said(session, f"kept as “{aside}”")
    if raw(session, aside) != damaged:
        raise TestFailure(f"the bytes kept aside differ: {raw(session, aside)!r}")
    saved = json.loads(raw(session, "session.window"))
    if [tab["location"].rstrip("/") for tab in saved["tabs"]] != ["file://" + session.start]:
        raise TestFailure(f"the saved session: {saved}")
    # Restored from the new record, as any saved session.
    session.click(session.find("menu item", "Files"))
    session.click(wait_until(lambda: next(iter(session.find_all("menu item", "Restore Window Session",
                                                                showing=True)), None), what="Restore Window Session"))
    if showing_controls(session, lambda c: c.name == "No saved session"):
        raise TestFailure("the saved session did not restore")


def test_a_folder_stated_twice_in_the_appearances_is_changed_where_it_is_read(session):
    projects = os.path.join(session.start, "Projects")
    os.makedirs(projects)
    name = json.dumps(projects).encode()
    put_record(session, "folder.appearances",
               b"{" + name + b': {"color": "teal"}, "/elsewhere/Sound": {"color": "sapphire"}, '
               + name + b': {"color": "coral"}}')
    listing = start(session)
    session.wait_for_items(listing, ["Projects"])
    session.right_click(session.item(listing, "Projects"))
    session.click(wait_until(lambda: next(iter(session.find_all("menu item", "Folder Appearance…", showing=True)),
                                          None), what="Folder Appearance…"))
    # Read as the last member says.
    coral = showing(session, "coral")
    wait_until(lambda: "checked" in coral.states(), what="coral chosen, as the last member says")
    session.click(showing(session, "plum"))
    session.click(showing(session, "Save", {"push button"}))

    def stored():
        value = raw(session, "folder.appearances") or b""
        return value.count(name) == 1 and json.loads(value).get(projects) == {"color": "plum"} and value
    value = wait_until(stored, what="Projects stored once, as plum")
    if json.loads(value).get("/elsewhere/Sound") != {"color": "sapphire"}:
        raise TestFailure(f"the other folder changed: {value!r}")


def test_an_unreadable_shelf_layout_is_named_and_reset(session):
    with open(os.path.join(session.home, "Desktop", "a.png"), "wb") as f:
        f.write(b"x")
    damaged = b'[{"kind":"image","displ'
    put_record(session, "desktop.shelves", damaged)
    start(session, DOZI_APPEARANCE=APPEARANCE)
    session.key("ctrl+comma")
    session.click(session.find("page tab", "Desktop", within=settings_window(session)))
    session.click(showing(session, "Enable desktop shelves"))
    said(session, "The stored shelf layout (record “desktop.shelves”) could not be read")
    session.screenshot(f"shelf-layout-damaged-{APPEARANCE}")
    if raw(session, "desktop.shelves") != damaged:
        raise TestFailure("the damaged layout changed")
    session.click(showing(session, "Reset Shelf Layout"))
    wait_until(lambda: showing_controls(session, lambda c: c.name == "Visible shelves"), what="the shelves on")
    [aside] = aside_keys(session, "desktop.shelves")
    if raw(session, aside) != damaged:
        raise TestFailure(f"the bytes kept aside differ: {raw(session, aside)!r}")
