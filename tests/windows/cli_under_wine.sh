#!/usr/bin/env bash
# tavro-zedi-cli.exe under Wine against the simulated drive, side by side with the Linux
# program against a drive of its own: the same answers, the same files byte for byte
# (but for the notes that name the port and the time), the same lines sent to the drive.
#   cli_under_wine.sh SCENARIO EXE LINUX_CLI SIMDRIVE
# SCENARIO: SameFilesAsLinux, MonitorAsLinux, ErrorsAsLinux or StopsAndOutputsAsLinux. Runs in the prefix of
# wine_prefix.sh (TZ_WINE, TZ_WINE_DIR), whose COMn leads to $TZ_WINE_DIR/ports/comN.
set -uo pipefail
scenario=${1:?scenario}
exe=${2:?Windows program}
linux_cli=${3:?Linux program}
simdrive=${4:?simulated drive}
here=$(cd "$(dirname "$0")" && pwd)
ports=${TZ_WINE_DIR:?}/ports
work=$(mktemp -d "${TZ_WINE_DIR}/work-$scenario.XXXXXX")
failures=0
sims=()

cleanup() {
  for pid in "${sims[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Waits for a condition (a command) up to a generous deadline.
wait_for() {
  local deadline=$((SECONDS + 60))
  until "$@"; do
    if ((SECONDS >= deadline)); then return 1; fi
    sleep 0.1
  done
}

# A simulated drive behind LINK (its received lines in LOG), quiet and at rest so that two
# drives answer alike.
start_drive() {
  local link=$1 log=$2
  shift 2
  rm -f "$link"
  "$simdrive" --link "$link" --no-motion --noise 0 --verbose "$@" >/dev/null 2>"$log" &
  sims+=($!)
  wait_for test -e "$link" || { fail "no simulated drive at $link"; exit 1; }
}

# What a drive received, without the replies and traces around it.
received() { grep '^rx ' "$1"; }

same_received() {
  local what=$1 win_log=$2 linux_log=$3
  diff <(received "$win_log") <(received "$linux_log") >"$work/received.diff" ||
    fail "$what: other lines sent than by the Linux program:"$'\n'"$(head -20 "$work/received.diff")"
}

# Runs the Windows program: status in $status, output in $out, messages in $err (the line
# ends of a Windows console taken away).
win() {
  "$here/wine_prefix.sh" run "$exe" "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(tr -d '\r' <"$work/err")
}

lin() {
  "$linux_cli" "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

expect_status() {
  local what=$1 want=$2
  [ "$status" -eq "$want" ] || fail "$what: exit status $status, not $want ($err)"
}

# A settings file without the notes that name the port and the time it was saved.
tuning() { grep -v -e '^# Port: ' -e '^# Saved: ' "$1"; }

same_files_as_linux() {
  start_drive "$ports/com5" "$work/win-read.log"
  start_drive "$work/linux-drive" "$work/linux-read.log"

  win info --port COM5
  expect_status "info" 0
  local win_info=$out
  lin info --port "$work/linux-drive"
  expect_status "Linux info" 0
  [ -n "$win_info" ] && [ "$win_info" = "$out" ] || fail "info: \"$win_info\", Linux \"$out\""

  # A name outside the system's code page, given the Windows way.
  local named="$work/Einstellung é 日本.tz"
  win read --port COM5 -o "Z:${named//\//\\}"
  expect_status "read -o" 0
  win read --port COM5
  expect_status "read" 0
  cp "$work/out" "$work/win-stdout.tz"
  lin read --port "$work/linux-drive" -o "$work/linux.tz"
  expect_status "Linux read -o" 0
  lin read --port "$work/linux-drive"
  expect_status "Linux read" 0
  [ -f "$named" ] || fail "read -o: no file named $named"
  cmp -s <(tuning "$named") <(tuning "$work/linux.tz") || fail "read -o: not the Linux file's bytes"
  cmp -s <(tuning "$work/win-stdout.tz") <(tuning "$work/linux.tz") ||
    fail "read to standard output: not the Linux file's bytes"
  grep -q $'\r' "$named" "$work/win-stdout.tz" && fail "read: CR in the settings file"
  grep -q '^# Port: COM5 (connected)$' "$named" || fail "read: the port is not noted"
  same_received "info and read" "$work/win-read.log" "$work/linux-read.log"

  # Another tuning, saved by a Windows editor (CR LF), written with --burn.
  sed -e 's/^threshold = .*/threshold = 37/' -e 's/^error_limit = .*/error_limit = 1234/' \
    -e 's/^idle_reduction = .*/idle_reduction = 0/' "$work/linux.tz" >"$work/changed.tz"
  sed 's/$/\r/' "$work/changed.tz" >"$work/changed-crlf.tz"
  cmp -s "$work/changed.tz" "$work/linux.tz" && fail "test error: the tuning did not change"

  start_drive "$ports/com6" "$work/win-write.log"
  start_drive "$work/linux-drive2" "$work/linux-write.log"
  win diff --port COM6 "$work/changed-crlf.tz"
  expect_status "diff before write" 1
  local win_diff=$out
  lin diff --port "$work/linux-drive2" "$work/changed.tz"
  expect_status "Linux diff before write" 1
  [ "$win_diff" = "$out" ] || fail "diff: not the Linux program's lines"$'\n'"$win_diff"$'\n'"$out"

  win write --port COM6 "$work/changed-crlf.tz" --burn
  expect_status "write --burn" 0
  lin write --port "$work/linux-drive2" "$work/changed.tz" --burn
  expect_status "Linux write --burn" 0
  same_received "diff and write --burn" "$work/win-write.log" "$work/linux-write.log"
  win diff --port COM6 "$work/changed.tz"
  expect_status "diff after write" 0
  lin read --port "$ports/com6"
  expect_status "Linux read of the written drive" 0
  cmp -s <(tuning "$work/out") <(tuning "$work/changed.tz") ||
    fail "write --burn: the drive does not hold the file's tuning"
}

monitor_as_linux() {
  start_drive "$ports/com7" "$work/win.log"
  start_drive "$work/linux-drive" "$work/linux.log"
  win monitor --port COM7 --for 5 --csv "$work/win.csv"
  expect_status "monitor --csv" 0
  lin monitor --port "$work/linux-drive" --for 5 --csv "$work/linux.csv"
  expect_status "Linux monitor --csv" 0
  [ -f "$work/win.csv" ] || { fail "monitor: no $work/win.csv"; return; }
  [ -e "$work/win.csv.partial" ] && fail "monitor: the .partial file is left"
  grep -q $'\r' "$work/win.csv" && fail "monitor: CR in the CSV file"
  # The notes before the header name the port, which is the one thing that differs.
  rows_of() { grep -v '^# ' "$1"; }
  [ "$(rows_of "$work/win.csv" | head -1)" = "$(rows_of "$work/linux.csv" | head -1)" ] ||
    fail "monitor: another header"
  grep -q '^# port,COM7$' "$work/win.csv" || fail "monitor: the notes do not name COM7"
  [ "$(grep '^# setting,' "$work/win.csv")" = "$(grep '^# setting,' "$work/linux.csv")" ] ||
    fail "monitor: other settings noted than the Linux program's"
  local rows
  rows=$(($(rows_of "$work/win.csv" | wc -l) - 1))
  ((rows >= 5)) || fail "monitor: $rows rows in 5 s"
  # A drive at rest sends the same record again and again: the rows past the time columns are
  # the Linux program's rows.
  rows_of "$work/win.csv" | cut -d, -f3- | tail -n +2 | sort -u >"$work/win.values"
  rows_of "$work/linux.csv" | cut -d, -f3- | tail -n +2 | sort -u >"$work/linux.values"
  cmp -s "$work/win.values" "$work/linux.values" ||
    fail "monitor: other values than the Linux program's: $(head -3 "$work/win.values")"
  grep -q 'records' <<<"$err" || fail "monitor: no summary ($err)"

  # Ctrl-C (Wine hands SIGINT to the console handler) ends a run cleanly: rows named.
  "$here/wine_prefix.sh" run "$exe" monitor --port COM7 --csv "$work/stopped.csv" \
    >/dev/null 2>"$work/stopped.err" &
  local pid=$!
  rows_so_far() { [ -f "$work/stopped.csv.partial" ] && [ "$(grep -vc "^# " "$work/stopped.csv.partial")" -ge 4 ]; }
  wait_for rows_so_far || fail "monitor before Ctrl-C: no rows"
  kill -INT "$pid"
  wait "$pid"
  status=$?
  err=$(tr -d '\r' <"$work/stopped.err")
  expect_status "monitor ended by Ctrl-C" 0
  grep -q '(stopped)' <<<"$err" || fail "monitor ended by Ctrl-C: \"$err\""
  [ -f "$work/stopped.csv" ] && [ ! -e "$work/stopped.csv.partial" ] ||
    fail "monitor ended by Ctrl-C: the rows did not get their name"
}

errors_as_linux() {
  win ports
  expect_status "ports" 0
  printf '%s\n' "$out" | grep -q '^COM5$' || fail "ports: no COM5 in \"$out\""
  [ "$(printf '%s\n' "$out" | grep -E '^COM(5|9|10|12)$' | tr '\n' ' ')" = "COM5 COM9 COM10 COM12 " ] ||
    fail "ports: not in the order of their numbers: $out"

  win info --port COM4
  expect_status "info on a port that does not exist" 3
  grep -qi 'no such port' <<<"$err" || fail "info on COM4: \"$err\""

  # Every port with what the system knows of it; as JSON for scripts.
  win ports --long
  expect_status "ports --long" 0
  grep -q '^COM5  ' <<<"$out" || fail "ports --long: no COM5 in \"$out\""
  win ports --json
  expect_status "ports --json" 0
  python3 -c 'import json, sys; d = json.load(sys.stdin); assert "COM5" in [p["name"] for p in d["ports"]], d' \
    <<<"$out" || fail "ports --json: \"$out\""
  # A drive named by its adapter's serial number: no such adapter under Wine.
  win info --port usb:NOPE
  expect_status "info on usb:NOPE" 3
  grep -q 'no USB serial adapter with serial number NOPE' <<<"$err" || fail "usb:NOPE: \"$err\""

  # Windows' own way to ask for help, and help that names COM ports.
  win /?
  expect_status "/?" 0
  grep -q -- '--port COM5' <<<"$out" && ! grep -q '/dev/' <<<"$out" ||
    fail "/? does not name COM ports only: \"$out\""
  local slash=$out
  win --help
  [ "$out" = "$slash" ] || fail "/? is not --help"
  win read /?
  local read_slash=$out
  win help read
  [ "$out" = "$read_slash" ] && grep -q '^Usage: tavro-zedi-cli read' <<<"$out" ||
    fail "help read is not read /?: \"$out\""

  # A bad file is refused with its line and reason before anything is sent.
  start_drive "$ports/com8" "$work/bad.log"
  printf 'tavro-zedi-settings 1\r\nthreshold = ten\r\n' >"$work/bad.tz"
  win write --port COM8 "$work/bad.tz"
  expect_status "write of a bad file" 2
  grep -q 'bad.tz' <<<"$err" && grep -q ':2' <<<"$err" || fail "write of a bad file: \"$err\""
  [ -z "$(received "$work/bad.log")" ] || fail "write of a bad file: lines were sent"

  win write --port COM8 "$work/missing.tz"
  expect_status "write of a missing file" 2

  # publish has no MQTT client on Windows: it says so, and touches neither port nor network.
  win publish --port COM8 --broker mqtt://127.0.0.1:1883 --name axis1
  expect_status "publish" 2
  grep -q 'publish is not available: the Windows program has no MQTT client' <<<"$err" ||
    fail "publish: \"$err\""
  [ -z "$(received "$work/bad.log")" ] || fail "publish: lines were sent"
  win publish --help
  expect_status "publish --help" 0
  grep -q '^Usage: tavro-zedi-cli publish' <<<"$out" || fail "publish --help: \"$out\""

  # The port of the environment, as the Linux program takes it (after the checks that
  # COM8's drive got nothing).
  TAVRO_ZEDI_PORT=COM8 win info
  expect_status "info with TAVRO_ZEDI_PORT" 0
  [ "$(tr -d '\r' <<<"$out")" = "FW:2.10 sim" ] || fail "info with TAVRO_ZEDI_PORT: \"$out\""

  win read --port COM8 -o "$work"
  expect_status "read into a folder" 2

  # The drive vanishes in the middle of a run.
  start_drive "$ports/com9" "$work/gone.log" --hangup-after 6
  win monitor --port COM9 --for 30
  local win_status=$status win_err=$err
  start_drive "$work/linux-gone" "$work/linux-gone.log" --hangup-after 6
  lin monitor --port "$work/linux-gone" --for 30
  [ "$win_status" -eq "$status" ] && [ "$status" -ne 0 ] ||
    fail "a drive that vanishes: exit status $win_status, Linux $status ($win_err)"
  grep -qi 'vanished' <<<"$win_err" || fail "a drive that vanishes: \"$win_err\""
}

# Ctrl-C, a closed pipe, a full disk and a console, as the Linux program meets them.
stops_and_outputs_as_linux() {
  start_drive "$ports/com10" "$work/stop.log"
  win read --port COM10 -o "$work/tuning.tz"
  expect_status "read -o" 0
  # Ctrl-C (Wine hands SIGINT to the console handler) at each command's own moment: the
  # program ends through its way out with the status of a stopped run, and the port is free.
  local line
  while IFS='|' read -r line after; do
    local args
    read -r -a args <<<"$line"
    local before
    before=$(received "$work/stop.log" | wc -l)
    "$here/wine_prefix.sh" run "$exe" "${args[@]}" </dev/null >"$work/out" 2>"$work/err" &
    local pid=$!
    got_lines() { [ "$(received "$work/stop.log" | wc -l)" -ge $((before + after)) ]; }
    wait_for got_lines || fail "${args[0]}: the drive got no line"
    kill -INT "$pid"
    wait "$pid"
    status=$?
    err=$(tr -d '\r' <"$work/err")
    expect_status "${args[0]} ended by Ctrl-C" 5
    grep -q 'tavro-zedi-cli: stopped' <<<"$err" || fail "${args[0]} ended by Ctrl-C: \"$err\""
  done <<CASES
send --port COM10 D --wait 60000|4
read --port COM10|1
write --port COM10 $work/tuning.tz|1
enable --port COM10|1
CASES
  win info --port COM10
  expect_status "info after the stops (the port closed)" 0

  # A reader gone before the output came: its own status, not a success.
  "$here/wine_prefix.sh" run "$exe" info --port COM10 2>"$work/err" | true
  status=${PIPESTATUS[0]}
  err=$(tr -d '\r' <"$work/err")
  expect_status "info into a closed pipe" 6
  grep -q 'standard output was closed by its reader' <<<"$err" || fail "closed pipe: \"$err\""

  # A disk that takes no byte (a file size limit stands in for a full disk).
  (
    trap '' XFSZ
    ulimit -f 0
    exec "$here/wine_prefix.sh" run "$exe" read --port COM10 2>&1 >"$work/full.tz"
  ) | tr -d '\r' >"$work/err"
  status=${PIPESTATUS[0]}
  err=$(cat "$work/err")
  expect_status "read into a full disk" 2
  grep -q 'cannot write standard output: ' <<<"$err" || fail "full disk: \"$err\""

  # Names with a colon are refused before anything is opened, and named once.
  win monitor --port COM10 --for 1 --csv NUL:
  expect_status "monitor --csv NUL:" 2
  grep -q 'NUL:\.partial' <<<"$err" && fail "monitor --csv NUL:: \"$err\""
  grep -q '"NUL:": not a regular file' <<<"$err" || fail "monitor --csv NUL:: \"$err\""
  win read --port COM10 -o COM6:
  expect_status "read -o COM6:" 2
  win info --port COM4:
  grep -q 'cannot open COM4: ' <<<"$err" || fail "info --port COM4:: \"$err\""

  # On a console the progress line shows no escape code as text: the console draws no ESC
  # character between its own cursor codes.
  if command -v script >/dev/null; then
    script -qfec "$here/wine_prefix.sh run $exe info --port COM10" "$work/typescript" \
      >/dev/null 2>&1 </dev/null
    grep -q $'\e\\[?25l\e\e\\[?25h' "$work/typescript" &&
      fail "console: an escape code shown as text"
    sed -e $'s/\e\\[?25[lh]//g' -e $'s/\e\\[K\e\\[1C/ /g' "$work/typescript" |
      grep -q 'Connecting to COM10\.\.\.' || fail "console: no progress line"
    grep -q 'FW:2.10 sim' "$work/typescript" || fail "console: no version line"
  fi
}

case "$scenario" in
SameFilesAsLinux) same_files_as_linux ;;
MonitorAsLinux) monitor_as_linux ;;
ErrorsAsLinux) errors_as_linux ;;
StopsAndOutputsAsLinux) stops_and_outputs_as_linux ;;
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
