#!/usr/bin/python3
"""An operation on a large selection through the real dozi window, as a person runs it.

    /usr/bin/python3 large_selection.py DOZI DOZI_BENCH COUNT WORK [--bridge on|off]
        [--steps clipboard,clipboard-read,copy,undo-copy,copy-full,trash,restore,engine-copy]

In a folder of COUNT small files (bench/generators/small_files.py): Ctrl+A and Ctrl+C (the files
put on the clipboard), another program reading the clipboard's URLs (xclip), then Ctrl+V in an
empty folder; the copy undone from Activity; Ctrl+V again into an empty folder on a file system
that fills up half way (copy-full, a small tmpfs: needs root); Ctrl+A and Delete (a move to the
Trash); that restored from Activity. For each step it prints one line

    STEP seconds=S longest_pause_ms=P peak_above_start_mb=M per_item_kb=K longest_pause_at_s=T

S: from the key or click to the final receipt in the journal (for clipboard: until the clipboard
offers the files to other programs; for clipboard-read: until xclip has read every URL); P: the longest time the window's
main thread left a window manager's ping unanswered (tests/window/window_pauses.py), from the
key until the window is idle again; M: the process's peak resident memory above what it held just before the
step (the kernel's peak, reset at the step's start), K that per item, and T when the longest
pause began, in seconds from the step's start (its preparation included). Then the engine alone
copying the same files (dozi-bench run copy) in the same run:

    engine-copy seconds=S

and after copy-full what its receipt holds and what the full file system holds:

    copy-full-outcome status=STATUS succeeded=N failed=F failed_disk_full=D left_in_target=L

D: failed items that name their source and say "The disk is full"; L: the files in the target
folder, which are the N copied (nothing left under a failed item's name).

With --bridge on (the default) the accessibility bridge is on, as a screen reader user runs
dozi, and Activity's Undo and Restore buttons are clicked; with --bridge off there is no
accessibility bus, and Undo (Ctrl+Z) stands for those buttons. Runs inside an X server and a
session bus of its own (xvfb-run, dbus-run-session). WORK is emptied first and at the end.
DOZI_LARGE_SELECTION_PROFILE=FOLDER records each window step's main thread with perf (call
graphs, its preparation included) into FOLDER/STEP.data, for `perf report -i`. With
DOZI_LARGE_SELECTION_PROFILE_SWITCHES=1 it records instead when the main thread leaves and
regains a processor, and who wakes it (sched_switch and sched_wakeup, every processor, clock
CLOCK_MONOTONIC, call graphs as DOZI_LARGE_SELECTION_PROFILE_GRAPH says: fp unless told, such as
dwarf,8192), and prints each step's pauses_began_monotonic, from which its longest_pause_at_s
counts; DOZI_LARGE_SELECTION_PROFILE_SECONDS=N records only a step's first N seconds.
DOZI_LARGE_SELECTION_HEAPTRACK=FILE records the window's allocations with heaptrack into FILE.zst,
for `heaptrack_print --print-peaks FILE.zst` (dozi itself stays the process measured; the whole
run is recorded, not one step).
DOZI_LARGE_SELECTION_SETTLE=1 has the C library hand back the memory dozi has freed (malloc_trim,
called through gdb) just before each step's start is read, so that M counts from a settled start
instead of one that still holds freed memory.
On ext4 without a journal, the window's copy and the engine's each wait until the files removed
before them (WORK's previous content, the undone copy) are six minutes old: until then that file
system makes every new file scan past the inodes they freed, and one copy would pay for it and
the other not.
--steps runs only those, with the window steps they need: clipboard-read, copy and copy-full need
clipboard, undo-copy copy, restore trash.
"""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "window"))

import harness  # noqa: E402
from harness import (MainThreadPauses, Session, operation_items, operation_receipts, shallow_find,  # noqa: E402
                     wait_until, xdotool)

