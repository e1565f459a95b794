"""The first-run introduction and the quick actions on the real dozi: a fresh config shows the
introduction over the first window once, its choices and its completion reach the settings
file; Files > "Quick Actions…" filters the actions and runs the one chosen."""

import os
import re
import time

from harness import TestFailure, showing_controls, wait_until
from harness import find_named as find_any


def find_named(session, name, roles=None, prefix=False):
    """The first showing control named `name` (or whose name starts with it)."""
    return find_any(session, name, roles, prefix=prefix, showing=True)

BUTTONS = {"push button", "toggle button", "radio button", "check box"}


def named_all(session, name):
    """Every showing control named `name`."""
    return showing_controls(session, lambda control: control.name == name)


def settings_value(session, key):
    path = os.path.join(session.work, "config", "Dozi", "Dozi.conf")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        for line in f:
            match = re.match(r"^" + re.escape(key) + r"=(.*)$", line.strip())
            if match:
                return match.group(1)
    return None


def showing_lists(session):
    return session.find_all("list", "Files in Start", showing=True)


def focus_introduction(session):
    """No window manager runs: a click on the introduction's step indicator gives it the keys."""
    session.click(find_named(session, "Step ", prefix=True))


# -- the introduction -------------------------------------------------------------------


def test_introduction_on_a_fresh_config(session):
    session.launch(DOZI_FRESH_CONFIG="1")
    session.find("list", "Files in Start")
    find_named(session, "Introduction")
    find_named(session, "Step 1 of 3")
    session.screenshot("introduction-page1")
    focus_introduction(session)
    session.key("Return")
    find_named(session, "Step 2 of 3")
    dark = find_named(session, "Dark. ", BUTTONS | {"panel", "filler", "unknown"}, prefix=True)
    session.click(dark)
    wait_until(lambda: settings_value(session, "appearance.preference.v2") == "dark",
               what="dark stored under appearance.preference.v2")
    session.screenshot("introduction-page2-dark")
    if settings_value(session, "onboarding.completed.v1") == "true":
        raise TestFailure("the introduction was recorded as completed before it was left")
    session.key("Escape")
    wait_until(lambda: settings_value(session, "onboarding.completed.v1") == "true",
               what="onboarding.completed.v1=true in the settings file")
    wait_until(lambda: not named_all(session, "Introduction"), what="the introduction closed")

    # The next launch lists the folder without the introduction.
    session.stop()
    session.launch()
    session.find("list", "Files in Start")
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:  # the introduction would be presented as the window shows
        if named_all(session, "Introduction"):
            raise TestFailure("the introduction showed again after it was completed")
        time.sleep(0.2)
    session.screenshot("relaunch-without-introduction")


def test_introduction_pages_advance_to_finish(session):
    session.launch(DOZI_FRESH_CONFIG="1")
    session.find("list", "Files in Start")
    focus_introduction(session)
    back = find_named(session, "Back", BUTTONS)
    if "enabled" in back.states():
        raise TestFailure("Back is enabled on the first page")
    session.click(find_named(session, "Continue", BUTTONS))
    find_named(session, "Step 2 of 3")
    session.key("ctrl+Left")
    find_named(session, "Step 1 of 3")
    session.key("Return")
    find_named(session, "Step 2 of 3")
    session.click(find_named(session, "Continue", BUTTONS))
    find_named(session, "Step 3 of 3")
    finish = find_named(session, "Finish", BUTTONS)
    session.screenshot("introduction-page3")
    if settings_value(session, "onboarding.completed.v1") == "true":
        raise TestFailure("the introduction was recorded as completed before Finish")
    session.click(finish)
    wait_until(lambda: settings_value(session, "onboarding.completed.v1") == "true",
               what="onboarding.completed.v1=true in the settings file")
    wait_until(lambda: not named_all(session, "Introduction"), what="the introduction closed")


# -- quick actions ----------------------------------------------------------------------


def open_quick_actions(session):
    with open(os.path.join(session.start, "notes.txt"), "w") as f:
        f.write("notes\n")
    session.launch()
    listing = session.find("list", "Files in Start")
    session.wait_for_items(listing, ["notes.txt"])
    session.click(session.find("menu item", "Files"))
    entry = wait_until(lambda: next(iter(session.find_all("menu item", "Quick Actions…", showing=True)), None),
                       what="'Quick Actions…' in the Files menu")
    session.click(entry)
    return find_named(session, "Find an action…")


def test_quick_actions_split_from_the_files_menu(session):
    field = open_quick_actions(session)
    find_named(session, "Toggle Split View")
    session.type_text("split")
    wait_until(lambda: field.text() == "split", what="'split' in the field")
    session.screenshot("quick-actions-split")
    session.key("Return")
    wait_until(lambda: len(showing_lists(session)) == 2, what="two panes' lists")
    wait_until(lambda: not named_all(session, "Find an action…"), what="the quick actions closed")
    session.screenshot("quick-actions-split-done")


def test_quick_actions_filter_and_click(session):
    field = open_quick_actions(session)
    session.type_text("SESSION")
    wait_until(lambda: field.text() == "SESSION", what="'SESSION' in the field")
    wait_until(lambda: not named_all(session, "Toggle Split View"), what="Toggle Split View filtered out")
    find_named(session, "Save Window Session", BUTTONS)
    find_named(session, "Restore Window Session", BUTTONS)
    session.key("ctrl+a", "BackSpace")
    session.type_text("sparkles")
    find_named(session, "No matching actions")
    session.key("Return")
    time.sleep(0.3)  # Return with nothing matching runs nothing: the palette stays
    find_named(session, "Find an action…")
    session.key("ctrl+a", "BackSpace")
    session.type_text("view")
    find_named(session, "Space Review")
    session.click(find_named(session, "Toggle Split View", BUTTONS))
    wait_until(lambda: len(showing_lists(session)) == 2, what="two panes' lists")
    wait_until(lambda: not named_all(session, "Find an action…"), what="the quick actions closed")
