"""An operation on a large selection through the real window: 20,000 files selected with Ctrl+A,
copied with Ctrl+C and Ctrl+V into an empty folder, and the copy undone, with the main thread
answering a window manager's ping throughout. A guard against work that grows with the items
done at each progress update; bench/window/large_selection.py measures 200,000."""

import os
import subprocess

from harness import MainThreadPauses, TestFailure, operation_receipts, shallow_find, wait_until

COUNT = 20000
# Far above what a two-processor machine shows for this copy and its undo, far below the
# pauses of work that grows with the items done (seconds, doubling).
LONGEST_PAUSE_MS = 1500
# A copy or undo of 20,000 files on a slow disk.
OPERATION_SECONDS = 420


def copied_urls():
    reply = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return [line for line in reply.stdout.splitlines() if line.startswith("file://")]


def copy_receipt(session, statuses):
    return next((r for r in operation_receipts(session) if r.get("kind") == "copy" and r.get("status") in statuses),
                None)


def test_twenty_thousand_files_are_copied_and_undone_with_the_window_answering(session):
    source = os.path.join(session.start, "source")
    target = os.path.join(session.start, "target")
    os.makedirs(source)
    os.makedirs(target)
    content = b"a small file\n" * 40
    for i in range(COUNT):
        with open(os.path.join(source, "file-%05d.txt" % i), "wb") as f:
            f.write(content)

    session.launch(DOZI_START_DIRECTORY=source)
    listing = wait_until(lambda: shallow_find(session, "list", "Files in source"), what="the source folder")
    wait_until(lambda: int(listing.accessible.read("ChildCount")) >= COUNT, what="every file listed")
    session.focus_window()
    session.key("ctrl+a")
    wait_until(lambda: shallow_find(session, "label", lambda name: name.endswith(f"{COUNT} selected")),
               what=f"{COUNT} selected in the status bar")
    session.key("ctrl+c")
    wait_until(lambda: len(copied_urls()) == COUNT, what="the files on the clipboard")

    # The target shown as another application's open request shows it.
    subprocess.run([session.dozi, target], env=session.environment, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    wait_until(lambda: shallow_find(session, "list", "Files in target"), what="the target folder")
    session.focus_window()

    pauses = MainThreadPauses(session)
    session.key("ctrl+v")
    copied = wait_until(lambda: copy_receipt(session, {"completed", "partial", "failed", "cancelled"}),
                        interval=0.2, what="the copy's end", seconds=OPERATION_SECONDS)
    copy_pause, copy_pings, _ = pauses.stop()
    if copied["status"] != "completed" or len(os.listdir(target)) != COUNT:
        raise TestFailure(f"the copy ended {copied['status']} with {len(os.listdir(target))} files in the target")

    pauses = MainThreadPauses(session)
    session.key("ctrl+z")
    wait_until(lambda: copy_receipt(session, {"undone"}), interval=0.2, what="the undo's end",
               seconds=OPERATION_SECONDS)
    wait_until(lambda: not os.listdir(target), interval=0.2, what="the copies gone from the target")
    undo_pause, undo_pings, _ = pauses.stop()
    if len(os.listdir(source)) != COUNT:
        raise TestFailure(f"the originals changed: {len(os.listdir(source))} left")
    print(f"  longest pause: copy {copy_pause:.0f} ms ({copy_pings} pings), "
          f"undo {undo_pause:.0f} ms ({undo_pings} pings)", flush=True)
    if copy_pings == 0 or undo_pings == 0:
        raise TestFailure("the window never answered a ping")
    if max(copy_pause, undo_pause) > LONGEST_PAUSE_MS:
        raise TestFailure(f"the window stopped answering for {max(copy_pause, undo_pause):.0f} ms "
                          f"(at most {LONGEST_PAUSE_MS} ms)")
