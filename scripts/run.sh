#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the simulated drive.
# Extra arguments go to the program (see README).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTZ_TESTS=OFF >/dev/null
cmake --build build/release --target tavro_zedi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" = "" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are empty)." >&2
  echo "Run this from a desktop session, or give it a virtual one:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x1024x24' scripts/run.sh" >&2
  echo "or, to run with no window at all: QT_QPA_PLATFORM=offscreen scripts/run.sh" >&2
  exit 2
fi
exec build/release/src/app/tavro_zedi --simulate "$@"
