# large-selection: 200,000 and then 20,000 small files in one folder through the real dozi window,
# with the accessibility bridge on (bench/window/large_selection.py): Ctrl+A, Ctrl+C (timed until
# the clipboard offers the files), another program reading every URL from it (xclip), Ctrl+V
# into an empty folder, that copy undone from Activity, Ctrl+V into an empty folder on a file
# system that fills up half way (a small tmpfs; needs root), the files moved to the Trash (Delete)
# and restored from Activity. dozi/peer: the window's copy time against the engine alone copying
# the same items (dozi-bench run copy), in the same run. Extra, per step: the longest time the
# main thread left a window manager's ping unanswered (ms), the peak memory above what dozi held
# before the step (MB) and that per item (KB). Targets: pauses within 100 ms, memory under
# 300 MB, ratio within 1.5. One run per size: each takes long (a 200,000-file copy, its undo, a
# move to the Trash and its restore; on ext4 without a journal, each copy waits first until the
# files removed before it are six minutes old). DOZI_LARGE_SELECTION_COUNTS="N..." sets the sizes;
# DOZI_LARGE_SELECTION_BRIDGE=off runs without the accessibility bus. A smoke run: 2,000 files.
# Needs the full build (dozi), Xvfb, dbus-run-session and xdotool.
large_build=$(dirname "$(dirname "$DOZI_BENCH")")
large_dozi=$large_build/app/dozi
if [ ! -x "$large_dozi" ] || ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null; then
  echo "large-selection skipped: needs dozi (a full build), xvfb-run and xdotool"
  return 0
fi
large_counts=${DOZI_LARGE_SELECTION_COUNTS:-200000 20000}
[ -n "${DOZI_COMPARE_SMOKE:-}" ] && large_counts=2000
for count in $large_counts; do
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../window/large_selection.py" "$large_dozi" "$DOZI_BENCH" \
    "$count" "$PWD/work-$count" --bridge "${DOZI_LARGE_SELECTION_BRIDGE:-on}" 2>/dev/null >"figures-$count.txt" || {
    echo "large-selection: the run of $count files failed:" >&2
    cat "figures-$count.txt" >&2
    return 1
  }
  figure() { awk -v step="$1" -v key="$2" '$1 == step { for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == key) print kv[2] } }' "figures-$count.txt"; }
  extra="clipboard_s=$(figure clipboard seconds) clipboard_pause_ms=$(figure clipboard longest_pause_ms)"
  extra+=" clipboard_read_s=$(figure clipboard-read seconds) clipboard_read_pause_ms=$(figure clipboard-read longest_pause_ms)"
  for step in copy undo-copy copy-full trash restore; do
    extra+=" ${step}_pause_ms=$(figure "$step" longest_pause_ms) ${step}_peak_mb=$(figure "$step" peak_above_start_mb)"
    extra+=" ${step}_per_item_kb=$(figure "$step" per_item_kb)"
  done
  extra+=" undo_s=$(figure undo-copy seconds) trash_s=$(figure trash seconds) restore_s=$(figure restore seconds)"
  # The copy into the full file system: what its receipt holds and what the file system kept.
  extra+=" copy_full_s=$(figure copy-full seconds) copy_full_status=$(figure copy-full-outcome status)"
  extra+=" copy_full_succeeded=$(figure copy-full-outcome succeeded) copy_full_failed=$(figure copy-full-outcome failed)"
  extra+=" copy_full_failed_disk_full=$(figure copy-full-outcome failed_disk_full)"
  extra+=" copy_full_left=$(figure copy-full-outcome left_in_target)"
  report "large-selection-$count" "$(figure copy seconds)" "$(figure engine-copy seconds)" "$extra"
done
