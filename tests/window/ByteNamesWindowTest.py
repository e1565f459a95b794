"""Names that are not UTF-8: a folder named with stray bytes opens, its file shows its real
size, copies with identical bytes, and goes to the Trash and comes back under the same bytes. Such
a name is heard as it is shown (U+FFFD and "(invalid encoding)"), never as a real name holding
"%FF", and renaming it in place keeps its bytes."""

import glob
import os
import subprocess

from harness import TestFailure, operations_ended, wait_until

FOLDER = b"caf\xe9-\xff"
SHOWN = "caf\ufffd-\ufffd (invalid encoding)"
# An item in that folder is described by its path, shown with the note once at its end.
NOTE = "note.txt (invalid encoding)"
CONTENT = b"twelve bytes"


def make_start(session):
    folder = os.path.join(os.fsencode(session.start), FOLDER)
    os.mkdir(folder)
    with open(os.path.join(folder, b"note.txt"), "wb") as f:
        f.write(CONTENT)
    return folder


def showing(session, role, name):
    return session.find_all(role, name, showing=True)


def open_context_menu(session, control):
    session.focus_window()
    session.right_click(control)
    return wait_until(lambda: showing(session, "menu item", "Open"), what="the context menu")


def label_of(session, listing, name):
    return session.item(listing, name).name


