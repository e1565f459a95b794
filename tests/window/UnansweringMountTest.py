"""A mount that stops answering, on the real dozi: opening a workspace reference on it, or
starting in a folder on it, leaves the window answering, Empty Trash skips it within its bound and names it (the sheet closes and
file operations run again), and quitting while a lookup left behind still waits on it ends dozi
at once. The mount is a small FUSE file system whose lookups of chosen names wait, mounted in a
private mount namespace that dozi shares with the test."""

import os
import subprocess
import time

from harness import TestFailure, showing_controls, wait_until
from MainWindowTest import put_workspace
from hanging_mount import HangingMount, enter_private_mounts
from SmartCleanTest import find_named, find_showing, open_smart_clean, other_trash_folders, records, trash

HANG = 60


def hanging_mount(session, *hang, where=None, seconds=HANG):
    why = enter_private_mounts()
    if why:
        print(f"SKIPPED: {why}")
        return None
    return HangingMount(os.path.join(where or session.work, "net"), hang, seconds)


def start(session, expected=("keep.txt",)):
    session.launch(DOZI_APPEARANCE="light")
    listing = find_showing(session, "list", "Files in Start")
    session.wait_for_items(listing, sorted(expected))
    return listing


def visible_windows(session):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(session.process.pid)],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return found.stdout.split()


def answers_within(control, seconds):
    """Reads a property the window must answer itself (its extents), timed."""
    began = time.monotonic()
    control.extents()
    return time.monotonic() - began < seconds


def test_opening_a_reference_on_the_mount_leaves_the_window_answering(session):
    # Each lookup of the reference waits 10 s: the page's own check first, then the open's.
    mount = hanging_mount(session, "report.txt", where=session.home, seconds=10)
    if not mount:
        return
    try:
        with open(os.path.join(session.start, "keep.txt"), "w") as f:
            f.write("keep\n")
        put_workspace(session, "Remote", [os.path.join(mount.mount_point, "report.txt")])
        listing = start(session)
        session.click(find_named(session, "Remote"))
        card = find_named(session, "Reference to report.txt, net")
        session.double_click(card)
        # The item's lookup now waits; the window answers all the same, again and again.
        frame = session.application().children()[0]
        for _ in range(5):
            if not answers_within(frame, 1.0):
                raise TestFailure("the window did not answer within 1 s while the reference was looked at")
        del listing
    finally:
        mount.stop()


def test_a_window_opening_on_the_mount_answers_and_goes_elsewhere(session):
    # The window starts in a folder whose lookup waits: it shows, answers while the pane waits,
    # and a folder typed into the path bar replaces the waiting one.
    mount = hanging_mount(session, "slow", where=session.home)
    if not mount:
        return
    try:
        os.makedirs(session.start, exist_ok=True)
        with open(os.path.join(session.start, "keep.txt"), "w") as f:
            f.write("keep\n")
        began = time.monotonic()
        session.launch(DOZI_APPEARANCE="light", DOZI_START_DIRECTORY=os.path.join(mount.mount_point, "slow"))
        frame = wait_until(lambda: next(iter(session.application().children()), None), what="the window")
        if time.monotonic() - began > HANG / 2:
            raise TestFailure("the window waited on the mount before it showed")
        for _ in range(5):
            if not answers_within(frame, 1.0):
                raise TestFailure("the window did not answer within 1 s while the folder was looked at")
        session.screenshot("waiting-on-the-mount")
        session.focus_window()
        session.key("ctrl+l")
        session.type_text(session.start)
        session.key("Return")
        listing = find_showing(session, "list", "Files in Start")
        session.wait_for_items(listing, ["keep.txt"])
        if time.monotonic() - began > HANG / 2:
            raise TestFailure("the typed folder waited for the mount")
    finally:
        mount.stop()


