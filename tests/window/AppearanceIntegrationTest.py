"""The appearance picker and the folder-opening controls of the settings window, on the real
dozi: choices reach the settings file and mimeapps.list, and "Connect to Server…" asks for an
address."""

import os
import re

from harness import Control, TestFailure, find_named, settings_value, wait_until

DESKTOP_ENTRY = "[Desktop Entry]\nType=Application\nName=Dozi\nExec=dozi %U\nMimeType=inode/directory;\n"


BUTTONS = {"push button", "toggle button", "radio button", "check box"}


def open_settings(session, tab, control):
    applications = os.path.join(session.work, "share", "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "dozi.desktop"), "w") as f:
        f.write(DESKTOP_ENTRY)
    session.launch()
    session.find("list", "Files in Start")
    session.focus_window()
    session.key("ctrl+comma")
    session.click(find_named(session, tab, {"page tab"}, showing=True))
    return find_named(session, control, BUTTONS, showing=True)


def test_choosing_light_is_stored(session):
    light = open_settings(session, "Appearance", "Light")
    session.click(light)
    wait_until(lambda: settings_value(session, "appearance.preference.v2") == "light",
               what="light stored under appearance.preference.v2")
    session.screenshot("settings-light")
    session.click(find_named(session, "Dark", BUTTONS, showing=True))
    wait_until(lambda: settings_value(session, "appearance.preference.v2") == "dark",
               what="dark stored under appearance.preference.v2")
    session.screenshot("settings-dark")


def test_use_dozi_for_folders(session):
    session.click(open_settings(session, "General", "Use Dozi for Folders"))
    mimeapps = os.path.join(session.work, "config", "mimeapps.list")

    def names_dozi():
        if not os.path.exists(mimeapps):
            return False
        with open(mimeapps) as f:
            return "inode/directory=dozi.desktop;" in f.read()
    wait_until(names_dozi, what="mimeapps.list naming dozi.desktop")
    # The value beside "Current folder application" now reads "Dozi".
    find_named(session, "Dozi", {"label"})
    session.screenshot("settings-folder-handler")


def test_connect_to_server_asks_for_an_address(session):
    session.click(open_settings(session, "Locations", "Connect to Server…"))
    alert = find_named(session, "Connect to Server", {"dialog", "alert", "frame"})
    find_named(session, "Server address", {"text", "entry"})
    session.screenshot("connect-alert")
    session.key("Escape")

    def closed():
        try:
            return "showing" not in alert.states() or alert.name != "Connect to Server"
        except Exception:
            return True
    wait_until(closed, what="the alert closed")
