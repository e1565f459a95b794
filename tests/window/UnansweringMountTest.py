"""A mount that stops answering, on the real dozi: opening a workspace reference on it, or starting
in a folder on it, leaves the window answering, Empty Trash skips it within its bound and names
it (the sheet closes and file operations run again), and quitting while a lookup left behind
still waits on it ends dozi at once. With a mount whose server died (every call waits), quitting
ends the process within seconds and frees what a new launch needs, and folders of other disks
list however many of the dead mount's folders were opened before, or however a dead share is
reached (a mount point in the home folder, links into it, favourites on it, many mounts of one
server), on 2 processors. A copy onto a share whose server stops mid-copy is stopped within
seconds, from Activity or from the quit alert, naming the item and the mount; Dozi then quits,
and once the server answers nothing more changes on the share or in the store. So is an undo,
from Activity, whose item waits on such a share; undone again once the share answers, the item
goes to the share's Trash under its own name. The mount is a
small FUSE file system whose lookups of chosen names wait (or a writable share whose server
stops itself mid-write), mounted in a private mount namespace that dozi shares with the test."""

import os
import subprocess
import time

from harness import TestFailure, put_record, showing_controls, task_state, wait_until, write_random_file
from ShellTest import BUS_NAME, bus_owner_pid
from MainWindowTest import put_workspace, record
from hanging_mount import HangingMount, enter_private_mounts
from SmartCleanTest import find_named, find_showing, open_smart_clean, other_trash_folders, records, trash

HANG = 60


def hanging_mount(session, *hang, where=None, name="net", seconds=HANG, folders=0, cache=None):
    why = enter_private_mounts()
    if why:
        print(f"SKIPPED: {why}")
        return None
    return HangingMount(os.path.join(where or session.work, name), hang, seconds, folders, cache)


def dead_mount(session, folders):
    """A mount holding the folders f1 to f`folders` whose server then died. The kernel kept the
    folders it looked up, as it keeps a network share's: they are found, and reading any of them
    waits."""
    mount = hanging_mount(session, where=session.home, folders=folders, cache=3600)
    if not mount:
        return None
    mount.die(known=[mount.folder(number) for number in range(1, folders + 1)])
    return mount


def go_to(session, folder):
    """Types a folder into the path bar, as a person does."""
    session.focus_window()
    session.key("ctrl+l")
    session.type_text(folder)
    session.key("Return")


def copy_into(session, listing, name, folder):
    """Copies the item `name` of the folder shown into its subfolder `folder`, as a person does."""
    session.click(session.item(listing, name))
    session.key("ctrl+c")
    session.double_click(session.item(listing, folder))
    find_showing(session, "list", f"Files in {folder}")
    session.key("ctrl+v")


def bus_name_free():
    return bus_owner_pid() is None


def start(session, expected=("keep.txt",)):
    session.launch(DOZI_APPEARANCE="light")
    listing = find_showing(session, "list", "Files in Start")
    session.wait_for_items(listing, sorted(expected))
    return listing


def visible_windows(session, process=None):
    pid = (process or session.process).pid
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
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
        # Meanwhile what other programs rely on is free: the bus name, and a new launch opens
        # its window rather than asking the ending one.
        wait_until(bus_name_free, what=f"{BUS_NAME} given up")
        again = subprocess.Popen([session.dozi], env=session.environment, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: visible_windows(session, again), what="a new dozi's window while the old one ends")
        finally:
            again.terminate()
            again.wait(30)
        mount.stop()
        code = session.process.wait(HANG)
        if code != 0:
            raise TestFailure(f"dozi ended with {code}")
    finally:
        mount.stop()


# -- a mount whose server died -------------------------------------------------------------

def quit_within(session, seconds):
    session.focus_window()
    session.key("ctrl+q")
    try:
        return session.process.wait(seconds)
    except subprocess.TimeoutExpired:
        raise TestFailure(f"dozi still ran {seconds} s after Ctrl+Q")


def starts_again(session):
    session.launch()
    find_showing(session, "list", "Files in Start")
    wait_until(lambda: visible_windows(session), what="the new dozi's window")


