# fingerprint-10k: 10,000 files of 1-64 KiB in 100 folders, fingerprinted as one tree by
# dozi-bench against find | xargs sha256sum over the same files (warm cache).
tree=$PWD/ten-thousand
make_small_files "$tree"

warm() { "$DOZI_BENCH" fingerprint "$tree" >/dev/null; }
warm
hash_all() { find "$tree" -type f -print0 | xargs -0 sha256sum; }

dozi=$(median_of "$DOZI_COMPARE_RUNS" : "$DOZI_BENCH" fingerprint "$tree")
peer=$(median_of "$DOZI_COMPARE_RUNS" : hash_all)

report fingerprint-10k "$dozi" "$peer"
