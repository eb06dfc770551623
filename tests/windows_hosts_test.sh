#!/usr/bin/env bash
# Runs the example hosts of the Windows build under Wine, with the cases and
# expectations install_test.sh uses on Linux (tests/host_cases.sh): the
# host that loads Quorl.dll by name (run_time_host.exe), the host linked
# against the import library (linked_host.exe: on 32-bit it binds the
# decorated __stdcall names to the DLL's plain ones), quorl.exe --raw, and,
# when they were built, the Pascal hosts (examples/pascal_*.pas: the wide
# functions imported when the program loads, and the byte ones through
# LoadLibrary). quorl.exe and the wide Pascal host also open names that no
# code page holds.
#
#   windows_hosts_test.sh WINE QUORL_DLL QUORL_EXE RUN_TIME_HOST LINKED_HOST
#     [PASCAL_LINKED_HOST PASCAL_RUN_TIME_HOST]
#
# Without the Pascal hosts it says they did not run; where the environment
# sets CI it fails.
# The programs are copied beside Quorl.dll into one folder, as they are
# installed, so the loader finds it there.
set -euo pipefail

(($# == 5 || $# == 7)) || {
  echo "usage: $0 WINE QUORL_DLL QUORL_EXE RUN_TIME_HOST LINKED_HOST" \
    "[PASCAL_LINKED_HOST PASCAL_RUN_TIME_HOST]" >&2
  exit 64
}
wine=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cp "$2" "$3" "$work/bin/"
cp "$4" "$work/bin/run_time_host.exe"
cp "$5" "$work/bin/linked_host.exe"
hosts=(quorl linked run_time)
if (($# == 7)); then
  cp "$6" "$work/bin/pascal_linked_host.exe"
  cp "$7" "$work/bin/pascal_run_time_host.exe"
  hosts+=(pascal_linked pascal_run_time)
fi
export WINEDEBUG=-all
# Code page 1252 for the programs, and UTF-8 for their arguments as Wine
# hands them over (see wine_argument).
export LC_ALL=C.UTF-8

source "$source_dir/tests/host_cases.sh"

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAIL: $what" >&2
    failed=$((failed + 1))
  fi
}

# Wine turns a program's arguments from the locale's character set into
# UTF-16, and the program's C runtime turns them into its ANSI code page
# (1252 here). So bytes reach the program unchanged when given as the UTF-8
# form of the code page 1252 characters they stand for.
wine_argument() {
  printf '%s' "$1" | iconv -f CP1252 -t UTF-8
}

# Runs one host as `host INPUT OUTPUT [LINE]...`; leaves its standard
# output in $work/stdout and returns its exit status.
run_host() {
  local host=$1
  shift
  local args=()
  for arg in "$@"; do args+=("$(wine_argument "$arg")"); done
  case $host in
    quorl)
      local options=()
      for line in "${args[@]:2}"; do options+=(-l "$line"); done
      "$wine" "$work/bin/quorl.exe" edit --raw "${options[@]}" -- \
        "${args[0]}" "${args[1]}" ;;
    linked) "$wine" "$work/bin/linked_host.exe" "${args[@]}" ;;
    run_time) "$wine" "$work/bin/run_time_host.exe" Quorl.dll "${args[@]}" ;;
    pascal_linked)
      # Wide throughout: the paths as the names they are, and each line as
      # the characters its Shift_JIS bytes stand for.
      local wide=("$1" "$2")
      for line in "${@:3}"; do wide+=("$(printf '%s' "$line" | iconv -f CP932 -t UTF-8)"); done
      "$wine" "$work/bin/pascal_linked_host.exe" "${wide[@]}" ;;
    pascal_run_time)
      "$wine" "$work/bin/pascal_run_time_host.exe" Quorl.dll "${args[@]}" ;;
  esac >"$work/stdout"
}

# The message a host printed, as hex digits without spaces. Programs write
# their standard output in text mode: each line ends in CR LF.
message_of() {
  if [[ $1 == quorl ]]; then  # --raw: the bytes, then CR LF
    head -c -2 "$work/stdout" | od -An -tx1 -v | tr -d ' \n' | tr a-f A-F
  else
    sed -n 's/^message: //p' "$work/stdout" | tr -d ' \r'
  fi
}

for host in "${hosts[@]}"; do
  for row in "${cases[@]}"; do
    IFS='|' read -r -a fields <<<"$row"
    name=$host/${fields[0]}
    output=$(output_for "${fields[4]}" "${fields[5]}" \
      "$work/$host.${fields[0]}.hl.txt")
    expected_status=${fields[1]}
    [[ $host == quorl ]] && expected_status=$(quorl_status "${fields[2]}")
    status=0
    run_host "$host" "${fields[5]}" "$output" "${fields[@]:6}" || status=$?
    check "$name: exit status $status, expected $expected_status" \
      test "$status" = "$expected_status"
    check "$name: message $(message_of "$host")" \
      test "$(message_of "$host")" = "${fields[2]}"
    check_output "$name" "${fields[4]}" "${fields[5]}" "$output"
    if [[ $host == quorl ]]; then
      check "$name: the message line ends in CR LF" \
        test "$(tail -c 2 "$work/stdout" | od -An -tx1 | tr -d ' ')" = 0d0a
    else
      check "$name: version line" grep -qx $'version: 101\r' "$work/stdout"
    fi
  done
done

# The hosts that give the library UTF-16 (quorl.exe, and the Pascal host
# linked against the wide functions) open names no code page holds, as
# input and as output, and leave the file a best fit would name alone.
wide_name=$'r\xC3\xA9sum\xC3\xA9-\xF0\x9F\x98\x80-\xED\x95\x9C.txt'
for host in quorl pascal_linked; do
  [[ " ${hosts[*]} " == *" $host "* ]] || continue
  mkdir "$work/$host.wide"
  cp "$sample" "$work/$host.wide/$wide_name"
  printf 'kept' >"$work/$host.wide/resume-_-_.txt"
  status=0
  case $host in
    quorl)
      "$wine" "$work/bin/quorl.exe" edit -l "Quorl sample" \
        "$work/$host.wide/$wide_name" "$work/$host.wide/out-$wide_name" ;;
    pascal_linked)
      "$wine" "$work/bin/pascal_linked_host.exe" \
        "$work/$host.wide/$wide_name" "$work/$host.wide/out-$wide_name" \
        "Quorl sample" ;;
  esac >"$work/stdout" || status=$?
  check "$host/wide_names: exit status $status" test "$status" = 0
  check "$host/wide_names: output bytes" \
    cmp "$work/one_line.expected" "$work/$host.wide/out-$wide_name"
  check "$host/wide_names: the look-alike is left alone" \
    test "$(cat "$work/$host.wide/resume-_-_.txt")" = kept
  check "$host/wide_names: nothing else is made" \
    test "$(ls "$work/$host.wide" | wc -l)" = 3
done

echo "$passed passed, $failed failed (hosts: ${hosts[*]})"
if (($# == 5)); then
  echo "the Pascal hosts did not run: not built (Free Pascal needs" \
    "fp-compiler and fpc-source; bash .ci/deps win32 installs them)"
  [[ -z ${CI-} ]] || failed=$((failed + 1))
fi
((failed == 0))
