#!/usr/bin/env bash
# Makes the Linux packages of a build (.tar.gz and .deb), lists what they
# hold, and runs the install checks on each one unpacked: a package must
# work wherever it lies, as the installed tree does.
#
#   package_test.sh BUILD_DIR
#
# The packages are left in BUILD_DIR/packages.
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
packages=$build_dir/packages
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -rf "$packages"
cpack --config "$build_dir/CPackConfig.cmake" -B "$packages" >"$work/cpack.log" ||
  { cat "$work/cpack.log" >&2; exit 1; }
rm -rf "$packages/_CPack_Packages"

tarball=$(echo "$packages"/quorl-*-Linux.tar.gz)
deb=$(echo "$packages"/quorl_*.deb)
for package in "$tarball" "$deb"; do
  [[ -f $package ]] || { echo "FAIL: no package $package" >&2; exit 1; }
done

echo "== $(basename "$tarball")"
tar -tzvf "$tarball"
echo "== $(basename "$deb")"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

# The .deb names its maintainer and what it needs from the system.
control=$(dpkg-deb --field "$deb" Package Maintainer Depends)
echo "$control" | grep -qx 'Package: quorl' ||
  { echo "FAIL: package name: $control" >&2; exit 1; }
echo "$control" | grep -q '^Maintainer: .*<.*@.*>$' ||
  { echo "FAIL: no maintainer: $control" >&2; exit 1; }
echo "$control" | grep -q '^Depends: libc6 (>= [0-9.]*)' ||
  { echo "FAIL: no C library dependency: $control" >&2; exit 1; }

mkdir "$work/tar" "$work/deb"
tar -xzf "$tarball" -C "$work/tar"
dpkg-deb --extract "$deb" "$work/deb"
echo "== checks on the unpacked .tar.gz"
bash "$here/install_test.sh" --prefix "$work/tar/$(basename "$tarball" .tar.gz)"
echo "== checks on the unpacked .deb"
bash "$here/install_test.sh" --prefix "$work/deb/usr"
