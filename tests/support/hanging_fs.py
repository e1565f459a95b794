#!/usr/bin/python3
"""A small FUSE file system that stands for a mount that stops answering.

    /usr/bin/python3 hanging_fs.py MOUNT_POINT [--hang NAME]... [--error NAME=ERRNO]... [--seconds N]
                                   [--folders N] [--cache SECONDS]

The root folder is readable and holds the empty folders --folders names ("f1" to "fN", none by
default). Looking up a NAME given with --hang waits N seconds (30 by default) and then answers
"no such entry"; looking up a NAME given with --error answers that error number at once. With
--cache the kernel keeps what it looked up for that long, so a path looked up once is found
again without asking this server. Runs in the foreground until it is stopped; mount it only
inside a private mount namespace, so that nothing outside the test sees it.

A server stopped with SIGSTOP stands for one that died: it reads no more requests, so every
call the kernel cannot answer from what it kept waits until the server is killed (and a
caller that is killed stops waiting). Start it in a session of its own: a stopped process in
a process group the kernel finds orphaned is sent SIGHUP.
"""

import argparse
import errno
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mount_point")
    parser.add_argument("--hang", action="append", default=[])
    parser.add_argument("--error", action="append", default=[])
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--folders", type=int, default=0)
    parser.add_argument("--cache", type=float)
    options = parser.parse_args()
    errors = {}
    for item in options.error:
        name, _, number = item.partition("=")
        errors[name] = int(number)
    cache = {} if options.cache is None else {"entry_timeout": options.cache, "attr_timeout": options.cache}
    FUSE(Hanging(options.hang, errors, options.seconds, options.folders), options.mount_point, foreground=True,
         nothreads=False, default_permissions=True, **cache)
    return 0


if __name__ == "__main__":
    sys.exit(main())
