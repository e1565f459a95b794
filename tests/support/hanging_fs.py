#!/usr/bin/python3
"""A small FUSE file system that stands for a mount that stops answering.

    /usr/bin/python3 hanging_fs.py MOUNT_POINT [--hang NAME]... [--error NAME=ERRNO]... [--seconds N]

The root folder is empty and readable. Looking up a NAME given with --hang waits N seconds
(30 by default) and then answers "no such entry"; looking up a NAME given with --error
answers that error number at once. Runs in the foreground until it is stopped; mount it
only inside a private mount namespace, so that nothing outside the test sees it.
"""

import argparse
import errno
import stat
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations


class Hanging(Operations):
    def __init__(self, hang, errors, seconds):
        self.hang = set(hang)
        self.errors = errors
        self.seconds = seconds
        self.stopped = threading.Event()
        self.started = time.time()

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2, "st_uid": 0, "st_gid": 0,
                    "st_atime": self.started, "st_mtime": self.started, "st_ctime": self.started}
        name = path.lstrip("/")
        if name in self.errors:
            raise FuseOSError(self.errors[name])
        if name in self.hang:
            # Wakes early only when the file system is being stopped.
            self.stopped.wait(self.seconds)
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", ".."]

    def destroy(self, path):
        self.stopped.set()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mount_point")
    parser.add_argument("--hang", action="append", default=[])
    parser.add_argument("--error", action="append", default=[])
    parser.add_argument("--seconds", type=float, default=30.0)
    options = parser.parse_args()
    errors = {}
    for item in options.error:
        name, _, number = item.partition("=")
        errors[name] = int(number)
    FUSE(Hanging(options.hang, errors, options.seconds), options.mount_point, foreground=True, nothreads=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
