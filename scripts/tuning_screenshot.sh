#!/usr/bin/env bash
# The tuning assistant as the README shows it: the program on its simulated drive (at rest
# between jogs: --simulate-still) under a virtual X display: "Connect", "Read Drive",
# "Enable Drive", File > "Tuning assistant...", the motion confirmed, a sweep of correction
# speed over 150, 300, 450 and 600 with three pairs of jogs each (about 80 s); its window is
# grabbed into docs/tuning.png once the recommendation is there, then "Apply" is pressed and
# the main window grabbed too (its status line says the value is pending).
#   scripts/tuning_screenshot.sh [PROGRAM] [OUTPUT.png] [MAIN.png]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/release/src/app/tavro_zedi}
out=${2:-docs/tuning.png}
main_out=${3:-$(mktemp --suffix=.png)}
if [ "${TZ_INSIDE_XVFB:-}" != 1 ]; then
    [ -x "$program" ] || cmake --build build/release --target tavro_zedi
    TZ_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$program" "$out" "$main_out"
fi

"$program" --simulate-still >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
find_window() {
    local name=$1 found=""
    for _ in $(seq 1 150); do
        found=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -1) && [ -n "$found" ] && break
        sleep 0.2
    done
    [ -n "$found" ] || { echo "tuning_screenshot: no window \"$name\"" >&2; exit 1; }
    echo "$found"
}
window=$(find_window "^Tavro Zedi$")
# The menu bar's height, as scripts/live_screenshot.sh finds it.
grab=$(mktemp --suffix=.png)
import -silent -window "$window" "$grab"
menu=$(convert "$grab" -crop 1x80+5+0 +repage txt:- |
       awk 'NR == 2 { c = $3 } NR > 2 && $3 != c { split($1, a, /[,:]/); print a[2]; exit }')
rm -f "$grab"
[ -n "$menu" ] || { echo "tuning_screenshot: no menu bar found" >&2; exit 1; }
click() { xdotool mousemove --window "$1" "$2" $(( $3 + ${4:-0} )) click 1; }
click "$window" 276 71 "$menu"   # "Connect"
sleep 3                          # the connect's paced exchange, about two seconds
click "$window" 532 297 "$menu"  # "Read Drive" (488,287 + half of 89 x 20)
sleep 2
click "$window" 635 361 "$menu"  # "Enable Drive" (591,351 + half of 89 x 21)
sleep 1
click "$window" 20 10            # the File menu
sleep 0.5
# The item above "Quit", the menu's last: up from the top wraps to "Quit", and the
# separator before it takes no key.
xdotool key --window "$window" Up Up Return
assistant=$(find_window "^Tuning assistant$")
xdotool windowmove "$assistant" 0 0
sleep 1
# The confirmation and "Start test" by their keys (Alt+T, Alt+S), once the window has the
# focus.
xdotool windowfocus --sync "$assistant" 2>/dev/null || true
xdotool key --window "$assistant" alt+t
sleep 0.3
xdotool key --window "$assistant" alt+s
# Four values, six jogs each: about 80 s at 9600 baud. A screenshot is no test: a generous
# wait, then the grab.
sleep "${TZ_TUNING_WAIT:-120}"
import -silent -window "$assistant" "$out"
echo "tuning_screenshot: wrote $out"
xdotool key --window "$assistant" alt+a
sleep 1
import -silent -window "$window" "$main_out"
echo "tuning_screenshot: wrote $main_out"
