#!/usr/bin/env bash
# Benchmark 10, "windows": CPU and wake-ups per record of tavro-zedi.exe under Wine monitoring at
# 30 ms, beside the Linux window in the same run: each window on one Xvfb, against a simulated
# drive paced at 9600 baud, connected and started by clicks, the poll interval typed into
# Timer_spd; then SECONDS of monitoring measured from /proc (user and system time of every
# thread of the program, and its voluntary context switches: a wake-up each), per record the
# drive answered meanwhile. Wine's own server (wineserver) works for the Windows program: its
# share is a row of its own. Figures, not a test: INFO rows.
#   bench/windows_monitor.sh WINDOWS_EXE LINUX_PROGRAM SIMDRIVE [SECONDS]
# Run inside xvfb-run (scripts/bench.sh does), with TZ_WINE and TZ_WINE_DIR as for the tests.
set -uo pipefail
exe=${1:?tavro-zedi.exe}
linux=${2:?tavro_zedi}
simdrive=${3:?tz_simdrive}
seconds=${4:-20}
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=$here/tests/windows/wine_prefix.sh
export TZ_WINE_DIR=${TZ_WINE_DIR:?} TZ_WINE=${TZ_WINE:?}
ports=$TZ_WINE_DIR/ports
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() {
  local deadline=$((SECONDS + 90))
  until "$@"; do
    if ((SECONDS >= deadline)); then return 1; fi
    sleep 0.2
  done
}
menu_bar=0
window=""
find_window() {
  window=$(xdotool search --onlyvisible --name '^Tavro Zedi$' 2>/dev/null | head -1)
  [ -n "$window" ]
}
click() { xdotool mousemove --sync "$1" $(($2 + menu_bar)) click 1; }
grab() {
  local size=${2%%+*} x y
  x=$(cut -d+ -f2 <<<"$2")
  y=$(cut -d+ -f3 <<<"$2")
  import -silent -window root -crop "${size}+${x}+$((y + menu_bar))" +repage "$1"
}
differs() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" != "0" ]; }

# CPU seconds (user + system) and voluntary context switches of a process, all threads.
cpu_of() { awk '{ print ($14 + $15) / '"$(getconf CLK_TCK)"' }' "/proc/$1/stat"; }
wakeups_of() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
polls() { grep -c '^rx "m"' "$1"; }

# Runs one window against its own drive: NAME, the window's command, and its port.
measure() {
  local name=$1 port=$2 link=$3 log=$work/$1-drive.log
  menu_bar=$4
  shift 4
  rm -f "$link"
  "$simdrive" --link "$link" --no-motion --noise 0 --verbose >/dev/null 2>"$log" &
  pids+=($!)
  wait_for test -e "$link" || { echo "no drive at $link" >&2; return 1; }
  "$@" --port "$port" >"$work/$name.out" 2>&1 &
  local launcher=$!
  pids+=($launcher)
  wait_for find_window || { echo "$name: no window" >&2; return 1; }
  xdotool windowmove --sync "$window" 0 0
  local start_button=52x18+27+455
  grab "$work/start-off.png" "$start_button"
  click 276 71 # Connect
  start_on() { grab "$work/start.png" "$start_button"; differs "$work/start-off.png" "$work/start.png"; }
  wait_for start_on || { echo "$name: Connect did not end" >&2; return 1; }
  # Timer_spd: the poll interval, 30 ms.
  xdotool mousemove --sync 40 $((617 + menu_bar)) click --repeat 3 1
  xdotool key End BackSpace BackSpace BackSpace type --delay 50 30
  xdotool key Tab
  click 53 464 # Start
  sleep 3 # into its pace
  local pid
  pid=$(pgrep -P "$launcher" | head -1)
  [ -n "$pid" ] || pid=$launcher
  local server
  server=$(pgrep -x wineserver -u "$(id -u)" | head -1)
  local c0 w0 p0 s0 c1 w1 p1 s1
  c0=$(cpu_of "$pid") w0=$(wakeups_of "$pid") p0=$(polls "$log")
  s0=0
  if [ "$name" = windows ] && [ -n "$server" ]; then s0=$(cpu_of "$server"); fi
  sleep "$seconds"
  c1=$(cpu_of "$pid") w1=$(wakeups_of "$pid") p1=$(polls "$log")
  s1=0
  if [ "$name" = windows ] && [ -n "$server" ]; then s1=$(cpu_of "$server"); fi
  local records=$((p1 - p0))
  awk -v n="$name" -v c="$(echo "$c1 - $c0" | bc -l)" -v w=$((w1 - w0)) -v r=$records \
    -v s="$(echo "$s1 - $s0" | bc -l)" -v t="$seconds" 'BEGIN {
      if (r <= 0) { printf "RESULT\t10 windows\t%s window at 30 ms\tno records\t-\tINFO\n", n; exit }
      printf "RESULT\t10 windows\t%s window at 30 ms: records per second\t%.2f\t-\tINFO\n", n, r / t
      printf "RESULT\t10 windows\t%s window at 30 ms: CPU per record\t%.2f ms\t-\tINFO\n", n, 1000 * c / r
      printf "RESULT\t10 windows\t%s window at 30 ms: wake-ups per record\t%.1f\t-\tINFO\n", n, w / r
      if (n == "windows") printf "RESULT\t10 windows\twineserver beside it: CPU per record\t%.2f ms\t-\tINFO\n", 1000 * s / r
    }'
  kill -TERM "$launcher" 2>/dev/null
  wait "$launcher" 2>/dev/null
}

"$prefix" create || exit 1
# No window manager runs, so no frame: the client area's design places lie below the menu
# bar: 19 pixels under Wine, 18 on X (measured).
measure windows COM5 "$ports/com5" 19 env TZ_WINE_DISPLAY="$DISPLAY" "$prefix" run "$exe"
measure linux "$work/linux-drive" "$work/linux-drive" 18 env QT_QPA_PLATFORM=xcb "$linux"
"$prefix" remove
