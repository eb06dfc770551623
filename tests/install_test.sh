#!/usr/bin/env bash
# Checks Quorl as a user gets it: an installed tree holds exactly the files
# it should, and every way of building against it and of loading it works:
# find_package, pkg-config, loading by file name from C and from Python, and
# the installed quorl command.
#
#   install_test.sh --build BUILD_DIR [--config CONFIG]
#       installs BUILD_DIR into a fresh temporary prefix (a build for /usr
#       under a temporary DESTDIR) and checks that;
#   install_test.sh --prefix PREFIX
#       checks a tree that is already there, such as an unpacked package.
#
# Uses $CC (cc), $CMAKE (cmake), $PYTHON (python3), pkg-config and readelf.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=support/project_version.sh
source "$source_dir/tests/support/project_version.sh"
cc=${CC:-cc}
cmake=${CMAKE:-cmake}
python=${PYTHON:-python3}
warnings=(-Wall -Wextra -Wpedantic -Werror)

usage() {
  echo "usage: $0 --build BUILD_DIR [--config CONFIG] | --prefix PREFIX" >&2
  exit 64
}
build_dir="" config="" prefix=""
while (($#)); do
  case $1 in
    --build) build_dir=${2:?}; shift 2 ;;
    --config) config=${2-}; shift 2 ;;
    --prefix) prefix=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
[[ -n $build_dir || -n $prefix ]] || usage
for tool in "$cc" "$cmake" "$python" pkg-config readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is missing (bash .ci/deps installs it)" >&2
    exit 1
  fi
done

export LC_ALL=C
# Nothing from the caller's environment may stand in for the tree under test.
unset LD_LIBRARY_PATH DESTDIR PKG_CONFIG_SYSROOT_DIR
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAIL: $what" >&2
    failed=$((failed + 1))
  fi
}
quiet() {  # runs a build step, showing its output only when it fails
  if ! "$@" >"$work/step.log" 2>&1; then
    cat "$work/step.log" >&2
    echo "FAIL: $*" >&2
    exit 1
  fi
}

if [[ -n $build_dir ]]; then
  # cmake --install rewrites the build's install manifest and its record
  # of the folders it made: they are the user's record of their own
  # install (what the uninstall target removes), so each is put back as it
  # was, or removed if there was none.
  mkdir "$work/saved"
  for record in install_manifest.txt install_manifest.directories.txt; do
    if [[ -f $build_dir/$record ]]; then cp -p "$build_dir/$record" "$work/saved/"; fi
  done
  restore_records() {
    for record in install_manifest.txt install_manifest.directories.txt; do
      rm -f "$build_dir/$record"
      if [[ -f $work/saved/$record ]]; then cp -p "$work/saved/$record" "$build_dir/"; fi
    done
    rm -rf "$work"
  }
  trap restore_records EXIT
  configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' \
    "$build_dir/CMakeCache.txt")
  if [[ $configured =~ ^/usr/?$ ]]; then
    # A build for /usr makes the system's own tree, with plain /usr paths:
    # it is installed under a DESTDIR, where it can be checked as such.
    prefix=$work/root/usr
    quiet env DESTDIR="$work/root" "$cmake" --install "$build_dir" \
      ${config:+--config "$config"}
  else
    prefix=$work/prefix
    quiet "$cmake" --install "$build_dir" --prefix "$prefix" \
      ${config:+--config "$config"}
  fi
fi
prefix=$(cd "$prefix" && pwd)

# --- The installed files: these and no others (no test or internal target).
pc_file=$(cd "$prefix" && find . -name quorl.pc)
if [[ $(wc -l <<<"$pc_file") -ne 1 || -z $pc_file ]]; then
  echo "FAIL: expected one quorl.pc under $prefix, found: $pc_file" >&2
  exit 1
fi
# A system tree (a .deb's, installed under /usr) names plain /usr paths and
# carries Debian's own documentation files.
system_tree=false
if grep -qx 'prefix=/usr' "$prefix/$pc_file"; then
  system_tree=true
fi
# A system tree is the three Debian packages' together: each package has
# its own documentation folder with its copyright file and changelog, and
# the documentation proper lies in libquorl-dev's.
doc_files=(README.md CHANGELOG.md SECURITY.md)
while IFS= read -r page; do
  doc_files+=("$page")
