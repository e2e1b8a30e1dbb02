#!/usr/bin/env bash
# Starts the program on a virtual X display, grabs its main window into a PNG
# and checks what a user would see right after start-up: the window is 790
# pixels wide (FormCreate widened it), is called "Tavro Zedi", shows Label33's
# "0" in the strip right of the design width, and none of the labels that the
# background picture hides.
#
#   scripts/screenshot.sh [PROGRAM] [OUTPUT.png]
#
# PROGRAM defaults to build/release/src/app/tavro_zedi (built here when
# missing), OUTPUT to docs/screenshot.png. Exit 77 (skipped) without xvfb-run.
set -euo pipefail

if [ "${1:-}" = "--inside" ]; then
    shift
    program=$1
    out=$2
    title="Tavro Zedi"
    deadline=$((SECONDS + 30))

    # No window manager runs here, so the window has no frame: the grab is the
    # menu bar and the client area, exactly the window's own size.
    "$program" >"$out.log" 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

    window=""
    while [ -z "$window" ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "screenshot: the program ended before showing its window:" >&2
            cat "$out.log" >&2
            exit 1
        fi
        if info=$(xwininfo -name "$title" 2>/dev/null) && grep -q "IsViewable" <<<"$info"; then
            window=$(awk '/Window id:/ {print $4}' <<<"$info")
        elif [ $SECONDS -ge $deadline ]; then
            echo "screenshot: no viewable window called \"$title\" within 30 s" >&2
            exit 1
        else
            sleep 0.2
        fi
    done
    read -r x y w h < <(awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                             /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}' <<<"$info")

    # The darkest grey (0-255) in a rectangle of the grab: WIDTHxHEIGHT+X+Y.
    darkest() {
        convert "$out" -crop "$1" +repage -colorspace Gray -format '%[fx:int(255*minima+0.5)]' info:
    }

    # Label33 lies at (749, 310) of the client area, below a menu bar of a
    # height we do not know here: look at x 745-765, y 300-350. Nothing else
    # is drawn there but the light background, so a dark pixel is its "0".
    # Grab again until the window has painted it (or the deadline passes).
    while :; do
        import -silent -window root -crop "${w}x${h}+${x}+${y}" +repage "$out"
        label33=$(darkest 21x51+745+300)
        if [ "$label33" -lt 100 ] || [ $SECONDS -ge $deadline ]; then break; fi
        sleep 0.2
    done

    status=0
    width=$(identify -format '%w' "$out")
    height=$(identify -format '%h' "$out")
    echo "screenshot: $out is ${width}x${height}, window \"$title\" at ($x, $y)"
    if [ "$width" != 790 ]; then
        echo "screenshot: FAIL: the window is $width pixels wide, not 790" >&2
        status=1
    fi
    if [ "$label33" -ge 100 ]; then
        echo "screenshot: FAIL: Label33 does not show (darkest grey there: $label33)" >&2
        status=1
    fi
    # Stopcap, Tenths_lab and Error_lab would start at x 744, y 370-416 of the
    # client area; the background covers them, so that strip stays light.
    hidden=$(darkest 46x110+744+360)
    if [ "$hidden" -lt 150 ]; then
        echo "screenshot: FAIL: something shows where the hidden labels lie (darkest grey: $hidden)" >&2
        status=1
    fi
    rm -f "$out.log"
    exit $status
fi

cd "$(dirname "$0")/.."
program=${1:-build/release/src/app/tavro_zedi}
out=${2:-docs/screenshot.png}

if ! command -v xvfb-run >/dev/null; then
    echo "screenshot: xvfb-run is not installed (Debian package xvfb); skipped" >&2
    exit 77
fi
for tool in xwininfo import identify convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "screenshot: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done
if [ ! -x "$program" ] && [ "$program" = build/release/src/app/tavro_zedi ]; then
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTZ_TESTS=OFF >/dev/null
    cmake --build build/release --target tavro_zedi
fi
mkdir -p "$(dirname "$out")"
program=$(realpath "$program")
out=$(realpath -m "$out")

# The screen is larger than the usual 1024x768: the window's design place is
# (392, 100), and 392 + 790 pixels would not fit.
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside "$program" "$out"
