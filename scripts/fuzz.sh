#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build/fuzz and runs
# each one for FUZZ_SECONDS seconds (default 30) on a working copy of its
# seed corpus. Exits non-zero when any target crashes, breaks an invariant,
# hangs, leaks or runs out of memory; the input that did it is kept under
# build/fuzz/artifacts/<target>/.
#
#   scripts/fuzz.sh                      # every target
#   FUZZ_SECONDS=300 scripts/fuzz.sh fuzz_framing
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
targets=(fuzz_framing fuzz_terminator fuzz_reply_intake fuzz_monitor_record fuzz_param_text
  fuzz_dump fuzz_int_text fuzz_settings_file fuzz_recording)
if [ $# -gt 0 ]; then targets=("$@"); fi

build=build/fuzz
start=$SECONDS
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DTZ_FUZZ=ON -DTZ_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"
echo "fuzz: built in $((SECONDS - start)) s"

export QT_QPA_PLATFORM=offscreen
# Leaks are checked, except for the caches fontconfig keeps for Qt's text
# layout (lsan.supp). UBSan findings stop the run like ASan's.
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

failed=()
summary=()
for target in "${targets[@]}"; do
  # The working corpus keeps what earlier runs found; the seeds in the
  # repository are only read.
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  cp -r "fuzz/corpus/$target/." "$corpus/"
  flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
         -artifact_prefix="$artifacts/")
  # The window's own caches (fonts, text layout) grow during an input, which
  # would make libFuzzer scan for leaks after nearly every input (fifty times
  # slower). This target's leaks are looked for once, at exit.
  if [ "$target" = fuzz_reply_intake ]; then flags+=(-detect_leaks=0); fi
  log=$build/$target.log
  echo "fuzz: $target for ${seconds} s"
  t0=$SECONDS
  status=0
  "$build/fuzz/$target" "${flags[@]}" "$corpus" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  line=$(printf '%-18s %10s runs %8s/s %4d s  corpus %d' "$target" "${runs:-?}" "${rate:-?}" \
    "$((SECONDS - t0))" "$(find "$corpus" -type f | wc -l)")
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    line="$line  FAILED (exit $status, log $log)"
    grep -E -A30 "ERROR|invariant broken|runtime error" "$log" | head -n 60 || true
  fi
  summary+=("$line")
done

echo "fuzz: results (${seconds} s per target, $((SECONDS - start)) s in all)"
printf '  %s\n' "${summary[@]}"
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: FAILED: ${failed[*]} (inputs under $build/artifacts/)" >&2
  exit 1
fi