done < <(cd "$source_dir" && find docs -name '*.md')
if $system_tree; then
  doc_dir=share/doc/libquorl-dev
  doc_files+=(copyright changelog.gz)
  other_files=(share/doc/libquorl1/copyright share/doc/libquorl1/changelog.gz
    share/doc/quorl/copyright share/doc/quorl/changelog.gz
    share/lintian/overrides/libquorl1)
  man_suffix=.gz
else
  doc_dir=share/doc/quorl
  doc_files+=(LICENSE)
  other_files=()
  man_suffix=
fi
lib=${pc_file#./}
lib=${lib%/pkgconfig/quorl.pc}
expected_files=$(printf '%s\n' bin/quorl include/quorl.h include/quorl_ffi.h \
  "$lib/libQuorl.so" "$lib/libQuorl.so.1" "$lib/libQuorl.so.$quorl_version" \
  "$lib/cmake/Quorl/QuorlConfig.cmake" \
  "$lib/cmake/Quorl/QuorlConfigVersion.cmake" \
  "$lib/cmake/Quorl/QuorlTargets.cmake" \
  "$lib/cmake/Quorl/QuorlTargets-CONFIG.cmake" \
  "$lib/pkgconfig/quorl.pc" \
  "${doc_files[@]/#/$doc_dir/}" "${other_files[@]}" \
  "share/man/man1/quorl.1$man_suffix" share/bash-completion/completions/quorl \
  "share/man/man3/quorl.3$man_suffix" | sort)
# The per-configuration targets file is named after the build type.
installed_files=$(cd "$prefix" && find . ! -type d | sed -e 's|^\./||' \
  -e 's|/QuorlTargets-[a-z]*\.cmake$|/QuorlTargets-CONFIG.cmake|' | sort)
same_files() {
  diff <(echo "$expected_files") <(echo "$installed_files") >&2
}
check "installed files (< expected, > installed)" same_files

library=$prefix/$lib/libQuorl.so.1
check "libQuorl.so links to libQuorl.so.1" \
  test "$(readlink "$prefix/$lib/libQuorl.so")" = libQuorl.so.1
check "libQuorl.so.1 links to libQuorl.so.$quorl_version" \
  test "$(readlink "$library")" = "libQuorl.so.$quorl_version"
check "libQuorl.so.$quorl_version is the file" \
  test -f "$prefix/$lib/libQuorl.so.$quorl_version" -a ! -L "$prefix/$lib/libQuorl.so.$quorl_version"
check "the SONAME is libQuorl.so.1" grep -q 'Library soname: \[libQuorl.so.1\]' \
  <(readelf -d "$prefix/$lib/libQuorl.so.$quorl_version")

# --- The package version: any of the same major version up to this one,
# never another major.
cat >"$work/version.cmake" <<'EOF'
set(PACKAGE_FIND_VERSION "${REQUESTED}")
string(REGEX MATCH "^[0-9]+" PACKAGE_FIND_VERSION_MAJOR "${REQUESTED}")
include("${VERSION_FILE}")
if(PACKAGE_VERSION_COMPATIBLE)
  message(STATUS "compatible")
else()
  message(STATUS "refused")
endif()
EOF
major=$quorl_version_major minor=$quorl_version_minor
for row in "$major.0:compatible" "$quorl_version:compatible" \
    "$major.$((minor + 1)):refused" "$((major + 1)).0:refused" \
    "$((major - 1)).9:refused"; do
  answer=$("$cmake" -DREQUESTED="${row%%:*}" \
    -DVERSION_FILE="$prefix/$lib/cmake/Quorl/QuorlConfigVersion.cmake" \
    -P "$work/version.cmake")
  check "find_package(Quorl ${row%%:*}) is ${row#*:}" \
    test "$answer" = "-- ${row#*:}"
done

# --- Building against it: find_package, and pkg-config with this prefix's
# quorl.pc alone (PKG_CONFIG_LIBDIR shuts out a system-wide one).
quiet "$cmake" -S "$source_dir/examples" -B "$work/examples" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="${warnings[*]}" -DCMAKE_C_EXTENSIONS=OFF \
  -DCMAKE_BUILD_TYPE=Release
quiet "$cmake" --build "$work/examples"
found_dir=$(sed -n 's/^Quorl_DIR:PATH=//p' "$work/examples/CMakeCache.txt")
check "find_package found this prefix's package ($found_dir)" \
  test "$(realpath "$found_dir")" = "$(realpath "$prefix/$lib/cmake/Quorl")"

export PKG_CONFIG_PATH=$prefix/$lib/pkgconfig
export PKG_CONFIG_LIBDIR=$PKG_CONFIG_PATH
if $system_tree; then
  check "quorl.pc names plain /usr paths" test \
    "$(pkg-config --variable=includedir quorl) $(pkg-config --variable=libdir quorl)" \
    = "/usr/include /usr/$lib"
  # The tree stands in for the system's root: pkg-config's paths and the
  # loader's default folder are looked up inside it.
  export PKG_CONFIG_SYSROOT_DIR=${prefix%/usr}
  export LD_LIBRARY_PATH=$prefix/$lib
fi
check "pkg-config gives version $quorl_version" \
  test "$(pkg-config --modversion quorl)" = "$quorl_version"
read -ra pc_flags <<<"$(pkg-config --cflags --libs quorl)"
quiet "$cc" -std=c11 "${warnings[@]}" "$source_dir/examples/linked_host.c" \
  -o "$work/linked_host_pc" "${pc_flags[@]}"

# --- Running every host: the same cases, the same bytes.
source "$source_dir/tests/host_cases.sh"

# Runs one host as `host INPUT OUTPUT [LINE]...`; leaves its standard
# output in $work/stdout and returns its exit status.
run_host() {
  local host=$1
  shift
  case $host in
    quorl)
      local input=$1 output=$2 options=()
      shift 2
      for line in "$@"; do options+=(-l "$line"); done
      "$prefix/bin/quorl" edit --raw "${options[@]}" -- "$input" "$output" ;;
    find_package) "$work/examples/linked_host" "$@" ;;
    pkg-config) LD_LIBRARY_PATH=$prefix/$lib "$work/linked_host_pc" "$@" ;;
    run_time) "$work/examples/run_time_host" "$library" "$@" ;;
    python)  # takes lines as text, here UTF-8, and encodes them itself
      local input=$1 output=$2 lines=()
      shift 2
      for line in "$@"; do
        lines+=("$(printf '%s' "$line" | iconv -f CP932 -t UTF-8)")
      done
      PYTHONUTF8=1 PYTHONIOENCODING=utf-8 "$python" \
        "$source_dir/examples/python_host.py" "$library" "$input" "$output" \
        "${lines[@]}" ;;
  esac >"$work/stdout"
}

