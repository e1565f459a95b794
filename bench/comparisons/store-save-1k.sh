# store-save-1k: 1,000 distinct records of about 1 KB saved one by one through SQLiteStore
# into a fresh database, against the sqlite3 shell running the same 1,000 upserts (one
# statement and so one transaction each) in WAL mode with synchronous FULL. The SQL file
# is generated beforehand and not timed. extra: bytes per record.
count=1000
"$DOZI_BENCH" store-sql "$count" >records.sql
mkdir -p data

fresh() { rm -f data/Dozi.sqlite* peer.sqlite*; }
dozi_run() { DOZI_DATA_DIRECTORY=$PWD/data "$DOZI_BENCH" store-save "$count"; }
peer_run() { sqlite3 peer.sqlite <records.sql; }

# The time is mostly fsync, so other disk traffic moves it a lot: the two sides take turns,
# so that both meet the same conditions.
median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.6f\n", (a[NR/2]+a[NR/2+1])/2}'; }
dozi_times=()
peer_times=()
for ((run = 0; run < DOZI_COMPARE_RUNS; run++)); do
  fresh
  dozi_times+=("$(seconds_of dozi_run)")
  fresh
  peer_times+=("$(seconds_of peer_run)")
done
dozi=$(printf '%s\n' "${dozi_times[@]}" | median)
peer=$(printf '%s\n' "${peer_times[@]}" | median)

# Both sides must have stored the same bytes.
fresh
dozi_run >/dev/null
peer_run >/dev/null
digest="SELECT count(*), hex(sha3_query('SELECT key, value FROM records ORDER BY key'))"
ours=$(sqlite3 data/Dozi.sqlite "$digest")
theirs=$(sqlite3 peer.sqlite "$digest")
if [ "$ours" != "$theirs" ]; then
  echo "store-save-1k: the two databases differ" >&2
  exit 1
fi
bytes=$(sqlite3 peer.sqlite "SELECT sum(length(value)) / count(*) FROM records")

report store-save-1k "$dozi" "$peer" "extra=bytes_per_record=$bytes"
