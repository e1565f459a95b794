# zip-validate-100k: the largest plain archive of small files checked by dozi-bench
# zip-validate (end record, every central record and local header, names, sizes, collisions)
# against bsdtar -tf listing the same archive (warm cache). A plain ZIP holds at most 65,535
# records (the end record's count is 16 bits; more needs the ZIP64 records Dozi refuses), so
# the archive has 65,000 files in 65 folders: 65,065 entries.
tree=$PWD/tree
archive=$PWD/hundred-thousand.zip
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for f in range(65):
    folder = os.path.join(root, "folder-%03d" % f)
    os.makedirs(folder, exist_ok=True)
    for i in range(1000):
        with open(os.path.join(folder, "file-%04d.txt" % i), "w") as out:
            out.write("entry %d of folder %d\n" % (i, f))
PY
(cd "$tree" && bsdtar -c --format zip -f "$archive" folder-*)
rm -rf "$tree"

count=$("$DOZI_BENCH" zip-validate "$archive")
if [ "$count" != 65065 ]; then
  echo "zip-validate-100k: expected 65065 entries, got $count" >&2
  exit 1
fi
warm() { cat "$archive" >/dev/null; }
warm

dozi=$(median_of "$DOZI_COMPARE_RUNS" : "$DOZI_BENCH" zip-validate "$archive")
peer=$(median_of "$DOZI_COMPARE_RUNS" : bsdtar -tf "$archive")

report zip-validate-100k "$dozi" "$peer"
