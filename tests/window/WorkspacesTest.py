"""Workspaces on the real dozi: a workspace created in its sheet with a colour and two
references chosen in the dialog, its page with the references' availability, a reference
removed from its card, an original sent to the Trash through the review, and screenshots of
the sheet, the page, the empty state and a hovered card in light and dark."""

import json
import os
import shutil
import sqlite3
import subprocess
import urllib.parse

from harness import Session, wait_until, xdotool
from harness import find_named as find_any
from MainWindowTest import put_workspace

BUTTONS = {"push button", "toggle button", "radio button", "check box"}


def showing(session, name, roles=None, prefix=False):
    return find_any(session, name, roles, prefix=prefix, showing=True)


def workspaces(session):
    path = os.path.join(session.data, "Dozi.sqlite")
    if not os.path.exists(path):
        return {}
    connection = sqlite3.connect(path)
    try:
        rows = connection.execute("SELECT key, value FROM records WHERE key LIKE 'workspace/%'").fetchall()
    finally:
        connection.close()
    return {key: json.loads(value) for key, value in rows}


def make_clients(session):
    clients = os.path.join(session.home, "Clients")
    os.makedirs(os.path.join(clients, "Project", "drafts"))
    with open(os.path.join(clients, "Project", "plan.txt"), "w") as f:
        f.write("plan\n")
    with open(os.path.join(clients, "brief.txt"), "w") as f:
        f.write("brief\n")
    with open(os.path.join(session.start, "keep.txt"), "w") as f:
        f.write("keep\n")
    return clients


def start(session, appearance="light", items=("keep.txt",)):
    session.launch(DOZI_APPEARANCE=appearance)
    listing = wait_until(lambda: next(iter(session.find_all("list", "Files in Start", showing=True)), None),
                         what="the Start list")
    session.wait_for_items(listing, list(items))
    return listing


def test_create_check_remove_and_trash(session):
    clients = make_clients(session)
    folder = os.path.join(clients, "Project")
    brief = os.path.join(clients, "brief.txt")
    start(session)
    session.focus_window()
    session.key("ctrl+alt+n")
    create = showing(session, "Create Workspace", BUTTONS)
    assert "enabled" not in create.states() and "sensitive" not in create.states(), create.states()
    session.click(showing(session, "Workspace name"))
    session.type_text("Client A")
    session.click(showing(session, "plum", BUTTONS))
    session.screenshot("sheet-light")
    session.click(showing(session, "Add File or Folder References…", BUTTONS))
    dialog = showing(session, "Add References", None)
    session.type_text(f'"{folder}" "{brief}"')
    session.key("Return")
    wait_until(lambda: not session.find_all("dialog", "Add References", showing=True),
               what="the dialog closed")
    # Both references, whichever the sheet lists first.
    showing(session, "Remove reference to Project", BUTTONS)
    showing(session, "Remove reference to brief.txt", BUTTONS)
    session.screenshot("sheet-with-references-light")
    session.click(showing(session, "Create Workspace", BUTTONS))

    def created():
        stored = list(workspaces(session).items())
        return stored[0] if len(stored) == 1 else None
    key, value = wait_until(created, what="the workspace record")
    assert key == "workspace/" + value["id"], key
    assert value["name"] == "Client A" and value["color"] == "plum", value
    assert value["references"] == ["file://" + folder, "file://" + brief], value["references"]
    del dialog

    session.click(showing(session, "Client A", BUTTONS))
    showing(session, "2 references · originals stay in their folders")
    showing(session, "2 on this computer")
    folder_card = showing(session, "Reference to Project, Clients", prefix=False)
    brief_card = showing(session, "Reference to brief.txt, Clients")
    x, y = brief_card.centre()
    xdotool("mousemove", str(x), str(y))
    session.screenshot("page-hovered-card-light")

    os.remove(brief)
    session.click(showing(session, "Check Again", BUTTONS))
    showing(session, "1 unavailable")
    showing(session, "Unavailable References")
    session.screenshot("page-unavailable-light")

    # Its context menu: Open, Remove Reference.
    session.open_menu(lambda: session.right_click(showing(session, "Reference to brief.txt, Clients")))
    session.key("Down", "Down", "Return")
    wait_until(lambda: list(workspaces(session).values())[0]["references"] == ["file://" + folder],
               what="one reference left")
    assert os.path.isdir(folder) and os.path.exists(os.path.join(session.start, "keep.txt"))

    # The actions menu: Open Original, Open Original's Folder, Remove Reference, Move Original to Trash….
    folder_card = showing(session, "Reference to Project, Clients")
    session.click(folder_card)
    session.open_menu(lambda: session.click(showing(session, "Reference actions", BUTTONS)))
    session.key("Down", "Down", "Down", "Down", "Return")
    session.click(showing(session, "Move to Trash", BUTTONS, prefix=True))
    trashed = os.path.join(session.environment["XDG_DATA_HOME"], "Trash", "files", "Project")
    wait_until(lambda: os.path.isdir(trashed) and not os.path.exists(folder), what="Project in the Trash")
    assert os.path.exists(os.path.join(trashed, "plan.txt"))


def add_references_typed(session, title, typed):
    """Creates a workspace titled `title` from the sheet, each of `typed` typed into its own
    Add References dialog; answers the stored references as byte paths."""
    from FolderChoosersTest import type_into_name_field
    session.focus_window()
    session.key("ctrl+alt+n")
    session.click(showing(session, "Workspace name"))
    session.type_text(title)
    for text in typed:
        session.click(showing(session, "Add File or Folder References…", BUTTONS))
        showing(session, "Add References", None)
        type_into_name_field(session, text)
        session.key("Return")
        wait_until(lambda: not session.find_all("dialog", "Add References", showing=True), what="the dialog closed")
    session.click(showing(session, "Create Workspace", BUTTONS))

    def created():
        stored = list(workspaces(session).values())
        return stored[0] if len(stored) == 1 else None
    value = wait_until(created, what="the workspace record")
    return [urllib.parse.unquote_to_bytes(r[len("file://"):]) for r in value["references"]]


