#!/usr/bin/env python3
"""A deep chain and a flat folder of the same entries, for the deep-tree comparisons.

  deep_chain.py ROOT [--depth N]

ROOT/chain: N nested folders, each holding one 64-byte file (pairs of files share their bytes).
ROOT/flat: N folders side by side, each holding one such file.
Paths in the chain run far past PATH_MAX: everything is made relative to an open folder.
"""
import os
import sys


def body(i):
    return (b"%063d\n" % (i // 2))


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    root = args[0]
    depth = 5000
    if "--depth" in args:
        depth = int(args[args.index("--depth") + 1])
    os.makedirs(root, exist_ok=True)
    top = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    os.mkdir("chain", dir_fd=top)
    os.mkdir("flat", dir_fd=top)
    flat = os.open("flat", os.O_RDONLY | os.O_DIRECTORY, dir_fd=top)
    here = os.open("chain", os.O_RDONLY | os.O_DIRECTORY, dir_fd=top)
    for i in range(depth):
        os.mkdir("d", dir_fd=here)
        below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=here)
        fd = os.open("f", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=below)
        os.write(fd, body(i))
        os.close(fd)
        os.close(here)
        here = below
        name = "d%05d" % i
        os.mkdir(name, dir_fd=flat)
        fd = os.open(name + "/f", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=flat)
        os.write(fd, body(i))
        os.close(fd)
    os.close(here)
    os.close(flat)
    os.close(top)


if __name__ == "__main__":
    main()
