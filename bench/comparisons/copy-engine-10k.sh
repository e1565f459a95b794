# copy-engine-10k: 10,000 files of 1-64 KiB in 100 folders copied as one tree through the
# engine (dozi-bench run copy, as copy-engine-1g) against cp -a. Warm cache, same file system.
tree=$PWD/ten-thousand
make_small_files "$tree"
find "$tree" -type f -print0 | xargs -0 cat >/dev/null
written_out

clear_copies() { rm -rf "$PWD/copy" "$PWD/data"; mkdir -p "$PWD/copy" "$PWD/data"; written_out; }

dozi_copy() {
  env DOZI_DATA_DIRECTORY="$PWD/data" XDG_DATA_HOME="$PWD/data" "$DOZI_BENCH" run copy "$tree" --to "$PWD/copy"
}

peer_copy() { cp -a "$tree" "$PWD/copy/"; }

# Each copy leaves gigabytes to be written out: the two sides take turns, and each run starts
# once the copy and the deletion before it are written out.
read -r dozi peer < <(medians_taking_turns "$DOZI_COMPARE_RUNS" clear_copies dozi_copy peer_copy)

report copy-engine-10k "$dozi" "$peer" "target_ratio=2.5"
