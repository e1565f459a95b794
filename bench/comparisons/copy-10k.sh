# copy-10k: 10,000 files of 1-64 KiB in 100 folders, copied as one tree by dozi-bench
# tree-copy against cp -a (warm cache, same file system). The extra figure is the whole
# verified copy (plan with fingerprint, staging copy, verification, publication).
tree=$PWD/ten-thousand
make_small_files "$tree"
find "$tree" -type f -print0 | xargs -0 cat >/dev/null

clear_copies() { rm -rf "$PWD/copy" "$PWD/verified"; mkdir -p "$PWD/verified"; }

dozi=$(median_of "$DOZI_COMPARE_RUNS" clear_copies "$DOZI_BENCH" tree-copy "$tree" "$PWD/copy")
peer=$(median_of "$DOZI_COMPARE_RUNS" clear_copies cp -a "$tree" "$PWD/copy")
verified=$(median_of "$DOZI_COMPARE_RUNS" clear_copies "$DOZI_BENCH" copy "$tree" "$PWD/verified")

report copy-10k "$dozi" "$peer" "verified=$verified"
