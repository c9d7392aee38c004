#!/usr/bin/env bash
# The bash completion of corvane-flash and corvane-target, asked of bash itself:
#   completion_test.sh COMPLETIONS_DIR CORVANE_FLASH CORVANE_TARGET
# complete -p names each program's function, a table of command lines gives
# what compgen offers, and every option each program's --help lists is offered.
set -o pipefail
completions=$1 flash=$2 target=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# shellcheck source=/dev/null
source "$completions/corvane-flash" && source "$completions/corvane-target" || exit 1

# A corvane-flash that lists two ports, so the ports offered are known.
printf '#!/bin/sh\n[ "$1" = ports ] && printf "/dev/ttyUSB0\\n/dev/serial/by-id/usb-FTDI_A-if00-port0\\n"\n' \
  >"$work/corvane-flash"
chmod +x "$work/corvane-flash"
touch "$work/firmware.cry" "$work/flash.log"
mkdir "$work/line"

check() {  # WHAT EXPECTED GOT
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n  expected: %s\n  got:      %s\n' "$1" "$2" "$3"
  fi
}

# offered FUNCTION WORD...: what the completion offers for the last word, sorted, on one line.
offered() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

check "complete -p corvane-flash" "complete -F _corvane_flash corvane-flash" \
  "$(complete -p corvane-flash)"
check "complete -p corvane-target" "complete -F _corvane_target corvane-target" \
  "$(complete -p corvane-target)"

f=$work/corvane-flash
# words (the last one is being completed) | what is offered
while IFS='|' read -r words expected; do
  [ -n "$words" ] || continue
  eval "set -- $words"
  check "corvane-flash: $words" "$expected" "$(offered _corvane_flash "$f" "$@")"
done <<CASES
''|capture erase ports program reset station
p|ports program
--baud 9600 pro|program
--port /dev/ttyUSB0 r|reset
program --e|--erase
capture --e|
program x --erase ''|all data program
--erase a|all
erase ''|all data program
station x --w|--wait --watch
station x --no|--no-reset
--port ''|/dev/serial/by-id/usb-FTDI_A-if00-port0 /dev/ttyUSB0
-p /dev/tty|/dev/ttyUSB0
--port = ''|/dev/serial/by-id/usb-FTDI_A-if00-port0 /dev/ttyUSB0
--progress ''|always auto never
--progress = n|never
--watch $work/l|$work/line
--log $work/fl|$work/flash.log
program $work/fi|$work/firmware.cry
--port = /dev/ttyUSB0 capture ''|
CASES

while IFS='|' read -r words expected; do
  [ -n "$words" ] || continue
  eval "set -- $words"
  check "corvane-target: $words" "$expected" "$(offered _corvane_target corvane-target "$@")"
done <<CASES
--li|--link
--next|--next-board-after --next-id
--link $work/fi|$work/firmware.cry
--silent ''|
--id = ''|
CASES

# Every option of --help is offered where it may stand.
options_of() { "$1" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z0-9-]*' | tr -d ' ,' | sort -u; }
flash_offered=$(for words in "-" "program x -" "station x -"; do
  eval "set -- $words"
  offered _corvane_flash "$f" "$@" | tr ' ' '\n'
done | sort -u)
missing=$(comm -23 <(options_of "$flash") <(echo "$flash_offered") | tr '\n' ' ')
check "corvane-flash --help's options offered" "" "$missing"
missing=$(comm -23 <(options_of "$target") <(offered _corvane_target corvane-target - | tr ' ' '\n' | sort -u) | tr '\n' ' ')
check "corvane-target --help's options offered" "" "$missing"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
