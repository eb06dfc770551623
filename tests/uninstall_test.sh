#!/usr/bin/env bash
# The uninstall target removes what the install wrote and the folders it
# made, and nothing else: a prefix that did not exist goes whole (its new
# parents too), and in one that did, the folders that were there before,
# a file the install did not write, and the folder that holds it stay.
#
#   uninstall_test.sh BUILD_DIR
#
# The build's install manifests, the user's record of their own install,
# are put back as they were.
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
cmake=${CMAKE:-cmake}
work=$(mktemp -d)
saved=$work/saved
mkdir "$saved"
records=(install_manifest.txt install_manifest.directories.txt)
for record in "${records[@]}"; do
  [[ -f $build_dir/$record ]] && cp -p "$build_dir/$record" "$saved/"
done
restore() {
  for record in "${records[@]}"; do
    rm -f "$build_dir/$record"
    [[ -f $saved/$record ]] && cp -p "$saved/$record" "$build_dir/"
  done
  rm -rf "$work"
}
trap restore EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
quiet() {
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; fail "$*"; }
}
uninstall() { quiet "$cmake" --build "$build_dir" --target uninstall; }
tree() { (cd "$1" && find . | LC_ALL=C sort); }

# A prefix made by the install, three folders below one that was there.
rm -f "$build_dir/install_manifest.directories.txt"
quiet "$cmake" --install "$build_dir" --prefix "$work/new/deep/prefix"
[[ -f $work/new/deep/prefix/include/quorl.h ]] || fail "nothing installed"
uninstall
[[ ! -e $work/new ]] || fail "left behind: $(tree "$work/new" | tr '\n' ' ')"

# A prefix that was there, with a folder and a file of its own; installed
# twice (the second install makes no folder), then a file of the user's
# put in a folder the install made.
mkdir -p "$work/pre/bin" "$work/pre/share/man"
echo 'echo mine' >"$work/pre/bin/mine.sh"
before=$(tree "$work/pre")
quiet "$cmake" --install "$build_dir" --prefix "$work/pre"
quiet "$cmake" --install "$build_dir" --prefix "$work/pre"
[[ -f $work/pre/lib/cmake/Quorl/QuorlConfig.cmake ]] || fail "no CMake package"
echo 'user data' >"$work/pre/lib/cmake/theirs.cmake"
uninstall
expected=$(printf '%s\n' "$before" ./lib ./lib/cmake ./lib/cmake/theirs.cmake |
  LC_ALL=C sort)
diff <(echo "$expected") <(tree "$work/pre") >&2 ||
  fail "the prefix is not as it was (< expected, > left)"
[[ $(cat "$work/pre/bin/mine.sh") == 'echo mine' ]] || fail "mine.sh changed"
echo "uninstall_test: both prefixes are as they were before the install"