def test_a_folder_named_with_stray_bytes_works_like_any_other(session):
    folder = make_start(session)
    note = os.path.join(folder, b"note.txt")
    session.launch()
    listing = session.find("list", "Files in Start")
    session.wait_for_items(listing, [SHOWN])
    if ", folder, " not in label_of(session, listing, SHOWN):
        raise TestFailure(f"not shown as a folder: {label_of(session, listing, SHOWN)!r}")
    session.screenshot("start")

    session.double_click(session.item(listing, SHOWN))
    listing = session.find("list", "Files in " + SHOWN)
    session.wait_for_items(listing, [NOTE])
    label = label_of(session, listing, NOTE)
    if "12 bytes" not in label:
        raise TestFailure(f"the file's size is not shown: {label!r}")
    session.screenshot("inside")

    # Copied into the start folder with every byte.
    session.select(listing, NOTE)
    session.key("ctrl+c")
    session.click(session.find("push button", "Back"))
    listing = session.find("list", "Files in Start")
    session.wait_for_items(listing, [SHOWN])
    session.select(listing, SHOWN)
    session.key("ctrl+v")
    copy = os.path.join(os.fsencode(session.start), b"note.txt")
    wait_until(lambda: os.path.exists(copy), what="the copy on disk")
    with open(copy, "rb") as f:
        if f.read() != CONTENT:
            raise TestFailure("the copy's content differs")
    session.wait_for_items(listing, [SHOWN, "note.txt"])

    # To the Trash and back under the same bytes.
    session.double_click(session.item(listing, SHOWN))
    listing = session.find("list", "Files in " + SHOWN)
    session.wait_for_items(listing, [NOTE])
    session.select(listing, NOTE)
    session.key("ctrl+BackSpace")
    trash = os.path.join(session.environment["XDG_DATA_HOME"], "Trash", "files")
    wait_until(lambda: not os.path.exists(note) and glob.glob(os.path.join(trash, "note*.txt")),
               what="note.txt in the Trash")
    wait_until(lambda: operations_ended(session), what="the move to the Trash ended")
    session.key("ctrl+z")
    wait_until(lambda: os.path.exists(note) and not glob.glob(os.path.join(trash, "note*.txt")),
               what="note.txt back in its folder")
    with open(note, "rb") as f:
        if f.read() != CONTENT:
            raise TestFailure("the restored file's content differs")
    session.wait_for_items(listing, [NOTE])

    # Compressed from the context menu: the review says Dozi will not extract the archive, and
    # the real archiver reads every name back as the same bytes.
    session.click(session.find("push button", "Back"))
    listing = session.find("list", "Files in Start")
    session.wait_for_items(listing, [SHOWN, "note.txt"])
    open_context_menu(session, session.item(listing, SHOWN))
    session.click(wait_until(lambda: showing(session, "menu item", "Compress to ZIP"), what="Compress to ZIP")[0])
    confirm = wait_until(lambda: showing(session, "push button", "Compress 1 Item"), what="the review")[0]
    if not any("which Dozi will not extract" in (label.name or "") for label in session.find_all("label")):
        raise TestFailure("the review does not say that Dozi will not extract the archive")
    session.screenshot("compress-review")
    session.click(confirm)
    archive = os.path.join(os.fsencode(session.start), FOLDER + b".zip")
    wait_until(lambda: os.path.exists(archive), what="the archive on disk")
    out = os.path.join(os.fsencode(session.home), b"extracted")
    os.mkdir(out)
    unpacked = subprocess.run(["bsdtar", "-x", "-f", archive, "-C", out], capture_output=True, timeout=30,
                              env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"})
    if unpacked.returncode != 0:
        raise TestFailure(f"the archive did not unpack: {unpacked.stderr!r}")
    with open(os.path.join(out, FOLDER, b"note.txt"), "rb") as f:
        if f.read() != CONTENT:
            raise TestFailure("the unpacked file's content differs")


def test_a_start_folder_and_an_open_request_given_as_bytes(session):
    folder = make_start(session)
    other = os.path.join(os.fsencode(session.home), b"\xfeother")
    os.mkdir(other)
    with open(os.path.join(other, b"inside.txt"), "wb") as f:
        f.write(b"x")
    session.launch(DOZI_START_DIRECTORY=folder)
    listing = session.find("list", "Files in " + SHOWN)
    session.wait_for_items(listing, [NOTE])
    # A second launch naming a folder by its bytes hands it to the running window.
    second = subprocess.run([session.dozi, other], env=session.environment, timeout=30)
    if second.returncode != 0:
        raise TestFailure(f"the second launch ended with {second.returncode}")
    listing = session.find("list", "Files in \ufffdother (invalid encoding)")
    session.wait_for_items(listing, ["inside.txt (invalid encoding)"])


def test_a_stray_byte_is_heard_as_shown_and_kept_by_renaming_in_place(session):
    from FolderChoosersTest import type_into_name_field
    from ReviewRenameWindowTest import field_reading
    from harness import showing_controls

    start = os.fsencode(session.start)
    os.mkdir(os.path.join(start, b"dir\xff"))
    os.mkdir(os.path.join(start, b"dir%FF"))
    stray = "dir\ufffd (invalid encoding)"
    session.launch()
    listing = session.find("list", "Files in Start")
    session.wait_for_items(listing, [stray, "dir%FF"])

    # Heard and described as shown, before and after each folder's contents are counted.
    def counted():
        labels = {name: label_of(session, listing, name) for name in (stray, "dir%FF")}
        return labels if not any("Calculating" in label for label in labels.values()) else None
    labels = wait_until(counted, what="both folders counted")
    if not labels[stray].startswith(stray + ", folder, ") or not labels["dir%FF"].startswith("dir%FF, folder, "):
        raise TestFailure(f"the folders are heard as {labels!r}")
    described = session.item(listing, stray).accessible.description
    if described != session.start + "/" + stray:
        raise TestFailure(f"the folder is described as {described!r}")
    session.double_click(session.item(listing, stray))
    session.find("list", "Files in " + stray)
    session.click(session.find("push button", "Back"))
    listing = session.find("list", "Files in Start")
    session.wait_for_items(listing, [stray, "dir%FF"])

    # F2: the field shows the name as the grid does; "x2" appended keeps the byte.
    session.select(listing, stray)
    session.key("F2")
    field_reading(session, "dir\ufffd")
    session.key("End")
    session.type_text("x2")
    field_reading(session, "dir\ufffdx2")
    session.key("Return")
    renamed = os.path.join(start, b"dir\xffx2")
    wait_until(lambda: os.path.isdir(renamed) and not os.path.exists(os.path.join(start, b"dir\xff")),
               what=lambda: f"dir\\xffx2 on disk (now {sorted(os.listdir(start))})")
    if sorted(os.listdir(start)) != [b"dir%FF", b"dir\xffx2"]:
        raise TestFailure(f"the folder holds {sorted(os.listdir(start))}")

    # A U+FFFD typed where the name had none is refused with a message, and nothing changes.
    shown = "dir\ufffdx2 (invalid encoding)"
    session.wait_for_items(listing, [shown, "dir%FF"])
    session.select(listing, shown)
    session.key("F2")
    field_reading(session, "dir\ufffdx2")
    session.key("ctrl+a")
    type_into_name_field(session, "new\ufffd")
    session.key("Return")
    wait_until(lambda: showing_controls(session, lambda c: "type the name without it" in (c.name or "")),
               what="the message refusing the name")
    session.screenshot("rename-refused")
    session.key("Return")
    if sorted(os.listdir(start)) != [b"dir%FF", b"dir\xffx2"]:
        raise TestFailure(f"a refused rename changed the folder: {sorted(os.listdir(start))}")