def test_a_name_with_quotes_becomes_a_reference(session):
    """The dialog opens at the active pane's folder, where the file is picked from its list."""
    make_clients(session)
    quoted = os.path.join(session.start, 'say "hi".txt')
    with open(quoted, "w") as f:
        f.write("hi\n")
    start(session, items=("keep.txt", 'say "hi".txt'))
    session.focus_window()
    session.key("ctrl+alt+n")
    session.click(showing(session, "Workspace name"))
    session.type_text("Quotes")
    session.click(showing(session, "Add File or Folder References…", BUTTONS))
    showing(session, "Add References", None)
    session.click(showing(session, 'say "hi".txt', None))
    session.key("Return")
    wait_until(lambda: not session.find_all("dialog", "Add References", showing=True), what="the dialog closed")
    showing(session, 'Remove reference to say "hi".txt', BUTTONS)
    session.click(showing(session, "Create Workspace", BUTTONS))

    def created():
        stored = list(workspaces(session).values())
        return stored[0] if len(stored) == 1 else None
    value = wait_until(created, what="the workspace record")
    assert [urllib.parse.unquote(r) for r in value["references"]] == ["file://" + quoted], value["references"]


def test_typed_paths_with_quotes_and_stray_bytes_become_references(session):
    """A typed path with quotes in its name is one path; a name that is not UTF-8, typed as the
    pane shows it or as Qt reads it, is that very file."""
    clients = make_clients(session)
    quoted = os.path.join(clients, 'say "hi".txt')
    with open(quoted, "w") as f:
        f.write("hi\n")
    stray = os.path.join(os.fsencode(clients), b"caf\xff.txt")
    with open(stray, "wb") as f:
        f.write(b"x")
    start(session)
    references = add_references_typed(session, "Typed", [
        quoted,
        clients + "/caf\ufffd.txt (invalid encoding)",
    ])
    assert references == [os.fsencode(quoted), stray], references

def shots(session, appearance):
    clients = make_clients(session)
    put_workspace(session, "Client A", [os.path.join(clients, "Project"), os.path.join(clients, "brief.txt"),
                                        os.path.join(clients, "gone.txt")])
    put_workspace(session, "Empty", [])
    start(session, appearance)
    session.click(showing(session, "Client A", BUTTONS))
    card = showing(session, "Reference to brief.txt, Clients")
    x, y = card.centre()
    xdotool("mousemove", str(x), str(y))
    showing(session, "1 unavailable")
    session.screenshot(f"page-{appearance}")
    session.click(showing(session, "Empty", BUTTONS))
    showing(session, "Bring a project together")
    session.screenshot(f"empty-{appearance}")
    session.click(showing(session, "Workspace actions", BUTTONS))
    session.key("Down", "Return")
    showing(session, "Save Changes", BUTTONS)
    session.screenshot(f"sheet-edit-{appearance}")
    session.key("Escape")
    wait_until(lambda: not session.find_all("push button", "Save Changes", showing=True),
               what="the sheet closed")


def test_screenshots_light(session):
    shots(session, "light")


def test_screenshots_dark(session):
    shots(session, "dark")


def raise_windows(session):
    """No window manager runs: bring this dozi's windows above the other dozi's."""
    for window in session.visible_windows():
        subprocess.run(["xdotool", "windowraise", window], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    session.focus_window()


def test_two_processes_edit_one_workspace(session):
    """Two dozi on one data folder, each with its own runtime folder: A edits the workspace in
    its sheet while B adds a reference from its sidebar; A's Save Changes keeps B's reference."""
    clients = make_clients(session)
    folder = os.path.join(clients, "Project")
    put_workspace(session, "Client", [folder])
    start(session)
    session.open_menu(lambda: session.click(showing(session, "Actions for Client", BUTTONS)))
    session.click(wait_until(lambda: next(iter(session.find_all("menu item", "Edit Workspace…", showing=True)), None),
                             what="Edit Workspace…"))
    showing(session, "Save Changes", BUTTONS)
    session.click(showing(session, "Workspace name"))
    session.key("ctrl+a")
    session.type_text("Client Renamed")

    other = Session(session.dozi, os.path.join(session.work, "other"))
    other.data = session.data
    other.environment["DOZI_DATA_DIRECTORY"] = session.data
    with open(os.path.join(other.start, "keep.txt"), "w") as f:
        f.write("keep\n")
    try:
        start(other)
        other.open_menu(lambda: other.click(showing(other, "Actions for Client", BUTTONS)))
        other.click(wait_until(lambda: next(iter(other.find_all("menu item", "Add Current Folder Reference",
                                                                  showing=True)), None),
                               what="Add Current Folder Reference"))
        wait_until(lambda: len(list(workspaces(session).values())[0]["references"]) == 2,
                   what="B's reference in the record")

        raise_windows(session)
        session.screenshot("two-processes-sheet-light")
        session.click(showing(session, "Save Changes", BUTTONS))
        wait_until(lambda: list(workspaces(session).values())[0]["name"] == "Client Renamed",
                   what="A's new name in the record")
        value = list(workspaces(session).values())[0]
        assert value["references"] == ["file://" + folder, "file://" + other.start], value["references"]
        assert value["color"] == "blue", value
    finally:
        other.stop()
