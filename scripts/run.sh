#!/usr/bin/env bash
# Installs what is missing, builds Dozi and starts it. On a machine with no display it runs
# Dozi on a virtual one, saves a screenshot of the window once it lists its start folder,
# prints where, and exits.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash .ci/install-deps
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target dozi
dozi=build/release/app/dozi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  shot="$root/build/release/dozi-screenshot.png"
  echo "No display: starting Dozi on a virtual display (xvfb-run)."
  exec /usr/bin/python3 tests/window/harness.py --show "$dozi" "$shot"
fi
exec "$dozi" "$@"
