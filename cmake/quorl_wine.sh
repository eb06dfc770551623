#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of the build's own, so that
# nothing else on the machine that runs Wine (~/.wine, another build, a
# benchmark) can start, stop or change the server the suites use. The
# build calls it through BUILD/quorl-wine, which names the prefix and the
# loader; ctest runs every test program through that file.
#
#   quorl_wine.sh PREFIX LOADER PROGRAM [ARGUMENT]...
#   quorl_wine.sh PREFIX LOADER --start | --stop
#
# The first call makes the prefix, alone: a lock beside it holds every
# other call back until `wineboot --init` and `wineserver --wait` are done
# (two programs started at once in a new prefix can each pick a server
# folder of their own, and one of them then fails to start). A program
# finds the prefix's server running: if none is, the call starts one that
# stays for QUORL_WINE_LINGER seconds (60) after its last program, and
# starts the prefix's services with their output on /dev/null, so that
# they never hold a test's output pipe open. --start makes the prefix and
# starts a server that stays until --stop, which stops it: both touch this
# prefix alone.
#
# The caller's environment passes through unchanged (a test may set LANG or
# LC_ALL to choose the ANSI code page), but for WINEPREFIX, which is always
# PREFIX; WINEDEBUG and WINEDLLOVERRIDES have defaults (no debug output, no
# Mono or Gecko), and so has QUORL_TEST_MEMORY_DIR (below).
set -euo pipefail

prefix=${1:?usage: quorl_wine.sh PREFIX LOADER PROGRAM [ARGUMENT]...}
loader=${2:?usage: quorl_wine.sh PREFIX LOADER PROGRAM [ARGUMENT]...}
shift 2
(($#)) || { echo "usage: quorl_wine.sh PREFIX LOADER PROGRAM [ARGUMENT]..." >&2; exit 64; }
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES-mscoree,mshtml=}

if [[ $1 == --stop ]]; then
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  exit 0
fi

mkdir -p "$(dirname "$prefix")"
exec 9>>"$prefix.lock"
flock 9
# A prefix is ready once the mark is there; one without it was left half
# made, and is made again.
if [[ ! -f $prefix/quorl-ready ]]; then
  echo "quorl-wine: making the Wine prefix $prefix" >&2
  wineserver -k 2>/dev/null 9>&- || true
  rm -rf "$prefix"
  if ! WINEARCH=win64 wineboot --init </dev/null >"$prefix.log" 2>&1 9>&-; then
    cat "$prefix.log" >&2
    echo "quorl-wine: wineboot --init failed in $prefix" >&2
    exit 1
  fi
  wineserver --wait 9>&-
  # One 64-bit prefix runs programs of both kinds; a 32-bit one cannot
  # start a 64-bit program ("Bad EXE format").
  grep -qx '#arch=win64' "$prefix/system.reg" || {
    echo "quorl-wine: $prefix is not a 64-bit prefix: is wine64 installed?" >&2
    exit 1
  }
  : >"$prefix/quorl-ready"
fi

# start_server PERSISTENCE: a server that stays PERSISTENCE seconds after
# its last program (none: until stopped), unless one runs already (then
# wineserver exits with 2). Neither it nor the services inherit the lock.
start_server() {
  if wineserver "-p$1" </dev/null >/dev/null 2>&1 9>&-; then
    "$loader" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
}

if [[ $1 == --start ]]; then
  wineserver -k 2>/dev/null 9>&- || true
  wineserver -w 9>&- || true
  start_server ""
  exit 0
fi

start_server "${QUORL_WINE_LINGER:-60}"
exec 9>&-
# The tests' folder in memory (tests/support/temp_dir.h), reached through
# Z:, Wine's drive for /, unless the caller names one.
if [[ -z ${QUORL_TEST_MEMORY_DIR+set} && -d /dev/shm &&
    $(readlink "$prefix/dosdevices/z:") == / ]]; then
  export QUORL_TEST_MEMORY_DIR=Z:/dev/shm
fi
exec "$loader" "$@"
