#!/usr/bin/env bash
# Builds the Debian packages from clean folders (scripts/corvane-package: corvane
# and corvane-flash for this machine, corvane-flash for arm64) and checks what a
# user would get: each package holds exactly its files, corvane-flash depends on
# no Qt library and corvane on the same release of corvane-flash; unpacked into
# a throwaway root, the programs run from there (the arm64 ones under
# qemu-aarch64) and print the packages' version, the desktop entry and the
# metadata validate, every man page shows the options its program's --help
# shows; and lintian finds no error and no warning in any package.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
dir=${PACKAGE_BUILD_DIR:-$root/build/package}
unpacked=$(mktemp -d)
errors=$(mktemp)
trap 'rm -rf "$unpacked" "$errors"' EXIT
fail() { die "$@"; }
need qemu-aarch64 readelf lintian desktop-file-validate appstreamcli man
# The window program answers --help and --version without a display.
export QT_QPA_PLATFORM=offscreen

"$root/scripts/corvane-package" --arm64 "$dir" >/dev/null
version=$(sed -nE 's/^project\(corvane .*VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no version in the top CMakeLists.txt"
native=$(dpkg --print-architecture)
window=$dir/corvane_${version}_${native}.deb
flash=$dir/corvane-flash_${version}_${native}.deb
flash_arm64=$dir/corvane-flash_${version}_arm64.deb
for deb in "$window" "$flash" "$flash_arm64"; do
  [ -e "$deb" ] || fail "no $(basename "$deb") in $dir: $(ls "$dir")"
done

# field DEB NAME: a field of the package's control file.
field() { dpkg-deb -f "$1" "$2"; }
# The names a Depends field gives, one a line (versions and alternatives' bars dropped).
depends_names() { field "$1" Depends | tr ',|' '\n' | sed -E 's/\(.*\)//; s/:[a-z0-9-]+//; s/[[:space:]]//g' | grep .; }
# The regular files and links a package holds, one a line, sorted.
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort; }

flash_files="usr/bin/corvane-flash
usr/bin/corvane-target
usr/share/bash-completion/completions/corvane-flash
usr/share/bash-completion/completions/corvane-target
usr/share/doc/corvane-flash/changelog.gz
usr/share/doc/corvane-flash/copyright
usr/share/man/man1/corvane-flash.1.gz
usr/share/man/man1/corvane-target.1.gz"
window_files="usr/bin/corvane
usr/share/applications/corvane.desktop
usr/share/doc/corvane/changelog.gz
usr/share/doc/corvane/copyright
usr/share/icons/hicolor/64x64/apps/corvane.png
usr/share/icons/hicolor/scalable/apps/corvane.svg
usr/share/man/man1/corvane.1.gz
usr/share/metainfo/net.corvane.utility.metainfo.xml"

