#!/usr/bin/env bash
# Every C block of the documents compiles as it stands, against this tree's
# quorl.h, with warnings as errors: a reader who copies one gets code that
# builds.
#
#   docs_c_blocks_test.sh SOURCE_DIR DOCUMENT...
#
# A block fenced ```c is a whole unit. One fenced ```c fragment holds
# statements: its # lines go first and the rest into a function body. A
# block marked as an excerpt of an example (docs_snippets_test.sh) is that
# example's, which the tests build whole, and is left to that test. A block
# for Windows (it includes windows.h, names LoadLibrary, __stdcall or a
# wide export, or stands in windows.md) compiles with both MinGW-w64
# compilers, 32- and 64-bit; any other with the C compiler ($CC, or cc).
# Without MinGW-w64 the Windows blocks fail under CI and are skipped
# elsewhere.
set -euo pipefail

(($# >= 2)) || { echo "usage: $0 SOURCE_DIR DOCUMENT..." >&2; exit 64; }
source_dir=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc=${CC:-cc}
mingw=(i686-w64-mingw32-gcc x86_64-w64-mingw32-gcc)
flags=(-std=c11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only
  -I "$source_dir/include")

failed=0 blocks=0 skipped=0
# check WHERE KIND FILE: compiles the block in FILE for its platform.
check() {
  local where=$1 kind=$2 file=$3 unit=$work/unit.c
  if [[ $kind == fragment ]]; then
    {
      grep '^[[:space:]]*#' "$file" || true
      echo "void quorl_fragment(void);"
      echo "void quorl_fragment(void) {"
      grep -v '^[[:space:]]*#' "$file" || true
      echo "}"
    } >"$unit"
  else
    cp "$file" "$unit"
  fi
  local -a compilers=("$cc") extra=()
  [[ $kind == fragment ]] && extra=(-Wno-unused-variable -Wno-unused-but-set-variable)
  if [[ $where == windows.md:* ]] ||
      grep -qE 'windows\.h|LoadLibrary|__stdcall|HILIGHTEDIT2?W|wchar_t' "$unit"; then
    compilers=("${mingw[@]}")
    if ! command -v "${mingw[0]}" >/dev/null || ! command -v "${mingw[1]}" >/dev/null; then
      if [[ -n ${CI-} ]]; then
        echo "FAIL: $where: MinGW-w64 is missing (bash .ci/deps win32)" >&2
        failed=1
      else
        skipped=$((skipped + 1))
      fi
      return
    fi
  fi
  local compiler
  for compiler in "${compilers[@]}"; do
    if ! output=$("$compiler" "${flags[@]}" "${extra[@]}" -x c "$unit" 2>&1); then
      echo "FAIL: $where: the block does not compile with $compiler:" >&2
      echo "$output" >&2
      failed=1
    fi
  done
}

for document in "$@"; do
  mapfile -t lines <"$document"
  name=$(basename "$document")
  excerpt=false
  for ((at = 0; at < ${#lines[@]}; ++at)); do
    line=${lines[at]}
    if [[ $line =~ ^[[:space:]]*'<!-- excerpt: ' ]]; then
      excerpt=true
      continue
    fi
    if [[ $line =~ ^([[:space:]]*)'```c'( fragment)?[[:space:]]*$ ]]; then
      indent=${#BASH_REMATCH[1]}
      kind=unit
      [[ -n ${BASH_REMATCH[2]} ]] && kind=fragment
      start=$((at + 1))
      : >"$work/block.c"
      for ((at = start; at < ${#lines[@]}; ++at)); do
        [[ ${lines[at]} =~ ^[[:space:]]*'```'[[:space:]]*$ ]] && break
        printf '%s\n' "${lines[at]:indent}" >>"$work/block.c"
      done
      if $excerpt; then
        excerpt=false
        continue
      fi
      blocks=$((blocks + 1))
      check "$name:$start" "$kind" "$work/block.c"
      continue
    fi
    [[ -n ${line//[[:space:]]/} ]] && excerpt=false
  done
done
if ((blocks == 0)); then
  echo "FAIL: no C blocks in $*" >&2
  exit 1
fi
echo "$blocks C blocks compiled ($skipped Windows blocks skipped: no MinGW-w64)"
exit "$failed"