def test_quitting_while_a_dead_mount_holds_a_listing_ends_at_once(session):
    mount = dead_mount(session, 1)
    if not mount:
        return
    try:
        with open(os.path.join(session.start, "keep.txt"), "w") as f:
            f.write("keep\n")
        start(session)
        wait_until(lambda: bus_owner_pid() == session.process.pid, what=f"dozi owning {BUS_NAME}")
        go_to(session, mount.folder(1))
        find_showing(session, "list", "Files in f1")
        go_to(session, session.start)
        find_showing(session, "list", "Files in Start")
        code = quit_within(session, 5)
        if code != 0:
            raise TestFailure(f"dozi ended with {code}")
        if not bus_name_free():
            raise TestFailure(f"{BUS_NAME} is still taken after the quit")
        starts_again(session)
    finally:
        mount.stop()


def test_quitting_with_a_copy_running_and_a_dead_mount_keeps_the_receipt_whole(session):
    mount = dead_mount(session, 1)
    if not mount:
        return
    try:
        big = os.path.join(session.start, "big.bin")
        write_random_file(big, 256)
        os.makedirs(os.path.join(session.start, "Inbox"))
        listing = start(session, ("Inbox", "big.bin"))
        go_to(session, mount.folder(1))
        find_showing(session, "list", "Files in f1")
        go_to(session, session.start)
        listing = find_showing(session, "list", "Files in Start")
        session.wait_for_items(listing, ["Inbox", "big.bin"])
        copy_into(session, listing, "big.bin", "Inbox")
        wait_until(lambda: os.listdir(os.path.join(session.start, "Inbox")), interval=0.01, what="the copy to begin")
        session.key("ctrl+q")
        # The quit is refused while the copy runs; once it has ended, the quit goes through.
        ended = wait_until(lambda: session.process.poll() is not None
                           or next(iter(session.find_all("alert", "Files are still being processed")), None),
                           what="the quit, or its refusal while the copy runs")
        if ended is not True:
            print("the quit was refused while the copy ran")
            session.click(session.find("push button", "Keep Dozi Open", within=ended))

            def finished():
                return any(r.get("status") not in ("queued", "running") for r in records(session, "operations/"))
            wait_until(finished, what="the copy's receipt finished")
            if quit_within(session, 5) != 0:
                raise TestFailure("dozi ended with an error")
        else:
            print("the copy ended before the quit was asked")
        if not bus_name_free():
            raise TestFailure(f"{BUS_NAME} is still taken after the quit")
        starts_again(session)

        def settled():
            found = records(session, "operations/")
            return found and all(r.get("status") not in ("queued", "running") for r in found) and found
        receipts = wait_until(settled, what="the copy's receipt complete after the restart")
        if [r.get("status") for r in receipts] not in (["completed"], ["cancelled"], ["interrupted"]):
            raise TestFailure(f"unexpected receipts: {[r.get('status') for r in receipts]}")
        copy = os.path.join(session.start, "Inbox", "big.bin")
        if os.path.exists(copy) and os.path.getsize(copy) != os.path.getsize(big):
            raise TestFailure("a partial copy was published under the file's name")
    finally:
        mount.stop()


def test_folders_of_other_disks_list_after_forty_dead_folders(session):
    # A 2-processor machine: dozi's pool has 2 threads for the processors and 32 for waits.
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])
    mount = dead_mount(session, 40)
    if not mount:
        return
    try:
        os.makedirs(os.path.join(session.start, "Local"))
        with open(os.path.join(session.start, "Local", "here.txt"), "w") as f:
            f.write("here\n")
        with open(os.path.join(session.start, "keep.txt"), "w") as f:
            f.write("keep\n")
        start(session, ("Local", "keep.txt"))
        for number in range(1, 41):
            go_to(session, mount.folder(number))
            find_showing(session, "list", f"Files in f{number}")
        began = time.monotonic()
        go_to(session, os.path.join(session.start, "Local"))
        listing = find_showing(session, "list", "Files in Local")
        session.wait_for_items(listing, ["here.txt"])
        took = time.monotonic() - began
        session.screenshot("local-folder-after-dead-folders")
        if took > 10:
            raise TestFailure(f"the local folder took {took:.1f} s to list")
    finally:
        mount.stop()


