#!/usr/bin/env bash
# The Windows installer under Wine: a silent install (/S) puts the programs, their texts and
# the Start-menu entry in place, for the user alone; the installed window starts (on a
# virtual display of its own) and ends by itself; the uninstaller takes all of it away.
#   installer_under_wine.sh SETUP_EXE
# Runs in the prefix of wine_prefix.sh (TZ_WINE, TZ_WINE_DIR). Exit 77 (skipped) without
# Xvfb.
set -uo pipefail
setup=${1:?installer}
here=$(cd "$(dirname "$0")" && pwd)
if [ "${2:-}" != "--inside" ]; then
  command -v xvfb-run >/dev/null || exit 77
  exec xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp' "$0" "$setup" --inside
fi
prefix=${TZ_WINE_DIR:?}/prefix
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
wait_for() {
  local deadline=$((SECONDS + 90))
  until "$@"; do
    if ((SECONDS >= deadline)); then return 1; fi
    sleep 0.2
  done
}

"$here/wine_prefix.sh" run "$setup" /S || fail "the silent install ended with status $?"
# Per user: under the user's own application data, nothing under Program Files.
user_dir=$(find "$prefix/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
installed="$user_dir/AppData/Local/Programs/Tavro Zedi"
entry="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tavro Zedi.lnk"
for file in tavro-zedi.exe tavro-zedi-cli.exe README.txt LICENSE.txt uninstall.exe \
  licenses/qt/LGPL-3.0-only.txt licenses/qcustomplot/GPL.txt licenses/tavro-zedi-copyright.txt; do
  [ -f "$installed/$file" ] || fail "not installed: $file"
done
[ -f "$entry" ] || fail "no Start-menu entry at $entry"
grep -q 'tavro-zedi.exe' "$entry" 2>/dev/null || fail "the Start-menu entry does not lead to tavro-zedi.exe"
find "$prefix/drive_c/Program Files" "$prefix/drive_c/Program Files (x86)" -iname '*tavro*' 2>/dev/null |
  grep -q . && fail "files under Program Files: not a per-user install"

# The installed window starts, shows itself and ends by itself (its timed close).
TZ_WINE_DISPLAY=$DISPLAY "$here/wine_prefix.sh" run "$installed/tavro-zedi.exe" --simulate \
  --quit-after 3000 >"$TZ_WINE_DIR/installed.out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the installed tavro-zedi.exe ended with status $status: $(cat "$TZ_WINE_DIR/installed.out")"
version=$("$here/wine_prefix.sh" run "$installed/tavro-zedi-cli.exe" --version 2>&1 | tr -d '\r')
[ -n "$version" ] || fail "the installed tavro-zedi-cli.exe says nothing to --version"

# The entry Windows' list of programs shows, which the uninstaller removes last.
registered() {
  "$here/wine_prefix.sh" run reg query \
    'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TavroZedi' >/dev/null 2>&1
}
registered || fail "no entry in the list of programs"

# The uninstaller starts a copy of itself from the temporary folder and returns at once:
# wait for the copy's work to be over, files and entry gone. Wine's errors are kept for a
# status other than 0.
TZ_WINE_DEBUG=err+all "$here/wine_prefix.sh" run "$installed/uninstall.exe" /S \
  2>"$TZ_WINE_DIR/uninstall.err"
status=$?
if [ "$status" -ne 0 ]; then
  fail "the uninstaller ended with status $status; Wine said: $(tail -20 "$TZ_WINE_DIR/uninstall.err")"
  echo "the temporary folder: $(find "$user_dir/Temp" "$user_dir/AppData/Local/Temp" 2>/dev/null | head -20)" >&2
fi
gone() { [ ! -e "$installed" ] && [ ! -e "$entry" ] && ! registered; }
wait_for gone || {
  fail "left after the uninstall: $(find "$installed" "$entry" 2>/dev/null | head -5 | tr '\n' ' ')"
  registered && fail "left after the uninstall: the entry in the list of programs"
}

if ((failures > 0)); then
  echo "Installer: $failures failed" >&2
  exit 1
fi
echo "Installer: passed"
