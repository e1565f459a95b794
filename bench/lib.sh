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

# timed_run CMD...: runs CMD (a command or shell function; output discarded) and prints its wall
# time and the processor time (user + system) of everything it ran, in seconds, to the
# millisecond.
timed_run() {
  local TIMEFORMAT='%3R %3U %3S' out wall user system
  out=$(mktemp)
  { time "$@" >/dev/null 2>&1; } 2>"$out" || { rm -f "$out"; echo "compare: command failed: $*" >&2; return 1; }
  read -r wall user system <"$out"
  rm -f "$out"
  awk -v w="$wall" -v u="$user" -v s="$system" 'BEGIN {printf "%.3f %.3f\n", w, u + s}'
}

# measured CMD...: runs CMD; while a comparison notes peak memory, under GNU time, adding CMD's
# peak resident memory (KiB) to that note. Sides of a comparison run their tools through it.
measured() {
  if [ -n "${COMPARE_PEAK_NOTE:-}" ]; then
    /usr/bin/time -a -o "$COMPARE_PEAK_NOTE" -f %M "$@"
  else
    "$@"
  fi
}

# The processors this run may use, by number, separated by spaces.
allowed_processors() {
  local list items item k numbers=()
  list=$(awk '/^Cpus_allowed_list:/ {print $2}' /proc/self/status)
  IFS=, read -ra items <<<"$list"
  for item in "${items[@]}"; do
    for ((k = ${item%-*}; k <= ${item#*-}; k++)); do numbers+=("$k"); done
  done
  echo "${numbers[*]}"
}

# run_on_each_processor SETUP CMD: the peer's turn where the comparison says its peer runs one
# thread (one_thread_peer=1) and the run is confined to some of the processors (those of
# peer_processors, "0,1", where the comparison pins its own sides, else those this run may use):
# CMD runs once on each of them, after SETUP, with peer_pin set to the taskset prefix that puts it
# there, and the turn counts the mean of their wall and processor times. A virtual machine's
# processors may run at unequal speeds (compare.sh says so as it starts): left to the scheduler,
# a one-thread peer is timed on whichever it lands on while Dozi's threads run on all of them.
# Elsewhere CMD runs once, with peer_pin empty.
run_on_each_processor() {
  local setup=$1 command=$2 processors walls=() cpus=() k wall cpu
  read -ra processors <<<"$(if [ -n "${peer_processors:-}" ]; then echo "${peer_processors//,/ }"; else allowed_processors; fi)"
  if [ "${#processors[@]}" -ge "$(getconf _NPROCESSORS_ONLN)" ]; then
    peer_pin='' timed_run "$command"
    return
  fi
  for ((k = 0; k < ${#processors[@]}; k++)); do
    [ "$k" -eq 0 ] || $setup "$command"
    read -r wall cpu < <(peer_pin="taskset -c ${processors[k]}" timed_run "$command") || return 1
    walls+=("$wall")
    cpus+=("$cpu")
  done
  printf '%s %s\n' "$(printf '%s\n' "${walls[@]}" | awk '{s+=$1} END {printf "%.3f", s/NR}')" \
    "$(printf '%s\n' "${cpus[@]}" | awk '{s+=$1} END {printf "%.3f", s/NR}')"
}

# The note medians_taking_turns leaves for report: the processor time and peak memory of the
# first two commands (Dozi's side, then its peer) and the spread of their ratio turn by turn.
turns_note() { echo "$PWD/turns.note"; }

# medians_taking_turns RUNS SETUP CMD...: the median wall time of each command, in order on
# one line, the commands taking turns run by run so that all meet the same disk and load (a
# tree just written out, a deletion before it); SETUP runs before each, with the command that
# follows it as its argument. Each CMD is one word: a command or a shell function. The median
# processor time of the first two, and, where they run their tools through `measured`, their
# peak memory (noted in the first turn), are left for report. With one_thread_peer set, the
# second command's turns are run_on_each_processor's.
medians_taking_turns() {
  local runs=$1 setup=$2; shift 2
  # Not `count`: the setup sees this function's locals, and comparisons name their size so.
  local commands=("$@") sides=$# i j
  rm -f "$(turns_note)"
  if [ -n "${DOZI_COMPARE_SMOKE:-}" ]; then
    local zeros=()
    for ((j = 0; j < sides; j++)); do zeros+=(0); done
    echo "${zeros[*]}"
    return
  fi
  local times=() cpus=() notes=() wall cpu
  # The first turn notes the peak memory of the first two commands' tools.
  for ((j = 0; j < sides && j < 2; j++)); do notes+=("$(mktemp)"); done
  for ((i = 0; i < runs; i++)); do
    for ((j = 0; j < sides; j++)); do
      $setup "${commands[j]}"
      local peak_note=
      [ "$i" -eq 0 ] && [ "$j" -lt 2 ] && peak_note=${notes[j]}
      if [ "$j" -eq 1 ] && [ -n "${one_thread_peer:-}" ]; then
        read -r wall cpu < <(COMPARE_PEAK_NOTE=$peak_note run_on_each_processor "$setup" "${commands[j]}") ||
          { rm -f "${notes[@]}"; return 1; }
      else
        read -r wall cpu < <(COMPARE_PEAK_NOTE=$peak_note timed_run "${commands[j]}") || { rm -f "${notes[@]}"; return 1; }
      fi
      times[j * runs + i]=$wall
      cpus[j * runs + i]=$cpu
    done
  done
  local middle='{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else printf "%.6f\n", (v[NR/2]+v[NR/2+1])/2}'
  local medians=() cpu_medians=() peaks=() note
  for ((j = 0; j < sides; j++)); do
    medians+=("$(printf '%s\n' "${times[@]:j * runs:runs}" | sort -n | awk "$middle")")
    cpu_medians+=("$(printf '%s\n' "${cpus[@]:j * runs:runs}" | sort -n | awk "$middle")")
  done
  for note in "${notes[@]}"; do
    peaks+=("$(sort -n "$note" | tail -n 1)")
    rm -f "$note"
  done
  if [ "$sides" -ge 2 ]; then
    local ratios=()
    for ((i = 0; i < runs; i++)); do
      ratios+=("$(ratio_of "${times[i]}" "${times[runs + i]}")")
    done
    {
      echo "cpu ${cpu_medians[0]} ${cpu_medians[1]}"
      echo "peak ${peaks[0]:-} ${peaks[1]:-}"
      echo "turns $runs $(printf '%s\n' "${ratios[@]}" | sort -n | head -n 1) $(printf '%s\n' "${ratios[@]}" | sort -n | tail -n 1)"
    } >"$(turns_note)"
  fi
  echo "${medians[*]}"
}

# find_children FOLDER: find printing inode, size, time and mode of each child, the peer of the
# folder listings (on the processor peer_pin names, if any).
find_children() { measured ${peer_pin:-} find "$1" -mindepth 1 -maxdepth 1 -printf '%i %s %T@ %m\n'; }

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

# report NAME DOZI PEER [EXTRA]; a smoke run reports only that its cross-check passed. After
# medians_taking_turns it adds each side's processor time (median seconds) and peak memory (KiB),
# the ratio of the processor times, and the lowest and highest ratio of a single turn.
report() {
  local name=$1 dozi=$2 peer=$3 extra=${4:-}
  local ratio measures='' note key a b c
  note=$(turns_note)
  if [ -n "${DOZI_COMPARE_SMOKE:-}" ]; then
    rm -f "$note"
    echo "$name smoke: cross-check passed${extra:+ $extra}"
    return
  fi
  ratio=$(ratio_of "$dozi" "$peer")
  if [ -f "$note" ]; then
    while read -r key a b c; do
      case $key in
        cpu) measures+=" dozi_cpu=$a peer_cpu=$b cpu_ratio=$(ratio_of "$a" "$b")" ;;
        peak) [ -n "$a" ] && [ -n "$b" ] && measures+=" dozi_peak_kib=$a peer_peak_kib=$b" ;;
        turns) measures+=" turns=$a turn_ratios=$b..$c" ;;
      esac
    done <"$note"
    rm -f "$note"
  fi
  echo "$name dozi=$dozi peer=$peer ratio=$ratio$measures${extra:+ $extra}"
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
