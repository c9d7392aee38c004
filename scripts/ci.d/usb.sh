#!/usr/bin/env bash
# corvane-flash and the window on a real USB-serial driver (tests/usb): each
# test boots a QEMU guest of its own, in parallel, where ftdi_sio serves an
# emulated FTDI adapter (tests/usb/corvane-usb-guest). The first run downloads
# the guest's kernel and udev from Debian's archive into a cache folder;
# where that cannot be done the tests are skipped, each saying why.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
dir=${USB_BUILD_DIR:-$root/build/release}
start=$SECONDS
status=0
ctest --test-dir "$dir" -L usb --output-on-failure -j "$corvane_jobs" --timeout 900 || status=$?
log=$dir/Testing/Temporary/LastTest.log
if grep -qE "usb guest:|not built yet" "$log" 2>/dev/null; then
  echo "== skipped:"
  grep -hE "usb guest:|not built yet" "$log" | sort -u | sed 's/^/  /'
fi
echo "== usb tests: $((SECONDS - start)) s"
exit $status
