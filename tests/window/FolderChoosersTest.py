"""Folder choosers on the real dozi: a folder typed into the dialog's name field (a whole path,
with spaces, with quotes, with a trailing slash) is the folder chosen, in Folder Checkpoints and
in Smart Clean. The chosen path shows as written, in the view and in its tooltip, even when it
looks like markup. (Qt's folder dialog neither lists nor takes a name that is not UTF-8.)"""

import os

from harness import wait_until, xdotool
from harness import find_named as find_any

BUTTONS = {"push button", "toggle button", "radio button", "check box"}


def showing(session, name, roles=None, prefix=False):
    return find_any(session, name, roles, prefix=prefix, showing=True)


def showing_dialogs(session):
    return {c.name for c in session.find_all("dialog") if "showing" in c.states()}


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
    session.type_text(text)
    session.key("Return")
    wait_until(lambda: name not in showing_dialogs(session), what="the folder dialog closed")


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
    wait_until(lambda: next((c for c in session.find_all("list", "Files in Start") if "showing" in c.states()), None), what="the Start list")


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
