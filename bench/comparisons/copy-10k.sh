# copy-10k: 10,000 files of 1-64 KiB in 100 folders, copied as one tree by dozi-bench
# tree-copy against cp -a (warm cache, same file system). The extra figure is the whole
# verified copy (plan with fingerprint, staging copy, verification, publication).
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
find "$tree" -type f -print0 | xargs -0 cat >/dev/null

clear_copies() { rm -rf "$PWD/copy" "$PWD/verified"; mkdir -p "$PWD/verified"; }

dozi=$(median_of "$DOZI_COMPARE_RUNS" clear_copies "$DOZI_BENCH" tree-copy "$tree" "$PWD/copy")
peer=$(median_of "$DOZI_COMPARE_RUNS" clear_copies cp -a "$tree" "$PWD/copy")
verified=$(median_of "$DOZI_COMPARE_RUNS" clear_copies "$DOZI_BENCH" copy "$tree" "$PWD/verified")

report copy-10k "$dozi" "$peer" "verified=$verified"
