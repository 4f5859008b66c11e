#!/usr/bin/env bash
# Measures quorvale-convert on generated subtitle lists: wall time, throughput and peak memory.
# The point it shows: memory stays flat, converting 100 MiB takes about as much as converting 1 MiB.
#
# Usage: bench/run.sh [BUILD_DIR]
#   BUILD_DIR          Release build to use or create (default: build-bench in the repository)
#   QUORVALE_CONVERT   a quorvale-convert to measure instead of building one
#   BENCH_RUNS         runs per input, the fastest is shown (default 3)
# The inputs are written once into BUILD_DIR/bench-data (about 420 MiB with the outputs) and reused.
# Needs cmake, ninja, python3 and GNU time (/usr/bin/time, Debian package "time").

set -eu

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$HERE")
BUILD=${1:-$REPO/build-bench}
RUNS=${BENCH_RUNS:-3}

if [ ! -x /usr/bin/time ]; then
    echo "GNU time is missing: apt-get install time" >&2
    exit 2
fi

CONVERT=${QUORVALE_CONVERT:-}
if [ -z "$CONVERT" ]; then
    if [ ! -f "$BUILD/CMakeCache.txt" ]; then
        cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVALE_TESTS=OFF >/dev/null
    fi
    if ! log=$(cmake --build "$BUILD" --target quorvale-convert 2>&1); then
        echo "$log" >&2
        echo "cannot build quorvale-convert in $BUILD" >&2
        exit 2
    fi
    CONVERT=$BUILD/quorvale-convert
fi

DATA=$BUILD/bench-data
GEN=$HERE/make_lists.py
mkdir -p "$DATA"

# name, size, encoding: each list in a folder of its own, so that converting the folder converts it alone.
LISTS="8bit-1M:1M:8bit 8bit-100M:100M:8bit utf16le-1M:1M:utf16le utf16le-100M:100M:utf16le"
for entry in $LISTS; do
    IFS=: read -r name size encoding <<<"$entry"
    file=$DATA/$name/list.txt
    if [ ! -f "$file" ] || [ "$GEN" -nt "$file" ]; then
        echo "writing $file" >&2
        mkdir -p "$DATA/$name"
        python3 "$GEN" list "$size" "$encoding" "$file"
    fi
done
if [ ! -f "$DATA/tree/.complete" ] || [ "$GEN" -nt "$DATA/tree/.complete" ]; then
    echo "writing $DATA/tree" >&2
    rm -rf "$DATA/tree"
    python3 "$GEN" tree 2000 "$DATA/tree"
    touch "$DATA/tree/.complete"
fi

# Runs the converter RUNS times on $1; sets SECONDS_BEST (fastest wall time), RSS_KIB (largest peak
# resident set of all runs) and CUES (cues written, from the converter's summary).
measure() {
    local target=$1 report=$DATA/time.txt out=$DATA/out.txt
    SECONDS_BEST=
    RSS_KIB=0
    for _ in $(seq "$RUNS"); do
        local t0=$EPOCHREALTIME
        if ! /usr/bin/time -v -o "$report" "$CONVERT" "$target" >"$out"; then
            echo "quorvale-convert failed on $target" >&2
            exit 1
        fi
        local t1=$EPOCHREALTIME
        local secs rss
        secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
        rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$report")
        if [ -z "$SECONDS_BEST" ] || awk -v a="$secs" -v b="$SECONDS_BEST" 'BEGIN { exit !(a < b) }'; then
            SECONDS_BEST=$secs
        fi
        [ "$rss" -gt "$RSS_KIB" ] && RSS_KIB=$rss
    done
    CUES=$(tail -n 1 "$out" | awk -F', ' '{ print $2 + 0 }')
    rm -f "$report" "$out"
}

input_bytes() {
    find "$1" -name '*.txt' -printf '%s\n' | awk '{ n += $1 } END { print n }'
}

declare -A RSS
echo
echo "quorvale-convert $("$CONVERT" --version | awk '{ print $2 }'), $(nproc) cores, fastest of $RUNS runs, warm file cache"
echo
printf '| %-24s | %10s | %9s | %8s | %8s | %14s |\n' input "size MiB" cues seconds "MiB/s" "peak RSS KiB"
printf '|%s|%s|%s|%s|%s|%s|\n' "--------------------------" "-----------:" "----------:" "---------:" "---------:" \
    "---------------:"
for target in 8bit-1M 8bit-100M utf16le-1M utf16le-100M tree; do
    case $target in
    8bit-*) size=${target#8bit-} label="8-bit list, ${size%M} MiB" ;;
    utf16le-*) size=${target#utf16le-} label="UTF-16LE list, ${size%M} MiB" ;;
    tree) label="tree of $(find "$DATA/tree" -name '*.txt' | wc -l) lists" ;;
    esac
    measure "$DATA/$target"
    RSS[$target]=$RSS_KIB
    bytes=$(input_bytes "$DATA/$target")
    awk -v l="$label" -v b="$bytes" -v c="$CUES" -v s="$SECONDS_BEST" -v r="$RSS_KIB" 'BEGIN {
        m = b / 1048576
        printf "| %-24s | %10.1f | %9d | %8.3f | %8.1f | %14d |\n", l, m, c, s, (s > 0 ? m / s : 0), r
    }'
done
echo
echo "peak RSS, 100 MiB minus 1 MiB: 8-bit $((RSS[8bit-100M] - RSS[8bit-1M])) KiB," \
    "UTF-16LE $((RSS[utf16le-100M] - RSS[utf16le-1M])) KiB"

find "$DATA" -name '*.vtt' -delete
