# shellcheck shell=bash disable=SC2034,SC2154  # sourced: uses and sets names
# The cases every example host runs, and what each must give: the same on
# every system and through every way of reaching the library. Sourced by
# install_test.sh, windows_hosts_test.sh and language_hosts_test.sh; needs
# $source_dir (the source tree) and $work (a folder, where the expected
# files go). A host exits 0 on success and 1 on any other message; the quorl
# command with the status of the message (quorl_status).
#
# Sets `cases`, one row a case: name|status|message as hex|message as
# UTF-8 text|expected output file, none (no output is written) or same (the
# output path is the input's, which must stay as it was)|input|lines...

rule='//------------------------//'
# // 強調ファイル編集ＤＬＬ //
title=$'\x2F\x2F\x20\x8B\xAD\x92\xB2\x83\x74\x83\x40\x83\x43\x83\x8B\x95\xD2'
title+=$'\x8F\x57\x82\x63\x82\x6B\x82\x6B\x20\x2F\x2F'
# examples/sample.txt as the library copies it: every line ended by CR LF.
body=$'Quorl copies this file line by line.\r\n'
body+=$'Lines ending in CR LF and lines ending in LF alone\r\n'
body+=$'both come out ending in CR LF.\r\n\r\n'
body+=$'The last line needs no line end of its own.\r\n'
# 強調, as Shift_JIS bytes: a highlight line goes through byte for byte.
high_line=$'\x8B\xAD\x92\xB2'
{ printf '%s\r\n' "$rule" "$title" "$rule" "Quorl sample" "$rule"
  printf '%s' "$body"; } >"$work/one_line.expected"
{ printf '%s\r\n' "$rule" "$title" "$rule" "$high_line" "$rule"
  printf '%s' "$body"; } >"$work/shift_jis_line.expected"
{ printf '%s\r\n' "$rule" "$title" "$rule" "$high_line" "" third fourth "" \
    "$rule"
  printf '%s' "$body"; } >"$work/four_lines.expected"

success=90B38FED8F4997B9                                   # 正常終了
input_open_failed=837483408343838B8349815B8376839383478389815B81698271816A
output_open_failed=837483408343838B8349815B8376839383478389815B81698276
# 正常終了, ファイルオープンエラー（Ｒ） and ファイルオープンエラー（Ｗ, as the
# hosts that decode the message print them
success_utf8=$'\xE6\xAD\xA3\xE5\xB8\xB8\xE7\xB5\x82\xE4\xBA\x86'
input_open_failed_utf8=$'\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB'
input_open_failed_utf8+=$'\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x97\xE3\x83\xB3'
input_open_failed_utf8+=$'\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC\xEF\xBC\x88'
input_open_failed_utf8+=$'\xEF\xBC\xB2\xEF\xBC\x89'
output_open_failed_utf8=${input_open_failed_utf8%$'\xEF\xBC\xB2\xEF\xBC\x89'}
output_open_failed_utf8+=$'\xEF\xBC\xB7'

sample=$source_dir/examples/sample.txt
# The refused call names one file twice: a copy, so that a fault cannot
# harm the source tree.
cp "$sample" "$work/same.txt"
cases=(
  "one_line|0|$success|$success_utf8|$work/one_line.expected|$sample|Quorl sample"
  "shift_jis_line|0|$success|$success_utf8|$work/shift_jis_line.expected|$sample|$high_line"
  "four_lines|0|$success|$success_utf8|$work/four_lines.expected|$sample|$high_line||third|fourth"
  "missing_input|1|$input_open_failed|$input_open_failed_utf8|none|$work/missing.txt|x"
  "same_file|1|$output_open_failed|$output_open_failed_utf8|same|$work/same.txt|x"
)

# check_output NAME EXPECTED INPUT OUTPUT: the output a case leaves, as its
# row says (uses the caller's `check`).
check_output() {
  case $2 in
    none) check "$1: no output is written" test ! -e "$4" ;;
    same) check "$1: the input is left as it was" cmp "$sample" "$3" ;;
    *) check "$1: output bytes" cmp "$2" "$4" ;;
  esac
}

# quorl_status HEX: the quorl command's exit status for a message.
quorl_status() {
  case $1 in
    "$success") echo 0 ;;
    "$input_open_failed") echo 1 ;;
    "$output_open_failed") echo 2 ;;
  esac
}

# output_for EXPECTED INPUT OUTPUT: the output path a case's host is given.
output_for() {
  if [[ $1 == same ]]; then echo "$2"; else echo "$3"; fi
}
