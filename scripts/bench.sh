#!/usr/bin/env bash
# Builds the benchmarks (Release, build/bench) and runs all nine: monitor
# throughput, receive latency against QSerialPort, CPU, memory, monitor
# recording, the recording viewer, CPU and wake-ups per record against CuteCom
# (under Xvfb), instructions per record under callgrind, and twenty drives
# published to one MQTT broker. Prints one table, in Markdown, with each
# figure, its goal and PASS / MISS (INFO rows are context without a goal of
# their own). Takes about seventeen minutes.
#
#   scripts/bench.sh             every benchmark, full length
#   scripts/bench.sh --quick     shorter windows, for a trial (figures less steady)
#
# Exit status 1 when a benchmark could not run; a missed goal is reported in
# the table, not by the exit status. Not part of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=()
if [ "${1:-}" = "--quick" ]; then quick=(--seconds 5); fi

scripts/install-deps.sh --bench
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTZ_BENCH=ON -DTZ_TESTS=OFF >/dev/null
cmake --build build/bench -j2 --target tz_bench

export QT_QPA_PLATFORM=offscreen
bin=build/bench/bench/tz_bench
logs=build/bench/logs
mkdir -p "$logs"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$PWD/build/bench/runtime"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi

failed=0
benchmarks=(monitor latency cpu memory record viewer peer instructions publish)
for b in "${benchmarks[@]}"; do
  echo "== $b" >&2
  run=("$bin")
  # CuteCom is driven through its window: this program and it draw on one X display.
  if [ "$b" = peer ]; then run=(xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb "$bin"); fi
  if ! "${run[@]}" "$b" "${quick[@]}" >"$logs/$b.log" 2>"$logs/$b.err"; then
    echo "tz_bench $b failed; see $logs/$b.err" >&2
    failed=1
  fi
  grep -v '^RESULT' "$logs/$b.log" >&2 || true
done

# The viewer's redraws at full span, counted in instructions by callgrind
# (the figure that does not follow the host).
if command -v valgrind >/dev/null; then
  echo "== viewer redraws under callgrind" >&2
  out=$logs/viewer-redraws.callgrind
  if valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
      --toggle-collect='*viewerRedraws*' "$bin" viewer --redraws-only \
      >"$logs/viewer-redraws.out" 2>"$logs/viewer-redraws.err"; then
    n=$(awk -F'\t' '$1 == "redraws" { print $2 }' "$logs/viewer-redraws.out")
    ir=$(awk '/^(summary|totals):/ { print $2; exit }' "$out")
    awk -v ir="$ir" -v n="$n" 'BEGIN { printf "RESULT\t6 viewer\tinstructions per redraw at full span (callgrind)\t%.2f M\t-\tINFO\n", ir / n / 1e6 }' \
      >"$logs/viewer-redraws.log"
  else
    echo "callgrind run of the viewer failed; see $logs/viewer-redraws.err" >&2
    failed=1
  fi
fi

# The window on Windows under Wine beside the Linux window (benchmark 10): its own Windows
# build beside this one (Qt for Windows from the cache, built when absent).
echo "== windows" >&2
if cmake -S . -B build/bench -DTZ_WINDOWS=ON -DTZ_TESTS=ON >/dev/null &&
    cmake --build build/bench -j2 --target tz_windows tavro_zedi tz_simdrive >"$logs/windows-build.log" 2>&1; then
  TZ_WINE=$(command -v wine64 || echo /usr/lib/wine/wine64) TZ_WINE_DIR=$PWD/build/bench/wine \
    xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp' bench/windows_monitor.sh \
    build/bench/win64/src/app/tavro-zedi.exe build/bench/src/app/tavro_zedi build/bench/sim/tz_simdrive \
    >"$logs/windows.log" 2>"$logs/windows.err" || { echo "the windows benchmark failed; see $logs/windows.err" >&2; failed=1; }
else
  echo "the Windows build failed; see $logs/windows-build.log" >&2
  failed=1
fi
benchmarks+=(windows)

cpu_model=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo
echo "Machine: $(nproc) cores, ${cpu_model:-unknown CPU}; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| benchmark | figure | measured | goal | result |"
echo "|---|---|---|---|---|"
for b in "${benchmarks[@]}" viewer-redraws; do cat "$logs/$b.log" 2>/dev/null; done |
  awk -F'\t' '$1 == "RESULT" { printf "| %s | %s | %s | %s | %s |\n", $2, $3, $4, $5, $6 }'
echo
pass=$(cat "$logs"/*.log | awk -F'\t' '$1 == "RESULT" && $6 == "PASS"' | wc -l)
miss=$(cat "$logs"/*.log | awk -F'\t' '$1 == "RESULT" && $6 == "MISS"' | wc -l)
echo "$pass PASS, $miss MISS (logs in $logs)"
exit $failed
