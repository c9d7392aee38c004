#!/usr/bin/env bash
# Builds the Debian package from a clean folder, unpacks it into a throwaway
# root and checks what a user would get: the programs run from there and print
# the package's version, the desktop entry and the metadata validate, every man
# page shows the options its program's --help shows, and lintian finds no error
# and no warning.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
dir=${PACKAGE_BUILD_DIR:-$root/build/package}
unpacked=$(mktemp -d)
errors=$(mktemp)
trap 'rm -rf "$unpacked" "$errors"' EXIT
fail() { die "$@"; }

deb=$("$root/scripts/corvane-package" "$dir" | tail -n 1)
version=$(sed -nE 's/^project\(corvane .*VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no version in the top CMakeLists.txt"
[ "$(basename "$deb")" = "corvane_${version}_amd64.deb" ] || fail "$(basename "$deb") is not corvane_${version}_amd64.deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's Version is not $version"
echo "package: $(basename "$deb")"

dpkg-deb -x "$deb" "$unpacked"
bin=$unpacked/usr/bin
programs=(corvane corvane-flash corvane-target)
for program in "${programs[@]}"; do
  [ -x "$bin/$program" ] || fail "usr/bin/$program is missing"
done

# The window program answers --help and --version without a display.
export QT_QPA_PLATFORM=offscreen
# What a program prints on stdout; stderr is shown when it fails.
run() {
  timeout 30 "$@" </dev/null 2>"$errors" || fail "$(basename "$1") ${*:2} failed ($?): $(cat "$errors")"
}
for program in corvane corvane-flash; do
  out=$(run "$bin/$program" --version)
  grep -qF "$version" <<<"$out" || fail "$program --version does not print $version: $out"
  run "$bin/$program" --help >/dev/null
  echo "package: $program --version: $(head -n 1 <<<"$out")"
done

desktop-file-validate "$unpacked/usr/share/applications/corvane.desktop"
metainfo=("$unpacked"/usr/share/metainfo/*.metainfo.xml)
[ -e "${metainfo[0]}" ] || fail "no metainfo file"
appstreamcli validate --no-net "${metainfo[@]}"
grep -qF "version=\"$version\"" "${metainfo[@]}" || fail "the metainfo does not name release $version"

# Every long option --help lists is on the man page as man shows it.
for program in "${programs[@]}"; do
  page=$unpacked/usr/share/man/man1/$program.1.gz
  [ -e "$page" ] || fail "no man page for $program"
  help_options=$(run "$bin/$program" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
  [ -n "$help_options" ] || fail "$program --help lists no options"
  shown=$(LC_ALL=C MANWIDTH=200 man --no-hyphenation --no-justification -l "$page" 2>&1)
  missing=$(comm -23 <(echo "$help_options") <(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$shown" | sort -u))
  [ -z "$missing" ] || fail "the man page of $program lacks: $(tr "\n" " " <<<"$missing")"
  echo "package: man page of $program shows its $(wc -l <<<"$help_options") options"
done

# Accepted, as information only (not failing): binary-has-unneeded-section
# .comment (the compiler's identification, which CPack's strip keeps).
lintian --fail-on error,warning --info "$deb"
echo "package: lintian found no error and no warning"
