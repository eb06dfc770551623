#!/usr/bin/env bash
# A real full disk under the Windows file layer: Quorl.dll, run by quorl.exe
# under Wine, writes to a 256 KiB tmpfs that is filled up to 0, 4096 or 8192
# bytes of room, so WriteFile itself runs out of space. Each case gives the
# message of the write that met the full disk (as the exit status), leaves
# the input as it was, and stores the start of the full output, no gap, no
# more than the room.
#
#   windows_full_disk_test.sh WINE QUORL_DLL QUORL_EXE
#
# Mounting needs root: exits 77 (a skip) where the tmpfs cannot be mounted.
set -euo pipefail

(($# == 3)) || { echo "usage: $0 WINE QUORL_DLL QUORL_EXE" >&2; exit 64; }
wine=$1
work=$(mktemp -d)
disk=$work/disk
mkdir "$work/bin" "$work/ref" "$disk"
cleanup() {
  if mountpoint -q "$disk"; then umount "$disk"; fi
  rm -rf "$work"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=256k,nosuid,nodev tmpfs "$disk" 2>"$work/mount.log"; then
  echo "SKIP: cannot mount a tmpfs here: $(cat "$work/mount.log")"
  exit 77
fi
cp "$2" "$3" "$work/bin/"
export WINEDEBUG=-all
exe=$(basename "$3")
quorl() { "$wine" "$work/bin/$exe" edit "$@" >/dev/null; }

# Fills the disk, then frees exactly $1 bytes (whole pages) of it.
leave_room() {
  rm -f "$disk/fill" "$disk/out.txt"
  cat /dev/zero >"$disk/fill" 2>/dev/null || true
  local size
  size=$(stat -c %s "$disk/fill")
  truncate -s $((size - $1)) "$disk/fill"
  local free
  free=$(($(stat -f -c '%a * %S' "$disk")))
  ((free == $1)) || { echo "FAIL: $free bytes free, not $1" >&2; exit 1; }
}

small=$work/small.txt
big=$work/big.txt
printf 'small\n' >"$small"
for ((i = 0; i < 1300; ++i)); do printf 'line %d of the input\r\n' "$i"; done >"$big"
cp "$small" "$work/small.kept"
cp "$big" "$work/big.kept"
long=$(printf '%*s' 1023 '' | tr ' ' L)

failures=0
# name room input five-long-lines expected-status
while read -r name room input five status; do
  args=(-l h)
  [[ $five == yes ]] && args=(-l "$long" -l "$long" -l "$long" -l "$long" -l "$long")
  # The whole output, written where there is room.
  quorl "${args[@]}" "$work/$input.txt" "$work/ref/$name.txt"
  leave_room "$room"
  got=0
  quorl "${args[@]}" "$work/$input.txt" "$disk/out.txt" || got=$?
  written=$(stat -c %s "$disk/out.txt")
  problem=
  if ((got != status)); then
    problem="exit status $got, not $status"
  elif ! cmp -s "$work/$input.txt" "$work/$input.kept"; then
    problem="the input changed"
  elif ((status == 0)) && ! cmp -s "$disk/out.txt" "$work/ref/$name.txt"; then
    problem="the output differs from the whole one"
  elif ((status != 0 && written > room)); then
    problem="$written bytes stored in $room bytes of room"
  elif ! cmp -s -n "$written" "$disk/out.txt" "$work/ref/$name.txt"; then
    problem="the stored bytes are not the start of the output"
  fi
  if [[ -n $problem ]]; then
    echo "FAIL $name: $problem"
    failures=$((failures + 1))
  else
    echo "ok   $name: status $got, $written bytes stored"
  fi
done <<'CASES'
room-enough 4096 small no 0
close 0 small no 6
copy-write 8192 big no 5
header-write 4096 big yes 3
CASES
((failures == 0))
