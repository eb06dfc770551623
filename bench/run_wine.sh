#!/usr/bin/env bash
# Measures, under Wine, one HILIGHTEDIT call of Quorl.dll against the same
# edit written with the Windows C runtime's text streams (bench/stdio_edit.c
# built with MinGW against msvcrt.dll: fopen "r" and "w", fgets into 2048
# bytes, fprintf "%s\n"), both as Windows programs of one architecture
# (32-bit, or with --arch win64 64-bit) in the same Wine:
#   noop         a program that does nothing: what starting one costs
#   quorl        edit_driver.exe, one HILIGHTEDIT call through Quorl.dll
#   crt          stdio_edit.exe, the C runtime's edit
#   copy-edit    file_copy.exe 262144 132352: the reads and writes of an edit
#                of a large file (256 KiB reads, 32 output buffers of 4096
#                bytes written together, their LFs as CR LF) with no text
#                work, the floor under Quorl
#   copy-1m      file_copy.exe 1048576 1048576: a copy in large blocks
# The input comes from the generator of the Linux runs (make_input). Every
# run is a whole process (`wine PROGRAM ...`), timed by the shell from start
# to exit, with the output removed before it; the programs run interleaved,
# the order turning every round, with one wineserver kept running so that
# only the process start, not the server's, is counted. Each program also
# times its own work (from before its opens to after its closes) and says
# so on stderr. Prints the medians, whole and inside, and the ratios. Last,
# small calls: a 1 KiB input edited 200 times in one process, each call
# into a new file, by edit_driver.exe against stdio_edit.exe (5 processes
# each, turn about), with the mean of a call.
#
# Usage: bench/run_wine.sh [--arch win32|win64] [--rounds N] [--mib N]
#                          [--dir DIR] [--prefix DIR] [--binary-dir DIR]
#                          [-DVAR=VALUE]...
#   --arch A          win32 (the default): the 32-bit DLL, run by `wine`;
#                     win64: the 64-bit DLL, run by `wine64` in a 64-bit
#                     prefix
#   --rounds N        rounds (default 9)
#   --mib N           input size in MiB (default 64)
#   --dir DIR         where the files go (default /dev/shm, a tmpfs); Wine
#                     reaches it through its Z: drive
#   --prefix DIR      the Wine prefix (default a prefix of the benchmark's
#                     own for each architecture, made on the first run, so
#                     that no other Wine program shares its wineserver)
#   --binary-dir DIR  build there instead of build-bench-win32 (or -win64)
#   -DVAR=VALUE       passed to cmake when configuring (for example
#                     -DCMAKE_CXX_FLAGS=-msse2); it stays in that build
#                     folder's cache, so give such a build its own folder
set -euo pipefail
cd "$(dirname "$0")/.."

arch=win32
rounds=9
mib=64
base=/dev/shm
prefix=
binary_dir=
cmake_args=()
while (($#)); do
  case "$1" in
    --arch) arch="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --mib) mib="$2"; shift 2 ;;
    --dir) base="$2"; shift 2 ;;
    --prefix) prefix="$2"; shift 2 ;;
    --binary-dir) binary_dir="$2"; shift 2 ;;
    -D*) cmake_args+=("$1"); shift ;;
    *) echo "usage: $0 [--arch win32|win64] [--rounds N] [--mib N]" \
         "[--dir DIR] [--prefix DIR] [--binary-dir DIR] [-DVAR=VALUE]..." >&2
       exit 64 ;;
  esac
done

# Each architecture's programs run through the loader of their own bitness:
# through the other one, every start is handed on and costs more.
case $arch in
  win32)
    compiler=i686-w64-mingw32-gcc-posix
    packages="wine, wine32, g++-mingw-w64-i686-posix"
    wine=wine
    prefix=${prefix:-${XDG_CACHE_HOME:-$HOME/.cache}/quorl-bench-wine} ;;
  win64)
    compiler=x86_64-w64-mingw32-gcc-posix
    packages="wine, wine64, g++-mingw-w64-x86-64-posix"
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
    [[ -x $wine ]] || wine=wine
    prefix=${prefix:-${XDG_CACHE_HOME:-$HOME/.cache}/quorl-bench-wine64} ;;
  *) echo "--arch is win32 or win64, not '$arch'" >&2; exit 64 ;;