INSIDE = "DOZI_LARGE_SELECTION_SESSION"
# The longest any step may take.
STEP_SECONDS = 3600


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class FreedInodes:
    """Files removed in the last minutes, on a file system that makes new files slower meanwhile.

    ext4 without a journal does not hand out an inode freed in the last minute (five more while
    its block waits to be written): each new file then scans past every recently freed one. The
    run's copies (the window's and the engine's) are timed only once what this run, or whatever
    ran just before it, removed is older than that, so that both meet the same file system."""

    SECONDS = 6 * 60 + 10

    def __init__(self, folder):
        self.slow = self.journalless_ext4(folder)
        self.removed_at = time.monotonic()  # before the run, anything may have been removed

    @staticmethod
    def journalless_ext4(folder):
        device = os.stat(folder).st_dev
        try:
            name = os.path.basename(os.readlink(f"/sys/dev/block/{os.major(device)}:{os.minor(device)}"))
            with open(f"/sys/fs/ext4/{name}/journal_task") as f:
                return f.read().strip() == "<none>"
        except OSError:
            return False  # not ext4, or no block device behind it

    def removed(self):
        self.removed_at = time.monotonic()

    def wait_out(self):
        if not self.slow:
            return
        left = self.removed_at + self.SECONDS - time.monotonic()
        if left > 0:
            print(f"waiting {left:.0f} s: files removed in the last minutes slow down making new ones here",
                  flush=True)
            time.sleep(left)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wait_idle(pid, quiet=1.5, busy_ticks=5, limit=STEP_SECONDS):
    """Until the process used (nearly) no processor time for `quiet` seconds."""
    deadline = time.monotonic() + limit
    last, since = cpu_ticks(pid), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.25)
        now = cpu_ticks(pid)
        if now - last > busy_ticks:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return
    raise harness.TestFailure("dozi never went idle")


def settle(pid):
    """The process's freed memory handed back to the system: a step then counts from a settled start."""
    subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "call (int)malloc_trim(0)"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=120)


FINAL = {"completed", "partial", "failed", "cancelled"}


def ended(session, kind, statuses, known):
    """The receipt of that kind not among `known` (ids) whose status is one of `statuses`."""
    for receipt in operation_receipts(session):
        if receipt.get("kind") == kind and receipt.get("status") in statuses and receipt["id"] not in known:
            return receipt
    return None


def undone(session, receipt):
    """The receipt once an undo of it has ended (it ends again, with a later completion)."""
    for now in operation_receipts(session):
        if now["id"] == receipt["id"] and now.get("status") not in ("running", "queued") \
                and now.get("completedAt") != receipt.get("completedAt"):
            return now
    return None


class Step:
    """One timed step: pauses, peak memory above its start, and its time."""

    def __init__(self, name, session, count):
        self.name, self.session, self.count = name, session, count

    def run(self, act, done, prepare=None):
        """`prepare`, when given, runs first (its pauses and memory counted, not its time) and
        gives what acts."""
        pid = self.session.process.pid
        if os.environ.get("DOZI_LARGE_SELECTION_SETTLE") == "1":
            settle(pid)
        start_kib = status_kib(pid, "VmRSS")
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")  # the peak starts again from what the process holds now
        pauses_began = time.monotonic()
        pauses = MainThreadPauses(self.session)
        profile = self.profile(pid)
        if prepare:
            act = prepare()
        began = time.monotonic()
        act()
        receipt = wait_until(done, interval=0.1, what=f"the end of {self.name}", seconds=STEP_SECONDS)
        seconds = time.monotonic() - began
        wait_idle(pid)
        if profile:
            profile.send_signal(signal.SIGINT)
            profile.wait(timeout=120)
            print(f"{self.name} pauses_began_monotonic={pauses_began:.3f}", flush=True)
        peak_kib = status_kib(pid, "VmHWM")
        longest, _, longest_at = pauses.stop()
        above = max(0, peak_kib - start_kib)
        print(f"{self.name} seconds={seconds:.1f} longest_pause_ms={longest:.0f} "
              f"peak_above_start_mb={above / 1024:.1f} per_item_kb={above / self.count:.2f} "
              f"longest_pause_at_s={longest_at:.1f}", flush=True)
        return receipt

    def profile(self, pid):
        """perf recording the main thread, when DOZI_LARGE_SELECTION_PROFILE names a folder."""
        folder = os.environ.get("DOZI_LARGE_SELECTION_PROFILE")
        if not folder:
            return None
        os.makedirs(folder, exist_ok=True)
        if os.environ.get("DOZI_LARGE_SELECTION_PROFILE_SWITCHES") == "1":
            command = ["perf", "record", "-a", "-k", "CLOCK_MONOTONIC", "-e", "sched:sched_switch", "--filter",
                       f"prev_pid == {pid} || next_pid == {pid}", "-e", "sched:sched_wakeup", "--filter",
                       f"pid == {pid}", "--call-graph", os.environ.get("DOZI_LARGE_SELECTION_PROFILE_GRAPH", "fp")]
        else:
            command = ["perf", "record", "--call-graph", "dwarf,16384", "-F", "250", "-t", str(pid)]
        seconds = os.environ.get("DOZI_LARGE_SELECTION_PROFILE_SECONDS")
        recording = subprocess.Popen(command + ["-o", os.path.join(folder, self.name + ".data")]
                                     + (["--", "sleep", seconds] if seconds else []),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)  # until it records
        return recording


