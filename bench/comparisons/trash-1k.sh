# trash-1k: 1000 small files moved to the Trash in one operation (see trash-common.inc).
count=1000
runs=${DOZI_TRASH_RUNS:-$DOZI_COMPARE_RUNS}
source "$(dirname "${BASH_SOURCE[0]}")/trash-common.inc"