esac
binary_dir=${binary_dir:-build-bench-$arch}

for tool in "$wine" wineserver winepath "$compiler"; do
  command -v "$tool" >/dev/null ||
    { echo "$tool is missing (Debian packages $packages)" >&2; exit 1; }
done

cmake --preset "bench-$arch" -B "$binary_dir" "${cmake_args[@]}" >/dev/null
cmake --build "$binary_dir" -j4 >/dev/null
bin=$binary_dir/bin

export WINEPREFIX=$prefix WINEDEBUG=-all
if [[ ! -d $prefix ]]; then
  echo "making the Wine prefix $prefix (once, about 15 s)" >&2
  # Wine makes the prefix itself, but not the folders above it (a fresh
  # machine may have no ~/.cache yet).
  mkdir -p "$(dirname "$prefix")"
  if [[ $arch == win64 ]]; then
    WINEARCH=win64 wineboot -i >/dev/null 2>&1
  else
    wineboot -i >/dev/null 2>&1
  fi
  wineserver -w
fi
if [[ $arch == win64 ]] && ! grep -qx '#arch=win64' "$prefix/system.reg"; then
  echo "the Wine prefix $prefix is not a 64-bit one: give --prefix another" >&2
  exit 1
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

tools=(noop quorl crt copy-edit copy-1m)
# Each tool writes the work file of its name; the paths are made here, so
# that nothing but the process runs while it is timed.
declare -A win_out=()
for tool in "${tools[@]}"; do win_out[$tool]="$wdir\\$tool"; done
# Each prints on stderr how long its work took inside the process (the
# no-op has none); it goes to a file, so that nothing is forked to catch it.
run_tool() {  # tool
  local out=${win_out[$1]}
  case "$1" in
    noop) "$wine" "$bin/noop.exe" ;;
    quorl) "$wine" "$bin/edit_driver.exe" --time keyword "$win_in" "$out" ;;
    crt) "$wine" "$bin/stdio_edit.exe" --time keyword "$win_in" "$out" ;;
    copy-edit) "$wine" "$bin/file_copy.exe" --time 262144 132352 "$win_in" \
                 "$out" ;;
    copy-1m) "$wine" "$bin/file_copy.exe" --time 1048576 1048576 "$win_in" \
               "$out" ;;
  esac 2>"$work/inside"
}

echo "Quorl.dll for $arch; machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- |
  sed 's/^ *//'), $(wine --version), files on $(df --output=fstype "$base" |
  tail -1) ($work, $wdir in Wine)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

"$wine" "$bin/make_input.exe" $((mib << 20)) "$win_in" "$wdir\\in.lf.txt"
rm -f "$work/in.lf.txt"

# Both edits must write the same bytes, or the race is not fair.
for tool in "${tools[@]}"; do run_tool "$tool"; done
cmp -s "$work/quorl" "$work/crt" ||
  { echo "the C runtime's output differs from Quorl's" >&2; exit 1; }
head_bytes=$(($(stat -c %s "$work/quorl") - $(stat -c %s "$work/in.txt")))
tail -c +$((head_bytes + 1)) "$work/quorl" | cmp -s - "$work/in.txt" ||
  { echo "quorl body differs from the input" >&2; exit 1; }
for copy in copy-edit copy-1m; do
  cmp -s "$work/$copy" "$work/in.txt" ||
    { echo "$copy output differs from the input" >&2; exit 1; }
done

