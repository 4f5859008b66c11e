#!/usr/bin/env bash
# Converts the bundled examples and a set of generated subtitle lists with quorvale-convert, then reads
# every .vtt back with webvtt-parser (the parser behind the W3C validator) and, where installed, with
# ffmpeg, and compares each cue's times and text with what was expected. The tree is converted twice:
# the second run must replace every output with the same content.
#
# Usage: webvtt_parser_test.sh path/to/quorvale-convert
# Needs node and npm (webvtt-parser is installed into tests/vtt_parser/node_modules on first use).

set -u

if [ $# -ne 1 ]; then
    echo "usage: $0 path/to/quorvale-convert" >&2
    exit 2
fi
CONVERT=$1
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PARSER_DIR=$HERE/vtt_parser
EXAMPLES=$HERE/../examples

if [ ! -d "$PARSER_DIR/node_modules/webvtt-parser" ]; then
    # Two build trees may run this at once; the lock keeps their installs apart.
    (
        cd "$PARSER_DIR" || exit 2
        exec 9<package.json
        flock 9
        [ -d node_modules/webvtt-parser ] || npm ci --no-audit --no-fund >&2
    ) || {
        echo "cannot install webvtt-parser in $PARSER_DIR (npm ci failed)" >&2
        exit 2
    }
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
TREE=$WORK/tree
cp -R "$EXAMPLES" "$TREE" || exit 2
node "$PARSER_DIR/make_fixtures.mjs" "$TREE/extra" >"$WORK/fixtures.json" || exit 2
(cd "$TREE" && find . -type f | sort) >"$WORK/before.txt"

FFMPEG=
if command -v ffmpeg >/dev/null; then
    FFMPEG=--ffmpeg
else
    echo "ffmpeg not found: its second reading is left out"
fi

status=0
for run in first second; do
    "$CONVERT" "$TREE" >"$WORK/out.txt" 2>"$WORK/err.txt"
    rc=$?
    # Warnings about cue timing are expected (the summary counts them); anything else is a failure.
    grep -v ': warning: ' "$WORK/err.txt" >"$WORK/other-errors.txt"
    if [ $rc -ne 0 ] || [ -s "$WORK/other-errors.txt" ]; then
        echo "FAIL $run run: quorvale-convert exited with $rc"
        cat "$WORK/err.txt"
        status=1
    fi
    echo "$run run: $(tail -n 1 "$WORK/out.txt")"
    node "$PARSER_DIR/check_vtt.mjs" --root "$TREE" --summary "$(tail -n 1 "$WORK/out.txt")" $FFMPEG \
        "$PARSER_DIR/examples.json" "$WORK/fixtures.json" || status=1
done

# Nothing but the .vtt files may be left behind (no temporary files).
(cd "$TREE" && find . -type f | sort) >"$WORK/after.txt"
stray=$(comm -13 "$WORK/before.txt" "$WORK/after.txt" | grep -v '\.vtt$')
if [ -n "$stray" ]; then
    echo "FAIL files left beside the outputs:"
    echo "$stray"
    status=1
fi

exit $status
