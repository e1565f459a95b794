# deep-chain-5k: the duplicates scan and Space Review over a chain of 5,000 nested folders, each
# holding one file (bench/generators/deep_chain.py), against the same 5,000 folders side by
# side: a walk linear in its entries costs the same whatever the depth (the target is within
# 3x). Prints two lines, one per scan; the peer is Dozi on the flat folder. Cross-check: both
# shapes give the same counts. DOZI_COMPARE_SMOKE=1: 300 levels, the cross-check alone.
smoke=${DOZI_COMPARE_SMOKE:-}
depth=5000
[ -n "$smoke" ] && depth=300
python3 "$(dirname "${BASH_SOURCE[0]}")/../generators/deep_chain.py" "$PWD" --depth "$depth"
dupes() { "$DOZI_BENCH" duplicates "$1"; }
review() { "$DOZI_BENCH" space-review "$1" --max-entries 200000; }
counts() { python3 -c 'import json,sys; d=json.load(sys.stdin); print(d.get("scanned"), d.get("groups"), len(d.get("issues", [])))'; }

for scan in dupes review; do
  deep=$($scan "$PWD/chain" | counts)
  flat=$($scan "$PWD/flat" | counts)
  if [ "$deep" != "$flat" ]; then
    echo "deep-chain-5k: $scan gave scanned/groups/issues $deep on the chain, $flat on the flat folder" >&2
    return 1
  fi
  [ "$scan" = dupes ] && dupes_counts=$deep
done

dupes_deep=$(median_of "$DOZI_COMPARE_RUNS" : dupes "$PWD/chain")
dupes_flat=$(median_of "$DOZI_COMPARE_RUNS" : dupes "$PWD/flat")
review_deep=$(median_of "$DOZI_COMPARE_RUNS" : review "$PWD/chain")
review_flat=$(median_of "$DOZI_COMPARE_RUNS" : review "$PWD/flat")
report deep-chain-5k-duplicates "$dupes_deep" "$dupes_flat" "depth=$depth counts=${dupes_counts// /,}"
report deep-chain-5k-space-review "$review_deep" "$review_flat" "depth=$depth"