# The message a host printed, as hex digits without spaces.
message_of() {
  if [[ $1 == quorl ]]; then  # --raw: the bytes, then a line feed
    head -c -1 "$work/stdout" | od -An -tx1 -v | tr -d ' \n' | tr a-f A-F
  else
    sed -n 's/^message: //p' "$work/stdout" | tr -d ' '
  fi
}

check "quorl version prints 101" \
  test "$("$prefix/bin/quorl" version)" = 101

for host in quorl find_package pkg-config run_time python; do
  for row in "${cases[@]}"; do
    IFS='|' read -r -a fields <<<"$row"
    name=$host/${fields[0]}
    output=$(output_for "${fields[4]}" "${fields[5]}" \
      "$work/$host.${fields[0]}.hl.txt")
    expected_status=${fields[1]}
    [[ $host == quorl ]] && expected_status=$(quorl_status "${fields[2]}")
    status=0
    run_host "$host" "${fields[5]}" "$output" "${fields[@]:6}" || status=$?
    check "$name: exit status $status, expected $expected_status" \
      test "$status" = "$expected_status"
    check "$name: message $(message_of "$host")" \
      test "$(message_of "$host")" = "${fields[2]}"
    check_output "$name" "${fields[4]}" "${fields[5]}" "$output"
    if [[ $host != quorl ]]; then
      check "$name: version line" grep -qx 'version: 101' "$work/stdout"
    fi
    if [[ $host == python ]]; then
      check "$name: decoded message" \
        grep -qxF "text: ${fields[3]}" "$work/stdout"
    fi
  done
done

echo "install_test: $prefix"
echo "$passed passed, $failed failed"
((failed == 0))
