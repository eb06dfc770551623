#!/usr/bin/env bash
# Builds the packages twice, from two clones of the current commit at two
# different paths, with nothing set by hand (SOURCE_DATE_EPOCH unset: the
# build takes the commit's time), and compares them byte for byte. Every
# file in them is also searched for either clone's path. Only what the
# packages hold is built (no tests), so that the double build stays small.
#
#   reproducible_test.sh KIND...
#
# KIND is deb (the three .debs of a build for /usr), tgz (the .tar.gz of a
# relocatable build), win32 or win64 (the zips, cross-built with MinGW-w64).
# The commit is the repository's HEAD: changes not committed are not built.
set -euo pipefail

(($#)) || { echo "usage: $0 deb|tgz|win32|win64..." >&2; exit 64; }
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset SOURCE_DATE_EPOCH
jobs=${QUORL_JOBS:-2}

# Two clones whose paths differ in length as well as in name.
clones=("$work/a/quorl" "$work/second-clone/src/quorl")
for clone in "${clones[@]}"; do
  git clone --quiet --no-hardlinks "$source_dir" "$clone"
done

# package CLONE KIND: configures, builds and packages KIND in CLONE as the
# documented build does, through the presets (and so with their generator,
# Ninja: the link's order, and with it quorl.exe's import table, differs
# under another), without the tests; leaves the packages in CLONE/out-KIND.
package() {
  local clone=$1 kind=$2 preset
  case $kind in
    deb | win32 | win64) preset=$kind ;;
    tgz) preset=default ;;
    *) fail "unknown kind $kind" ;;
  esac
  local log=$work/$kind.log
  (cd "$clone" && cmake --preset "$preset" -DQUORL_BUILD_TESTS=OFF &&
    cmake --build --preset "$preset" -j "$jobs" &&
    cpack --preset "$preset" -B "$clone/out-$kind") >"$log" 2>&1 ||
    { cat "$log" >&2; fail "building $kind in $clone"; }
  rm -rf "$clone/out-$kind/_CPack_Packages"
}

# unpack PACKAGE FOLDER: its files, whatever kind of package it is.
unpack() {
  mkdir -p "$2"
  case $1 in
    *.deb) dpkg-deb --extract "$1" "$2" && dpkg-deb --control "$1" "$2/DEBIAN" ;;
    *.tar.gz) tar -xzf "$1" -C "$2" ;;
    *.zip) (cd "$2" && cmake -E tar xf "$1") ;;
  esac
}

for kind in "$@"; do
  for clone in "${clones[@]}"; do package "$clone" "$kind"; done
  first=${clones[0]}/out-$kind second=${clones[1]}/out-$kind
  made=$(cd "$first" && ls)
  [[ -n $made && $made == "$(cd "$second" && ls)" ]] ||
    fail "$kind: the builds made different files: $made / $(cd "$second" && ls)"
  for file in $made; do
    cmp "$first/$file" "$second/$file" || fail "$kind: $file differs"
    case $file in
      *.sha256)
        (cd "$first" && sha256sum --check --status "$file") ||
          fail "$kind: $file does not match its package"
        continue
        ;;
    esac
    unpack "$first/$file" "$work/unpacked/$file"
    if grep -rlaF -e "$work" "$work/unpacked/$file"; then
      fail "$kind: $file holds a build path"
    fi
    echo "$kind: $file is the same from both clones ($(wc -c <"$first/$file") bytes)"
  done
done
