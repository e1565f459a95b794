# store-growth: COUNT small files (10,000 unless DOZI_STORE_GROWTH_COUNT says otherwise)
# moved to the Trash in one operation by dozi-bench and put back by its undo, ten rounds
# over one data folder. After each round it prints the database's size at rest (the process
# has ended, so the write-ahead log is folded in), what the round added, that per trashed
# item, and the pages free in the file. The journal keeps every receipt, so the file grows
# by one receipt of COUNT items a round: the figure to watch is that the growth per round
# stays flat (freed pages are given back or reused, nothing piles up).
count=${DOZI_STORE_GROWTH_COUNT:-10000}
rounds=${DOZI_STORE_GROWTH_ROUNDS:-10}
if [ -n "${DOZI_COMPARE_SMOKE:-}" ]; then
  count=100
  rounds=3
fi
mkdir -p files xdg data
python3 - "$PWD/files" "$count" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(count)
for i in range(count):
    with open(os.path.join(root, "file-%05d.txt" % i), "wb") as out:
        out.write(rng.randbytes(rng.randint(1024, 4096)))
PY
printf '%s\0' files/* >names

dozi() { env XDG_DATA_HOME="$PWD/xdg" DOZI_DATA_DIRECTORY="$PWD/data" "$DOZI_BENCH" "$@"; }

previous=0
growths=()
start=$(date +%s.%N)
for ((round = 1; round <= rounds; round++)); do
  dozi run trash --from "$PWD/names" >trashed.json
  id=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["id"])' trashed.json)
  dozi undo "$id" >undone.json
  left=$(find files -type f | wc -l)
  if [ "$left" -ne "$count" ]; then
    echo "store-growth: round $round put back $left of $count files" >&2
    exit 1
  fi
  size=$(stat -c %s data/Dozi.sqlite)
  free=$(sqlite3 data/Dozi.sqlite "PRAGMA freelist_count")
  growth=$((size - previous))
  growths+=("$growth")
  previous=$size
  echo "store-growth round=$round bytes=$size grew=$growth grew_per_item=$((growth / count)) free_pages=$free"
done
end=$(date +%s.%N)
seconds=$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f", e - s}')
# The rounds after the first (which also made the file) must add about the same.
flat=$(printf '%s\n' "${growths[@]:1}" | sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "yes"; else if (a[NR] <= a[1] * 1.1 + 65536) print "yes"; else print "no"}')
echo "store-growth items=$count rounds=$rounds seconds=$seconds final_bytes=$previous bytes_per_trashed_item=$((previous / (count * rounds))) flat=$flat"
