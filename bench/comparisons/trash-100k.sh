# trash-100k: 100,000 small files (1-4 KiB) moved to the Trash in one operation (see
# trash-common.inc), once unless DOZI_TRASH_RUNS says otherwise. Extra figure: the peak
# resident memory of the Dozi process.
count=100000
runs=${DOZI_TRASH_RUNS:-1}
source "$(dirname "${BASH_SOURCE[0]}")/trash-common.inc"
