#!/usr/bin/env bash
# The release artifacts are reproducible: built again from a copy of this tree in another folder, at
# another time, in another time zone, locale and umask, they are the same bytes as those that
# scripts/package.sh built here into dist/. When they differ, diffoscope says where.
#
#   tests/repro_test.sh windows deb web  the kinds to rebuild and compare (dist/ must hold them)
#
# The copy holds the files git knows of and those it does not ignore (so uncommitted changes go with
# it) but no .git: the time of the sources, SOURCE_DATE_EPOCH, is taken here from the last commit and
# given to the second build. Its logs and any diffoscope report go to build-repro/. Exit status 0 the
# same, 1 different or failed.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT" || exit 1
. tests/release_tree.sh

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(windows deb)
CheckKinds "tests/repro_test.sh [windows] [deb] [web]" "${kinds[@]}"
for kind in "${kinds[@]}"; do
  [ -n "$(Artifacts dist "$kind")" ] || Fail "dist/ holds no $kind artifacts: run scripts/package.sh $kind first"
done

SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)} || Fail "not a git checkout"
export SOURCE_DATE_EPOCH
OUT=$ROOT/build-repro
COPY=$OUT/elsewhere/quorvale-copy
rm -rf "$OUT"
CopyTree "$COPY"

started=$(date +%s)
for kind in "${kinds[@]}"; do
  echo "rebuilding the $kind artifacts in $COPY"
  (cd "$COPY" && umask 0077 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 bash scripts/package.sh "$kind") \
    >"$OUT/$kind.log" 2>&1 || { tail -n 30 "$OUT/$kind.log" >&2; Fail "the second $kind build failed (log: $OUT/$kind.log)"; }
done
echo "rebuilt in $(($(date +%s) - started)) s"

different=()
for kind in "${kinds[@]}"; do
  while IFS= read -r name; do
    if cmp -s "dist/$name" "$COPY/dist/$name"; then
      echo "ok - $name: the same $(stat -c %s "dist/$name") bytes"
    else
      echo "FAIL - $name differs"
      different+=("$name")
    fi
  done < <(Artifacts dist "$kind")
done
[ ${#different[@]} -eq 0 ] && { echo "PASSED: the artifacts are reproducible"; exit 0; }

if ! command -v diffoscope >/dev/null; then
  "$ROOT/scripts/install-deps.sh" repro >/dev/null 2>&1 || echo "(diffoscope could not be installed)" >&2
fi
for name in "${different[@]}"; do
  report="$OUT/$name.diffoscope.txt"
  if command -v diffoscope >/dev/null; then
    timeout 600 diffoscope --text "$report" "dist/$name" "$COPY/dist/$name" >/dev/null 2>&1
    echo "--- diffoscope dist/$name (the whole report: $report)"
    head -n 60 "$report"
  fi
done
Fail "not reproducible: ${different[*]}"
