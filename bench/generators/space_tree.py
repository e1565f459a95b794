#!/usr/bin/env python3
"""Seeded tree for the space-review comparison (the same tree every time).

  space_tree.py ROOT [--smoke]

About 100,000 entries: about 3,000 folders to depth 12 and files of 0-64 KiB, with no hidden
names and no names the review never enters. --smoke: about 5,000 entries.
"""
import os
import random
import sys

from folder_skeleton import make_folders


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    smoke = "--smoke" in sys.argv[2:]
    rng = random.Random(100000)
    folder_count, entry_count = (150, 5000) if smoke else (3000, 100000)
    folders = make_folders(rng, root, folder_count + 1, 12, "level-%02d", "folder-%05d")
    pool = rng.randbytes(65536)
    for i in range(entry_count - folder_count):
        path = os.path.join(rng.choice(folders)[0], "file-%06d.dat" % i)
        with open(path, "wb") as out:
            out.write(pool[: rng.randint(0, 65536)])


if __name__ == "__main__":
    main()
