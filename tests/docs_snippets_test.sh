#!/usr/bin/env bash
# Every code block of a document that is marked as an excerpt
#
#   <!-- excerpt: examples/some_host.c -->
#   ```c
#   ...
#   ```
#
# is a run of whole, consecutive lines of that file, as they stand there: a
# snippet cannot drift from the example that the tests run.
#
#   docs_snippets_test.sh SOURCE_DIR DOCUMENT...
set -euo pipefail

(($# >= 2)) || { echo "usage: $0 SOURCE_DIR DOCUMENT..." >&2; exit 64; }
source_dir=$1
shift

# contains FILE BLOCK_LINES...: the lines stand consecutively in FILE.
contains() {
  local file=$1
  shift
  local -a source
  mapfile -t source <"$file"
  local n=$# i j
  local -a block=("$@")
  for ((i = 0; i + n <= ${#source[@]}; ++i)); do
    for ((j = 0; j < n; ++j)); do
      [[ ${source[i + j]} == "${block[j]}" ]] || continue 2
    done
    return 0
  done
  return 1
}

failed=0
excerpts=0
for document in "$@"; do
  mapfile -t lines <"$document"
  for ((at = 0; at < ${#lines[@]}; ++at)); do
    [[ ${lines[at]} =~ ^'<!-- excerpt: '(.+)' -->'$ ]] || continue
    file=$source_dir/${BASH_REMATCH[1]}
    where="$(basename "$document"):$((at + 1))"
    if [[ ${lines[at + 1]-} != '```'* ]]; then
      echo "FAIL: $where: no code block after the excerpt mark" >&2
      failed=1
      continue
    fi
    block=()
    for ((end = at + 2; end < ${#lines[@]}; ++end)); do
      [[ ${lines[end]} == '```' ]] && break
      block+=("${lines[end]}")
    done
    excerpts=$((excerpts + 1))
    if [[ ! -f $file ]]; then
      echo "FAIL: $where: no file ${BASH_REMATCH[1]}" >&2
      failed=1
    elif ((${#block[@]} == 0)) || ! contains "$file" "${block[@]}"; then
      echo "FAIL: $where: the block is not an excerpt of ${BASH_REMATCH[1]}" >&2
      failed=1
    fi
    at=$end
  done
done
if ((excerpts == 0)); then
  echo "FAIL: no excerpt marks in $*" >&2
  exit 1
fi
echo "$excerpts excerpts checked"
exit "$failed"
