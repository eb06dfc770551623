#!/usr/bin/env bash
# Makes the Windows package of a win32 build (.zip), checks that it holds
# exactly the files a host needs, and uses the unpacked command under Wine:
# the package must work wherever it is unpacked.
#
#   package_test_win32.sh BUILD_DIR
#
# The package is left in BUILD_DIR/packages.
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
packages=$build_dir/packages
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$packages"
cpack --config "$build_dir/CPackConfig.cmake" -B "$packages" >"$work/cpack.log" ||
  { cat "$work/cpack.log" >&2; exit 1; }
zip=$packages/Quorl-1.0.1-win32.zip
[[ -f $zip ]] || fail "no package $zip"

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
top=$work/unpacked/Quorl-1.0.1-win32
echo "== $(basename "$zip")"
listing=$(cd "$top" && find . -type f | sort)
echo "$listing"
expected="./LICENSE
./README.md
./bin/Quorl.dll
./bin/quorl.exe
./include/quorl.h
./include/quorl_ffi.h
./lib/cmake/Quorl/QuorlConfig.cmake
./lib/cmake/Quorl/QuorlConfigVersion.cmake
./lib/cmake/Quorl/QuorlTargets-release.cmake
./lib/cmake/Quorl/QuorlTargets.cmake
./lib/libQuorl.dll.a
./lib/pkgconfig/quorl.pc
./lib/quorl.def"
# The documentation sits at the top, the README's links into docs/ intact.
expected=$(cd "$(dirname "$0")/.." && find docs -name '*.md' |
  sed 's|^|./|' | cat - <(echo "$expected") <(echo ./CHANGELOG.md) | sort)
[[ $listing == "$expected" ]] || fail "the package holds other files"

# The unpacked command finds the DLL beside it and writes the same bytes
# as the build it came from.
export WINEDEBUG=-all
version=$(wine "$top/bin/quorl.exe" version | tr -d '\r')
[[ $version == 101 ]] || fail "version printed '$version'"
printf 'one\r\ntwo\n' >"$work/in.txt"
status=0
message=$(wine "$top/bin/quorl.exe" edit --raw -l mark "$work/in.txt" \
  "$work/out.txt" | od -An -tx1 | tr -d ' \n') || status=$?
[[ $status == 0 ]] || fail "edit exited with $status"
# "正常終了" in Shift_JIS, then the line end of a Windows text stream.
[[ $message == 90b38fed8f4997b90d0a ]] || fail "message bytes $message"
{
  printf '//------------------------//\r\n'
  printf '// \x8b\xad\x92\xb2\x83\x74\x83\x40\x83\x43\x83\x8b\x95\xd2\x8f\x57'
  printf '\x82\x63\x82\x6b\x82\x6b //\r\n'
  printf '//------------------------//\r\nmark\r\n'
  printf '//------------------------//\r\none\r\ntwo\r\n'
} >"$work/expected.txt"
cmp "$work/out.txt" "$work/expected.txt" || fail "output bytes differ"
echo "package_test_win32: the .zip is complete and works unpacked"
