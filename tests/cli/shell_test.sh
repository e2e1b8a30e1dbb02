#!/usr/bin/env bash
# tavro-zedi-cli as a shell user meets it: bash's completion from the script
# the package installs, the port of TAVRO_ZEDI_PORT, and --json read by
# Python's own JSON tool.
#   shell_test.sh SCENARIO CLI SIMDRIVE COMPLETION_SCRIPT
# SCENARIO: Completion, PortFromTheEnvironment or JsonParses.
set -uo pipefail
scenario=${1:?scenario}
cli=${2:?the program}
simdrive=${3:?the simulated drive}
script=${4:?the completion script}
work=$(mktemp -d "${TMPDIR:-/tmp}/tz-shell-$scenario.XXXXXX")
failures=0
sim_pid=

cleanup() {
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# A simulated drive behind $work/drive, at rest.
start_drive() {
  "$simdrive" --link "$work/drive" --no-motion >/dev/null 2>"$work/sim.err" &
  sim_pid=$!
  local deadline=$((SECONDS + 60))
  until [ -e "$work/drive" ]; do
    ((SECONDS < deadline)) || { fail "no simulated drive: $(cat "$work/sim.err")"; exit 1; }
    sleep 0.1
  done
}

# What bash offers for a command line typed up to its end, as it would at a Tab.
completed() {
  local typed=$1
  # shellcheck disable=SC2016
  PATH="$work/bin:$PATH" bash --norc -c '
    source "$1"
    line=$2
    COMP_LINE=$line
    COMP_POINT=${#line}
    # Words as bash cuts them for completion: at blanks, and at ":" and "=" as words
    # of their own.
    read -r -a COMP_WORDS <<<"$(sed -e "s/\([:=]\)/ \1 /g" <<<"$line")"
    [ "${line: -1}" = " " ] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _tavro_zedi_cli
    # bash puts the offer in place of the last word
    for word in "${COMPREPLY[@]}"; do
      echo "${line%"${COMP_WORDS[COMP_CWORD]}"}$word"
    done' completion "$script" "$typed"
}

case $scenario in
Completion)
  mkdir -p "$work/bin"
  ln -s "$cli" "$work/bin/tavro-zedi-cli"
  [ "$(completed 'tavro-zedi-cli wr')" = "tavro-zedi-cli write" ] ||
    fail "a command: $(completed 'tavro-zedi-cli wr')"
  [ "$(completed 'tavro-zedi-cli write --dr')" = "tavro-zedi-cli write --dry-run" ] ||
    fail "an option: $(completed 'tavro-zedi-cli write --dr')"
  [ "$(completed 'tavro-zedi-cli jog f')" = "tavro-zedi-cli jog forward" ] ||
    fail "a word: $(completed 'tavro-zedi-cli jog f')"
  # Every command the help lists, none it does not.
  listed=$("$cli" --help | sed -n '/^Commands:/,/^$/p' | grep -oE '^  [a-z|]+' |
    tr -d ' ' | tr '|' '\n' | sort)
  offered=$(completed 'tavro-zedi-cli ' | sed 's/^tavro-zedi-cli //' | grep -v '^--' | sort)
  [ "$listed" = "$offered" ] || fail "the commands offered are not the help's:"$'\n'"$offered"$'\n'"---"$'\n'"$listed"
  # A name with a colon in it comes back whole, although bash cut it at the
  # colon: from a stand-in for the program that offers one.
  rm "$work/bin/tavro-zedi-cli"
  printf '#!/bin/sh\necho usb:A10K3Z\n' >"$work/bin/tavro-zedi-cli"
  chmod +x "$work/bin/tavro-zedi-cli"
  for typed in 'tavro-zedi-cli read --port u' 'tavro-zedi-cli read --port usb:' \
    'tavro-zedi-cli read --port usb:A1'; do
    out=$(completed "$typed")
    [ "$out" = "tavro-zedi-cli read --port usb:A10K3Z" ] || fail "\"$typed\" became \"$out\""
  done
  ;;
PortFromTheEnvironment)
  start_drive
  out=$(TAVRO_ZEDI_PORT=$work/drive "$cli" info 2>"$work/err") ||
    fail "info with TAVRO_ZEDI_PORT: exit $?: $(cat "$work/err")"
  [ "$out" = "FW:2.10 sim" ] || fail "info with TAVRO_ZEDI_PORT said \"$out\""
  TAVRO_ZEDI_PORT=/nonexistent/tty "$cli" info --port "$work/drive" >/dev/null 2>"$work/err" ||
    fail "an explicit --port did not win: $(cat "$work/err")"
  env -u TAVRO_ZEDI_PORT "$cli" info >/dev/null 2>"$work/err"
  status=$?
  [ "$status" -eq 2 ] && grep -q "TAVRO_ZEDI_PORT" "$work/err" ||
    fail "no port at all: exit $status, $(cat "$work/err")"
  ;;
JsonParses)
  start_drive
  for command in "read" "info" "ports"; do
    if [ "$command" = ports ]; then
      args=(ports --json)
    else
      args=("$command" --port "$work/drive" --json)
    fi
    "$cli" "${args[@]}" >"$work/$command.json" 2>"$work/err" || fail "$command --json: $(cat "$work/err")"
    python3 -m json.tool "$work/$command.json" >/dev/null 2>"$work/json.err" ||
      fail "$command --json is no JSON: $(cat "$work/json.err")"
  done
  ;;
*)
  fail "no scenario $scenario"
  ;;
esac
exit $((failures > 0))
