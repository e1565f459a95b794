# dupes-t2: exact duplicates over the seeded tree T2 (4 identical 1 GiB files; target ratio 1.5) (see dupes-common.inc and
# bench/generators/duplicate_trees.py).
name=dupes-t2
tree_kind=t2
source "$(dirname "${BASH_SOURCE[0]}")/dupes-common.inc"
sha256=$(median_of "$runs" : openssl dgst -sha256 "$tree"/copy-0.bin "$tree"/copy-1.bin "$tree"/copy-2.bin "$tree"/copy-3.bin)
report "$name" "$dozi" "$peer" "$extra sha256=$sha256"
