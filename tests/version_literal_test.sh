#!/usr/bin/env bash
# The version is written once, in CMakeLists.txt's project(); every other
# file that carries it has it configured from there (the man pages, the
# Debian files, the version records) or asked of the build (the tests). This
# fails on any other tracked file that writes it out: as 1.2.3, or as the
# version record's 1, 2, 3, 0.
#
#   version_literal_test.sh SOURCE_DIR
#
# CHANGELOG.md names versions as history, and a line that says
# "version-literal: history" names a past version on purpose (the one that
# brought an export, say); both are let through. Outside a git checkout
# (an unpacked source archive) there is no list of tracked files: skipped.
set -euo pipefail
source_dir=${1:?usage: $0 SOURCE_DIR}
# shellcheck source=support/project_version.sh
source "$source_dir/tests/support/project_version.sh"
if ! git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "SKIP: $source_dir is not a git checkout"
  exit 77
fi
IFS=. read -r major minor patch <<<"$quorl_version"
dotted="(^|[^0-9.])$major\\.$minor\\.$patch([^0-9]|\$)"
record="(^|[^0-9])$major, *$minor, *$patch, *0([^0-9]|\$)"
strays=$(git -C "$source_dir" ls-files -z |
  grep -zv -e '^CHANGELOG\.md$' |
  (cd "$source_dir" && xargs -0 grep -InE -e "$dotted" -e "$record" -- 2>/dev/null) |
  grep -v -e '^CMakeLists\.txt:[0-9]*:project(Quorl VERSION ' \
    -e 'version-literal: history' || true)
if [[ -n $strays ]]; then
  echo "FAIL: version $quorl_version written out beside CMakeLists.txt's project():" >&2
  echo "$strays" >&2
  echo "Configure it from @PROJECT_VERSION@, or ask the build for it." >&2
  exit 1
fi
echo "version $quorl_version is written in CMakeLists.txt's project() alone"
