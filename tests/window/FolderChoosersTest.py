"""Folder choosers on the real dozi: a folder typed into the dialog's name field (a whole path,
with spaces, with quotes, with a trailing slash) is the folder chosen, in Folder Checkpoints and
in Smart Clean. The chosen path shows as written, in the view and in its tooltip, even when it
looks like markup. A folder whose name is not UTF-8, typed as text shows it (U+FFFD for the stray
byte, or the shown form "… (invalid encoding)"), is that very folder in every chooser."""

import json
import os
import sqlite3

from harness import TestFailure, showing_controls, wait_until, xdotool
from harness import find_named as find_any

BUTTONS = {"push button", "toggle button", "radio button", "check box"}


def showing(session, name, roles=None, prefix=False):
    return find_any(session, name, roles, prefix=prefix, showing=True)


def showing_dialogs(session):
    return {c.name for c in session.find_all("dialog", showing=True)}


def make_folders(session):
    """The folders to type."""
    place = os.path.join(session.home, "Places")
    typed = {}
    for name in ("project", "two words", 'say "hi"', "<h1>Big"):
        os.makedirs(os.path.join(place, name))
        typed[name] = os.path.join(place, name)
    os.makedirs(os.path.join(place, "project", "inner"))
    return typed


def plain_cases(typed):
    """What is typed, and the folder it names."""
    return [
        (typed["project"], typed["project"]),
        (typed["two words"], typed["two words"]),
        (typed["project"] + "/", typed["project"]),
    ]


def odd_cases(typed):
    return [
        (typed['say "hi"'], typed['say "hi"']),
        (typed["<h1>Big"], typed["<h1>Big"]),
    ]


def choose(session, open_chooser, text):
    """Opens the chooser, types `text` into its name field and presses Return, as a person does."""
    before = showing_dialogs(session)
    open_chooser()
    name = wait_until(lambda: sorted(showing_dialogs(session) - before) or None, what="the folder dialog")[0]
    type_into_name_field(session, text)
    session.key("Return")
    wait_until(lambda: name not in showing_dialogs(session), what="the folder dialog closed")


def type_into_name_field(session, text):
    """Types text into the dialog's focused name field until the field holds exactly that: a
    character the keyboard map lacks (U+FFFD) is typed through a key remapped for it, which a busy
    X server can drop. A field read the same twice and still wrong is typed again."""
    session.type_text(text)
    seen = []

    def holds():
        field = next(iter(showing_controls(session, lambda c: c.role == "text" and "focused" in c.states())), None)
        now = field.text() if field else None
        if now == text:
            return True
        seen.append(now)
        if now is not None and seen[-2:] == [now, now]:
            session.key("ctrl+a")
            session.type_text(text)
            seen.clear()
        return False
    wait_until(holds, what=lambda: f"the name field holding {text!r} (now {seen[-1:]!r})")


def shown_tooltip(session, control):
    """Hovers the control and reads the tooltip that appears."""
    x, y = control.centre()
    session.focus_window()
    xdotool("mousemove", "--sync", x + 1, y)
    xdotool("mousemove", "--sync", x, y)
    tip = wait_until(lambda: next((c for c in session.find_all("tool tip") if c.name), None),
                     what="a tooltip")
    return tip.name


def run_table(session, open_chooser, table):
    for text, folder in table:
        choose(session, open_chooser, text)
        showing(session, folder)


def check_markup_tooltip(session, typed):
    label = showing(session, typed["<h1>Big"])
    shown = shown_tooltip(session, label)
    assert shown == typed["<h1>Big"], shown


def start(session):
    session.launch(DOZI_APPEARANCE="light")
    wait_until(lambda: next(iter(session.find_all("list", "Files in Start", showing=True)), None),
               what="the Start list")


def open_checkpoints(session):
    start(session)
    session.click(session.find("menu item", "Files"))
    session.click(showing(session, "Asset Lens & Folder Checkpoints…", {"menu item"}))
    session.click(showing(session, "Folder Checkpoints", BUTTONS))
    return lambda: session.click(showing(session, "Choose Folder…", BUTTONS))


def open_smart_clean(session):
    start(session)
    session.click(showing(session, "Smart Clean"))
    showing(session, "Smart Clean results")
    return lambda: session.click(showing(session, "Choose Folder…", BUTTONS))


