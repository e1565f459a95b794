#!/usr/bin/env python3
"""Seeded trees for the duplicate comparisons (no downloads; the same bytes every time).

  duplicate_trees.py t1|t2|t3 ROOT [--smoke]

t1: about 100,000 files in about 3,000 folders to depth 12, log-normal sizes (median 8 KiB,
    tail to 256 MiB, about 3 GB): 30 % unique sizes, 40 % same size and different content,
    20 % duplicate groups of 2-5, 5 % hard links, 5 % empty, some hidden files and links.
t2: 4 identical 1 GiB files.
t3: 200,000 files of 1-4 KiB, half of them duplicates.
--smoke: the same shapes at about 5,000 files and 200 MB for all three together.
"""
import math
import os
import random
import sys

from folder_skeleton import make_folders

POOL_SIZE = 64 << 20
SMOKE_POOL_SIZE = 4 << 20


class Content:
    """File bodies cut from one seeded pool; a serial number up front makes each distinct."""

    def __init__(self, rng, smoke=False):
        self.pool_size = SMOKE_POOL_SIZE if smoke else POOL_SIZE
        self.pool = rng.randbytes(self.pool_size)
        self.rng = rng
        self.serial = 0

    def distinct(self, size):
        self.serial += 1
        head = b"%016x" % self.serial
        if size <= len(head):
            return head[-size:] if size else b""
        return head + self.body(size - len(head))

    def body(self, size):
        parts = []
        while size > 0:
            start = self.rng.randrange(0, self.pool_size - min(size, self.pool_size) + 1)
            take = min(size, self.pool_size - start)
            parts.append(self.pool[start:start + take])
            size -= take
        return b"".join(parts)


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def folder_paths(rng, root, count, depth):
    folders = make_folders(rng, root, count, depth, "deep-%02d", "dir-%05d", hidden_share=0.01)
    return [path for path, _ in folders]


def t1(root, smoke):
    rng = random.Random(20261212)
    files = 2500 if smoke else 100000
    cap = (4 << 20) if smoke else (256 << 20)
    folders = folder_paths(rng, root, 80 if smoke else 3000, 12)
    content = Content(rng, smoke)
    used_sizes = set()
    made = []
    serial = [0]

    def fresh_size():
        while True:
            size = min(cap, max(1, int(math.exp(rng.gauss(math.log(8192), 1.7)))))
            while size in used_sizes:
                size += 1
            used_sizes.add(size)
            return size

    def place(data):
        serial[0] += 1
        hidden = "." if rng.random() < 0.02 else ""
        path = os.path.join(rng.choice(folders), "%sfile-%06d.dat" % (hidden, serial[0]))
        write(path, data)
        made.append(path)

    target = {"unique": 0.30, "samesize": 0.40, "dupes": 0.20, "links": 0.05, "empty": 0.05}
    for _ in range(int(files * target["unique"])):
        place(content.distinct(fresh_size()))
    left = int(files * target["samesize"])
    while left > 1:
        size, count = fresh_size(), min(left, rng.randint(2, 6))
        for _ in range(count):
            place(content.distinct(size))
        left -= count
    left = int(files * target["dupes"])
    while left > 1:
        data, count = content.distinct(fresh_size()), min(left, rng.randint(2, 5))
        for _ in range(count):
            place(data)
        left -= count
    for _ in range(int(files * target["empty"])):
        place(b"")
    for i in range(int(files * target["links"])):
        source = rng.choice(made)
        os.link(source, os.path.join(rng.choice(folders), "hardlink-%06d.dat" % i))
    for i in range(files // 200):
        os.symlink(rng.choice(made), os.path.join(rng.choice(folders), "symlink-%04d" % i))


def t2(root, smoke):
    rng = random.Random(2)
    size = (16 << 20) if smoke else (1 << 30)
    content = Content(rng, smoke)
    data = content.distinct(size)
    for i in range(4):
        write(os.path.join(root, "copy-%d.bin" % i), data)


def t3(root, smoke):
    rng = random.Random(3)
    originals = 1200 if smoke else 100000
    content = Content(rng, smoke)
    folders = ["%s/group-%03d" % (root, i) for i in range(max(1, originals // 500))]
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
    for i in range(originals):
        data = content.distinct(rng.randint(1024, 4096))
        write("%s/original-%06d.dat" % (rng.choice(folders), i), data)
        write("%s/copy-%06d.dat" % (rng.choice(folders), i), data)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("t1", "t2", "t3"):
        sys.exit(__doc__)
    root = sys.argv[2]
    os.makedirs(root, exist_ok=True)
    {"t1": t1, "t2": t2, "t3": t3}[sys.argv[1]](root, "--smoke" in sys.argv[3:])


if __name__ == "__main__":
    main()
