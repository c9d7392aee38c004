#!/usr/bin/env bash
# Starts the real program under Xvfb and checks that its window came up with
# the size of its layout (829 x 434).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
shot=$(mktemp --suffix=.png)
pam=$(mktemp --suffix=.pam)
trap 'rm -f "$shot" "$pam"' EXIT
timeout 120 "$root/scripts/corvane-screenshot" "$shot" "$root/build/release/tests/window/corvane-test-window"
pngtopam "$shot" >"$pam"
size=$(pamfile "$pam" | grep -oE '[0-9]+ by [0-9]+')
[ "$size" = "829 by 434" ] || { echo "window screenshot is $size, not 829 by 434" >&2; exit 1; }
echo "window screenshot: $size"
