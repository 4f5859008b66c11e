#!/usr/bin/env bash
# Measures quorvale-convert against the cost of transcoding the same bytes, in one run, as ratios:
#   - a 400,000-cue list in UTF-16LE, UTF-8 and Windows-1252 against iconv turning the UTF-16LE list
#     into UTF-8, and ffmpeg turning the same cues, as SubRip, into WebVTT;
#   - a fresh tree of 20,000 lists (200 folders of 100 lists of 20 cues) against cp -r of it;
#   - peak resident memory for the large list, a list 100 times smaller, 300 MiB without a line feed and
#     a cue line whose text runs 300 MiB;
#   - instructions per input byte (callgrind), allocations per line and system calls per file, which
#     stay the same from run to run where seconds do not.
#
# Usage: bench/run.sh [BUILD_DIR]
#   BUILD_DIR          Release build to use or create (default: build-bench in the repository)
#   QUORVALE_CONVERT   a quorvale-convert to measure instead of building one
#   QUORVALE_CONVERT_BEFORE  an older quorvale-convert, measured on the tree in the same run (before/after)
#   BENCH_RUNS         timed runs per command (default 5; hyperfine shows mean and spread)
#   BENCH_DATA         where the inputs are written (default BUILD_DIR/bench-data, about 1 GiB)
#   BENCH_ONLY=tree    only the tree: its time against cp -r and the system calls per file
# Needs cmake, ninja, python3, hyperfine, iconv, ffmpeg, valgrind, strace and GNU time (/usr/bin/time).

set -eu

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$HERE")
BUILD=${1:-$REPO/build-bench}
RUNS=${BENCH_RUNS:-5}
ONLY=${BENCH_ONLY:-}
case "$ONLY" in
"" | tree) ;;
*)
    echo "BENCH_ONLY=$ONLY: only \"tree\" is known" >&2
    exit 2
    ;;
esac

TOOLS="hyperfine strace python3"
[ -n "$ONLY" ] || TOOLS="$TOOLS iconv ffmpeg valgrind /usr/bin/time"
for tool in $TOOLS; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: scripts/install-deps.sh bench installs what this needs" >&2
        exit 2
    fi
done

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
CONVERT=$(realpath "$CONVERT")
BEFORE=${QUORVALE_CONVERT_BEFORE:+$(realpath "$QUORVALE_CONVERT_BEFORE")}

DATA=${BENCH_DATA:-$BUILD/bench-data}
GEN=$HERE/make_lists.py
mkdir -p "$DATA"

# make NAME ARGS...: writes DATA/NAME with make_lists.py once, and again when the generator changes.
make() {
    local name=$1
    shift
    if [ ! -e "$DATA/$name.complete" ] || [ "$GEN" -nt "$DATA/$name.complete" ]; then
        echo "writing $DATA/$name" >&2
        rm -rf "${DATA:?}/$name"
        mkdir -p "$(dirname "$DATA/$name")"
        python3 "$GEN" "$@" "$DATA/$name"
        touch "$DATA/$name.complete"
    fi
}
# Each list in a folder of its own: its .vtt is written there.
if [ -z "$ONLY" ]; then
    make large-utf16le/list.txt cues 400k utf16le
    make large-utf8/list.txt cues 400k utf8
    make large-cp1252/list.txt cues 400k cp1252
    make large-srt/list.srt cues 400k srt
    make small-utf8/list.txt cues 4k utf8
    make mid-utf16le/list.txt cues 40k utf16le
    make mid-utf8/list.txt cues 40k utf8
    make mid-cp1252/list.txt cues 40k cp1252
    make noline/list.txt noline 300M
    make longcue/list.txt longcue 300M
fi
make tree folders 200 100 20

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"; find "$DATA" -name "*.vtt" -delete' EXIT

echo
echo "quorvale-convert $("$CONVERT" --version | awk '{ print $2 }'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

