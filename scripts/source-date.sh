# shellcheck shell=bash
# Sourced by the package scripts: sets and exports SOURCE_DATE_EPOCH, the time of the sources, which every
# time stamp in the artifacts takes, so that the same sources give the same bytes. It is, in this order:
#   - SOURCE_DATE_EPOCH as given (whole seconds since 1970);
#   - in a git checkout of this tree, the last commit's time;
#   - in a tree without git (a release tarball, a download ZIP), the date of the newest entry in
#     debian/changelog, as dpkg-buildpackage takes it.
# A tree without .git that lies inside another git checkout is not part of it: that checkout's last commit
# says nothing of these sources. Says which time was taken, on standard error.
#
#   . scripts/source-date.sh; SourceDateEpoch NAME    (NAME: the script, for its messages; run from the root)

SourceDateEpoch() {
  local name=$1 from top entry
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    from="SOURCE_DATE_EPOCH as given"
  elif top=$(git rev-parse --show-toplevel 2>/dev/null) && [ "$(cd "$top" && pwd -P)" = "$(pwd -P)" ] &&
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) && [ -n "$SOURCE_DATE_EPOCH" ]; then
    from="the last commit, $(git log -1 --format=%h)"
  else
    # The trailer line of the first entry: " -- Name <address>  Sat, 12 Dec 2026 16:00:00 +0000".
    entry=$(sed -n '/^ -- /{s/^ -- .*>  //p;q}' debian/changelog 2>/dev/null)
    if [ -z "$entry" ] || ! SOURCE_DATE_EPOCH=$(date -d "$entry" +%s 2>/dev/null); then
      echo "$name: not a git checkout, and debian/changelog gives no date: set SOURCE_DATE_EPOCH to the time of the sources" >&2
      return 1
    fi
    from="debian/changelog (not a git checkout)"
  fi
  if ! [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]]; then
    echo "$name: SOURCE_DATE_EPOCH is '$SOURCE_DATE_EPOCH', not a number of seconds" >&2
    return 1
  fi
  export SOURCE_DATE_EPOCH
  echo "$name: the time of the sources is $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'), from $from" >&2
}
