#!/usr/bin/env bash
# The eight result messages are defined once, as the QUORL_MSG_* macros of
# quorl.h, which the library, the command and the tests use. The reference
# that users read, docs/format.md's table, writes them out twice more: as
# Japanese text and as Shift_JIS bytes. This checks that the three agree,
# row by row and in the header's order.
#
#   messages_test.sh SOURCE_DIR
set -euo pipefail
source_dir=${1:?usage: $0 SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cat >"$work/messages.c" <<'C'
#include <stdio.h>
#include <quorl.h>
int main(void) {
  const char* const all[] = {
      QUORL_MSG_SUCCESS,           QUORL_MSG_INPUT_OPEN_FAILED,
      QUORL_MSG_OUTPUT_OPEN_FAILED, QUORL_MSG_HEADER_WRITE_FAILED,
      QUORL_MSG_READ_FAILED,       QUORL_MSG_COPY_WRITE_FAILED,
      QUORL_MSG_OUTPUT_CLOSE_FAILED, QUORL_MSG_INPUT_CLOSE_FAILED};
  for (int i = 0; i < 8; ++i) {
    for (const char* p = all[i]; *p != '\0'; ++p) {
      printf("%s%02X", p == all[i] ? "" : " ", (unsigned char)*p);
    }
    printf("\n");
  }
  return 0;
}
C
"${CC:-cc}" -std=c11 -Wall -Werror -I "$source_dir/include" "$work/messages.c" \
  -o "$work/messages"
mapfile -t header <<<"$("$work/messages")"

# The table's rows: | text | `bytes` | meaning | status |
mapfile -t rows < <(sed -n '/^## Result messages/,/^## /p' "$source_dir/docs/format.md" |
  grep -E '^\| [^-|][^|]* \| `[0-9A-F ]+` \|')
((${#rows[@]} == 8)) || fail "docs/format.md's message table has ${#rows[@]} rows, not 8"
for i in "${!rows[@]}"; do
  IFS='|' read -r _ text bytes _ <<<"${rows[i]}"
  text=${text# } text=${text% }
  bytes=${bytes# \`} bytes=${bytes%\` }
  encoded=$(printf '%s' "$text" | iconv -f UTF-8 -t SHIFT_JIS | od -An -tx1 -v |
    tr 'a-f' 'A-F' | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
  [[ $encoded == "$bytes" ]] ||
    fail "docs/format.md row $((i + 1)): '$text' is $encoded in Shift_JIS, the table says $bytes"
  [[ ${header[i]} == "$bytes" ]] ||
    fail "docs/format.md row $((i + 1)) ('$text'): the table says $bytes, quorl.h has ${header[i]}"
done
echo "the eight messages of quorl.h are the texts and bytes of docs/format.md"