# check_control DEB NAME ARCH FILES: the package's name, version, architecture and files.
check_control() {
  local deb=$1 name=$2 arch=$3 files=$4 got
  [ "$(field "$deb" Package)" = "$name" ] || fail "$(basename "$deb") is not the package $name"
  [ "$(field "$deb" Version)" = "$version" ] || fail "$(basename "$deb")'s Version is not $version"
  [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb")'s Architecture is not $arch"
  got=$(contents "$deb")
  [ "$got" = "$(sort <<<"$files")" ] ||
    fail "$(basename "$deb") does not hold exactly its files:"$'\n'"$(diff <(sort <<<"$files") <(echo "$got"))"
  echo "package: $(basename "$deb"): $(wc -l <<<"$got") files; Depends: $(field "$deb" Depends)"
}
check_control "$window" corvane "$native" "$window_files"
check_control "$flash" corvane-flash "$native" "$flash_files"
check_control "$flash_arm64" corvane-flash arm64 "$flash_files"

# The headless package names no Qt library, and its programs load none.
for deb in "$flash" "$flash_arm64"; do
  qt=$(depends_names "$deb" | grep -i 'qt' || true)
  [ -z "$qt" ] || fail "$(basename "$deb") depends on Qt: $qt"
  rm -rf "$unpacked/elf" && dpkg-deb -x "$deb" "$unpacked/elf"
  for program in corvane-flash corvane-target; do
    needed=$(readelf -d "$unpacked/elf/usr/bin/$program" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p')
    [ -n "$needed" ] || fail "$program in $(basename "$deb") needs no library at all?"
    ! grep -qi 'qt' <<<"$needed" || fail "$program in $(basename "$deb") loads Qt: $needed"
  done
done
echo "package: corvane-flash ($native, arm64) depends on no Qt library and its programs load none"
depends_names "$window" | grep -qx corvane-flash || fail "corvane does not depend on corvane-flash"
field "$window" Depends | grep -qF "corvane-flash (= $version)" ||
  fail "corvane does not depend on corvane-flash (= $version): $(field "$window" Depends)"
echo "package: corvane depends on corvane-flash (= $version)"

# What a command prints on stdout; stderr is shown when it fails.
run() {
  timeout 60 "$@" </dev/null 2>"$errors" || fail "${*##*/} failed ($?): $(cat "$errors")"
}

# check_programs ROOT RUNNER... -- PROGRAM...: each program of the unpacked ROOT
# answers --help and prints the version (started through RUNNER, if any); its
# man page shows every long option its --help lists, as man shows the page.
check_programs() {
  local root_dir=$1 runner=() program out page help_options shown missing
  shift
  while [ "$1" != -- ]; do runner+=("$1"); shift; done
  shift
  for program; do
    [ -x "$root_dir/usr/bin/$program" ] || fail "usr/bin/$program is missing"
    out=$(run "${runner[@]}" "$root_dir/usr/bin/$program" --version)
    grep -qF "$version" <<<"$out" || fail "$program --version does not print $version: $out"
    echo "package: $program --version${runner:+ (under ${runner[0]##*/})}: $(head -n 1 <<<"$out")"
    page=$root_dir/usr/share/man/man1/$program.1.gz
    [ -e "$page" ] || fail "no man page for $program"
    help_options=$(run "${runner[@]}" "$root_dir/usr/bin/$program" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
    [ -n "$help_options" ] || fail "$program --help lists no options"
    shown=$(LC_ALL=C MANWIDTH=200 man --no-hyphenation --no-justification -l "$page" 2>&1)
    missing=$(comm -23 <(echo "$help_options") <(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$shown" | sort -u))
    [ -z "$missing" ] || fail "the man page of $program lacks: $(tr "\n" " " <<<"$missing")"
    echo "package: man page of $program${runner:+ (${root_dir##*/})} shows its $(wc -l <<<"$help_options") options"
  done
}

# This machine's two packages, unpacked together as apt would install them.
dpkg-deb -x "$window" "$unpacked/native"
dpkg-deb -x "$flash" "$unpacked/native"
check_programs "$unpacked/native" -- corvane corvane-flash corvane-target
desktop-file-validate "$unpacked/native/usr/share/applications/corvane.desktop"
metainfo=("$unpacked"/native/usr/share/metainfo/*.metainfo.xml)
[ -e "${metainfo[0]}" ] || fail "no metainfo file"
appstreamcli validate --no-net "${metainfo[@]}"
grep -qF "version=\"$version\"" "${metainfo[@]}" || fail "the metainfo does not name release $version"

# The arm64 package, its programs under qemu-user with the cross C library.
dpkg-deb -x "$flash_arm64" "$unpacked/arm64"
check_programs "$unpacked/arm64" qemu-aarch64 -L /usr/aarch64-linux-gnu -- corvane-flash corvane-target

# Accepted, as information only (not failing): binary-has-unneeded-section
# .comment (the compiler's identification, which CPack's strip keeps).
for deb in "$window" "$flash" "$flash_arm64"; do
  lintian --fail-on error,warning --info "$deb"
  echo "package: lintian found no error and no warning in $(basename "$deb")"
done
