# copy-10k: 10,000 files of 1-64 KiB in 100 folders, copied as one tree by dozi-bench
# tree-copy against cp -a (warm cache, same file system). The extra figure is the whole
# verified copy (plan with fingerprint, staging copy, verification, publication). The three
# take turns run by run, and each run starts once the copies before it are written out.
tree=$PWD/ten-thousand
make_small_files "$tree"
find "$tree" -type f -print0 | xargs -0 cat >/dev/null
written_out

clear_copies() { rm -rf "$PWD/copy" "$PWD/verified"; mkdir -p "$PWD/verified"; written_out; }

dozi_copy() { "$DOZI_BENCH" tree-copy "$tree" "$PWD/copy"; }
peer_copy() { cp -a "$tree" "$PWD/copy"; }
verified_copy() { "$DOZI_BENCH" copy "$tree" "$PWD/verified"; }

read -r dozi peer verified < <(medians_taking_turns "$DOZI_COMPARE_RUNS" clear_copies dozi_copy peer_copy verified_copy)

report copy-10k "$dozi" "$peer" "verified=$verified"
