#!/usr/bin/env bash
# The recording viewer as the README shows it, made from the real programs: the simulated
# drive (its back-and-forth move) on a pseudo-terminal, two recordings of 15 s by
# `tavro-zedi-cli monitor`, one at correction speed 150 and one at 600 (both at error limit
# 60; set by the CLI's `send`, so that each file's notes name the values); then, under a
# virtual X display, the program's File > "Open recording..." on the first, "Compare with..."
# the second, "aligned at first motion", "Fit all", "Box zoom" into three moves, "Cursors"
# around the middle one, and the viewer's window, made 1920x1080, grabbed into
# docs/viewer.png. About a minute, most of it the recordings.
#   scripts/viewer_screenshot.sh [BUILD] [OUTPUT.png]
# BUILD is a build folder holding the program, the CLI and the simulated drive
# (build/release, configured and built there when they are missing).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
out=${2:-docs/viewer.png}
program=$build/src/app/tavro_zedi
cli=$build/src/cli/tavro_zedi_cli
simdrive=$build/sim/tz_simdrive
say() { echo "viewer_screenshot: $*" >&2; }

if [ "${TZ_INSIDE_XVFB:-}" != 1 ]; then
    for tool in xvfb-run xdotool import convert; do
        command -v "$tool" >/dev/null || { say "$tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
    done
    if [ ! -x "$program" ] || [ ! -x "$cli" ] || [ ! -x "$simdrive" ]; then
        [ -f "$build/build.ninja" ] ||
            cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTZ_TESTS=OFF -DTZ_WINDOWS=OFF >/dev/null
        cmake --build "$build" --target tavro_zedi tavro_zedi_cli tz_simdrive
    fi
    work=$(mktemp -d)
    sim=""
    trap 'kill "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT
    # The names the viewer's title, legend and tables show.
    slow=$work/speed150.csv
    fast=$work/speed600.csv

    # A drive of its own for each recording, so that each begins at the same point of the
    # move: aligned at their first motion, the moves of both then go the same way.
    record() { # SPEED FILE
        local answer line
        "$simdrive" --link "$work/drive" >"$work/sim.log" 2>&1 &
        sim=$!
        for _ in $(seq 1 100); do [ -e "$work/drive" ] && break; sleep 0.1; done
        [ -e "$work/drive" ] || { say "the simulated drive made no port:"; cat "$work/sim.log" >&2; exit 1; }
        # At correction speed 150 the back-and-forth move keeps the error beyond the drive's
        # error limit of 30 for longer than its time allowed, and the drive faults: both
        # recordings are made with a limit of 60.
        for line in e60 "l$1"; do
            answer=$("$cli" send --port "$work/drive" "$line")
            [ "$answer" = ">" ] || { say "the drive answered \"$answer\" to $line"; exit 1; }
        done
        "$cli" monitor --port "$work/drive" --interval 30 --for 15 --csv "$2"
        kill "$sim"
        wait "$sim" 2>/dev/null || true
        sim=""
    }
    # +1 or -1: the way the recording's first move goes.
    first_way() {
        awk -F, '/^time,/ { rows = 1; next } rows && $6 != "" {
            if (n >= 3 && $6 != s[n]) { print ($6 > s[n] ? 1 : -1); exit }
            if (n > 0 && $6 != s[n]) n = 0
            s[++n] = $6 }' "$1"
    }
    record 150 "$slow"
    for try in 1 2 3; do
        record 600 "$fast"
        [ "$(first_way "$slow")" = "$(first_way "$fast")" ] && break
        [ "$try" != 3 ] || { say "the recordings' first moves go different ways, three times"; exit 1; }
        say "the first moves go different ways: the second recording again"
    done

    mkdir -p "$(dirname "$out")"
    TZ_INSIDE_XVFB=1 xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$build" "$(realpath -m "$out")" \
        "$slow" "$fast"
    exit
fi

slow=$3
fast=$4