# --- Time, as ratios measured in one hyperfine run --------------------------------------------------
D=$DATA
if [ -z "$ONLY" ]; then
    hyperfine --style basic --warmup 1 --runs "$RUNS" --export-json "$TMP/lists.json" \
        -n iconv "iconv -f UTF-16LE -t UTF-8 -o $TMP/iconv.out $D/large-utf16le/list.txt" \
        -n utf16le "$CONVERT $D/large-utf16le/list.txt" \
        -n utf8 "$CONVERT $D/large-utf8/list.txt" \
        -n cp1252 "$CONVERT $D/large-cp1252/list.txt" \
        -n ffmpeg "ffmpeg -nostdin -v error -y -i $D/large-srt/list.srt $TMP/ffmpeg.vtt" >&2
fi

# Every run starts from a tree without .vtt files and without the copy.
before_args=()
[ -z "$BEFORE" ] || before_args=(-n before "$BEFORE $D/tree")
hyperfine --style basic --warmup 1 --runs "$RUNS" --export-json "$TMP/tree.json" \
    --prepare "find $D/tree -name '*.vtt' -delete; rm -rf $TMP/copy" \
    -n "cp -r" "cp -r $D/tree $TMP/copy" \
    "${before_args[@]}" \
    -n convert "$CONVERT $D/tree" >&2

# --- Peak resident memory and the lists' steady costs (not for the tree alone) ----------------------
if [ -z "$ONLY" ]; then
    peak_rss() {
        /usr/bin/time -f %M -o "$TMP/rss" "$CONVERT" "$1" >/dev/null 2>&1
        cat "$TMP/rss"
    }
    RSS_LARGE=$(peak_rss "$D/large-utf8/list.txt")
    RSS_SMALL=$(peak_rss "$D/small-utf8/list.txt")
    RSS_NOLINE=$(peak_rss "$D/noline/list.txt")
    RSS_LONGCUE=$(peak_rss "$D/longcue/list.txt")

    # Instructions per input byte and allocations per line.
    instructions() {
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
            awk '/Collected :/ { print $NF }'
    }
    size_of() { stat -c %s "$1"; }
    IR_ICONV=$(instructions iconv -f UTF-16LE -t UTF-8 -o "$TMP/iconv.out" "$D/mid-utf16le/list.txt")
    IR_UTF16LE=$(instructions "$CONVERT" "$D/mid-utf16le/list.txt")
    IR_UTF8=$(instructions "$CONVERT" "$D/mid-utf8/list.txt")
    IR_CP1252=$(instructions "$CONVERT" "$D/mid-cp1252/list.txt")

    ALLOCS=$(valgrind --tool=memcheck "$CONVERT" "$D/mid-utf8/list.txt" 2>&1 >/dev/null |
        awk '/total heap usage/ { gsub(",", "", $5); print $5 }')
    LINES=$(wc -l <"$D/mid-utf8/list.txt")
fi

# --- System calls per file --------------------------------------------------------------------------
syscalls() {
    strace -f -c -o "$TMP/strace" "$@" >/dev/null 2>&1
    awk '$NF == "total" { print $4 }' "$TMP/strace"
}
FILES=$(find "$D/tree" -name '*.txt' | wc -l)
find "$D/tree" -name '*.vtt' -delete
rm -rf "$TMP/copy"
SYS_CP=$(syscalls cp -r "$D/tree" "$TMP/copy")
SYS_CONVERT=$(syscalls "$CONVERT" "$D/tree")
SYS_BEFORE=0
if [ -n "$BEFORE" ]; then
    find "$D/tree" -name '*.vtt' -delete
    SYS_BEFORE=$(syscalls "$BEFORE" "$D/tree")
fi

# --- The table --------------------------------------------------------------------------------------
python3 - "$ONLY" "$TMP/lists.json" "$TMP/tree.json" <<EOF
import json, sys

def load(path):
    return {r["command"]: r for r in json.load(open(path))["results"]}

only = sys.argv[1]
lists = None if only else load(sys.argv[2])
tree = load(sys.argv[3])

def cpu(r):
    return r["user"] + r["system"]

def row(what, r, base, target):
    ratio = "%.2fx" % (r["mean"] / base["mean"]) if base else ""
    cpu_ratio = "%.2fx" % (cpu(r) / cpu(base)) if base else ""
    print("| %-40s | %6.3f ± %.3f | %7s | %6.3f | %7s | %-22s |" % (what, r["mean"], r["stddev"], ratio, cpu(r),
                                                                   cpu_ratio, target))