declare -A whole=() inside=()
for ((round = 0; round < rounds; round++)); do
  for ((k = 0; k < ${#tools[@]}; k++)); do
    tool=${tools[$(((round + k) % ${#tools[@]}))]}
    rm -f "$work/$tool"
    start=$EPOCHREALTIME
    run_tool "$tool"
    end=$EPOCHREALTIME
    whole[$tool]+="$((${end/./} - ${start/./})) "
    inside[$tool]+="$(<"$work/inside") "
  done
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

stats() {  # list of microseconds: median, lowest and highest in ms
  tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{v[NR] = $1} END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f %.1f %.1f", m / 1000, v[1] / 1000, v[NR] / 1000 }'
}
echo
echo "$mib MiB input, $rounds rounds interleaved; medians (lowest to highest) in ms"
printf '  %-10s %26s %26s\n' '' 'whole process' 'inside the process'
declare -A w=() i=()
for tool in "${tools[@]}"; do
  read -r "w[$tool]" wlo whi <<<"$(stats "${whole[$tool]}")"
  if [[ -n ${inside[$tool]// /} ]]; then
    read -r "i[$tool]" ilo ihi <<<"$(stats "${inside[$tool]}")"
    in_text=$(printf '%8.1f (%7.1f to %7.1f)' "${i[$tool]}" "$ilo" "$ihi")
  else
    i[$tool]=0
    in_text=$(printf '%26s' '-')
  fi
  printf '  %-10s %8.1f (%7.1f to %7.1f) %s\n' "$tool" "${w[$tool]}" "$wlo" \
    "$whi" "$in_text"
done
awk -v q="${w[quorl]}" -v c="${w[crt]}" -v f="${w[copy-edit]}" \
  -v b="${w[copy-1m]}" -v iq="${i[quorl]}" -v ic="${i[crt]}" \
  -v if4="${i[copy-edit]}" -v ib="${i[copy-1m]}" 'BEGIN {
  printf "\n  %-18s %14s %19s\n", "ratio", "whole process", "inside the process"
  printf "  %-18s %14.2f %19.2f   (target: whole >= 7, inside >= 10)\n",
    "crt / quorl", c / q, ic / iq
  printf "  %-18s %14.2f %19.2f   (Quorl against its floor)\n",
    "quorl / copy-edit", q / f, iq / if4
  printf "  %-18s %14.2f %19.2f   (the most an edit with these reads" \
    " and writes could reach)\n", "crt / copy-edit", c / f, ic / if4
  printf "  %-18s %14.2f %19.2f   (a copy in 1 MiB blocks)\n",
    "crt / copy-1m", c / b, ic / ib }'

# Small calls, as a host that edits many small files in one process makes
# them: 1 KiB inputs, each call into a new file, Quorl against the C
# runtime, in processes that turn about; each prints the mean of a call.
small_calls=200
small_rounds=5
"$wine" "$bin/make_input.exe" 1024 "$wdir\\small.txt" "$wdir\\small.lf.txt"
run_small() {  # tool
  case "$1" in
    quorl) "$wine" "$bin/edit_driver.exe" --time --calls "$small_calls" \
             keyword "$wdir\\small.txt" "$wdir\\small-quorl" ;;
    crt) "$wine" "$bin/stdio_edit.exe" --time --calls "$small_calls" \
           keyword "$wdir\\small.txt" "$wdir\\small-crt" ;;
  esac 2>"$work/inside"
}
run_small quorl
run_small crt
cmp -s "$work/small-quorl.0" "$work/small-crt.0" ||
  { echo "the C runtime's small output differs from Quorl's" >&2; exit 1; }
declare -A small=()
for ((round = 0; round < small_rounds; round++)); do
  for tool in quorl crt; do
    ((round % 2)) && tool=$([[ $tool == quorl ]] && echo crt || echo quorl)
    rm -f "$work"/small-quorl.* "$work"/small-crt.*
    run_small "$tool"
    small[$tool]+="$(<"$work/inside") "
  done
done
rm -f "$work"/small-quorl.* "$work"/small-crt.*
echo
echo "small calls: 1 KiB input, $small_calls calls in one process, each" \
  "into a new file; medians of $small_rounds interleaved processes, us a call"
median_of() {  # list of numbers
  tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{v[NR] = $1} END {
    print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
awk -v q="$(median_of "${small[quorl]}")" -v c="$(median_of "${small[crt]}")" \
  'BEGIN {
  printf "  %-10s %10.1f\n  %-10s %10.1f\n  %-10s %10.2f   (target <= 1.5)\n",
    "quorl", q, "crt", c, "quorl/crt", q / c }'
