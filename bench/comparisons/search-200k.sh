# search-200k: a name search over a tree of 200,000 items (2,000 folders: 20 with 99
# subfolders each, 100 files in every subfolder) by dozi-bench against
# find ROOT -iname '*QUERY*'. One file in 50 matches.
tree=$PWD/tree
query=report
mkdir -p "$tree"
(
  cd "$tree"
  awk 'BEGIN { for (g = 0; g < 20; g++) for (s = 0; s < 99; s++) printf "g%02d/s%02d\n", g, s }' | xargs -d '\n' mkdir -p
  awk 'BEGIN { for (g = 0; g < 20; g++) for (s = 0; s < 99; s++) for (f = 0; f < 100; f++) {
         n++
         if (n % 50 == 0) printf "g%02d/s%02d/Quarterly Report %d.pdf\n", g, s, n
         else printf "g%02d/s%02d/item %d.txt\n", g, s, n
       } }' | xargs -d '\n' touch
)

found=$("$DOZI_BENCH" search "$tree" "$query")
expected=$(find "$tree" -iname "*$query*" | wc -l)
if [ "$found" != "$expected" ]; then
  echo "search-200k: dozi found $found, find found $expected" >&2
  return 1
fi

dozi=$(median_of "$DOZI_COMPARE_RUNS" : "$DOZI_BENCH" search "$tree" "$query")
peer=$(median_of "$DOZI_COMPARE_RUNS" : find "$tree" -iname "*$query*")

report search-200k "$dozi" "$peer" "extra=matches=$found"
