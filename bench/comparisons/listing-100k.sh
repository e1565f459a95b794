# listing-100k: a folder of 100,000 files listed completely by dozi-bench (entries sorted by
# name, tags and kinds read) against find printing inode, size, time and mode of each child.
# extra: milliseconds to the first batch of 256 (median, warm cache).
folder=$PWD/hundred-thousand
mkdir -p "$folder"
(cd "$folder" && seq -f 'file-%06g.txt' 1 100000 | xargs touch)

warm() { "$DOZI_BENCH" list "$folder" >/dev/null; }
warm

# find runs one thread: on processors of unequal speed it takes each in turn.
one_thread_peer=1
dozi_run() { measured "$DOZI_BENCH" list "$folder"; }
peer_run() { find_children "$folder"; }
# The new folder, and the tree the comparison before this one deleted, are still being
# written out: both sides wait for that, then take turns.
written_out
read -r dozi peer < <(medians_taking_turns "$DOZI_COMPARE_RUNS" : dozi_run peer_run)

firsts=()
for ((i = 0; i < DOZI_COMPARE_RUNS; i++)); do
  firsts+=("$("$DOZI_BENCH" list --first-batch "$folder")")
done
first=$(printf '%s\n' "${firsts[@]}" | sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}')

report listing-100k "$dozi" "$peer" "extra=first_batch_ms=$first"
