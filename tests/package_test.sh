#!/usr/bin/env bash
# Makes the Linux packages and checks them as a user gets them: the .tar.gz
# of a relocatable build, unpacked anywhere, and the .deb of a build for
# /usr, checked by lintian and installed and removed through dpkg in a
# private root. Each tree then goes through the install checks.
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
    lintian readelf; do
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

# --- The .deb.
make_packages "$deb_build_dir"
deb=$(echo "$deb_build_dir"/packages/quorl_*.deb)
[[ -f $deb ]] || fail "no package $deb"
echo "== $(basename "$deb")"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

# The control fields: the maintainer is the one the build was given.
maintainer=$(sed -n 's/^QUORL_PACKAGE_MAINTAINER:STRING=//p' \
  "$deb_build_dir/CMakeCache.txt")
[[ $(dpkg-deb --field "$deb" Package) == quorl ]] || fail "package name"
[[ $(dpkg-deb --field "$deb" Maintainer) == "$maintainer" ]] ||
  fail "Maintainer is not '$maintainer'"
version=$(dpkg-deb --field "$deb" Version)
# The library needs the C library alone; the command, a C++ host of it,
# may also need the C++ runtime, which is all the package may ask for.
depends=$(dpkg-deb --field "$deb" Depends)
[[ $depends =~ ^libc6\ \(\>=\ [0-9.]+\)(,\ libgcc-s1\ \(\>=\ [0-9.]+\))?(,\ libstdc\+\+6\ \(\>=\ [0-9.]+\))?$ ]] ||
  fail "Depends: $depends"
# No maintainer scripts: ldconfig runs through the trigger, and a package
# without a postrm leaves nothing behind when it is removed.
controls=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed -n 's|^\./\(.\)|\1|p' |
  sort | paste -sd ' ')
[[ $controls == "control md5sums shlibs triggers" ]] ||
  fail "control files: $controls"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./triggers |
  grep -qx 'activate-noawait ldconfig' || fail "no ldconfig trigger"

mkdir "$work/deb"
dpkg-deb --extract "$deb" "$work/deb"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[[ -f $work/deb/usr/lib/$multiarch/libQuorl.so.1.0.1 ]] ||
  fail "the library is not in /usr/lib/$multiarch"
for binary in usr/bin/quorl "usr/lib/$multiarch/libQuorl.so.1.0.1"; do
  if readelf -d "$work/deb/$binary" | grep -E '\((RUNPATH|RPATH)\)'; then
    fail "$binary names a search path"
  fi
done
needed=$(readelf -d "$work/deb/usr/lib/$multiarch/libQuorl.so.1.0.1" |
  sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | paste -sd ' ')
[[ $needed == libc.so.6 ]] || fail "the library needs $needed"
doc=$work/deb/usr/share/doc/quorl
head -n 1 "$doc/copyright" | grep -qx \
  'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable form"
grep -qx 'License: Expat' "$doc/copyright" || fail "copyright names no license"
# The license's text is LICENSE's, paragraphs marked as DEP-5 wants.
sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 |
  sed -e 's/^ \.$//' -e 's/^ //' >"$work/license"
diff <(sed -n '/^Permission/,$p' "$here/../LICENSE") "$work/license" >&2 ||
  fail "the copyright file's license is not LICENSE's"
gzip -dc "$doc/changelog.gz" >"$work/changelog"
[[ $(dpkg-parsechangelog -l "$work/changelog" -S Version) == "$version" ]] ||
  fail "the changelog's newest entry is not version $version"

echo "== lintian"
lintian_status=0
lintian --fail-on error "$deb" 2>&1 | grep -v 'root privileges' ||
  lintian_status=${PIPESTATUS[0]}
((lintian_status == 0)) || fail "lintian found errors"

# Installed and removed for real, in a dpkg database of its own (libc6 is
# the system's, not that database's).
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/status" "$admin/available"
private_dpkg() { dpkg --instdir="$root" --admindir="$admin" "$@"; }
echo "== installed with dpkg"
private_dpkg --force-depends --install "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg --install"; }
[[ $(dpkg-query --admindir="$admin" -W -f='${db:Status-Abbrev}' quorl) == "ii " ]] ||
  fail "not installed"
bash "$here/install_test.sh" --prefix "$root/usr"
private_dpkg --remove quorl >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg --remove"; }
if dpkg-query --admindir="$admin" -W quorl >/dev/null 2>&1; then
  fail "removing left the state $(dpkg-query --admindir="$admin" -W \
    -f='${db:Status-Abbrev}' quorl)"
fi
left=$(cd "$root" && find . -mindepth 1 ! -path './var*')
[[ -z $left ]] || fail "removing left files: $left"
echo "removed: no state and no file left"
