# fingerprint-1g: one 1 GiB file fingerprinted by dozi-bench (content, state and metadata
# digests) against sha256sum of the same file; both read it from a warm page cache.
file=$PWD/one-gib.bin
head -c 1073741824 /dev/urandom >"$file"

warm() { cat "$file" >/dev/null; }
warm

dozi=$(median_of "$DOZI_COMPARE_RUNS" : "$DOZI_BENCH" fingerprint "$file")
peer=$(median_of "$DOZI_COMPARE_RUNS" : sha256sum "$file")

report fingerprint-1g "$dozi" "$peer"
