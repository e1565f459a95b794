# history-5k: `dozi-bench history` over a journal of 5,000 completed receipts of 20 items
# each (written beforehand by `dozi-bench journal-fill`, not timed), against the sqlite3
# shell reading the values of the same rows to /dev/null.
# Both print every item as its JSON text (the shell each value as stored), about 87 MB.
# extra: the shell printing every value as hex (twice the bytes), and dozi against that.
mkdir -p data
DOZI_DATA_DIRECTORY=$PWD/data "$DOZI_BENCH" journal-fill 5000 20

dozi_run() { DOZI_DATA_DIRECTORY=$PWD/data "$DOZI_BENCH" history >/dev/null; }
peer_run() {
  sqlite3 data/Dozi.sqlite "SELECT value FROM records WHERE key >= 'operation' AND key < 'operatioo'" >/dev/null
}
whole_run() {
  sqlite3 data/Dozi.sqlite "SELECT hex(value) FROM records WHERE key >= 'operation' AND key < 'operatioo'" >/dev/null
}

# The journal just filled is still being written out: every side waits for that, then they
# take turns.
written_out
read -r dozi peer whole < <(medians_taking_turns "$DOZI_COMPARE_RUNS" : dozi_run peer_run whole_run)
rows=$(sqlite3 data/Dozi.sqlite "SELECT count(*) FROM records")
whole_ratio=$(awk -v d="$dozi" -v w="$whole" 'BEGIN { if (w > 0) printf "%.3f", d / w; else print 0 }')
report history-5k "$dozi" "$peer" "rows=$rows sqlite3_whole_values=$whole ratio_to_whole=$whole_ratio"
