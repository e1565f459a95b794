# smart-review-20k: a Smart Review scan with duplicates, with the budgets the Smart Clean view
# passes (20,000 entries, 15 s, 1 GiB hashed, 256 MiB per file), over a seeded tree of about
# 19,000 entries (bench/generators/review_tree.py), against a walk and the same hashing:
# find ROOT -printf '%i %s %T@\n', then sha256sum of the very files the scan hashed (listed by
# `dozi-bench smart-review --hashed-list`). Target: ratio <= 1.5, and the scan ends with
# truncated false. DOZI_COMPARE_SMOKE=1: about 2,000 entries, one run.
smoke=${DOZI_COMPARE_SMOKE:-}
runs=$DOZI_COMPARE_RUNS
[ -n "$smoke" ] && runs=1
tree=$PWD/tree
hashed=$PWD/hashed.list
python3 "$(dirname "${BASH_SOURCE[0]}")/../generators/review_tree.py" "$tree" ${smoke:+--smoke}
review() {
  "$DOZI_BENCH" smart-review "$tree" --duplicates --max-entries 20000 --max-seconds 15 \
    --max-hash-bytes 1073741824 --max-file-bytes 268435456 "$@"
}
walk_and_hash() {
  find "$tree" -printf '%i %s %T@\n' >/dev/null && xargs -0 -r sha256sum <"$hashed" >/dev/null
}
summary=$(review --hashed-list "$hashed")
truncated=$(echo "$summary" | python3 -c 'import json,sys; print(str(json.load(sys.stdin)["truncated"]).lower())')
hashed_mb=$(echo "$summary" | python3 -c 'import json,sys; print("%.1f" % (json.load(sys.stdin)["hashedBytes"] / 1e6))')
hashed_files=$(tr -cd '\0' <"$hashed" | wc -c)
if [ "$truncated" != "false" ]; then
  echo "smart-review-20k: the scan was cut short by its budget: $summary" >&2
  return 1
fi
if [ "$hashed_files" -eq 0 ]; then
  echo "smart-review-20k: the scan hashed no file: $summary" >&2
  return 1
fi
# The peer reads the files the scan hashed; every one must still be there. Also warms the cache.
walk_and_hash || { echo "smart-review-20k: the peer could not hash the listed files" >&2; return 1; }
dozi=$(median_of "$runs" : review)
peer=$(median_of "$runs" : walk_and_hash)
report smart-review-20k "$dozi" "$peer" "truncated=$truncated hashed_mb=$hashed_mb hashed_files=$hashed_files"