def empty_trash_with_the_mount(session):
    """Starts Empty Trash with one item in the Trash and the hanging mount present; answers the
    moment the question was answered."""
    with open(os.path.join(session.start, "keep.txt"), "w") as f:
        f.write("keep\n")
    with open(os.path.join(session.start, "old.txt"), "w") as f:
        f.write("old\n")
    os.makedirs(os.path.join(session.start, "Inbox"))
    listing = start(session, ("Inbox", "keep.txt", "old.txt"))
    session.click(session.item(listing, "old.txt"))
    session.key("ctrl+BackSpace")
    wait_until(lambda: os.path.exists(trash(session, "files", "old.txt")), what="old.txt in the Trash")
    open_smart_clean(session, ["Inbox", "keep.txt"])
    session.click(find_showing(session, "push button", "Empty Trash…"))
    yes = find_showing(session, "push button", "Empty Trash Permanently")
    session.click(yes)
    return time.monotonic()


def test_empty_trash_skips_the_mount_and_names_it(session):
    others = other_trash_folders(session)
    if others:
        print(f"SKIPPED: this user has Trash folders outside the case: {others}; no test empties a real Trash")
        return
    mount = hanging_mount(session, ".Trash", ".Trash-%d" % os.getuid())
    if not mount:
        return
    try:
        began = empty_trash_with_the_mount(session)
        named = f"“{mount.mount_point}” did not answer. Its Trash was left as it is."
        message = wait_until(lambda: next(iter(showing_controls(session, lambda c: named in c.name)), None),
                             what="the report naming the mount")
        if time.monotonic() - began > 30:
            raise TestFailure("Empty Trash waited on the mount far beyond its bound")
        if "Queued file operations may continue." not in message.name:
            raise TestFailure(f"the report does not say operations continue: {message.name}")
        if os.listdir(trash(session, "files")):
            raise TestFailure("the Trash was not emptied")
        session.screenshot("report-light")
        close = find_showing(session, "push button", "Close")
        wait_until(lambda: "enabled" in close.states(), what="Close enabled")
        session.click(close)
        wait_until(lambda: not session.find_all("push button", "Empty Trash…", showing=True), what="the sheet closed")

        # File operations run again: a copy of keep.txt into a folder.
        listing = find_showing(session, "list", "Files in Start")
        session.click(session.item(listing, "keep.txt"))
        session.key("ctrl+c")
        session.double_click(session.item(listing, "Inbox"))
        find_showing(session, "list", "Files in Inbox")
        session.key("ctrl+v")
        wait_until(lambda: os.path.exists(os.path.join(session.start, "Inbox", "keep.txt")),
                   what="the copy made after Empty Trash")

        def recorded():
            return any(r.get("kind") == "emptyTrash" and r.get("status") == "outcomeRecorded"
                       and named in (r.get("outcome") or "") for r in records(session, "systemOperations/"))
        wait_until(recorded, what="the report recorded as the outcome")
    finally:
        mount.stop()


def test_quitting_after_the_mount_was_skipped_never_waits_on_it(session):
    others = other_trash_folders(session)
    if others:
        print(f"SKIPPED: this user has Trash folders outside the case: {others}; no test empties a real Trash")
        return
    mount = hanging_mount(session, ".Trash", ".Trash-%d" % os.getuid())
    if not mount:
        return
    try:
        empty_trash_with_the_mount(session)
        # The emptier left the mount behind; its lookup still waits in the kernel.
        named = f"“{mount.mount_point}” did not answer."
        wait_until(lambda: next(iter(showing_controls(session, lambda c: named in c.name)), None),
                   what="the report naming the mount")
        close = find_showing(session, "push button", "Close")
        wait_until(lambda: "enabled" in close.states(), what="Close enabled")
        session.click(close)
        find_showing(session, "list", "Files in Start")
        session.focus_window()
        session.key("ctrl+q")
        # Dozi itself is done at once: its windows go. (The kernel may hold the ending process
        # until the mount answers the lookup it was already given.)
        wait_until(lambda: not visible_windows(session), what="dozi's windows gone after Ctrl+Q")
        mount.stop()
        code = session.process.wait(HANG)
        if code != 0:
            raise TestFailure(f"dozi ended with {code}")
    finally:
        mount.stop()
