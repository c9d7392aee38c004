#!/usr/bin/env bash
# Starts the real program under Xvfb, at 100 % and at 200 %, and checks that
# its window came up with the size of its layout (829 x 434, twice that at
# 200 %) and that its captions are drawn at the scale: the ink of
# "Comms Port:" is 9 px tall at 100 % (the bitmap strike) and about 18 px at
# 200 % (a scalable face), not the strike's 9 px spread apart.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
program=${CORVANE_TEST_WINDOW:-$root/build/release/tests/window/corvane-test-window}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ink PNG SCALE: the size of what is drawn in the "Comms Port:" label
# (16, 8, 76 x 16 in the layout), as "W by H".
# (pamfile reads only a header: it is given files, so that nothing before it
# in a pipe dies of a closed pipe.)
ink() {
  local s=$2
  pngtopam "$1" | pamcut -left $((16 * s)) -top $((8 * s)) -width $((76 * s)) -height $((16 * s)) |
    ppmtopgm | pamthreshold -simple -threshold 0.5 2>/dev/null | pnmcrop -white >"$work/ink.pam" 2>/dev/null
  pamfile "$work/ink.pam" | grep -oE '[0-9]+ by [0-9]+'
}

for scale in 1 2; do
  shot=$work/shot-$scale.png
  timeout 120 "$root/tests/window/tools/corvane-screenshot" --scale "$scale" "$shot" "$program"
  pngtopam "$shot" >"$work/shot.pam"
  size=$(pamfile "$work/shot.pam" | grep -oE '[0-9]+ by [0-9]+')
  want="$((829 * scale)) by $((434 * scale))"
  [ "$size" = "$want" ] || { echo "window screenshot at ${scale}00 % is $size, not $want" >&2; exit 1; }
  read -r width _ height < <(ink "$shot" "$scale")
  low=$((9 * scale - scale + 1)) high=$((9 * scale + scale - 1))
  if [ "$height" -lt "$low" ] || [ "$height" -gt "$high" ]; then
    echo "\"Comms Port:\" at ${scale}00 % is drawn ${width} x ${height} px, not about $((9 * scale)) px tall" >&2
    exit 1
  fi
  echo "window screenshot at ${scale}00 %: $size, \"Comms Port:\" drawn ${width} x ${height} px"
done