# What the viewer will show, from the files as it reads them (src/recording): the samples
# are the rows with filtered counts, at ms / 1000 s; a move begins where the step count
# changes after standing; the comparison is shifted so that the first moves begin together.
# Prints the view "Fit all" gives (from, to), and the view to zoom into: three moves, so that
# "Cursors" (at a third and two thirds of it) falls just before the middle one begins and
# just before the next one.
plan=$(awk -F, '
    FNR == 1 { file++; inRows = 0 }
    /^time,/ { inRows = 1; next }
    !inRows || $6 == "" { next }
    {
        t = $2 / 1000; step = $6
        if (!(file in first)) { first[file] = t; runFrom[file] = t; runLength[file] = 0 }
        if (runLength[file] > 0 && step != lastStep[file]) {
            # The first motion as the viewer aligns at it; the moves with their rest before.
            if (runLength[file] >= 3 && !(file in motion)) motion[file] = t
            if (runLength[file] >= 3 && t - runFrom[file] > 0.2) starts[file, ++moves[file]] = t
            runFrom[file] = t; runLength[file] = 0
        }
        runLength[file]++; lastStep[file] = step; last[file] = t
    }
    END {
        if (moves[1] < 4 || !(1 in motion) || !(2 in motion)) { print "few moves"; exit 1 }
        offset = motion[1] - motion[2]
        from = first[1] < first[2] + offset ? first[1] : first[2] + offset
        to = last[1] > last[2] + offset ? last[1] : last[2] + offset
        shownFrom = first[1] > first[2] + offset ? first[1] : first[2] + offset
        shownTo = last[1] < last[2] + offset ? last[1] : last[2] + offset
        middle = (shownFrom + shownTo) / 2
        best = 2
        for (k = 2; k < moves[1]; k++)
            if ((starts[1, k] - middle)^2 < (starts[1, best] - middle)^2) best = k
        c1 = starts[1, best] - 0.15; c2 = starts[1, best + 1] - 0.1
        printf "%.4f %.4f %.4f %.4f\n", from, to, c1 - (c2 - c1), c2 + (c2 - c1)
    }' "$slow" "$fast") || { say "the recordings do not hold the moves expected: $plan"; exit 1; }
read -r fitFrom fitTo zoomFrom zoomTo <<<"$plan"

"$program" >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
find_window() { # NAME: the id of the visible window of that (whole) name, waited for
    local found=""
    for _ in $(seq 1 150); do
        found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$found" ] && break
        sleep 0.2
    done
    [ -n "$found" ] || { say "no window \"$1\""; exit 1; }
    echo "$found"
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# Qt's own file dialog takes a typed path in its name field, which has the focus.
choose_file() { # TITLE PATH
    local dialog
    dialog=$(find_window "$1")
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    sleep 0.5
    xdotool type --delay 5 "$2"
    xdotool key Return
}

window=$(find_window "Tavro Zedi")
click "$window" 20 10 # the File menu
sleep 0.5
# "Open recording...": up from the top wraps to "Quit", the menu's last item, then
# "Tuning assistant..." and "Open recording..."; the separator before "Quit" takes no key.
xdotool key --window "$window" Up Up Up Return
choose_file "Open recording" "$slow"
viewer=$(find_window "Recording viewer: ${slow##*/}")
# Larger than the 1280x720 it opens at: there the three tables beside the plot scroll, and
# the figures of two recordings, over the view and between the cursors, need the width too.
xdotool windowmove "$viewer" 0 0
xdotool windowsize --sync "$viewer" 1920 1080
sleep 1
click "$viewer" 148 21 # "Compare with..."
choose_file "Compare with recording" "$fast"
find_window "Recording viewer: ${slow##*/}, compared with ${fast##*/}" >/dev/null
click "$viewer" 288 21 # the alignment, then its second item
sleep 0.5
xdotool key Down Return
sleep 1
click "$viewer" 415 21 # "Fit all"
sleep 1.5

# The time axis's ends: the two axis lines, the only long runs of black down the plot's side.
grab=$(mktemp --suffix=.png)
import -silent -window "$viewer" "$grab"
read -r left right < <(convert "$grab" -crop 1920x300+0+150 +repage txt:- |
    awk -F'[,: ]+' '/#000000/ { n[$1]++ } END {
        for (x in n) if (n[x] > 250) { if (l == "" || x + 0 < l) l = x + 0; if (x + 0 > r) r = x + 0 }
        print l, r }')
rm -f "$grab"
if [ -z "$left" ] || [ "$right" -le $((left + 100)) ]; then
    say "no time axis found (black columns at \"$left\" and \"$right\")"
    exit 1
fi
pixel() { awk -v t="$1" -v a="$fitFrom" -v b="$fitTo" -v l="$left" -v r="$right" \
    'BEGIN { printf "%d", l + (t - a) / (b - a) * (r - l) + 0.5 }'; }

click "$viewer" 501 21 # "Box zoom", and the box from the one end of the view to the other
sleep 0.3
xdotool mousemove --window "$viewer" "$(pixel "$zoomFrom")" 300 mousedown 1
xdotool mousemove --window "$viewer" "$(( ($(pixel "$zoomFrom") + $(pixel "$zoomTo")) / 2 ))" 350
xdotool mousemove --window "$viewer" "$(pixel "$zoomTo")" 400 mouseup 1
sleep 1
click "$viewer" 501 21 # "Box zoom" off again
click "$viewer" 587 21 # "Cursors"
xdotool mousemove 1919 1199 # the pointer off the window: nothing shows it hovered
sleep 1.5
import -silent -window "$viewer" "$out"
size=$(identify -format '%wx%h' "$out")
[ "$size" = 1920x1080 ] || { say "$out is $size, not the viewer's 1920x1080"; exit 1; }
say "wrote $out"