print()
print("| %-40s | %14s | %7s | %6s | %7s | %-22s |" % ("time (mean of %d runs)" % len(tree["convert"]["times"]),
                                                      "wall seconds", "ratio", "CPU s", "ratio", "target"))
print("|%s|%s|%s|%s|%s|%s|" % ("-" * 42, "-" * 15 + ":", "-" * 8 + ":", "-" * 7 + ":", "-" * 8 + ":", "-" * 24))
if lists:
    row("iconv UTF-16LE to UTF-8, 400,000 cues", lists["iconv"], None, "")
    row("quorvale-convert, UTF-16LE list", lists["utf16le"], lists["iconv"], "at most 1.25x iconv")
    row("quorvale-convert, UTF-8 list", lists["utf8"], lists["iconv"], "at most 1.25x iconv")
    row("quorvale-convert, Windows-1252 list", lists["cp1252"], lists["iconv"], "at most 1.4x iconv")
    row("ffmpeg SubRip to WebVTT, same cues", lists["ffmpeg"], lists["utf8"], "25x the UTF-8 list")
row("cp -r, 20,000 lists in 200 folders", tree["cp -r"], None, "")
if "before" in tree:
    row("quorvale-convert before, the same tree", tree["before"], tree["cp -r"], "")
row("quorvale-convert, the same fresh tree", tree["convert"], tree["cp -r"], "at most 0.9x cp -r")
print()
EOF

if [ -z "$ONLY" ]; then
    python3 - <<EOF
print("| %-44s | %14s | %-33s |" % ("peak resident memory", "KiB", "target"))
print("|%s|%s|%s|" % ("-" * 46, "-" * 15 + ":", "-" * 35))
print("| %-44s | %14d | %-33s |" % ("400,000-cue list, UTF-8", $RSS_LARGE, "under 8 MiB"))
print("| %-44s | %14d | %-33s |" % ("4,000-cue list, UTF-8", $RSS_SMALL,
      "within 1 MiB of the large: %+d KiB" % ($RSS_LARGE - $RSS_SMALL)))
print("| %-44s | %14d | %-33s |" % ("300 MiB without a line feed", $RSS_NOLINE, "under 8 MiB"))
print("| %-44s | %14d | %-33s |" % ("one cue whose text runs 300 MiB", $RSS_LONGCUE, "under 8 MiB"))

print()
print("| %-44s | %14s |" % ("steady costs (40,000 cues; 20,000-list tree)", ""))
print("|%s|%s|" % ("-" * 46, "-" * 15 + ":"))
for what, ir, path in [("instructions per byte, iconv UTF-16LE", $IR_ICONV, "utf16le"),
                       ("instructions per byte, UTF-16LE list", $IR_UTF16LE, "utf16le"),
                       ("instructions per byte, UTF-8 list", $IR_UTF8, "utf8"),
                       ("instructions per byte, Windows-1252 list", $IR_CP1252, "cp1252")]:
    size = {"utf16le": $(size_of "$D/mid-utf16le/list.txt"), "utf8": $(size_of "$D/mid-utf8/list.txt"),
            "cp1252": $(size_of "$D/mid-cp1252/list.txt")}[path]
    print("| %-44s | %14.1f |" % (what, ir / size))
print("| %-44s | %14.2f |" % ("heap allocations per line, UTF-8 list", $ALLOCS / $LINES))
EOF
else
    echo "| steady costs (20,000-list tree)              |                |"
    echo "|----------------------------------------------|---------------:|"
fi
python3 - <<EOF
print("| %-44s | %14.1f |" % ("system calls per file, cp -r", $SYS_CP / $FILES))
if $SYS_BEFORE:
    print("| %-44s | %14.1f |" % ("system calls per file, quorvale-convert before", $SYS_BEFORE / $FILES))
print("| %-44s | %14.1f |" % ("system calls per file, quorvale-convert", $SYS_CONVERT / $FILES))
EOF
