"""The settings window on the real dozi: its tabs, theme, introduction, desktop shelves, files and
locations, with the results read from the settings file, the record store and the screen."""

import json
import os
import sqlite3
import subprocess
import time

from harness import (TestFailure, WindowManager, find_named, put_record, root_property, screenshot_pixels,
                     settings_value, wait_until, window_ids, xdotool)

BUTTONS = {"push button", "toggle button", "check box", "radio button"}
TABS = ("General", "Appearance", "Desktop", "Locations", "Files", "Suggestions", "Advanced")


def record(session, key):
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"), timeout=5)
    try:
        row = connection.execute("SELECT value FROM records WHERE key = ?", (key,)).fetchone()
    finally:
        connection.close()
    return json.loads(row[0]) if row else None


def start(session, **environment):
    session.launch(**environment)
    listing = session.find("list", "Files in Start")
    session.focus_window()
    return listing


def settings_window(session):
    return wait_until(lambda: next((c for c in session.application().children() if c.name == "Dozi Settings"
                                    and "showing" in c.states()), None), what="the settings window")


def open_settings(session):
    session.key("ctrl+comma")
    return settings_window(session)


def control(session, name, roles=BUTTONS):
    return find_named(session, name, roles, showing=True)


def tab(session, name):
    """The settings tab button (the file window's sidebar may hold a place of the same name)."""
    window = settings_window(session)
    return session.find("page tab", name, within=window)


def choose(session, name):
    session.click(tab(session, name))
    wait_until(lambda: "selected" in tab(session, name).states(), what=f"the {name} tab chosen")


def pixel(path, x, y):
    return screenshot_pixels(path, x, y, 1, 1)[0]


def test_tab_lasts_while_dozi_runs(session):
    start(session)
    open_settings(session)
    wait_until(lambda: "selected" in tab(session, "General").states(), what="General first")
    choose(session, "Desktop")
    session.key("ctrl+w")
    wait_until(lambda: not any(c.name == "Dozi Settings" and "showing" in c.states()
                               for c in session.application().children()), what="the settings window closed")
    session.focus_window()
    open_settings(session)
    wait_until(lambda: "selected" in tab(session, "Desktop").states(), what="Desktop again")
    control(session, "Enable desktop shelves")
    session.stop()
    start(session)
    open_settings(session)
    wait_until(lambda: "selected" in tab(session, "General").states(), what="General after a relaunch")


def test_dark_theme_is_stored_and_shown(session):
    start(session, DOZI_APPEARANCE="")
    window = open_settings(session)
    choose(session, "Appearance")
    session.click(control(session, "Dark"))
    wait_until(lambda: settings_value(session, "appearance.preference.v2") == "dark",
               what="dark stored under appearance.preference.v2")
    x, y, width, height = window.extents()

    def dark():
        shot = session.screenshot("settings-dark-theme")
        return sum(pixel(shot, x + width - 20, y + height - 20)) < 3 * 90
    wait_until(dark, what="the settings window drawn dark")


def test_introduction_ends_by_its_own_buttons_and_keys(session):
    start(session)
    open_settings(session)

    def introduction_closed():
        return not session.find_all("push button", "Skip Introduction", showing=True)
    # Escape is the introduction's own "Skip Introduction" key; "Skip Introduction" itself the button.
    for finish in ("Escape", "Skip Introduction"):
        session.click(control(session, "Show Introduction…"))
        skip = control(session, "Skip Introduction")
        session.screenshot("introduction")
        if finish == "Escape":
            session.key("Escape")
        else:
            session.click(skip)
        wait_until(introduction_closed, what=f"the introduction closed by {finish}")
        wait_until(lambda: settings_value(session, "onboarding.completed.v1") == "true",
                   what="onboarding.completed.v1 written true")
    settings_window(session)


def test_desktop_shelves_switch(session):
    with open(session.dozi, "rb") as f:
        if "Dozi Desktop · ".encode() not in f.read():
            print("SKIP: this build has no shelf windows")
            return
    desktop = os.path.join(session.home, "Desktop")
    for name in ("a.png", "b.pdf"):
        with open(os.path.join(desktop, name), "wb") as f:
            f.write(b"x")
    os.makedirs(os.path.join(desktop, "Folder"))
    start(session)
    open_settings(session)
    choose(session, "Desktop")
    session.click(control(session, "Enable desktop shelves"))
    wait_until(lambda: control(session, "3", {"label"}), what="Visible shelves 3")
    shelves = subprocess.run(["xdotool", "search", "--name", "Dozi Desktop · "], stdout=subprocess.PIPE,
                             text=True).stdout.split()
    if len(shelves) != 3:
        raise TestFailure(f"{len(shelves)} shelf windows")
    session.click(control(session, "Enable desktop shelves"))
    wait_until(lambda: not session.find_all("label", "Visible shelves", showing=True),
               what="Visible shelves hidden")


