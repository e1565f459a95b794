# dupes-t3: exact duplicates over the seeded tree T3 (see dupes-common.inc and
# bench/generators/duplicate_trees.py).
name=dupes-t3
tree_kind=t3
source "$(dirname "${BASH_SOURCE[0]}")/dupes-common.inc"
report "$name" "$dozi" "$peer" "$extra"
