# copy-engine-1g: one 1 GiB file copied through the engine (dozi-bench run copy: plan with
# fingerprint, journal, staging copy, verification of copy and source, publication) against
# cp -a. Warm cache, same file system. DOZI_COPY_ENGINE_BYTES sets another size (the run needs
# twice the file's size free on the build tree's disk).
tree=$PWD/one
mkdir -p "$tree"
head -c "${DOZI_COPY_ENGINE_BYTES:-1073741824}" /dev/urandom >"$tree/big.bin"
cat "$tree/big.bin" >/dev/null
written_out

clear_copies() { rm -rf "$PWD/copy" "$PWD/data"; mkdir -p "$PWD/copy" "$PWD/data"; written_out; }

dozi_copy() {
  env DOZI_DATA_DIRECTORY="$PWD/data" XDG_DATA_HOME="$PWD/data" "$DOZI_BENCH" run copy "$tree/big.bin" --to "$PWD/copy"
}

peer_copy() { cp -a "$tree/big.bin" "$PWD/copy/"; }

# Each copy leaves gigabytes to be written out: the two sides take turns, and each run starts
# once the copy and the deletion before it are written out.
read -r dozi peer < <(medians_taking_turns "$DOZI_COMPARE_RUNS" clear_copies dozi_copy peer_copy)

report copy-engine-1g "$dozi" "$peer" "target_ratio=5"
