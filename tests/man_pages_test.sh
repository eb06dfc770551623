#!/usr/bin/env bash
# The man pages render without a warning, as man -l shows them in a UTF-8
# terminal and as they print: groff -man -ww with the utf8 and ps devices.
#
#   man_pages_test.sh PAGE...
#
# groff itself exits 0 on a warning, so its standard error is what counts.
# Without groff the test is skipped (exit 77) with the reason, except where
# the environment sets CI: there it fails.
set -euo pipefail

(($# > 0)) || { echo "usage: $0 PAGE..." >&2; exit 64; }
if ! command -v groff >/dev/null; then
  if [[ -n ${CI-} ]]; then
    echo "FAIL: groff is missing (groff-base; bash .ci/deps installs it)" >&2
    exit 1
  fi
  echo "SKIP: groff is missing (groff-base; bash .ci/deps installs it)"
  exit 77
fi
export LC_ALL=C.UTF-8
failed=0
for page in "$@"; do
  for device in utf8 ps; do
    if ! warnings=$(groff -man -T"$device" -ww -z "$page" 2>&1) ||
        [[ -n $warnings ]]; then
      echo "FAIL: $(basename "$page") on $device:" >&2
      echo "$warnings" >&2
      failed=1
    fi
  done
done
((failed == 0)) && echo "$# pages render without warnings"
exit "$failed"
