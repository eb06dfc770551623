#!/usr/bin/env bash
# Runs one of the example hosts written in another language against the
# built library, with the cases every host runs (tests/host_cases.sh): the
# exit status, the message's bytes, the decoded message where the host
# decodes it, and the output's bytes.
#
#   language_hosts_test.sh HOST LIBRARY QUORL_FFI_H
#
# HOST is csharp (Mono: mcs, mono, and code page 932 from
# libmono-i18n-cjk4.0-cil), perl (FFI::Platypus) or luajit. A missing
# interpreter skips the test (exit 77) with the reason, except where the
# environment sets CI: there it fails, since CI installs them all
# (.ci/deps hosts).
set -euo pipefail

(($# == 3)) || {
  echo "usage: $0 csharp|perl|luajit LIBRARY QUORL_FFI_H" >&2
  exit 64
}
host=$1
library=$(realpath "$2")
ffi_header=$(realpath "$3")
source_dir=$(cd "$(dirname "$0")/.." && pwd)

missing() {  # missing WHAT: skips, or fails under CI
  if [[ -n ${CI-} ]]; then
    echo "FAIL: $1 is missing (bash .ci/deps hosts installs it)" >&2
    exit 1
  fi
  echo "SKIP: $1 is missing (bash .ci/deps hosts installs it)"
  exit 77
}

export LC_ALL=C.UTF-8
unset LD_LIBRARY_PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $host in
  csharp)
    for tool in mcs mono; do
      command -v "$tool" >/dev/null || missing "$tool"
    done
    mcs -warnaserror+ -out:"$work/csharp_host.exe" \
      "$source_dir/examples/csharp_host.cs" >"$work/mcs.log" 2>&1 ||
      { cat "$work/mcs.log" >&2; echo "FAIL: mcs" >&2; exit 1; }
    # Without the CJK code pages Encoding.GetEncoding(932) throws.
    cat >"$work/cp932.cs" <<'EOF'
class Probe { static void Main() { System.Text.Encoding.GetEncoding(932); } }
EOF
    mcs -out:"$work/cp932.exe" "$work/cp932.cs" >/dev/null
    mono "$work/cp932.exe" >/dev/null 2>&1 ||
      missing "code page 932 for Mono (libmono-i18n-cjk4.0-cil)"
    # DllImport("Quorl") finds the SONAME, libQuorl.so.1, on the loader's
    # path through the example's dllmap, as on a machine with the run-time
    # package alone: no libQuorl.so is there.
    cp "$source_dir/examples/csharp_host.exe.config" "$work/"
    ln -s "$library" "$work/libQuorl.so.1"
    ;;
  perl)
    command -v perl >/dev/null || missing perl
    perl -MFFI::Platypus -e 1 2>/dev/null ||
      missing "FFI::Platypus (libffi-platypus-perl)"
    ;;
  luajit)
    command -v luajit >/dev/null || missing luajit
    ;;
  *)
    echo "unknown host '$host'" >&2
    exit 64
    ;;
esac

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

# Runs the host as `host INPUT OUTPUT [LINE]...`, leaving its standard
# output in $work/stdout. The cases give lines as Shift_JIS bytes: the C#
# and Perl hosts take text and encode it themselves, so they get the lines
# as UTF-8, the locale's character set here.
run_host() {
  local input=$1 output=$2
  shift 2
  local lines=()
  for line in "$@"; do
    if [[ $host == luajit ]]; then
      lines+=("$line")
    else
      lines+=("$(printf '%s' "$line" | iconv -f CP932 -t UTF-8)")
    fi
  done
  case $host in
    csharp)
      LD_LIBRARY_PATH=$work mono "$work/csharp_host.exe" "$input" "$output" \
        "${lines[@]}" ;;
    perl)
      perl "$source_dir/examples/perl_host.pl" "$library" "$input" "$output" \
        "${lines[@]}" ;;
    luajit)
      luajit "$source_dir/examples/luajit_host.lua" "$library" "$ffi_header" \
        "$input" "$output" "${lines[@]}" ;;
  esac >"$work/stdout"
}

for row in "${cases[@]}"; do
  IFS='|' read -r -a fields <<<"$row"
  name=$host/${fields[0]}
  output=$(output_for "${fields[4]}" "${fields[5]}" \
    "$work/${fields[0]}.hl.txt")
  status=0
  run_host "${fields[5]}" "$output" "${fields[@]:6}" || status=$?
  check "$name: exit status $status, expected ${fields[1]}" \
    test "$status" = "${fields[1]}"
  message=$(sed -n 's/^message: //p' "$work/stdout" | tr -d ' ')
  check "$name: message $message" test "$message" = "${fields[2]}"
  check_output "$name" "${fields[4]}" "${fields[5]}" "$output"
  check "$name: version line" grep -qx 'version: 101' "$work/stdout"
  # LuaJIT has no Shift_JIS decoder of its own: it compares bytes only.
  if [[ $host != luajit ]]; then
    check "$name: decoded message" \
      grep -qxF "text: ${fields[3]}" "$work/stdout"
  fi
done

echo "$passed passed, $failed failed"
((failed == 0))