def open_folder(session, folder, bridge):
    """Shows the folder in the window, as another application's open request does."""
    subprocess.run([session.dozi, folder], env=session.environment, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    if bridge:
        wait_until(lambda: shallow_find(session, "list", "Files in " + os.path.basename(folder)),
                   what=f"{folder} shown")
    wait_idle(session.process.pid)


HEAPTRACK = "/usr/lib/heaptrack"


def heaptrack(work):
    """The environment that records dozi's allocations with heaptrack, and the recorders, when
    DOZI_LARGE_SELECTION_HEAPTRACK names a file; the preload library writes into a pipe that
    heaptrack's interpreter reads, as the heaptrack script does, so dozi is the process launched."""
    output = os.environ.get("DOZI_LARGE_SELECTION_HEAPTRACK")
    if not output:
        return {}, []
    os.makedirs(work, exist_ok=True)
    pipe = os.path.join(work, "heaptrack.fifo")
    os.mkfifo(pipe)
    compressor = subprocess.Popen(["zstd", "-q", "-c"], stdin=subprocess.PIPE,
                                  stdout=open(os.path.abspath(output) + ".zst", "wb"))
    interpreter = subprocess.Popen(["/bin/sh", "-c", 'exec "$0" < "$1"',
                                    os.path.join(HEAPTRACK, "libexec", "heaptrack_interpret"), pipe],
                                   stdout=compressor.stdin)
    compressor.stdin.close()
    return ({"LD_PRELOAD": os.path.join(HEAPTRACK, "libheaptrack_preload.so"), "DUMP_HEAPTRACK_OUTPUT": pipe},
            [interpreter, compressor])


def in_activity(session, button):
    """Opens Activity from the status bar and finds the newest card's button (untimed: finding
    it walks the accessibility tree from outside); what clicks it."""
    session.click(wait_until(lambda: shallow_find(session, "push button", "Activity and recovery"),
                             what="the Activity button"))
    sheet = wait_until(lambda: shallow_find(session, "dialog", "Activity & Recovery"), what="Activity")
    found = wait_until(lambda: shallow_find(session, "push button", button, within=sheet),
                       what=f"'{button}' in Activity")
    return lambda: session.click(found)


def close_activity(session):
    sheet = shallow_find(session, "dialog", "Activity & Recovery")
    if sheet:
        session.click(shallow_find(session, "push button", "Done", within=sheet))


def engine_copy(bench, source, work):
    """The engine alone copying the files (dozi-bench run copy): its wall time in seconds."""
    names = os.path.join(work, "names")
    with open(names, "wb") as f:
        for name in sorted(os.listdir(source)):
            f.write(os.path.join(source, name).encode() + b"\0")
    engine_target = os.path.join(work, "engine-target")
    os.makedirs(engine_target)
    engine_data = os.path.join(work, "engine-data")
    os.makedirs(engine_data)
    environment = dict(os.environ, DOZI_DATA_DIRECTORY=engine_data, XDG_DATA_HOME=os.path.join(work, "engine-share"))
    began = time.monotonic()
    subprocess.run([bench, "run", "copy", "--from", names, "--to", engine_target], env=environment, check=True,
                   stdout=subprocess.DEVNULL)
    engine_seconds = time.monotonic() - began
    shutil.rmtree(engine_target)
    shutil.rmtree(engine_data)
    subprocess.run(["sync"])

    return engine_seconds


STEPS = ["clipboard", "clipboard-read", "copy", "undo-copy", "copy-full", "trash", "restore", "engine-copy"]
# The window steps each one needs before it.
NEEDS = {"clipboard-read": ["clipboard"], "copy": ["clipboard"], "undo-copy": ["copy"], "copy-full": ["clipboard"],
         "restore": ["trash"]}


def window_steps(wanted):
    """The window steps to run for `wanted`, in order."""
    chosen = set()
    pending = [step for step in wanted if step != "engine-copy"]
    while pending:
        step = pending.pop()
        if step not in chosen:
            chosen.add(step)
            pending.extend(NEEDS.get(step, []))
    return [step for step in STEPS if step in chosen]


def offers_files():
    """Whether the clipboard offers a list of files to other programs (its formats alone)."""
    reply = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600)
    return b"text/uri-list" in reply.stdout.split()


