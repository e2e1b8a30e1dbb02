#!/usr/bin/env bash
# tavro-zedi.exe under Wine on a virtual X display of its own (Xvfb), driven as an operator
# drives it: clicks at the design places of the controls.
#   window_under_wine.sh SCENARIO EXE [LINUX_PROGRAM SIMDRIVE]
# SCENARIO: SimulateShowsALiveDrive ("--simulate": Connect and Start show a live drive);
# DriveHearsWhatLinuxSends (against a simulated drive on COM5: Connect, Start, Read Drive,
# an edit and Update Drive, Burn to Drive, the terminal's Send; then the same clicks in the
# Linux window against a drive of its own: both drives received the same lines, polls
# aside, whose number follows the timing). Runs in the prefix of wine_prefix.sh (TZ_WINE,
# TZ_WINE_DIR). Exit 77 (skipped) without Xvfb.
set -uo pipefail
scenario=${1:?scenario}
exe=${2:?Windows program}
here=$(cd "$(dirname "$0")" && pwd)

linux=${3:-}
simdrive=${4:-}
if [ "${5:-}" != "--inside" ]; then
  command -v xvfb-run >/dev/null || exit 77
  exec xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp' "$0" "$scenario" "$exe" \
    "${linux:--}" "${simdrive:--}" --inside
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
# A new grab of RECT into FILE, the one before it kept as FILE.before (none at the first).
look() { # FILE RECT
  rm -f "$1.before"
  if [ -e "$1" ]; then mv "$1" "$1.before"; fi
  grab "$1" "$2"
}
# RECT changed since the last look.
changed() { # FILE RECT
  look "$1" "$2"
  [ -e "$1.before" ] && differs "$1.before" "$1"
}
# RECT is drawn and stays as it is: a window is mapped before it first paints, all one
# colour until then (the display's black), and a grab taken then is no picture of a
# control. A drawn control has its face, frame and caption; two looks alike, the paint is over.
drawn() { # FILE RECT
  look "$1" "$2"
  [ "$(convert "$1" -format %k info:)" -gt 1 ] && [ -e "$1.before" ] && ! differs "$1.before" "$1"
}

start_window() {
  TZ_WINE_DISPLAY=$DISPLAY "$here/wine_prefix.sh" run "$exe" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  menu_bar=19
  wait_for find_window || {
    fail "no window called \"Tavro Zedi\": $(tr -d '\r' <"$work/err")"
    # What the display holds instead, and whether the program still runs.
    echo "windows on the display: $(xwininfo -root -tree 2>&1 | grep -c '^ *0x')" >&2
    xwininfo -root -tree 2>&1 | grep '^ *0x' | grep -v 'has no name' | head -10 >&2
    ps -o pid,stat,etime,args --ppid "$pid" >&2
    exit 1
  }
  xdotool windowmove --sync "$window" 0 0
}

# The counters and the scope of the design: what a live drive keeps changing.
counters=450x34+16+404
scope=580x180+112+454
start_button=52x18+27+455
status_line=780x16+0+672
burn_button=80x18+596+320

simulate_shows_a_live_drive() {
  start_window --simulate
  grep -q 'simulated drive on SIM' "$work/err" || fail "no simulated drive named: $(cat "$work/err")"
  # "Start" is enabled once the connect's wake lines and version query are over (about two
  # seconds): its picture changes from the disabled one, as the window first drew it.
  wait_for drawn "$work/start-disabled.png" "$start_button" || {
    fail "no Start button drawn"
    return
  }
  click 276 71 # Connect
  start_enabled() {
    grab "$work/start.png" "$start_button"
    differs "$work/start-disabled.png" "$work/start.png"
  }
  wait_for start_enabled || fail "Connect: Start stays disabled"
  grab "$work/scope-before.png" "$scope"
  click 53 464 # Start
  live() { changed "$work/counters.png" "$counters"; }
  wait_for live || fail "Start: the counters stay still"
  # The scope draws at its own pace, after the counters' first change.
  traced() {
    grab "$work/scope-after.png" "$scope"
    differs "$work/scope-before.png" "$work/scope-after.png"
  }
  wait_for traced || fail "Start: the scope draws nothing"
}

drives=()
stop_drives() {
  for d in "${drives[@]}"; do kill -TERM "$d" 2>/dev/null; done
  for d in "${drives[@]}"; do wait "$d" 2>/dev/null; done
  drives=()
}
short=""
trap 'stop_drives; cleanup; [ -z "$short" ] || rm -rf "$short"' EXIT

