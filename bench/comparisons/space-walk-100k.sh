# space-walk-100k: a space review of a seeded tree of about 100,000 entries
# (bench/generators/space_tree.py) by dozi-bench space-review against du -sb (the peer), with
# ncdu, gdu and find as extras. Warm cache: one untimed run of each first. Cross-check: Dozi's
# scanned count equals find's count of entries. DOZI_COMPARE_SMOKE=1: about 5,000 entries,
# the cross-check alone.
smoke=${DOZI_COMPARE_SMOKE:-}
runs=$DOZI_COMPARE_RUNS
missing=()
for tool in ncdu gdu; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ -z "$smoke" ] && [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

tree=$PWD/tree
python3 "$(dirname "${BASH_SOURCE[0]}")/../generators/space_tree.py" "$tree" ${smoke:+--smoke}
review() { "$DOZI_BENCH" space-review "$tree" --max-entries 200000; }

scanned=$(review | python3 -c 'import json,sys; print(json.load(sys.stdin)["scanned"])')
expected=$(find "$tree" -mindepth 1 | wc -l)
if [ "$scanned" != "$expected" ]; then
  echo "space-walk-100k: dozi scanned $scanned entries, find counted $expected" >&2
  return 1
fi
if [ -n "$smoke" ]; then
  report space-walk-100k 0 0 "scanned=$scanned"
  return 0
fi
du -sb "$tree" >/dev/null
ncdu -0 -o /dev/null "$tree" >/dev/null 2>&1
gdu -n -p -s "$tree" >/dev/null 2>&1
find "$tree" -printf '%s\n' >/dev/null

dozi_run() { measured "$DOZI_BENCH" space-review "$tree" --max-entries 200000; }
du_run() { measured ${peer_pin:-} du -sb "$tree"; }
# du runs one thread: on processors of unequal speed it takes each in turn.
one_thread_peer=1
ncdu_run() { ncdu -0 -o /dev/null "$tree"; }
gdu_run() { gdu -n -p -s "$tree"; }
find_run() { find "$tree" -printf '%s\n'; }
# The generated tree is still being written out: every tool waits for that, then they take
# turns, so none meets the disk busier than another.
written_out
read -r dozi peer ncdu_s gdu_s find_s < <(medians_taking_turns "$runs" : dozi_run du_run ncdu_run gdu_run find_run)
report space-walk-100k "$dozi" "$peer" "ncdu=$ncdu_s gdu=$gdu_s find=$find_s scanned=$scanned"
