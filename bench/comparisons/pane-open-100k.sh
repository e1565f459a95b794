# pane-open-100k: a pane opening a folder of 100,000 files (listed in batches, published,
# then the display order read once) against the core's complete sorted listing alone. Both
# run in the driver that has the pane (and so loads the Gui libraries), to start alike.
# extra: milliseconds to the pane's first publication (median, warm cache), and find printing
# what listing-100k has it print, with the pane against that.
folder=$PWD/hundred-thousand
mkdir -p "$folder"
(cd "$folder" && seq -f 'file-%06g.txt' 1 100000 | xargs touch)

"$DOZI_BENCH_GUI" list "$folder" >/dev/null

pane_run() { "$DOZI_BENCH_GUI" pane-open "$folder"; }
list_run() { "$DOZI_BENCH_GUI" list "$folder"; }
find_run() { find_children "$folder"; }
# Every side meets the same disk: the new folder written out first, then turns.
written_out
read -r dozi peer found < <(medians_taking_turns "$DOZI_COMPARE_RUNS" : pane_run list_run find_run)
find_ratio=$(awk -v d="$dozi" -v f="$found" 'BEGIN { if (f > 0) printf "%.3f", d / f; else print 0 }')

firsts=()
for ((i = 0; i < DOZI_COMPARE_RUNS; i++)); do
  firsts+=("$("$DOZI_BENCH_GUI" pane-open --first-publication "$folder")")
done
first=$(printf '%s\n' "${firsts[@]}" | sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}')

report pane-open-100k "$dozi" "$peer" "extra=first_publication_ms=$first find=$found ratio_to_find=$find_ratio"
