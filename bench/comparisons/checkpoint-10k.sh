# checkpoint-10k: the 10,000 files of make_small_files captured as a folder checkpoint (every
# file hashed, saved into a fresh store) against find | sort | xargs sha256sum over the same
# files. extra: the same list through openssl dgst -sha256 (the same algorithm and library)
# and Dozi's ratio against it.
tree=$PWD/ten-thousand
make_small_files "$tree"
export DOZI_DATA_DIRECTORY=$PWD/data

capture() {
  "$DOZI_BENCH_GUI" checkpoint capture "$tree" --entries 20000 --file-bytes 33554432 \
    --total-bytes 1073741824 --seconds 600
}
fresh_store() { rm -rf "$DOZI_DATA_DIRECTORY"; }
capture >/dev/null
hash_all() { find "$tree" -type f -print0 | sort -z | xargs -0 sha256sum; }
openssl_all() { find "$tree" -type f -print0 | sort -z | xargs -0 openssl dgst -sha256; }

dozi=$(median_of "$DOZI_COMPARE_RUNS" fresh_store capture)
peer=$(median_of "$DOZI_COMPARE_RUNS" : hash_all)
openssl=$(median_of "$DOZI_COMPARE_RUNS" : openssl_all)

openssl_ratio=$(ratio_of "$dozi" "$openssl")
report checkpoint-10k "$dozi" "$peer" "openssl=$openssl openssl_ratio=$openssl_ratio"
