#!/usr/bin/env bash
# The release artifacts built from a source tree that is not a git checkout, as a release tarball or a
# download ZIP gives it: the files git knows of and those it does not ignore (so uncommitted changes go
# with them), without .git, copied twice: once into a folder of their own, once into a folder inside
# another git checkout, whose last commit says nothing of these sources. Each copy is packaged with no
# SOURCE_DATE_EPOCH given, in another time zone and umask, and with QUORVALE_HOMEPAGE_URL set.
#
# Both builds must say that they took the time of the sources from debian/changelog, date what they
# ship by it (as dpkg-parsechangelog reads it), and give the same bytes. The Debian package names the
# home page as its copyright file's Upstream-Contact and in its Homepage field.
#
#   tests/source_tree_test.sh [deb] [windows] [web]     the kinds to build (default: deb)
#
# Logs go to build-source-tree/. Exit status 0 passed, 1 failed.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT" || exit 1
. tests/release_tree.sh

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(deb)
CheckKinds "tests/source_tree_test.sh [deb] [windows] [web]" "${kinds[@]}"

HOMEPAGE=https://quorvale.example/home
scripts/install-deps.sh deb >/dev/null || Fail "cannot install dpkg-dev"
# The time every artifact must carry: the changelog's newest entry, as dpkg reads it.
EXPECTED=$(dpkg-parsechangelog -l debian/changelog -S Timestamp) || Fail "dpkg-parsechangelog cannot read debian/changelog"

OUT=$ROOT/build-source-tree
WORK=$(mktemp -d) || Fail "cannot make a temporary folder"
trap 'rm -rf "$WORK"' EXIT
rm -rf "$OUT"
mkdir -p "$OUT" || Fail "cannot create $OUT"

# The other checkout: one commit, of 2001.
OTHER=$WORK/other-checkout
mkdir -p "$OTHER" && git -C "$OTHER" init -q && echo other >"$OTHER/README" && git -C "$OTHER" add README &&
  GIT_AUTHOR_DATE=@978307200 GIT_COMMITTER_DATE=@978307200 \
    git -C "$OTHER" -c user.name=Other -c user.email=other@example.org commit -qm other ||
  Fail "cannot make the other git checkout"

COPIES=("$WORK/alone/quorvale" "$OTHER/unpacked/quorvale")
for copy in "${COPIES[@]}"; do CopyTree "$copy"; done

# BuildCopy N KIND: packages the copy N, its log in $OUT.
BuildCopy() {
  local copy=${COPIES[$1]} log=$OUT/$2-$1.log zone=UTC mask=0022
  [ "$1" = 0 ] || { zone=Pacific/Kiritimati; mask=0077; }
  (cd "$copy" && umask "$mask" && env -u SOURCE_DATE_EPOCH TZ="$zone" QUORVALE_HOMEPAGE_URL="$HOMEPAGE" \
    JOBS="${JOBS:-2}" bash scripts/package.sh "$2") >"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; Fail "the $2 build in $copy failed (log: $log)"; }
  grep -q "the time of the sources is .*, from debian/changelog (not a git checkout)" "$log" ||
    Fail "the $2 build in $copy did not say that it took the time from debian/changelog: $(grep 'time of the sources' "$log")"
  echo "ok - $2 built in $copy: $(grep -m 1 -o 'the time of the sources is .*' "$log")"
}

# The time stamps an artifact carries, one per line, in seconds since 1970 (a zip's are in UTC, the
# time zone the package scripts give zip, to the even second).
Stamps() {
  case "$1" in
    *.deb)
      dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time --utc | awk '{ print $4 " " $5 }' |
        while read -r stamp; do date -u -d "$stamp" +%s; done
      ;;
    *.zip) python3 -c '
import calendar, sys, zipfile
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    print(calendar.timegm(info.date_time + (0, 0, 0)))' "$1" ;;
  esac
}

for kind in "${kinds[@]}"; do
  BuildCopy 0 "$kind"
  BuildCopy 1 "$kind"
  artifacts=$(Artifacts "${COPIES[0]}/dist" "$kind")
  [ -n "$artifacts" ] || Fail "the $kind build made nothing in ${COPIES[0]}/dist"
  for name in $artifacts; do
    cmp -s "${COPIES[0]}/dist/$name" "${COPIES[1]}/dist/$name" || Fail "$name differs between the two copies"
    stamps=$(Stamps "${COPIES[0]}/dist/$name" | sort -u | tr '\n' ' ')
    # a zip's time is to the even second
    [ -z "$stamps" ] || [ "$stamps" = "$EXPECTED " ] || [ "$stamps" = "$((EXPECTED / 2 * 2)) " ] ||
      Fail "$name is dated $stamps, debian/changelog's time is $EXPECTED"
    echo "ok - $name: the same bytes from both copies${stamps:+, every file dated $(date -u -d "@$EXPECTED" '+%F %T') UTC}"
  done
done

for kind in "${kinds[@]}"; do
  [ "$kind" = deb ] || continue
  deb=$(ls "${COPIES[0]}"/dist/quorvale_*.deb)
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/quorvale/copyright >"$OUT/copyright" ||
    Fail "the package has no copyright file"
  contacts=$(grep '^Upstream-Contact:' "$OUT/copyright")
  [ "$contacts" = "Upstream-Contact: $HOMEPAGE" ] || Fail "the copyright file's contact is '$contacts'"
  [ "$(dpkg-deb -f "$deb" Homepage)" = "$HOMEPAGE" ] || Fail "the package's Homepage is '$(dpkg-deb -f "$deb" Homepage)'"
  echo "ok - the package names $HOMEPAGE as the upstream contact and its Homepage"
done
echo "PASSED: packaged from a tree without git"
