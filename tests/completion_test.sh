#!/usr/bin/env bash
# The bash completion of quorl, sourced into a plain bash as bash-completion
# sources it, and asked as bash asks when Tab is pressed: COMP_WORDS as bash
# splits the line (--line=TEXT is three words, '=' the middle one),
# COMP_CWORD the word being completed, COMPREPLY the answer.
#
#   completion_test.sh COMPLETION_FILE
set -uo pipefail

file=${1:?usage: $0 COMPLETION_FILE}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=/dev/null
source "$file"
[[ $(complete -p quorl) == "complete -F _quorl quorl" ]] ||
  { echo "FAIL: the file does not register _quorl for quorl" >&2; exit 1; }

cd "$work" && mkdir notes && touch input.txt in-two.txt notes/a.txt
failed=0
# Each case: the words so far, the last being completed ('' a new word),
# then what the completion must offer, sorted, one space between.
cases=(
  "quorl ''|edit help version"
  "quorl e|edit"
  "quorl v|version"
  "quorl --vers|--version"
  "quorl edit --r|--raw"
  "quorl edit --q|--quiet"
  "quorl edit --lin|--line="
  "quorl -q e|edit"
  "quorl -l mark e|edit"
  "quorl edit in|in-two.txt input.txt"
  "quorl edit input.txt no|notes"
  "quorl -l edit ''|edit help version"
  "quorl edit -l ''|"
  "quorl edit -l in|"
  "quorl edit --line = in|"
  "quorl edit --line in|"
  "quorl version ''|"
  "quorl help ''|"
  "quorl edit -- --r|"
  "quorl --raw -- ''|edit help version"
)
for case in "${cases[@]}"; do
  line=${case%|*} expected=${case##*|}
  eval "COMP_WORDS=($line)"
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _quorl quorl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  got=${got% }
  got=${got# }
  if [[ $got != "$expected" ]]; then
    echo "FAIL: '$line' offers '$got', expected '$expected'" >&2
    failed=1
  fi
done
((failed == 0)) && echo "completion_test: ${#cases[@]} cases complete as expected"
exit "$failed"
