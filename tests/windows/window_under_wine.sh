#!/usr/bin/env bash
# tavro-zedi.exe under Wine on a virtual X display of its own (Xvfb), driven as an operator
# drives it: clicks at the design places of the controls.
#   window_under_wine.sh SCENARIO EXE
# SCENARIO: SimulateShowsALiveDrive ("--simulate": Connect and Start show a live drive).
# Runs in the prefix of wine_prefix.sh (TZ_WINE, TZ_WINE_DIR). Exit 77 (skipped) without
# Xvfb.
set -uo pipefail
scenario=${1:?scenario}
exe=${2:?Windows program}
here=$(cd "$(dirname "$0")" && pwd)

if [ "${3:-}" != "--inside" ]; then
  command -v xvfb-run >/dev/null || exit 77
  exec xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp' "$0" "$scenario" "$exe" --inside
fi

work=$(mktemp -d "${TZ_WINE_DIR:?}/work-$scenario.XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Waits for a condition (a command) up to a generous deadline.
wait_for() {
  local deadline=$((SECONDS + 90))
  until "$@"; do
    if ((SECONDS >= deadline)); then return 1; fi
    sleep 0.2
  done
}

window=""
find_window() {
  window=$(xdotool search --onlyvisible --name '^Tavro Zedi$' 2>/dev/null | head -1)
  [ -n "$window" ]
}

# Wine draws no frame (no window manager runs): the window at the screen's corner puts
# its client area right below the menu bar.
menu_bar=19
click() { # X Y of the client area, as the design places them
  xdotool mousemove --sync "$1" $(($2 + menu_bar)) click 1
}
# A grab of a rectangle of the client area: WIDTHxHEIGHT+X+Y.
grab() {
  local size=${2%%+*} x y
  x=$(cut -d+ -f2 <<<"$2")
  y=$(cut -d+ -f3 <<<"$2")
  import -silent -window root -crop "${size}+${x}+$((y + menu_bar))" +repage "$1"
}
differs() { # two grabs differ in any pixel
  [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" != "0" ]
}

start_window() {
  TZ_WINE_DISPLAY=$DISPLAY "$here/wine_prefix.sh" run "$exe" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  wait_for find_window || { fail "no window called \"Tavro Zedi\": $(tr -d '\r' <"$work/err")"; exit 1; }
  xdotool windowmove --sync "$window" 0 0
}

# The counters and the scope of the design: what a live drive keeps changing.
counters=450x34+16+404
scope=580x180+112+454
start_button=52x18+27+455

simulate_shows_a_live_drive() {
  start_window --simulate
  grep -q 'simulated drive on SIM' "$work/err" || fail "no simulated drive named: $(cat "$work/err")"
  # "Start" is enabled once the connect's wake lines and version query are over (about two
  # seconds): its picture changes from the disabled one.
  grab "$work/start-disabled.png" "$start_button"
  click 276 71 # Connect
  start_enabled() {
    grab "$work/start.png" "$start_button"
    differs "$work/start-disabled.png" "$work/start.png"
  }
  wait_for start_enabled || fail "Connect: Start stays disabled"
  grab "$work/scope-before.png" "$scope"
  click 53 464 # Start
  live() {
    grab "$work/c.png" "$counters"
    sleep 0.5
    grab "$work/d.png" "$counters"
    differs "$work/c.png" "$work/d.png"
  }
  wait_for live || fail "Start: the counters stay still"
  grab "$work/scope-after.png" "$scope"
  differs "$work/scope-before.png" "$work/scope-after.png" || fail "Start: the scope draws nothing"
}

case "$scenario" in
SimulateShowsALiveDrive) simulate_shows_a_live_drive ;;
*)
  echo "unknown scenario $scenario" >&2
  exit 2
  ;;
esac
if ((failures > 0)); then
  echo "$scenario: $failures failed" >&2
  exit 1
fi
echo "$scenario: passed"
