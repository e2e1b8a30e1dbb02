#!/usr/bin/env bash
# The Windows serial link's tests (tz_windows_serial_tests.exe) under Wine, on COM ports
# that lead to simulated drives: COM10 to one at its pace, COM11 to one that hangs up after
# its first line (\\.\COM10 and up: the names with the device prefix).
#   serial_under_wine.sh EXE SIMDRIVE
# Runs in the prefix of wine_prefix.sh (TZ_WINE, TZ_WINE_DIR).
set -uo pipefail
exe=${1:?Windows program}
simdrive=${2:?simulated drive}
here=$(cd "$(dirname "$0")" && pwd)
ports=${TZ_WINE_DIR:?}/ports
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT

start_drive() {
  local link=$1
  shift
  rm -f "$link"
  "$simdrive" --link "$link" --no-motion --noise 0 "$@" >/dev/null 2>&1 &
  sims+=($!)
  local deadline=$((SECONDS + 60))
  until [ -e "$link" ]; do
    if ((SECONDS >= deadline)); then echo "no simulated drive at $link" >&2; exit 1; fi
    sleep 0.1
  done
}

start_drive "$ports/com10"
start_drive "$ports/com11" --hangup-after 1
TZ_TEST_PORT='\\.\COM10' TZ_TEST_GONE_PORT='\\.\COM11' WINEDEBUG=-all \
  "$here/wine_prefix.sh" run "$exe"
