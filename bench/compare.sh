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
# A peer that runs one thread then takes each of those processors in turn, its turn the mean.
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

# A run confined to some of the processors says how fast each of them runs a fixed loop: on a
# virtual machine they may differ, and a side whose threads run on all of them would be weighed
# unfairly against a peer whose one thread the scheduler leaves on one (see run_on_each_processor).
processor_speeds() {
  python3 - <<'PY'
import os, time
allowed = sorted(os.sched_getaffinity(0))
# Confined as bench/lib.sh judges it: fewer than the processors online.
if len(allowed) < os.sysconf("SC_NPROCESSORS_ONLN"):
    def loop_ms(cpu):
        os.sched_setaffinity(0, {cpu})
        best = None
        for _ in range(3):
            start = time.process_time()
            sum(range(1_000_000))
            spent = (time.process_time() - start) * 1000
            best = spent if best is None else min(best, spent)
        return best
    speeds = [loop_ms(cpu) for cpu in allowed]
    os.sched_setaffinity(0, set(allowed))
    line = "compare.sh: on processors %s a fixed loop takes %s ms" % (
        ",".join(map(str, allowed)), ", ".join("%.0f" % ms for ms in speeds))
    if max(speeds) > 1.15 * min(speeds):
        line += ": they differ, and a peer that runs one thread is timed on each of them in turn"
    print(line, flush=True)
PY
}
[ -n "${DOZI_COMPARE_SMOKE:-}" ] || processor_speeds >&2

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
