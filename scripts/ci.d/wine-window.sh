#!/usr/bin/env bash
# The whole program for Windows: Qt cross-built from Debian's source when the
# cache lacks it (about 12 minutes on two cores, once; later runs reuse it),
# the programs, the deployed folder and the installer; then the window under
# Wine on Xvfb: screenshot, end to end against corvane-target on COM5, the
# installer installed silently (a minute or two once Qt is cached).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
dir=${WINDOWS_BUILD_DIR:-$root/build/windows}
"$root/scripts/corvane-windows" "$dir"
# The simulated target of the normal build when there is one.
if [ -z "${CORVANE_TARGET:-}" ] && [ -x "$root/build/release/tools/corvane-target" ]; then
  export CORVANE_TARGET=$root/build/release/tools/corvane-target
fi
exec "$root/tests/wine/corvane-wine-window" "$dir"
