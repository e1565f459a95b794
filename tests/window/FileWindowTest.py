"""The first file window: listing, browsing, copying and moving with the keyboard, and the
failure view when the data folder cannot hold the database."""

import os

from harness import TestFailure, wait_until


def make_start(session):
    with open(os.path.join(session.start, "notes.txt"), "w") as f:
        f.write("notes\n")
    with open(os.path.join(session.start, "photo.jpg"), "wb") as f:
        f.write(b"\xff\xd8\xff")
    os.makedirs(os.path.join(session.start, "Projects", "Old"))
    with open(os.path.join(session.start, "Projects", "plan.md"), "w") as f:
        f.write("# plan\n")


def start_list(session):
    session.launch()
    listing = session.find("list", "Files in Start")
    session.wait_for_items(listing, ["Projects", "notes.txt", "photo.jpg"])
    return listing


def item(session, listing, name):
    return session.item(listing, name)


def test_start_folder_entries_are_the_list_items(session):
    make_start(session)
    start_list(session)
    session.find("text", "Search Start")
    session.screenshot("first-window")


def test_double_click_on_a_folder_lists_it(session):
    make_start(session)
    listing = start_list(session)
    session.double_click(item(session, listing, "Projects"))
    listing = session.find("list", "Files in Projects")
    session.wait_for_items(listing, ["Old", "plan.md"])


def test_copy_and_paste_a_file_makes_its_copy(session):
    # Pasted into another folder: a copy beside its original asks for a review first.
    make_start(session)
    listing = start_list(session)
    session.click(item(session, listing, "notes.txt"))
    session.key("ctrl+c")
    session.double_click(item(session, listing, "Projects"))
    listing = session.find("list", "Files in Projects")
    session.wait_for_items(listing, ["Old", "plan.md"])
    session.click(item(session, listing, "plan.md"))
    session.key("ctrl+v")
    copy = os.path.join(session.start, "Projects", "notes.txt")
    wait_until(lambda: os.path.exists(copy), what="the copy on disk")
    with open(copy) as f:
        if f.read() != "notes\n":
            raise TestFailure("the copy's content differs")
    if not os.path.exists(os.path.join(session.start, "notes.txt")):
        raise TestFailure("the original is gone")
    session.wait_for_items(listing, ["Old", "notes.txt", "plan.md"])


def test_cut_and_paste_into_a_subfolder_moves_the_file(session):
    make_start(session)
    listing = start_list(session)
    session.click(item(session, listing, "photo.jpg"))
    session.key("ctrl+x")
    session.double_click(item(session, listing, "Projects"))
    listing = session.find("list", "Files in Projects")
    session.wait_for_items(listing, ["Old", "plan.md"])
    session.click(item(session, listing, "plan.md"))
    session.key("ctrl+v")
    moved = os.path.join(session.start, "Projects", "photo.jpg")
    wait_until(lambda: os.path.exists(moved) and not os.path.exists(os.path.join(session.start, "photo.jpg")),
               what="photo.jpg moved on disk")
    session.wait_for_items(listing, ["Old", "photo.jpg", "plan.md"])


def test_unusable_data_folder_shows_the_failure_view(session):
    blocker = os.path.join(session.work, "blocker")
    with open(blocker, "w") as f:
        f.write("a file where a folder should be\n")
    session.launch(DOZI_DATA_DIRECTORY=os.path.join(blocker, "data"))
    session.find("label", "Dozi couldn’t open its local database")
    session.screenshot("failure-view")
