# search-200k-2cpu: the search of search-200k with Dozi and find both confined to two
# processors (see search-common.inc).
name=search-200k-2cpu
peer_processors=0,1
pin="taskset -c $peer_processors"
source "$(dirname "${BASH_SOURCE[0]}")/search-common.inc"
