# fingerprint-10k: 10,000 files of 1-64 KiB in 100 folders, fingerprinted as one tree by
# dozi-bench against find | xargs sha256sum over the same files (warm cache).
tree=$PWD/ten-thousand
python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(10000)
for f in range(100):
    folder = os.path.join(root, "folder-%03d" % f)
    os.makedirs(folder, exist_ok=True)
    for i in range(100):
        with open(os.path.join(folder, "file-%03d.dat" % i), "wb") as out:
            out.write(rng.randbytes(rng.randint(1024, 65536)))
PY

warm() { "$DOZI_BENCH" fingerprint "$tree" >/dev/null; }
warm
hash_all() { find "$tree" -type f -print0 | xargs -0 sha256sum; }

dozi=$(median_of "$DOZI_COMPARE_RUNS" : "$DOZI_BENCH" fingerprint "$tree")
peer=$(median_of "$DOZI_COMPARE_RUNS" : hash_all)

report fingerprint-10k "$dozi" "$peer"
