# trash-10k: 10000 small files moved to the Trash in one operation (see trash-common.inc).
count=10000
# Whole-receipt writes make the journal's bytes grow with the square of the item count:
# one run takes minutes here, so this one runs once unless DOZI_TRASH_RUNS says otherwise.
runs=${DOZI_TRASH_RUNS:-1}
source "$(dirname "${BASH_SOURCE[0]}")/trash-common.inc"
