"""The file collection in the real window: painted tiles found by name in the accessibility
tree, selected with the mouse, renamed in place, found by typing, and keyboard focus kept
across panes and folders."""

import os

from harness import TestFailure, point_below_items, wait_until, xdotool


def snapshot(folder):
    """Every file under the folder with its bytes. A copy still being staged (a hidden ".dozi-"
    name, renamed into place once verified) is not one of them, and may go while it is read."""
    found = {}
    for parent, _, files in os.walk(folder):
        for name in files:
            if name.startswith(".dozi-"):
                continue
            path = os.path.join(parent, name)
            try:
                with open(path, "rb") as f:
                    found[os.path.relpath(path, folder)] = f.read()
            except FileNotFoundError:
                continue
    return found


def start(session, name="Start"):
    session.launch()
    return session.find("list", f"Files in {name}")


def click_empty_space(session, listing):
    """A click inside the collection's extents, below its last item."""
    x, y = point_below_items(listing, gap=20, left=20, inset=10)
    session.focus_window()
    xdotool("mousemove", "--sync", x, y)
    xdotool("click", 1)


def test_ctrl_click_two_tiles_and_duplicate(session):
    kinds = ["notes.txt", "photo.jpg", "song.mp3", "clip.mov", "paper.pdf", "data.zip", "setup.deb",
             "sheet.csv", "readme.md", "image.png"]
    for index, name in enumerate(kinds):
        with open(os.path.join(session.start, name), "w") as f:
            f.write(f"{index} {name}\n")
    os.makedirs(os.path.join(session.start, "Folder A"))
    os.makedirs(os.path.join(session.start, "Folder B"))
    before = snapshot(session.start)
    listing = start(session)
    session.wait_for_items(listing, kinds + ["Folder A", "Folder B"])
    session.click(session.item(listing, "notes.txt"))
    session.ctrl_click(session.item(listing, "song.mp3"))
    wait_until(lambda: "selected" in session.item(listing, "song.mp3").states()
               and "selected" in session.item(listing, "notes.txt").states(), what="two selected tiles")
    session.screenshot("two-selected")
    session.key("ctrl+d")
    wait_until(lambda: len(snapshot(session.start)) == len(before) + 2, what="two new items on disk")
    after = snapshot(session.start)
    added = {name: data for name, data in after.items() if name not in before}
    if sorted(added.values()) != sorted([before["notes.txt"], before["song.mp3"]]):
        raise TestFailure(f"the new items are not copies of the two: {sorted(added)}")
    for name, data in before.items():
        if after.get(name) != data:
            raise TestFailure(f"{name} changed")


def make_rename_fixture(session):
    for name in ("alpha.txt", "Report.final.pdf", "zeta.txt"):
        with open(os.path.join(session.start, name), "w") as f:
            f.write(name + "\n")
    os.makedirs(os.path.join(session.start, "Sub"))
    with open(os.path.join(session.start, "Sub", "inner.txt"), "w") as f:
        f.write("inner\n")
    os.makedirs(os.path.join(session.start, "Other"))


def test_type_ahead_and_rename_in_place(session):
    make_rename_fixture(session)
    listing = start(session)
    session.wait_for_items(listing, ["alpha.txt", "Report.final.pdf", "zeta.txt", "Sub", "Other"])
    click_empty_space(session, listing)
    session.type_text("re")
    wait_until(lambda: "selected" in session.item(listing, "Report.final.pdf").states(), what="Report selected")
    session.key("F2")
    session.find("text", "Name")
    session.screenshot("rename-editor")
    session.type_text("Summary")
    session.key("Return")
    summary = os.path.join(session.start, "Summary.pdf")
    wait_until(lambda: os.path.exists(summary) and not os.path.exists(os.path.join(session.start, "Report.final.pdf")),
               what="Summary.pdf on disk")
    before = snapshot(session.start)
    import time
    time.sleep(1.0)  # a new type-ahead prefix starts after a pause
    session.type_text("z")
    wait_until(lambda: "selected" in session.item(listing, "zeta.txt").states(), what="zeta selected")
    session.key("F2")
    session.find("text", "Name")
    session.type_text("x")
    session.key("Escape")
    time.sleep(0.5)
    if snapshot(session.start) != before:
        raise TestFailure("Escape changed something on disk")


def test_split_tab_and_f5_copy_then_focus_survives_opening(session):
    make_rename_fixture(session)
    listing = start(session)
    session.wait_for_items(listing, ["alpha.txt", "Report.final.pdf", "zeta.txt", "Sub", "Other"])
    session.click(session.item(listing, "zeta.txt"))
    session.key("super+ctrl+s")
    second = wait_until(lambda: len(session.find_all("list", "Files in Start")) == 2
                        and session.find_all("list", "Files in Start")[1], what="a second pane")
    session.double_click(session.item(second, "Other"))
    session.find("list", "Files in Other")
    session.key("Tab")
    import time
    time.sleep(1.0)
    session.type_text("a")
    first = session.find("list", "Files in Start")
    wait_until(lambda: "selected" in session.item(first, "alpha.txt").states(), what="alpha selected")
    session.key("F5")
    copied = os.path.join(session.start, "Other", "alpha.txt")
    wait_until(lambda: os.path.exists(copied), what="alpha.txt copied into Other")

    session.double_click(session.item(first, "Sub"))
    sub = session.find("list", "Files in Sub")
    session.wait_for_items(sub, ["inner.txt"])
    session.key("Down")
    wait_until(lambda: "selected" in session.item(sub, "inner.txt").states(), what="inner selected by Down")
    session.key("F2")
    session.find("text", "Name")
    session.type_text("moved")
    session.key("Return")
    wait_until(lambda: os.path.exists(os.path.join(session.start, "Sub", "moved.txt")), what="moved.txt on disk")
