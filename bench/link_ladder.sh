#!/usr/bin/env bash
# How long a walk takes over a ladder of folders, each holding two links to the next: followed
# blindly, the bottom folder would be reached 2^LEVELS times. Each folder is walked once, so the time
# grows with LEVELS, not with 2^LEVELS.
#
# Usage: bench/link_ladder.sh QUORVALE_CONVERT [LEVELS...]   (default levels: 10 20 30)
set -eu

CONVERT=$1
shift
[ $# -gt 0 ] || set -- 10 20 30

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for levels in "$@"; do
    top=$work/ladder-$levels
    mkdir -p "$top/top"
    for ((i = 1; i <= levels; i++)); do mkdir -p "$top/d$i"; done
    printf '1 00;00;01;00 00;00;02;00 text\n' >"$top/d$levels/x.txt"
    ln -s "$top/d1" "$top/top/a"
    ln -s "$top/d1" "$top/top/b"
    for ((i = 1; i < levels; i++)); do
        ln -s "$top/d$((i + 1))" "$top/d$i/a"
        ln -s "$top/d$((i + 1))" "$top/d$i/b"
    done
    start=$(date +%s.%N)
    summary=$("$CONVERT" "$top/top")
    end=$(date +%s.%N)
    printf '%3d levels: %8.3f s  %s\n' "$levels" "$(echo "$end - $start" | bc)" "$summary"
done
