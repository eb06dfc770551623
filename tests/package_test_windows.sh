#!/usr/bin/env bash
# Makes the Windows package of a win32 or win64 build (.zip), checks that it
# holds exactly the files a host needs, all of the build's architecture, and
# uses it unpacked under Wine: the command, a C host compiled by MinGW
# against the unpacked header and libQuorl.dll.a, and one compiled for the
# MSVC ABI and linked against Quorl.lib (msvc_link_test.sh). The package
# must work wherever it is unpacked.
#
#   package_test_windows.sh BUILD_DIR win32|win64
#
# The package is left in BUILD_DIR/packages. Its programs run as the build's
# tests do: through BUILD_DIR/quorl-wine, in the build's own Wine prefix.
set -euo pipefail

usage="usage: $0 BUILD_DIR win32|win64"
build_dir=$(cd "${1:?$usage}" && pwd)
arch=${2:?$usage}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
case $arch in
  win32) machine=i386 mingw=i686-w64-mingw32 ;;
  win64) machine=x86-64 mingw=x86_64-w64-mingw32 ;;
  *) echo "$usage" >&2; exit 64 ;;
esac
packages=$build_dir/packages
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

wine=$build_dir/quorl-wine
[[ -x $wine ]] || fail "the build in $build_dir has no Wine launcher (quorl-wine)"

rm -rf "$packages"
cpack --config "$build_dir/CPackConfig.cmake" -B "$packages" >"$work/cpack.log" ||
  { cat "$work/cpack.log" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
name=Quorl-$version-$arch
zip=$packages/$name.zip
[[ -f $zip ]] || fail "no package $zip (made: $(cd "$packages" && echo *.zip))"
# Beside it, its SHA-256 in the form sha256sum --check reads.
[[ $(cd "$packages" && sha256sum --check "$name.zip.sha256") == "$name.zip: OK" ]] ||
  fail "$name.zip.sha256 does not check the zip"

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
top=$work/unpacked/$name
echo "== $(basename "$zip")"
listing=$(cd "$top" && find . -type f | sort)
echo "$listing"
expected="./bin/Quorl.dll
./bin/quorl.exe
./include/quorl.h
./include/quorl_ffi.h
./lib/Quorl.lib
./lib/cmake/Quorl/QuorlConfig.cmake
./lib/cmake/Quorl/QuorlConfigVersion.cmake
./lib/cmake/Quorl/QuorlTargets-release.cmake
./lib/cmake/Quorl/QuorlTargets.cmake
./lib/libQuorl.dll.a
./lib/pkgconfig/quorl.pc
./lib/quorl.def
./share/doc/quorl/CHANGELOG.md
./share/doc/quorl/LICENSE
./share/doc/quorl/README.md
./share/doc/quorl/SECURITY.md"
# The documentation, the README's links into docs/ intact.
expected=$(cd "$source_dir" && find docs -name '*.md' |
  sed 's|^|./share/doc/quorl/|' | cat - <(echo "$expected") | sort)
[[ $listing == "$expected" ]] || fail "the package holds other files"

# The DLL and the command are of the package's architecture; the DLL
# exports the five plain names alone (the three of every platform and the
# wide two).
check_pe() {  # check_pe FILE CMAKE_DEFINITIONS...
  local file=$1
  shift
  cmake -DOBJDUMP="$mingw-objdump" -DFILE="$file" -DMACHINE="$machine" "$@" \
    -P "$source_dir/tests/check_pe.cmake" >"$work/check_pe.log" 2>&1 ||
    { cat "$work/check_pe.log" >&2; fail "$(basename "$file") is not as it should be"; }
}
check_pe "$top/bin/Quorl.dll" "-DEXPORTS=GETVERSION;HILIGHTEDIT;HILIGHTEDIT2;HILIGHTEDITW;HILIGHTEDIT2W" \
  "-DIMPORTS=KERNEL32.dll;msvcrt.dll"
check_pe "$top/bin/quorl.exe" "-DIMPORTS=KERNEL32.dll;msvcrt.dll;Quorl.dll" \
  -DREQUIRED=Quorl.dll

# quorl.def names the exports as this architecture's callers do: with the
# __stdcall argument bytes on 32-bit, plain on 64-bit.
def_names=$(sed -n '/^EXPORTS/,$s/^[ \t]\{1,\}\([^ \t;]*\).*/\1/p' "$top/lib/quorl.def" |
  tr '\n' ' ')
case $arch in
  win32) expected_names="HILIGHTEDIT@12 HILIGHTEDIT2@28 GETVERSION@0 HILIGHTEDITW@12 HILIGHTEDIT2W@28 " ;;
  win64) expected_names="HILIGHTEDIT HILIGHTEDIT2 GETVERSION HILIGHTEDITW HILIGHTEDIT2W " ;;
esac
[[ $def_names == "$expected_names" ]] ||
  fail "quorl.def names '$def_names', expected '$expected_names'"

# The unpacked command finds the DLL beside it and writes the same bytes
# as the build it came from.
export WINEDEBUG=-all
printed=$("$wine" "$top/bin/quorl.exe" version | tr -d '\r')
[[ $printed == 101 ]] || fail "version printed '$printed'"
printf 'one\r\ntwo\n' >"$work/in.txt"
status=0
message=$("$wine" "$top/bin/quorl.exe" edit --raw -l mark "$work/in.txt" \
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

# A C host built the way a MinGW user builds one against the unpacked
# package (its header, its import library), run beside the DLL: it binds
# the import library's names to the DLL's exports, both calls.
"$mingw-gcc-posix" -std=c11 -Wall -Wextra -Werror -I"$top/include" \
  "$source_dir/examples/linked_host.c" -L"$top/lib" -lQuorl \
  -Wl,--disable-stdcall-fixup -o "$top/bin/linked_host.exe"
for lines in "mark" "mark second"; do
  # shellcheck disable=SC2086  # one argument per highlight line
  "$wine" "$top/bin/linked_host.exe" "$work/in.txt" "$work/linked.txt" \
    $lines >"$work/linked.log" || { cat "$work/linked.log" >&2; fail "linked_host $lines"; }
  tr -d '\r' <"$work/linked.log" | grep -qx 'version: 101' ||
    fail "linked_host printed $(cat "$work/linked.log")"
done
# An MSVC user's host: Quorl.lib under an MSVC-style linker's defaults.
bash "$source_dir/tests/msvc_link_test.sh" "$top" "$arch" "$wine"
echo "package_test_windows: $name.zip is complete and works unpacked"
