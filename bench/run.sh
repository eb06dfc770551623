#!/usr/bin/env bash
# Measures one HILIGHTEDIT call against three anchors on the same text:
#   cat IN > OUT         the copy alone
#   stdio_edit           the same edit written with fopen/fgets/fprintf
#   unix2dos -n LF OUT   Debian's converter, on the LF form of the text
# For each size the four run interleaved (the order turns every round), each
# as a whole process timed by the shell, with OUT removed before each run so
# that every run creates its file. Prints the median of the rounds and the
# ratios. Then the first call of a fresh process on 4 KiB and 64 KiB
# (bench/first_call, a C host that loads the library with RTLD_NOW), against
# the stdio anchor's first call in the same host, both in fresh processes,
# turn about, with the warm calls after them. Then, for each input shape
# (CR LF text, the same lines with LF, both mixed, 10-byte LF lines,
# 3000-byte CR LF lines, 128 MiB each), the edit against two floors,
# interleaved the same way:
#   rw       bare 256 KiB reads and writes (bench/floor.c), the least any
#            copy that looks at the bytes pays
#   expand   the same with each lone LF made CR LF in a tight AVX2 loop, the
#            least a converting copy pays
# with the medians of wall and user time. A floor is the least any program
# could do: a row where a floor took longer than the edit is marked invalid
# (the floor is wrong there, or the run too noisy), and so is the run. Last, the per-call cost on a 1 KiB
# input (Google Benchmark).
#
# Usage: bench/run.sh [--rounds N] [--processes N] [--gib] [--dir DIR]
#                    [--callgrind]
#        bench/run.sh --wine [bench/run_wine.sh's options]
#   --rounds N   rounds per size (default 7)
#   --processes N  processes of each for the first call (default 41)
#   --gib        add a 1 GiB input (about a minute more, unix2dos most of it)
#   --dir DIR    where the files go (default /dev/shm, a tmpfs)
#   --callgrind  also count instructions per call with valgrind
#   --wine       Quorl.dll against the Windows C runtime under Wine instead
#                (bench/run_wine.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == --wine ]]; then
  shift
  exec bench/run_wine.sh "$@"
fi

rounds=7
processes=41
sizes_mib=(1 16 128)
base=/dev/shm
callgrind=false
while (($#)); do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --processes) processes="$2"; shift 2 ;;
    --gib) sizes_mib+=(1024); shift ;;
    --dir) base="$2"; shift 2 ;;
    --callgrind) callgrind=true; shift ;;
    *) echo "usage: $0 [--rounds N] [--processes N] [--gib] [--dir DIR]" \
         "[--callgrind]" \
         "| --wine [OPTIONS]" >&2
       exit 64 ;;
  esac
done

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=build-bench/bench
command -v unix2dos >/dev/null ||
  { echo "unix2dos is missing (Debian package dos2unix)" >&2; exit 1; }

work=$(mktemp -d "$base/quorl-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

tools=(quorl cat stdio unix2dos)
run_tool() {  # tool crlf_input lf_input output
  case "$1" in
    quorl) "$bin/edit_driver" keyword "$2" "$4" ;;
    cat) cat "$2" >"$4" ;;
    stdio) "$bin/stdio_edit" keyword "$2" "$4" ;;
    unix2dos) unix2dos -q -n "$3" "$4" ;;
  esac
}

median() { sort -n | awk '{v[NR] = $1} END {
  print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- |
  sed 's/^ *//'), files on $(df --output=fstype "$base" | tail -1) ($base)"
echo "rounds: $rounds, interleaved; times are medians in ms"
echo
printf '%8s  %10s %10s %10s %10s   %8s %8s %8s  %s\n' size quorl cat stdio \
  unix2dos quorl/cat stdio/q u2d/q 'quorl MiB/s'