def test_hidden_files_from_settings(session):
    with open(os.path.join(session.start, ".hidden"), "w") as f:
        f.write("x")
    with open(os.path.join(session.start, "shown.txt"), "w") as f:
        f.write("x")
    listing = start(session)
    session.wait_for_items(listing, ["shown.txt"])
    open_settings(session)
    choose(session, "Files")
    session.click(control(session, "Show Hidden Files in Current Folder"))
    session.wait_for_items(listing, ["shown.txt", ".hidden"])
    wait_until(lambda: (record(session, "folder.view." + session.start) or {}).get("showHidden") is True,
               what="showHidden stored for the folder")


def test_locations_list_volumes_and_favourites(session):
    projects = os.path.join(session.home, "Projects")
    os.makedirs(projects)
    put_record(session, "sidebar.favourites.v2", ["file://" + projects])
    start(session)
    open_settings(session)
    choose(session, "Locations")
    control(session, "Computer", {"label"})
    control(session, projects, None)
    session.screenshot("locations")
    session.click(control(session, "Remove"))
    wait_until(lambda: record(session, "sidebar.favourites.v2") == [], what="the favourite removed from the record")


def test_screenshots_of_every_tab(session):
    for appearance in ("light", "dark"):
        start(session, DOZI_APPEARANCE=appearance)
        open_settings(session)
        for name in TABS:
            choose(session, name)
            session.screenshot(f"settings-{name.lower()}-{appearance}")
        session.stop()


def wm_state(window):
    """The window's WM_STATE as the window manager set it: "Normal", "Iconic", "Withdrawn" or ""."""
    out = subprocess.run(["xprop", "-id", str(window), "WM_STATE"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return out.split("window state:", 1)[1].split()[0] if "window state:" in out else ""


def settings_client(session):
    """The settings window's X window, as the window manager lists it."""
    from ShelvesUnderWindowManagersTest import cardinal, title

    def found():
        for window in window_ids(root_property("_NET_CLIENT_LIST")):
            if cardinal(window, "_NET_WM_PID") == session.process.pid and title(window) == "Dozi Settings":
                return window
        return None
    return wait_until(found, interval=0.1, what="the settings window managed")


def close_politely(window):
    """Asks the window manager to close the window, as a task bar's Close does."""
    from Xlib import X, display, protocol
    connection = display.Display()
    try:
        root = connection.screen().root
        message = protocol.event.ClientMessage(window=connection.create_resource_object("window", window),
                                               client_type=connection.intern_atom("_NET_CLOSE_WINDOW"),
                                               data=(32, [0, 2, 0, 0, 0]))
        root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        connection.flush()
    finally:
        connection.close()


def comes_back_from_minimised(session, manager):
    """Ctrl+, brings a minimised settings window back, raised and active; one closed while
    minimised opens as a normal window the next time."""
    with WindowManager(manager, session.work):
        start(session)
        open_settings(session)
        window = settings_client(session)
        wait_until(lambda: wm_state(window) == "Normal", interval=0.1, what="the settings window shown")
        for closed in (False, True):
            xdotool("windowminimize", window)
            wait_until(lambda: wm_state(window) == "Iconic", interval=0.1, what="the settings window minimised")
            if closed:
                # Asked again every few seconds, as a person clicks Close again: on a loaded
                # machine one request can go unanswered while the window is still unmapping.
                asked = [0.0]

                def gone():
                    if window not in window_ids(root_property("_NET_CLIENT_LIST")):
                        return True
                    if time.monotonic() - asked[0] > 3:
                        close_politely(window)
                        asked[0] = time.monotonic()
                    return False
                wait_until(gone, interval=0.1, what=lambda: f"the settings window closed (WM_STATE {wm_state(window)!r})")
            session.focus_window()
            session.key("ctrl+comma")
            window = settings_client(session)
            # xfwm4 writes a second, empty id after the active one.
            wait_until(lambda: wm_state(window) == "Normal"
                       and window_ids(root_property("_NET_ACTIVE_WINDOW"))[:1] == [window], interval=0.1,
                       what=lambda: f"the settings window shown and active (WM_STATE {wm_state(window)!r}, "
                       f"closed before: {closed})")


def test_settings_comes_back_from_minimised_under_openbox(session):
    comes_back_from_minimised(session, "openbox")


def test_settings_comes_back_from_minimised_under_xfwm4(session):
    comes_back_from_minimised(session, "xfwm4")
