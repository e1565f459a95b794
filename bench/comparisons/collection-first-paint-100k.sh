# collection-first-paint-100k: a 1200 × 800 file window on a folder of 100,000 files, from
# process start to the first painted item, against a naive QFileSystemModel + QListView
# viewer (icon mode, uniform sizes, icons of 120). Both under xvfb-run, warm cache.
# Needs the full build (dozi-uibench, qt-baseline-viewer); target ratio at most 1.5.
source "$(dirname "${BASH_SOURCE[0]}")/collection-common.inc"
collection_compare first_item_ms collection-first-paint-100k
