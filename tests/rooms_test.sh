#!/usr/bin/env bash
# Each room of the code keeps to what it may know:
#   - only src/os/ includes the system's headers (windows.h, unistd.h,
#     fcntl.h, sys/..., and the like) or names a platform's macro (_WIN32,
#     __linux__, _MSC_VER, ...), and so does each platform file of the
#     command (tools/quorl/platform_*.cpp); the command's main flow doesn't;
#   - only src/chunks/ includes the instruction sets' headers (immintrin.h,
#     emmintrin.h, cpuid.h); the macros that select a path there
#     (__SSE2__, __x86_64__, __i386__, the compilers') are no platform's.
# The public header, which must declare the calling convention of each
# platform, is not a room of the code.
#
#   rooms_test.sh SOURCE_DIR
#
# The check also runs on a small tree with one planted fault a file, and
# fails unless it finds each: a check that cannot fail proves nothing.
set -euo pipefail
source_dir=${1:?usage: $0 SOURCE_DIR}

system_headers='windows\.h|win[a-z0-9]*\.h|[a-z]*api\.h|unistd\.h|fcntl\.h|sys/[a-z_/]+\.h|io\.h|direct\.h|pthread\.h|dlfcn\.h|signal\.h|csignal|termios\.h|poll\.h|dirent\.h|spawn\.h'
include_system="^[[:space:]]*#[[:space:]]*include[[:space:]]*<($system_headers)>"
platform_macros='\b(_WIN32|_WIN64|__linux__|__linux|__unix__|__unix|__APPLE__|__MACH__|_MSC_VER|__MINGW32__|__MINGW64__|__CYGWIN__|_POSIX_VERSION|__FreeBSD__|__ANDROID__)\b'
include_isa='^[[:space:]]*#[[:space:]]*include[[:space:]]*<([a-z0-9]*intrin\.h|cpuid\.h|arm_neon\.h)>'

# rooms_faults ROOT: prints every file:line that breaks a rule.
rooms_faults() {
  local root=$1
  (
    cd "$root"
    find src tools/quorl -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' -o -name '*.c' \) \
      ! -path 'src/os/*' ! -name 'platform_*.cpp' -print0 2>/dev/null |
      xargs -0r grep -HnE -e "$include_system" -e "$platform_macros" || true
    find src tools/quorl -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' -o -name '*.c' \) \
      ! -path 'src/chunks/*' -print0 2>/dev/null |
      xargs -0r grep -HnE -e "$include_isa" || true
  ) | sort
}

faults=$(rooms_faults "$source_dir")
if [[ -n $faults ]]; then
  echo "FAIL: outside its room (only src/os/ and the command's platform files know the platform; only src/chunks/ the instruction sets):" >&2
  echo "$faults" >&2
  exit 1
fi

# The planted faults.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/stream" "$work/src/edit" "$work/src/os" "$work/src/chunks" "$work/tools/quorl"
printf '#include <windows.h>\n' >"$work/src/stream/a.cpp"
printf '#include <sys/stat.h>\n' >"$work/src/stream/b.h"
printf '#if defined(_WIN32)\n#endif\n' >"$work/src/edit/c.cpp"
printf '#ifdef __linux__\n#endif\n' >"$work/tools/quorl/main.cpp"
printf '#include <immintrin.h>\n' >"$work/src/stream/d.inc"
# Allowed: the os layer, a platform file of the command, a kernel.
printf '#include <windows.h>\n#if defined(_WIN32)\n#endif\n' >"$work/src/os/e.cpp"
printf '#include <unistd.h>\n' >"$work/tools/quorl/platform_posix.cpp"
printf '#include <immintrin.h>\n#if defined(__x86_64__)\n#endif\n' >"$work/src/chunks/f.cpp"
planted=$(rooms_faults "$work" | cut -d: -f1 | sort -u | tr '\n' ' ')
expected="src/edit/c.cpp src/stream/a.cpp src/stream/b.h src/stream/d.inc tools/quorl/main.cpp "
if [[ $planted != "$expected" ]]; then
  echo "FAIL: the check found [$planted] in the planted tree, not [$expected]" >&2
  exit 1
fi
echo "every room keeps to what it may know (and the check finds 5 planted faults)"
