# Helpers for bench/comparisons/*.sh (sourced by compare.sh).

: "${DOZI_COMPARE_RUNS:=5}"

# seconds_of CMD...: wall time of one run in seconds (output discarded).
seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "compare: command failed: $*" >&2; return 1; }
  end=$(date +%s.%N)
  echo "$start $end" | awk '{printf "%.6f\n", $2 - $1}'
}

# median_of RUNS SETUP CMD...: median wall time of RUNS runs; SETUP (a shell function name
# or ":") runs before each one and is not timed. A smoke run (DOZI_COMPARE_SMOKE=1) checks
# that the tools agree, not how fast they are: nothing runs and the time is 0.
median_of() {
  local runs=$1 setup=$2; shift 2
  if [ -n "${DOZI_COMPARE_SMOKE:-}" ]; then
    echo 0
    return
  fi
  local times=() i
  for ((i = 0; i < runs; i++)); do
    $setup
    times+=("$(seconds_of "$@")")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.6f\n", (a[NR/2]+a[NR/2+1])/2}'
}

# medians_taking_turns RUNS SETUP CMD...: the median wall time of each command, in order on
# one line, the commands taking turns run by run so that all meet the same disk and load (a
# tree just written out, a deletion before it); SETUP runs before each, with the command that
# follows it as its argument. Each CMD is one word: a command or a shell function.
medians_taking_turns() {
  local runs=$1 setup=$2; shift 2
  # Not `count`: the setup sees this function's locals, and comparisons name their size so.
  local commands=("$@") sides=$# i j
  if [ -n "${DOZI_COMPARE_SMOKE:-}" ]; then
    local zeros=()
    for ((j = 0; j < sides; j++)); do zeros+=(0); done
    echo "${zeros[*]}"
    return
  fi
  local times=()
  for ((i = 0; i < runs; i++)); do
    for ((j = 0; j < sides; j++)); do
      $setup "${commands[j]}"
      times[j * runs + i]=$(seconds_of "${commands[j]}")
    done
  done
  local middle='{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else printf "%.6f\n", (v[NR/2]+v[NR/2+1])/2}'
  local medians=()
  for ((j = 0; j < sides; j++)); do
    medians+=("$(printf '%s\n' "${times[@]:j * runs:runs}" | sort -n | awk "$middle")")
  done
  echo "${medians[*]}"
}

# find_children FOLDER: find printing inode, size, time and mode of each child, the peer of the
# folder listings.
find_children() { find "$1" -mindepth 1 -maxdepth 1 -printf '%i %s %T@ %m\n'; }

# written_out: waits until what the comparison just made (and what the one before it deleted) is
# on the disk, so that no side timed after it meets the disk still busy; nothing in a smoke run.
written_out() {
  [ -n "${DOZI_COMPARE_SMOKE:-}" ] || sync
}

# median_peak_kib_of RUNS CMD...: median peak resident memory of RUNS runs, in KiB
# (GNU time's maximum resident set size of the command; output discarded). 0 in a smoke run.
median_peak_kib_of() {
  local runs=$1; shift
  if [ -n "${DOZI_COMPARE_SMOKE:-}" ]; then
    echo 0
    return
  fi
  local sizes=() i out
  out=$(mktemp)
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -o "$out" -f %M "$@" >/dev/null 2>&1 || { rm -f "$out"; echo "compare: command failed: $*" >&2; return 1; }
    sizes+=("$(tail -n 1 "$out")")
  done
  rm -f "$out"
  printf '%s\n' "${sizes[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

# ratio_of DOZI PEER: DOZI/PEER to three places ("inf" when PEER is 0).
ratio_of() { awk -v d="$1" -v p="$2" 'BEGIN {if (p > 0) printf "%.3f", d / p; else print "inf"}'; }

# report NAME DOZI PEER [EXTRA]; a smoke run reports only that its cross-check passed.
report() {
  local name=$1 dozi=$2 peer=$3 extra=${4:-}
  local ratio
  if [ -n "${DOZI_COMPARE_SMOKE:-}" ]; then
    echo "$name smoke: cross-check passed${extra:+ $extra}"
    return
  fi
  ratio=$(ratio_of "$dozi" "$peer")
  echo "$name dozi=$dozi peer=$peer ratio=$ratio${extra:+ $extra}"
}

# make_small_files ROOT: 10,000 files of 1-64 KiB of random bytes in 100 folders (the same
# bytes every time).
make_small_files() {
  python3 - "$1" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(10000)
for f in range(100):
    folder = os.path.join(root, "folder-%03d" % f)
    os.makedirs(folder, exist_ok=True)
    for i in range(100):
        with open(os.path.join(folder, "file-%03d.dat" % i), "wb") as out:
            out.write(rng.randbytes(rng.randint(1024, 65536)))
PY
}
