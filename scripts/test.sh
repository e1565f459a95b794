#!/usr/bin/env bash
# Installs what is missing, builds Dozi twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) with warnings as errors, and runs every test in both.
# Tests that need an ordinary user run again as "nobody" when started as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash .ci/install-deps

jobs=$(nproc)
status=0

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DDOZI_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 || status=1
  if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    local tmp="$dir/test-tmp-unprivileged"
    mkdir -p "$tmp" "$dir/Testing/Temporary" && chmod 1777 "$tmp" && chmod -R a+rwX "$dir/Testing"
    echo "Running the unprivileged tests as nobody"
    DOZI_TEST_TMP="$tmp" setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
      env DOZI_TEST_TMP="$tmp" PATH=/usr/bin:/bin ctest --test-dir "$dir" -L unprivileged \
      --output-on-failure -j "$jobs" --timeout 900 --no-tests=ignore || status=1
  fi
}

run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DDOZI_SANITIZE=ON -DDOZI_CORE_ONLY=ON

if [ $status -ne 0 ]; then
  echo "Some tests failed."
fi
exit $status
