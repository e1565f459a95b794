# trash-10k: 10000 small files (1-4 KiB) moved to the Trash in one operation by dozi-bench
# run trash against trash-put (trash-cli), both into a Trash of their own. Every item is
# journalled twice as a whole-receipt write, so the extra figure is what the Dozi run wrote
# to its database (write() bytes of the process less its output and the .trashinfo files).
count=10000
make_files() {
  rm -rf "$PWD/files" "$PWD/xdg" "$PWD/data"
  mkdir -p "$PWD/files" "$PWD/xdg" "$PWD/data"
  python3 - "$PWD/files" "$count" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(count)
for i in range(count):
    with open(os.path.join(root, "file-%05d.txt" % i), "wb") as out:
        out.write(rng.randbytes(rng.randint(1024, 4096)))
PY
}

# One process each, every name on its command line (about 20 bytes a name).
dozi_trash() {
  env XDG_DATA_HOME="$PWD/xdg" DOZI_DATA_DIRECTORY="$PWD/data" DOZI_BENCH_IO_REPORT="$PWD/io" \
    "$DOZI_BENCH" run trash files/* >"$PWD/out.json"
}

peer_trash() { env XDG_DATA_HOME="$PWD/xdg" trash-put files/*; }

# Whole-receipt writes make the journal's bytes grow with the square of the item count:
# one run takes minutes here, so this one runs once unless DOZI_TRASH_RUNS says otherwise.
runs=${DOZI_TRASH_RUNS:-1}
dozi=$(median_of "$runs" make_files dozi_trash)
written=$(awk '/^wchar:/ {print $2}' "$PWD/io")
output=$(stat -c %s "$PWD/out.json")
infos=$(find "$PWD/xdg/Trash/info" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
db_bytes=$((written - output - infos))
receipt=$(awk '{print length($0)}' "$PWD/out.json")
peer=$(median_of "$runs" make_files peer_trash)

report "trash-${count%000}k" "$dozi" "$peer" "db_bytes=$db_bytes receipt_bytes=$receipt"
