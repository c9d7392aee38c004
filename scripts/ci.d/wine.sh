#!/usr/bin/env bash
# Cross-builds the Qt-free layers and their tests for Windows with mingw-w64
# and runs the tests under Wine, on a COM pair linked to pseudo-terminals,
# then corvane-flash.exe against a target that vanishes mid-run (about half a
# minute on a fast machine, a few minutes on two cores).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
# The simulated target of the normal build when there is one.
if [ -z "${CORVANE_TARGET:-}" ] && [ -x "$root/build/release/tools/corvane-target" ]; then
  export CORVANE_TARGET=$root/build/release/tools/corvane-target
fi
exec "$root/scripts/corvane-wine-test" "${WINE_BUILD_DIR:-$root/build/mingw}"
