# Sourced (not run) by the scripts that run programs under Wine: one place for
# the prefix they share and for wineboot's quirks.

# wine_env PREFIX: a quiet 64-bit prefix in PREFIX, without the Mono and Gecko
# installers (the programs need neither).
wine_env() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# wine_prefix_ready WHO: creates the prefix when it is missing and leaves one
# persistent wine server for it, so that each program does not start its own.
# Exits, WHO saying why, when the prefix could not be created.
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
  [ -f "$WINEPREFIX/system.reg" ] || {
    echo "$1: could not create the Wine prefix" >&2
    exit 1
  }
  # After the prefix is written out; its own output (an object dump when it is
  # stopped) is of no interest.
  wineserver -w
  wineserver -p >/dev/null 2>&1
}
