#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time. A crash, a
# broken invariant or a sanitizer report fails. FUZZ_SECONDS overrides the
# time per target.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
dir=${FUZZ_BUILD_DIR:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=(corvane-fuzz-line-handling corvane-fuzz-line-reception)

need clang++
configure_and_build "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_WERROR=ON \
  -DCORVANE_SANITIZE=address,undefined -DCORVANE_WINDOW=OFF -DCORVANE_TESTS=OFF -DCORVANE_FUZZ=ON

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in "${targets[@]}"; do
  corpus="$dir/corpus/$target"
  artifacts="$dir/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  echo "-- $target for ${seconds} s"
  # Crashing inputs land in $artifacts; the corpus is kept between runs in the build directory.
  log="$dir/$target.log"
  if ! "$dir/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "FAILED: $target; the crashing input is in $artifacts" >&2
    exit 1
  fi
  tail -n 12 "$log"
done
