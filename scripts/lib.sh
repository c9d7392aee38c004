# Sourced, not run, by the project's scripts: the repository root, the job
# count, the checks for the tools a script needs, configure-and-build, and the
# Wine prefix the Windows checks share.
#   . "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck shell=bash

# The repository, wherever the script is started from.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The sourcing script's name, for its messages.
corvane_script=$(basename "${BASH_SOURCE[1]:-corvane}")

# die MESSAGE...: says it, as the script, and ends the script.
die() {
  echo "$corvane_script: $*" >&2
  exit 1
}

# How many jobs a build or a test run starts: CORVANE_JOBS when it is set,
# otherwise one per core.
if [ -n "${CORVANE_JOBS:-}" ]; then
  [[ $CORVANE_JOBS =~ ^[1-9][0-9]*$ ]] ||
    die "CORVANE_JOBS is a number of jobs, 1 or more, not '$CORVANE_JOBS'"
  corvane_jobs=$CORVANE_JOBS
else
  corvane_jobs=$(nproc)
fi

# need TOOL...: each is on PATH, or the script ends naming the missing one.
need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null ||
      die "$tool is missing (scripts/corvane-install-deps test installs it)"
  done
}

# absolute PATH: PATH made absolute; a relative one counts from the current
# folder, as for any command. (Defaults are in the repository's build/.)
absolute() {
  case $1 in
    /*) echo "$1" ;;
    *) echo "$PWD/$1" ;;
  esac
}

# configure_and_build DIR [CMAKE_ARGUMENT...]: configures DIR (Ninja,
# RelWithDebInfo) and builds it with $corvane_jobs jobs.
configure_and_build() {
  local dir=$1
  shift
  need cmake ninja
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" --parallel "$corvane_jobs"
}

# wine_env PREFIX: a quiet 64-bit Wine prefix in PREFIX, without the Mono and
# Gecko installers (the programs need neither).
wine_env() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# wine_prefix_ready: creates the prefix when it is missing and leaves one
# persistent wine server for it, so that each program does not start its own.
wine_prefix_ready() {
  # wineboot now and then exits non-zero although it wrote the prefix, and once
  # in a while it does not finish it: what counts is the prefix, with one retry.
  local _
  for _ in 1 2; do
    [ -f "$WINEPREFIX/system.reg" ] && break
    echo "== creating the Wine prefix"
    wine wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
  done
  [ -f "$WINEPREFIX/system.reg" ] || die "could not create the Wine prefix"
  # After the prefix is written out; its own output (an object dump when it is
  # stopped) is of no interest.
  wineserver -w
  wineserver -p >/dev/null 2>&1
}

# emulator_failures DIR REGEX: the tests of the last ctest run in DIR that
# failed with output matching REGEX (Python's syntax), one name a line, when
# every test that failed did; nothing otherwise.
emulator_failures() {
  local temporary=$1/Testing/Temporary
  [ -f "$temporary/LastTestsFailed.log" ] || return 0
  python3 - "$temporary/LastTest.log" "$temporary/LastTestsFailed.log" "$2" <<'PY'
import re, sys
text = open(sys.argv[1], errors="replace").read()
failed = sum(1 for line in open(sys.argv[2]) if line.strip())
names = []
for block in re.split(r"\n(?=\d+/\d+ Testing: )", text):
    test = re.search(r"^\d+/\d+ Testing: (.*?)(?:  # .*)?$", block, re.M)
    output = re.search(r"\nOutput:\n-+\n(.*?)<end of output>", block, re.S)
    if test and output and "\nTest Failed." in block and re.search(sys.argv[3], output.group(1)):
        names.append(test.group(1))
if names and len(names) == failed:
    print("\n".join(names))
PY
}

# rerun_emulator_failures DIR REGEX WHAT [CTEST-ARGS...]: after a ctest run in
# DIR that failed, when every failed test failed in WHAT (the emulator its
# output names by REGEX, not the program under test), names them and runs them
# once more; its status is that run's. 1, running nothing, when anything else
# failed: a test that ran and failed stays failed.
rerun_emulator_failures() {
  local dir=$1 regex=$2 what=$3
  shift 3
  local again
  mapfile -t again < <(emulator_failures "$dir" "$regex")
  [ "${#again[@]}" -gt 0 ] || return 1
  echo "== $what failed under ${#again[@]} test(s), run again once:"
  printf '  %s\n' "${again[@]}"
  ctest --test-dir "$dir" --output-on-failure --rerun-failed "$@"
}

# What the emulator's failure looks like in a test's output: Wine that ended
# a program before its main (no output at all).
wine_unstarted='\A\s*\Z'
