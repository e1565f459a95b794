"""Opening the folder in an editor and a terminal from the path bar and the keys, choosing the
editor, and the pane's git badge, on fake applications: entries in the case's own
XDG_DATA_HOME whose command records its arguments and working folder, under the ids the
lookup tries first, and hidden entries that shadow any installed Warp."""

import os
import stat
import subprocess
import time

from harness import Control, find_named, showing_controls, wait_until

FOLDER = "it's $(touch pwned) \"x\""


def git(folder, *arguments):
    subprocess.run(["/usr/bin/git", "-c", "user.name=T", "-c", "user.email=t@t", *arguments],
                   cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write_app(session, desktop_id, lines):
    folder = os.path.join(session.work, "share", "applications")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, desktop_id), "w") as f:
        f.write("[Desktop Entry]\nType=Application\n" + lines)


def recorder(session, name):
    """A program that writes its working folder and arguments, each ended by NUL, to `name`."""
    path = os.path.join(session.work, name + ".sh")
    out = os.path.join(session.work, name)
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\0' \"$(pwd -P)\" \"$@\" > '{out}.part'\nmv '{out}.part' '{out}'\n")
    os.chmod(path, stat.S_IRWXU)
    return path, out


def recorded(out):
    wait_until(lambda: os.path.exists(out), what=f"the record {out}")
    with open(out, "rb") as f:
        return f.read().rstrip(b"\0").split(b"\0")


def start(session):
    """A start folder with a hostile name, a repository on main with three changes in it."""
    folder = os.path.join(session.home, FOLDER)
    os.makedirs(folder)
    git(folder, "init", "-q", "-b", "main")
    with open(os.path.join(folder, "a.txt"), "w") as f:
        f.write("a\n")
    git(folder, "add", ".")
    git(folder, "commit", "-q", "-m", "one")
    for name, text in (("a.txt", "changed\n"), ("b.txt", "b\n"), ("c.txt", "c\n")):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    editor, editor_out = recorder(session, "editor")
    terminal, terminal_out = recorder(session, "terminal")
    write_app(session, "code.desktop", f"Name=Code\nExec=\"{editor}\" %F\n")
    write_app(session, "org.gnome.Console.desktop", f"Name=Console\nExec=\"{terminal}\"\nCategories=TerminalEmulator;\n")
    for hidden in ("dev.warp.Warp.desktop", "warp-terminal.desktop"):
        write_app(session, hidden, "Name=Warp\nExec=false\nHidden=true\n")
    session.launch(DOZI_START_DIRECTORY=folder, XDG_CURRENT_DESKTOP="GNOME")
    find_named(session, "Files in " + FOLDER, showing=True)
    return folder, editor_out, terminal_out


def path_command(session, text):
    session.focus_window()
    session.key("ctrl+l")
    find_named(session, "Path", roles={"text"}, showing=True)
    session.key("ctrl+a")
    session.type_text(text)
    session.key("Return")


def no_pwned(session):
    found = []
    for root, _, files in os.walk(session.work):
        found += [os.path.join(root, f) for f in files if f == "pwned"]
    return not found


def badges(session, name):
    return showing_controls(session, lambda c: c.name == name)


def test_path_bar_commands_and_keys_open_the_folder(session):
    folder, editor_out, terminal_out = start(session)
    encoded = folder.encode()

    path_command(session, "code .")
    assert recorded(editor_out) == [encoded, encoded], recorded(editor_out)
    # The pane stayed where it was and the path bar closed.
    find_named(session, "Files in " + FOLDER, showing=True)
    wait_until(lambda: not showing_controls(session, lambda c: c.name == "Path" and c.role == "text"),
               what="the path bar closed")

    path_command(session, "warp .")
    find_named(session, "Couldn’t Open Developer Tool", showing=True)
    find_named(session, "Warp is not installed. Choose an installed editor or use Terminal.", showing=True)
    session.screenshot("warp-alert")
    session.key("Return")
    wait_until(lambda: not badges(session, "Couldn’t Open Developer Tool"), what="the alert closed")

    session.focus_window()
    session.key("ctrl+alt+shift+t")
    assert recorded(terminal_out) == [encoded], recorded(terminal_out)
    assert no_pwned(session)


def test_open_in_editor_without_one_asks_and_cancel_does_nothing(session):
    _, editor_out, _ = start(session)
    session.focus_window()
    session.key("ctrl+alt+shift+e")
    find_named(session, "Choose Your Editor", showing=True)
    find_named(session, "Dozi opens the selected folder using this application.", showing=True)
    session.screenshot("chooser")
    session.key("Escape")
    wait_until(lambda: not badges(session, "Choose Your Editor"), what="the chooser closed")
    time.sleep(1)
    assert not os.path.exists(editor_out)
    assert not badges(session, "Couldn’t Open Developer Tool")


def test_the_badge_follows_the_repository_and_the_active_window(session):
    folder, _, _ = start(session)
    session.focus_window()
    find_named(session, "Git branch main, 3 changed entries", showing=True)
    session.screenshot("badge")
    with open(os.path.join(folder, "d.txt"), "w") as f:
        f.write("d\n")
    find_named(session, "Git branch main, 4 changed entries", showing=True)

    # A second window takes the focus: only its own badge is left.
    session.key("ctrl+n")
    wait_until(lambda: len([w for w in session.application().children() if "showing" in w.states()]) == 2,
               what="a second window")
    session.focus_window()
    windows = [w for w in session.application().children() if "showing" in w.states()]

    def shown_badges(window):
        found = []

        def visit(node, depth):
            if node is None or depth > 40:
                return
            try:
                if (node.name or "").startswith("Git branch main") and "showing" in Control(node).states():
                    found.append(node)
                count = node.childCount
            except Exception:
                return
            for i in range(count):
                visit(node.getChildAtIndex(i), depth + 1)
        visit(window.accessible, 0)
        return found
    # Each window's badge is shown only while that window is the focused one.
    wait_until(lambda: [len(shown_badges(w)) for w in windows].count(1) == 1
               and sum(len(shown_badges(w)) for w in windows) == 1,
               what="one badge, in the focused window")
    session.screenshot("second-window")