def test_typed_folders_in_folder_checkpoints(session):
    typed = make_folders(session)
    run_table(session, open_checkpoints(session), plain_cases(typed))


def test_typed_odd_names_in_folder_checkpoints(session):
    typed = make_folders(session)
    run_table(session, open_checkpoints(session), odd_cases(typed))
    check_markup_tooltip(session, typed)
    session.screenshot("checkpoints-chosen")


def test_typed_folders_in_smart_clean(session):
    typed = make_folders(session)
    run_table(session, open_smart_clean(session), plain_cases(typed))


def test_typed_odd_names_in_smart_clean(session):
    typed = make_folders(session)
    run_table(session, open_smart_clean(session), odd_cases(typed))
    check_markup_tooltip(session, typed)
    session.screenshot("smartclean-chosen")


# -- names that are not UTF-8 ---------------------------------------------------------------

def make_stray_folder(session):
    """A folder named "caf" + byte 0xFF; answers its path as bytes and as typed text."""
    place = os.path.join(session.home, "Places")
    folder = os.fsencode(place) + b"/caf\xff"
    os.makedirs(folder)
    return folder, place + "/caf\ufffd"


def shown_as_url_path(folder):
    """The path as the views' path labels write it: a stray byte as "%XX"."""
    return os.fsdecode(folder[:-1]) + "%FF"


def favourites(session):
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"), timeout=5)
    try:
        row = connection.execute("SELECT value FROM records WHERE key = 'sidebar.favourites.v2'").fetchone()
    finally:
        connection.close()
    return json.loads(row[0]) if row else []


def open_space_review(session):
    start(session)
    session.click(session.find("menu item", "Files"))
    session.click(showing(session, "Space Review…", {"menu item"}))
    showing(session, "Space Overview")

    def choose_folder():
        session.click(showing(session, "Choose Location", BUTTONS))
        # The button's pop-up menu is not on the accessibility bus: its third item, by keys.
        for _ in range(3):
            session.key("Down")
        session.key("Return")
    return choose_folder


def open_settings_favourite(session):
    start(session)
    session.focus_window()
    session.key("ctrl+comma")
    wait_until(lambda: next((c for c in session.application().children() if c.name == "Dozi Settings"
                             and "showing" in c.states()), None), what="the settings window")
    window = next(c for c in session.application().children() if c.name == "Dozi Settings")
    session.click(session.find("page tab", "Locations", within=window))
    return lambda: session.click(showing(session, "Add a Favourite…", BUTTONS))


def open_folder_from_the_menu(session):
    start(session)

    def choose_folder():
        session.focus_window()
        session.click(session.find("menu item", "File"))
        session.click(showing(session, "Open Folder…", {"menu item"}))
    return choose_folder


def test_a_folder_named_with_a_stray_byte_through_each_chooser(session):
    folder, typed = make_stray_folder(session)
    in_view = shown_as_url_path(folder)
    # What each chooser does with the folder, and where that shows.
    choosers = [
        ("Folder Checkpoints", open_checkpoints, lambda: showing(session, in_view)),
        ("Smart Clean", open_smart_clean, lambda: showing(session, in_view)),
        ("Space Review", open_space_review, lambda: showing(session, in_view)),
        ("Settings", open_settings_favourite,
         lambda: wait_until(lambda: any(entry.endswith("/caf%FF") for entry in favourites(session)),
                            what="the favourite recorded with its byte")),
        ("Open Folder", open_folder_from_the_menu,
         lambda: wait_until(lambda: next(iter(session.find_all("list", "Files in caf\ufffd (invalid encoding)",
                                                               showing=True)), None),
                            what="the folder shown")),
    ]
    for what, open_chooser, chosen in choosers:
        print(what)
        choose(session, open_chooser(session), typed)
        chosen()
        session.screenshot("stray-byte-" + what.lower().replace(" ", "-"))
        session.stop()
        session.process = None


def test_the_shown_form_of_a_stray_byte_is_the_folder(session):
    folder, typed = make_stray_folder(session)
    run_table(session, open_checkpoints(session), [(typed + " (invalid encoding)", shown_as_url_path(folder))])