def copied_url_count():
    """How many file URLs another program reads from the clipboard (xclip)."""
    reply = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600)
    return sum(1 for line in reply.stdout.splitlines() if line.startswith(b"file://"))


@contextlib.contextmanager
def small_file_system(folder, count):
    """A tmpfs at `folder` with room for about half of `count` small files (each takes one page),
    and inodes for all of them, so that space runs out first; None where it cannot be mounted."""
    os.makedirs(folder)
    pages = count // 2
    options = f"size={pages * 4096},nr_inodes={2 * count + 1000}"
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "dozi-full", folder],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    try:
        yield folder if mounted else None
    finally:
        if mounted:
            subprocess.run(["umount", "--lazy", folder])


def full_outcome(session, receipt, target):
    """What the copy into the full file system recorded and left there."""
    items = operation_items(session, receipt["id"])
    succeeded = sum(1 for item in items if item.get("status") == "succeeded")
    failed = [item for item in items if item.get("status") == "failed"]
    named = sum(1 for item in failed if item.get("source") and "The disk is full" in item.get("error", ""))
    left = sum(1 for entry in os.scandir(target) if entry.is_file(follow_symlinks=False))
    return (f"copy-full-outcome status={receipt.get('status')} succeeded={succeeded} failed={len(failed)} "
            f"failed_disk_full={named} left_in_target={left}")


def run(dozi, bench, count, work, bridge, steps):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    session = Session(dozi, os.path.join(work, "session"))
    source = os.path.join(session.start, "source")
    target = os.path.join(session.start, "target")
    subprocess.run([sys.executable, os.path.join(HERE, "..", "generators", "small_files.py"), source, str(count)],
                   check=True)
    os.makedirs(target)
    subprocess.run(["sync"])
    freed = FreedInodes(work)

    if not bridge:
        for name in ("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY", "NO_AT_BRIDGE"):
            session.environment.pop(name, None)
    chosen = window_steps(steps)
    if chosen:
        window(session, count, source, target, bridge, chosen, freed)
    if "engine-copy" in steps:
        freed.wait_out()
        print(f"engine-copy seconds={engine_copy(bench, source, work):.1f}", flush=True)
    shutil.rmtree(work, ignore_errors=True)


