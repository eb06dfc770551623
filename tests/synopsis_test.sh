#!/usr/bin/env bash
# The command's synopsis is one text: the README's block under "The
# command", the usage lines that `quorl --help` begins with, and the
# SYNOPSIS of quorl(1) as man shows it give the same lines.
#
#   synopsis_test.sh README QUORL_COMMAND MAN_PAGE
#
# Without groff the test is skipped (exit 77) with the reason, except where
# the environment sets CI: there it fails.
set -euo pipefail

(($# == 3)) || { echo "usage: $0 README QUORL_COMMAND MAN_PAGE" >&2; exit 64; }
readme=$1 quorl=$2 page=$3
if ! command -v groff >/dev/null; then
  if [[ -n ${CI-} ]]; then
    echo "FAIL: groff is missing (groff-base; bash .ci/deps installs it)" >&2
    exit 1
  fi
  echo "SKIP: groff is missing (groff-base; bash .ci/deps installs it)"
  exit 77
fi
export LC_ALL=C

# The first code block after the heading "## The command".
from_readme=$(awk '
  /^## / { in_section = ($0 == "## The command") ; next }
  in_section && /^```/ { if (in_block) exit; in_block = 1; next }
  in_block { print }' "$readme")

# The lines from "Usage:" to the first empty one, without their lead-ins.
from_help=$("$quorl" --help | awk '
  NR == 1 && !/^Usage: / { exit }
  /^$/ { exit }
  { sub(/^(Usage:|  or:) +/, ""); print }')

# The section as plain text, without bold, underline or the page's indent.
from_page=$(groff -man -Tascii -P-c -P-b -P-u "$page" 2>/dev/null | awk '
  /^SYNOPSIS$/ { in_section = 1; next }
  in_section && /^[^ ]/ { exit }
  in_section && /^$/ { if (seen) exit; next }
  in_section { sub(/^ +/, ""); print; seen = 1 }')

failed=0
for source in readme help page; do
  var=from_$source
  if [[ -z ${!var} ]]; then
    echo "FAIL: no synopsis found in the $source" >&2
    failed=1
  fi
done
((failed == 0)) || exit 1
for source in help page; do
  var=from_$source
  if [[ ${!var} != "$from_readme" ]]; then
    echo "FAIL: the $source's synopsis differs from the README's:" >&2
    diff <(echo "$from_readme") <(echo "${!var}") >&2 || true
    failed=1
  fi
done
((failed == 0)) && echo "one synopsis of $(wc -l <<<"$from_readme") lines in README, --help and quorl(1)"
exit "$failed"
