#!/usr/bin/python3
"""A small FUSE file system that stands for a mount that stops answering.

    /usr/bin/python3 hanging_fs.py MOUNT_POINT [--hang NAME]... [--error NAME=ERRNO]... [--seconds N]
                                   [--folders N] [--cache SECONDS] [--backing FOLDER [--stop-after BYTES]]

The root folder is readable and holds the empty folders --folders names ("f1" to "fN", none by
default). Looking up a NAME given with --hang waits N seconds (30 by default) and then answers
"no such entry"; looking up a NAME given with --error answers that error number at once. With
--cache the kernel keeps what it looked up for that long, so a path looked up once is found
again without asking this server. Runs in the foreground until it is stopped; mount it only
inside a private mount namespace, so that nothing outside the test sees it.

With --backing the mount is a writable share: it holds what FOLDER holds, and what is written
to it lands there. With --stop-after as well, the server stops itself (SIGSTOP) when a write
would take the bytes written past BYTES, before it carries that write out: the share's server
died in the middle of a copy. Sent SIGCONT, it answers again, that write first.

A server stopped with SIGSTOP stands for one that died: it reads no more requests, so every
call the kernel cannot answer from what it kept waits until the server is killed (and a
caller that is killed stops waiting). Start it in a session of its own: a stopped process in
a process group the kernel finds orphaned is sent SIGHUP.
"""

import argparse
import errno
import os
import signal
import stat
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations


class Hanging(Operations):
    def __init__(self, hang, errors, seconds, folders):
        self.hang = set(hang)
        self.folders = ["f%d" % n for n in range(1, folders + 1)]
        self.errors = errors
        self.seconds = seconds
        self.stopped = threading.Event()
        self.started = time.time()

    def folder(self):
        return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2, "st_uid": 0, "st_gid": 0,
                "st_atime": self.started, "st_mtime": self.started, "st_ctime": self.started}

    def getattr(self, path, fh=None):
        name = path.lstrip("/")
        if path == "/" or name in self.folders:
            return self.folder()
        if name in self.errors:
            raise FuseOSError(self.errors[name])
        if name in self.hang:
            # Wakes early only when the file system is being stopped.
            self.stopped.wait(self.seconds)
        raise FuseOSError(errno.ENOENT)

    # Neither extended attributes nor permission checks of its own, like many network file
    # systems: the kernel learns the first at the first call and does the second itself.
    def getxattr(self, path, name, position=0):
        raise FuseOSError(errno.ENOSYS)

    def listxattr(self, path):
        raise FuseOSError(errno.ENOSYS)

    def readdir(self, path, fh):
        return [".", ".."] + (self.folders if path == "/" else [])

    def destroy(self, path):
        self.stopped.set()


class Backed(Hanging):
    """A writable share over a folder of the test's; lookups of --hang names still wait."""

    def __init__(self, hang, errors, seconds, backing, stop_after):
        super().__init__(hang, errors, seconds, 0)
        self.backing = backing
        self.stop_after = stop_after
        self.written = 0
        self.counting = threading.Lock()

    def real(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def getattr(self, path, fh=None):
        name = os.path.basename(path)
        if name in self.errors:
            raise FuseOSError(self.errors[name])
        if name in self.hang:
            self.stopped.wait(self.seconds)
            raise FuseOSError(errno.ENOENT)
        try:
            st = os.lstat(self.real(path))
        except OSError as error:
            raise FuseOSError(error.errno)
        keys = ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime", "st_ctime")
        return {key: getattr(st, key) for key in keys}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.real(path))

    def readlink(self, path):
        return os.readlink(self.real(path))

    def statfs(self, path):
        st = os.statvfs(self.real(path))
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_flag",
                "f_frsize", "f_namemax")
        return {key: getattr(st, key) for key in keys}

    def access(self, path, mode):
        if not os.access(self.real(path), mode):
            raise FuseOSError(errno.EACCES)

    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    def rmdir(self, path):
        os.rmdir(self.real(path))

    def unlink(self, path):
        os.unlink(self.real(path))

    def symlink(self, target, source):
        os.symlink(source, self.real(target))

    def rename(self, old, new):
        os.rename(self.real(old), self.real(new))

    def link(self, target, source):
        os.link(self.real(source), self.real(target))

    def chmod(self, path, mode):
        os.chmod(self.real(path), mode, follow_symlinks=False)

    def chown(self, path, uid, gid):
        os.chown(self.real(path), uid, gid, follow_symlinks=False)

    def utimens(self, path, times=None):
        os.utime(self.real(path), times, follow_symlinks=False)

    def truncate(self, path, length, fh=None):
        with open(self.real(path), "r+b") as f:
            f.truncate(length)

    def create(self, path, mode, fi=None):
        return os.open(self.real(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def open(self, path, flags):
        return os.open(self.real(path), flags & ~(os.O_CREAT | os.O_EXCL | os.O_TRUNC))

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        with self.counting:
            self.written += len(data)
            stop = self.stop_after is not None and self.written > self.stop_after
            if stop:
                self.stop_after = None
        if stop:
            # Sent to this thread, the stop takes it before it returns to carry the write out.
            # Sent to the process, another thread may take it, and this one could finish the
            # write (and the server answer the next calls) before the whole process stops.
            signal.pthread_kill(threading.get_ident(), signal.SIGSTOP)
        return os.pwrite(fh, data, offset)

    def release(self, path, fh):
        os.close(fh)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mount_point")
    parser.add_argument("--hang", action="append", default=[])
    parser.add_argument("--error", action="append", default=[])
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--folders", type=int, default=0)
    parser.add_argument("--cache", type=float)
    parser.add_argument("--backing")
    parser.add_argument("--stop-after", type=int)
    options = parser.parse_args()
    errors = {}
    for item in options.error:
        name, _, number = item.partition("=")
        errors[name] = int(number)
    cache = {} if options.cache is None else {"entry_timeout": options.cache, "attr_timeout": options.cache}
    if options.backing:
        served = Backed(options.hang, errors, options.seconds, options.backing, options.stop_after)
    else:
        served = Hanging(options.hang, errors, options.seconds, options.folders)
    FUSE(served, options.mount_point, foreground=True, nothreads=False, default_permissions=True, **cache)
    return 0


if __name__ == "__main__":
    sys.exit(main())
