#!/usr/bin/env bash
# Measures, under Wine, one HILIGHTEDIT call of Quorl.dll against the same
# edit written with the Windows C runtime's text streams (bench/stdio_edit.c
# built with MinGW against msvcrt.dll: fopen "r" and "w", fgets into 2048
# bytes, fprintf "%s\n"), both as 32-bit Windows programs in the same Wine:
#   noop         a program that does nothing: what starting one costs
#   quorl        edit_driver.exe, one HILIGHTEDIT call through Quorl.dll
#   crt          stdio_edit.exe, the C runtime's edit
#   copy-4k      file_copy.exe 16384 4136: the edit's reads and writes (16 KiB
#                reads, one write per 4096 bytes written, their LFs as CR LF)
#                with no text work, the floor under Quorl with its buffer
#   copy-1m      file_copy.exe 1048576 1048576: a copy in large blocks
# The input comes from the generator of the Linux runs (make_input). Every
# run is a whole process (`wine PROGRAM ...`), timed by the shell from start
# to exit, with the output removed before it; the programs run interleaved,
# the order turning every round, with one wineserver kept running so that
# only the process start, not the server's, is counted. Prints the medians,
# the ratios as measured and the ratios with the no-op start taken off.
#
# Usage: bench/run_wine.sh [--rounds N] [--mib N] [--dir DIR] [--prefix DIR]
#                          [--binary-dir DIR] [-DVAR=VALUE]...
#   --rounds N        rounds (default 9)
#   --mib N           input size in MiB (default 64)
#   --dir DIR         where the files go (default /dev/shm, a tmpfs); Wine
#                     reaches it through its Z: drive
#   --prefix DIR      the Wine prefix (default a prefix of the benchmark's
#                     own, made on the first run, so that no other Wine
#                     program shares its wineserver)
#   --binary-dir DIR  build there instead of build-bench-win32
#   -DVAR=VALUE       passed to cmake when configuring (for example
#                     -DCMAKE_CXX_FLAGS=-msse2)
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=9
mib=64
base=/dev/shm
prefix=${XDG_CACHE_HOME:-$HOME/.cache}/quorl-bench-wine
binary_dir=build-bench-win32
cmake_args=()
while (($#)); do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --mib) mib="$2"; shift 2 ;;
    --dir) base="$2"; shift 2 ;;
    --prefix) prefix="$2"; shift 2 ;;
    --binary-dir) binary_dir="$2"; shift 2 ;;
    -D*) cmake_args+=("$1"); shift ;;
    *) echo "usage: $0 [--rounds N] [--mib N] [--dir DIR] [--prefix DIR]" \
         "[--binary-dir DIR] [-DVAR=VALUE]..." >&2
       exit 64 ;;
  esac
done

for tool in wine wineserver winepath i686-w64-mingw32-gcc-posix; do
  command -v "$tool" >/dev/null ||
    { echo "$tool is missing (Debian packages wine, wine32, g++-mingw-w64-i686-posix)" >&2; exit 1; }
done

cmake --preset bench-win32 -B "$binary_dir" "${cmake_args[@]}" >/dev/null
cmake --build "$binary_dir" -j4 >/dev/null
bin=$binary_dir/bench

export WINEPREFIX=$prefix WINEDEBUG=-all
if [[ ! -d $prefix ]]; then
  echo "making the Wine prefix $prefix (once, about 15 s)" >&2
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# One server for every run: started here, unless one is running already, to
# stay 5 s after its last program ends (the gaps between runs are far
# shorter), so nothing has to end it. In a prefix that other programs use,
# their server may have been started to stop at once, and then ours go on
# starting it anew: the reason for a prefix of our own.
wineserver -p5 2>/dev/null || true

work=$(mktemp -d "$base/quorl-wine-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
wdir=$(winepath -w "$work" 2>/dev/null)
win_in="$wdir\\in.txt"

tools=(noop quorl crt copy-4k copy-1m)
# Each tool writes the work file of its name; the paths are made here, so
# that nothing but the process runs while it is timed.
declare -A win_out=()
for tool in "${tools[@]}"; do win_out[$tool]="$wdir\\$tool"; done
run_tool() {  # tool
  local out=${win_out[$1]}
  case "$1" in
    noop) wine "$bin/noop.exe" ;;
    quorl) wine "$bin/edit_driver.exe" keyword "$win_in" "$out" ;;
    crt) wine "$bin/stdio_edit.exe" keyword "$win_in" "$out" ;;
    copy-4k) wine "$bin/file_copy.exe" 16384 4136 "$win_in" "$out" ;;
    copy-1m) wine "$bin/file_copy.exe" 1048576 1048576 "$win_in" "$out" ;;
  esac
}

median() { sort -n | awk '{v[NR] = $1} END {
  print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- |
  sed 's/^ *//'), $(wine --version), files on $(df --output=fstype "$base" |
  tail -1) ($work, $wdir in Wine)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

wine "$bin/make_input.exe" $((mib << 20)) "$win_in" "$wdir\\in.lf.txt"
rm -f "$work/in.lf.txt"

# Both edits must write the same bytes, or the race is not fair.
for tool in "${tools[@]}"; do run_tool "$tool"; done
cmp -s "$work/quorl" "$work/crt" ||
  { echo "the C runtime's output differs from Quorl's" >&2; exit 1; }
head_bytes=$(($(stat -c %s "$work/quorl") - $(stat -c %s "$work/in.txt")))
tail -c +$((head_bytes + 1)) "$work/quorl" | cmp -s - "$work/in.txt" ||
  { echo "quorl body differs from the input" >&2; exit 1; }
for copy in copy-4k copy-1m; do
  cmp -s "$work/$copy" "$work/in.txt" ||
    { echo "$copy output differs from the input" >&2; exit 1; }
done

declare -A times=()
for ((round = 0; round < rounds; round++)); do
  for ((k = 0; k < ${#tools[@]}; k++)); do
    tool=${tools[$(((round + k) % ${#tools[@]}))]}
    rm -f "$work/$tool"
    start=$EPOCHREALTIME
    run_tool "$tool"
    end=$EPOCHREALTIME
    times[$tool]+="$((${end/./} - ${start/./})) "
  done
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "$mib MiB input, $rounds rounds interleaved; whole processes, medians in ms:"
declare -A med=()
for tool in "${tools[@]}"; do
  med[$tool]=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | median)
  min=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | sort -n | head -1)
  max=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | sort -n | tail -1)
  awk -v t="$tool" -v m="${med[$tool]}" -v lo="$min" -v hi="$max" 'BEGIN {
    printf "  %-8s %8.1f   (%.1f to %.1f)\n", t, m / 1000, lo / 1000, hi / 1000 }'
done
awk -v n="${med[noop]}" -v q="${med[quorl]}" -v c="${med[crt]}" \
  -v f="${med[copy-4k]}" -v b="${med[copy-1m]}" 'BEGIN {
  printf "\n  crt / quorl            %6.2f   (target >= 10)\n", c / q
  printf "  the same, start off    %6.2f   ((crt - noop) / (quorl - noop))\n",
    (c - n) / (q - n)
  printf "  quorl / copy-4k        %6.2f   (start off: %.2f)\n", q / f,
    (q - n) / (f - n)
  printf "  crt / copy-4k          %6.2f   (start off: %.2f): the most any" \
    " edit with this buffer could gain\n", c / f, (c - n) / (f - n)
  printf "  crt / copy-1m          %6.2f   (start off: %.2f)\n", c / b,
    (c - n) / (b - n) }'
