# smart-review-20k: a Smart Review scan with duplicates, with the budgets the Smart Clean view
# passes (20,000 entries, 15 s, 1 GiB hashed, 256 MiB per file), over a seeded tree of about
# 19,000 entries (bench/generators/review_tree.py) against find ROOT -printf '%i %s %T@\n'.
# Target: the scan ends with truncated false. Every name and stat re-validates the pinned
# folder chain, so the ratio is reported, not targeted. DOZI_COMPARE_SMOKE=1: about 2,000
# entries, one run.
smoke=${DOZI_COMPARE_SMOKE:-}
runs=$DOZI_COMPARE_RUNS
[ -n "$smoke" ] && runs=1
tree=$PWD/tree
python3 "$(dirname "${BASH_SOURCE[0]}")/../generators/review_tree.py" "$tree" ${smoke:+--smoke}
review() {
  "$DOZI_BENCH" smart-review "$tree" --duplicates --max-entries 20000 --max-seconds 15 \
    --max-hash-bytes 1073741824 --max-file-bytes 268435456
}
summary=$(review)
truncated=$(echo "$summary" | python3 -c 'import json,sys; print(str(json.load(sys.stdin)["truncated"]).lower())')
hashed_mb=$(echo "$summary" | python3 -c 'import json,sys; print("%.1f" % (json.load(sys.stdin)["hashedBytes"] / 1e6))')
if [ "$truncated" != "false" ]; then
  echo "smart-review-20k: the scan was cut short by its budget: $summary" >&2
  return 1
fi
[ -z "$smoke" ] && find "$tree" -printf '%i %s %T@\n' >/dev/null
dozi=$(median_of "$runs" : review)
peer=$(median_of "$runs" : find "$tree" -printf '%i %s %T@\n')
report smart-review-20k "$dozi" "$peer" "truncated=$truncated hashed_mb=$hashed_mb"
