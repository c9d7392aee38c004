#!/usr/bin/env bash
# Cross-builds the Qt-free layers and their tests for Windows with mingw-w64
# and runs the tests under Wine, on a COM pair linked to pseudo-terminals
# (about half a minute on a fast machine, a few minutes on two cores).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
exec "$root/scripts/corvane-wine-test" "${WINE_BUILD_DIR:-$root/build/mingw}"
