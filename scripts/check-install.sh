#!/usr/bin/env bash
# Checks what the program installs and the Debian package of it, as CI runs
# it after the tests (scripts/test.sh):
#   - builds the package (scripts/package.sh) and installs the same build into
#     a staging folder with the package's prefix (cmake --install, DESTDIR);
#   - the staged tree and the package hold the same files, byte for byte;
#   - the package's control fields, lintian (no error or warning, every info
#     tag overridden with a reason), the hardening of the commands;
#   - the desktop entry (desktop-file-validate, its command and icon there),
#     the metainfo (appstreamcli validate, no network), the manual pages
#     (groff and man render them without a warning, each option of --help is
#     documented);
#   - bash's completion of tavro-zedi-cli, installed where bash-completion
#     finds it, completes a command with the installed program;
#   - the installed commands start and end without a display: --version,
#     --help, a start on the offscreen platform with the simulated drive that
#     closes itself, one ended by SIGTERM, a bad option value, and the
#     simulated drive on its own.
#
#   scripts/check-install.sh [BUILD_DIR]      (default build/package)
#
# Prints one line per check and exits 1 when any fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/package}

scripts/package.sh "$build" >/dev/null

failures=0
pass() { echo "check-install: ok: $*"; }
fail() {
    echo "check-install: FAIL: $*" >&2
    failures=$((failures + 1))
}
# check DESCRIPTION COMMAND...: a check that passes when COMMAND succeeds.
check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
app_id=org.example.tz.tavrozedi
debs=("$build"/tavro-zedi_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "check-install: FAIL: expected one package in $build, found: ${debs[*]}" >&2
    exit 1
fi
deb=${debs[0]}

stage=$PWD/$build/stage
unpacked=$PWD/$build/unpacked
rm -rf "$stage" "$unpacked"
DESTDIR=$stage cmake --install "$build" --prefix /usr --strip >/dev/null
dpkg-deb -x "$deb" "$unpacked"
usr=$stage/usr

# -- the package holds exactly what cmake --install installs
check "the package holds the files cmake --install installs, byte for byte" \
    diff -r "$stage" "$unpacked"
stray=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/' || true)
stray+=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep '^\./usr/local' || true)
check "every packaged path lies under /usr, none under /usr/local" test -z "$stray"

# -- control fields
field() { dpkg-deb -f "$deb" "$1"; }
check "Package is tavro-zedi" test "$(field Package)" = tavro-zedi
check "Version is the project's ($version-1)" test "$(field Version)" = "$version-1"
check "Architecture is this machine's" test "$(field Architecture)" = "$(dpkg --print-architecture)"
check "Maintainer is a name and an address" grep -Eq '^[^<]+ <[^@ ]+@[^> ]+>$' <<<"$(field Maintainer)"
check "Section and Homepage are set" test -n "$(field Section)" -a -n "$(field Homepage)"
depends=$(field Depends)
for dep in libc6 libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo libmosquitto1 fonts-liberation; do
    check "Depends names $dep" grep -Eq "(^|, )$dep( |,|$)" <<<"$depends"
done
# -- lintian: no error and no warning; an accepted info tag is overridden in
# the package (/usr/share/lintian/overrides/tavro-zedi) with its reason.
lintian --fail-on error,warning --display-info "$deb" >"$build/lintian.out" 2>&1 &&
    status=0 || status=$?
check "lintian finds no error or warning (exit $status)" test "$status" -eq 0
[ "$status" -eq 0 ] || cat "$build/lintian.out" >&2
check "lintian reports no tag that is not overridden" \
    test -z "$(grep -E '^[EWIP]: ' "$build/lintian.out" || true)"
