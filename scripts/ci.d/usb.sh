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
# The whole run's log, kept apart from a run again below.
log=$dir/Testing/Temporary/WholeUsbRun.log
cp "$dir/Testing/Temporary/LastTest.log" "$log"
# QEMU itself has now and then died of a signal as an adapter was pulled out
# mid-transfer: a test under which it did is run again once, and named.
if [ "$status" -ne 0 ]; then
  status=0
  rerun_emulator_failures "$dir" "$qemu_crashed" "QEMU" --timeout 900 || status=$?
fi
if grep -qE "usb guest:|not built yet" "$log" 2>/dev/null; then
  echo "== skipped:"
  grep -hE "usb guest:|not built yet" "$log" | sort -u | sed 's/^/  /'
fi
echo "== usb tests: $((SECONDS - start)) s"
exit $status
