#!/usr/bin/env bash
# Side-by-side comparisons of Dozi against other tools on generated data.
#   bench/compare.sh          runs every comparison
#   bench/compare.sh NAME...  runs the named ones
# Each prints one line: NAME dozi=SECONDS peer=SECONDS ratio=DOZI/PEER [extra=...]
# (medians of several runs). Where the two sides take turns run by run, it also gives each
# side's processor time (dozi_cpu, peer_cpu: median user + system seconds) and their ratio, the
# peak memory of each (dozi_peak_kib, peer_peak_kib) and the lowest and highest ratio of a
# single turn (turn_ratios). Each comparison is bench/comparisons/NAME.sh.
#
# DOZI_COMPARE_RUNS sets the turns (5). On a loaded machine wall times swing from turn to turn:
# compare processor times, and run again. To compare on fewer processors, pin the whole run:
#   taskset -c 0,1 bench/compare.sh listing-100k space-walk-100k search-200k
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${DOZI_BENCH_BUILD:-$root/build/release}

if [ ! -x "$build/bench/dozi-bench" ] || [ ! -x "$build/bench/dozi-bench-gui" ] || [ -n "${DOZI_BENCH_REBUILD:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOZI_CORE_ONLY=ON >/dev/null
  cmake --build "$build" --target dozi-bench >/dev/null
fi
export DOZI_BENCH="$build/bench/dozi-bench"
# Every command, Gui ones included: for comparisons of those, and for both sides of a
# comparison whose own side needs it, so that both start the same way.
export DOZI_BENCH_GUI="$build/bench/dozi-bench-gui"

work=$(mktemp -d "$build/compare-XXXXXX")
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
export DOZI_COMPARE_WORK="$work"

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for script in "$here"/comparisons/*.sh; do
    names+=("$(basename "$script" .sh)")
  done
fi

for name in "${names[@]}"; do
  script="$here/comparisons/$name.sh"
  if [ ! -f "$script" ]; then
    echo "compare.sh: no comparison named $name" >&2
    exit 2
  fi
  mkdir -p "$work/$name"
  ( cd "$work/$name" && source "$here/lib.sh" && source "$script" )
  rm -rf "$work/$name"
done
