# collection-listing-100k: a 1200 × 800 file window on a folder of 100,000 files, from
# process start to the first paint with the folder completely listed, against the naive
# QFileSystemModel + QListView viewer after its directoryLoaded. Both under xvfb-run.
# Target ratio at most 0.35.
source "$(dirname "${BASH_SOURCE[0]}")/collection-common.inc"
collection_compare listed_ms collection-listing-100k
