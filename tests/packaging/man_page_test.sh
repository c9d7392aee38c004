#!/usr/bin/env bash
# A man page's source names every option its program's --help lists, as an
# option (in bold: *--port*), so that none is left out of the manual:
#   man_page_test.sh PROGRAM PAGE.scd
set -o pipefail
program=$1 page=$2
options=$("$program" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z0-9-]*' | tr -d ' ,' | sort -u)
[ -n "$options" ] || { echo "$program --help lists no options"; exit 1; }
passed=0 failed=0
for option in $options; do
  if grep -qF -- "*$option*" "$page"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $(basename "$page") does not show $option"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
