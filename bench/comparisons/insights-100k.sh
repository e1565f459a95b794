# insights-100k: folder insights of 400 folders of 250 items each (100,000 entries, every
# folder inside one walk's budget) by dozi-bench, through the insight cache, against du -s
# over the same 400 folders (one status read per entry, as the walks do).
# extra: the time of find ROOT | wc -l over the same tree.
tree=$PWD/tree
mkdir -p "$tree"
(
  cd "$tree"
  awk 'BEGIN { for (d = 0; d < 400; d++) printf "folder-%03d\n", d }' | xargs -d '\n' mkdir -p
  awk 'BEGIN { split("jpg txt mp3 pdf mov zip bin", ext, " ");
               for (d = 0; d < 400; d++) for (f = 0; f < 250; f++)
                 printf "folder-%03d/item-%03d.%s\n", d, f, ext[f % 7 + 1] }' | xargs -d '\n' touch
)

count=$("$DOZI_BENCH_GUI" insights "$tree" | grep -c '"countLabel": "250 items"')
if [ "$count" != 400 ]; then
  echo "insights-100k: $count of 400 folders read as complete" >&2
  return 1
fi

du_folders() { du -s "$tree"/folder-*; }
find_count() { find "$tree" | wc -l; }

dozi=$(median_of "$DOZI_COMPARE_RUNS" : "$DOZI_BENCH_GUI" insights "$tree")
peer=$(median_of "$DOZI_COMPARE_RUNS" : du_folders)
find_time=$(median_of "$DOZI_COMPARE_RUNS" : find_count)

report insights-100k "$dozi" "$peer" "extra=find_wc_seconds=$find_time"
