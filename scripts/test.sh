#!/usr/bin/env bash
# Installs what is missing, builds Dozi twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) with warnings as errors, and runs every test in both.
# Tests that need an ordinary user run again as "nobody" when started as root.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1

bash .ci/install-deps || exit 1

jobs=$(nproc)
status=0
passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# tally: adds the totals of the ctest run in $log to the overall figures.
tally() {
  local line bad total
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  [ -n "$line" ] || return 0
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

# run_ctest [PREFIX...] -- CTEST-ARGS...
run_ctest() {
  local prefix=()
  while [ "$1" != "--" ]; do prefix+=("$1"); shift; done
  shift
  "${prefix[@]}" ctest "$@" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  tally
}

run_suite() {
  local dir=$1; shift
  if ! cmake -S . -B "$dir" -G Ninja -DDOZI_WERROR=ON "$@" || ! cmake --build "$dir" -j "$jobs"; then
    echo "Build failed in $dir"
    status=1
    return
  fi
  run_ctest -- --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900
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

run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The leak checker's reading of dynamic TLS guesses glibc's layout and can crash at exit on
# Debian 12 once image plugins are loaded; leaks are still found everywhere else.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DDOZI_SANITIZE=ON -DDOZI_CORE_ONLY=ON

echo "tests: $passed passed, $failed failed"
exit $status
