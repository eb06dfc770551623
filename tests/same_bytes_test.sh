#!/usr/bin/env bash
# Quorl.dll writes the same bytes as libQuorl.so: both quorl commands (the
# Linux one natively, the Windows one under Wine) edit a table of inputs with
# one and with five highlight lines, and their output files, result messages
# (--raw, the library's bytes) and exit statuses are compared.
#
#   same_bytes_test.sh WINE QUORL_DLL QUORL_EXE LINUX_QUORL
#
# Exits 77 (a skip) when LINUX_QUORL is missing.
set -euo pipefail

(($# == 4)) || {
  echo "usage: $0 WINE QUORL_DLL QUORL_EXE LINUX_QUORL" >&2
  exit 64
}
wine=$1
linux_quorl=$4
[[ $linux_quorl == /* || ! -e $linux_quorl ]] || linux_quorl=$PWD/$linux_quorl
if [[ ! -x $linux_quorl ]]; then
  echo "SKIP: no Linux quorl at '$linux_quorl' to compare with; build the" \
    "default preset first, or set QUORL_LINUX_QUORL"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/in" "$work/out"
cp "$2" "$3" "$work/bin/"
export WINEDEBUG=-all
# Code page 1252 under Wine, and UTF-8 for arguments (see wine_argument).
export LC_ALL=C.UTF-8

# --- The inputs.
input() {  # input NAME PRINTF_FORMAT: the file's bytes
  # shellcheck disable=SC2059  # the format is the bytes
  printf "$2" >"$work/in/$1"
}
line_of() {  # line_of LENGTH BYTE: LENGTH copies of BYTE
  local line
  printf -v line '%*s' "$1" ''
  printf '%s' "${line// /$2}"
}
input empty ''
input crlf 'one\r\ntwo\r\nthree\r\n'
input lf_only 'one\ntwo\nthree\n'
input no_last_line_end 'one\r\nlast'
input lone_cr 'one\rtwo\rthree\r\n'
input cr_cr_lf 'one\r\r\ntwo\r\r\n'
input cr_at_end 'one\r\ntwo\r'
input only_cr '\r'
input eof_mid_line 'one\r\ntw\x1Ao\r\nthree\r\n'
input eof_at_line_start 'one\r\n\x1Atwo\r\n'
input nul_bytes 'one\0two\r\nthree\r\n\0\r\nfour\0'
# 表示 能力 ソフト 表: trail bytes of 0x5C, one right before the line end
input shift_jis_5c '\x95\x5C\x8E\xA6 \x94\x5C\x97\xCD\r\n\x83\x5C\x83\x74\x83\x67\n\x95\x5C\r\n'
for length in 2046 2047 2048; do
  { line_of "$length" x; printf '\r\nnext\r\n'; line_of "$length" y; printf '\n'
  } >"$work/in/line_$length"
done
# A few hundred KiB of mixed lines, the same every run.
random=12345
next_random() { random=$(((random * 1103515245 + 12345) % 2147483648)); }
{
  for ((i = 0; i < 700; i++)); do
    next_random
    case $((random % 8)) in
      0) printf 'line %d of plain text' "$i" ;;
      1) printf '\x95\x5C\x8E\xA6 \x83\x5C\x83\x74\x83\x67 %d' "$i" ;;
      2) line_of $((random / 8 % 5000)) z ;;
      3) ;;
      4) printf 'a lone\rCR %d' "$i" ;;
      5) printf 'before\0after %d' "$i" ;;
      6) printf '\t\x80\xA0\xFF %d' "$i" ;;
      7) line_of 2047 w ;;
    esac
    next_random
    case $((random % 3)) in
      0) printf '\r\n' ;;
      1) printf '\n' ;;
      2) printf '\r\r\n' ;;
    esac
  done
  printf 'the end\r\n\x1Anot copied\r\n'
} >"$work/in/mixed"

# --- The runs.
# Wine turns a program's arguments from the locale's character set into
# UTF-16, and the program's C runtime turns them into its ANSI code page
# (1252 here). So bytes reach the program unchanged when given as the UTF-8
# form of the code page 1252 characters they stand for.
wine_argument() {
  printf '%s' "$1" | iconv -f CP1252 -t UTF-8
}

# 強調 and 表 in Shift_JIS
one=(-l $'\x8B\xAD\x92\xB2 one line')
five=(-l first -l $'\x95\x5C' -l $'a line\nwith LF' -l '' -l fifth)
long_line=$(line_of 1024 l)

# Runs both commands as `quorl edit --raw ARGS...` from $work, leaving
# their messages and statuses in run/NAME.{linux,windows}.{msg,status} and
# the OUTPUT each wrote in out/linux.NAME and out/windows.NAME. Up to four
# cases run at once.
mkdir "$work/run"
cases=()
run_case() {  # run_case NAME INPUT OUTPUT OPTIONS...
  local name=$1 input=$2 output=$3
  shift 3
  local win_args=()
  for arg in "$@"; do win_args+=("$(wine_argument "$arg")"); done
  while (($(jobs -rp | wc -l) >= 4)); do wait -n || true; done
  cases+=("$name|$output")
  local run=$work/run/${name//\//.}
  (
    cd "$work"
    status=0
    "$linux_quorl" edit --raw "$@" -- "$input" "${output/@/linux}" \
      >"$run.linux.msg" || status=$?
    echo "$status" >"$run.linux.status"
    status=0
    "$wine" bin/quorl.exe edit --raw "${win_args[@]}" -- "$input" \
      "${output/@/windows}" >"$run.windows.msg" || status=$?
    echo "$status" >"$run.windows.status"
  ) &
}

# Compares the two runs of a case; prints what differs.
differ=0
compare() {  # compare NAME OUTPUT
  local name=$1 output=$2 problems=()
  local run=$work/run/${name//\//.}
  local linux_status windows_status
  linux_status=$(cat "$run.linux.status")
  windows_status=$(cat "$run.windows.status")
  [[ $linux_status == "$windows_status" ]] ||
    problems+=("exit status $linux_status on Linux, $windows_status on Windows")
  # The message, then LF on Linux and CR LF (text mode) on Windows; a usage
  # error (64), reported before the call, prints none.
  if [[ $linux_status != 64 ]]; then
    [[ $(tail -c 1 "$run.linux.msg" | od -An -tx1) == " 0a" ]] ||
      problems+=("the Linux message does not end in LF")
    [[ $(tail -c 2 "$run.windows.msg" | od -An -tx1) == " 0d 0a" ]] ||
      problems+=("the Windows message does not end in CR LF")
  fi
  cmp -s <(head -c -1 "$run.linux.msg") <(head -c -2 "$run.windows.msg") ||
    problems+=("messages differ: $(od -An -tx1 "$run.linux.msg") on Linux," \
      "$(od -An -tx1 "$run.windows.msg") on Windows")
  local linux_out=$work/${output/@/linux} windows_out=$work/${output/@/windows}
  if [[ -e $linux_out || -e $windows_out ]]; then
    cmp "$linux_out" "$windows_out" >&2 || problems+=("output files differ")
  fi
  if ((${#problems[@]})); then
    differ=$((differ + 1))
    printf 'DIFFER: %s\n' "$name" >&2
    printf '  %s\n' "${problems[@]}" >&2
  fi
}

for file in "$work"/in/*; do
  name=$(basename "$file")
  run_case "$name/one" "in/$name" "out/@.$name.one" "${one[@]}"
  run_case "$name/five" "in/$name" "out/@.$name.five" "${five[@]}"
done
run_case missing_input in/missing "out/@.missing_input" "${one[@]}"
run_case missing_output_folder in/crlf "no-folder/@.out" "${one[@]}"
# One byte over the library's limit: both commands refuse it before the call.
run_case highlight_line_of_1024_bytes in/crlf "out/@.long_line" \
  -l "$long_line"
run_case highlight_line_of_1023_bytes in/crlf "out/@.line_1023" \
  -l "${long_line:1}"
wait

for row in "${cases[@]}"; do compare "${row%%|*}" "${row#*|}"; done
echo "${#cases[@]} cases compared, $differ differ"
((differ == 0))
