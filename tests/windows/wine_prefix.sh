#!/usr/bin/env bash
# The throwaway Wine prefix the Windows tests run in, in $TZ_WINE_DIR (made afresh at
# every test run, removed after it):
#   wine_prefix.sh create       a new prefix; COM5..COM12 lead to $TZ_WINE_DIR/ports/comN,
#                               where a test puts the simulated drive's link
#   wine_prefix.sh run EXE ARGS runs a Windows program in it (its exit status; Wine's own
#                               messages as TZ_WINE_DEBUG asks, none without it)
#   wine_prefix.sh remove       ends the prefix's Wine processes and deletes it
# Needs TZ_WINE (the wine64 loader) and TZ_WINE_DIR. No display is used, but for a
# program run with TZ_WINE_DISPLAY set (an X display of the test's own, Xvfb).
set -euo pipefail
wine=${TZ_WINE:?}
dir=${TZ_WINE_DIR:?}
wineserver=$(dirname "$wine")/wineserver
# Wine's messages off, but for a run that asks for some (TZ_WINE_DEBUG, as WINEDEBUG).
export WINEPREFIX=$dir/prefix WINEDEBUG=${TZ_WINE_DEBUG:--all} WINEARCH=win64
# No .NET or browser engine to offer, and no window to offer them in.
export WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=${TZ_WINE_DISPLAY:-} WAYLAND_DISPLAY=

stop_server() {
  if [ -d "$WINEPREFIX" ]; then "$wineserver" -k >/dev/null 2>&1 || true; fi
}

# Wine's own services keep the standard streams they were started with: started here with
# none, they hold no test's pipe open.
start_server() {
  # Kept for a while after its last program, so that each test does not start Wine anew.
  "$wineserver" -p30 </dev/null >/dev/null 2>&1 || true
  "$wine" wineboot </dev/null >/dev/null 2>&1
}

case "${1:-}" in
create)
  stop_server
  rm -rf "$dir"
  mkdir -p "$dir/ports"
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
  {
    echo 'Windows Registry Editor Version 5.00'
    echo
    echo '[HKEY_LOCAL_MACHINE\Software\Wine\Ports]'
    for n in 5 6 7 8 9 10 11 12; do echo "\"COM$n\"=\"$dir/ports/com$n\""; done
    # Windows' own sans-serif faces, which Wine does not have, by their metric twins:
    # the window's captions keep the places they have on Windows.
    echo
    echo '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]'
    for face in "MS Shell Dlg" "MS Shell Dlg 2" "MS Sans Serif" "Arial"; do
      echo "\"$face\"=\"Liberation Sans\""
    done
  } >"$dir/ports.reg"
  "$wine" regedit /S "$dir/ports.reg" </dev/null >/dev/null 2>&1
  # The ports are made when Wine starts: start it again.
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  start_server
  for n in 5 12; do
    if [ ! -L "$WINEPREFIX/dosdevices/com$n" ]; then
      echo "Wine made no COM$n in $WINEPREFIX/dosdevices" >&2
      exit 1
    fi
  done
  ;;
run)
  shift
  [ -d "$WINEPREFIX" ] || { echo "no Wine prefix in $dir (windows.Wine.CreatePrefix)" >&2; exit 1; }
  if [ -z "${TZ_WINE_DISPLAY:-}" ]; then
    start_server
    exec "$wine" "$@"
  fi
  # Wine's desktop process, which draws every window of the prefix, keeps the display of
  # the server it came with: a server of this display's own, ended after the program (the
  # display goes with the test), so that the next program gets one of its own again.
  stop_server
  "$wineserver" -w >/dev/null 2>&1 || true
  start_server
  "$wine" "$@" &
  child=$!
  trap 'kill -TERM "$child" 2>/dev/null' TERM INT
  status=0
  wait "$child" || status=$?
  # A wait cut short by the trap: wait for the program's own end.
  wait "$child" 2>/dev/null
  stop_server
  exit "$status"
  ;;
remove)
  stop_server
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 create | run EXE [ARGS...] | remove" >&2
  exit 2
  ;;
esac
