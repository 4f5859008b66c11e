# shellcheck shell=bash
# What the tests of the release artifacts share (tests/repro_test.sh, tests/source_tree_test.sh):
# the kinds they build, the copy of the tree they build in and the artifacts of each kind. Sourced
# from the root of the tree.

Fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# CheckKinds USAGE KIND...: each a kind scripts/package.sh builds and these tests know, else USAGE
# and exit status 2.
CheckKinds() {
  local usage=$1 kind
  shift
  for kind in "$@"; do
    case "$kind" in
      windows | deb | web) ;;
      *) echo "usage: $usage" >&2; exit 2 ;;
    esac
  done
}

# CopyTree DIR: the files git knows of and those it does not ignore (so uncommitted changes go with
# them), without .git, copied into DIR, as a release tarball or a download ZIP gives them.
CopyTree() {
  mkdir -p "$1" || Fail "cannot create $1"
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ ! -e "$file" ] || printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -C "$1" -xf - || Fail "cannot copy the tree to $1"
  [ ! -e "$1/.git" ] || Fail "$1 has a .git"
}

# Artifacts DIST KIND: the file names of the artifacts of that kind in the folder DIST.
Artifacts() {
  case "$2" in
    windows) (cd "$1" && ls Quorvale-*-setup.exe Quorvale-*-win32.zip) 2>/dev/null ;;
    deb) (cd "$1" && ls quorvale_*.deb) 2>/dev/null ;;
    web) (cd "$1" && ls Quorvale-*-web.zip) 2>/dev/null ;;
  esac
}
