"""The navigation shell of the file window: the sidebar's width comes back after a restart,
and the sidebar button switches to the compact rail."""

import os
import re
import subprocess
import time

from harness import TestFailure, find_named, settings_value, wait_until, xdotool

WIDTH_KEY = "viz.arovevi.razaro.primary.sidebar.expandedWidth"


def launch_primary(session):
    # Without DOZI_START_DIRECTORY the first window's layout namespace is "primary".
    session.environment.pop("DOZI_START_DIRECTORY", None)
    os.makedirs(os.path.join(session.home, "Downloads"), exist_ok=True)
    session.launch()
    return find_named(session, "Sidebar", roles=PANES)


PANES = {"filler", "panel", "list", "scroll pane"}
BUTTONS = {"push button", "toggle button", "check box"}


def sidebar_width(session):
    return find_named(session, "Sidebar", roles=PANES).extents()[2]


def test_sidebar_width_comes_back_after_a_restart(session):
    launch_primary(session)
    wait_until(lambda: sidebar_width(session) == 224, what="the sidebar at its ideal width")
    session.screenshot("shell-expanded")
    handle = find_named(session, "Sidebar width")
    x, y = handle.centre()
    session.focus_window()
    xdotool("mousemove", "--sync", x, y)
    xdotool("mousedown", 1)
    for step in range(1, 6):
        xdotool("mousemove", "--sync", x + 26 * step // 5, y)
        time.sleep(0.05)
    xdotool("mouseup", 1)
    wait_until(lambda: sidebar_width(session) == 250,
               what=lambda: f"the sidebar 250 wide (now {sidebar_width(session)})")
    wait_until(lambda: settings_value(session, WIDTH_KEY) == "250",
               what=lambda: f"250 stored (now {settings_value(session, WIDTH_KEY)})")
    session.stop()

    launch_primary(session)
    wait_until(lambda: sidebar_width(session) == 250,
               what=lambda: f"the sidebar 250 wide again (now {sidebar_width(session)})")


def test_sidebar_button_shows_the_compact_rail(session):
    launch_primary(session)
    button = find_named(session, "Compact sidebar", roles=BUTTONS)
    session.click(button)
    find_named(session, "Dozi.CompactRail")
    session.screenshot("shell-compact")


def test_shell_in_the_dark_appearance(session):
    session.environment["DOZI_APPEARANCE"] = "dark"
    launch_primary(session)
    session.screenshot("shell-expanded-dark")
    button = find_named(session, "Compact sidebar", roles=BUTTONS)
    session.click(button)
    find_named(session, "Dozi.CompactRail")
    session.screenshot("shell-compact-dark")
