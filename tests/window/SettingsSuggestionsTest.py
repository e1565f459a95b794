"""The Suggestions and Advanced settings on the real dozi: learned choices listed, forgotten and
exported from a store prepared before launch, results read from the store and the file."""

import json
import os
import sqlite3
import time
import uuid

from harness import find_named, put_record, wait_until, xdotool

BUTTONS = {"push button", "toggle button", "check box"}
REFERENCE = 978307200.0  # 2001-01-01 in Unix seconds


def records(session):
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"), timeout=5)
    try:
        return {key: json.loads(value) for key, value in connection.execute(
            "SELECT key, value FROM records WHERE key LIKE 'suggestions/%'")}
    finally:
        connection.close()


def learned(session):
    return {k: v for k, v in records(session).items() if k.startswith("suggestions/record/")}


def prepare(session):
    start = "file://" + session.start
    put_record(session, "suggestions/preferences", {"enabled": True, "suggestionsEnabled": True,
                                                    "allowedRoots": [start], "excludedRoots": [],
                                                    "retentionDays": 30})
    for name, age in (("report.pdf", 1.5), ("photo.png", 3.25)):
        identifier = str(uuid.uuid4()).upper()
        put_record(session, "suggestions/record/" + identifier, {
            "id": identifier, "source": start + "/Inbox/" + name, "destination": start + "/Filed/" + name,
            "createdAt": time.time() - REFERENCE - age * 86400})


def open_tab(session, name, **environment):
    session.launch(**environment)
    session.find("list", "Files in Start")
    session.focus_window()
    session.key("ctrl+comma")
    window = wait_until(lambda: next((c for c in session.application().children()
                                      if c.name == "Dozi Settings" and "showing" in c.states()), None),
                        what="the settings window")
    session.click(session.find("page tab", name, within=window))
    return window


def control(session, name, roles=BUTTONS):
    return find_named(session, name, roles, showing=True)


def scroll_to_end(session, window):
    """Scrolls the pane's form to its end with the mouse wheel, as a person would."""
    x, y, width, height = window.extents()
    xdotool("mousemove", "--sync", x + width // 2, y + height // 2)
    xdotool("click", "--repeat", 15, "--delay", 30, 5)


def test_learned_choices_are_forgotten_and_exported(session):
    prepare(session)
    window = open_tab(session, "Suggestions")
    control(session, "Learned choices · 2", {"label"})
    scroll_to_end(session, window)
    session.screenshot("learned-two")

    session.click(control(session, "Forget"))
    wait_until(lambda: len(learned(session)) == 1, what="one learned choice left in the store")
    control(session, "Learned choices · 1", {"label"})

    target = os.path.join(session.home, "export.json")
    session.click(control(session, "Export…"))
    dialog = wait_until(lambda: next((c for c in session.application().children()
                                      if c.role == "dialog" and "showing" in c.states()), None),
                        what="the save dialog")
    session.screenshot("save-dialog")
    session.key("ctrl+a")
    session.type_text(target)
    session.key("Return")
    wait_until(lambda: os.path.exists(target), what="the export written")
    with open(target) as f:
        text = f.read()
    exported = json.loads(text)
    left = list(learned(session).values())
    if [e["id"] for e in exported] != [r["id"] for r in left]:
        raise AssertionError(f"exported {exported}, stored {left}")
    keys = [line.strip().split('"')[1] for line in text.splitlines() if line.strip().startswith('"')]
    if keys != ["createdAt", "destination", "id", "source"]:
        raise AssertionError(f"keys in the order {keys}")
    if "file:\\/\\/" not in text:
        raise AssertionError("slashes are not escaped: " + text)

    session.click(control(session, "Forget All"))
    control(session, "Learned choices · 0", {"label"})
    wait_until(lambda: not learned(session), what="no learned choice left")
    if "suggestions/preferences" not in records(session):
        raise AssertionError("the preferences went too")


def test_advanced_shows_the_build_and_platform(session):
    open_tab(session, "Advanced")
    control(session, "Release", {"label"})
    control(session, "Linux · Debian 12 or later", {"label"})
    control(session, "Show Dozi’s Local Data")


def test_screenshots_of_both_tabs(session):
    prepare(session)
    for appearance in ("light", "dark"):
        open_tab(session, "Suggestions", DOZI_APPEARANCE=appearance)
        control(session, "Learned choices · 2", {"label"})
        session.screenshot(f"settings-suggestions-{appearance}")
        scroll_to_end(session, wait_until(lambda: next((c for c in session.application().children()
                                                        if c.name == "Dozi Settings"), None), what="the window"))
        session.screenshot(f"settings-suggestions-end-{appearance}")
        window = wait_until(lambda: next((c for c in session.application().children()
                                          if c.name == "Dozi Settings"), None), what="the settings window")
        session.click(session.find("page tab", "Advanced", within=window))
        control(session, "Release", {"label"})
        session.screenshot(f"settings-advanced-{appearance}")
        session.stop()


def test_an_edit_of_a_choice_forgotten_in_another_process_saves_nothing(session):
    """Listed here, forgotten by another process (its own connection on the store) before the
    edit: the new destination brings nothing back, the pane says so and lists what is stored."""
    from FolderChoosersTest import choose
    prepare(session)
    os.makedirs(os.path.join(session.start, "Elsewhere"))
    appearance = os.environ.get("DOZI_SHOT_APPEARANCE", "light")
    window = open_tab(session, "Suggestions", DOZI_APPEARANCE=appearance)
    control(session, "Learned choices · 2", {"label"})
    scroll_to_end(session, window)
    [(key, _)] = [(k, v) for k, v in learned(session).items() if v["source"].endswith("/report.pdf")]
    others = {k: v for k, v in learned(session).items() if k != key}
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"), timeout=5)
    try:
        connection.execute("DELETE FROM records WHERE key = ?", (key,))
        connection.commit()
    finally:
        connection.close()
    edit = wait_until(lambda: next((c for c in session.find_all("push button", "Edit", showing=True)
                                    if c.accessible.description == "report.pdf"), None), what="report.pdf's Edit")
    choose(session, lambda: session.click(edit), os.path.join(session.start, "Elsewhere"))
    control(session, "This learned choice was forgotten in another window. The new destination was not saved.",
            {"label"})
    session.screenshot(f"edit-of-a-forgotten-choice-{appearance}")
    control(session, "Learned choices · 1", {"label"})
    if learned(session) != others:
        raise AssertionError(f"the learned choices changed: {learned(session)}")