# -- mount points, links and favourites into a dead share, on 2 processors ------------------

def on_two_processors():
    """A 2-processor machine, for this test process and the dozi it starts: dozi's pool has 2
    threads for the processors and 32 for waits."""
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])


def gone_share(session, name="nas", folders=0):
    """A share mounted at ~/`name` whose server died a while ago: the kernel keeps nothing of
    it, so even looking at the mount point waits."""
    mount = hanging_mount(session, where=session.home, name=name, folders=folders)
    if not mount:
        return None
    mount.die()
    mount.wait_unanswering()
    return mount


def sidebar_button(session, name):
    return find_showing(session, "push button", name)


def lists(session, folder, expected, seconds=20):
    """The pane lists `folder` (its name) with exactly the items `expected`, within a few seconds
    of being asked."""
    began = time.monotonic()
    listing = find_showing(session, "list", f"Files in {folder}")
    session.wait_for_items(listing, expected)
    took = time.monotonic() - began
    if took > seconds:
        raise TestFailure(f"{folder} took {took:.1f} s to list")
    return listing


def write(path, text="x\n"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def test_home_lists_beside_a_dead_share_mounted_in_it(session):
    on_two_processors()
    write(os.path.join(session.home, "Documents", "report.txt"))
    write(os.path.join(session.home, "Music", "song.ogg"))
    write(os.path.join(session.start, "keep.txt"))
    mount = gone_share(session)
    if not mount:
        return
    try:
        start(session)
        shown = sorted(name for name in os.listdir(session.home) if not name.startswith("."))
        for _ in range(6):
            session.click(sidebar_button(session, "Home"))
            home = lists(session, "home", shown)
            nas = session.item(home, "nas")
            if not nas.name.startswith("nas, folder"):
                raise TestFailure(f"the mount point is not shown as a folder: {nas.name}")
            session.click(sidebar_button(session, "Documents"))
            lists(session, "Documents", ["report.txt"])
        go_to(session, os.path.join(session.home, "Music"))
        lists(session, "Music", ["song.ogg"])
        session.click(sidebar_button(session, "Home"))
        lists(session, "home", shown)
        session.screenshot("home-beside-a-dead-share")
    finally:
        mount.stop()


def test_start_lists_with_links_into_a_dead_share(session):
    on_two_processors()
    mount = gone_share(session, folders=1)
    if not mount:
        return
    try:
        write(os.path.join(session.start, "keep.txt"))
        write(os.path.join(session.start, "Local", "here.txt"))
        os.symlink(mount.folder(1), os.path.join(session.start, "nas link"))
        os.symlink(os.path.join(mount.folder(1), "report.pdf"), os.path.join(session.start, "notes"))
        everything = ["Local", "keep.txt", "nas link", "notes"]
        listing = start(session, everything)
        # Kinds from the names alone: the target's name says a PDF document; "f1" says nothing.
        for name, kind in (("notes", "Documents"), ("nas link", "Other")):
            found = session.item(listing, name)
            if found.name.split(", ")[1:2] != [kind]:
                raise TestFailure(f"{name} is not shown as {kind}: {found.name}")
        session.screenshot("start-with-links-into-a-dead-share")
        for _ in range(6):
            go_to(session, os.path.join(session.start, "Local"))
            lists(session, "Local", ["here.txt"])
            go_to(session, session.start)
            lists(session, "Start", everything)
    finally:
        mount.stop()


def test_favourites_on_a_dead_share_or_a_missing_folder_keep_their_rows(session):
    on_two_processors()
    mount = gone_share(session, folders=1)
    if not mount:
        return
    try:
        names = [f"file{n:02}.txt" for n in range(30)]
        for name in names:
            write(os.path.join(session.start, name))
        write(os.path.join(session.start, "Local", "here.txt"))
        os.makedirs(os.path.join(session.home, "Documents"))
        gone = os.path.join(session.home, "Gone")
        put_record(session, "sidebar.favourites.v2",
                   ["file://" + path for path in (session.home, os.path.join(session.home, "Documents"),
                                                  mount.folder(1), gone)])
        listing = start(session, ["Local", *names])
        session.click(session.item(listing, names[0]))
        # Each selection rebuilds the sidebar; none of it may look at the favourites again.
        for _ in range(60):
            session.key("Down")
        go_to(session, os.path.join(session.start, "Local"))
        lists(session, "Local", ["here.txt"])

        dimmed = "Not available"
        for name in ("f1", "Gone"):
            row = sidebar_button(session, name)
            wait_until(lambda: row.accessible.description == dimmed, what=f"the {name} favourite dimmed")
        if sidebar_button(session, "Documents").accessible.description == dimmed:
            raise TestFailure("a favourite that is there is dimmed")
        session.screenshot("favourites-dimmed")

        # Opened, each says in the pane why it shows nothing; no alert.
        session.click(sidebar_button(session, "Gone"))
        find_showing(session, "label", f"“{gone}”: No such file or directory")
        session.click(sidebar_button(session, "f1"))
        find_showing(session, "label", f"“{mount.folder(1)}” does not answer.")
        if session.find_all("alert", showing=True):
            raise TestFailure("opening an unavailable favourite raised an alert")
        session.screenshot("favourite-does-not-answer")

        # The missing favourite keeps its menu.
        session.open_menu(lambda: session.right_click(sidebar_button(session, "Gone")))
        session.key("Up", "Return")
        wait_until(lambda: "file://" + gone not in (record(session, "sidebar.favourites.v2") or ["file://" + gone]),
                   what="the missing favourite removed")
        go_to(session, os.path.join(session.start, "Local"))
        lists(session, "Local", ["here.txt"])
    finally:
        mount.stop()


def test_a_folder_lists_beside_ten_mounts_of_one_dead_server(session):
    on_two_processors()
    mount = hanging_mount(session, where=session.home, folders=4, cache=3600)
    if not mount:
        return
    try:
        points = [os.path.join(session.home, f"share{n}") for n in range(1, 11)]
        for point in points:
            mount.bind(point)
        mount.die(known=[mount.folder(k) for k in range(1, 5)])
        write(os.path.join(session.start, "keep.txt"))
        write(os.path.join(session.start, "Local", "here.txt"))
        start(session, ("Local", "keep.txt"))
        for point in points:
            for k in range(1, 5):
                go_to(session, os.path.join(point, f"f{k}"))
                find_showing(session, "list", f"Files in f{k}")
        go_to(session, os.path.join(session.start, "Local"))
        lists(session, "Local", ["here.txt"])
        session.screenshot("local-folder-beside-ten-dead-mounts")
    finally:
        mount.stop()


# -- a copy onto a share whose server stops in the middle -----------------------------------

def share_that_stops(session, stop_after=256 * 1024):
    """A writable share at Start/nas over a folder of the test's, whose server stops in the middle
    of the write that takes what was written to it past `stop_after` bytes: by default in the
    first copy onto it, as a NAS does that goes away mid-copy."""
    why = enter_private_mounts()
    if why:
        print(f"SKIPPED: {why}")
        return None
    backing = os.path.join(session.work, "backing")
    os.makedirs(backing, exist_ok=True)
    return HangingMount(os.path.join(session.start, "nas"), (), backing=backing, stop_after=stop_after)


def copy_onto_the_share(session, mount, appearance):
    """Copies Start/big.bin (2 MiB) into the share, as a person does, until its server stops."""
    write_random_file(os.path.join(session.start, "big.bin"), 2)
    session.launch(DOZI_APPEARANCE=appearance)
    listing = find_showing(session, "list", "Files in Start")
    session.wait_for_items(listing, ["big.bin", "nas"])
    copy_into(session, listing, "big.bin", "nas")
    # The share keeps neither attributes nor fine times: the copy is reviewed first.
    session.click(find_showing(session, "push button", "Copy 1 Item"))
    mount.died_mid_write()


def the_copy(session):
    """The copy's receipt and item records as stored."""
    return records(session, "operations/"), records(session, "operationItems/")


def only_the_staging_file(left):
    return "big.bin" not in left and len(left) == 1 and left[0].startswith(".dozi-")


def ending(process):
    """Whether the process is ending: its main thread is gone and only threads still waiting in
    the kernel keep it, so none of its own code runs again."""
    return task_state(f"/proc/{process.pid}/stat") in (None, "Z", "X")


def quits_and_ends_once_the_share_answers(session, mount, on_share=only_the_staging_file):
    """Dozi is done at once (its windows and bus name go); the process itself ends once the share
    answers the write its operation was left in, and nothing it does then changes the store or
    the share, which holds what `on_share` accepts."""
    wait_until(lambda: not visible_windows(session), what="dozi's windows gone after the quit")
    wait_until(bus_name_free, what=f"{BUS_NAME} given up")
    # The share answers only once dozi has ended but for the call the share holds: what the share
    # holds then is what it holds whenever it answers too late for dozi to tidy up.
    wait_until(lambda: ending(session.process), what="dozi ended but for the call the share holds")
    stored = the_copy(session)
    mount.answer_again()
    code = session.process.wait(HANG)
    if code != 0:
        raise TestFailure(f"dozi ended with {code}")
    if the_copy(session) != stored:
        raise TestFailure("the store changed after the share answered again")
    left = sorted(os.listdir(os.path.join(session.work, "backing")))
    if not on_share(left):
        # All the share holds and what the store says, to tell what moved and when.
        tree = sorted(os.path.relpath(os.path.join(folder, name), os.path.join(session.work, "backing"))
                      for folder, folders, files in os.walk(os.path.join(session.work, "backing"))
                      for name in folders + files)
        raise TestFailure(f"the share holds {left} ({tree}); receipts {stored[0]}; items {stored[1]}")
    # After a new start the receipt reads as the stop left it, never running.
    starts_again(session)
    receipts, items = the_copy(session)
    if [(r.get("status"), r.get("message")) for r in receipts] != [(r.get("status"), r.get("message"))
                                                                   for r in stored[0]]:
        raise TestFailure(f"the receipt changed after the restart: {receipts}")
    if items != stored[1]:
        raise TestFailure("the receipt's items changed after the restart")
    return receipts[0]


def test_a_copy_stopped_in_activity_ends_within_seconds_naming_the_item_and_dozi_quits(session):
    mount = share_that_stops(session)
    if not mount:
        return
    try:
        copy_onto_the_share(session, mount, "light")
        session.click(find_showing(session, "push button", "Activity and recovery"))
        stop = wait_until(lambda: next(iter(session.find_all("push button", "Stop After Current Item", showing=True)),
                                       None), what="Stop After Current Item")
        began = time.monotonic()
        session.click(stop)
        named = f"“big.bin” was left waiting on “{mount.mount_point}”, which did not answer."
        wait_until(lambda: next(iter(showing_controls(session, lambda c: named in (c.name or ""))), None),
                   what="Activity naming the item left and its mount")
        took = time.monotonic() - began
        session.screenshot("activity-item-left")
        if took > 20:
            raise TestFailure(f"the stop took {took:.1f} s")
        session.click(find_showing(session, "push button", "Done"))
        session.focus_window()
        session.key("ctrl+q")
        receipt = quits_and_ends_once_the_share_answers(session, mount)
        if receipt.get("status") != "cancelled" or named not in receipt.get("message", ""):
            raise TestFailure(f"unexpected receipt: {receipt}")
    finally:
        mount.stop()


def test_quitting_offers_to_stop_a_copy_whose_share_does_not_answer(session):
    mount = share_that_stops(session)
    if not mount:
        return
    try:
        copy_onto_the_share(session, mount, "dark")
        session.focus_window()
        session.key("ctrl+q")
        alert = session.find("alert", "Files are still being processed")
        waiting = f"“big.bin” is waiting on “{mount.mount_point}”, which does not answer."
        wait_until(lambda: next(iter(showing_controls(session, lambda c: waiting in (c.name or ""))), None),
                   what="the alert naming the item and its mount")
        session.screenshot("quit-stop-and-quit")
        session.click(session.find("push button", "Stop and Quit", within=alert))
        receipt = quits_and_ends_once_the_share_answers(session, mount)
        if receipt.get("status") != "cancelled" or "“big.bin” was left waiting on" not in receipt.get("message", ""):
            raise TestFailure(f"unexpected receipt: {receipt}")
    finally:
        mount.stop()


def test_an_undo_stopped_in_activity_leaves_its_item_on_the_share_and_dozi_quits(session):
    # The server stops at the first write past the copy's 64 bytes: the record of the copy's place
    # in the share's Trash, which the undo writes before it moves the copy there.
    mount = share_that_stops(session, stop_after=64)
    if not mount:
        return
    try:
        write(os.path.join(session.start, "small.txt"), "s" * 64)
        session.launch(DOZI_APPEARANCE="dark")
        listing = find_showing(session, "list", "Files in Start")
        session.wait_for_items(listing, ["nas", "small.txt"])
        copy_into(session, listing, "small.txt", "nas")
        session.click(find_showing(session, "push button", "Copy 1 Item"))
        wait_until(lambda: [r.get("status") for r in records(session, "operations/")] == ["completed"],
                   what="the copy onto the share completed")
        session.click(find_showing(session, "push button", "Activity and recovery"))
        session.click(find_showing(session, "push button", "Undo Copy"))
        mount.died_mid_write()
        stop = find_showing(session, "push button", "Stop After Current Item")
        began = time.monotonic()
        session.click(stop)
        named = f"“small.txt” was left waiting on “{mount.mount_point}”, which did not answer."
        message = wait_until(lambda: next(iter(showing_controls(session, lambda c: named in (c.name or ""))), None),
                             what="Activity naming the item left and its mount")
        took = time.monotonic() - began
        session.screenshot("activity-undo-item-left")
        if took > 20:
            raise TestFailure(f"the stop took {took:.1f} s")
        if not answers_within(message, 2):
            raise TestFailure("the window did not answer after the stop")
        # The copy can be undone again: the item was left as it was.
        find_showing(session, "push button", "Undo Copy")
        session.click(find_showing(session, "push button", "Done"))
        session.focus_window()
        session.key("ctrl+q")
        # The share's Trash keeps the record the undo was writing when it stopped, of an item it
        # does not hold.
        trash_of_share = os.path.join(session.work, "backing", ".Trash-0")
        receipt = quits_and_ends_once_the_share_answers(
            session, mount, lambda left: left == [".Trash-0", "small.txt"]
            and os.listdir(os.path.join(trash_of_share, "info")) == ["small.txt.trashinfo"]
            and not os.listdir(os.path.join(trash_of_share, "files")))
        if receipt.get("status") != "partial" or named not in receipt.get("message", ""):
            raise TestFailure(f"unexpected receipt: {receipt}")
        errors = [item.get("error") for item in records(session, "operationItems/")]
        if errors != [f"Left waiting on “{mount.mount_point}”, which did not answer. Nothing was changed."]:
            raise TestFailure(f"unexpected item errors: {errors}")
        # Undone again once the share answers, the copy goes to the share's Trash under its own
        # name: the record left behind gave way to its own.
        session.click(find_showing(session, "push button", "Activity and recovery"))
        session.click(find_showing(session, "push button", "Undo Copy"))
        wait_until(lambda: [r.get("status") for r in records(session, "operations/")] == ["undone"],
                   what="the copy undone")
        held = (sorted(os.listdir(os.path.join(session.work, "backing"))),
                os.listdir(os.path.join(trash_of_share, "files")), os.listdir(os.path.join(trash_of_share, "info")))
        if held != ([".Trash-0"], ["small.txt"], ["small.txt.trashinfo"]):
            raise TestFailure(f"after the second undo the share holds {held}")
    finally:
        mount.stop()
