#!/usr/bin/env bash
# Makes the Linux packages and checks them as a user gets them: the .tar.gz
# of a relocatable build, unpacked anywhere, and the three .debs of a build
# for /usr (libquorl1, libquorl-dev, quorl), checked by lintian and
# hardening-check, their symbols file against the library's exports, and
# installed and purged through dpkg in a private root: the library alone
# for a host that loads it by its SONAME, then the rest. Each tree then goes
# through the install checks.
#
#   package_test.sh BUILD_DIR DEB_BUILD_DIR
#
# BUILD_DIR is a build of the default preset, DEB_BUILD_DIR one of the deb
# preset (configured for the prefix /usr). The packages are left in
# BUILD_DIR/packages and DEB_BUILD_DIR/packages. Run as root, as dpkg
# wants for installing, even into a root of its own.
set -euo pipefail

usage="usage: $0 BUILD_DIR DEB_BUILD_DIR"
build_dir=$(cd "${1:?$usage}" && pwd)
deb_build_dir=$(cd "${2:?$usage}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
((EUID == 0)) || { echo "FAIL: $0 runs as root (for dpkg)" >&2; exit 1; }
for tool in cpack dpkg dpkg-deb dpkg-architecture dpkg-parsechangelog \
    dpkg-gensymbols lintian hardening-check readelf; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool is missing (bash .ci/deps installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# make_packages BUILD_DIR: runs CPack there, leaving only the packages.
make_packages() {
  local packages=$1/packages
  rm -rf "$packages"
  cpack --config "$1/CPackConfig.cmake" -B "$packages" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
  rm -rf "$packages/_CPack_Packages"
}

# --- The .tar.gz: one tree with relative paths, to unpack anywhere.
make_packages "$build_dir"
tarball=$(echo "$build_dir"/packages/quorl-*-Linux.tar.gz)
[[ -f $tarball ]] || fail "no package $tarball"
echo "== $(basename "$tarball")"
tar -tzvf "$tarball"
mkdir "$work/tar"
tar -xzf "$tarball" -C "$work/tar"
echo "== checks on the unpacked .tar.gz"
bash "$here/install_test.sh" --prefix "$work/tar/$(basename "$tarball" .tar.gz)"

# --- The .debs: libquorl1, libquorl-dev and quorl, from one build.
make_packages "$deb_build_dir"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$deb_build_dir/CMakeCache.txt")
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
declare -A deb
for package in libquorl1 libquorl-dev quorl; do
  deb[$package]=$deb_build_dir/packages/${package}_${version}_$arch.deb
  [[ -f ${deb[$package]} ]] || fail "no package ${deb[$package]}"
done
made=$(cd "$deb_build_dir/packages" && echo ./*.deb)
[[ $made == "./libquorl-dev_${version}_$arch.deb ./libquorl1_${version}_$arch.deb ./quorl_${version}_$arch.deb" ]] ||
  fail "the packages made are $made"
for package in libquorl1 libquorl-dev quorl; do
  echo "== $(basename "${deb[$package]}")"
  dpkg-deb --info "${deb[$package]}"
  dpkg-deb --contents "${deb[$package]}"
done

# field PACKAGE NAME: the control field NAME of PACKAGE's .deb.
field() { dpkg-deb --field "${deb[$1]}" "$2"; }
# controls PACKAGE: the names of its control files.
controls() {
  dpkg-deb --ctrl-tarfile "${deb[$1]}" | tar -t | sed -n 's|^\./\(.\)|\1|p' |
    sort | paste -sd ' '
}
maintainer=$(sed -n 's/^QUORL_PACKAGE_MAINTAINER:STRING=//p' \
  "$deb_build_dir/CMakeCache.txt")
for package in libquorl1 libquorl-dev quorl; do
  [[ $(field "$package" Package) == "$package" ]] || fail "$package: name"
  [[ $(field "$package" Maintainer) == "$maintainer" ]] ||
    fail "$package: Maintainer is not '$maintainer'"
  [[ $(field "$package" Source) == quorl ]] || fail "$package: Source"
done
# The library and its -dev package install side by side for several
# architectures; the -dev package needs the library of its own version.
[[ $(field libquorl1 Section) == libs ]] || fail "libquorl1: Section"
[[ $(field libquorl-dev Section) == libdevel ]] || fail "libquorl-dev: Section"
[[ $(field quorl Section) != libs ]] || fail "quorl: Section libs"
for package in libquorl1 libquorl-dev; do
  [[ $(field "$package" Multi-Arch) == same ]] || fail "$package: Multi-Arch"
done
# dpkg-deb reads a missing Multi-Arch field as "no".
[[ $(field quorl Multi-Arch) == no ]] || fail "quorl: Multi-Arch"
# The library needs the C library alone; the command, a C++ host of it,
# the library's package and the C++ runtime. dpkg-shlibdeps gives both.
depends=$(field libquorl1 Depends)
[[ $depends =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "libquorl1: Depends: $depends"
depends=$(field libquorl-dev Depends)
[[ $depends == "libquorl1 (= $version)" ]] || fail "libquorl-dev: Depends: $depends"
depends=$(field quorl Depends)
[[ $depends =~ ^libc6\ \(\>=\ [0-9.]+\)(,\ libgcc-s1\ \(\>=\ [0-9.]+\))?,\ libquorl1\ \(\>=\ 1\.0\.1\)(,\ libstdc\+\+6\ \(\>=\ [0-9.]+\))?$ ]] ||
  fail "quorl: Depends: $depends"
# No maintainer scripts: ldconfig runs through the trigger, and a package
# without a postrm leaves nothing behind when it is removed.
[[ $(controls libquorl1) == "control md5sums shlibs symbols triggers" ]] ||
  fail "libquorl1: control files: $(controls libquorl1)"
for package in libquorl-dev quorl; do
  [[ $(controls "$package") == "control md5sums" ]] ||
    fail "$package: control files: $(controls "$package")"
done
dpkg-deb --ctrl-tarfile "${deb[libquorl1]}" | tar -xO ./triggers |
  grep -qx 'activate-noawait ldconfig' || fail "no ldconfig trigger"

for package in libquorl1 libquorl-dev quorl; do
  mkdir -p "$work/deb/$package"
  dpkg-deb --extract "${deb[$package]}" "$work/deb/$package"
done
library=usr/lib/$multiarch/libQuorl.so.$version
[[ -f $work/deb/libquorl1/$library ]] ||
  fail "the library is not in /usr/lib/$multiarch"
[[ $(readlink "$work/deb/libquorl-dev/usr/lib/$multiarch/libQuorl.so") == libQuorl.so.1 ]] ||
  fail "libquorl-dev has no libQuorl.so link to the SONAME"
for binary in libquorl1/$library quorl/usr/bin/quorl; do
  if readelf -d "$work/deb/$binary" | grep -E '\((RUNPATH|RPATH)\)'; then
    fail "$binary names a search path"
  fi
done
needed=$(readelf -d "$work/deb/libquorl1/$library" |
  sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | paste -sd ' ')
[[ $needed == libc.so.6 ]] || fail "the library needs $needed"

# The symbols file names exactly the library's exports, each with the
# version that brought it: dpkg-gensymbols compares the two, and fails on
# any difference (-c4).
dpkg-deb --ctrl-tarfile "${deb[libquorl1]}" | tar -xO ./symbols >"$work/symbols"
head -n 1 "$work/symbols" | grep -qx 'libQuorl.so.1 libquorl1 #MINVER#' ||
  fail "the symbols file does not begin with the SONAME's line"
mkdir -p "$work/gensymbols/debian"
printf 'Source: quorl\n\nPackage: libquorl1\nArchitecture: any\n' \
  >"$work/gensymbols/debian/control"
(cd "$work/gensymbols" && dpkg-gensymbols -plibquorl1 -v"$version" \
  -P"$work/deb/libquorl1" -e"$work/deb/libquorl1/$library" \
  -I"$work/symbols" -O"$work/symbols.found" -c4 -q) ||
  fail "the symbols file and the library's exports differ"

for package in libquorl1 libquorl-dev quorl; do
  doc=$work/deb/$package/usr/share/doc/$package
  head -n 1 "$doc/copyright" | grep -qx \
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$package: copyright is not in the machine-readable form"
  grep -qx 'License: Expat' "$doc/copyright" || fail "$package: copyright names no license"
  # The license's text is LICENSE's, paragraphs marked as DEP-5 wants.
  sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 |
    sed -e 's/^ \.$//' -e 's/^ //' >"$work/license"
  diff <(sed -n '/^Permission/,$p' "$here/../LICENSE") "$work/license" >&2 ||
    fail "$package: the copyright file's license is not LICENSE's"
  gzip -dc "$doc/changelog.gz" >"$work/changelog"
  [[ $(dpkg-parsechangelog -l "$work/changelog" -S Version) == "$version" ]] ||
    fail "$package: the changelog's newest entry is not version $version"
done

# lintian with every tag shown: no error, no warning, and no note either;
# a note that stays is overridden in the package, with its reason
# (cmake/debian/*.lintian-overrides).
echo "== lintian"
lintian_status=0
lintian -EvIL +pedantic --fail-on error,warning,info,pedantic \
  "${deb[libquorl1]}" "${deb[libquorl-dev]}" "${deb[quorl]}" 2>&1 |
  grep -v 'root privileges' || lintian_status=${PIPESTATUS[0]}
((lintian_status == 0)) || fail "lintian found something to mend"

# Hardened as Debian builds its own packages. The CET mark is not asked
# for: the linker keeps it only when every object has it, and this
# system's C start files (crti.o) do not, as in Debian's own binaries.
echo "== hardening-check"
hardening-check --nocfprotection "$work/deb/libquorl1/$library" \
  "$work/deb/quorl/usr/bin/quorl" || fail "hardening-check"

# Installed and removed for real, in a dpkg database of its own (libc6 is
# the system's, not that database's).
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/status" "$admin/available"
private_dpkg() {
  dpkg --instdir="$root" --admindir="$admin" --force-depends "$@" \
    >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg $*"; }
}
installed() {  # installed PACKAGE: it is installed in the private root
  [[ $(dpkg-query --admindir="$admin" -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null) == "ii " ]]
}

# The run-time package alone: a host that loads the library by its SONAME
# finds it, and nothing of the -dev package is there.
echo "== libquorl1 alone"
private_dpkg --install "${deb[libquorl1]}"
installed libquorl1 || fail "libquorl1 is not installed"
[[ ! -e $root/usr/lib/$multiarch/libQuorl.so && ! -e $root/usr/include/quorl.h ]] ||
  fail "libquorl1 brings development files"
"${CC:-cc}" -std=c11 -Wall -Wextra -Werror -I"$here/../include" \
  "$here/../examples/run_time_host.c" -o "$work/run_time_host" -ldl
printf 'one\ntwo\n' >"$work/in.txt"
LD_LIBRARY_PATH=$root/usr/lib/$multiarch "$work/run_time_host" libQuorl.so.1 \
  "$work/in.txt" "$work/out.txt" mark >"$work/host.log" ||
  { cat "$work/host.log" >&2; fail "run_time_host libQuorl.so.1"; }
grep -qx 'version: 101' "$work/host.log" || fail "run_time_host: $(cat "$work/host.log")"
LD_LIBRARY_PATH=$root/usr/lib/$multiarch "${PYTHON:-python3}" \
  "$here/../examples/python_host.py" libQuorl.so.1 "$work/in.txt" \
  "$work/out_py.txt" mark >"$work/host.log" ||
  { cat "$work/host.log" >&2; fail "python_host libQuorl.so.1"; }
cmp "$work/out.txt" "$work/out_py.txt" || fail "the hosts wrote different bytes"

# With the -dev package and the command: every way of building against the
# library and the command itself, through the install checks.
echo "== with libquorl-dev and quorl"
private_dpkg --install "${deb[libquorl-dev]}" "${deb[quorl]}"
for package in libquorl-dev quorl; do
  installed "$package" || fail "$package is not installed"
done
bash "$here/install_test.sh" --prefix "$root/usr"

private_dpkg --purge quorl libquorl-dev libquorl1
for package in libquorl1 libquorl-dev quorl; do
  if dpkg-query --admindir="$admin" -W "$package" >/dev/null 2>&1; then
    fail "purging left $package in the state $(dpkg-query --admindir="$admin" -W \
      -f='${db:Status-Abbrev}' "$package")"
  fi
done
left=$(cd "$root" && find . -mindepth 1 ! -path './var*')
[[ -z $left ]] || fail "purging left files: $left"
echo "purged: no state and no file left"
