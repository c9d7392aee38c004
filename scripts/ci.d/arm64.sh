#!/usr/bin/env bash
# Cross-builds corvane-flash, corvane-target, the Qt-free layers and their tests
# for arm64 and runs the tests under qemu-aarch64, pseudo-terminals and the
# programs the tests start included (about a minute on a fast machine, a few
# on two cores).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
exec "$root/scripts/corvane-arm64-test" "${ARM64_BUILD_DIR:-$root/build/arm64}"
