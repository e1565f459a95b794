#!/usr/bin/env python3
"""COUNT small files of random bytes (1-4 KiB) side by side in one folder, the same bytes every
time for a COUNT: a camera dump, a mail export, a build's output.

  small_files.py FOLDER COUNT

Named file-00000.txt, file-00001.txt, ... (five digits, more from 100,000 on).
"""
import os
import random
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(root, exist_ok=True)
    rng = random.Random(count)
    for i in range(count):
        with open(os.path.join(root, "file-%05d.txt" % i), "wb") as out:
            out.write(rng.randbytes(rng.randint(1024, 4096)))


if __name__ == "__main__":
    main()
