#!/usr/bin/env bash
# Makes a Free Pascal compiler for 32- or 64-bit Windows from what Debian
# ships for Linux: the installed ppcx64 (fp-compiler) and the sources of
# the same version (fpc-source). For win32 it builds the cross compiler
# ppc386 from those sources; for win64 ppcx64 itself targets Windows. Then
# it compiles the units a console program needs (system, objpas, sysinit,
# fpintres, windows). Free Pascal writes and links Windows programs itself,
# so no other assembler or linker is used.
#
#   free_pascal_windows.sh win32|win64 OUT_DIR
#
# Leaves OUT_DIR/compiler (the compiler to run, with -Twin32 or -Twin64),
# OUT_DIR/units, and OUT_DIR/done once everything is there.
set -euo pipefail

(($# == 2)) && [[ $1 == win32 || $1 == win64 ]] ||
  { echo "usage: $0 win32|win64 OUT_DIR" >&2; exit 64; }
arch=$1
out=$2
ppcx64=$(command -v ppcx64) ||
  { echo "ppcx64 is missing (fp-compiler)" >&2; exit 1; }
version=$("$ppcx64" -iV)
source=/usr/share/fpcsrc/$version
messages=$(dirname "$(readlink -f "$ppcx64")")/msg/errore.msg
[[ -d $source/rtl && -d $source/compiler ]] ||
  { echo "$source is missing (fpc-source $version)" >&2; exit 1; }

# Each step's output is shown only when it fails: the sources' own
# warnings are not ours to mend.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run() {
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "failed: $*" >&2; exit 1; }
}

rm -rf "$out"
mkdir -p "$out/units" "$out/work"
cp -r "$source/compiler" "$source/rtl" "$out/work/"

if [[ $arch == win32 ]]; then
  # The compiler's message texts are generated from its message file, which
  # Debian ships with the compiler rather than the sources.
  (
    cd "$out/work/compiler"
    mkdir -p msg tools
    cp "$messages" msg/errore.msg
    run "$ppcx64" -FUtools -otools/msg2inc utils/msg2inc.pp
    run tools/msg2inc msg/errore.msg msg msg
    mkdir -p units
    run "$ppcx64" -O2 -di386 -Fui386 -Fusystems -Fux86 -Fii386 -Fix86 -Fi. \
      -Fimsg -FUunits -o"$out/compiler" pp.pas
  )
  target=(-Twin32 -Pi386)
  cpu=i386
  sysinit=sysinitpas.pp
else
  ln -s "$ppcx64" "$out/compiler"
  target=(-Twin64 -Px86_64)
  cpu=x86_64
  sysinit=sysinit.pp
fi

cd "$out/work/rtl/$arch"
flags=("${target[@]}" -O2 -Fi../inc "-Fi../$cpu" -Fi../win -Fi../x86
  -Fi../objpas -Fi../win/wininc -Fu../inc -Fu../objpas -Fu../win -Fu.
  "-FU$out/units")
run "$out/compiler" "${flags[@]}" -Us -Sg system.pp
for unit in ../objpas/objpas.pp "$sysinit" ../inc/fpintres.pp windows.pp; do
  run "$out/compiler" "${flags[@]}" "$unit"
done
rm -rf "$out/work"
touch "$out/done"
