#!/usr/bin/env bash
# Quorl added to another project with add_subdirectory, as FetchContent
# adds it: a parent that has no GoogleTest (find_package(GTest) is made to
# fail) and chooses no build type of its own, and that sets its own CPack
# name. Quorl must configure without GTest, build no tests, command or
# packages of its own, leave the parent's build type, CPack variables and
# global flags as they were, and give Quorl::Quorl, which the parent's host
# links and runs. Then each install component installs what it says: Runtime
# the library alone, Development what a build against it needs (a consumer
# builds with find_package from that tree).
#
#   subproject_test.sh
#
# Uses $CMAKE (cmake) and $CC (cc).
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=support/project_version.sh
source "$source_dir/tests/support/project_version.sh"
cmake=${CMAKE:-cmake}
cc=${CC:-cc}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
quiet() {  # runs a step, showing its output only when it fails
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; fail "$*"; }
}

mkdir "$work/parent"
cat >"$work/parent/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(Parent LANGUAGES C CXX)
set(CPACK_PACKAGE_NAME parent)
set(before "\${CMAKE_BUILD_TYPE}|\${CPACK_PACKAGE_NAME}|\${CPACK_GENERATOR}|\${CMAKE_C_FLAGS}|\${CMAKE_CXX_FLAGS}|\${CMAKE_EXE_LINKER_FLAGS}|\${CMAKE_SHARED_LINKER_FLAGS}")
add_subdirectory([[$source_dir]] quorl)
set(after "\${CMAKE_BUILD_TYPE}|\${CPACK_PACKAGE_NAME}|\${CPACK_GENERATOR}|\${CMAKE_C_FLAGS}|\${CMAKE_CXX_FLAGS}|\${CMAKE_EXE_LINKER_FLAGS}|\${CMAKE_SHARED_LINKER_FLAGS}")
get_property(cached_type CACHE CMAKE_BUILD_TYPE PROPERTY VALUE)
file(WRITE \${CMAKE_BINARY_DIR}/seen.txt
  "before=\${before}\nafter=\${after}\ncached_type=\${cached_type}\n")
add_executable(parent_host [[$source_dir/examples/linked_host.c]])
target_link_libraries(parent_host PRIVATE Quorl::Quorl)
EOF
quiet "$cmake" -S "$work/parent" -B "$work/build" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
seen=$work/build/seen.txt
before=$(sed -n 's/^before=//p' "$seen")
after=$(sed -n 's/^after=//p' "$seen")
[[ $before == "$after" ]] ||
  fail "the parent's variables changed: '$before' became '$after'"
[[ -z $(sed -n 's/^cached_type=//p' "$seen") ]] ||
  fail "the cache's CMAKE_BUILD_TYPE became $(sed -n 's/^cached_type=//p' "$seen")"
[[ ! -e $work/build/CPackConfig.cmake ]] || fail "Quorl set up CPack in the parent"
for option in QUORL_BUILD_TESTS QUORL_BUILD_TOOLS QUORL_PACKAGE; do
  grep -qx "$option:BOOL=OFF" "$work/build/CMakeCache.txt" ||
    fail "$option is not OFF in a subproject"
done

quiet "$cmake" --build "$work/build" -j 2
[[ ! -e $work/build/quorl/tools ]] || fail "the command was built"
printf 'one\ntwo\n' >"$work/in.txt"
"$work/build/parent_host" "$work/in.txt" "$work/out.txt" mark >"$work/host.log" ||
  { cat "$work/host.log" >&2; fail "parent_host"; }
grep -qx 'version: 101' "$work/host.log" || fail "parent_host: $(cat "$work/host.log")"

# installed COMPONENT: the files `cmake --install --component COMPONENT`
# puts into a fresh prefix, one a line, sorted.
installed() {
  mkdir -p "$work/$1"
  quiet "$cmake" --install "$work/build" --component "$1" --prefix "$work/$1"
  (cd "$work/$1" && find . ! -type d | sed 's|^\./||' | sort)
}
runtime=$(installed Runtime)
[[ $runtime == "$(printf 'lib/libQuorl.so.1\nlib/libQuorl.so.%s' "$quorl_version")" ]] ||
  fail "Runtime installs: $runtime"
development=$(installed Development | grep -v '^share/doc/quorl/')
expected="include/quorl.h
include/quorl_ffi.h
lib/cmake/Quorl/QuorlConfig.cmake
lib/cmake/Quorl/QuorlConfigVersion.cmake
lib/cmake/Quorl/QuorlTargets-noconfig.cmake
lib/cmake/Quorl/QuorlTargets.cmake
lib/libQuorl.so
lib/pkgconfig/quorl.pc
share/man/man3/quorl.3"
[[ $development == "$expected" ]] || fail "Development installs: $development"
[[ -f $work/Development/share/doc/quorl/README.md ]] ||
  fail "Development installs no documentation"
[[ -z $(installed Command) ]] || fail "Command installs files without the command"

# The two components together are what a consumer's build needs.
cp -a "$work/Runtime/." "$work/Development/"
quiet "$cmake" -S "$source_dir/examples" -B "$work/consumer" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$work/Development"
quiet "$cmake" --build "$work/consumer" --target linked_host
"$work/consumer/linked_host" "$work/in.txt" "$work/out2.txt" mark >/dev/null ||
  fail "a consumer of the installed components"
cmp "$work/out.txt" "$work/out2.txt" || fail "the two hosts wrote different bytes"
echo "subproject_test: passed"
