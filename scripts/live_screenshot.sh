#!/usr/bin/env bash
# Refreshes the README's picture: the program on its simulated drive under a
# virtual X display, connected and monitoring, grabbed into docs/screenshot.png.
#   scripts/live_screenshot.sh [PROGRAM] [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/release/src/app/tavro_zedi}
out=${2:-docs/screenshot.png}
if [ "${TZ_INSIDE_XVFB:-}" != 1 ]; then
    [ -x "$program" ] || cmake --build build/release --target tavro_zedi
    TZ_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$program" "$out"
fi

"$program" --simulate >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=""
for _ in $(seq 1 150); do
    window=$(xdotool search --onlyvisible --name "^Tavro Zedi$" 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "live_screenshot: no window" >&2; exit 1; }
# The menu bar's height: the first row, down the left edge, in another colour
# than the menu bar's (the top bar's bevel). The status line below the
# client area makes the window's height no measure of it.
grab=$(mktemp --suffix=.png)
import -silent -window "$window" "$grab"
menu=$(convert "$grab" -crop 1x80+5+0 +repage txt:- |
       awk 'NR == 2 { c = $3 } NR > 2 && $3 != c { split($1, a, /[,:]/); print a[2]; exit }')
rm -f "$grab"
[ -n "$menu" ] || { echo "live_screenshot: no menu bar found" >&2; exit 1; }
click() { xdotool mousemove --window "$window" "$1" $(( $2 + menu )) click 1; }
click 276 71          # "Connect" (GroupBox2 225,36 + button 14,23 + half its size)
sleep 3               # the connect's paced exchange takes about two seconds
click 320 644         # the sweep step's track bar (GroupBox3 16,438 + 160,196) ...
xdotool key --window "$window" Home # ... to step 1, so that a sweep lasts long enough to be seen
click 55 464          # "Start"
sleep 4
import -silent -window "$window" "$out"
echo "live_screenshot: wrote $out"
