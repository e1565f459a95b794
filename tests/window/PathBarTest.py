"""The path bar, used as a person would: Ctrl+L, a typed path with Tab completion, Return;
the window's title (its name in the accessibility tree) says where it went."""

import os

from harness import find_named, wait_until


def make_home(session):
    for name in ("Desktop", "Documents", "Downloads", ".hidden-folder", os.path.join("Start", "Inner")):
        os.makedirs(os.path.join(session.home, name), exist_ok=True)
    with open(os.path.join(session.home, "Dolphins.txt"), "w") as f:
        f.write("dolphins\n")


def titles(session):
    return [c.name for c in session.application().children() if "showing" in c.states()]


def wait_title(session, name):
    wait_until(lambda: name in titles(session),
               what=lambda: f"the window titled '{name}' (now {titles(session)})")


def path_field(session):
    return find_named(session, "Path", roles={"text"}, showing=True)


def edit_path(session, text):
    session.focus_window()
    session.key("ctrl+l")
    path_field(session)
    session.key("ctrl+a")
    session.type_text(text)


def start(session):
    make_home(session)
    session.launch()
    wait_title(session, "Start")


def test_tab_completion_and_return_open_the_folder(session):
    start(session)
    edit_path(session, "~/D")
    session.key("Tab")
    wait_until(lambda: path_field(session).text() == os.path.join(session.home, "Desktop") + "/",
               what=lambda: f"Desktop completed (now '{path_field(session).text()}')")
    find_named(session, "3 matching folders · Tab cycles completions", prefix=True)
    session.screenshot("completion")
    session.key("Tab")
    wait_until(lambda: path_field(session).text() == os.path.join(session.home, "Documents") + "/",
               what=lambda: f"Documents completed (now '{path_field(session).text()}')")
    session.key("Return")
    wait_title(session, "Documents")

    edit_path(session, "~/D")
    session.key("shift+Tab")
    wait_until(lambda: path_field(session).text() == os.path.join(session.home, "Downloads") + "/",
               what=lambda: f"Downloads completed (now '{path_field(session).text()}')")
    session.key("Return")
    wait_title(session, "Downloads")


def test_relative_name_enters_the_subfolder(session):
    start(session)
    edit_path(session, "Inner")
    session.key("Return")
    wait_title(session, "Inner")


def test_missing_path_raises_the_alert(session):
    start(session)
    edit_path(session, os.path.join(session.home, "no", "such", "folder"))
    session.key("Return")
    find_named(session, "Couldn’t complete the action", roles={"label"}, showing=True)
    session.screenshot("missing-path-alert")
    session.focus_window()
    session.key("Return")
    wait_until(lambda: not session.find_all("label", "Couldn’t complete the action", showing=True),
               what="the alert closed")


def test_escape_then_reopening_shows_the_active_folder(session):
    start(session)
    edit_path(session, "abandoned")
    session.key("Escape")
    session.key("ctrl+l")
    wait_until(lambda: path_field(session).text() == session.start,
               what=lambda: f"the active folder in the field (now '{path_field(session).text()}')")
    session.screenshot("reopened")