for mib in "${sizes_mib[@]}"; do
  crlf="$work/in.txt"
  lf="$work/in.lf.txt"
  "$bin/make_input" $((mib << 20)) "$crlf" "$lf"

  # The anchors must write what Quorl writes, or the race is not fair.
  for tool in "${tools[@]}"; do run_tool "$tool" "$crlf" "$lf" "$work/$tool"; done
  cmp -s "$work/quorl" "$work/stdio" || { echo "stdio output differs" >&2; exit 1; }
  cmp -s "$work/cat" "$crlf" || { echo "cat output differs" >&2; exit 1; }
  cmp -s "$work/unix2dos" "$crlf" || { echo "unix2dos output differs" >&2; exit 1; }
  head_bytes=$(($(stat -c %s "$work/quorl") - $(stat -c %s "$crlf")))
  tail -c +$((head_bytes + 1)) "$work/quorl" | cmp -s - "$crlf" ||
    { echo "quorl body differs from the input" >&2; exit 1; }

  declare -A times=()
  for ((round = 0; round < rounds; round++)); do
    for ((k = 0; k < ${#tools[@]}; k++)); do
      tool=${tools[$(((round + k) % ${#tools[@]}))]}
      rm -f "$work/$tool"
      start=$EPOCHREALTIME
      run_tool "$tool" "$crlf" "$lf" "$work/$tool"
      end=$EPOCHREALTIME
      times[$tool]+="$(((${end/./} - ${start/./}))) "
    done
  done
  rm -f "$work"/{quorl,cat,stdio,unix2dos}
  declare -A med=()
  for tool in "${tools[@]}"; do
    med[$tool]=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | median)
  done
  awk -v size="${mib} MiB" -v mib="$mib" -v q="${med[quorl]}" \
    -v c="${med[cat]}" -v s="${med[stdio]}" -v u="${med[unix2dos]}" 'BEGIN {
    printf "%8s  %10.1f %10.1f %10.1f %10.1f   %8.2f %8.2f %8.2f  %.0f\n",
      size, q / 1000, c / 1000, s / 1000, u / 1000, q / c, s / q, u / q,
      mib / (q / 1e6) }'
  unset times med
done
echo
echo "targets at 128 MiB: quorl/cat <= 1.5, stdio/q >= 2, u2d/q >= 8"

# The first call of a process, which a host that makes one edit and exits
# pays in full: bench/first_call loads the library (RTLD_NOW) and makes ten
# edits, each into a new file, timing the first and the nine after it;
# with --stdio it makes the stdio anchor's in the same host. The two run in
# fresh processes, turn about.
echo
echo "first call in a fresh process ($processes processes each, interleaved;" \
  "medians in us; warm: the median of the nine calls after the first;" \
  "faults: page faults of the first call):"
printf '%8s  %8s %8s %8s   %8s %8s %8s   %8s %8s\n' size 'q first' \
  's first' q/s 'q warm' 's warm' q/s 'q faults' 's faults'
library=build-bench/libQuorl.so.1
for size in 4096 65536; do
  "$bin/make_input" "$size" "$work/in.txt" "$work/in.lf.txt"
  "$bin/first_call" "$library" "$work/in.txt" "$work/q" >/dev/null
  "$bin/first_call" --stdio "$work/in.txt" "$work/s" >/dev/null
  cmp -s "$work/q.0" "$work/s.0" || { echo "stdio output differs" >&2; exit 1; }
  rm -f "$work"/time.*
  for ((p = 0; p < processes; p++)); do
    for k in 0 1; do
      if (((p + k) % 2 == 0)); then
        "$bin/first_call" "$library" "$work/in.txt" "$work/q" >>"$work/time.q"
      else
        "$bin/first_call" --stdio "$work/in.txt" "$work/s" >>"$work/time.s"
      fi
      rm -f "$work"/q.* "$work"/s.*
    done
  done
  declare -A first=() warm=() faults=()
  for tool in q s; do
    first[$tool]=$(awk '{ print $1 }' "$work/time.$tool" | median)
    warm[$tool]=$(awk '{ print $2 }' "$work/time.$tool" | median)
    faults[$tool]=$(awk '{ print $3 }' "$work/time.$tool" | median)
  done
  awk -v size="$((size >> 10)) KiB" -v qf="${first[q]}" -v sf="${first[s]}" \
    -v qw="${warm[q]}" -v sw="${warm[s]}" -v qp="${faults[q]}" \
    -v sp="${faults[s]}" 'BEGIN {
    printf "%8s  %8.1f %8.1f %8.2f   %8.1f %8.1f %8.2f   %8s %8s\n",
      size, qf, sf, qf / sf, qw, sw, qw / sw, qp, sp }'
  unset first warm faults
done
echo "targets: first q/s <= 1.0, warm q/s <= 0.7"

echo
echo "input shapes, 128 MiB each, against the floors (medians of $rounds" \
  "interleaved rounds, ms; user = user time):"
printf '%8s  %8s %8s %8s   %8s %8s   %8s %8s  %s\n' shape quorl rw expand \
  q/rw q/expand 'q user' 'exp user' floors
floors=(quorl rw expand)
run_floor() {  # tool input output
  case "$1" in
    quorl) "$bin/edit_driver" keyword "$2" "$3" ;;
    rw) "$bin/floor" rw "$2" "$3" ;;
    expand) "$bin/floor" expand "$2" "$3" ;;
  esac
}
TIMEFORMAT='%R %U'
invalid=0
for shape in crlf lf mixed short long; do
  in="$work/shape.txt"
  "$bin/make_input" --shape "$shape" $((128 << 20)) "$in"
  rm -f "$work"/time.*
  for ((round = 0; round < rounds; round++)); do
    for ((k = 0; k < ${#floors[@]}; k++)); do
      tool=${floors[$(((round + k) % ${#floors[@]}))]}
      rm -f "$work/$tool"
      { time run_floor "$tool" "$in" "$work/$tool"; } 2>>"$work/time.$tool"
    done
  done
  rm -f "$work"/{quorl,rw,expand}
  declare -A wall=() user=()
  for tool in "${floors[@]}"; do
    wall[$tool]=$(awk '{ print $1 * 1000 }' "$work/time.$tool" | median)
    user[$tool]=$(awk '{ print $2 * 1000 }' "$work/time.$tool" | median)
  done
  awk -v shape="$shape" -v q="${wall[quorl]}" -v r="${wall[rw]}" \
    -v e="${wall[expand]}" -v qu="${user[quorl]}" -v eu="${user[expand]}" \
    'BEGIN { printf "%8s  %8.1f %8.1f %8.1f   %8.2f %8.2f   %8.1f %8.1f  %s\n",
      shape, q, r, e, q / r, q / e, qu, eu,
      (r > q || e > q) ? "INVALID: a floor took longer than Quorl" : "ok" }'
  if awk -v q="${wall[quorl]}" -v r="${wall[rw]}" -v e="${wall[expand]}" \
    'BEGIN { exit !(r > q || e > q) }'; then
    invalid=$((invalid + 1))
  fi
  unset wall user
done
echo "targets: crlf q/rw <= 1.15; the other shapes q/expand <= 1.1"
if ((invalid > 0)); then
  echo "INVALID: in $invalid shape(s) a floor took longer than Quorl; no" \
    "figure of this table stands"
fi

echo
echo "per call, 1 KiB input, calls in a loop (medians of $rounds repetitions," \
  "interleaved):"
QUORL_BENCH_DIR="$base" "$bin/call_bench" --benchmark_repetitions="$rounds" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '/_median/ { printf "  %-16s %8s ns\n", substr($1, 4, length($1) - 10), $2 }'

if $callgrind; then
  command -v valgrind >/dev/null ||
    { echo "valgrind is missing" >&2; exit 1; }
  echo
  echo "instructions per call (callgrind, inside the exports):"
  count() {  # repeat input
    valgrind --tool=callgrind --callgrind-out-file=/dev/null \
      --toggle-collect=HILIGHTEDIT "$bin/edit_driver" --repeat "$1" keyword \
      "$2" "$work/out" 2>&1 | awk '/Collected/ { print $4 }'
  }
  for size in 1024 $((16 << 20)); do
    "$bin/make_input" "$size" "$work/in.txt" "$work/in.lf.txt"
    # The first call also binds the library's symbols: take the difference.
    one=$(count 1 "$work/in.txt")
    more=$(count 11 "$work/in.txt")
    awk -v size="$size" -v d=$((more - one)) 'BEGIN {
      printf "  %9d-byte input: %d per call, %.2f per input byte\n",
        size, d / 10, d / 10 / size }'
  done
fi

# A table with an invalid row measured nothing it can stand on.
((invalid == 0)) || exit 1
