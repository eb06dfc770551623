#!/usr/bin/env bash
# Links a host the way an MSVC user does against an unpacked Windows zip:
# compiled for the MSVC ABI (clang --target=<arch>-pc-windows-msvc) against
# the zip's quorl.h, linked by lld-link, an MSVC-compatible linker, against
# the zip's Quorl.lib with the linker's defaults (on 32-bit Windows that
# checks every object for safe exception handlers, /SAFESEH), then run
# under Wine beside the zip's Quorl.dll, calling all five exports. The
# host links no C runtime (there is no MSVC one here): it is freestanding,
# with a KERNEL32 import library made by llvm-dlltool.
#
#   msvc_link_test.sh TOP win32|win64 WINE
#
# TOP is the unpacked zip's top folder. Uses clang, lld-link and
# llvm-dlltool, versioned (-14) or not.
set -euo pipefail

usage="usage: $0 TOP win32|win64 WINE"
top=$(cd "${1:?$usage}" && pwd)
arch=${2:?$usage}
wine=${3:?$usage}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
case $arch in
  win32) target=i686-pc-windows-msvc machine=i386 lld_machine=x86 ;;
  win64) target=x86_64-pc-windows-msvc machine=i386:x86-64 lld_machine=x64 ;;
  *) echo "$usage" >&2; exit 64 ;;
esac
fail() { echo "FAIL: $*" >&2; exit 1; }
tool() {  # tool NAME: the NAME or NAME-14 on the PATH
  command -v "$1" || command -v "$1-14" ||
    fail "$1 is missing (bash .ci/deps win32 installs it)"
}
clang=$(tool clang)
lld_link=$(tool lld-link)
llvm_dlltool=$(tool llvm-dlltool)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# KERNEL32's three functions the host calls; on 32-bit Windows they are
# __stdcall, named with their argument bytes.
if [[ $arch == win32 ]]; then
  printf 'LIBRARY KERNEL32.dll\nEXPORTS\nGetStdHandle@4\nWriteFile@20\nExitProcess@4\n'
else
  printf 'LIBRARY KERNEL32.dll\nEXPORTS\nGetStdHandle\nWriteFile\nExitProcess\n'
fi >"$work/kernel32.def"
"$llvm_dlltool" -m "$machine" -k -d "$work/kernel32.def" -l "$work/kernel32.lib"

"$clang" --target="$target" -ffreestanding -fno-builtin -fno-stack-protector \
  -O1 -std=c11 -Wall -Wextra -Werror -I"$top/include" \
  -c "$source_dir/tests/msvc_host.c" -o "$work/msvc_host.obj"
link() {  # link IMPORT_LIBRARY OUTPUT: lld-link with its defaults
  "$lld_link" -nologo -machine:"$lld_machine" -subsystem:console \
    -entry:HostMain -nodefaultlib -out:"$2" "$work/msvc_host.obj" "$1" \
    "$work/kernel32.lib"
}
link "$top/lib/Quorl.lib" "$work/msvc_host.exe" >"$work/link.log" 2>&1 ||
  { cat "$work/link.log" >&2; fail "lld-link against Quorl.lib"; }
if [[ $arch == win32 ]]; then
  # What Quorl.lib is for: the GNU import library's objects declare no
  # exception handlers, and the default /SAFESEH refuses them.
  if link "$top/lib/libQuorl.dll.a" "$work/gnu_host.exe" >"$work/link.log" 2>&1; then
    fail "lld-link took libQuorl.dll.a under /SAFESEH: does this test check it?"
  fi
  grep -q 'safeseh' "$work/link.log" ||
    { cat "$work/link.log" >&2; fail "libQuorl.dll.a refused for another reason"; }
fi

# Run beside the DLL, in a folder of its own with the input.
run=$work/run
mkdir "$run"
cp "$top/bin/Quorl.dll" "$work/msvc_host.exe" "$run/"
printf 'one\r\ntwo\n' >"$run/in.txt"
status=0
(cd "$run" && WINEDEBUG=-all "$wine" msvc_host.exe) >"$work/host.log" 2>&1 ||
  status=$?
tr -d '\r' <"$work/host.log" >"$work/host.txt"
printf 'version: 101\nhl1: ok\nhl5: ok\nhl1w: ok\nhl5w: ok\n' | diff - "$work/host.txt" >&2 ||
  fail "msvc_host printed other lines (exit status $status)"
((status == 0)) || fail "msvc_host exited with $status"

# The files are the ones the zip's own command writes with the same lines.
(cd "$run" && WINEDEBUG=-all "$wine" "$top/bin/quorl.exe" edit -l mark \
  in.txt ref1.txt && WINEDEBUG=-all "$wine" "$top/bin/quorl.exe" edit \
  -l l1 -l l2 -l l3 -l l4 -l l5 in.txt ref5.txt) >/dev/null
cmp "$run/hl1.txt" "$run/ref1.txt" || fail "HILIGHTEDIT wrote other bytes"
cmp "$run/hl5.txt" "$run/ref5.txt" || fail "HILIGHTEDIT2 wrote other bytes"
cmp "$run/hl1w.txt" "$run/ref1.txt" || fail "HILIGHTEDITW wrote other bytes"
cmp "$run/hl5w.txt" "$run/ref5.txt" || fail "HILIGHTEDIT2W wrote other bytes"
# The zip's CMake package gives an MSVC consumer Quorl.lib, and a MinGW
# one libQuorl.dll.a. (Only the package is read here: no compiler.)
mkdir "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.25)
project(Consumer LANGUAGES NONE)
set(MSVC \${AS_MSVC})
find_package(Quorl 1.0 REQUIRED PATHS [[$top]] NO_DEFAULT_PATH)
get_target_property(implib Quorl::Quorl IMPORTED_IMPLIB_RELEASE)
file(WRITE \${CMAKE_BINARY_DIR}/implib.txt "\${implib}")
END
for row in MSVC:1:Quorl.lib MinGW:0:libQuorl.dll.a; do
  IFS=: read -r consumer as_msvc implib <<<"$row"
  rm -rf "$work/consumer/build"
  cmake -S "$work/consumer" -B "$work/consumer/build" -DAS_MSVC="$as_msvc" \
    >"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log" >&2; fail "find_package(Quorl) for $consumer"; }
  found=$(cat "$work/consumer/build/implib.txt")
  [[ $found == "$top/lib/$implib" ]] ||
    fail "find_package(Quorl) gives a $consumer consumer $found"
done
echo "msvc_link_test: $arch host linked against Quorl.lib by lld-link runs"