for command in tavro-zedi tavro-zedi-simdrive tavro-zedi-cli; do
    check "$command is linked with relro and now" \
        grep -q 'BIND_NOW\|FLAGS_1.*NOW' <<<"$(readelf -d "$unpacked/usr/bin/$command")"
    symbols=$(readelf -W --dyn-syms "$unpacked/usr/bin/$command")
    check "$command uses the stack protector" grep -q '__stack_chk_fail' <<<"$symbols"
    check "$command uses fortified libc calls" \
        grep -q '__[a-z0-9_]*_chk' <<<"$(grep -v __stack_chk_fail <<<"$symbols")"
done
description=$(field Description)
check "Description has a summary and a long text" test "$(wc -l <<<"$description")" -ge 3
check "Description lines fit 80 columns" test -z "$(awk 'length > 80' <<<"$description")"

# -- desktop entry, icons, metainfo
desktop=$usr/share/applications/$app_id.desktop
metainfo=$usr/share/metainfo/$app_id.metainfo.xml
check "desktop-file-validate finds nothing" test -z "$(desktop-file-validate "$desktop" 2>&1)"
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
check "the desktop entry's command ($exec_cmd) is installed" test -x "$usr/bin/$exec_cmd"
icon=$(sed -n 's/^Icon=//p' "$desktop")
icons=0
for png in "$usr"/share/icons/hicolor/*/apps/"$icon".png; do
    [ -f "$png" ] || continue
    icons=$((icons + 1))
    size=$(basename "$(dirname "$(dirname "$png")")")
    check "icon $size is a ${size/x/ x } RGBA PNG" \
        grep -q "PNG image data, ${size/x/ x }, 8-bit/color RGBA" <<<"$(file -b "$png")"
done
check "the desktop entry's icon ($icon) is in the hicolor theme, 48x48 among them" \
    test "$icons" -ge 6 -a -f "$usr/share/icons/hicolor/48x48/apps/$icon.png"
appstream=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || true
if grep -Eq '^[EWI]:|failed' <<<"$appstream"; then
    fail "appstreamcli validate --no-net: $appstream"
else
    pass "appstreamcli validate --no-net --pedantic: $(tail -n1 <<<"$appstream")"
fi
check "the metainfo launches the desktop entry" \
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo"
check "the metainfo's release is the project's version" \
    grep -q "<release version=\"$version\"" "$metainfo"

# -- manual pages
for command in tavro-zedi tavro-zedi-simdrive tavro-zedi-cli; do
    page=$usr/share/man/man1/$command.1.gz
    if [ ! -f "$page" ]; then
        fail "no manual page for $command"
        continue
    fi
    check "$command.1: groff -ww renders it without a warning" \
        test -z "$(zcat "$page" | groff -ww -man -Tutf8 -z 2>&1)"
    rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>"$build/man.err" | col -b)
    check "$command.1: man -l renders it without a warning" test ! -s "$build/man.err"
    check "$command.1: names the version" grep -q "Tavro Zedi $version" <<<"$rendered"
    options=$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/$command" --help |
        grep -oE -- '--[a-z][a-z-]+' | sort -u | grep -vx -- '--help-all' || true)
    missing=()
    for option in $options; do
        grep -q -- "$option" <<<"$rendered" || missing+=("$option")
    done
    check "$command.1: documents every option of --help (missing: ${missing[*]:-none})" \
        test -n "$options" -a ${#missing[@]} -eq 0
done

# -- the installed commands, headless
for binary in "$usr/bin/tavro-zedi" "$usr/bin/tavro-zedi-simdrive" "$usr/bin/tavro-zedi-cli"; do
    name=$(basename "$binary")
    check "$name is a stripped ELF program" grep -q "ELF.*, stripped" <<<"$(file -b "$binary")"
    check "$name carries no RPATH/RUNPATH" test -z "$(readelf -d "$binary" | grep -E 'R(UN)?PATH' || true)"
done
app=$usr/bin/tavro-zedi
headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
out=$("${headless[@]}" "$app" --version 2>&1) && status=0 || status=$?
check "tavro-zedi --version without a display prints \"tavro-zedi $version\" (got \"$out\", exit $status)" \
    test "$status" -eq 0 -a "$out" = "tavro-zedi $version"
out=$("${headless[@]}" "$app" --help 2>&1) && status=0 || status=$?
check "tavro-zedi --help without a display exits 0 (exit $status)" \
    test "$status" -eq 0 -a "$(grep -c -- --quit-after <<<"$out")" -ge 1

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=$PWD/$build/runtime
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi
QT_QPA_PLATFORM=offscreen timeout 120 "$app" --quit-after nine >/dev/null 2>"$build/bad.err" &&
    status=0 || status=$?
check "tavro-zedi --quit-after nine exits 1 with a message (exit $status)" \
    test "$status" -eq 1 -a "$(grep -c -- '--quit-after' "$build/bad.err")" -ge 1
# The deadline is generous: a loaded machine may take long to start it.
QT_QPA_PLATFORM=offscreen timeout 120 "$app" --simulate --quit-after 1500 >/dev/null \
    2>"$build/start.err" && status=0 || status=$?
check "tavro-zedi --simulate --quit-after 1500 (offscreen) starts and ends by itself (exit $status)" \
    test "$status" -eq 0 -a "$(grep -c 'simulated drive on /dev/pts/' "$build/start.err")" -ge 1
[ "$status" -eq 0 ] || cat "$build/start.err" >&2
# SIGTERM (a logout) closes the window as "Quit" does: exit 0. Sent once the
# program has its handler (SIGTERM is bit 15 of SigCgt).
# Started without a wrapper: the signal must reach the program itself.
QT_QPA_PLATFORM=offscreen "$app" --simulate >/dev/null 2>"$build/term.err" &
app_pid=$!
caught() {
    local mask
    mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$app_pid/status" 2>/dev/null) || return 1
    [ -n "$mask" ] && (((16#$mask >> 14) & 1))
}
alive() { kill -0 "$app_pid" 2>/dev/null; }
deadline=$((SECONDS + 120))
until caught || ! alive || [ $SECONDS -ge $deadline ]; do
    sleep 0.1
done
kill -TERM "$app_pid" 2>/dev/null || true
while alive && [ $SECONDS -lt $((deadline + 60)) ]; do
    sleep 0.1
done
alive && kill -KILL "$app_pid"
wait "$app_pid" && status=0 || status=$?
check "tavro-zedi ends with exit 0 on SIGTERM, as Quit does (exit $status)" test "$status" -eq 0

sim=$usr/bin/tavro-zedi-simdrive
usage=$("$sim" --help | head -n1) && status=0 || status=$?
check "tavro-zedi-simdrive --help names the installed command (got \"$usage\", exit $status)" \
    test "$status" -eq 0 -a "$usage" = "Usage: tavro-zedi-simdrive [options]"
# Emptied here, not only by the child's redirection: the child may not have
# reached it when the loop below first looks, and a previous run's device
# name would pass for this one's.
: >"$build/sim.out"
"$sim" --no-motion >"$build/sim.out" 2>"$build/sim.err" &
sim_pid=$!
deadline=$((SECONDS + 60))
while [ ! -s "$build/sim.out" ] && kill -0 "$sim_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
done
device=$(head -n1 "$build/sim.out")
check "tavro-zedi-simdrive prints its device ($device)" test -c "$device"
kill -TERM "$sim_pid" 2>/dev/null || true
wait "$sim_pid" && status=0 || status=$?
check "tavro-zedi-simdrive ends with exit 0 on SIGTERM (exit $status)" test "$status" -eq 0

# -- the command-line program, headless, against two simulated drives
cli=$usr/bin/tavro-zedi-cli
check "tavro-zedi-cli needs no Qt" test -z "$(ldd "$cli" | grep -i qt || true)"
out=$("${headless[@]}" "$cli" --version 2>&1) && status=0 || status=$?
check "tavro-zedi-cli --version prints \"tavro-zedi-cli (Tavro Zedi) $version\" (got \"$out\", exit $status)" \
    test "$status" -eq 0 -a "$out" = "tavro-zedi-cli (Tavro Zedi) $version"
"${headless[@]}" "$cli" frobnicate >/dev/null 2>&1 && status=0 || status=$?
check "tavro-zedi-cli with an unknown command exits 2 (exit $status)" test "$status" -eq 2
completion=$usr/share/bash-completion/completions/tavro-zedi-cli
# As bash-completion loads it at the first Tab after the command: the installed
# program is the one it asks.
offered=$(bash --norc -c 'source "$1"; COMP_LINE="$2 wr"; COMP_POINT=${#COMP_LINE}
    COMP_WORDS=("$2" wr); COMP_CWORD=1; _tavro_zedi_cli; echo "${COMPREPLY[*]}"' \
    completion "$completion" "$cli" 2>&1) || true
check "bash completes \"tavro-zedi-cli wr\" to write with the installed completion (got \"$offered\")" \
    test "$offered" = write
work=$PWD/$build/cli
rm -rf "$work"
mkdir -p "$work"
sim_pids=()
for drive in first second; do
    "$sim" --no-motion --link "$work/$drive" >/dev/null 2>"$work/$drive.err" &
    sim_pids+=($!)
done
deadline=$((SECONDS + 60))
while { [ ! -L "$work/first" ] || [ ! -L "$work/second" ]; } && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
done
run_cli() { "${headless[@]}" timeout 120 "$cli" "$@"; }
run_cli read --port "$work/first" -o "$work/tuning.txt" && status=0 || status=$?
check "tavro-zedi-cli read -o keeps the first drive's tuning (exit $status)" \
    test "$status" -eq 0 -a -s "$work/tuning.txt"
run_cli send --port "$work/second" t25 >/dev/null && run_cli send --port "$work/second" e99 >/dev/null
run_cli diff --port "$work/second" "$work/tuning.txt" >/dev/null && status=0 || status=$?
check "tavro-zedi-cli diff tells a retuned second drive apart (exit $status, 1 expected)" test "$status" -eq 1
run_cli write --port "$work/second" "$work/tuning.txt" --burn && status=0 || status=$?
check "tavro-zedi-cli write --burn gives it the first drive's tuning (exit $status)" test "$status" -eq 0
run_cli diff --port "$work/second" "$work/tuning.txt" >/dev/null && status=0 || status=$?
check "tavro-zedi-cli diff finds no difference after the write (exit $status)" test "$status" -eq 0
run_cli monitor --port "$work/first" --interval 30 --for 10 --csv "$work/log.csv" 2>"$work/monitor.err" &&
    status=0 || status=$?
rows=$(($(wc -l <"$work/log.csv") - 1))
# At 30 ms a 26-byte record at 9600 baud takes two ticks at most: 16.67 a second
# (166 in 10 s); a loaded machine may lose a few ticks.
check "tavro-zedi-cli monitor --for 10 --csv logs the records at the line bound ($rows rows, exit $status)" \
    test "$status" -eq 0 -a "$rows" -ge 130 -a ! -e "$work/log.csv.partial"
"${headless[@]}" "$cli" monitor --port "$work/first" --csv "$work/stopped.csv" 2>"$work/stopped.err" &
cli_pid=$!
deadline=$((SECONDS + 60))
while [ "$(cat "$work/stopped.csv.partial" 2>/dev/null | wc -l)" -lt 5 ] && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
done
kill -TERM "$cli_pid"
wait "$cli_pid" && status=0 || status=$?
check "tavro-zedi-cli monitor ends cleanly on SIGTERM, its rows under their name (exit $status)" \
    test "$status" -eq 0 -a -s "$work/stopped.csv" -a ! -e "$work/stopped.csv.partial" \
    -a "$(grep -c '(stopped)' "$work/stopped.err")" -eq 1
kill -TERM "${sim_pids[@]}" 2>/dev/null || true
wait "${sim_pids[@]}" || true

# -- publish as a service: the unit template, a user of its own in dialout, not root
unit=$usr/lib/systemd/system/tavro-zedi-publish@.service
check "the publish service template is installed (lib/systemd/system)" test -f "$unit"
check "the publish service runs as a user of its own in dialout, never root" \
    grep -qx 'DynamicUser=yes' "$unit" -a -n "$(grep -x 'SupplementaryGroups=dialout' "$unit")"
check "the publish service reads /etc/tavro-zedi/publish-NAME.conf" \
    grep -qx 'EnvironmentFile=/etc/tavro-zedi/publish-%i.conf' "$unit"
check "the example configuration of the publish service is installed" \
    test -f "$usr/share/doc/tavro-zedi/examples/publish-example.conf"
if command -v systemd-analyze >/dev/null; then
    # An instance of the template, as systemctl makes it; its command and
    # manual page are checked above, not in the system's folders.
    cp "$unit" "$build/tavro-zedi-publish@axis1.service"
    verified=$(systemd-analyze verify "$build/tavro-zedi-publish@axis1.service" 2>&1 |
        grep -v -e 'Command tavro-zedi-cli is not executable' -e "Command 'man tavro-zedi-cli(1)'" || true)
    check "systemd-analyze verify finds nothing in the publish service (${verified:-nothing})" \
        test -z "$verified"
fi

# -- the Windows zip: the .exe alone, its README and the licence
zip_name=tavro-zedi-cli-$version-windows-x86_64
zip_file=$build/$zip_name.zip
listed=$(unzip -Z1 "$zip_file" 2>/dev/null | grep -v '/$' | sort | tr '\n' ' ')
expected="$zip_name/LICENSE.txt $zip_name/README.txt $zip_name/tavro-zedi-cli.exe "
check "$zip_name.zip holds the .exe, README.txt and LICENSE.txt (got \"$listed\")" \
    test "$listed" = "$expected"
exe_dlls=$(unzip -p "$zip_file" "$zip_name/tavro-zedi-cli.exe" >"$build/zip.exe" &&
    x86_64-w64-mingw32-objdump -p "$build/zip.exe" | sed -n 's/^\tDLL Name: //p' | sort | tr '\n' ' ')
check "tavro-zedi-cli.exe needs only Windows' own DLLs ($exe_dlls)" \
    test -n "$exe_dlls" -a -z "$(tr ' ' '\n' <<<"$exe_dlls" | grep -i -e '^lib' -e 'gcc' -e 'stdc' -e 'pthread' || true)"
check "the zip's README.txt has Windows line ends" \
    test "$(unzip -p "$zip_file" "$zip_name/README.txt" | grep -c $'\r$')" -eq "$(wc -l <data/windows-README.txt)"

# -- the window's zip and installer: both programs, the README, the licence texts
win_name=tavro-zedi-$version-windows-x86_64
win_zip=$build/$win_name.zip
win_listed=$(unzip -Z1 "$win_zip" 2>/dev/null | grep -v '/$' | sort)
for file in tavro-zedi.exe tavro-zedi-cli.exe README.txt LICENSE.txt licenses/tavro-zedi-copyright.txt \
    licenses/qt/LGPL-3.0-only.txt licenses/qt/debian-copyright licenses/qcustomplot/GPL.txt; do
    check "$win_name.zip holds $file" grep -qx "$win_name/$file" <<<"$win_listed"
done
check "$win_name.zip holds no DLL" test -z "$(grep -i '\.dll$' <<<"$win_listed" || true)"
check "$win_name-setup.exe is a 64-bit Windows program" \
    sh -c "x86_64-w64-mingw32-objdump -f '$build/$win_name-setup.exe' | grep -q 'pei-x86-64'"

if [ "$failures" -ne 0 ]; then
    echo "check-install: $failures checks FAILED" >&2
    exit 1
fi
echo "check-install: all checks passed ($deb)"
