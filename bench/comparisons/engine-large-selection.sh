# engine-large-selection: the engine alone (dozi-bench, no window) on COUNT small files (1-4 KiB)
# in one folder, each file an item of its own: copied into an empty folder, that copy undone,
# the files moved to the Trash, and that undone (restored). Per step: the wall time (s), the
# peak resident memory above what the process held when its command began (MB) and that per
# item (KB), and the time per item (ms). The line of 200,000 items beside the one of 20,000
# shows what grows with the operation: per item, memory and time should stay where they are.
# No peer: one line per size, NAME followed by its figures. One run per size (a 200,000-item
# step takes minutes). DOZI_ENGINE_LARGE_COUNTS="N..." sets the sizes; a smoke run: 200 files.
engine_counts=${DOZI_ENGINE_LARGE_COUNTS:-20000 200000}
[ -n "${DOZI_COMPARE_SMOKE:-}" ] && engine_counts=200
engine_generator=$(dirname "${BASH_SOURCE[0]}")/../generators/small_files.py

# engine_step NAME COUNT ARGS...: runs dozi-bench ARGS, leaves its receipt in receipt.json and
# adds NAME's figures to $engine_figures.
engine_step() {
  local name=$1 count=$2 start end peak base
  shift 2
  start=$(date +%s.%N)
  env DOZI_DATA_DIRECTORY="$PWD/data" XDG_DATA_HOME="$PWD/xdg" DOZI_BENCH_IO_REPORT="$PWD/io" \
    "$DOZI_BENCH" "$@" >"$PWD/receipt.json" || { echo "engine-large-selection: $name of $count items failed" >&2; return 1; }
  end=$(date +%s.%N)
  peak=$(awk '/^VmHWM:/ {print $2}' "$PWD/io")
  base=$(awk '/^StartVmRSS:/ {print $2}' "$PWD/io")
  engine_figures+=$(awk -v n="$name" -v s="$start" -v e="$end" -v p="$peak" -v b="$base" -v c="$count" \
    'BEGIN {printf " %s_s=%.1f %s_ms_per_item=%.2f %s_peak_mb=%.1f %s_per_item_kb=%.2f", n, e - s, n, (e - s) * 1000 / c, n, (p - b) / 1024, n, (p - b) / c}')
}

# The id of the receipt just printed: its first "id" (the receipt's own comes before its items).
engine_receipt_id() { head -c 4096 "$PWD/receipt.json" | grep -o '"id":"[^"]*"' | head -n 1 | cut -d'"' -f4; }

for count in $engine_counts; do
  rm -rf "$PWD/files" "$PWD/copy" "$PWD/data" "$PWD/xdg"
  mkdir -p "$PWD/copy" "$PWD/data" "$PWD/xdg"
  python3 "$engine_generator" "$PWD/files" "$count"
  find "$PWD/files" -type f -printf '%p\0' >"$PWD/names"
  written_out
  engine_figures=""
  engine_step copy "$count" run copy --from "$PWD/names" --to "$PWD/copy" || return 1
  engine_step undo_copy "$count" undo "$(engine_receipt_id)" || return 1
  written_out
  engine_step trash "$count" run trash --from "$PWD/names" || return 1
  engine_step restore "$count" undo "$(engine_receipt_id)" || return 1
  echo "engine-large-selection-$count items=$count$engine_figures"
done
rm -rf "$PWD/files" "$PWD/copy" "$PWD/data" "$PWD/xdg" "$PWD/receipt.json" "$PWD/names" "$PWD/io"
