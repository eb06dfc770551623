# Sourced by the test scripts: the version that CMakeLists.txt's project()
# defines, the one place it is written. Sets quorl_version, and its parts.
quorl_version=$(sed -nE 's/^project\(Quorl VERSION ([0-9]+\.[0-9]+\.[0-9]+)[ )].*/\1/p' \
  "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt")
[[ -n $quorl_version ]] || { echo "FAIL: no version in CMakeLists.txt's project()" >&2; exit 1; }
IFS=. read -r quorl_version_major quorl_version_minor _ <<<"$quorl_version"
