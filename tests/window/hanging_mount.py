"""A mount that stops answering, for window tests: the FUSE file system of
tests/support/hanging_fs.py, mounted in a private mount namespace that this test process (and
the dozi it starts afterwards) enters, so nothing outside the test sees it."""

import ctypes
import os
import signal
import subprocess

from harness import task_state, wait_until

CLONE_NEWNS = 0x00020000
SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "hanging_fs.py")


def enter_private_mounts():
    """Moves this process into a mount namespace of its own; answers why it cannot, or None."""
    try:
        os.close(os.open("/dev/fuse", os.O_RDWR))
    except OSError as error:
        return f"no usable /dev/fuse here: {error}"
    probe = subprocess.run(["/usr/bin/python3", "-c", "import fusepy"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return "/usr/bin/python3 cannot import fusepy (Debian package python3-fusepy)"
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        return f"cannot make a private mount namespace (unshare needs root here): {os.strerror(ctypes.get_errno())}"
    private = subprocess.run(["mount", "--make-rprivate", "/"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if private.returncode != 0:
        return f"cannot make the mounts private: {private.stderr.decode(errors='replace').strip()}"
    return None


def mounted(mount_point):
    with open("/proc/self/mountinfo", "rb") as table:
        wanted = b" " + os.fsencode(mount_point) + b" "
        return any(wanted in line and b" - fuse" in line for line in table)


def stopped(pid):
    """Every thread of the process shows as stopped."""
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return False
    return bool(tasks) and all(task_state(f"/proc/{pid}/task/{task}/stat") == "T" for task in tasks)


class HangingMount:
    """Looking up a name in `hang` waits `seconds`; the root folder holds the empty folders f1 to
    f`folders`. With `cache`, the kernel keeps what it looked up for that many seconds. With
    `backing`, the mount is a writable share over that folder instead, whose server stops itself
    in the middle of the write that takes the bytes written past `stop_after`."""

    def __init__(self, mount_point, hang, seconds=30, folders=0, cache=None, backing=None, stop_after=None):
        self.mount_point = mount_point
        self.dead = False
        os.makedirs(mount_point, exist_ok=True)
        arguments = ["/usr/bin/python3", SERVER, mount_point, "--seconds", str(seconds), "--folders", str(folders)]
        for name in hang:
            arguments += ["--hang", name]
        if cache is not None:
            arguments += ["--cache", str(cache)]
        if backing is not None:
            arguments += ["--backing", backing]
        if stop_after is not None:
            arguments += ["--stop-after", str(stop_after)]
        # A session of its own: stopped (die), it is never sent SIGHUP as an orphaned job.
        self.server = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
        wait_until(lambda: mounted(mount_point), what=f"the hanging mount at {mount_point}")

    def folder(self, number):
        return os.path.join(self.mount_point, f"f{number}")

    def die(self, known=()):
        """The server dies. Before, the kernel looks up the root and the paths `known`, and learns
        that the server has no extended attributes nor statx: it keeps all that, as it keeps
        what it knows of a network share, and answers it afterwards by itself. Every other call
        (a folder's listing, a path never looked up) waits, until the mount is stopped or the
        caller is killed."""
        paths = [self.mount_point, *known]
        subprocess.run(["stat", *paths], stdout=subprocess.DEVNULL, check=True)
        for path in paths:
            for look in (lambda: os.getxattr(path, "user.xdg.tags"), lambda: os.listxattr(path)):
                try:
                    look()
                except OSError:
                    pass
        self.server.send_signal(signal.SIGSTOP)
        self.dead = True

    def wait_unanswering(self, path=None):
        """Waits until looking at `path` (the mount point) waits on the dead server: the kernel
        no longer answers it from what it kept."""
        def waits():
            try:
                subprocess.run(["stat", path or self.mount_point], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=1)
                return False
            except subprocess.TimeoutExpired:
                return True
        wait_until(waits, interval=0.2, what=f"{path or self.mount_point} no longer answered")

    def bind(self, mount_point):
        """Another mount point of the same file system (a bind mount), as several mounts of one
        server's share are."""
        os.makedirs(mount_point, exist_ok=True)
        subprocess.run(["mount", "--bind", self.mount_point, mount_point], check=True)
        self.binds = getattr(self, "binds", []) + [mount_point]

    def died_mid_write(self):
        """Waits until the server has stopped itself in the middle of a write."""
        wait_until(lambda: stopped(self.server.pid), what="the share's server stopped mid-write")
        self.dead = True

    def answer_again(self):
        """A dead server answers again: the calls waiting on it go on."""
        self.server.send_signal(signal.SIGCONT)
        self.dead = False

    def stop(self):
        # A dead server is killed first: a caller still waiting then fails at once, and the
        # detach asks the server nothing.
        if self.dead and self.server.poll() is None:
            self.server.kill()
            self.server.wait()
        for point in [*getattr(self, "binds", []), self.mount_point]:
            subprocess.run(["umount", "-l", point], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.server.poll() is None:
            self.server.kill()
            self.server.wait()
