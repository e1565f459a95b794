#!/usr/bin/env bash
# Installs what is missing, builds Dozi twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) with warnings as errors, and runs every test in both.
# Tests that need an ordinary user run again as "nobody" when started as root.
# The window tests (real dozi under Xvfb) spend most of their time waiting, so they run beside
# the rest once the plain build is done; the sanitizer build runs at a lower priority than tests.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1

bash .ci/install-deps || exit 1

jobs=$(nproc)
status=0
passed=0
failed=0
scratch=$(mktemp -d)
window_pid=
trap '[ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null; rm -rf "$scratch"' EXIT
phases=()

# phase NAME SECONDS: keeps a phase's wall time for the summary at the end.
phase() {
  phases+=("$(printf '%-24s %4dm %02ds' "$1" $(($2 / 60)) $(($2 % 60)))")
}

# timed NAME COMMAND...: runs the command and keeps its wall time.
timed() {
  local name=$1 start=$SECONDS rc
  shift
  "$@"
  rc=$?
  phase "$name" $((SECONDS - start))
  return $rc
}

# tally LOG: adds the totals of the ctest run in LOG to the overall figures, and keeps the names
# of the tests that failed for the summary (CI shows only the end of the output).
tally() {
  local line bad total
  sed -n '/^The following tests FAILED:/,/^$/p' "$1" | grep -E '^[[:space:]]+[0-9]+ - ' \
    | sed "s|^[[:space:]]*|  $2: |" >>"$scratch/failed.txt"
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  [ -n "$line" ] || return 0
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

# run_ctest [PREFIX...] -- CTEST-ARGS...
run_ctest() {
  local prefix=() log="$scratch/ctest.log" label=${ctest_label:-tests}
  while [ "$1" != "--" ]; do prefix+=("$1"); shift; done
  shift
  "${prefix[@]}" ctest "$@" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  tally "$log" "$label"
}

# build_suite NICENESS DIR CMAKE-ARGS...
build_suite() {
  local niceness=$1 dir=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DDOZI_WERROR=ON "$@" && nice -n "$niceness" cmake --build "$dir" -j "$jobs"
}

# test_suite DIR [CTEST-ARGS...]: every test of DIR (but those the arguments leave out), then the
# ones that need an ordinary user again as nobody.
test_suite() {
  local dir=$1; shift
  local ctest_label=$dir
  run_ctest -- --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 "$@"
  ctest_label="$dir as nobody"
  if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    local tmp="$root/$dir/test-tmp-unprivileged"
    mkdir -p "$tmp" "$dir/Testing/Temporary" && chmod 1777 "$tmp" && chmod -R a+rwX "$dir/Testing"
    echo "Running the tests that need an ordinary user as nobody"
    run_ctest setpriv --reuid=nobody --regid=nogroup --clear-groups \
      env -i PATH=/usr/bin:/bin DOZI_TEST_TMP="$tmp" ASAN_OPTIONS="${ASAN_OPTIONS:-}" \
      UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" -- \
      --test-dir "$dir" -L unprivileged --no-tests=ignore --output-on-failure -j "$jobs" --timeout 900
  fi
}

# start_window_tests DIR: runs the window tests of DIR in the background, from their own folder so
# the two ctest runs keep their logs apart; finish_window_tests waits for them and reports.
start_window_tests() {
  local dir=$1
  (
    start=$SECONDS
    ctest --test-dir "$dir/tests/window" --no-tests=ignore --output-on-failure -j "$jobs" --timeout 900 \
      >"$scratch/window.log" 2>&1
    echo "$? $((SECONDS - start))" >"$scratch/window.end"
  ) &
  window_pid=$!
}

finish_window_tests() {
  [ -n "$window_pid" ] || return 0
  echo "Waiting for the window tests"
  wait "$window_pid"
  window_pid=
  cat "$scratch/window.log"
  local rc=1 seconds=0
  [ -f "$scratch/window.end" ] && read -r rc seconds <"$scratch/window.end"
  [ "$rc" -eq 0 ] || status=1
  tally "$scratch/window.log" "build/release window"
  phase "release window tests" "$seconds"
}

# The release suite is built without debug information (a tenth of the compiler's time; the
# sanitizer suite keeps line tables for its reports); the tests' own sources are optimised less
# than the product code they run, and the timing benchmarks, which no test runs, build only in the
# ordinary build.
if timed "release build" build_suite 0 build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" -DDOZI_TEST_CXX_FLAGS=-O1 -DDOZI_TIMING_BENCHMARKS=OFF; then
  start_window_tests build/release
  timed "release tests" test_suite build/release -LE window
else
  echo "Build failed in build/release"
  status=1
fi

# The leak checker's reading of dynamic TLS guesses glibc's layout and can crash at exit on
# Debian 12 once image plugins are loaded; leaks are still found everywhere else.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if timed "sanitizer build" build_suite 10 build/sanitize -DCMAKE_BUILD_TYPE=Debug -DDOZI_SANITIZE=ON \
     -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DDOZI_CORE_ONLY=ON -DDOZI_TIMING_BENCHMARKS=OFF; then
  timed "sanitizer tests" test_suite build/sanitize
else
  echo "Build failed in build/sanitize"
  status=1
fi

finish_window_tests

echo "Wall time per phase (the window tests run beside the phases after the release build):"
printf '  %s\n' "${phases[@]}"
if [ -s "$scratch/failed.txt" ]; then
  echo "Failed:"
  cat "$scratch/failed.txt"
fi
echo "tests: $passed passed, $failed failed"
exit $status