start_drive() { # LINK LOG
  rm -f "$1"
  "$simdrive" --link "$1" --no-motion --noise 0 --verbose >/dev/null 2>"$2" &
  drives+=($!)
  wait_for test -e "$1" || { fail "no simulated drive at $1"; exit 1; }
}
received() { grep '^rx ' "$1"; }
has() { [ "$(grep -c "^rx \"$2\"" "$1")" -ge "$3" ]; } # LOG LINE COUNT

# The same clicks in either window, at the design places; each waits for the drive to
# have heard what it sends, so that both windows get the same sequence whatever their pace.
operate() { # WHO DRIVE_LOG
  local who=$1 log=$2
  rm -f "$work"/start*.png*
  wait_for drawn "$work/start-disabled.png" "$start_button" || {
    fail "$who: no Start button drawn"
    return
  }
  click 276 71 # Connect
  start_enabled() {
    grab "$work/start.png" "$start_button"
    differs "$work/start-disabled.png" "$work/start.png"
  }
  wait_for start_enabled || {
    fail "$who: Connect: Start stays disabled; the drive heard:"$'\n'"$(received "$log" | tail -5)"
    echo "$who said: $(tr -d '\r' <"$work/err" | tail -5)" >&2
    return
  }
  click 53 464 # Start
  wait_for has "$log" m 5 || {
    fail "$who: Start: no records; the drive heard:"$'\n'"$(received "$log" | tail -5)"
    return
  }
  grab "$work/status-before.png" "$status_line"
  click 532 297 # Read Drive
  wait_for has "$log" 1 1 || { fail "$who: Read Drive: no dump asked for"; return; }
  # The read ends with its word in the status line, which then stays as it is.
  read_over() {
    grab "$work/status-a.png" "$status_line"
    differs "$work/status-before.png" "$work/status-a.png" || return 1
    sleep 0.5
    grab "$work/status-b.png" "$status_line"
    ! differs "$work/status-a.png" "$work/status-b.png"
  }
  wait_for read_over || { fail "$who: Read Drive: the status line says nothing"; return; }
  # An edit: the threshold from 10 to 12, typed until the status line counts it pending (a
  # key that came before the click's focus is typed again: the same keys, the same text).
  grab "$work/status-before-edit.png" "$status_line"
  edited() {
    # No window manager gives the keyboard to the window clicked: the test does.
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool mousemove --sync 400 $((137 + menu_bar)) click 1
    sleep 0.3
    xdotool key End BackSpace BackSpace BackSpace type --delay 50 12
    xdotool key Tab
    sleep 0.5
    grab "$work/status-edit.png" "$status_line"
    differs "$work/status-before-edit.png" "$work/status-edit.png"
  }
  wait_for edited || { fail "$who: the edit: the status line counts no pending edit"; return; }
  grab "$work/burn-disabled.png" "$burn_button"
  click 634 297 # Update Drive
  wait_for has "$log" t12 1 || { fail "$who: Update Drive: t12 not sent"; return; }
  wait_for has "$log" '#\[[01]*\]\?' 1 || { fail "$who: Update Drive: no flags sent"; return; }
  # "Burn to Drive" is enabled once the update is over.
  burn_enabled() {
    grab "$work/burn.png" "$burn_button"
    differs "$work/burn-disabled.png" "$work/burn.png"
  }
  wait_for burn_enabled || { fail "$who: Update Drive: Burn to Drive stays disabled"; return; }
  click 636 329 # Burn to Drive
  wait_for has "$log" s 1 || { fail "$who: Burn to Drive: no store sent"; return; }
  local versions
  versions=$(grep -c '^rx "v"' "$log")
  click 582 139 # the terminal's Send (its field holds "v")
  wait_for has "$log" v $((versions + 1)) || { fail "$who: Send: the terminal's line not sent"; return; }
}

drive_hears_what_linux_sends() {
  [ -x "$linux" ] && [ -x "$simdrive" ] || { echo "needs the Linux program and the drive" >&2; exit 2; }
  start_drive "$TZ_WINE_DIR/ports/com5" "$work/win-drive.log"
  start_window --port COM5
  operate "the Windows window" "$work/win-drive.log"
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
  # A short name: the status line shows it ahead of the edits it counts.
  short=$(mktemp -d "${TMPDIR:-/tmp}/tz.XXXX")
  start_drive "$short/d" "$work/linux-drive.log"
  QT_QPA_PLATFORM=xcb "$linux" --port "$short/d" >"$work/out" 2>"$work/err" &
  pid=$!
  wait_for find_window || { fail "no Linux window"; exit 1; }
  xdotool windowmove --sync "$window" 0 0
  menu_bar=18
  operate "the Linux window" "$work/linux-drive.log"
  stop_drives
  # The lines both drives heard, polls aside: their number follows each program's pace.
  diff <(received "$work/win-drive.log" | grep -v '^rx "m"$') \
    <(received "$work/linux-drive.log" | grep -v '^rx "m"$') >"$work/received.diff" ||
    fail "the Windows window sent other lines than the Linux window:"$'\n'"$(head -20 "$work/received.diff")"
}

case "$scenario" in
SimulateShowsALiveDrive) simulate_shows_a_live_drive ;;
DriveHearsWhatLinuxSends) drive_hears_what_linux_sends ;;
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
