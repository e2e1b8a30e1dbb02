#!/usr/bin/env bash
# The program's command line is checked before anything needs a display: a
# bad one gets the usage message and exit 2 with no display at all, and Qt's
# own options still pass.
#
#   tests/window/command_line_test.sh PROGRAM
set -uo pipefail
program=$1
headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 120 "$program")
failures=0

# arguments | exit status | what stderr must hold
while IFS='|' read -r arguments status message; do
    read -r -a args <<<"$arguments"
    err=$("${headless[@]}" "${args[@]}" 2>&1 >/dev/null)
    got=$?
    if [ "$got" -ne "$status" ] || ! grep -qF -- "$message" <<<"$err"; then
        echo "FAIL: tavro-zedi $arguments: exit $got (expected $status), stderr:" >&2
        echo "$err" | tail -n 5 >&2
        failures=$((failures + 1))
    fi
done <<'CASES'
--bogus|2|Unknown option 'bogus'.
--port|2|Missing value after '--port'.
-p|2|Missing value after '-p'.
stray|2|unexpected argument 'stray'.
--simulate stray|2|unexpected argument 'stray'.
--quit-after 0 extra|2|Try 'tavro-zedi --help' for more information.
--quit-after nine|1|--quit-after needs a whole number
--port usb:NOPE|2|no USB serial adapter with serial number NOPE is connected
-platform offscreen --quit-after 0|0|
CASES

[ "$failures" -eq 0 ] && echo "command line: all cases as expected"
exit "$failures"
