# copy-verified-1g: a tree of one 512 MiB file and 10,000 files of 1-64 KiB (in 100 folders)
# copied as one operation through the engine (dozi-bench run copy: plan with fingerprints,
# journal, staging copy, verification of copy and source, publication) against cp -a
# followed by sha256sum of every source and copied file. Warm cache, same file system.
tree=$PWD/tree
mkdir -p "$tree"
head -c 536870912 /dev/urandom >"$tree/big.bin"
make_small_files "$tree/small"
find "$tree" -type f -print0 | xargs -0 cat >/dev/null
written_out

clear_copies() { rm -rf "$PWD/copy" "$PWD/data"; mkdir -p "$PWD/copy" "$PWD/data"; written_out; }

dozi_copy() {
  env DOZI_DATA_DIRECTORY="$PWD/data" XDG_DATA_HOME="$PWD/data" "$DOZI_BENCH" run copy "$tree" --to "$PWD/copy"
}

peer_copy() {
  cp -a "$tree" "$PWD/copy/" && find "$tree" "$PWD/copy" -type f -print0 | xargs -0 sha256sum >/dev/null
}

# Each copy leaves gigabytes to be written out: the two sides take turns, and each run starts
# once the copy and the deletion before it are written out.
read -r dozi peer < <(medians_taking_turns "$DOZI_COMPARE_RUNS" clear_copies dozi_copy peer_copy)

report copy-verified-1g "$dozi" "$peer" "target_ratio=0.45"