def window(session, count, source, target, bridge, steps, freed):
    """The steps through the window, in order."""
    def key(*keys):
        return lambda: xdotool("key", *keys)

    recording, recorders = heaptrack(session.work)
    session.launch(DOZI_START_DIRECTORY=source, **recording)
    # Only the window is recorded, not the open requests sent to it.
    for name in recording:
        session.environment.pop(name)
    try:
        if bridge:
            wait_until(lambda: shallow_find(session, "list", "Files in source"), what="the source folder")
        wait_idle(session.process.pid)
        session.focus_window()
        known = set()
        if "clipboard" in steps:
            xdotool("key", "ctrl+a")
            wait_idle(session.process.pid)
            Step("clipboard", session, count).run(key("ctrl+c"), lambda: offers_files() or None)
        if "clipboard-read" in steps:
            Step("clipboard-read", session, count).run(lambda: None, lambda: copied_url_count() == count or None)
        if "copy" in steps:
            freed.wait_out()
            open_folder(session, target, bridge)
            session.focus_window()
            copied = Step("copy", session, count).run(
                key("ctrl+v"), lambda: ended(session, "copy", FINAL, set()))
            known.add(copied["id"])
        if "undo-copy" in steps:
            Step("undo-copy", session, count).run(
                key("ctrl+z"), lambda: undone(session, copied),
                (lambda: in_activity(session, "Undo Copy")) if bridge else None)
            freed.removed()
            if bridge:
                close_activity(session)
            wait_idle(session.process.pid)
        if "copy-full" in steps:
            copy_full(session, count, source, bridge, known)
        if "trash" not in steps:
            return
        if "copy" in steps:
            open_folder(session, source, bridge)
        session.focus_window()
        xdotool("key", "ctrl+a")
        wait_idle(session.process.pid)
        trashed = Step("trash", session, count).run(
            key("Delete"), lambda: ended(session, "trash", FINAL, known))
        if "restore" not in steps:
            return
        # Activity is opened once the window has taken in the Trash's receipt: a card made
        # again under the finder's hand takes no click.
        wait_idle(session.process.pid)
        Step("restore", session, count).run(
            key("ctrl+z"), lambda: undone(session, trashed),
            (lambda: in_activity(session, "Restore Move to Trash")) if bridge else None)
        if bridge:
            close_activity(session)
    finally:
        session.stop()
        for recorder in recorders:
            recorder.wait(timeout=600)


def copy_full(session, count, source, bridge, known):
    """Ctrl+V into an empty folder on a file system that fills up half way; the window is back
    on the source folder before the file system goes."""
    with small_file_system(os.path.join(session.start, "full"), count) as full:
        if not full:
            print("copy-full skipped: mounting a small file system needs root", flush=True)
            return
        open_folder(session, full, bridge)
        session.focus_window()
        filled = Step("copy-full", session, count).run(
            lambda: xdotool("key", "ctrl+v"), lambda: ended(session, "copy", FINAL, known))
        known.add(filled["id"])
        print(full_outcome(session, filled, full), flush=True)
        # A copy that did not complete opens Activity.
        if bridge:
            wait_until(lambda: shallow_find(session, "dialog", "Activity & Recovery"), what="Activity")
            close_activity(session)
        else:
            wait_idle(session.process.pid)
            xdotool("key", "Escape")
        open_folder(session, source, bridge)


def main():
    arguments = sys.argv[1:]
    bridge, steps = True, list(STEPS)
    if "--bridge" in arguments:
        at = arguments.index("--bridge")
        bridge = arguments[at + 1] == "on"
        del arguments[at:at + 2]
    if "--steps" in arguments:
        at = arguments.index("--steps")
        steps = arguments[at + 1].split(",")
        del arguments[at:at + 2]
    if len(arguments) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    dozi, bench = (os.path.abspath(a) for a in arguments[:2])
    count, work = int(arguments[2]), os.path.abspath(arguments[3])
    if os.environ.get(INSIDE) == "1":
        launcher = harness.start_accessibility_bus() if bridge else None
        try:
            run(dozi, bench, count, work, bridge, steps)
        finally:
            if launcher:
                launcher.terminate()
        return 0
    environment = dict(os.environ, **{INSIDE: "1"})
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    return subprocess.run(["xvfb-run", "-a", "-s", harness.SERVER_ARGS, "dbus-run-session", "--",
                           "/usr/bin/python3", os.path.abspath(__file__), *sys.argv[1:]],
                          env=environment).returncode


if __name__ == "__main__":
    sys.exit(main())
