# dupes-t1: exact duplicates over the seeded tree T1 (see dupes-common.inc and
# bench/generators/duplicate_trees.py).
name=dupes-t1
tree_kind=t1
source "$(dirname "${BASH_SOURCE[0]}")/dupes-common.inc"
report "$name" "$dozi" "$peer" "$extra"
