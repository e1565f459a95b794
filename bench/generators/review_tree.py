#!/usr/bin/env python3
"""Seeded tree for the Smart Review comparison (the same tree every time).

  review_tree.py ROOT [--smoke]

About 19,000 entries to depth 10: folders and files of 1-64 KiB, one file in ten a copy of
another. --smoke: about 2,000 entries.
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
    rng = random.Random(19000)
    folder_count, entry_count = (100, 2000) if smoke else (900, 19000)
    folders = make_folders(rng, root, folder_count + 1, 10, "level-%02d", "folder-%04d")
    pool = rng.randbytes(1 << 20)
    written = []
    for i in range(entry_count - folder_count):
        if written and rng.random() < 0.10:
            data = rng.choice(written)
        else:
            size = rng.randint(1024, 65536)
            start = rng.randrange(0, len(pool) - size)
            data = b"%08d" % i + pool[start:start + size - 8]
            written.append(data)
        with open(os.path.join(rng.choice(folders)[0], "file-%05d.dat" % i), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
