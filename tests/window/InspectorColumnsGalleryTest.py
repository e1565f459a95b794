"""The inspector, the column view and the gallery view in the real window: controls found by
name in the accessibility tree, real clicks and keys, results read back from the tree."""

import os

from harness import find_named, wait_until


def make_start(session):
    for name, data in (("notes.txt", b"notes\n"), ("photo.png", b"\x89PNG\r\n\x1a\n")):
        with open(os.path.join(session.start, name), "wb") as f:
            f.write(data)
    projects = os.path.join(session.start, "Projects")
    os.makedirs(os.path.join(projects, "Nested"))
    with open(os.path.join(projects, "inner.txt"), "w") as f:
        f.write("inner\n")


def showing(session, role, name):
    return session.find_all(role, name, showing=True)


def find_showing(session, role, name):
    return wait_until(lambda: next(iter(showing(session, role, name)), None),
                      what=f"{role} '{name}' showing")


def start(session):
    make_start(session)
    session.launch()
    listing = find_showing(session, "list", "Files in Start")
    session.wait_for_items(listing, ["Projects", "notes.txt", "photo.png"])
    return listing


def frame_named(session, name):
    return wait_until(lambda: next((c for c in session.application().children() if c.name == name), None),
                      what=f"a window titled {name}")


def test_inspector_details_and_open(session):
    listing = start(session)
    session.click(session.item(listing, "notes.txt"))
    session.key("ctrl+shift+p")
    find_named(session, "Inspector", showing=True)
    find_named(session, "notes.txt", showing=True)
    find_named(session, "Read & write", showing=True)
    find_named(session, "On this computer", showing=True)
    session.screenshot("inspector-file")
    session.click(session.item(listing, "Projects"))
    find_named(session, "Folder Appearance…", showing=True)
    session.click(find_showing(session, "push button", "Open"))
    frame_named(session, "Projects")
    find_showing(session, "list", "Files in Projects")
    session.screenshot("inspector-opened-folder")


def test_columns_preview_quick_look(session):
    listing = start(session)
    session.click(session.item(listing, "notes.txt"))
    session.key("ctrl+3")
    column0 = session.find("list", "Files in Start", within=find_named(session, "Column Start", showing=True))
    session.click(session.item(column0, "Projects"))
    column1 = session.find("list", "Files in Projects", within=find_named(session, "Column Projects", showing=True))
    session.wait_for_items(column1, ["Nested", "inner.txt"])
    session.screenshot("columns-second")
    session.click(session.item(column1, "inner.txt"))
    quick_look = find_showing(session, "push button", "Preview")
    session.screenshot("columns-preview")
    session.click(quick_look)
    frame_named(session, "inner.txt")
    session.screenshot("columns-quick-look")


def test_gallery_quick_look(session):
    listing = start(session)
    session.click(session.item(listing, "photo.png"))
    session.key("ctrl+4")
    button = find_showing(session, "push button", "Open in Preview")
    session.screenshot("gallery")
    session.click(button)
    frame_named(session, "photo.png")
